#pragma once

#include <cstdint>
#include <vector>

// Table-driven CRC-8, most significant bit first, initial value 0xFF, no
// final XOR. It protects the entries of the absolute-interface board's
// segment table (polynomial 0x97).

// One table for the whole process, written by BuildCrc8Table.
extern uint8_t Crc8Table[256];

// Fills Crc8Table for the polynomial (x^8 implied).
void BuildCrc8Table(uint8_t polynomial);

// CRC-8 over the bytes in order, with the table as it stands.
uint8_t Crc8(const std::vector<uint8_t>& bytes);
