#pragma once

// Programs a head's ASIC EEPROM at the "factory": the parameters and the
// electronic label, laid out from the parameter mapping.

#include "BridgeSpec.h"
#include "Juno5Asic.h"
#include "ParameterMap.h"

namespace vbench {

class LabelWriter {
public:
    static constexpr uint32_t Identifier = 0x4C004B45;
    static constexpr unsigned PackedFirstWord = 130, PackedWords = 10;

    static void Program(Juno5Asic& asic, const ParameterMap& map, const HeadSpec& head);
    // Erases every word that holds part of the label.
    static void Erase(Juno5Asic& asic, const ParameterMap& map);
    // Breaks the identifier (its two words swapped).
    static void Corrupt(Juno5Asic& asic, const ParameterMap& map);
    // The ten packed words: label text, serial number and ID.
    static void PackedArea(const HeadSpec& head, uint16_t words[PackedWords]);
    // Programs one label item ("LabelVersion" or a name of Label_Version_1);
    // false when the mapping has no EEPROM place for it.
    static bool SetItem(Juno5Asic& asic, const ParameterMap& map, const std::string& name, uint32_t value);
};

} // namespace vbench
