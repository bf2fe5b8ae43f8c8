#include "SerialEeprom.h"

namespace vbench {

SerialEeprom::SerialEeprom(const BenchClock& clock) : clock_(clock)
{
    mem_.fill(0xFF);
}

uint8_t SerialEeprom::Status() const
{
    return static_cast<uint8_t>((Busy() ? 0x01 : 0) | (wel_ ? 0x02 : 0) | (protected_ ? 0x0C : 0));
}

void SerialEeprom::Select()
{
    index_ = 0;
    ignore_ = false;
    pageData_.clear();
}

uint8_t SerialEeprom::Exchange(uint8_t mosi)
{
    unsigned i = index_++;
    if (i == 0) {
        command_ = mosi;
        // During a write cycle only the status can be read.
        ignore_ = Busy() && command_ != 0x05;
        if (!ignore_) {
            if (command_ == 0x06)
                wel_ = true;
            else if (command_ == 0x04)
                wel_ = false;
        }
        return 0xFF;
    }
    if (ignore_)
        return 0xFF;
    switch (command_) {
    case 0x05:
        return Status();
    case 0x03:
        if (i == 1) {
            address_ = static_cast<unsigned>(mosi) << 8;
            return 0xFF;
        }
        if (i == 2) {
            address_ = (address_ | mosi) % Size;
            return 0xFF;
        }
        {
            uint8_t v = mem_[address_];
            address_ = (address_ + 1) % Size;
            return v;
        }
    case 0x02:
        if (i == 1) {
            address_ = static_cast<unsigned>(mosi) << 8;
        } else if (i == 2) {
            address_ = (address_ | mosi) % Size;
        } else if (wel_) {
            pageData_.emplace_back(address_, mosi);
            unsigned page = address_ - address_ % PageSize;
            address_ = page + (address_ + 1) % PageSize; // wraps inside the page
        }
        return 0xFF;
    default:
        return 0xFF;
    }
}

void SerialEeprom::Deselect()
{
    if (index_ > 0 && !ignore_ && command_ == 0x02 && wel_ && !pageData_.empty()) {
        wel_ = false;
        if (!protected_) {
            for (const auto& d : pageData_)
                mem_[d.first] = d.second;
            busyUntil_ = clock_.BusyEnd(WriteTime);
        }
    }
    pageData_.clear();
    index_ = 0;
}

} // namespace vbench
