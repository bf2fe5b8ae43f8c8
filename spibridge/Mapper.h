#pragma once

#include "SpibridgeExport.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DataInterface;
class Spibridge;

// One mapped parameter: where its bits live in a register and/or an EEPROM.
struct SPIBRIDGE_EXPORT ParameterInfo {
    std::string Group;
    int RegisterAddress = -1;
    int RegisterOffset = 0;
    int RegisterLen = 0;
    int EEPromSlot = -1;
    int EEPromBitOffset = 0;
    int EEPromBitLen = 0;
};

// Case-insensitive byte-wise ordering of parameter names.
struct SPIBRIDGE_EXPORT ci_less {
    bool operator()(const std::string& a, const std::string& b) const;
};

using ParameterMap = std::map<std::string, ParameterInfo, ci_less>;

// Turns parameter names into bit fields of the ASIC, FPGA and EEPROMs.
class SPIBRIDGE_EXPORT Mapper {
public:
    explicit Mapper(DataInterface* device);
    explicit Mapper(Spibridge* bridge);
    ~Mapper();
    Mapper(const Mapper&) = delete;
    Mapper& operator=(const Mapper&) = delete;

    bool LoadConfiguration(std::string file);
    bool LoadMapping(std::string group);
    bool ReturnMapping(std::string group, ParameterMap& out);

    // Through DataInterface
    bool ReadRegister(std::string name, unsigned* out);
    bool ReadEEProm(std::string name, unsigned* out);
    bool ReadFpga(std::string name, unsigned* out);
    bool ReadExtEEProm(std::string name, unsigned* out);
    bool WriteEEProm(std::string name, uint16_t value);
    bool WriteFPGA8(std::string name, uint8_t value);
    bool WriteExtEEProm(std::string name, uint16_t value);

    // Through Spibridge (0 success, -1 device or field failure, -2 not mapped)
    int Read_JUNO5_EEPROM(std::string name, std::vector<uint32_t>& out);
    int Read_JUNO5_Reg(std::string name, std::vector<uint32_t>& out);
    int Read_FPGA_Reg(std::string name, std::vector<uint32_t>& out);
    int Write_JUNO5_EEPROM(std::string name, std::vector<uint16_t> values);
    int Write_JUNO5_Reg(std::string name, std::vector<uint8_t> values);
    int Write_FPGA_Reg(std::string name, std::vector<uint8_t> values);

private:
    bool ParseGroup(const std::string& group);
    bool NameLookup(const std::string& name, ParameterInfo& info);
    bool BitSelect(const std::vector<uint16_t>& words, int offset, int length, unsigned* out);
    bool BitInsert(uint16_t oldWord, uint16_t value, int offset, int length, uint16_t& newWord);

    DataInterface* m_device = nullptr;
    Spibridge* m_bridge = nullptr;
    // Parsed groups are shared, never changed after parsing: making a group
    // active costs no copy of its map.
    using SharedMap = std::shared_ptr<const ParameterMap>;
    struct Document;
    std::unique_ptr<Document> m_document;
    std::map<std::string, SharedMap> m_groupCache;
    bool m_loaded = false;
    SharedMap m_active;
};
