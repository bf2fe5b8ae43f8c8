/*
 * Reads and writes bit fields one bit at a time, so a field may start anywhere and cross byte or
 * word borders. The public overloads hand over to two templates that work for either storage
 * width.
 */
#include "FieldBits.h"

namespace vbench {

namespace {

// For words 0xC000 and 0x0002, bit 14 and length 4 pick 1, 1, 0, 1 from the lowest bit up, which
// gives 11. Bits past the end of the store read as 0.
template <typename T>
uint32_t GetBits(const T* store, size_t size, unsigned bit, unsigned len)
{
    const unsigned width = sizeof(T) * 8;
    uint32_t value = 0;
    for (unsigned i = 0; i < len && i < 32; ++i) {
        unsigned n = bit + i;
        size_t index = n / width;
        if (index >= size)
            break;
        if ((store[index] >> (n % width)) & 1u)
            value |= 1u << i;
    }
    return value;
}

template <typename T>
void SetBits(T* store, size_t size, unsigned bit, unsigned len, uint32_t value)
{
    const unsigned width = sizeof(T) * 8;
    for (unsigned i = 0; i < len && i < 32; ++i) {
        unsigned n = bit + i;
        size_t index = n / width;
        if (index >= size)
            break;
        // Only this bit changes, so neighbouring fields in the same element keep their values.
        T mask = static_cast<T>(1u << (n % width));
        if ((value >> i) & 1u)
            store[index] = static_cast<T>(store[index] | mask);
        else
            store[index] = static_cast<T>(store[index] & ~mask);
    }
}

} // namespace

uint32_t FieldBits::Get(const uint8_t* bytes, size_t size, unsigned bit, unsigned len)
{
    return GetBits(bytes, size, bit, len);
}

void FieldBits::Set(uint8_t* bytes, size_t size, unsigned bit, unsigned len, uint32_t value)
{
    SetBits(bytes, size, bit, len, value);
}

uint32_t FieldBits::Get(const uint16_t* words, size_t size, unsigned bit, unsigned len)
{
    return GetBits(words, size, bit, len);
}

void FieldBits::Set(uint16_t* words, size_t size, unsigned bit, unsigned len, uint32_t value)
{
    SetBits(words, size, bit, len, value);
}

} // namespace vbench
