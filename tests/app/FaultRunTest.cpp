// Fault runs: every tab of every live tab set, in both modes, on each preset,
// and the calibration tab beside them, meets a faulty device while it is
// current (the bridge unplugged, transfers failing or coming back short, an
// EEPROM that stays busy, garbage on MISO), and a recording on each preset
// meets the same faults. The window must keep
// answering, show a clear state, and a recording must be on disk afterwards
// with everything logged before the fault.
#include "app/WindowProbe.h"
#include "app/core/CoreTestEnvironment.h"
#include "app/core/MessageBoxes.h"

#include "Bench.h"
#include "CalibTab.h"
#include "DeviceManager.h"
#include "InterfaceRecorder.h"
#include "Juno5.h"
#include "MainWindow.h"
#include "Notifytab.h"
#include "Sensor.h"
#include "SensorRecord.h"
#include "SignalLight.h"
#include "cp213x_standin.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>

#include <iostream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The bench's bus timing, scaled down: workers and the GUI thread still take
// turns as on hardware, yet a tab set is built in a few milliseconds.
constexpr double TimeScale = 0.02;

// The sanitizer builds (unoptimised, every access checked, and under the
// address sanitizer a full stack unwind at every allocation) run many times
// slower: the time limits grow with them.
#if defined(__SANITIZE_ADDRESS__)
#define VANTORA_FAULT_RUN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTORA_FAULT_RUN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VANTORA_FAULT_RUN_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTORA_FAULT_RUN_TSAN 1
#endif
#endif
#if defined(VANTORA_FAULT_RUN_ASAN) || defined(VANTORA_FAULT_RUN_TSAN)
constexpr int Slowdown = 10;
#else
constexpr int Slowdown = 1;
#endif
// The unwind at every allocation reaches into Qt's own (uninstrumented)
// painting too, so under the address sanitizer a repaint on a loaded machine
// can take seconds: there the gap check only catches a window that hangs;
// the normal build checks how quickly it answers.
#if defined(VANTORA_FAULT_RUN_ASAN)
constexpr int GapSlowdown = 4 * Slowdown;
#else
constexpr int GapSlowdown = Slowdown;
#endif

// How long the GUI thread may be kept from answering while a fault lasts.
constexpr qint64 GapLimitMs = 300 * GapSlowdown;
// How long a fault lasts, and how long a tab has to show fresh values after
// it (one-off work behind a progress dialog gets up to the hang limit below).
constexpr int FaultMs = 120;
constexpr int RecoveryMs = 1000 * Slowdown;
// A view that has not changed for this long is taken as settled: the slowest
// periodic refresh (the DVX system status) comes every 400 ms.
constexpr int StillMs = 450 * Slowdown;
// After a fault, a view that has not changed for this long is not coming
// back by itself: longer than the slowest refresh and than the signal
// display's pause after aliased samples (half a second).
constexpr int GiveUpMs = 700 * Slowdown;
// Closing the window and leaving a tab (workers stopped and joined) take
// milliseconds, and one-off reads behind a progress dialog a fraction of a
// second, yet a shared machine can hold the process up for a second or
// more: these limits only catch work that hangs, as the gap limit does under
// the address sanitizer. The gap limit measures how quickly the window answers.
constexpr qint64 HangLimitMs = 10000 * Slowdown;
// How long the connection watch may take to notice an unplugged bridge.
constexpr int UnplugNoticedMs = 3000 * Slowdown;

enum class Fault { Unplug, FailingTransfers, ShortTransfers, EepromBusy, Garbage };

const char* Name(Fault fault)
{
    switch (fault) {
    case Fault::Unplug: return "Unplug";
    case Fault::FailingTransfers: return "FailingTransfers";
    case Fault::ShortTransfers: return "ShortTransfers";
    case Fault::EepromBusy: return "EepromBusy";
    case Fault::Garbage: return "Garbage";
    }
    return "?";
}

constexpr Fault Faults[] = {Fault::Unplug, Fault::FailingTransfers, Fault::ShortTransfers, Fault::EepromBusy,
                            Fault::Garbage};

// Every transfer while the fault lasts.
constexpr int Always = 1 << 30;

void Inject(Fault fault, bool on)
{
    vbench::Bench& bench = vbench::Bench::Instance();
    switch (fault) {
    case Fault::Unplug:
        if (on)
            bench.Unplug(0);
        break;
    case Fault::FailingTransfers:
        bench.FailTransfers(on ? Always : 0, CP213X_DEVICE_IO_FAILED);
        break;
    case Fault::ShortTransfers:
        bench.ShortTransfers(on ? Always : 0);
        break;
    case Fault::EepromBusy: // the ASICs' and the board's
        bench.AsicEepromStaysBusy(0, 0, on);
        bench.AsicEepromStaysBusy(0, 1, on);
        bench.ExtEepromStaysBusy(0, on);
        break;
    case Fault::Garbage:
        if (on) {
            auto random = std::make_shared<std::mt19937>(1234);
            bench.SetMisoSource([random](uint8_t* in, uint32_t count) {
                for (uint32_t i = 0; i < count; ++i)
                    in[i] = static_cast<uint8_t>((*random)() & 0xFF);
            });
        } else {
            bench.SetMisoSource(nullptr);
        }
        break;
    }
}

