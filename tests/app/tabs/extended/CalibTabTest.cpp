// The calibration tab: peak tracking, a calibration of a detuned head on the
// bench from start to a stored and saved calibration, its failure paths, a
// replay, and the worker's and jobs' life.

#include "app/core/CoreTestEnvironment.h"

#include "app/BenchSession.h"
#include "app/core/MessageBoxes.h"

#include "CalibTab.h"
#include "CipherContainer.h"
#include "ContainerKey.h"
#include "CurveData.h"
#include "SignalLight.h"
#include "XYGraph.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <qwt_plot_curve.h>
#include <qwt_plot_shapeitem.h>

#include <atomic>
#include <functional>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>

namespace {

// Runs CalibTab against the virtual bench and checks its lamps, texts, buttons and failure codes
// together with what the ASIC's EEPROM holds afterwards. A test connects a preset or adopts a
// sensor of its own, builds the tab, activates it and then clicks its buttons. The worker and the
// jobs report back through the event loop, so results are awaited with WaitUntil or Spin. Bus
// faults are placed by counting the transfers that the steps before them take. The bench and the
// DeviceManager are shared singletons, and the tab has to go before the manager's instance does.
const QString NotDone = QStringLiteral("Calibration is not done.");
constexpr double Pi = 3.14159265358979323846;

// Day and month carry no leading zero: 4 May 2023 gives "4.5.2023." at the end of the text.
QString DoneText(const QDate& d)
{
    return QStringLiteral("Last calibration was done at date %1.%2.%3.").arg(d.day()).arg(d.month()).arg(d.year());
}

// Answers the next save-file dialog with a path (an empty one cancels it).
class SaveDialogAnswer {
public:
    explicit SaveDialogAnswer(const QString& path) : m_path(path)
    {
        // The timer also fires in a nested event loop, so the dialog can be answered while the
        // click that opened it has not returned yet. The object must therefore exist before the
        // click.
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // An answered dialog can still be the active modal widget at the next tick and must
            // not be answered twice. The QPointer turns null when the dialog is deleted, so a
            // later dialog at the same address still counts as new.
            if (!dialog || dialog == m_answered)
                return;
            m_answered = dialog;
            m_seen = dialog->windowTitle();
            if (m_path.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(m_path);
                // accept() is protected in QFileDialog, hence the call by name. It is queued so
                // that the timer's callback returns first, as accept() can open the question about
                // an existing file, which runs an event loop of its own.
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            }
        });
        m_timer.start();
    }
    const QString& Title() const { return m_seen; }

private:
    QString m_path;
    QString m_seen;
    QPointer<QFileDialog> m_answered;
    QTimer m_timer;
};

// Serves a synthetic head: sine and cosine of 1 Vpp (the amplitude wanders
// by 0.2 % so that no two peaks are equal), 64 samples a period, from phase
// 0.2; the phase stands still once it reaches the limit. Notes the
// registers asked for (the capture).
class SyntheticSensor : public Juno5 {
public:
    using Juno5::Juno5;

    std::vector<SignalSample> ReadSinCos() override
    {
        double theta = m_theta.load();
        // The phase never passes the limit and stops less than one step short of it. With a limit
        // of 41.25 pi, about 129.59, it takes 1317 steps from 0.2 and stands at about 129.50.
        if (theta + Step <= m_limit.load()) {
            theta += Step;
            m_theta = theta;
        } else {
            // At the limit each read returns the same sample again, so no new peak can arise. The
            // short sleep keeps the reading thread from spinning.
            ++m_standing;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double a = 0.5 * (1 + 0.002 * std::sin(0.37 * theta));
        return {SignalSample(a * std::sin(theta), a * std::cos(theta), 0, 0)};
    }
    QVariant ReadRegister(const QString& name) override
    {
        {
            // The lock covers the list alone and is released before the base class reads the
            // register, so RegistersAsked() never waits for a bus transfer.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_registers.push_back(name);
        }
        return Juno5::ReadRegister(name);
    }

    void StandAt(double theta)
    {
        // Clearing the count makes Standing() false again until the phase has reached the new
        // limit. A read that slips in between the two stores adds next to nothing to a threshold
        // of 300.
        m_standing = 0;
        m_limit = theta;
    }
    // More than 300 reads at 200 microseconds or more each are at least 60 ms of unchanged
    // samples, time for the tab to work through the last peak.
    bool Standing() const { return m_standing > 300; }
    size_t RegistersAsked()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_registers.size();
    }

    static constexpr double Step = 2 * Pi / 64;

private:
    std::atomic<double> m_theta{0.2};
    std::atomic<double> m_limit{1e9};
    std::atomic<int> m_standing{0};
    std::mutex m_mutex;
    std::vector<QString> m_registers;
};

class CalibTabTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The tab ends its worker and jobs when it is destroyed, and these use the manager's
        // sensor, so the tab goes first.
        tab.reset();
        DeviceManager::DeleteInstance();
    }

    void Build(uint8_t head = 0)
    {
        tab = std::make_unique<CalibTab>();
        // Head and pending reload are set before Activate(), which the tests call themselves once
        // the bench is in the state they need.
        tab->HeadIndex = head;
        tab->ReloadPending = true;
        // The source reads the member each time it is asked, so a test can change the date after
        // the tab is built.
        tab->SetDateSource([this] { return today; });
        tab->resize(1000, 700);
    }

    QPushButton* Button(const char* name) const { return tab->findChild<QPushButton*>(name); }
    int Lamp(const char* name) const { return tab->findChild<SignalLight*>(name)->state; }
    QString DateText() const { return tab->findChild<QLabel*>("CalibDateLabel")->text(); }
    QString Status() const { return tab->findChild<QLabel*>("CalibStatusLabel")->text(); }
    XYGraph* Graph() const { return tab->findChild<XYGraph*>("CalibGraph"); }
    // Looks at visible dialogs only: one that is hidden but still a child of the tab does not
    // count as a running job.
    bool JobShown() const
    {
        for (QProgressDialog* dialog : tab->findChildren<QProgressDialog*>())
            if (dialog->isVisible())
                return true;
        return false;
    }

    bool WaitForLamp(const char* name, int state, int timeoutMs = 30000)
    {
        return BenchSession::WaitUntil([&] { return Lamp(name) == state; }, timeoutMs);
    }
    // Starts a run with the scale moving 25 signal periods a second.
    bool Calibrate(double periodMm, int timeoutMs = 30000)
    {
        Button("StartCalibButton")->click();
        // The speed is the period times 25 per second, so that every head gives the same signal
        // frequency: 25 mm/s for a period of 1 mm, 75 for 3 mm and 12.5 for 0.5 mm. The scale
        // starts to move only after the click.
        bench.SetSpeed(0, 25 * periodMm);
        return WaitForLamp("DoneLight", Green, timeoutMs);
    }
    // Clicks a button that runs a job and waits for the job's end.
    bool RunJob(const char* button)
    {
        Button(button)->click();
        // Relies on the job's dialog being visible by the time click() returns. A job that fails
        // ends as well, so true says only that it ended within ten seconds; its result has to be
        // read from the lamps or LastFailure().
        return BenchSession::WaitUntil([&] { return !JobShown(); }, 10000);
    }

    const ParameterInfo& Info(const char* name) const
    {
        // Throws for a name that the mapping does not have. Mapping 0 is used for the second head
        // too.
        return DeviceManager::Instance()->GetSensor()->GetMapping(0)->at(name);
    }
    uint32_t Eeprom(const char* name, int asic = 0) const
    {
        // Reads the bench's memory directly, without the sensor or the bus, so it also works while
        // transfers fail or the bridge is unplugged. The shift binds tighter than the mask: the
        // word is moved down by the bit offset, then cut to the field's length, where a length of
        // 5 gives the mask 31. The parameter must have an EEPROM slot.
        const ParameterInfo& p = Info(name);
        return bench.AsicEeprom(0, asic, static_cast<unsigned>(p.EEPromSlot)) >> p.EEPromBitOffset &
               ((1u << p.EEPromBitLen) - 1);
    }
    void StoreDate(const QDate& d, int asic = 0)
    {
        // After this CalibNotSet reads 1. Despite its name, 1 goes with a date that the tab shows
        // and 0 with a head that is not calibrated.
        bench.SetAsicEeprom(0, asic, static_cast<unsigned>(Info("CalibNotSet").EEPromSlot), 0xFF01);
        // Day in bits 0 to 4, month in bits 5 to 8 and the year since 2000 from bit 9 up. 4 May
        // 2023 is 4 + 160 + 11776 = 11940. The seven bits left for the year reach to 2127.
        bench.SetAsicEeprom(0, asic, static_cast<unsigned>(Info("CalibDay").EEPromSlot),
                            static_cast<uint16_t>(d.day() | d.month() << 5 | (d.year() - 2000) << 9));
    }
    // Bus transfers that a piece of device work takes.
    int TransfersOf(const std::function<void()>& work)
    {
        bench.EnableBusLog(true);
        // Drops events that were logged earlier, so that only the transfers of the work count.
        // Nothing else should use the bus meanwhile, as its transfers would be counted too and
        // shift the place of the fault.
        bench.TakeBusLog();
        work();
        int count = 0;
        for (const vbench::BusEvent& e : bench.TakeBusLog())
            if (e.kind == vbench::BusEvent::Kind::Write || e.kind == vbench::BusEvent::Kind::WriteRead ||
                e.kind == vbench::BusEvent::Kind::ReadSync)
                ++count;
        bench.EnableBusLog(false);
        return count;
    }
    // One named EEPROM write (read, erase, write) and one named read.
    int TransfersOfOneWrite()
    {
        std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
        // The value is read before the counting starts and then written back unchanged, so the
        // measurement leaves the EEPROM as it was and counts the write alone.
        const unsigned kbase = sensor->ReadEEProm(QStringLiteral("KBASE")).toUInt();
        return TransfersOf([&] { sensor->WriteEEProm(QStringLiteral("KBASE"), static_cast<uint16_t>(kbase)); });
    }
    int TransfersOfOneRead()
    {
        std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
        return TransfersOf([&] { sensor->ReadEEProm(QStringLiteral("KBASE")); });
    }
    // Connects rdx (an ideal head, the scale still) and shows the tab.
    void ShowOnRdx()
    {
        ASSERT_TRUE(BenchSession::Connect("rdx"));
        bench.SetSpeed(0, 0);
        Build();
        tab->Activate();
    }
    void FailAsicTransfersAfter(int skip)
    {
        // Lets the next transfers to the first ASIC pass, as many as skip says, and fails those
        // after them. Counting starts here, so the call belongs right before the action it is
        // meant to break.
        bench.FailTransfersTo(vbench::Target::Asic0, skip, 1000000, -1);
    }

    // A fixed day makes the stored fields known: day 15, month 3, year 24.
    QDate today{2024, 3, 15};
    std::unique_ptr<CalibTab> tab;
    vbench::Bench& bench = vbench::Bench::Instance();
};

// ---- peak tracking ------------------------------------------------------------

struct WindowCase {
    const char* name;
    std::vector<double> history;  // oldest first
    // Index of the oldest value in the window, or -1 when there is none.
    int start;
    double minimum, maximum;      // both start at 0.7 (a result of an earlier run)
};

class PeakWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(PeakWindow, FindsTheWindowAndItsExtremes)
{
    const WindowCase& c = GetParam();
    EXPECT_EQ(CalibTab::FindWindowStart(c.history), c.start);
    // Starting from 0.7 keeps three results apart: a peak that was found, 0 for a window without
    // such a peak, and an untouched 0.7 when there is no window.
    double minimum = 0.7, maximum = 0.7;
    CalibTab::FindExtremes(c.history, minimum, maximum);
    EXPECT_DOUBLE_EQ(minimum, c.minimum);
    EXPECT_DOUBLE_EQ(maximum, c.maximum);
}

