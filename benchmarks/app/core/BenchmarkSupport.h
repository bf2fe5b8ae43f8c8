#pragma once

#include "BridgeClock.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>

// A clock that moves only when told to (100-ns ticks).
class StepClock : public BridgeClock {
public:
    int64_t NowTicks() override { return ticks.load(); }
    void SleepMs(unsigned milliseconds) override { ticks += int64_t(milliseconds) * 10000; }
    void Advance(double seconds) { ticks += static_cast<int64_t>(seconds * 1e7); }
    std::atomic<int64_t> ticks{0};
};

// Resident and peak resident memory of this process in bytes (Linux; 0 elsewhere).
inline uint64_t MemoryKb(const char* key)
{
#if defined(__linux__)
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stoull(line.substr(prefix.size()));
#else
    (void)key;
#endif
    return 0;
}

// Makes the next peak reading start from the current resident size (Linux).
inline void ResetPeakMemory()
{
#if defined(__linux__)
    std::ofstream("/proc/self/clear_refs") << "5";
#endif
}
