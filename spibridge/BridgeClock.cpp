/*
 * Implements the bridge's real clock on std::chrono and hands out one shared instance.
 */
#include "BridgeClock.h"

#include <chrono>
#include <thread>

BridgeClock::~BridgeClock() = default;

namespace {

class SystemClock final : public BridgeClock {
public:
    int64_t NowTicks() override
    {
        using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
        // One tick is 100 ns, so a millisecond counts 10000; the epoch is arbitrary and only
        // differences are meaningful.
        return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    void SleepMs(unsigned milliseconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

} // namespace

BridgeClock& BridgeClock::System()
{
    static SystemClock clock;
    return clock;
}