struct Preset {
    const char* name;
    int platine; // -1: detected from the label, else chosen by hand
};

constexpr Preset Presets[] = {{"rdx", -1}, {"tsxa", -1}, {"dvx", -1}, {"nivo", 1}};

// A still bench: no motion and no noise, so that a tab that reads again
// shows exactly what it showed before the fault.
void HoldStill()
{
    vbench::Bench& bench = vbench::Bench::Instance();
    bench.SetSpeed(0, 0);
    bench.SetNoise(0, 0);
}

// Connects device 0 of the preset as the start page does (or with the
// platine type chosen by hand), optionally through a recorder. With
// loadPreset false the bench stays as it is: the same encoder connected again.
bool Connect(const Preset& preset, std::shared_ptr<InterfaceRecorder> recorder = nullptr, bool loadPreset = true)
{
    DeviceManager::DeleteInstance();
    vbench::Bench& bench = vbench::Bench::Instance();
    if (loadPreset) {
        if (!bench.LoadPreset(preset.name))
            return false;
        bench.SetTimeScale(TimeScale);
        HoldStill();
    }
    DeviceManager* manager = DeviceManager::Instance();
    if (preset.platine < 0)
        return manager->ConnectDevice(QStringLiteral("CP2130"), 0, recorder) == DeviceManager::Connected &&
               manager->GetSensor()->Connect();
    std::shared_ptr<DataInterface> device = manager->CreateInterface(QStringLiteral("CP2130"));
    if (recorder) {
        recorder->SetInterface(device);
        device = recorder;
    }
    device->SetDeviceID(0);
    if (!device->Connect())
        return false;
    device->SetPlatineType(static_cast<PlatineType>(preset.platine));
    auto sensor = std::make_shared<Juno5>(
        device, SystemTypeConfig::FindSystemType(manager->Configurations(), QStringLiteral("Default")),
        preset.platine);
    manager->Adopt(device, sensor);
    return sensor->Connect();
}

// Tabs that belong to no tab set: each run puts them beside the live set
// of every preset and mode, as the window would show them. The calibration
// tab works on the ASIC of head #1, which every preset has.
struct TabOutsideTheSets {
    const char* title;
    std::function<Notifytab*()> make;
};

std::vector<TabOutsideTheSets> TabsOutsideTheSets()
{
    return {{"Calibration", [] { return new CalibTab(); }}};
}

// The calibration tab talks to the device while a run goes on, and a run is
// started by hand: the fault meets a run, as it would meet the user.
bool RunsByHand(const QWidget* tab)
{
    return tab->objectName() == QLatin1String("CalibTab");
}

QPushButton* StartButton(const QWidget* tab)
{
    return tab->findChild<QPushButton*>(QStringLiteral("StartCalibButton"));
}

int RunningLamp(const QWidget* tab)
{
    return tab->findChild<SignalLight*>(QStringLiteral("RunningLight"))->state;
}

// A run past its first reads: the stop button and the running lamp.
bool RunGoesOn(const QWidget* tab)
{
    return StartButton(tab)->text() == CalibTab::StopText && RunningLamp(tab) == Green;
}

// Starts a run as a user would: a button that still reads "Stop" after a
// refused start is pressed once more first.
void StartRun(QWidget* tab)
{
    QPushButton* button = StartButton(tab);
    if (!button->text().contains(QLatin1String("Start"), Qt::CaseInsensitive))
        button->click();
    button->click();
}

// A start that the head refuses (its calibration date cannot be erased).
const QString EraseRefused =
    QStringLiteral("Vantora was unable to erase the calibration date. Calibration data may be corrupted!");

// The calibration date as the head holds it, read on the sound device:
// "flag.day.month.year" (a flag of 1 marks a stored date), empty when it
// cannot be read.
QString StoredCalibDate()
{
    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    QStringList fields;
    for (const char* name : {"CalibNotSet", "CalibDay", "CalibMonth", "CalibYear"}) {
        bool ok = false;
        const unsigned value = sensor->ReadEEProm(QString::fromLatin1(name)).toUInt(&ok);
        if (!ok)
            return QString();
        fields << QString::number(value);
    }
    return fields.join(QLatin1Char('.'));
}