// The window grows from the newest value back until the travel adds up to 0.25. In minimum_inside
// the steps are 0.1, 0.05, 0.05 and 0.1, which passes 0.25 at index 1. An extreme counts only if
// it lies inside the window: there -0.15 does, while the largest value, 0, is the window's first
// and gives 0. In no_window the travel is only 0.15.
INSTANTIATE_TEST_SUITE_P(
    Histories, PeakWindow,
    ::testing::Values(
        // The travel reaches 0.25 only at the oldest value; its smallest is its first.
        WindowCase{"whole_history_maximum_only", {0.35, 0.45, 0.50, 0.45, 0.40}, 0, 0, 0.50},
        // 0.0 to 0.01 is ignored; the window's largest is its first, its smallest its newest.
        WindowCase{"small_steps_ignored", {0.0, 0.5, 0.01, 0.0}, 1, 0, 0},
        WindowCase{"minimum_inside", {0.1, 0.0, -0.1, -0.15, -0.1, 0.0}, 1, -0.15, 0},
        // A peak at exactly 0 is reported as 1e-11, so that 0 keeps meaning none.
        WindowCase{"peak_at_zero", {-0.3, -0.1, 0.0, -0.1, -0.2}, 1, 0, 1e-11},
        // Too little travel: no window, the earlier results stay.
        WindowCase{"no_window", {0.1, 0.15, 0.2, 0.25}, -1, 0.7, 0.7}, WindowCase{"empty", {}, -1, 0.7, 0.7}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

TEST(PeakTracking, LongHistoryLosesItsOldestFiveThousandBeforeTheNextBatch)
{
    std::vector<double> history(30001, 0.0);
    // This oldest value would give a travel of 1.0 and with it a window. Tracking returns false
    // only because the value is dropped before the search.
    history.front() = 1.0;
    double minimum = 0, maximum = 0;
    EXPECT_FALSE(CalibTab::TrackExtremes(history, {0.0, 0.0}, minimum, maximum));
    // 30001 values are one over the limit: 5000 go and the two of the new batch are added, which
    // makes 25003.
    EXPECT_EQ(history.size(), 30001u - 5000u + 2u);
    std::vector<double> full(30000, 0.0);
    CalibTab::TrackExtremes(full, {0.0}, minimum, maximum);
    EXPECT_EQ(full.size(), 30001u) << "30000 values are kept";
}

TEST(PeakTracking, HitNeedsAmplitudeAndOffsetStrictlyInside)
{
    // Amplitude 0.95 to 1.05 and offset -0.05 to 0.05, the limits themselves excluded: 0.951 is a
    // hit, 0.95 is not.
    EXPECT_TRUE(CalibTab::IsHit(1.00, 0.049));
    EXPECT_TRUE(CalibTab::IsHit(0.951, -0.049));
    EXPECT_FALSE(CalibTab::IsHit(1.05, 0));
    EXPECT_FALSE(CalibTab::IsHit(0.95, 0));
    EXPECT_FALSE(CalibTab::IsHit(1.0, -0.05));
}

// The parameter file takes the key and IV of the mapping container's
// override, replaces a file at its path whole, and keeps its lines whole
// whatever bytes the label's serial number holds.
TEST(ParameterFile, UsesTheSharedKeyAndReplacesTheOldFile)
{
    // The serial holds a newline and a control byte, and each becomes an underscore, so the SN
    // entry stays on one line. The literal is split because the A would otherwise be taken as a
    // further digit of the hex escape.
    const QString text =
        CalibTab::ParameterText(QDate(2024, 3, 15), QStringLiteral("R\n4\x01" "A"), {{QStringLiteral("KBASE"), 2}});
    EXPECT_EQ(text, QStringLiteral("Date;") + QDate(2024, 3, 15).toString(Qt::TextDate) +
                        QStringLiteral("\nSN;R_4_A\n\nKBASE;2\n"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("site.prm"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Longer than the new content, so that leftovers of the old file would show in the size.
    old.write("an older parameter file that is longer than the new one will be, by far, by far");
    old.close();
    qputenv("VANTORA_CONTAINER_KEY", "00112233445566778899aabbccddeeff");
    qputenv("VANTORA_CONTAINER_IV", "ffeeddccbbaa99887766554433221100");
    QString error;
    const bool written = CalibTab::WriteParameterFile(path, text, &error);
    std::string site, builtIn;
    const std::string file = QFile::encodeName(path).toStdString();
    const bool siteRead = CipherContainer::Read(file, site);
    // The variables are removed before the first ASSERT, since a failing ASSERT leaves the test at
    // once and they would stay set for the tests after it.
    qunsetenv("VANTORA_CONTAINER_KEY");
    qunsetenv("VANTORA_CONTAINER_IV");
    ASSERT_TRUE(written) << error.toStdString();
    ASSERT_TRUE(siteRead);
    // Going through c_str() ends the text at its first zero byte, so whatever follows that byte in
    // the decrypted data plays no part in the comparison.
    EXPECT_EQ(QString::fromUtf8(site.c_str()), text);
    // Reading with the wrong pair may fail or may return other bytes; both are accepted, the right
    // text is not.
    const bool builtInRead = CipherContainer::Read(file, builtIn, ContainerKey::BuiltIn());
    EXPECT_TRUE(!builtInRead || builtIn != site) << "the built-in pair does not read it";
    // Eight bytes and the text are filled up to a multiple of 16, with four more bytes outside of
    // that. A text of 39 bytes gives 47, filled up to 48, and a file of 52 bytes.
    EXPECT_EQ(QFileInfo(path).size(), 4 + (8 + text.toUtf8().size() + 15) / 16 * 16);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

// Every name of both default sets is an ASIC EEPROM parameter of the
// mapping and its value fits the field.
TEST_F(CalibTabTest, DefaultSetsNameParametersOfTheMapping)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    const ParameterMap* mapping = DeviceManager::Instance()->GetSensor()->GetMapping(0);
    for (const CalibTab::ParameterValues& set : {CalibTab::RevisionADefaults(), CalibTab::RevisionCDefaults()}) {
        EXPECT_EQ(set.size(), CalibTab::CapturedRegisters().size());
        for (const auto& entry : set) {
            const auto it = mapping->find(entry.first.toStdString());
            ASSERT_NE(it, mapping->end()) << entry.first.toStdString();
            // A slot of -1 marks a parameter that is not in the EEPROM.
            EXPECT_NE(it->second.EEPromSlot, -1) << entry.first.toStdString();
            EXPECT_LT(entry.second, 1u << it->second.EEPromBitLen) << entry.first.toStdString();
        }
    }
}

// 40 hits on each channel are not enough, 41 on one of them neither; the
// 41st on both captures. Every new peak of a channel after its first is a
// hit, and a peak is taken about 0.29 rad after it passed.
TEST_F(CalibTabTest, CaptureNeedsMoreThanFortyHitsOnBothChannels)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    DeviceManager* manager = DeviceManager::Instance();
    auto sensor = std::make_shared<SyntheticSensor>(
        manager->GetInterface(), SystemTypeConfig::FindSystemType(manager->Configurations(), QStringLiteral("Default")), IncPlatine);
    // The interface stays the same and only the sensor is exchanged, so the sine and cosine are
    // synthetic while registers and EEPROM still come from the bench. This has to happen before
    // the tab is built and activated.
    manager->Adopt(manager->GetInterface(), sensor);
    const ParameterInfo& phase = Info("KDTAPHIF");
    bench.SetAsicRegister(0, 0, static_cast<uint8_t>(phase.RegisterAddress), 10);
    Build();
    tab->Activate();

    // Sine peaks at pi/2 + k pi, cosine peaks at k pi: 41 of each by 41 pi + pi/4.
    sensor->StandAt(41 * Pi + Pi / 4);
    Button("StartCalibButton")->click();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return sensor->Standing(); }, 20000));
    // Handles the events still queued, so that a capture made too early would show up in the next
    // check.
    BenchSession::Spin(20);
    // The phase starts at 0.2, past the cosine peak at 0. Up to 41.25 pi the sine has peaks for k
    // = 0 to 40 and the cosine for k = 1 to 41, so 41 each. The first of each channel is no hit,
    // which leaves 40.
    EXPECT_EQ(sensor->RegistersAsked(), 0u) << "40 hits on each channel";
    EXPECT_EQ(Lamp("RunningLight"), Green);

    // The sine's 42nd peak lies at 41.5 pi. The extra 0.75 covers the delay of 0.29 and the step
    // by which the phase may stop short, yet stays clear of the cosine peak at 42 pi, 1.57 further
    // on.
    sensor->StandAt(41.5 * Pi + 0.75);
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return sensor->Standing(); }, 20000));
    BenchSession::Spin(20);
    EXPECT_EQ(sensor->RegistersAsked(), 0u) << "the 41st hit of the sine alone";

    // Past the cosine peak at 42 pi by 0.5, at least 0.4 after the last step, which is more than
    // the delay of 0.29.
    sensor->StandAt(42 * Pi + 0.5);
    ASSERT_TRUE(WaitForLamp("DoneLight", Green));
    // Each register is asked for once; repeated or additional reads would raise the count.
    EXPECT_EQ(sensor->RegistersAsked(), CalibTab::CapturedRegisters().size());
    const CalibTab::ParameterValues captured = tab->CapturedValues();
    EXPECT_EQ(captured.size(), CalibTab::CapturedRegisters().size());
    EXPECT_EQ(captured.at("KDTAPHIF"), 245) << "a phase register of 10 is the code 245";
    EXPECT_EQ(captured.at("KGVPRES"), Eeprom("KGVPRES"));
    EXPECT_TRUE(Button("WriteCalibButton")->isEnabled());
    EXPECT_EQ(Button("StartCalibButton")->text(), CalibTab::StartText);
}

