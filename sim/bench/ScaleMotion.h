#pragma once

// The scale under the head(s): a position in millimetres that moves at a
// constant speed over bench time.

namespace vbench {

class ScaleMotion {
public:
    explicit ScaleMotion(double speedMmPerS = 2.0) : speed_(speedMmPerS) {}

    double Position(double now) const { return base_ + speed_ * (now - since_); }
    double Speed() const { return speed_; }
    void SetSpeed(double mmPerS, double now);
    void SetPosition(double mm, double now);

private:
    double base_ = 0;
    double since_ = 0;
    double speed_;
};

} // namespace vbench
