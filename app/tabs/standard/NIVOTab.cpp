/*
 * Polls the interface board on a worker thread and shows positions, alarms and the reference mark.
 * Activate first has ConfigureFields read the scaling on the calling thread and starts LoadData
 * only if that succeeds; LoadData then repeats Poll until Deactivate sets the stop flag and joins.
 * Lamps and graph are reached through queued calls, while the value fields are set directly. The
 * measuring type is written before the thread starts, which is why the worker can read it without
 * a lock.
 */
#include "NIVOTab.h"

#include "ui_NIVOTab.h"

#include "DeviceManager.h"
#include "NIVOGraph.h"
#include "Sensor.h"
#include "SignalLight.h"
#include "Valuedit.h"

#include <QDebug>
#include <QMetaObject>

#include <chrono>
#include <exception>
#include <memory>

namespace {

constexpr auto PollPeriod = std::chrono::milliseconds(16);
constexpr uint8_t FreezeSnapshot = 3;

} // namespace

NIVOTab::NIVOTab(int expert, QWidget* parent)
    : Notifytab(parent), ui(new Ui::NIVOTab)
{
    ui->setupUi(this);
    ui->RIEdgeGraph->SetTolerancePercent(20);
    if (expert != 1) {
        ui->RIEdgeBox->hide();
        ui->NIVOExpertBox->hide();
    }
}

NIVOTab::~NIVOTab()
{
    // The worker reads the widget pointers out of ui, so it has to be joined before ui is deleted.
    Deactivate();
    delete ui;
}

void NIVOTab::Activate()
{
    // A second activation without a deactivation starts afresh.
    Deactivate();
    std::shared_ptr<Sensor> sensor;
    try {
        sensor = DeviceManager::Instance()->GetSensor();
        if (!ConfigureFields(*sensor))
            return;
    } catch (const char* text) {
        qDebug() << text;
        return;
    } catch (const std::exception& e) {
        qDebug() << e.what();
        return;
    }
    // The flag is still set from the last Deactivate and must be cleared before the thread starts,
    // or LoadData would leave its loop at once.
    stopRequested = false;
    worker = std::thread(&NIVOTab::LoadData, this);
    ReloadPending = false;
}

void NIVOTab::Deactivate()
{
    if (!worker.joinable())
        return;
    stopRequested = true;
    worker.join();
}

bool NIVOTab::ConfigureFields(Sensor& sensor)
{
    bool ok = false;
    const unsigned bit = sensor.ReadFpga(QStringLiteral("LinearRotaryBit")).toUInt(&ok);
    if (!ok) {
        qDebug() << "Unable to load LinearRotaryBit";
        return false;
    }
    // Only the low byte counts, so a register value of 256 is taken as 0, which selects rotary.
    linearRotaryBit = static_cast<uint8_t>(bit & 0xFF);

    bool kbaseOk = false;
    unsigned kbase = sensor.ReadEEProm(QStringLiteral("KBASE")).toUInt(&kbaseOk);
    // An unreadable KBASE counts as 0 and thus as a base of 16384. Only the rotary branch accepts
    // this; the linear branch checks kbaseOk and gives up.
    if (!kbaseOk)
        kbase = 0;
    unsigned base = 0;
    if (kbase == 0) {
        base = 16384;
    } else if (kbase == 1) {
        base = 10000;
    } else {
        qDebug() << "Invalid KBASE value!";
        return false;
    }

    // The two groups show different units: the interface fields are scaled by the pulse registers,
    // the internal fields by the base derived from KBASE.
    Valuedit* const interfaceFields[] = {ui->IncrementalPositionValue, ui->IncrementalOffsetValue};
    Valuedit* const internalFields[] = {ui->InternalPositionValue, ui->InternalOffsetValue, ui->RIEdge1Value,
                                        ui->RIEdge2Value};
    if (linearRotaryBit == 1) {
        bool lowOk = false;
        bool highOk = false;
        const unsigned pitch = sensor.ReadFpga(QStringLiteral("PulsePerRev_L")).toUInt(&lowOk);
        const unsigned interpolation = sensor.ReadFpga(QStringLiteral("PulsePerRev_H")).toUInt(&highOk);
        if (!lowOk || !highOk || !kbaseOk) {
            qDebug() << "Unable to load pitch, interpolation or KBASE";
            return false;
        }
        for (Valuedit* field : interfaceFields)
            field->SetLinearParameters(pitch, interpolation);
        for (Valuedit* field : internalFields)
            field->SetLinearParameters(pitch, base);
        return true;
    }
    if (linearRotaryBit == 0) {
        bool pulsesOk = false;
        bool pitchesOk = false;
        const unsigned pulses = sensor.ReadFpga(QStringLiteral("PulsePerRev")).toUInt(&pulsesOk);
        const unsigned pitches = sensor.ReadFpga(QStringLiteral("PitchesPerRevolution")).toUInt(&pitchesOk);
        if (!pulsesOk || !pitchesOk) {
            qDebug() << "Unable to load PulsePerRev or PitchesPerRevolution.";
            return false;
        }
        for (Valuedit* field : interfaceFields)
            field->SetAngleParameters(pulses, 1);
        // With KBASE 0 and 100 pitches per revolution the internal fields get 100 * 16384 =
        // 1638400.
        for (Valuedit* field : internalFields)
            field->SetAngleParameters(pitches * base, 1);
        return true;
    }
    qDebug() << "Invalid LinearRotary Bit!";
    return false;
}