// ---- a detuned head calibrated on the bench ------------------------------------

struct HeadCase {
    const char* name;
    const char* preset;
    uint8_t head;
    // Signal period of the preset's scale, from which Calibrate() derives the speed.
    double periodMm;
    const char* serial;
};

// GoogleTest finds this function by argument lookup and prints the case's name in its messages
// instead of the struct's bytes.
void PrintTo(const HeadCase& c, std::ostream* os)
{
    *os << c.name;
}

class CalibrationOfAHead : public CalibTabTest, public ::testing::WithParamInterface<HeadCase> {};

// Sine 60 % too large, cosine 30 % too small, offsets of 60 mV and -50 mV and
// 8 degrees of phase: the ASIC's compensation works them off while the scale
// moves; the calibration stores what it found, and a fresh connection
// balances the head with the stored values alone.
TEST_P(CalibrationOfAHead, FromUnbalancedToStoredAndSaved)
{
    const HeadCase& c = GetParam();
    ASSERT_TRUE(BenchSession::Connect(c.preset));
    bench.SetSpeed(0, 0);
    bench.DetuneHead(0, c.head, 1.6, 0.7, 0.06, -0.05, 8);
    bench.SetCompensation(0, c.head, true);
    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    sensor->SetJ5ID(c.head);
    // Captures the pointer variable by reference, so after the reconnection further down the same
    // lambda reads through the new sensor.
    auto deviation = [&sensor](const char* name) { return sensor->ReadRegister(QString::fromLatin1(name)).toInt(); };
    EXPECT_GT(deviation("dSA"), 80) << "the sine 87 gain steps too large";
    EXPECT_GT(deviation("dPH"), 50);

    // What the head needs: 128 gain steps a doubling, 3 mV and 0.15 degrees a step.
    std::map<QString, long> expected = {
        {"KGVPRES", std::lround(Eeprom("KGVPRES", c.head) - 128 * std::log2(1.6))},
        {"KGVPREC", std::lround(Eeprom("KGVPREC", c.head) - 128 * std::log2(0.7))},
        {"KOMPS", std::lround(Eeprom("KOMPS", c.head) - 0.06 / 0.003)},
        {"KOMPC", std::lround(Eeprom("KOMPC", c.head) + 0.05 / 0.003)},
        {"KDTAPHIF", std::lround(Eeprom("KDTAPHIF", c.head) - 8 / 0.15)}};
    // For codes below 256 the register holds 255 minus the code. The register check after the
    // reconnection uses that form and would not hold for larger codes.
    ASSERT_LT(expected["KDTAPHIF"], 256) << "the phase register counts backwards there";

    Build(c.head);
    tab->Activate();
    EXPECT_EQ(DateText(), NotDone);
    ASSERT_TRUE(Calibrate(c.periodMm));
    const CalibTab::ParameterValues captured = tab->CapturedValues();
    // Relative to the stored codes the sine gain goes down by 87 (128 * log2(1.6) = 86.8) and the
    // cosine gain up by 66. The sine offset goes down by 20 and the cosine offset up by 17 (0.05 /
    // 0.003 = 16.7). The phase goes down by 53 (8 / 0.15 = 53.3).
    for (const auto& e : expected)
        EXPECT_EQ(captured.at(e.first), e.second) << e.first.toStdString();
    EXPECT_LT(sensor->GetHealth(QStringLiteral("AmplitudeSin")), -60) << "compensated, not yet stored";

    ASSERT_TRUE(RunJob("WriteCalibButton"));
    BenchSession::Spin(20);
    EXPECT_EQ(Lamp("WrittenLight"), Green);
    EXPECT_EQ(Lamp("ErrorLight"), Off);
    EXPECT_EQ(DateText(), DoneText(today));
    for (const auto& e : expected)
        EXPECT_EQ(Eeprom(e.first.toLatin1().constData(), c.head), static_cast<uint32_t>(e.second))
            << e.first.toStdString();
    EXPECT_EQ(Eeprom("CalibNotSet", c.head), 1u);
    EXPECT_EQ(Eeprom("CalibYear", c.head), 24u);
    // The tab lets go of the head before the bridge is unplugged and the manager deleted.
    tab->Deactivate();
    tab.reset();

    // A fresh connection to the head, its compensation off: the stored values
    // alone balance it, and the health values are in the green zone.
    bench.SetCompensation(0, c.head, false);
    bench.SetSpeed(0, 0);
    // Unplugging, replugging and a new DeviceManager leave nothing of the earlier connection in
    // place. With the compensation off as well, a balanced head can only be the work of the values
    // in the EEPROM.
    bench.Unplug(0);
    bench.Replug(0);
    DeviceManager::DeleteInstance();
    ASSERT_EQ(DeviceManager::Instance()->ConnectDevice(QStringLiteral("CP2130"), 0, nullptr),
              DeviceManager::Connected);
    sensor = DeviceManager::Instance()->GetSensor();
    ASSERT_TRUE(sensor->Connect());
    sensor->SetJ5ID(c.head);
    // One step of tolerance, because the stored codes are rounded to whole steps.
    for (const char* name : {"dSA", "dCA", "dSO", "dCO", "dPH"})
        EXPECT_LE(std::abs(deviation(name)), 1) << name;
    for (const char* name : {"AmplitudeSin", "AmplitudeCos", "OffsetSin", "OffsetCos", "Phase"})
        EXPECT_LT(std::fabs(sensor->GetHealth(QString::fromLatin1(name))), 60) << name;
    EXPECT_GE(sensor->GetHealth(QStringLiteral("FunctionalReserve")), 25);
    EXPECT_EQ(sensor->ReadRegister(QStringLiteral("KDTAPHIF")).toUInt(), 255 - expected["KDTAPHIF"])
        << "the register form of the stored phase code";

    Build(c.head);
    tab->Activate();
    EXPECT_EQ(DateText(), DoneText(today));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("head.prm"));
    {
        // The dialog's answer and the box catcher both have to be in place before the click.
        SaveDialogAnswer answer(path);
        MessageBoxes boxes;
        ASSERT_TRUE(RunJob("SaveToFileButton"));
        // The box may come after the job's progress dialog has gone, so the end of the job alone
        // is not enough to wait for.
        ASSERT_TRUE(BenchSession::WaitUntil([&] { return !boxes.Seen().empty(); }));
        EXPECT_EQ(answer.Title(), QStringLiteral("Save Parameters"));
        EXPECT_EQ(boxes.Titles(), QStringLiteral("Parameters saved!"));
        EXPECT_EQ(boxes.Seen().front().text, QStringLiteral("Parameters have been saved to file ") + path);
    }
    std::string text;
    ASSERT_TRUE(CipherContainer::Read(QFile::encodeName(path).toStdString(), text));
    const QStringList lines = QString::fromUtf8(text.c_str()).split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Date;") + today.toString(Qt::TextDate));
    EXPECT_EQ(lines[1], QStringLiteral("SN;") + QString::fromLatin1(c.serial));
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(lines.last(), QString()) << "every line ends with a newline";
    std::map<QString, QString> values;
    QString previous;
    for (int i = 3; i < lines.size() - 1; ++i) {
        const QStringList parts = lines[i].split(QLatin1Char(';'));
        ASSERT_EQ(parts.size(), 2) << lines[i].toStdString();
        // The strict comparison also rules out a name that appears twice. The first name is
        // compared with an empty string, which sorts before it.
        EXPECT_LT(previous, parts[0]) << "lines in QString order";
        previous = parts[0];
        values[parts[0]] = parts[1];
    }
    size_t eepromNames = 0;
    for (const auto& entry : *sensor->GetMapping(0))
        eepromNames += entry.second.EEPromSlot != -1 ? 1 : 0;
    // Together with the strict order above, this shows that the file has one line for each
    // parameter with an EEPROM slot.
    EXPECT_EQ(values.size(), eepromNames);
    for (const auto& e : expected)
        EXPECT_EQ(values[e.first], QString::number(e.second)) << e.first.toStdString();
    EXPECT_EQ(values["CalibNotSet"], QStringLiteral("1"));
    EXPECT_EQ(values["CalibDay"], QStringLiteral("15"));
    EXPECT_EQ(values["CalibMonth"], QStringLiteral("3"));
    EXPECT_EQ(values["CalibYear"], QStringLiteral("24"));
    tab->Deactivate();
}

