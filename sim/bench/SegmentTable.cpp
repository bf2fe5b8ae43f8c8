#include "SegmentTable.h"

#include <array>

namespace vbench {

namespace {

std::array<uint8_t, 256> MakeCrcTable()
{
    std::array<uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80) ? ((c << 1) ^ 0x97) & 0xFF : (c << 1) & 0xFF;
        table[i] = static_cast<uint8_t>(c);
    }
    return table;
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

uint8_t SegmentTable::Crc(const uint8_t* bytes, size_t count)
{
    static const std::array<uint8_t, 256> table = MakeCrcTable();
    uint8_t crc = 0xFF;
    for (size_t i = 0; i < count; ++i)
        crc = table[static_cast<uint8_t>(bytes[i] ^ crc)];
    return crc;
}

std::optional<uint16_t> SegmentTable::Value(const SerialEeprom& eeprom, unsigned index)
{
    if (index >= Entries)
        return std::nullopt;
    const unsigned a = FirstAddress + EntrySize * index;
    const uint8_t bytes[3] = {eeprom.Byte(a), eeprom.Byte(a + 1), eeprom.Byte(a + 2)};
    if (eeprom.Byte(a + 3) != Crc(bytes, 3))
        return std::nullopt;
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

void SegmentTable::Store(SerialEeprom& eeprom, unsigned index, uint16_t value, uint8_t data)
{
    if (index >= Entries)
        return;
    const unsigned a = FirstAddress + EntrySize * index;
    const uint8_t bytes[3] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8), data};
    for (unsigned i = 0; i < 3; ++i)
        eeprom.SetByte(a + i, bytes[i]);
    eeprom.SetByte(a + 3, Crc(bytes, 3));
}

int64_t SegmentTable::SegmentAtReset(uint16_t stored, unsigned quarter)
{
    // 4 x segment + quarter - stored lies in [-2, +1].
    return FloorDiv(static_cast<int64_t>(stored) - static_cast<int64_t>(quarter) + 1, 4);
}

} // namespace vbench
