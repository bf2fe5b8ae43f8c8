#include "Crc8.h"

uint8_t Crc8Table[256] = {};

void BuildCrc8Table(uint8_t polynomial)
{
    for (unsigned i = 0; i < 256; ++i) {
        uint8_t c = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80) ? static_cast<uint8_t>((c << 1) ^ polynomial) : static_cast<uint8_t>(c << 1);
        // Built again with the same polynomial, the table is only read: a
        // segment write running on another thread never sees it change.
        if (Crc8Table[i] != c)
            Crc8Table[i] = c;
    }
}

uint8_t Crc8(const std::vector<uint8_t>& bytes)
{
    uint8_t crc = 0xFF;
    for (uint8_t b : bytes)
        crc = Crc8Table[static_cast<uint8_t>(b ^ crc)];
    return crc;
}