INSTANTIATE_TEST_SUITE_P(Presets, CalibrationOfAHead,
                         ::testing::Values(HeadCase{"rdx", "rdx", 0, 1.0, "R40127A"},
                                           HeadCase{"tsxa", "tsxa", 0, 3.0, "T1180442B"},
                                           HeadCase{"dvx_head_two", "dvx", 1, 0.5, "D7732A"}),
                         [](const ::testing::TestParamInfo<HeadCase>& info) { return std::string(info.param.name); });

// ---- failures -------------------------------------------------------------------

TEST_F(CalibTabTest, StopClickEndsTheRunUncalibrated)
{
    ShowOnRdx();
    // Stored after the tab has read the head, so the tab never showed this date. The start click
    // has to erase it in the EEPROM all the same.
    StoreDate(QDate(2023, 5, 4));
    Button("StartCalibButton")->click();
    // With a period of 1 mm each channel passes 20 peaks a second. More than 40 hits take about
    // two seconds, which leaves time to stop the run before it captures.
    bench.SetSpeed(0, 10);
    ASSERT_TRUE(WaitForLamp("RunningLight", Green));
    EXPECT_EQ(Button("StartCalibButton")->text(), CalibTab::StopText);
    EXPECT_FALSE(Button("ResetCalibButton")->isEnabled());
    Button("StartCalibButton")->click();
    // The text changes within the click itself, while the lamp goes off only when the worker has
    // ended, hence the wait below.
    EXPECT_EQ(Button("StartCalibButton")->text(), CalibTab::StartText);
    ASSERT_TRUE(WaitForLamp("RunningLight", Off));
    EXPECT_FALSE(Button("WriteCalibButton")->isEnabled());
    EXPECT_TRUE(Button("ResetCalibButton")->isEnabled());
    EXPECT_TRUE(Button("SaveToFileButton")->isEnabled());
    EXPECT_EQ(DateText(), NotDone) << "the date was erased at the start";
    EXPECT_EQ(Eeprom("CalibNotSet"), 0u);
}

TEST_F(CalibTabTest, UnpluggedBridgeDuringARunEndsInAnError)
{
    ASSERT_TRUE(BenchSession::Connect("rdx", -2, 0.2));
    Build();
    tab->Activate();
    Button("StartCalibButton")->click();
    ASSERT_TRUE(WaitForLamp("RunningLight", Green));
    bench.Unplug(0);
    ASSERT_TRUE(WaitForLamp("ErrorLight", Red, 5000));
    EXPECT_EQ(Lamp("RunningLight"), Off);
    EXPECT_EQ(tab->LastFailure(), CalibTab::ConnectionLost);
    EXPECT_TRUE(Status().contains(QStringLiteral("connection"))) << Status().toStdString();
    EXPECT_EQ(DateText(), NotDone);
    EXPECT_EQ(Button("StartCalibButton")->text(), CalibTab::StartText);
    QElapsedTimer timer;
    timer.start();
    // Leaving the tab after the failure must not wait for a device that is no longer there.
    tab->Deactivate();
    EXPECT_LT(timer.elapsed(), 1000);
}

// A Write that the head does not take: the error lamp, no written lamp, and
// the head not calibrated (its date was erased when the run started).
struct WriteFault {
    const char* name;
    // Applied after a successful run and before the click on Write, so the fault hits the storing
    // alone.
    std::function<void(vbench::Bench&)> inject;
    CalibTab::Failure failure;
};

class WriteFaults : public CalibTabTest, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(WriteFaults, LeaveTheHeadUncalibrated)
{
    ShowOnRdx();
    const uint32_t factory = Eeprom("KGVPRES");
    // Lowers the gain in the register by five steps, from 142 to 137, while the EEPROM keeps 142.
    // Without a difference between the captured and the stored value, the last check of this test
    // would pass even if the write had gone through.
    bench.SetAsicRegister(0, 0, static_cast<uint8_t>(Info("KGVPRES").RegisterAddress),
                          static_cast<uint16_t>(bench.AsicRegister(0, 0, static_cast<uint8_t>(
                                                                          Info("KGVPRES").RegisterAddress)) -
                                                (5 << Info("KGVPRES").RegisterOffset)));
    ASSERT_TRUE(Calibrate(1.0));
    GetParam().inject(bench);
    MessageBoxes boxes;
    ASSERT_TRUE(RunJob("WriteCalibButton"));
    ASSERT_TRUE(WaitForLamp("ErrorLight", Red, 3000));
    EXPECT_EQ(tab->LastFailure(), GetParam().failure);
    EXPECT_EQ(Lamp("WrittenLight"), Off);
    EXPECT_FALSE(Button("WriteCalibButton")->isEnabled());
    EXPECT_EQ(DateText(), NotDone);
    // These faults show in the lamp and the status alone, whereas a date that cannot be written
    // brings up a box.
    EXPECT_TRUE(boxes.Seen().empty()) << boxes.Titles().toStdString();
    EXPECT_NE(Eeprom("CalibNotSet"), 1u);
    EXPECT_EQ(Eeprom("KGVPRES"), factory) << "nothing was stored";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteFaults,
    ::testing::Values(
        WriteFault{"write_refused", [](vbench::Bench& b) { b.FailTransfersTo(vbench::Target::Asic0, 0, 1000000, -1); },
                   CalibTab::ValuesNotStored},
        WriteFault{"eeprom_stays_busy", [](vbench::Bench& b) { b.AsicEepromStaysBusy(0, 0, true); },
                   CalibTab::ValuesNotStored},
        WriteFault{"unplugged", [](vbench::Bench& b) { b.Unplug(0); }, CalibTab::ValuesNotStored}),
    [](const ::testing::TestParamInfo<WriteFault>& info) { return std::string(info.param.name); });

