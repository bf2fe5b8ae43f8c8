#pragma once

// Plain data that describes one attached bridge and the head(s) behind it;
// presets and bench description files produce these.

#include "Bench.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vbench {

struct HeadSpec {
    // Label items by name (groups JUNO5_Params and Label_Version_1).
    std::map<std::string, uint32_t> label;
    std::string labelText;      // 4 characters
    char serialPrefix = 'S';
    uint32_t serialNumber = 0;
    char serialSuffix = 'A';
    std::string idPrefix = "KG", idSuffix = "01";
    uint32_t idNumber = 0;
    bool blankLabel = false;    // the label area is erased

    // Factory settings in the EEPROM (group JUNO5_Params): the head's natural values.
    std::map<std::string, uint32_t> parameters;
    // The rest of the factory parameter set; names the mapping lacks are left out.
    std::map<std::string, uint32_t> configuration;

    double periodMm = 1.0;
    double toleranceMm = 0.2;   // mounting tolerance (half amplitude at its edge)
    double offsetMm = 0;        // place along the scale (second head of a dual head)
};

struct BridgeSpec {
    BoardKind kind = BoardKind::IncHead;
    std::string serial;
    std::vector<HeadSpec> heads;
    double speed = 2.0;         // mm/s
    double position = 0;        // mm
    double noise = 0.002;       // volts
    double refDistance = 10.0;  // mm
    // Dual head only: amplitude of the head difference over one flange turn
    // (micrometres), the FPGA's firmware revision, and a head offset stored in
    // the external EEPROM (counts of 1/16384 pitch; none when unset).
    double dvxVariationUm = 6.0;
    uint16_t dvxFirmware = 0x0213;
    std::optional<int> dvxStoredOffset;
};

} // namespace vbench