// Stores a calibration date of 4 May 2023 in the head.
bool StoreCalibDate()
{
    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    return sensor->WriteEEProm(QStringLiteral("CalibDay"), 4) && sensor->WriteEEProm(QStringLiteral("CalibMonth"), 5) &&
           sensor->WriteEEProm(QStringLiteral("CalibYear"), 23) && sensor->WriteEEProm(QStringLiteral("CalibNotSet"), 1);
}

// Tabs that read part of what they show only at the first activation in a
// tab set, and keep a failed (or garbled) reading of it for the session: the
// offset functions of the DVX system tab stay disabled when the firmware
// revision cannot be read, the segment setting of the position display stays
// hidden and its scaling unset when the label or the firmware words cannot
// be read. Only a new connection reads them again.
bool ReadsOnlyOnce(const QWidget* tab)
{
    return tab->objectName() == QLatin1String("dvxtab") || tab->objectName() == QLatin1String("cardotab_user");
}

// Fields that keep what was seen since the tab became current (the extremes
// of the signal adjustment): they may go on showing a value of the fault.
bool KeepsHistory(const QString& key)
{
    return key.contains(QLatin1String("ValueMin")) || key.contains(QLatin1String("ValueMax"));
}

// The device information leaves a field disabled once a read of it failed,
// also when a later read succeeds: there only the text counts.
bool StaysDisabled(const QWidget* tab, const QString& key)
{
    return tab->objectName() == QLatin1String("DeviceTab") && key.startsWith(QLatin1String("DeviceBox/"));
}

// A tab that holds a progress dialog (shown, or waiting to show itself) is
// still at one-off work, however long its view stays the same.
bool Working(const QWidget* tab)
{
    return !tab->findChildren<QProgressDialog*>().isEmpty();
}

WindowProbe::Shown Present(const QWidget* tab)
{
    WindowProbe::Shown shown = WindowProbe::WhatIsShown(tab);
    for (auto entry = shown.begin(); entry != shown.end();) {
        if (KeepsHistory(entry->first)) {
            entry = shown.erase(entry);
            continue;
        }
        if (StaysDisabled(tab, entry->first))
            entry->second.remove(QStringLiteral(" (disabled)"));
        ++entry;
    }
    return shown;
}

std::string Join(const std::vector<QString>& keys, size_t limit = 4)
{
    std::string text;
    for (size_t i = 0; i < keys.size() && i < limit; ++i)
        text += (i ? ", " : "") + keys[i].toStdString();
    if (keys.size() > limit)
        text += ", ... (" + std::to_string(keys.size()) + ")";
    return text;
}

struct Case {
    Preset preset;
    int mode;
    Fault fault;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.preset.name << " mode " << c.mode << " " << Name(c.fault);
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const Preset& preset : Presets)
        for (int mode : {0, 1})
            for (Fault fault : Faults)
                cases.push_back({preset, mode, fault});
    return cases;
}

// One line of the report: what a tab did with the fault.
struct Outcome {
    std::string title;
    std::string phase;
    qint64 gapMs = 0;
    std::string during;    // what the fault changed in the view
    std::string recovery;  // how fresh values came back
};

class FaultRunBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeviceManager::DeleteInstance();
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        m_window.reset();
        DeviceManager::DeleteInstance();
        vbench::Bench::Instance().LoadPreset("rdx");
        QCoreApplication::processEvents();
    }

    QTabWidget* Tabs() const { return m_window->findChild<QTabWidget*>("tabWidget"); }
    int Page() const { return m_window->findChild<QStackedWidget*>("LoginContentStacked")->currentIndex(); }
    QWidget* TabWidgetAt(int index) const { return Tabs()->widget(index); }

    // Closes the window and ends the connection; both must be quick.
    void Close()
    {
        QElapsedTimer timer;
        timer.start();
        m_window->close();
        m_window.reset();
        DeviceManager::DeleteInstance();
        EXPECT_LT(timer.elapsed(), HangLimitMs) << "closing took too long";
    }

    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;
};

class FaultRun : public FaultRunBase, public ::testing::WithParamInterface<Case> {
protected:
    bool Open(bool loadPreset = true)
    {
        const Case& c = GetParam();
        if (!Connect(c.preset, nullptr, loadPreset))
            return false;
        m_window = std::make_unique<MainWindow>(c.mode);
        m_window->resize(1200, 900);
        m_window->show();
        m_window->BuildDeviceTabs();
        m_setCount = Tabs()->count();
        const std::vector<TabOutsideTheSets> others = TabsOutsideTheSets();
        for (const TabOutsideTheSets& other : others)
            if (Notifytab* tab = other.make())
                Tabs()->addTab(tab, QString::fromLatin1(other.title));
        if (!others.empty())
            m_window->FinishTabSetup();
        return Page() == 1;
    }