// The values go in, the date does not: the box, the error lamp, and no date
// that the tab would show as a calibration.
TEST_F(CalibTabTest, DateThatCannotBeWrittenLeavesTheHeadUncalibrated)
{
    // Round 0 uses a date in 2016, which the tab does not store, and round 1 breaks the bus. The
    // bus fault comes in the last round, so it cannot disturb another connection.
    for (int round = 0; round < 2; ++round) {
        ShowOnRdx();
        const bool oldYear = round == 0;
        if (oldYear)
            today = QDate(2016, 6, 1);
        ASSERT_TRUE(Calibrate(1.0));
        const CalibTab::ParameterValues captured = tab->CapturedValues();
        if (!oldYear) {
            // Through the values and their check, then day and month; the year fails.
            const int write = TransfersOfOneWrite();
            const int read = TransfersOfOneRead();
            // Every captured value takes one write and one check read, and day and month take one
            // write each. The next transfer belongs to the year. Skipping one write less would
            // already break the month, and one more would break the flag.
            FailAsicTransfersAfter(static_cast<int>(captured.size()) * (write + read) + 2 * write);
        }
        MessageBoxes boxes;
        ASSERT_TRUE(RunJob("WriteCalibButton"));
        ASSERT_TRUE(BenchSession::WaitUntil([&] { return !boxes.Seen().empty(); }));
        EXPECT_EQ(boxes.Titles(), QStringLiteral("Error")) << round;
        EXPECT_EQ(boxes.Seen().front().text,
                  QStringLiteral("Vantora was unable to write the calibration date. Calibration data may be corrupted!"));
        ASSERT_TRUE(WaitForLamp("ErrorLight", Red, 3000));
        EXPECT_EQ(tab->LastFailure(), CalibTab::DateNotStored);
        EXPECT_EQ(Lamp("WrittenLight"), Off);
        EXPECT_EQ(DateText(), NotDone);
        EXPECT_NE(Eeprom("CalibNotSet"), 1u) << "the flag goes last";
        for (const auto& v : captured)
            EXPECT_EQ(Eeprom(v.first.toLatin1().constData()), v.second) << "the values are stored already";
        tab.reset();
        today = QDate(2024, 3, 15);
    }
}

// The date must go before a run; when it does not, nothing runs and the
// tab shows what the head now holds.
struct EraseFault {
    const char* name;
    bool afterFlag;  // the flag's write goes through, the day's fails
};

class EraseFaults : public CalibTabTest, public ::testing::WithParamInterface<EraseFault> {};

TEST_P(EraseFaults, StartNothing)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    StoreDate(QDate(2023, 5, 4));
    Build();
    tab->Activate();
    EXPECT_EQ(DateText(), DoneText(QDate(2023, 5, 4)));
    // The argument is worked out first, so the measuring write still goes through. Skipping one
    // write lets the flag be cleared and fails the day; skipping none fails the flag itself.
    FailAsicTransfersAfter(GetParam().afterFlag ? TransfersOfOneWrite() : 0);
    MessageBoxes boxes;
    Button("StartCalibButton")->click();
    BenchSession::Spin(50);
    EXPECT_EQ(boxes.Titles(), QStringLiteral("Error"));
    ASSERT_FALSE(boxes.Seen().empty());
    EXPECT_EQ(boxes.Seen().front().text,
              QStringLiteral("Vantora was unable to erase the calibration date. Calibration data may be corrupted!"));
    EXPECT_EQ(Button("StartCalibButton")->text(), CalibTab::StartText) << "nothing runs";
    EXPECT_EQ(Lamp("RunningLight"), Off);
    EXPECT_EQ(tab->LastFailure(), CalibTab::DateNotErased);
    // Holds in the refused case too, where the EEPROM's flag is still 1: the reads fail like the
    // writes, so the tab cannot confirm the date.
    EXPECT_EQ(DateText(), NotDone) << "not the old date any more";
    EXPECT_EQ(Eeprom("CalibNotSet"), GetParam().afterFlag ? 0u : 1u);
    // Lifts the fault, so that the erase of the second click succeeds.
    bench.FailTransfers(0, 0);
    Button("StartCalibButton")->click();
    EXPECT_EQ(Button("StartCalibButton")->text(), CalibTab::StopText) << "the next click starts a run";
    tab->Deactivate();
}

INSTANTIATE_TEST_SUITE_P(Faults, EraseFaults,
                         ::testing::Values(EraseFault{"refused", false}, EraseFault{"refused_after_the_flag", true}),
                         [](const ::testing::TestParamInfo<EraseFault>& info) { return std::string(info.param.name); });

TEST_F(CalibTabTest, ResetWritesTheRevisionDefaultsAndResetsTheHead)
{
    ShowOnRdx();
    StoreDate(QDate(2023, 5, 4));
    auto* revision = tab->findChild<QComboBox*>("RevisionBox");
    ASSERT_EQ(revision->count(), 2);
    revision->setCurrentIndex(1);
    ASSERT_TRUE(revision->currentText().contains(QStringLiteral("Rev. C")));
    ASSERT_TRUE(RunJob("ResetCalibButton"));
    BenchSession::Spin(20);
    EXPECT_EQ(Lamp("ResetLight"), Green);
    EXPECT_EQ(Lamp("ErrorLight"), Off);
    EXPECT_EQ(DateText(), NotDone);
    EXPECT_EQ(Eeprom("CalibNotSet"), 0u);
    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    for (const auto& v : CalibTab::RevisionCDefaults()) {
        EXPECT_EQ(Eeprom(v.first.toLatin1().constData()), v.second) << v.first.toStdString();
        const unsigned reg = sensor->ReadRegister(v.first).toUInt();
        // Turns the register form of the phase back into the code before comparing, so a register
        // of 10 counts as 245. Codes from 256 up and the other parameters are compared as they
        // are.
        EXPECT_EQ(v.first == QLatin1String("KDTAPHIF") && v.second < 256 ? 255 - reg : reg, v.second)
            << "the reset loaded " << v.first.toStdString();
    }
}

struct ResetFault {
    const char* name;
    std::function<void(vbench::Bench&)> inject;
    CalibTab::Failure failure;
};

class ResetFaults : public CalibTabTest, public ::testing::WithParamInterface<ResetFault> {};

TEST_P(ResetFaults, EndInAnError)
{
    ShowOnRdx();
    GetParam().inject(bench);
    MessageBoxes boxes;
    ASSERT_TRUE(RunJob("ResetCalibButton"));
    ASSERT_TRUE(WaitForLamp("ErrorLight", Red, 3000));
    EXPECT_EQ(tab->LastFailure(), GetParam().failure);
    EXPECT_EQ(Lamp("ResetLight"), Off);
    EXPECT_EQ(DateText(), NotDone);
    EXPECT_TRUE(boxes.Seen().empty());
}

