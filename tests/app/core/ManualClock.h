#pragma once

#include "BridgeClock.h"

#include <atomic>

// A clock that moves only when told to (100-ns ticks).
class ManualClock : public BridgeClock {
public:
    int64_t NowTicks() override { return ticks.load(); }
    void SleepMs(unsigned milliseconds) override { ticks += int64_t(milliseconds) * 10000; }
    void AdvanceSeconds(double seconds) { ticks += static_cast<int64_t>(seconds * 1e7); }

    std::atomic<int64_t> ticks{1000000000};
};
