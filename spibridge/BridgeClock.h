#pragma once

#include "SpibridgeExport.h"

#include <cstdint>

// Time source and waits of the bridge. Tests replace it to step time by hand.
class SPIBRIDGE_EXPORT BridgeClock {
public:
    virtual ~BridgeClock();
    // Monotonic time in 100-nanosecond ticks.
    virtual int64_t NowTicks() = 0;
    virtual void SleepMs(unsigned milliseconds) = 0;

    // The steady system clock with real sleeps.
    static BridgeClock& System();
};