// The job erases the date first, then stores the defaults. Failing transfers and a missing bridge
// already stop it at the date, while an EEPROM that stays busy is reported at the defaults.
INSTANTIATE_TEST_SUITE_P(
    Faults, ResetFaults,
    ::testing::Values(
        ResetFault{"eeprom_stays_busy", [](vbench::Bench& b) { b.AsicEepromStaysBusy(0, 0, true); },
                   CalibTab::DefaultsNotStored},
        ResetFault{"refused", [](vbench::Bench& b) { b.FailTransfersTo(vbench::Target::Asic0, 0, 1000000, -1); },
                   CalibTab::DateNotErased},
        ResetFault{"unplugged", [](vbench::Bench& b) { b.Unplug(0); }, CalibTab::DateNotErased}),
    [](const ::testing::TestParamInfo<ResetFault>& info) { return std::string(info.param.name); });

// The program's sensor whose head reset fails; every step before it works.
class ResetRefusingSensor : public Juno5 {
public:
    using Juno5::Juno5;
    bool Reset() override
    {
        // The count tells a reset that was reached and failed from one that was never tried. It is
        // atomic because the job need not run on the test's thread.
        ++resets;
        return false;
    }
    std::atomic<int> resets{0};
};

// Only the last step, the head's reset, fails: the date is erased and the
// defaults are stored, but the reset is reported, not shown as done.
TEST_F(CalibTabTest, AFailedHeadResetAfterTheDefaultsIsAnError)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    bench.SetSpeed(0, 0);
    DeviceManager* manager = DeviceManager::Instance();
    auto sensor = std::make_shared<ResetRefusingSensor>(
        manager->GetInterface(), SystemTypeConfig::FindSystemType(manager->Configurations(), QStringLiteral("Default")),
        IncPlatine);
    manager->Adopt(manager->GetInterface(), sensor);
    StoreDate(QDate(2023, 5, 4));
    Build();
    tab->Activate();
    // Makes sure that the date was on display before, so that its absence at the end is the job's
    // doing.
    ASSERT_EQ(DateText(), DoneText(QDate(2023, 5, 4)));
    MessageBoxes boxes;
    ASSERT_TRUE(RunJob("ResetCalibButton"));
    ASSERT_TRUE(WaitForLamp("ErrorLight", Red, 3000));
    EXPECT_EQ(sensor->resets.load(), 1) << "the reset was reached";
    EXPECT_EQ(tab->LastFailure(), CalibTab::ResetFailed);
    EXPECT_EQ(Lamp("ResetLight"), Off) << "not green";
    EXPECT_TRUE(Status().contains(QStringLiteral("could not be reset"))) << Status().toStdString();
    EXPECT_EQ(DateText(), NotDone);
    EXPECT_EQ(Eeprom("CalibNotSet"), 0u);
    // The revision box is left at its first entry, hence the set of revision A.
    for (const auto& v : CalibTab::RevisionADefaults())
        EXPECT_EQ(Eeprom(v.first.toLatin1().constData()), v.second) << "stored before the reset";
    EXPECT_TRUE(boxes.Seen().empty());
}

// A revision neither entry names: the box, and the date is left alone.
TEST_F(CalibTabTest, UnknownRevisionTouchesNothing)
{
    ShowOnRdx();
    StoreDate(QDate(2023, 5, 4));
    auto* revision = tab->findChild<QComboBox*>("RevisionBox");
    revision->addItem(QStringLiteral("Rev. B"));
    revision->setCurrentIndex(revision->count() - 1);
    MessageBoxes boxes;
    // A plain click instead of RunJob(), as no job is expected to start.
    Button("ResetCalibButton")->click();
    BenchSession::Spin(30);
    EXPECT_EQ(boxes.Titles(), QStringLiteral("Invalid Revision"));
    ASSERT_FALSE(boxes.Seen().empty());
    EXPECT_EQ(boxes.Seen().front().text, QStringLiteral("This revision version is not valid."));
    EXPECT_FALSE(JobShown());
    EXPECT_EQ(Eeprom("CalibNotSet"), 1u);
}

// Save that cannot finish: the error lamp, and a file already at the path
// stays as it was.
struct SaveFault {
    const char* name;
    // How many parameter reads still succeed after the label has been read. 5 breaks the sixth
    // parameter; 0 skips nothing at all, so the label itself is already unreadable.
    int labelReads;  // -1: the file cannot be created
    CalibTab::Failure failure;
};

class SaveFaults : public CalibTabTest, public ::testing::WithParamInterface<SaveFault> {};

TEST_P(SaveFaults, KeepTheOldFile)
{
    const SaveFault& c = GetParam();
    ShowOnRdx();
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("good.prm"));
    if (c.labelReads < 0) {
        // The folder does not exist, so creating the file fails while the bus keeps working.
        path = dir.filePath(QStringLiteral("missing/folder/new.prm"));
    } else {
        QFile good(path);
        ASSERT_TRUE(good.open(QIODevice::WriteOnly));
        good.write("a good parameter file");
        good.close();
        // The label's reads in the job, then a few parameters.
        int skip = 0;
        if (c.labelReads > 0)
            skip = TransfersOf([] {
                // Reads the serial number with a reader of its own to count the transfers the job
                // will need for it. This has to happen before the fault is set.
                ELabelReader reader(DeviceManager::Instance()->GetInterface().get(), MappingFile::LocalPath());
                reader.GetSerialNumber(nullptr);
            }) + c.labelReads * TransfersOfOneRead();
        FailAsicTransfersAfter(skip);
    }
    // The dialog asks before it names an existing file.
    MessageBoxes boxes(MessageBoxes::Press(QMessageBox::Yes));
    SaveDialogAnswer answer(path);
    ASSERT_TRUE(RunJob("SaveToFileButton"));
    ASSERT_TRUE(WaitForLamp("ErrorLight", Red, 3000));
    EXPECT_EQ(tab->LastFailure(), c.failure);
    // Looks for the one title instead of expecting no boxes, since the question about the existing
    // file can be among those seen.
    EXPECT_FALSE(boxes.Titles().contains(QStringLiteral("Parameters saved!")));
    if (c.labelReads < 0) {
        EXPECT_FALSE(QFile::exists(path));
        // A status longer than the bare sentence shows that a cause was added to it.
        EXPECT_GT(Status().size(), QString(QStringLiteral("The parameter file could not be written.")).size())
            << "with the reason: " << Status().toStdString();
    } else {
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("a good parameter file"));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), c.labelReads < 0 ? 0 : 1) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFaults,
                         ::testing::Values(SaveFault{"label_unreadable", 0, CalibTab::LabelUnreadable},
                                           SaveFault{"parameter_unreadable", 5, CalibTab::ParametersUnreadable},
                                           SaveFault{"file_not_writable", -1, CalibTab::FileNotWritten}),
                         [](const ::testing::TestParamInfo<SaveFault>& info) { return std::string(info.param.name); });

TEST_F(CalibTabTest, CancelledSaveDoesNothing)
{
    ShowOnRdx();
    bench.EnableBusLog(true);
    // Clears what connecting and activating have logged, so that an empty log at the end means the
    // cancelled save never touched the bus.
    bench.TakeBusLog();
    SaveDialogAnswer answer{QString()};
    Button("SaveToFileButton")->click();
    BenchSession::Spin(20);
    EXPECT_EQ(answer.Title(), QStringLiteral("Save Parameters"));
    EXPECT_FALSE(JobShown());
    EXPECT_TRUE(bench.TakeBusLog().empty());
    bench.EnableBusLog(false);
    EXPECT_EQ(Lamp("ErrorLight"), Off);
}

