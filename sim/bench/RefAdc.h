#pragma once

// The 10-bit reference-mark ADC: each two-byte read returns one conversion,
// first byte = 0xA0 | value >> 6 (upper nibble undefined on the wire),
// second byte = (value & 0x3F) << 2.

#include "SpiDevice.h"

#include <functional>

namespace vbench {

class RefAdc : public SpiDevice {
public:
    explicit RefAdc(std::function<int()> sample) : sample_(std::move(sample)) {}

    void Select() override { index_ = 0; }
    uint8_t Exchange(uint8_t mosi) override;
    void Deselect() override { index_ = 0; }

    static uint8_t FirstByte(int value) { return static_cast<uint8_t>(0xA0 | ((value >> 6) & 0x0F)); }
    static uint8_t SecondByte(int value) { return static_cast<uint8_t>((value & 0x3F) << 2); }

private:
    std::function<int()> sample_;
    int value_ = 0;
    unsigned index_ = 0;
};

} // namespace vbench
