#pragma once

// Time of the bench. The physical model runs on the steady clock, or on a
// manual clock that only AdvanceTime moves. The time scale stretches every
// delay of the bridges and every busy time of the memories: 1 is real
// hardware, 0 turns them off.

#include <chrono>

namespace vbench {

class BenchClock {
public:
    BenchClock();

    double Now() const;                 // seconds since the bench started
    void UseManual(bool manual);
    bool Manual() const { return manual_; }
    void Advance(double seconds);

    void SetScale(double scale) { scale_ = scale < 0 ? 0 : scale; }
    double Scale() const { return scale_; }
    // Bench time at which a busy period of nominal real-hardware length ends.
    double BusyEnd(double nominalSeconds) const { return Now() + nominalSeconds * scale_; }

private:
    std::chrono::steady_clock::time_point start_;
    bool manual_ = false;
    double manualNow_ = 0;
    double scale_ = 1;
};

} // namespace vbench
