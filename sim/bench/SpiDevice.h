#pragma once

// A chip on the SPI bus. The bus calls Select when the chip's select line
// goes active, Exchange for every byte clocked (MOSI in, MISO out) and
// Deselect when the line is released.

#include <cstdint>

namespace vbench {

class SpiDevice {
public:
    virtual ~SpiDevice() = default;
    virtual void Select() {}
    virtual uint8_t Exchange(uint8_t mosi) = 0;
    virtual void Deselect() {}
};

} // namespace vbench
