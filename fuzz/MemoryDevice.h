#pragma once

// A DataInterface with plain memory behind it: every read answers what was
// written last (a start pattern before that), an erased EEPROM word is 0xFFFF.
// Reads of listed words fail.

#include "DataInterface.h"

#include <map>
#include <set>

namespace fuzz {

class MemoryDevice : public DataInterface {
public:
    std::map<unsigned, uint16_t> registers, eeprom, fpga;
    std::map<unsigned, uint8_t> ext;
    std::set<unsigned> failingEepromWords;
    // What a word reads before anything was written.
    uint16_t startWord = 0xFFFF;

    int EnumerateDevices() override { return 1; }
    bool Connect(unsigned) override { return true; }
    bool Connect() override { return true; }
    bool Reset() override { return true; }
    bool SetPlatineType(PlatineType) override { return true; }
    bool Disconnect() override { return true; }
    bool IsConnected() override { return true; }
    bool ReadRegister16(unsigned address, uint16_t* out) override
    {
        *out = Get(registers, address);
        return true;
    }
    bool ReadSinCosRef(std::vector<RawSample>*) override { return false; }
    bool ReadSinCos(std::vector<RawSample>*) override { return false; }
    bool ReadRef(std::vector<RawSample>*) override { return false; }
    bool ReadEEProm(unsigned word, uint16_t* out) override
    {
        if (failingEepromWords.count(word) != 0)
            return false;
        *out = Get(eeprom, word);
        return true;
    }
    bool ReadFPGA16(unsigned address, uint16_t* out) override
    {
        *out = Get(fpga, address);
        return true;
    }
    bool ReadFPGABatch(const std::vector<uint8_t>& addresses, std::vector<uint16_t>& values) override
    {
        values.clear();
        for (uint8_t a : addresses)
            values.push_back(Get(fpga, a));
        return true;
    }
    bool WriteFPGA8(unsigned address, uint8_t value) override
    {
        const uint16_t old = Get(fpga, address);
        fpga[address] = static_cast<uint16_t>((old & 0xFF00) | value);
        return true;
    }
    bool ReadExtEEProm(unsigned address, uint8_t* out) override
    {
        auto it = ext.find(address);
        *out = it == ext.end() ? static_cast<uint8_t>(startWord) : it->second;
        return true;
    }
    bool WriteExtEEProm(unsigned address, uint8_t value) override
    {
        ext[address] = value;
        return true;
    }
    bool WriteEEProm(unsigned word, uint16_t value) override
    {
        eeprom[word] = value;
        return true;
    }
    bool EraseEEProm(unsigned word) override
    {
        eeprom[word] = 0xFFFF;
        return true;
    }
    bool SetJ5ID(uint8_t) override { return true; }
    void SetDeviceID(uint8_t) override {}

private:
    uint16_t Get(const std::map<unsigned, uint16_t>& memory, unsigned address) const
    {
        auto it = memory.find(address);
        return it == memory.end() ? startWord : it->second;
    }
};

} // namespace fuzz
