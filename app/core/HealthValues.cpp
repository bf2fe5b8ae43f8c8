/*
 * Compares ASIC registers with their EEPROM references and scales the deviation for the gauges.
 * Compute chooses the path by name: amplitudes and offsets go through ReadTriple and BandScale,
 * while phase and functional reserve have formulas of their own. Overflow fields are read before
 * the values and can decide the result alone. No state is kept between calls, and each call reads
 * the sensor afresh.
 */
#include "HealthValues.h"

#include "Sensor.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// A field's value as the mapper gives it: unsigned, up to 32 bits. The
// formulas work in 64 bits so that no sum or difference of such values
// overflows.
int64_t FieldValue(const QVariant& value, bool* ok = nullptr)
{
    return static_cast<int64_t>(value.toUInt(ok));
}

// Half of the 8-bit range rotated, then weighted.
double Weighted(int64_t x)
{
    // Swapping the halves makes the weight rise with the value read as a signed byte: 128 becomes
    // 0 and weighs 0, 255 becomes 127 and weighs 3, 0 becomes 128 and weighs about 3.02, 127
    // becomes 255 and weighs about 5.02.
    x = x < 128 ? x + 128 : x - 128;
    if (x <= 127)
        return x / 127.0 * 3;
    return (x - 127) / 127.0 * 2 + 3;
}

constexpr int Band = 70;

} // namespace

double HealthValues::GainCorrection(Sensor& sensor)
{
    bool okFactor = false, okReference = false;
    const int64_t a = FieldValue(sensor.ReadRegister(QStringLiteral("Factor")), &okFactor);
    const int64_t b = FieldValue(sensor.ReadEEProm(QStringLiteral("KETAVINI")), &okReference);
    if (!okFactor || !okReference)
        return 0;
    // Factor 255 against KETAVINI 128 gives (3 - 0) / 5 * 256 * 0.51, about 78.3; equal values
    // give 0.
    return (Weighted(a) - Weighted(b)) / 5 * 256 * 0.51;
}

HealthValues::Triple HealthValues::ReadTriple(Sensor& sensor, const QString& overflow, const QString& parameter,
                                              int64_t correction)
{
    // Chosen to hit the end of the scale: BandScale gets q = 185 and (0 - 185) / 185 * 40 - 60 =
    // -100. The triple for overflow 1 gives +100 in the same way.
    const Triple unreadable{0, 255, -255};
    bool ok = false;
    const int o = sensor.ReadRegister(overflow).toInt(&ok);
    if (!ok || o == 3)
        return unreadable;
    if (o == 1)
        return {255, 0, 255};
    bool okRegister = false, okReference = false;
    // The correction shifts the register side alone and may push the value below 0 or above 255.
    const int64_t r = FieldValue(sensor.ReadRegister(parameter), &okRegister) + correction;
    const int64_t e = FieldValue(sensor.ReadEEProm(parameter), &okReference);
    if (!okRegister || !okReference)
        return unreadable;
    return {r, e, r - e};
}

double HealthValues::BandScale(const Triple& t, bool& available)
{
    // Deviations up to 70 counts fill the inner 60 percent linearly, so 35 gives 30. The outer 40
    // percent cover what is left of the 8-bit range; both formulas give 60 at the band's edge.
    if (t.difference >= -Band && t.difference <= Band)
        return static_cast<double>(t.difference) / Band * 60;
    if (t.difference > Band) {
        const int64_t q = t.reference + Band;
        // Room above the band: reference 100 and value 200 give q = 170, divisor 85 and 30 / 85 *
        // 40 + 60, about 74.1. A reference of 185 or more leaves no room.
        const int64_t divisor = 255 - q;
        if (divisor <= 0) {
            available = false;
            return 0;
        }
        return std::min(static_cast<double>(t.value - q) / divisor * 40 + 60, 100.0);
    }
    const int64_t q = t.reference - Band;
    // Reached only with a value below zero, which takes a negative correction.
    if (q <= 0) {
        available = false;
        return 0;
    }
    return std::max(static_cast<double>(t.value - q) / q * 40 - 60, -100.0);
}

