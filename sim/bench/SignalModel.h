#pragma once

// Analogue signals of one measuring head over the scale: sine and cosine of
// the grating period, a reference mark once per set distance, noise, and the
// fading when the head leaves its mounting tolerance. The ASIC settings come
// in as deviations (in register steps) from the head's natural values, at
// which the signals are ideal.

#include <cstdint>
#include <random>

namespace vbench {

struct SignalSettings {
    double gainSin = 0, gainCos = 0;     // gain deviation, steps
    double offsetSin = 0, offsetCos = 0; // offset deviation, steps
    double phase = 0;                    // phase deviation, steps
};

struct SignalState {
    double ampSin = 0, ampCos = 0;       // volts (peak)
    double offSin = 0, offCos = 0;       // volts
    double phaseDeg = 0;                 // error from 90 degrees
    double fade = 1;                     // 1 at the nominal gap, falls outside the tolerance
};

// The head's own deviation from an ideal head: what a calibration of its
// ASIC's compensation registers has to take out.
struct HeadError {
    double ampSin = 1, ampCos = 1;       // amplitude factors
    double offSin = 0, offCos = 0;       // volts
    double phaseDeg = 0;                 // degrees added to the sine's phase
};

struct Signals {
    double sine = 0, cosine = 0;         // volts
    int reference = 0;                   // ADC steps, 0 … 1023
};

class SignalModel {
public:
    // Volts per ADC count of the sin/cos registers.
    static constexpr double VoltsPerCount = 5.0 / 65536.0;
    static constexpr double NominalAmplitude = 0.5;  // volts peak (1 Vpp)
    static constexpr double GainStepsPerDoubling = 128.0;
    static constexpr double VoltsPerOffsetStep = 0.003;
    static constexpr double DegreesPerPhaseStep = 0.15;
    // Overflow limits
    static constexpr double AmplitudeHigh = 0.8, AmplitudeLow = 0.275; // volts
    static constexpr double OffsetLimit = 0.25;                         // volts
    static constexpr double PhaseLimit = 15.0;                          // degrees
    // Reference-mark ADC levels: about -1.6 V and +1.6 V after the program's
    // conversion ((v - 512) x 3.22 mV), inside its reference tolerance bands.
    static constexpr int RefBaseline = 16, RefPeak = 1008;

    SignalModel(double periodMm, double toleranceMm, double refDistanceMm, unsigned seed);

    double PeriodMm() const { return period_; }
    double RefDistanceMm() const { return refDistance_; }
    void SetRefDistance(double mm) { refDistance_ = mm > 0 ? mm : refDistance_; }
    void SetMountingOffset(double mm) { mounting_ = mm; }
    double MountingOffset() const { return mounting_; }
    void SetNoise(double volts) { noise_ = volts < 0 ? 0 : volts; }
    double Noise() const { return noise_; }
    // A detuned head: its signals deviate by this at the natural settings.
    void SetError(const HeadError& error) { error_ = error; }
    const HeadError& Error() const { return error_; }

    SignalState State(const SignalSettings& s) const;
    Signals Sample(double positionMm, const SignalSettings& s);
    // The ADC value of the reference channel at a position, without noise.
    int Reference(double positionMm) const;
    // Distance from a mark's centre at which the noiseless reference falls
    // through level (ADC steps); negative when the mark stays below it.
    double ReferenceHalfWidth(double level) const;

    // Overflow codes: 1 too large, 3 too small, 0 fine.
    static int AmplitudeFlag(double amplitude, double offset);
    static int OffsetFlag(double offset);
    static int PhaseFlag(double degrees);

private:
    double period_, tolerance_, refDistance_;
    double mounting_ = 0;
    double noise_ = 0.002;
    HeadError error_;
    std::mt19937 random_;
    std::normal_distribution<double> gauss_{0.0, 1.0};
};

} // namespace vbench
