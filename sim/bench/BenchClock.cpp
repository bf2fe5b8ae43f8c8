/*
 * Keeps bench time in seconds, either from the steady clock since start_ or as a number moved by
 * hand, and stays continuous across a switch between the two.
 */
#include "BenchClock.h"

namespace vbench {

BenchClock::BenchClock() : start_(std::chrono::steady_clock::now()) {}

double BenchClock::Now() const
{
    if (manual_)
        return manualNow_;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void BenchClock::UseManual(bool manual)
{
    if (manual == manual_)
        return;
    if (manual) {
        // Now() still reads the steady clock here because manual_ changes last.
        manualNow_ = Now();
    } else {
        // Continue from the manual time so that bench time never jumps back.
        start_ = std::chrono::steady_clock::now() -
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(manualNow_));
    }
    manual_ = manual;
}

void BenchClock::Advance(double seconds)
{
    if (manual_ && seconds > 0)
        manualNow_ += seconds;
}

} // namespace vbench
