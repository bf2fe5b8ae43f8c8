/*
 * Polls the board on a worker thread and shows its readings in number fields and lamps. Activate
 * loads the settings before the worker starts, because the revision and the linear/rotary bit
 * decide what the worker reads and how it converts it. Each cycle collects values and lamp changes
 * in two lists, and Publish hands them over after the attempt to release the registers. The state
 * shared with the worker has no lock: activation and destruction first pass through StopWorker, so
 * nothing is changed or deleted under a running loop.
 */
#include "CardoTab.h"

#include "ui_CardoTab.h"

#include "DeviceManager.h"
#include "Sensor.h"
#include "SignalLight.h"
#include "Valuedit.h"

#include <QDebug>
#include <QMetaObject>

#include <chrono>
#include <exception>
#include <memory>

namespace {

// Pause after each cycle; the time the reads themselves take comes on top of it.
constexpr auto PollPeriod = std::chrono::milliseconds(16);
constexpr uint32_t FreezeValue = 3;
// Keeps the low 14 bits of THETA4: a reading of 0x4001 is shown as 1.
constexpr unsigned Theta4Mask = 0x3FFF;

// A failed conversion also returns 0, which is a valid reading for several registers, so callers
// must test ok before using the result.
unsigned ReadUInt(Sensor& sensor, const char* name, bool* ok)
{
    return sensor.ReadFpga(QString::fromLatin1(name)).toUInt(ok);
}

// A parameter of 0 leaves the scaled view without a number: the field shows
// "n/a" there rather than a scaling that the board no longer reports.
void SetScaling(Valuedit* field, bool linear, unsigned pitches, unsigned pulses)
{
    if (linear)
        field->SetLinearParameters(pitches, pulses);
    else
        field->SetAngleParameters(pitches, pulses);
}

// Code width of the emitters for the scale's pitches (16536, not 16384).
unsigned EmitterBits(bool read, unsigned pitches)
{
    // 1024 pitches give 12 bits, 1025 give 14 and 16537 give 16; a failed read falls through to 16
    // whatever pitches holds.
    if (read && pitches <= 1024)
        return 12;
    if (read && pitches <= 16536)
        return 14;
    return 16;
}

} // namespace

CardoTab::CardoTab(QWidget* parent) : Notifytab(parent), ui(new Ui::CardoTab)
{
    ui->setupUi(this);
    // The lamps exist only once setupUi has built the form, so this lookup table must be filled
    // after it.
    for (SignalLight* light : findChildren<SignalLight*>())
        m_lights.insert(light->objectName(), light);
    ui->AnaSwitchBox->hide();
    for (Valuedit* field : {ui->POS1PostscaleValue, ui->POS2PostscaleValue, ui->POS1PrescaleValue,
                            ui->POS2PrescaleValue})
        field->SetAlignment(Valuedit::FromLeft);
}

CardoTab::~CardoTab()
{
    // The loop uses ui and the members, and destroying a std::thread that is still joinable ends
    // the program, so the join comes before the delete.
    StopWorker();
    delete ui;
}

void CardoTab::Activate()
{
    // Activated again without having been left: the worker starts afresh.
    StopWorker();
    std::shared_ptr<Sensor> sensor;
    try {
        sensor = DeviceManager::Instance()->GetSensor();
        if (!LoadSettings(*sensor))
            return;
    } catch (const char* text) {
        qDebug() << "Absolute interface:" << text;
        return;
    } catch (const std::exception& e) {
        qDebug() << "Absolute interface:" << e.what();
        return;
    }
    // The previous StopWorker may have left the stop request set, and the new loop would then end
    // at once. Emptying m_requested makes the first cycle send every lamp state it reads, even one
    // unchanged since the last activation.
    m_stop.Reset();
    m_requested.clear();
    worker = std::thread(&CardoTab::PollLoop, this);
    if (ReloadPending)
        ReloadPending = false;
}

