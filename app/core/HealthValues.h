#pragma once

#include "CoreExport.h"

#include <QString>

#include <cstdint>

class Sensor;

// Turns the ASIC's gain, offset and phase settings, compared with their
// EEPROM references, into the percentages of the signal adjustment gauges.
// Every input is read by name through the sensor.
class VANTORA_CORE_EXPORT HealthValues {
public:
    // "AmplitudeSin", "AmplitudeCos", "OffsetSin", "OffsetCos", "Phase",
    // "FunctionalReserve" (case-sensitive); any other name gives 0.
    // available is set false (result 0) where the inputs put a divisor at or
    // below zero, so that no bar is fed an infinite or undefined value.
    static float Compute(Sensor& sensor, const QString& name, bool* available = nullptr);

    // Correction of the gain registers by the "Factor" register against the
    // EEPROM's "KETAVINI"; 0 when either cannot be read.
    static double GainCorrection(Sensor& sensor);

private:
    struct Triple {
        int64_t value;
        int64_t reference;
        int64_t difference;
    };
    static Triple ReadTriple(Sensor& sensor, const QString& overflow, const QString& parameter, int64_t correction);
    static double BandScale(const Triple& triple, bool& available);
    static double Phase(Sensor& sensor, bool& available);
    static double FunctionalReserve(Sensor& sensor);
};
