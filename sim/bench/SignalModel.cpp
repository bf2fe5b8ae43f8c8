/*
 * Computes what one measuring head delivers at a scale position. State turns register deviations,
 * head error and mounting offset into amplitudes, offsets and phase; Sample builds sine and cosine
 * from these, takes the mark from Reference and adds noise. The static flag methods grade such
 * values against the overflow limits.
 */
#include "SignalModel.h"

#include <algorithm>
#include <cmath>

namespace vbench {

namespace {
const double Pi = 3.14159265358979323846;

// 1 above +limit, 3 below -limit, 0 in between.
int LimitFlag(double value, double limit)
{
    if (value > limit)
        return 1;
    if (value < -limit)
        return 3;
    return 0;
}
} // namespace

// All three lengths are used as divisors, so zero or negative arguments are replaced by defaults.
SignalModel::SignalModel(double periodMm, double toleranceMm, double refDistanceMm, unsigned seed)
    : period_(periodMm > 0 ? periodMm : 1.0),
      tolerance_(toleranceMm > 0 ? toleranceMm : 0.1),
      refDistance_(refDistanceMm > 0 ? refDistanceMm : 10.0),
      random_(seed)
{
}

SignalState SignalModel::State(const SignalSettings& s) const
{
    SignalState st;
    double x = mounting_ / tolerance_;
    // An offset equal to the tolerance gives x = 1 and a fade of 0.5; twice the tolerance gives
    // 1/16.
    st.fade = std::exp(-std::log(2.0) * x * x); // half amplitude at the tolerance limit
    st.ampSin = NominalAmplitude * st.fade * error_.ampSin * std::pow(2.0, s.gainSin / GainStepsPerDoubling);
    st.ampCos = NominalAmplitude * st.fade * error_.ampCos * std::pow(2.0, s.gainCos / GainStepsPerDoubling);
    st.offSin = s.offsetSin * VoltsPerOffsetStep + error_.offSin;
    st.offCos = s.offsetCos * VoltsPerOffsetStep + error_.offCos;
    st.phaseDeg = s.phase * DegreesPerPhaseStep + error_.phaseDeg;
    return st;
}

int SignalModel::Reference(double positionMm) const
{
    // Distance to the nearest mark; the mark is high over about one period.
    double d = positionMm - refDistance_ * std::floor(positionMm / refDistance_ + 0.5);
    // Distance in periods: full height up to 0.4, nothing from 0.6, and a cosine flank between
    // them that passes one half at 0.5.
    double a = std::fabs(d) / period_;
    double w;
    if (a <= 0.4)
        w = 1;
    else if (a >= 0.6)
        w = 0;
    else
        w = 0.5 * (1 + std::cos(Pi * (a - 0.4) / 0.2));
    double x = mounting_ / tolerance_;
    double fade = std::exp(-std::log(2.0) * x * x);
    return static_cast<int>(std::lround(RefBaseline + (RefPeak - RefBaseline) * w * fade));
}

double SignalModel::ReferenceHalfWidth(double level) const
{
    double x = mounting_ / tolerance_;
    double fade = std::exp(-std::log(2.0) * x * x);
    // Level as a fraction of the faded mark height. Without fading, level 512 gives 0.5 and a half
    // width of half a period.
    double w = (level - RefBaseline) / ((RefPeak - RefBaseline) * fade);
    if (w > 1)
        return -1;
    if (w <= 0)
        return 0.6 * period_;
    // Inverse of the mark's flank in Reference.
    return (0.4 + 0.2 * std::acos(2 * w - 1) / Pi) * period_;
}

Signals SignalModel::Sample(double positionMm, const SignalSettings& s)
{
    SignalState st = State(s);
    double theta = 2 * Pi * positionMm / period_;
    Signals out;
    out.cosine = st.offCos + st.ampCos * std::cos(theta);
    // The phase error is put on the sine alone; the cosine stays the reference.
    out.sine = st.offSin + st.ampSin * std::sin(theta + st.phaseDeg * Pi / 180.0);
    int ref = Reference(positionMm);
    if (noise_ > 0) {
        out.cosine += noise_ * gauss_(random_);
        out.sine += noise_ * gauss_(random_);
        // Converts the noise from volts to ADC steps, so the default 0.002 V is about 0.6 steps.
        ref += static_cast<int>(std::lround(noise_ / 0.00322265625 * gauss_(random_)));
    }
    out.reference = std::clamp(ref, 0, 1023);
    return out;
}

int SignalModel::AmplitudeFlag(double amplitude, double offset)
{
    // Too large when the peak leaves the ADC's comfortable range (or clips).
    if (amplitude + std::fabs(offset) > AmplitudeHigh)
        return 1;
    if (amplitude < AmplitudeLow)
        return 3;
    return 0;
}

int SignalModel::OffsetFlag(double offset)
{
    return LimitFlag(offset, OffsetLimit);
}

int SignalModel::PhaseFlag(double degrees)
{
    return LimitFlag(degrees, PhaseLimit);
}

} // namespace vbench