bool CardoTab::LoadSettings(Sensor& sensor)
{
    bool ok = false;
    fwRevision = ReadUInt(sensor, "FW_Revision", &ok);
    if (!ok) {
        qDebug() << "Unable to load firmware revision";
        return false;
    }

    if (fwRevision >= 3) {
        const unsigned linearRotary = ReadUInt(sensor, "LinearRotaryBit", &ok);
        if (!ok) {
            qDebug() << "Unable to load LinearRotaryBit";
            return false;
        }
        // Only the low byte counts: 0x0102 becomes 2 and is rejected below, after the remaining
        // reads.
        linearRotaryBit = static_cast<uint8_t>(linearRotary & 0xFF);
        const unsigned pulses = ReadUInt(sensor, "PulsesPerPitch", &ok);
        if (!ok) {
            qDebug() << "Unable to load interpolation value!";
            return false;
        }
        const unsigned unscaled = ReadUInt(sensor, "PitchesPerRevolutionUnscaled", &ok);
        if (!ok) {
            qDebug() << "Unable to load pitches per revolution unscaled value!";
            return false;
        }
        const unsigned scaled = ReadUInt(sensor, "PitchesPerRevolutionScaled", &ok);
        if (!ok) {
            qDebug() << "Unable to load pitches per revolution scaled value!";
            return false;
        }
        if (linearRotaryBit != 0 && linearRotaryBit != 1) {
            qDebug() << "Invalid LinearRotary Bit!";
            return false;
        }
        // Postscale fields take the scaled pitches and prescale fields the unscaled ones. POS1 is
        // scaled with the pulses per pitch, POS2 with 1.
        const bool linear = linearRotaryBit == 1;
        SetScaling(ui->POS1PostscaleValue, linear, scaled, pulses);
        SetScaling(ui->POS2PostscaleValue, linear, scaled, 1);
        SetScaling(ui->POS1PrescaleValue, linear, unscaled, pulses);
        SetScaling(ui->POS2PrescaleValue, linear, unscaled, 1);
    }

    // Read for every revision, and a failure here does not stop the activation: the emitter fields
    // then get the widest code.
    const unsigned pitches = ReadUInt(sensor, "PitchesPerRevolutionUnscaled", &ok);
    const unsigned bits = EmitterBits(ok, pitches);
    for (Valuedit* field : {ui->Em1PrcValue, ui->Em2PrcValue, ui->Em1AbsValue, ui->Em2AbsValue})
        field->SetBitLength(bits);

    fwRevision = ReadUInt(sensor, "FW_Revision", &ok);
    // Falling back to 1 keeps the switch box unchanged and makes PollOnce skip ANA_SWITCH.
    if (!ok)
        fwRevision = 1;
    if (fwRevision == 2)
        ui->AnaSwitchBox->show();
    return true;
}

void CardoTab::Deactivate()
{
    StopWorker();
}

void CardoTab::StopWorker()
{
    // Without a worker, or after an earlier join, this does nothing. A worker that ended early by
    // itself is still joinable and is collected here too.
    if (!worker.joinable())
        return;
    m_stop.Request();
    // Blocks the caller until the cycle in progress has finished.
    worker.join();
}

void CardoTab::PollLoop()
{
    std::shared_ptr<Sensor> sensor;
    try {
        sensor = DeviceManager::Instance()->GetSensor();
    } catch (const char* text) {
        qDebug() << "Absolute interface:" << text;
        return;
    }
    while (!m_stop.IsRequested()) {
        m_values.clear();
        m_lightChanges.clear();
        try {
            sensor->WriteFpga(QStringLiteral("FreezeRegister"), FreezeValue);
            PollOnce(*sensor);
        } catch (const char* text) {
            qDebug() << "Absolute interface:" << text;
        } catch (const std::exception& e) {
            qDebug() << "Absolute interface:" << e.what();
        }
        // The board must not stay frozen, whatever happened in between.
        try {
            sensor->WriteFpga(QStringLiteral("FreezeRegister"), 0);
        } catch (...) {
        }
        // Runs even after a failed cycle: SetLight has already noted the collected changes as
        // requested, so dropping them would leave a lamp wrong until its state changed again.
        // Fields not reached keep their last value.
        Publish();
        m_stop.WaitFor(PollPeriod);
    }
}

