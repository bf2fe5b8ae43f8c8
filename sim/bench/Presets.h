#pragma once

// The ready-made benches, as plain data.

#include "BridgeSpec.h"

#include <string>
#include <vector>

namespace vbench {

class Presets {
public:
    static std::vector<std::string> Names();
    // The bridges of a preset; false for an unknown name.
    static bool Build(const std::string& name, std::vector<BridgeSpec>& bridges);
};

} // namespace vbench