double HealthValues::Phase(Sensor& sensor, bool& available)
{
    const unsigned o = sensor.ReadRegister(QStringLiteral("OvFIPH")).toUInt();
    if (o == 1)
        return 100;
    if (o == 3)
        return -100;
    int64_t r = FieldValue(sensor.ReadRegister(QStringLiteral("KDTAPHIF")));
    const int64_t e = FieldValue(sensor.ReadEEProm(QStringLiteral("KDTAPHIF")));
    // The lower half runs backwards, 0 becoming 255 and 255 becoming 0; values from 256 up stay as
    // read.
    if (r < 256)
        r = 255 - r;
    // The divisor is the distance from the reference to the end of the scale on that side, 0 or
    // 511. With reference 256, a register value of 300 gives 44 / 255, about 17.3 percent.
    const int64_t divisor = r < e ? e : 511 - e;
    if (divisor <= 0) {
        available = false;
        return 0;
    }
    return static_cast<double>(r - e) / divisor * 100;
}

double HealthValues::FunctionalReserve(Sensor& sensor)
{
    const int x = sensor.ReadRegister(QStringLiteral("OvFIAC")).toInt();
    const int y = sensor.ReadRegister(QStringLiteral("OvFIAS")).toInt();
    // Any overflow code on either channel means no reserve.
    if (x != 0 || y != 0)
        return 0;
    bool ok1 = false, ok2 = false;
    const int64_t e1 = FieldValue(sensor.ReadEEProm(QStringLiteral("KGVPREC")), &ok1);
    const int64_t e2 = FieldValue(sensor.ReadEEProm(QStringLiteral("KGVPRES")), &ok2);
    if (!ok1 || !ok2) {
        qDebug() << "Error in retrieving KGVPREC or KGVPRES from eeprom.";
        return 0;
    }
    const int64_t r1 = FieldValue(sensor.ReadRegister(QStringLiteral("KGVPREC")), &ok1);
    const int64_t r2 = FieldValue(sensor.ReadRegister(QStringLiteral("KGVPRES")), &ok2);
    if (!ok1 || !ok2) {
        qDebug() << "Error in retrieving KGVPREC or KGVPRES from registers.";
        return 0;
    }
    const double c = GainCorrection(sensor);
    // Mean deviation of both channels. Subtracting c here matches adding the correction to the
    // register in ReadTriple.
    const double s = (std::fabs(e2 - r2 - c) + std::fabs(e1 - r1 - c)) * 0.5;
    const int64_t n = static_cast<int64_t>(std::trunc(s));
    // A mean of 50 gives t = 148.75 and a result of about 59.4. Up to 11 the result is 100, from
    // 106 on it is 0.
    const double t = 255 - n * 255 / 120.0;
    if (t >= 230)
        return 100;
    if (t <= 30)
        return 0;
    return (t - 30) / 200 * 100;
}

float HealthValues::Compute(Sensor& sensor, const QString& name, bool* available)
{
    // Stays true for a name that matches no branch, so an unknown name reports 0 as available.
    bool ok = true;
    double result = 0;
    if (name == QLatin1String("AmplitudeSin") || name == QLatin1String("AmplitudeCos")) {
        // ReadTriple works in whole counts; truncation is toward zero, so 78.3 becomes 78 and
        // -78.3 becomes -78.
        const int64_t k = static_cast<int64_t>(std::trunc(GainCorrection(sensor)));
        const bool sine = name == QLatin1String("AmplitudeSin");
        result = BandScale(ReadTriple(sensor, sine ? QStringLiteral("OvFIAS") : QStringLiteral("OvFIAC"),
                                      sine ? QStringLiteral("KGVPRES") : QStringLiteral("KGVPREC"), k),
                           ok);
    } else if (name == QLatin1String("OffsetSin")) {
        result = BandScale(ReadTriple(sensor, QStringLiteral("OvFIOS"), QStringLiteral("KOMPS"), 0), ok);
    } else if (name == QLatin1String("OffsetCos")) {
        result = BandScale(ReadTriple(sensor, QStringLiteral("OvFIOC"), QStringLiteral("KOMPC"), 0), ok);
    } else if (name == QLatin1String("Phase")) {
        result = Phase(sensor, ok);
    } else if (name == QLatin1String("FunctionalReserve")) {
        result = FunctionalReserve(sensor);
    }
    if (!std::isfinite(result)) {
        ok = false;
        result = 0;
    }
    if (available)
        *available = ok;
    return static_cast<float>(result);
}