void CardoTab::PollOnce(Sensor& sensor)
{
    ShowValue(sensor, "POS1_PRESCALE", ui->POS1PrescaleValue);
    ShowValue(sensor, "POS2_PRESCALE", ui->POS2PrescaleValue);
    ShowValue(sensor, "POS1_POSTSCALE", ui->POS1PostscaleValue);
    ShowValue(sensor, "POS2_POSTSCALE", ui->POS2PostscaleValue);

    UpdateAlarmLights(sensor, QStringLiteral("STATUS_INTERFACE"), QStringLiteral("InterfaceAlarmLight"), false);
    UpdateAlarmLights(sensor, QStringLiteral("STATUS_INTERN"), QStringLiteral("InternalAlarmLight"), false);
    UpdateAlarmLights(sensor, QStringLiteral("INIT_CHAIN"), QStringLiteral("InitChainLight"), true);

    bool ok = false;
    // A failed read or a value other than 0 and 1 leaves both lamps as they are.
    if (fwRevision > 1) {
        const unsigned analogue = ReadUInt(sensor, "ANA_SWITCH", &ok);
        if (ok && analogue == 0) {
            SetLight(ui->Sin4Cos4Light, Green);
            SetLight(ui->SyntheticLight, Off);
        } else if (ok && analogue == 1) {
            SetLight(ui->SyntheticLight, Green);
            SetLight(ui->Sin4Cos4Light, Off);
        }
    }

    const unsigned theta = ReadUInt(sensor, "THETA4", &ok);
    if (ok)
        m_values.emplace_back(ui->Theta4Value, static_cast<int>(theta & Theta4Mask));

    ShowValue(sensor, "CFG_HYST", ui->CFGHystValue);
    ShowValue(sensor, "KGVPRECS_MAX", ui->KGVPRECSMaxValue);

    const std::pair<const char*, SignalLight*> enables[] = {{"EMITTER_ENABLE_EM1", ui->Em1EnabledLight},
                                                             {"EMITTER_ENABLE_EM2", ui->Em2EnabledLight}};
    for (const auto& e : enables) {
        const unsigned enabled = ReadUInt(sensor, e.first, &ok);
        if (ok && enabled == 0)
            SetLight(e.second, Off);
        else if (ok && enabled == 1)
            SetLight(e.second, Green);
    }

    ShowValue(sensor, "PRC_CODE_EM1", ui->Em1PrcValue);
    ShowValue(sensor, "PRC_CODE_EM2", ui->Em2PrcValue);
    ShowValue(sensor, "ABS_POS_EM1", ui->Em1AbsValue);
    ShowValue(sensor, "ABS_POS_EM2", ui->Em2AbsValue);
}

bool CardoTab::ReadValue(Sensor& sensor, const char* parameter, int* value) const
{
    bool ok = false;
    const QVariant v = sensor.ReadFpga(QString::fromLatin1(parameter));
    // A non-zero bit selects the signed conversion, so positions below zero keep their sign.
    if (linearRotaryBit != 0)
        *value = v.toInt(&ok);
    else
        *value = static_cast<int>(v.toUInt(&ok));
    return ok;
}

void CardoTab::ShowValue(Sensor& sensor, const char* parameter, Valuedit* field)
{
    int value = 0;
    // A failed read adds nothing, so the field keeps its previous number instead of showing 0.
    if (ReadValue(sensor, parameter, &value))
        m_values.emplace_back(field, value);
}

void CardoTab::UpdateAlarmLights(Sensor& sensor, const QString& parameter, const QString& prefix, bool invert)
{
    bool ok = false;
    const unsigned word = sensor.ReadFpga(parameter).toUInt(&ok);
    if (!ok)
        return;
    for (int i = 0; i < 16; ++i) {
        // Bit 0 belongs to lamp 1. A word of 0x0005 turns lamps 1 and 3 red and the others green;
        // with invert, lamps 1 and 3 are green and the others red. Numbers without a lamp on the
        // form are skipped.
        SignalLight* light = m_lights.value(prefix + QString::number(i + 1));
        if (!light)
            continue;
        bool set = (word >> i) & 1u;
        if (invert)
            set = !set;
        SetLight(light, set ? Red : Green);
    }
}

void CardoTab::SetLight(SignalLight* light, int state)
{
    // Compares with the last request, not with the lamp itself, which belongs to the GUI thread. A
    // lamp not yet in the table always gets its first state.
    auto last = m_requested.find(light);
    if (last != m_requested.end() && *last == state)
        return;
    m_requested.insert(light, state);
    m_lightChanges.emplace_back(light, state);
}

void CardoTab::Publish()
{
    // The fields set here and the lamp slots queued here reach the GUI thread
    // as one batch of events, so the view never mixes two snapshots.
    for (const auto& v : m_values)
        v.first->SetInt(v.second);
    for (const auto& l : m_lightChanges) {
        // The slot is looked up by name at run time, so renaming it in SignalLight would still
        // compile but the lamp would stop changing.
        const char* slot = l.second == Green ? "TurnGreen" : l.second == Red ? "TurnRed" : "TurnOff";
        QMetaObject::invokeMethod(l.first, slot, Qt::QueuedConnection);
    }
}
