#pragma once

// The bench's view of the parameter-mapping document: where each named
// field lies in the ASIC EEPROM, the ASIC registers and the FPGA registers.
// The bench reads the document itself so that the models follow the same
// layout as the program, without sharing any code with the device library.

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace vbench {

struct FieldInfo {
    int eepromSlot = -1;       // ASIC EEPROM word (or external EEPROM byte), -1 none
    int eepromBitOffset = 0;
    int eepromBitLen = 0;
    int registerAddress = -1;  // register address, -1 none
    int registerOffset = 0;    // bit offset from the register
    int registerLen = 0;       // bits

    bool HasEeprom() const { return eepromSlot >= 0 && eepromBitLen > 0; }
    bool HasRegister() const { return registerAddress >= 0 && registerLen > 0; }
};

class ParameterMap {
public:
    // Loads the document; false (and an empty map) when it cannot be read.
    bool Load(const std::string& path);
    bool Loaded() const { return loaded_; }
    const std::string& Path() const { return path_; }

    // The field, or null. A missing name is reported once on stderr.
    const FieldInfo* Find(const std::string& group, const std::string& name) const;
    // The same without the report, for names the model can do without.
    const FieldInfo* Peek(const std::string& group, const std::string& name) const;
    // All fields of a group (empty when the group is missing).
    const std::map<std::string, FieldInfo>& Group(const std::string& group) const;

private:
    struct NoCase {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    std::map<std::string, std::map<std::string, FieldInfo>, NoCase> groups_;
    mutable std::set<std::string> reported_;
    std::string path_;
    bool loaded_ = false;
};

} // namespace vbench
