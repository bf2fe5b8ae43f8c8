#pragma once
// Resident memory of this process, for the programs that are run by hand.
// Linux only (/proc); elsewhere the figures read 0.
#include <cstdint>
#include <fstream>
#include <string>

namespace ProcessMemory {

// A value of /proc/self/status in KiB ("VmRSS" resident, "VmHWM" its peak).
inline uint64_t Kb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stoull(line.substr(prefix.size()));
    return 0;
}

inline double ResidentMb()
{
    return Kb("VmRSS") / 1024.0;
}

inline double PeakMb()
{
    return Kb("VmHWM") / 1024.0;
}

// The next peak reading starts from the current resident size.
inline void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace ProcessMemory
