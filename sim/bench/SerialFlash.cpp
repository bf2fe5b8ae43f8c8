/*
 * Models the flash chip one select frame at a time. Select opens a frame, Exchange takes its first
 * byte as the command and later bytes as address or data, and Deselect carries out the commands
 * that change the chip. Writes and erases need the write enable latch, clear it once accepted and
 * set busyUntil_ from the bench clock, which Busy and Status then compare with the current time.
 */
#include "SerialFlash.h"

#include <algorithm>

namespace vbench {

SerialFlash::SerialFlash(const BenchClock& clock) : clock_(clock), mem_(Size, 0xFF) {}

uint8_t SerialFlash::Status() const
{
    // Bits 5 and 6 do not exist on this part and read 0.
    return static_cast<uint8_t>((statusBits_ & 0x9C) | (wel_ ? 0x02 : 0) | (Busy() ? 0x01 : 0));
}

void SerialFlash::Select()
{
    index_ = 0;
    ignore_ = false;
    pageData_.clear();
}

uint8_t SerialFlash::Exchange(uint8_t mosi)
{
    unsigned i = index_++;
    if (i == 0) {
        command_ = mosi;
        bool status = command_ == 0x05 || command_ == 0x35 || command_ == 0x33;
        // Decided once per frame: in power-down only the release command is heard, and while busy
        // only status reads. Deselect checks the same flag, so an ignored command has no late
        // effect either.
        if (poweredDown_)
            ignore_ = command_ != 0xAB;
        else
            ignore_ = Busy() && !status;
        return 0xFF;
    }
    if (ignore_)
        return 0xFF;
    // Bytes 1 to 3 of the commands with an address: most significant first.
    auto addressByte = [&]() {
        // address_ still holds the previous frame's value, so the first address byte clears it.
        if (i == 1)
            address_ = 0;
        address_ = ((address_ << 8) | mosi) & 0xFFFFFF;
        if (i == 3)
            address_ %= Size;
    };
    switch (command_) {
    case 0x9F: {
        static const uint8_t id[] = {0x20, 0x20, 0x13};
        return i <= 3 ? id[i - 1] : 0x00;
    }
    case 0x05:
    case 0x35:
    case 0x33:
        return Status();
    case 0xAB:
        // Three dummy bytes precede the signature, which then repeats for as long as the master
        // clocks.
        return i >= 4 ? Signature : 0xFF;
    case 0x01:
        if (i == 1)
            newStatus_ = mosi;
        return 0xFF;
    case 0x03:
        if (i <= 3) {
            addressByte();
            return 0xFF;
        } else {
            uint8_t v = mem_[address_];
            address_ = (address_ + 1) % Size;
            return v;
        }
    case 0x02:
        if (i <= 3) {
            addressByte();
        } else {
            if (pageData_.size() == PageSize)
                pageData_.erase(pageData_.begin()); // the page buffer keeps the last 256 bytes
            pageData_.emplace_back(address_, mosi);
            // Wraps inside the page: after 0x1FF the next address is 0x100, not 0x200.
            unsigned page = address_ - address_ % PageSize;
            address_ = page + (address_ + 1) % PageSize;
        }
        return 0xFF;
    case 0xD8:
        if (i <= 3) {
            addressByte();
        }
        return 0xFF;
    default:
        return 0xFF;
    }
}

void SerialFlash::Deselect()
{
    unsigned n = index_;
    index_ = 0;
    if (n == 0 || ignore_)
        return;
    switch (command_) {
    case 0x06:
        wel_ = true;
        break;
    case 0x04:
        wel_ = false;
        break;
    case 0x01:
        // n includes the command byte, so this asks for at least one data byte.
        if (wel_ && n >= 2) {
            statusBits_ = newStatus_ & 0x9C;
            wel_ = false;
            busyUntil_ = clock_.BusyEnd(WriteStatusTime);
        }
        break;
    case 0x02:
        if (wel_ && n >= 4) {
            // Programming can only clear bits: 0xF0 programmed with 0x3C leaves 0x30.
            for (const auto& d : pageData_)
                mem_[d.first] &= d.second;
            wel_ = false;
            busyUntil_ = clock_.BusyEnd(PageProgramTime);
        }
        break;
    case 0xD8:
        // The erase needs exactly command and address; a missing or extra byte cancels it. Address
        // 0x12345 erases from 0x10000.
        if (wel_ && n == 4) {
            unsigned base = address_ - address_ % SectorSize;
            std::fill(mem_.begin() + base, mem_.begin() + base + SectorSize, 0xFF);
            wel_ = false;
            busyUntil_ = clock_.BusyEnd(SectorEraseTime);
        }
        break;
    case 0xC7:
        if (wel_ && n == 1) {
            std::fill(mem_.begin(), mem_.end(), 0xFF);
            wel_ = false;
            busyUntil_ = clock_.BusyEnd(BulkEraseTime);
        }
        break;
    case 0xB9:
        if (n == 1)
            poweredDown_ = true;
        break;
    case 0xAB:
        poweredDown_ = false;
        break;
    default:
        break;
    }
    pageData_.clear();
}

} // namespace vbench