    // Waits until the tab's view stops changing; the curves that received
    // points meanwhile are the live ones.
    void Settle(int index, WindowProbe::Shown* shown, std::vector<QString>* live)
    {
        QWidget* tab = TabWidgetAt(index);
        vbench::Bench& bench = vbench::Bench::Instance();
        WindowProbe::Spin(60);
        const WindowProbe::Curves start = WindowProbe::NewestPoints(tab);
        WindowProbe::Shown last = Present(tab);
        bench.EnableBusLog(true);
        bench.TakeBusLog();
        bool traffic = false;
        QElapsedTimer timer, still;
        timer.start();
        still.start();
        // Unchanged for as long as the slowest periodic refresh takes, and no
        // one-off work (which takes its time on a loaded machine); a tab that
        // talks to the device meanwhile works periodically.
        while (still.elapsed() < StillMs) {
            const bool working = Working(tab);
            if (timer.elapsed() > (working ? HangLimitMs : 3000 * Slowdown))
                break;
            WindowProbe::Spin(10);
            WindowProbe::Shown now = Present(tab);
            const bool transfers = AnyTransfer(bench.TakeBusLog());
            if (now != last || working) {
                still.restart();
                traffic = false;
            } else {
                traffic = traffic || transfers;
            }
            last = std::move(now);
        }
        EXPECT_FALSE(Working(tab)) << "the tab's first reads did not end on a sound device";
        bench.EnableBusLog(false);
        bench.TakeBusLog();
        *shown = last;
        *live = WindowProbe::Advanced(start, WindowProbe::NewestPoints(tab));
        m_polls[index] = traffic;
    }

    static bool AnyTransfer(const std::vector<vbench::BusEvent>& events)
    {
        using Kind = vbench::BusEvent::Kind;
        return std::any_of(events.begin(), events.end(), [](const vbench::BusEvent& e) {
            return e.kind == Kind::Write || e.kind == Kind::ReadSync || e.kind == Kind::WriteRead;
        });
    }

    // True when the tab shows what it showed before the fault and its live
    // curves have received points since the fault ended.
    bool Fresh(int index, const WindowProbe::Shown& before, const std::vector<QString>& live,
               const WindowProbe::Curves& atClear, std::string* why)
    {
        QWidget* tab = TabWidgetAt(index);
        const WindowProbe::Shown now = Present(tab);
        const std::vector<QString> changed = WindowProbe::Differences(before, now);
        const std::vector<QString> advanced = WindowProbe::Advanced(atClear, WindowProbe::NewestPoints(tab), true);
        std::vector<QString> stale;
        for (const QString& key : live)
            if (std::find(advanced.begin(), advanced.end(), key) == advanced.end())
                stale.push_back(key);
        if (why) {
            *why = "curves without new points: " + Join(stale) + "; differs:";
            auto text = [](const WindowProbe::Shown& shown, const QString& key) {
                const auto found = shown.find(key);
                return found == shown.end() ? std::string("(none)") : "\"" + found->second.toStdString() + "\"";
            };
            for (size_t i = 0; i < changed.size() && i < 6; ++i)
                *why += " " + changed[i].toStdString() + " " + text(before, changed[i]) + " -> " + text(now, changed[i]);
            if (changed.size() > 6)
                *why += " ... (" + std::to_string(changed.size()) + ")";
        }
        return changed.empty() && stale.empty();
    }

    // Waits until the tab is fresh, or gives up when its view has stayed
    // the same for a while (nothing is coming) or the time is up.
    bool WaitFresh(int index, const WindowProbe::Shown& before, const std::vector<QString>& live,
                   const WindowProbe::Curves& since)
    {
        QWidget* tab = TabWidgetAt(index);
        vbench::Bench& bench = vbench::Bench::Instance();
        bench.EnableBusLog(true);
        bench.TakeBusLog();
        // A tab that worked periodically before the fault must do so again:
        // on a still bench its view alone would not tell.
        bool traffic = !m_polls[index];
        WindowProbe::Shown last = Present(tab);
        WindowProbe::Curves lastCurves = WindowProbe::NewestPoints(tab);
        QElapsedTimer total, still;
        total.start();
        still.start();
        bool fresh = false;
        for (;;) {
            traffic = traffic || AnyTransfer(bench.TakeBusLog());
            fresh = traffic && Fresh(index, before, live, since, nullptr);
            // A tab at one-off work (a reload behind its progress dialog) is
            // waited for until it would hang.
            const bool working = Working(tab);
            if (fresh || total.elapsed() > (working ? HangLimitMs : RecoveryMs) ||
                (!working && still.elapsed() > GiveUpMs))
                break;
            WindowProbe::Spin(10);
            WindowProbe::Shown now = Present(tab);
            WindowProbe::Curves curves = WindowProbe::NewestPoints(tab);
            if (now != last || curves != lastCurves || working)
                still.restart();
            last = std::move(now);
            lastCurves = std::move(curves);
        }
        bench.EnableBusLog(false);
        bench.TakeBusLog();
        if (!traffic)
            m_quiet = true;
        return fresh;
    }

