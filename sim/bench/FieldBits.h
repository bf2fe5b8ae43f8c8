#pragma once

// Bit fields over little-endian storage: bit n of a byte store is bit n % 8
// of byte n / 8; bit n of a word store is bit n % 16 of word n / 16. A field
// may run over several bytes or words.

#include <cstddef>
#include <cstdint>

namespace vbench {

class FieldBits {
public:
    static uint32_t Get(const uint8_t* bytes, size_t size, unsigned bit, unsigned len);
    static void Set(uint8_t* bytes, size_t size, unsigned bit, unsigned len, uint32_t value);
    static uint32_t Get(const uint16_t* words, size_t size, unsigned bit, unsigned len);
    static void Set(uint16_t* words, size_t size, unsigned bit, unsigned len, uint32_t value);
};

} // namespace vbench