void NIVOTab::LoadData()
{
    std::shared_ptr<Sensor> sensor;
    try {
        sensor = DeviceManager::Instance()->GetSensor();
    } catch (const char* text) {
        qDebug() << text;
        return;
    }
    // The last successfully read offset and edges (the fields are the GUI's).
    uint32_t internalOffset = 0;
    // These live outside the loop so that a poll in which one register fails can still work with
    // the value read before.
    uint32_t edge1 = 0;
    uint32_t edge2 = 0;
    while (!stopRequested) {
        // Caught inside the loop, so a failed poll is logged and the next one is tried.
        try {
            Poll(*sensor, internalOffset, edge1, edge2);
        } catch (const char* text) {
            qDebug() << text;
        } catch (const std::exception& e) {
            qDebug() << e.what();
        }
        // The pause is added to the duration of the poll: a poll of 10 ms gives a cycle of 26 ms.
        // Setting the stop flag does not cut it short, so Deactivate waits for the poll in
        // progress and the pause.
        std::this_thread::sleep_for(PollPeriod);
    }
}

void NIVOTab::Poll(Sensor& sensor, uint32_t& internalOffset, uint32_t& edge1, uint32_t& edge2)
{
    // The register reads of a poll all lie between this write and the write of 0 below; a new read
    // belongs between them as well.
    sensor.WriteFpga(QStringLiteral("FreezeRegister"), FreezeSnapshot);

    struct Position {
        const char* name;
        Valuedit* field;
        uint32_t* kept;
    };
    // Rows with a pointer in the last column also keep their value for the plot; the others are
    // only displayed.
    const Position positions[] = {
        {"POS_INTERFACE", ui->IncrementalPositionValue, nullptr},
        {"POS_INTERFACE_OFF", ui->IncrementalOffsetValue, nullptr},
        {"POS_INTERN", ui->InternalPositionValue, nullptr},
        {"POS_INTERN_OFF", ui->InternalOffsetValue, &internalOffset},
        {"POS_RIDIG_HIGH1", ui->RIEdge1Value, &edge1},
        {"POS_RIDIG_HIGH2", ui->RIEdge2Value, &edge2},
    };
    const bool signedRead = linearRotaryBit != 0;
    for (const Position& p : positions) {
        const QVariant v = sensor.ReadFpga(QLatin1String(p.name));
        bool ok = false;
        // Rotary values use the full unsigned range. 4294967295 becomes -1 as an int, and the cast
        // back to uint32_t below restores the same bits.
        const int value = signedRead ? v.toInt(&ok) : static_cast<int>(v.toUInt(&ok));
        // A failed read leaves both the field and the kept value as they were.
        if (!ok)
            continue;
        ShowValue(p.field, value);
        if (p.kept)
            *p.kept = static_cast<uint32_t>(value);
    }

    bool ok = false;
    const unsigned alarms = sensor.ReadFpga(QStringLiteral("INTERFACE_ALARM_BITS")).toUInt(&ok);
    if (ok) {
        SignalLight* const lamps[] = {ui->InterfaceAlarmLight1, ui->InterfaceAlarmLight2, ui->InterfaceAlarmLight3,
                                      ui->InterfaceAlarmLight4, ui->InterfaceAlarmLight5, ui->InterfaceAlarmLight6,
                                      ui->InterfaceAlarmLight7, ui->InterfaceAlarmLight8};
        // Bit n belongs to lamp n + 1: a value of 5 turns lamps 1 and 3 red and the other six
        // green.
        for (unsigned n = 0; n < 8; ++n)
            PostLamp(lamps[n], alarms & (1u << n) ? "TurnRed" : "TurnGreen");
    }

    const struct {
        const char* name;
        SignalLight* lamp;
    } errors[] = {
        {"RI_DISTANCE_ERROR", ui->RIDistanceErrorLight},
        {"RI_MISSING_ERROR", ui->RIMissingErrorLight},
        {"EEP_CHK_SUMM_ERROR", ui->EEPChecksumErrorLight},
    };
    for (const auto& e : errors) {
        const unsigned flag = sensor.ReadFpga(QLatin1String(e.name)).toUInt(&ok);
        if (!ok)
            continue;
        // A value other than 0 or 1 leaves the lamp in its last colour.
        if (flag == 0)
            PostLamp(e.lamp, "TurnGreen");
        else if (flag == 1)
            PostLamp(e.lamp, "TurnRed");
    }

    unsigned crossed = sensor.ReadFpga(QStringLiteral("RI_CROSSED")).toUInt(&ok);
    if (ok) {
        // The colours differ from the error lamps: 1 is the good state here, and 0 shows yellow
        // instead of red.
        if (crossed == 0)
            PostLamp(ui->RICrossedLight, "TurnYellow");
        else if (crossed == 1)
            PostLamp(ui->RICrossedLight, "TurnGreen");
    } else {
        // Without a valid flag no mark is plotted in this poll; the lamp keeps its colour.
        crossed = 0;
    }

    sensor.WriteFpga(QStringLiteral("FreezeRegister"), 0);

    // An unchanged mark is not plotted again on every poll. The last plotted edges are members, so
    // they also outlast a restart of the worker.
    if (crossed != 0 && edge1 != lastRiEdge1 && edge2 != lastRiEdge2) {
        // The method is looked up by name and argument types at run time, so a change to its
        // signature is not noticed by the compiler.
        QMetaObject::invokeMethod(ui->RIEdgeGraph, "PlotReferenceMark", Qt::QueuedConnection,
                                  Q_ARG(uint, internalOffset), Q_ARG(uint, edge1), Q_ARG(uint, edge2));
        lastRiEdge1 = edge1;
        lastRiEdge2 = edge2;
    }
}

void NIVOTab::ShowValue(Valuedit* field, int value)
{
    // Safe from any thread: the field takes the value under its lock and
    // redraws on the GUI thread through its queued DataChanged.
    field->SetInt(value);
}

void NIVOTab::PostLamp(SignalLight* light, const char* slot)
{
    // The lamps are widgets and may only change on the GUI thread, so the worker just queues the
    // call. The slot name is likewise resolved only at run time.
    QMetaObject::invokeMethod(light, slot, Qt::QueuedConnection);
}