    // After the fault: the tab shows fresh values by itself, when its reload
    // button is pressed, or when it is selected again (as a user would try,
    // in this order); a tab that reads some of its values only once in a tab
    // set, when the encoder is connected again. With startAgain, a run that
    // is not going is first started again. Returns how it came back, or empty.
    std::string Recover(int index, const WindowProbe::Shown& before, const std::vector<QString>& live,
                        std::string* why, bool startAgain = false)
    {
        const WindowProbe::Curves atClear = WindowProbe::NewestPoints(TabWidgetAt(index));
        m_quiet = false;
        if (startAgain && RunsByHand(TabWidgetAt(index)) && !RunGoesOn(TabWidgetAt(index))) {
            StartRun(TabWidgetAt(index));
            if (WaitFresh(index, before, live, atClear))
                return "started again";
        }
        if (WaitFresh(index, before, live, atClear))
            return "by itself";
        bool pressed = false;
        for (QPushButton* button : TabWidgetAt(index)->findChildren<QPushButton*>())
            if (button->objectName().contains(QLatin1String("Reload")) && button->isEnabled()) {
                button->click();
                pressed = true;
            }
        if (pressed && WaitFresh(index, before, live, atClear))
            return "reload pressed";
        const int other = index == 0 ? 1 : 0;
        Tabs()->setCurrentIndex(other);
        WindowProbe::Spin(30);
        Tabs()->setCurrentIndex(index);
        if (WaitFresh(index, before, live, atClear))
            return "selected again";
        Fresh(index, before, live, atClear, why);
        if (m_quiet)
            *why += "; no device work any more";
        if (!ReadsOnlyOnce(TabWidgetAt(index)))
            return std::string();
        // A new connection to the same encoder reads it all again.
        Close();
        if (!Open(false))
            return std::string();
        Tabs()->setCurrentIndex(index);
        const WindowProbe::Curves empty = WindowProbe::NewestPoints(TabWidgetAt(index));
        if (WaitFresh(index, before, live, empty))
            return "connected again";
        Fresh(index, before, live, empty, why);
        if (m_quiet)
            *why += "; no device work any more";
        return std::string();
    }

    // The fault while the tab is current and running. before and live: what
    // the tab showed on the sound device.
    Outcome WhileRunning(int index, WindowProbe::Shown* shown, std::vector<QString>* liveCurves)
    {
        const Fault fault = GetParam().fault;
        Outcome outcome;
        outcome.phase = "running";
        Tabs()->setCurrentIndex(index);
        QPointer<QWidget> tab = TabWidgetAt(index);
        if (RunsByHand(tab)) {
            StartRun(tab);
            EXPECT_TRUE(WindowProbe::WaitUntil([tab] { return RunGoesOn(tab); }, HangLimitMs))
                << "the run did not start";
        }
        // What it shows on the sound device is needed only to compare with
        // after a fault that passes.
        if (fault == Fault::Unplug)
            WindowProbe::Spin(150);
        else
            Settle(index, shown, liveCurves);
        const WindowProbe::Shown& before = *shown;
        const std::vector<QString>& live = *liveCurves;

        MessageBoxes boxes;
        WindowProbe::Responsiveness probe;
        Inject(fault, true);
        if (fault == Fault::Unplug) {
            EXPECT_TRUE(WindowProbe::WaitUntil([this] { return Page() == 0; }, UnplugNoticedMs)) << "still on the tab set";
            WindowProbe::Spin(20);
            outcome.gapMs = probe.LongestGapMs();
            EXPECT_EQ(boxes.Titles(), "Connection lost!");
            EXPECT_EQ(Tabs()->count(), 0);
            EXPECT_EQ(m_window->CurrentTabIndex(), -1);
            EXPECT_FALSE(DeviceManager::Instance()->IsConnected());
            // The window did not build a tab outside the sets, yet takes it
            // down with them: nothing of it is left to run.
            if (index >= m_setCount) {
                EXPECT_TRUE(tab.isNull()) << "the tab outside the sets outlived the connection";
            }
            outcome.during = "start page, \"Connection lost!\"";
            outcome.recovery = "-";
        } else {
            WindowProbe::Spin(FaultMs);
            // The gap before the test's own look at the tab, which takes long
            // on a table that filled with garbage.
            outcome.gapMs = probe.LongestGapMs();
            outcome.during = Join(WindowProbe::Differences(before, Present(TabWidgetAt(index))), 3);
            Inject(fault, false);
            CheckStillOnTheSet(index, boxes);
            std::string why;
            outcome.recovery = Recover(index, before, live, &why);
            EXPECT_FALSE(outcome.recovery.empty()) << "no fresh values after the fault: " << why;
        }
        EXPECT_LT(outcome.gapMs, GapLimitMs) << "the window stopped answering";
        return outcome;
    }

