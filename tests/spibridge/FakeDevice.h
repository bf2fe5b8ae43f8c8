#pragma once

// A DataInterface double with plain memory behind it, for the mapper and
// label tests that need no bridge. Counts accesses and can fail on demand.

#include "DataInterface.h"

#include <map>
#include <set>

class FakeDevice : public DataInterface {
public:
    std::map<unsigned, uint16_t> registers, eeprom, fpga;
    std::map<unsigned, uint8_t> ext;
    std::set<unsigned> failEepromWords;  // reads of these words fail
    int eepromReads = 0, eepromErases = 0, eepromWrites = 0, fpgaWrites = 0, extWrites = 0;
    bool eraseClears = true;

    int EnumerateDevices() override { return 1; }
    bool Connect(unsigned) override { return true; }
    bool Connect() override { return true; }
    bool Reset() override { return true; }
    bool SetPlatineType(PlatineType) override { return true; }
    bool Disconnect() override { return true; }
    bool IsConnected() override { return true; }
    bool ReadRegister16(unsigned address, uint16_t* out) override
    {
        *out = registers[address & 0xFF];
        return true;
    }
    bool ReadSinCosRef(std::vector<RawSample>*) override { return false; }
    bool ReadSinCos(std::vector<RawSample>*) override { return false; }
    bool ReadRef(std::vector<RawSample>*) override { return false; }
    bool ReadEEProm(unsigned word, uint16_t* out) override
    {
        ++eepromReads;
        if (failEepromWords.count(word))
            return false;
        *out = eeprom[word];
        return true;
    }
    bool ReadFPGA16(unsigned address, uint16_t* out) override
    {
        *out = fpga[address & 0xFF];
        return true;
    }
    bool ReadFPGABatch(const std::vector<uint8_t>&, std::vector<uint16_t>&) override { return false; }
    bool WriteFPGA8(unsigned address, uint8_t value) override
    {
        ++fpgaWrites;
        uint16_t& r = fpga[address & 0xFF];
        r = static_cast<uint16_t>((r & 0xFF00) | value);
        return true;
    }
    bool ReadExtEEProm(unsigned address, uint8_t* out) override
    {
        *out = ext[address];
        return true;
    }
    bool WriteExtEEProm(unsigned address, uint8_t value) override
    {
        ++extWrites;
        ext[address] = value;
        return true;
    }
    // An EEPROM write without a preceding erase only clears bits, as the chip does.
    bool WriteEEProm(unsigned word, uint16_t value) override
    {
        ++eepromWrites;
        eeprom[word] = static_cast<uint16_t>(eeprom[word] & value);
        return true;
    }
    bool EraseEEProm(unsigned word) override
    {
        ++eepromErases;
        if (eraseClears)
            eeprom[word] = 0xFFFF;
        return true;
    }
    bool SetJ5ID(uint8_t) override { return true; }
    void SetDeviceID(uint8_t) override {}
};
