#pragma once

// A 25xx serial EEPROM of 4096 bytes with 16-byte pages: read 0x03, write
// 0x02 (wraps inside its page, needs the write enable latch), write enable
// 0x06, write disable 0x04, status 0x05 (bit 0 write in progress, bit 1
// write enable latch, bits 2-3 block protection). A write starts when the
// select line is released.

#include "BenchClock.h"
#include "SpiDevice.h"

#include <array>
#include <utility>
#include <vector>

namespace vbench {

class SerialEeprom : public SpiDevice {
public:
    static constexpr unsigned Size = 4096, PageSize = 16;
    static constexpr double WriteTime = 0.005;

    explicit SerialEeprom(const BenchClock& clock);

    void Select() override;
    uint8_t Exchange(uint8_t mosi) override;
    void Deselect() override;

    uint8_t Byte(unsigned address) const { return mem_[address % Size]; }
    void SetByte(unsigned address, uint8_t value) { mem_[address % Size] = value; }
    void SetStaysBusy(bool on) { staysBusy_ = on; }
    // Block protection over the whole array (status bits BP1 and BP0): a write
    // is taken and ignored, as the chip does.
    void SetProtected(bool on) { protected_ = on; }
    bool Busy() const { return staysBusy_ || clock_.Now() < busyUntil_; }
    uint8_t Status() const;

private:
    const BenchClock& clock_;
    std::array<uint8_t, Size> mem_{};
    unsigned index_ = 0;
    uint8_t command_ = 0;
    unsigned address_ = 0;
    bool ignore_ = false;
    bool wel_ = false;
    bool staysBusy_ = false;
    bool protected_ = false;
    double busyUntil_ = -1;
    std::vector<std::pair<unsigned, uint8_t>> pageData_;
};

} // namespace vbench