    // The fault already there when the tab becomes current and reads
    // everything afresh (its first reads fail).
    Outcome AtActivation(int index, const WindowProbe::Shown& before, const std::vector<QString>& live)
    {
        const Fault fault = GetParam().fault;
        Outcome outcome;
        outcome.phase = "activated";
        const int other = index == 0 ? 1 : 0;
        QElapsedTimer switching;
        switching.start();
        Tabs()->setCurrentIndex(other);
        EXPECT_LT(switching.elapsed(), HangLimitMs) << "leaving the tab took too long";
        WindowProbe::Spin(30);
        QWidget* tab = TabWidgetAt(index);
        const bool run = RunsByHand(tab);
        // A date in the head, which a run started under the fault must have erased.
        if (run) {
            EXPECT_TRUE(StoreCalibDate());
        }
        MessageBoxes boxes;
        WindowProbe::Responsiveness probe;
        Inject(fault, true);
        // As the first activation in a new tab set: everything is read afresh.
        qobject_cast<Notifytab*>(tab)->ReloadPending = true;
        Tabs()->setCurrentIndex(index);
        if (run) {
            // Pressed once the tab is shown: the activation and the start are
            // two pieces of work on the GUI thread, not one.
            WindowProbe::Spin(20);
            StartRun(tab);
        }
        WindowProbe::Spin(FaultMs);
        outcome.gapMs = probe.LongestGapMs();
        outcome.during = Join(WindowProbe::Differences(before, Present(tab)), 3);
        Inject(fault, false);
        EXPECT_LT(outcome.gapMs, GapLimitMs) << "the window stopped answering";
        if (run)
            outcome.during += (outcome.during.empty() ? "" : "; ") + CheckStartUnderFault(tab, boxes, fault);
        CheckStillOnTheSet(index, boxes, run ? EraseRefused : QString());
        std::string why;
        outcome.recovery = Recover(index, before, live, &why, run);
        EXPECT_FALSE(outcome.recovery.empty()) << "no fresh values after the fault: " << why;
        return outcome;
    }

    // A run started while the fault lasts either says that the date could
    // not be erased and runs nothing, or runs with the date gone from the
    // head. An EEPROM that stays busy ignores the erase without a sign that
    // the program could read (the ASIC has no busy status, and a read then
    // gives the last word written), so there the date may stay. Returns which.
    static std::string CheckStartUnderFault(QWidget* tab, const MessageBoxes& boxes, Fault fault)
    {
        if (!boxes.Seen().empty()) {
            EXPECT_EQ(boxes.Titles(), "Error");
            EXPECT_EQ(boxes.Seen().front().text, EraseRefused);
            // Whatever the button reads then, nothing talks to the device.
            vbench::Bench& bench = vbench::Bench::Instance();
            bench.EnableBusLog(true);
            bench.TakeBusLog();
            WindowProbe::Spin(50);
            EXPECT_FALSE(AnyTransfer(bench.TakeBusLog())) << "a refused start left a run";
            bench.EnableBusLog(false);
            EXPECT_NE(RunningLamp(tab), Green);
            return "start refused";
        }
        EXPECT_TRUE(WindowProbe::WaitUntil([tab] { return RunGoesOn(tab); }, HangLimitMs))
            << "a start that neither runs nor says why";
        const QString date = StoredCalibDate();
        EXPECT_FALSE(date.isEmpty()) << "the date cannot be read after the fault";
        if (fault != Fault::EepromBusy) {
            EXPECT_FALSE(date.startsWith(QLatin1String("1.")))
                << "a run started, yet the head holds a date: " << date.toStdString();
        }
        return "run started";
    }

    // refusal: the text of a box that the tab may show for the fault.
    void CheckStillOnTheSet(int index, const MessageBoxes& boxes, const QString& refusal = QString())
    {
        EXPECT_EQ(Page(), 1) << "a transient fault ended the connection";
        EXPECT_EQ(Tabs()->count(), m_count);
        EXPECT_EQ(m_window->CurrentTabIndex(), index);
        for (const SeenBox& box : boxes.Seen())
            EXPECT_TRUE(!refusal.isEmpty() && box.text == refusal)
                << box.title.toStdString() << ": " << box.text.toStdString();
        EXPECT_TRUE(DeviceManager::Instance()->IsConnected());
    }

    int m_count = 0;
    int m_setCount = 0; // the tabs of the set; those outside it come after them
    // Per tab: whether it talks to the device while it is current.
    std::map<int, bool> m_polls;
    // The last wait for fresh values saw no device work from a tab that had done it.
    bool m_quiet = false;
};

} // namespace

