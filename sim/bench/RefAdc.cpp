#include "RefAdc.h"

namespace vbench {

uint8_t RefAdc::Exchange(uint8_t)
{
    if (index_++ % 2 == 0) {
        value_ = sample_() & 0x3FF; // a new conversion per byte pair
        return FirstByte(value_);
    }
    return SecondByte(value_);
}

} // namespace vbench
