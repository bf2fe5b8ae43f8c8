#include "HealthValues.h"

#include "Sensor.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {

// Half of the 8-bit range rotated, then weighted.
double Weighted(int x)
{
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
    const int a = sensor.ReadRegister(QStringLiteral("Factor")).toInt(&okFactor);
    const int b = sensor.ReadEEProm(QStringLiteral("KETAVINI")).toInt(&okReference);
    if (!okFactor || !okReference)
        return 0;
    return (Weighted(a) - Weighted(b)) / 5 * 256 * 0.51;
}

HealthValues::Triple HealthValues::ReadTriple(Sensor& sensor, const QString& overflow, const QString& parameter,
                                              int correction)
{
    const Triple unreadable{0, 255, -255};
    bool ok = false;
    const int o = sensor.ReadRegister(overflow).toInt(&ok);
    if (!ok || o == 3)
        return unreadable;
    if (o == 1)
        return {255, 0, 255};
    bool okRegister = false, okReference = false;
    const int r = sensor.ReadRegister(parameter).toInt(&okRegister) + correction;
    const int e = sensor.ReadEEProm(parameter).toInt(&okReference);
    if (!okRegister || !okReference)
        return unreadable;
    return {r, e, r - e};
}

double HealthValues::BandScale(const Triple& t, bool& available)
{
    if (t.difference >= -Band && t.difference <= Band)
        return static_cast<double>(t.difference) / Band * 60;
    if (t.difference > Band) {
        const int q = t.reference + Band;
        const int divisor = 255 - q;
        if (divisor <= 0) {
            available = false;
            return 0;
        }
        return std::min(static_cast<double>(t.value - q) / divisor * 40 + 60, 100.0);
    }
    const int q = t.reference - Band;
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
    int r = sensor.ReadRegister(QStringLiteral("KDTAPHIF")).toInt();
    const int e = sensor.ReadEEProm(QStringLiteral("KDTAPHIF")).toInt();
    if (r < 256)
        r = 255 - r;
    const int divisor = r < e ? e : 511 - e;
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
    if (x != 0 || y != 0)
        return 0;
    bool ok1 = false, ok2 = false;
    const int e1 = sensor.ReadEEProm(QStringLiteral("KGVPREC")).toInt(&ok1);
    const int e2 = sensor.ReadEEProm(QStringLiteral("KGVPRES")).toInt(&ok2);
    if (!ok1 || !ok2) {
        qDebug() << "Error in retrieving KGVPREC or KGVPRES from eeprom.";
        return 0;
    }
    const int r1 = sensor.ReadRegister(QStringLiteral("KGVPREC")).toInt(&ok1);
    const int r2 = sensor.ReadRegister(QStringLiteral("KGVPRES")).toInt(&ok2);
    if (!ok1 || !ok2) {
        qDebug() << "Error in retrieving KGVPREC or KGVPRES from registers.";
        return 0;
    }
    const double c = GainCorrection(sensor);
    const double s = (std::fabs(e2 - r2 - c) + std::fabs(e1 - r1 - c)) * 0.5;
    const int n = static_cast<int>(std::trunc(s));
    const double t = 255 - n * 255 / 120.0;
    if (t >= 230)
        return 100;
    if (t <= 30)
        return 0;
    return (t - 30) / 200 * 100;
}

float HealthValues::Compute(Sensor& sensor, const QString& name, bool* available)
{
    bool ok = true;
    double result = 0;
    if (name == QLatin1String("AmplitudeSin") || name == QLatin1String("AmplitudeCos")) {
        const int k = static_cast<int>(std::trunc(GainCorrection(sensor)));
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