TEST_P(FaultRun, EveryTabKeepsTheWindowAnsweringAndRecovers)
{
    const Case& c = GetParam();
    ASSERT_TRUE(Open());
    m_count = Tabs()->count();
    std::vector<std::string> titles;
    for (int i = 0; i < m_count; ++i)
        titles.push_back(Tabs()->tabText(i).toStdString());
    ASSERT_GT(m_count, 1);

    // An unplugged bridge ends the tab set, so each tab gets a new one; the
    // transient faults meet the tabs one after the other in one window, as
    // they would meet a user who goes on working.
    std::vector<Outcome> outcomes;
    for (int index = 0; index < m_count; ++index) {
        SCOPED_TRACE(titles[static_cast<size_t>(index)]);
        if (!m_window) {
            ASSERT_TRUE(Open());
        }
        ASSERT_EQ(Tabs()->count(), m_count);
        WindowProbe::Shown before;
        std::vector<QString> live;
        outcomes.push_back(WhileRunning(index, &before, &live));
        outcomes.back().title = titles[static_cast<size_t>(index)];
        if (c.fault == Fault::Unplug) {
            Close();
        } else {
            outcomes.push_back(AtActivation(index, before, live));
            outcomes.back().title = titles[static_cast<size_t>(index)];
        }
        if (HasFatalFailure())
            return;
    }
    if (m_window)
        Close();

    std::ostringstream report;
    for (const Outcome& o : outcomes)
        report << "[fault-run] " << c.preset.name << " | " << c.mode << " | " << Name(c.fault) << " | " << o.title
               << " | " << o.phase << " | " << o.gapMs << " ms | " << (o.during.empty() ? "-" : o.during) << " | "
               << o.recovery << "\n";
    std::cout << report.str();
}

INSTANTIATE_TEST_SUITE_P(Presets, FaultRun, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.preset.name) + "_mode" + std::to_string(info.param.mode) +
                                    "_" + Name(info.param.fault);
                         });

namespace {

struct RecordingCase {
    Preset preset;
    Fault fault;
};

void PrintTo(const RecordingCase& c, std::ostream* os)
{
    *os << c.preset.name << " " << Name(c.fault);
}

std::vector<RecordingCase> RecordingCases()
{
    std::vector<RecordingCase> cases;
    for (const Preset& preset : Presets)
        for (Fault fault : Faults)
            cases.push_back({preset, fault});
    return cases;
}

// Whether the saved log starts with everything the earlier one held; counts
// the entries compared.
template <class Entry, class Same>
bool StartsWith(const std::vector<Entry>& saved, const std::vector<Entry>& before, Same same, size_t* compared)
{
    if (saved.size() < before.size())
        return false;
    for (size_t i = 0; i < before.size(); ++i)
        if (!same(saved[i], before[i]))
            return false;
    *compared += before.size();
    return true;
}

bool SameValue(const RecordedValue& a, const RecordedValue& b)
{
    return a.Time == b.Time && a.Ok == b.Ok && a.Value == b.Value;
}

bool SameCapture(const SignalCapture& a, const SignalCapture& b)
{
    return a.Time == b.Time && a.Ok == b.Ok && a.Samples == b.Samples;
}

void ExpectLogStartsWith(const ValueLog& saved, const ValueLog& before, const char* what, size_t* compared)
{
    for (const auto& entry : before) {
        const auto found = saved.find(entry.first);
        ASSERT_NE(found, saved.end()) << what << " " << entry.first << " is missing";
        EXPECT_TRUE(StartsWith(found->second, entry.second, SameValue, compared))
            << what << " " << entry.first << ": " << entry.second.size() << " values before the fault, "
            << found->second.size() << " in the file";
    }
}

// Everything the recording held before the fault is in the file, unchanged.
void ExpectRecordStartsWith(const SensorRecord& saved, const SensorRecord& before, size_t* values, size_t* captures)
{
    EXPECT_EQ(saved.StartTime, before.StartTime);
    EXPECT_EQ(saved.ParameterNames, before.ParameterNames);
    EXPECT_EQ(saved.Date, before.Date);
    ASSERT_EQ(saved.ChipCount(), before.ChipCount());
    ASSERT_EQ(saved.CaptureLog.size(), before.CaptureLog.size());
    for (size_t chip = 0; chip < before.ChipCount(); ++chip) {
        ExpectLogStartsWith(saved.RegisterLog[chip], before.RegisterLog[chip], "register", values);
        ExpectLogStartsWith(saved.EEPromLog[chip], before.EEPromLog[chip], "EEPROM word", values);
        EXPECT_TRUE(StartsWith(saved.CaptureLog[chip], before.CaptureLog[chip], SameCapture, captures))
            << "captures of head " << chip << ": " << before.CaptureLog[chip].size() << " before the fault, "
            << saved.CaptureLog[chip].size() << " in the file";
    }
    ExpectLogStartsWith(saved.FpgaLog, before.FpgaLog, "FPGA register", values);
    ExpectLogStartsWith(saved.ExtEEPromLog, before.ExtEEPromLog, "external EEPROM byte", values);
}

class RecordingFaultRun : public FaultRunBase, public ::testing::WithParamInterface<RecordingCase> {};

} // namespace

