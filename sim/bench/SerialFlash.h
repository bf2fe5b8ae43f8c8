#pragma once

// An M25P40 serial flash: 512 KiB in 64 KiB sectors and 256-byte pages.
// Identification 0x9F (0x20 0x20 0x13), status 0x05/0x35/0x33, write
// enable 0x06/disable 0x04, write status 0x01, read 0x03, page program 0x02
// (clears bits only, wraps inside the page), sector erase 0xD8, bulk erase
// 0xC7, deep power-down 0xB9 and its release 0xAB. Program, erase and
// power-down commands act when the select line is released.

#include "BenchClock.h"
#include "SpiDevice.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace vbench {

class SerialFlash : public SpiDevice {
public:
    static constexpr unsigned Size = 512 * 1024, SectorSize = 65536, PageSize = 256;
    static constexpr double PageProgramTime = 0.0014, SectorEraseTime = 0.6, BulkEraseTime = 4.5,
                            WriteStatusTime = 0.005;
    static constexpr uint8_t Signature = 0x12; // answer to 0xAB

    explicit SerialFlash(const BenchClock& clock);

    void Select() override;
    uint8_t Exchange(uint8_t mosi) override;
    void Deselect() override;

    uint8_t Byte(unsigned address) const { return mem_[address % Size]; }
    void SetByte(unsigned address, uint8_t value) { mem_[address % Size] = value; }
    bool Busy() const { return clock_.Now() < busyUntil_; }
    bool PoweredDown() const { return poweredDown_; }
    uint8_t Status() const;

private:
    const BenchClock& clock_;
    std::vector<uint8_t> mem_;
    unsigned index_ = 0;
    uint8_t command_ = 0;
    unsigned address_ = 0;
    bool ignore_ = false;
    bool wel_ = false;
    bool poweredDown_ = false;
    uint8_t statusBits_ = 0; // protection bits written by 0x01
    uint8_t newStatus_ = 0;
    double busyUntil_ = -1;
    std::vector<std::pair<unsigned, uint8_t>> pageData_;
};

} // namespace vbench
