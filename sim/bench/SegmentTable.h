#pragma once

// The segment table in the external EEPROM of the absolute-interface board.
// 64 entries of four bytes from address 1700: value low byte, value high
// byte, data byte, CRC-8 of those three. The encoder reads entry 0 when it
// comes out of reset: its value is 4 x segment + quarter, the segment of the
// scale's repeating absolute code and the quarter of that segment the head
// was in when the entry was written.

#include "SerialEeprom.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vbench {

class SegmentTable {
public:
    static constexpr unsigned FirstAddress = 1700;
    static constexpr unsigned Entries = 64;
    static constexpr unsigned EntrySize = 4;
    // The absolute code repeats every 2^15 pitches.
    static constexpr unsigned PitchBits = 15;

    // CRC-8: polynomial 0x97, most significant bit first, initial value 0xFF, no final XOR.
    static uint8_t Crc(const uint8_t* bytes, size_t count);
    // The value of an entry whose CRC holds; nothing for an invalid entry.
    static std::optional<uint16_t> Value(const SerialEeprom& eeprom, unsigned index);
    // Stores a valid entry (factory programming; no bus traffic).
    static void Store(SerialEeprom& eeprom, unsigned index, uint16_t value, uint8_t data);
    // The segment the encoder takes at reset: the one that puts the quarter
    // its code reads now no more than two quarters below and one above the
    // stored quarter (4 x segment + quarter). A stored 2 therefore gives
    // segment 0 wherever the head is.
    static int64_t SegmentAtReset(uint16_t stored, unsigned quarter);
};

} // namespace vbench