TEST_P(RecordingFaultRun, TheFileHoldsEverythingLoggedBeforeTheFault)
{
    const RecordingCase& c = GetParam();
    const QString path = m_dir.filePath(QStringLiteral("fault.vtr"));
    const std::vector<std::string> names = {"KGVPRES", "KGVPREC", "KOMPS", "KOMPC", "KDTAPHIF"};
    auto recorder = std::make_shared<InterfaceRecorder>(path.toStdWString(), names);
    ASSERT_TRUE(Connect(c.preset, recorder));
    // A dual head is recorded on its second head, as the start page asks.
    const int type = DeviceManager::Instance()->GetSensor()->GetPlatineType();
    const uint8_t head = type == DvxPlatine ? 1 : 0;
    DeviceManager::Instance()->GetSensor()->SetJ5ID(head);
    m_window = std::make_unique<MainWindow>(0);
    m_window->resize(1200, 900);
    m_window->show();
    m_window->StartRecording(names, head);
    ASSERT_EQ(Page(), 1);
    ASSERT_EQ(Tabs()->count(), 1);
    WindowProbe::Spin(150);

    // What was logged up to the fault: copied while the recording tab's
    // worker is stopped, then the fault meets the tab running again.
    auto* tab = qobject_cast<Notifytab*>(Tabs()->widget(0));
    tab->Deactivate();
    const SensorRecord before = recorder->Record();
    ASSERT_FALSE(before.CaptureLog.at(head).empty());
    MessageBoxes boxes;
    WindowProbe::Responsiveness probe;
    Inject(c.fault, true);
    tab->Activate();

    if (c.fault == Fault::Unplug) {
        ASSERT_TRUE(WindowProbe::WaitUntil([this] { return Page() == 0; }, UnplugNoticedMs)) << "still recording";
        WindowProbe::Spin(20);
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].title, "Connection lost!");
        EXPECT_TRUE(boxes.Seen()[0].text.contains(QDir::toNativeSeparators(path))) << boxes.Seen()[0].text.toStdString();
    } else {
        WindowProbe::Spin(FaultMs);
        Inject(c.fault, false);
        WindowProbe::Spin(150);
        EXPECT_EQ(Page(), 1) << "a transient fault ended the recording";
        EXPECT_TRUE(boxes.Seen().empty()) << boxes.Titles().toStdString();
        m_window->findChild<QPushButton*>("ButtonDisconnect")->click();
        EXPECT_EQ(Page(), 0);
        EXPECT_TRUE(boxes.Seen().empty()) << "finishing by the button stored the file";
    }
    EXPECT_LT(probe.LongestGapMs(), GapLimitMs) << "the window stopped answering";
    EXPECT_FALSE(DeviceManager::Instance()->IsConnected());
    const qint64 gap = probe.LongestGapMs();
    Close();

    SensorRecord saved;
    std::string error;
    ASSERT_TRUE(saved.LoadFile(path.toStdWString(), &error)) << error;
    size_t values = 0, captures = 0;
    ExpectRecordStartsWith(saved, before, &values, &captures);
    const std::vector<SignalCapture>& log = saved.CaptureLog[head];
    size_t failed = 0;
    for (size_t i = before.CaptureLog[head].size(); i < log.size(); ++i)
        failed += log[i].Ok ? 0 : 1;
    if (c.fault == Fault::FailingTransfers || c.fault == Fault::ShortTransfers) {
        EXPECT_GT(failed, 0u) << "the failed reads are in the file as failed";
    }
    if (c.fault != Fault::Unplug) {
        ASSERT_GT(log.size(), before.CaptureLog[head].size());
        EXPECT_TRUE(log.back().Ok) << "the recording went on after the fault";
    }
    std::cout << "[recording-fault-run] " << c.preset.name << " | " << Name(c.fault) << " | " << values
              << " values and " << captures << " captures before the fault | "
              << log.size() - before.CaptureLog[head].size() << " captures after it, " << failed << " failed | "
              << gap << " ms | " << QFileInfo(path).size() / 1024 << " KiB\n";
}

INSTANTIATE_TEST_SUITE_P(Presets, RecordingFaultRun, ::testing::ValuesIn(RecordingCases()),
                         [](const ::testing::TestParamInfo<RecordingCase>& info) {
                             return std::string(info.param.preset.name) + "_" + Name(info.param.fault);
                         });