// ---- the worker's and the jobs' life ---------------------------------------------

// The worker asks for the target ring; the GUI thread builds it when it
// handles its events, never the worker itself.
TEST_F(CalibTabTest, TargetRingIsRebuiltOnTheGuiThread)
{
    ShowOnRdx();
    bench.SetSpeed(0, 10);
    ASSERT_EQ(Graph()->GetRings().size(), 1u);
    // The title marks this particular ring: a rebuilt one has an empty title.
    Graph()->GetRings().front()->setTitle(QStringLiteral("before the run"));
    CurveData* curve = static_cast<CurveData*>(Graph()->GetCurve()->data());
    auto points = [curve] {
        // The worker adds points from its own thread, so the size is read under the lock.
        curve->GetSignalData().LockForRead();
        const uint64_t n = curve->GetSignalData().Size();
        curve->GetSignalData().Unlock();
        return n;
    };
    Button("StartCalibButton")->click();
    // No events handled here: the worker runs and plots, the ring stays.
    QElapsedTimer timer;
    timer.start();
    // Sleeps instead of spinning, because handling events here would let the GUI thread rebuild
    // the ring. 200 points show that the worker is well under way.
    while (points() < 200 && timer.elapsed() < 10000)
        QThread::msleep(1);
    ASSERT_GE(points(), 200u);
    ASSERT_EQ(Graph()->GetRings().size(), 1u);
    EXPECT_EQ(Graph()->GetRings().front()->title().text(), QStringLiteral("before the run"));
    BenchSession::Spin(20);
    ASSERT_EQ(Graph()->GetRings().size(), 1u);
    EXPECT_EQ(Graph()->GetRings().front()->title().text(), QString()) << "rebuilt";
    const QRectF ring = Graph()->GetRings().front()->boundingRect();
    EXPECT_DOUBLE_EQ(ring.width(), 1.2) << "radius 0.6";
    tab->Deactivate();
}

TEST_F(CalibTabTest, SwitchingAndClosingWhileTheWorkerRuns)
{
    ASSERT_TRUE(BenchSession::Connect("rdx", -2, 0.05));
    // A fixed seed gives the same sequence of pauses in every run.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pause(0, 15);
    for (int round = 0; round < 30; ++round) {
        Build();
        tab->Activate();
        Button("StartCalibButton")->click();
        BenchSession::Spin(pause(random));
        // Every third round leaves the tab and starts again, so the tab is then closed during its
        // second run.
        if (round % 3 == 0) {
            QElapsedTimer timer;
            timer.start();
            tab->Deactivate();
            EXPECT_LT(timer.elapsed(), 2000) << round;
            EXPECT_EQ(Button("StartCalibButton")->text(), CalibTab::StartText);
            tab->Activate();
            Button("StartCalibButton")->click();
        }
        if (round % 2 == 0)
            QThread::msleep(static_cast<unsigned long>(pause(random)));
        tab.reset(); // closed while running
    }
}

// Leaving the tab while Write runs waits for the writing to end.
TEST_F(CalibTabTest, DeactivateDuringWriteWaitsForIt)
{
    ShowOnRdx();
    ASSERT_TRUE(Calibrate(1.0));
    const CalibTab::ParameterValues captured = tab->CapturedValues();
    // Slows the bench only after the calibration, so that the writing is still going on when the
    // tab is left 30 ms later.
    bench.SetTimeScale(1);
    MessageBoxes boxes;
    Button("WriteCalibButton")->click();
    ASSERT_TRUE(JobShown());
    BenchSession::Spin(30);
    tab->Deactivate();
    EXPECT_FALSE(JobShown());
    bench.SetTimeScale(0);
    EXPECT_EQ(Lamp("WrittenLight"), Green);
    EXPECT_EQ(Eeprom("CalibNotSet"), 1u);
    for (const auto& v : captured)
        EXPECT_EQ(Eeprom(v.first.toLatin1().constData()), v.second);
    // Gives late events of the finished job a chance to arrive; they must not bring up a box after
    // the tab was left.
    BenchSession::Spin(30);
    EXPECT_TRUE(boxes.Seen().empty());
    tab.reset();
}

// ---- a replay -------------------------------------------------------------------

// A recording shows the head's date as recorded; it cannot take a new one
// (the erase does not show), and its parameters can be saved.
TEST_F(CalibTabTest, ReplayShowsTheRecordedHead)
{
    QTemporaryDir dir;
    const QString recording = dir.filePath(QStringLiteral("calib.vtr"));
    // A recording as BenchSession::StartRecording makes it, of a head with a date.
    auto recorder = std::make_shared<InterfaceRecorder>(recording.toStdWString(), std::vector<std::string>{});
    ASSERT_TRUE(BenchSession::Connect("rdx", -2, 0, recorder));
    StoreDate(QDate(2023, 5, 4));
    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    {
        // The label, the EEPROM and the registers are all read once before the start mark, so the
        // recording holds the answers that the replayed tab asks for later.
        ELabelReader reader(DeviceManager::Instance()->GetInterface().get(), MappingFile::LocalPath());
        reader.CompleteRead();
        reader.GetSerialNumber(nullptr);
    }
    sensor->ReadAllEEProm();
    sensor->ReadAllRegisters();
    recorder->MarkRecordingStart();
    Build();
    tab->Activate();
    EXPECT_EQ(DateText(), DoneText(QDate(2023, 5, 4)));
    // The tab is closed before the recording is finished, so it no longer uses the connection.
    tab.reset();
    ASSERT_TRUE(BenchSession::FinishRecording());

    ASSERT_TRUE(BenchSession::OpenReplay(recording));
    Build();
    tab->Activate();
    EXPECT_EQ(DateText(), DoneText(QDate(2023, 5, 4)));
    {
        MessageBoxes boxes;
        Button("StartCalibButton")->click();
        BenchSession::Spin(30);
        EXPECT_EQ(boxes.Titles(), QStringLiteral("Error"));
        EXPECT_EQ(Button("StartCalibButton")->text(), CalibTab::StartText);
    }
    const QString path = dir.filePath(QStringLiteral("replayed.prm"));
    {
        SaveDialogAnswer answer(path);
        MessageBoxes boxes;
        ASSERT_TRUE(RunJob("SaveToFileButton"));
        ASSERT_TRUE(BenchSession::WaitUntil([&] { return !boxes.Seen().empty(); }));
        EXPECT_EQ(boxes.Titles(), QStringLiteral("Parameters saved!"));
    }
    std::string text;
    ASSERT_TRUE(CipherContainer::Read(QFile::encodeName(path).toStdString(), text));
    const QString content = QString::fromUtf8(text.c_str());
    // The newlines on both sides make each match a whole line: ";4" would otherwise also be found
    // in a longer number.
    EXPECT_TRUE(content.contains(QStringLiteral("\nSN;R40127A\n"))) << text;
    EXPECT_TRUE(content.contains(QStringLiteral("\nKGVPRES;142\n"))) << text;
    EXPECT_TRUE(content.contains(QStringLiteral("\nCalibDay;4\n"))) << text;
    tab->Deactivate();
}

} // namespace
