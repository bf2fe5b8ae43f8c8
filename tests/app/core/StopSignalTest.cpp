#include "StopSignal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

// A worker waiting out its period is woken by the request at once, and a
// reset signal lets the next worker wait its full time again.
TEST(StopSignal, ARequestEndsTheWaitAndAResetArmsItAgain)
{
    StopSignal stop;
    EXPECT_FALSE(stop.WaitFor(5ms)) << "no request: the time runs out";

    bool stopped = false;
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] { stopped = stop.WaitUntil(start + 60s); });
    std::this_thread::sleep_for(10ms);
    stop.Request();
    worker.join();
    EXPECT_TRUE(stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "woken, not timed out";
    EXPECT_TRUE(stop.IsRequested());
    EXPECT_TRUE(stop.Flag()->load());
    EXPECT_TRUE(stop.WaitFor(60s)) << "a raised request does not wait";

    stop.Reset();
    EXPECT_FALSE(stop.IsRequested());
    EXPECT_FALSE(stop.WaitFor(5ms));
}
