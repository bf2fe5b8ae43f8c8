#include "ScaleMotion.h"

namespace vbench {

void ScaleMotion::SetSpeed(double mmPerS, double now)
{
    base_ = Position(now);
    since_ = now;
    speed_ = mmPerS;
}

void ScaleMotion::SetPosition(double mm, double now)
{
    base_ = mm;
    since_ = now;
}

} // namespace vbench
