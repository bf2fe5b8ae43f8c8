// The DVX system tab on the dual-head bench: mode lamps, the stored head
// offset, the error graph over a flange turn, a replayed recording and the
// faults of a running worker.
#include "app/core/CoreTestEnvironment.h"

#include "app/BenchSession.h"
#include "app/core/ForwardingSensor.h"

#include "CurveData.h"
#include "DVXTab.h"
#include "LinearFilter.h"
#include "LinearGraph.h"
#include "LinearOverlay.h"
#include "Mapper.h"
#include "SignalLight.h"

#include <QElapsedTimer>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <memory>
#include <vector>

namespace {

using BenchSession::Spin;
using BenchSession::WaitUntil;

// Counts of 1/16384 of the dvx head's 500 um pitch, and the error the tab shows for them.
constexpr double PitchUm = 500.0;
// The tab shows half of the head difference: a full pitch of 16384 counts gives 250 um, and 2294
// counts give 35.0 um.
double ErrorUm(double counts)
{
    return counts * PitchUm / 16384 / 2;
}

// The connected sensor with faults of its own: FPGA parameters that cannot be
// read, and an external EEPROM that takes a write of STREF but reads it back
// wrong (the next read after a non-zero word returns it with bit 2 flipped).
// Set the faults before the sensor is adopted.
class FaultySensor : public ForwardingSensor {
public:
    using ForwardingSensor::ForwardingSensor;

    // A name listed here reads as an empty string, which toUInt() refuses; the inner sensor is not
    // asked at all.
    std::set<QString> unreadableFpga;
    bool misreadStrefAfterWrite = false;

    // Filled only while the tab's worker is paused (a save or a delete).
    std::vector<unsigned> written;       // every STREF word written
    // Holds the word before the bit flip, so a test can tell a bad read from a write that never
    // arrived.
    std::vector<unsigned> heldAtMisread; // what the EEPROM really held at each misread

    // The inner sensor is read first, so the true word is known before it is falsified: 0x8193
    // comes back as 0x8197.
    QVariant ReadExtEEProm(const QString& name) override
    {
        const QVariant value = m_inner->ReadExtEEProm(name);
        bool ok = false;
        const unsigned word = value.toUInt(&ok);
        // The exchange stands last in the condition, so a failed read or a read of another name
        // does not use up the armed fault. It also disarms in the same step, which makes the
        // misread happen once per write.
        if (ok && name == QLatin1String("STREF") && m_misreadNext.exchange(false)) {
            heldAtMisread.push_back(word);
            return QVariant(word ^ 0x0004u);
        }
        return value;
    }
    bool WriteExtEEProm(const QString& name, uint16_t value) override
    {
        const bool done = m_inner->WriteExtEEProm(name, value);
        if (done && name == QLatin1String("STREF")) {
            written.push_back(value);
            // A zero word disarms the fault, so the write that clears STREF after a failed save
            // reads back correctly.
            m_misreadNext = misreadStrefAfterWrite && value != 0;
        }
        return done;
    }

    QVariant ReadFpga(const QString& name) override
    {
        return unreadableFpga.count(name) ? QVariant(QString()) : m_inner->ReadFpga(name);
    }

private:
    // Atomic because arming and consuming may happen on different threads, the test's and the
    // worker's.
    std::atomic<bool> m_misreadNext{false};
};

// Fixture of the tests with a live tab; its name differs from the tested class DVXTab in case
// alone. The bench is one instance for the whole process, while the tab and the device manager are
// made anew for a test. Faults are usually set between SetUp and Start.
class DvxTab : public ::testing::Test {
public:
    vbench::Bench& bench = vbench::Bench::Instance();
    std::unique_ptr<DVXTab> tab;

    void SetUp() override { Connect(); }
    void TearDown() override
    {
        // The tab goes before the device manager, since a tab destroyed while active may still be
        // working through the sensor.
        tab.reset();
        DeviceManager::DeleteInstance();
    }
    // Runs inside SetUp, so a fatal failure here keeps the test body from running; TearDown still
    // follows.
    void Connect()
    {
        ASSERT_TRUE(BenchSession::Connect("dvx"));
        // A reference mark every 0.1 s, one flange turn in 100 s.
        bench.SetSpeed(0, 100.0);
    }
    // Connects again to the bench as it stands (after a replug, say).
    void Reconnect()
    {
        // The old manager still holds the connection from before the replug, so a fresh one has to
        // open the device.
        DeviceManager::DeleteInstance();
        ASSERT_EQ(DeviceManager::Instance()->ConnectDevice(QStringLiteral("CP2130"), 0, nullptr),
                  DeviceManager::Connected);
        ASSERT_TRUE(DeviceManager::Instance()->GetSensor()->Connect());
    }

    void Build()
    {
        tab = std::make_unique<DVXTab>();
        tab->resize(1101, 822);
        // The tab must really be shown: isVisible() is false for the children of a hidden window,
        // and the overlay and sign checks depend on it.
        tab->show();
    }
    // Built, then activated as the first tab of a fresh tab set.
    void Start()
    {
        Build();
        // Marks the next activation as one that must load the device data first; Activate() clears
        // the flag, even when the bridge is gone.
        tab->ReloadPending = true;
        tab->Activate();
    }

    // Finds a child by its Qt object name. A wrong name or type is reported with the name, but the
    // callers dereference the result directly, so the names used here must match those set in the
    // tab.
    template <class T>
    T* Get(const char* name) const
    {
        T* widget = tab->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    int Light(const char* name) const { return Get<SignalLight>(name)->state; }
    bool Enabled(const char* name) const { return Get<QWidget>(name)->isEnabled(); }
    QString Text(const char* name) const { return Get<QLabel>(name)->text(); }
    LinearGraph* Graph() const { return Get<LinearGraph>("ErrorGraph"); }

    // Copies the curve under the read lock and returns the copy, so callers can inspect the points
    // while the worker keeps adding new ones. The cast is unchecked and requires that the curve's
    // data is a CurveData.
    std::vector<QPointF> Points() const
    {
        SignalData& data = static_cast<CurveData*>(Graph()->GetCurve()->data())->GetSignalData();
        std::vector<QPointF> points;
        data.LockForRead();
        for (size_t i = 0; i < data.Size(); ++i)
            points.push_back(data.Value(i));
        data.Unlock();
        return points;
    }
    size_t PointCount() const { return Points().size(); }
    // Counts all points on the curve, not new ones. To prove that sampling goes on, take
    // PointCount() first and wait for that number plus a few.
    bool WaitForPoints(size_t count, int timeoutMs = 5000)
    {
        return WaitUntil([&] { return PointCount() >= count; }, timeoutMs);
    }
    // The axis as the next refresh draws it.
    double AxisTop() const
    {
        // The scale division is that of the last axis update, so without the replot a range that
        // has just grown would still read as the old one.
        Graph()->replot();
        return Graph()->axisScaleDiv(QwtPlot::yLeft).upperBound();
    }
    double AxisBottom() const
    {
        Graph()->replot();
        return Graph()->axisScaleDiv(QwtPlot::yLeft).lowerBound();
    }
    bool OverlayShown() const
    {
        // A graph that has no filter yet counts as not covered.
        LinearOverlay* overlay = Graph()->GetFilter() ? Graph()->GetFilter()->GetOverlay() : nullptr;
        return overlay && overlay->isVisible();
    }

    // Looks the address up in the connected sensor's FPGA mapping, so the tests hold no register
    // numbers of their own. It needs a connected sensor, which rules out calling it after the
    // manager was deleted.
    static unsigned Address(const char* name)
    {
        return static_cast<unsigned>(
            DeviceManager::Instance()->GetSensor()->GetMapping(1)->at(name).RegisterAddress);
    }
    // Returns the whole 16-bit register, which may hold more than the named field; callers mask
    // out the part they mean.
    uint16_t FpgaWord(const char* name) const { return bench.FpgaRegister(0, static_cast<uint8_t>(Address(name))); }
    uint16_t ExtWord(unsigned address) const
    {
        // Words lie low byte first: 0x8193 is 0x93 at address 16 and 0x81 at address 17.
        return static_cast<uint16_t>(bench.ExtEeprom(0, address) | bench.ExtEeprom(0, address + 1) << 8);
    }
    // Writes the bench's memory directly, past the sensor, so it also works where no transfer
    // should be seen or could succeed.
    void SetExtWord(unsigned address, uint16_t value)
    {
        bench.SetExtEeprom(0, address, static_cast<uint8_t>(value & 0xFF));
        bench.SetExtEeprom(0, address + 1, static_cast<uint8_t>(value >> 8));
    }
    static constexpr unsigned Stref = 16, Indiff = 18; // bytes of the external EEPROM

    // Writes a grating-period code into the label of both heads.
    static void SetGratingCode(unsigned code)
    {
        // The mapper gets a raw pointer, so this shared pointer has to outlive it.
        std::shared_ptr<DataInterface> device = DeviceManager::Instance()->GetInterface();
        Mapper mapper(device.get());
        ASSERT_TRUE(mapper.LoadConfiguration(MappingFile::LocalPath()));
        ASSERT_TRUE(mapper.LoadMapping("Label_Version_1"));
        // Head 1 comes first, which leaves head 0 selected for whatever reads the device next.
        for (uint8_t head : {1, 0}) {
            ASSERT_TRUE(device->SetJ5ID(head));
            ASSERT_TRUE(mapper.WriteEEProm("Teilungsperiode", static_cast<uint16_t>(code)));
        }
    }

    // Also serves as the sign that a first status refresh has reached the lamps; checks made
    // earlier could see the initial state of the widgets.
    bool WaitForDualMode() { return WaitUntil([&] { return Light("DualModeLight") == Green; }); }

    // Puts a FaultySensor with the faults that prepare sets around the connected one.
    std::shared_ptr<FaultySensor> faulty;
    // The wrapper keeps the sensor that was connected as its inner one and forwards to it. In
    // tests that do not call this, faulty stays null, which SaveOffset uses to decide whether the
    // wrapper's records can be checked.
    void UseFaultySensor(const std::function<void(FaultySensor&)>& prepare)
    {
        DeviceManager* manager = DeviceManager::Instance();
        faulty = std::make_shared<FaultySensor>(manager->GetSensor());
        prepare(*faulty);
        // Adopted after prepare has run: from here on the worker may read through the wrapper, and
        // its fault settings have no lock.
        manager->Adopt(manager->GetInterface(), faulty);
    }
    // A widget's rectangle in the tab's coordinates.
    QRect OnTab(const QWidget* widget) const { return QRect(widget->mapTo(tab.get(), QPoint(0, 0)), widget->size()); }
};

// ---- label text -------------------------------------------------------------

struct GratingText {
    const wchar_t* text;
    // In um; 0 stands for a text that names no known period.
    int period;
};

class DvxGratingText : public ::testing::TestWithParam<GratingText> {};

TEST_P(DvxGratingText, FirstListedPeriodWins)
{
    EXPECT_EQ(DVXTab::GratingPeriodFromText(QString::fromWCharArray(GetParam().text)), GetParam().period);
}

// "1500" is not a listed period but contains 500, so a match inside a longer number counts. A text
// without a match, the empty one included, gives 0.
INSTANTIATE_TEST_SUITE_P(Texts, DvxGratingText,
                         ::testing::Values(GratingText{L"500 \u00B5m", 500}, GratingText{L"1000 \u00B5m", 1000},
                                           GratingText{L"3000 \u00B5m", 3000}, GratingText{L"1500", 500},
                                           GratingText{L"Unknown", 0}, GratingText{L"", 0}));

// ---- the device side of a tick, on a scripted sensor -------------------------

// Answers named FPGA reads from scripted values (one after the other, the
// last one repeating) and logs every access in order.
class ScriptedSensor : public Sensor {
public:
    std::map<QString, std::vector<unsigned>> values;
    // Read faults are entered under the parameter name, write faults as "write " plus the name, so
    // the two can fail independently.
    std::set<QString> failing;
    // Takes FPGA reads and writes, in call order and including those that fail, because the entry
    // is made before the outcome is decided. The other overrides leave no trace.
    std::vector<std::string> log;

    QVariant ReadFpga(const QString& name) override
    {
        log.push_back("R " + name.toStdString());
        auto it = values.find(name);
        // A name without scripted values fails just like one listed as failing, so an unexpected
        // read cannot pass as a zero.
        if (failing.count(name) || it == values.end() || it->second.empty())
            return QVariant(QString());
        const unsigned value = it->second.front();
        // The last value is never removed: {1, 0} answers 1 once and then 0 on each later read.
        if (it->second.size() > 1)
            it->second.erase(it->second.begin());
        return QVariant(value);
    }
    bool WriteFpga(const QString& name, uint8_t value) override
    {
        log.push_back("W " + name.toStdString() + "=" + std::to_string(value));
        return !failing.count("write " + name);
    }

    // The remaining overrides are there to satisfy the abstract interface. Their reads come back
    // empty and their writes fail, so a tested function that came to depend on one of them would
    // see a broken device.
    bool Connect() override { return true; }
    bool Disconnect() override { return true; }
    bool IsConnected() override { return true; }
    bool Reset() override { return true; }
    std::vector<SignalSample> ReadSinCosRef() override { return {}; }
    std::vector<SignalSample> ReadSinCos() override { return {}; }
    std::vector<SignalSample> ReadRef() override { return {}; }
    void GetSignalLimits(double*, double*, double*, double*) override {}
    float GetHealth(const QString&, bool*) override { return 0; }
    QVariant ReadRegister(const QString&) override { return QVariant(QString()); }
    QVariant ReadEEProm(const QString&) override { return QVariant(QString()); }
    bool WriteEEProm(const QString&, uint16_t) override { return false; }
    QVariant ReadExtEEProm(const QString&) override { return QVariant(QString()); }
    bool WriteExtEEProm(const QString&, uint16_t) override { return false; }
    bool ReadAllRegisters() override { return false; }
    bool ReadAllEEProm() override { return false; }
    bool ReadAllFpga() override { return false; }
    bool SetJ5ID(uint8_t) override { return false; }
    const SystemTypeConfig& GetSystemTypeConfig() override { return m_config; }
    const ParameterMap* GetMapping(int) override { return nullptr; }
    int GetPlatineType() override { return DvxPlatine; }

private:
    SystemTypeConfig m_config;
};

using Log = std::vector<std::string>;
// Position and difference must belong to the same instant, so both reads lie between freeze and
// release. The log is compared as a whole: a missing release, an extra read or a swapped order
// fails the case.
const Log Bracket = {"W FreezeRegister=1", "R cumm_head_diff", "R exc_total_pos", "W FreezeRegister=0"};

struct SampleCase {
    const char* name;
    // Raw register contents: the difference is a 16-bit two's complement number, so 0xFF9C means
    // -100.
    unsigned difference, position;
    // Null when nothing fails; otherwise an entry for ScriptedSensor::failing.
    const char* failing;
    int grating;
    Log log;
    bool taken;
    // Degrees of the turn and um of error; looked at just when a sample was taken.
    double x, y;
};

void PrintTo(const SampleCase& c, std::ostream* os)
{
    *os << c.name;
}

class DvxSample : public ::testing::TestWithParam<SampleCase> {};

TEST_P(DvxSample, InsideTheFreezeBracket)
{
    const SampleCase& c = GetParam();
    ScriptedSensor sensor;
    sensor.values["cumm_head_diff"] = {c.difference};
    sensor.values["exc_total_pos"] = {c.position};
    if (c.failing)
        sensor.failing.insert(c.failing);
    // A turn of 20000 pitches in counts, so position 5000 * 16384 lies at a quarter of it, 90
    // degrees.
    const uint64_t turn = 20000ull * 16384;
    const DVXTab::ErrorPoint point = DVXTab::AcquireErrorSample(sensor, turn, c.grating);
    EXPECT_EQ(sensor.log, c.log);
    EXPECT_EQ(point.taken, c.taken);
    if (c.taken) {
        EXPECT_NEAR(point.x, c.x, 1e-9);
        EXPECT_NEAR(point.y, c.y, 1e-3);
    }
}

// For quarterTurn, 100 counts * 1000 um / 16384 / 2 is 3.052 um; for negative, -100 counts at 500
// um give -1.526 um. A failed read still ends with the release, whereas a failed freeze ends at
// once, with no read and no release. Position zero is read properly but yields no sample.
INSTANTIATE_TEST_SUITE_P(
    Cases, DvxSample,
    ::testing::Values(
        SampleCase{"quarterTurn", 100, 5000u * 16384, nullptr, 1000, Bracket, true, 90.0, 3.052},
        SampleCase{"negative", 0xFF9C, 15000u * 16384, nullptr, 500, Bracket, true, 270.0, -1.526},
        SampleCase{"positionZero", 100, 0, nullptr, 500, Bracket, false, 0, 0},
        SampleCase{"differenceFails", 100, 1, "cumm_head_diff", 500,
                   {"W FreezeRegister=1", "R cumm_head_diff", "W FreezeRegister=0"}, false, 0, 0},
        SampleCase{"positionFails", 100, 1, "exc_total_pos", 500, Bracket, false, 0, 0},
        SampleCase{"freezeFails", 100, 1, "write FreezeRegister", 500, {"W FreezeRegister=1"}, false, 0, 0}),
    [](const ::testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.name); });

struct StatusCase {
    const char* name;
    // The answers to successive reads of ERROR, before and after the acknowledgement.
    std::vector<unsigned> error;
    const char* failing;
    Log log;
    // When read is false, the status as a whole is invalid and its other fields are not checked.
    bool read, isError;
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

class DvxStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(DvxStatus, ReadInOrder)
{
    const StatusCase& c = GetParam();
    ScriptedSensor sensor;
    // ri_valid has just bit 16 set, so a check of the full word against zero would wrongly report
    // a valid reference mark.
    sensor.values = {{"ri_abst", {5}}, {"ri_valid", {0x10000}}, {"diff_ri", {403}}, {"sync_en", {1}},
                     {"ERROR", c.error}, {"INCFG", {3}}};
    if (c.failing)
        sensor.failing.insert(c.failing);
    const DVXTab::Status status = DVXTab::ReadStatus(sensor);
    EXPECT_EQ(sensor.log, c.log);
    EXPECT_EQ(status.read, c.read);
    if (c.read) {
        EXPECT_EQ(status.error, c.isError);
        EXPECT_FALSE(status.riValid) << "only the low 16 bits count";
        EXPECT_TRUE(status.syncEnabled);
        EXPECT_EQ(status.inputConfig, 3u);
    }
}

const Log Head = {"R ri_abst", "R ri_valid", "R diff_ri", "R sync_en", "R ERROR"};
// Takes the log by value, so the shared Head stays unchanged for the next case.
Log With(Log log, const Log& tail)
{
    log.insert(log.end(), tail.begin(), tail.end());
    return log;
}

// A non-zero ERROR is acknowledged by writing 1 and read once more, and that second value decides:
// {1, 0} ends without error, {4, 4} with one. The first parameter that cannot be read ends the
// sequence, so after diff_ri fails nothing further is accessed.
INSTANTIATE_TEST_SUITE_P(
    Cases, DvxStatus,
    ::testing::Values(StatusCase{"noError", {0}, nullptr, With(Head, {"R INCFG"}), true, false},
                      StatusCase{"acknowledged", {1, 0}, nullptr, With(Head, {"W ERROR=1", "R ERROR", "R INCFG"}),
                                 true, false},
                      StatusCase{"persists", {4, 4}, nullptr, With(Head, {"W ERROR=1", "R ERROR", "R INCFG"}), true,
                                 true},
                      StatusCase{"diffRiFails", {0}, "diff_ri", {"R ri_abst", "R ri_valid", "R diff_ri"}, false, false},
                      StatusCase{"incfgFails", {0}, "INCFG", With(Head, {"R INCFG"}), false, false}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// ---- graph enabled or not ---------------------------------------------------

struct GraphCase {
    const char* name;
    // Runs after the bench is connected and before the tab exists, so the first activation already
    // finds the changed device.
    std::function<void(DvxTab&)> prepare;
    bool enabled;
};

void PrintTo(const GraphCase& c, std::ostream* os)
{
    *os << c.name;
}

class DvxGraphCases : public DvxTab, public ::testing::WithParamInterface<GraphCase> {};

// The graph needs TOTAL_PITCHES in 1..35000 and a known grating period; the
// status and the offset functions work either way.
TEST_P(DvxGraphCases, GraphAndOverlay)
{
    GetParam().prepare(*this);
    Start();
    ASSERT_TRUE(WaitForDualMode());
    EXPECT_TRUE(WaitUntil([&] { return Enabled("SaveButton"); })) << "offset functions work without the graph";
    // Gives updates that are still queued time to arrive before the graph's state is compared.
    Spin(50);
    EXPECT_EQ(Graph()->isEnabled(), GetParam().enabled);
    EXPECT_EQ(Enabled("ResetGraphButton"), GetParam().enabled);
    EXPECT_EQ(OverlayShown(), !GetParam().enabled);
    EXPECT_EQ(Graph()->IsRunning(), GetParam().enabled);
    if (GetParam().enabled) {
        EXPECT_TRUE(WaitForPoints(5));
    } else {
        // The absence of points can be shown only by waiting; dual-head mode is already on, so
        // samples would be due in this time.
        Spin(500);
        EXPECT_EQ(PointCount(), 0u);
    }
}

// The pitch cases sit on both sides of the limits: 0 and 35001 switch the graph off, 35000 still
// runs. Of the label codes, 1 leads to a known period and 3 does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, DvxGraphCases,
    ::testing::Values(
        GraphCase{"bench", [](DvxTab&) {}, true},
        GraphCase{"pitches0", [](DvxTab& t) { ASSERT_TRUE(t.bench.SetFpgaField(0, "TOTAL_PITCHES", 0)); }, false},
        GraphCase{"pitches35000", [](DvxTab& t) { ASSERT_TRUE(t.bench.SetFpgaField(0, "TOTAL_PITCHES", 35000)); },
                  true},
        GraphCase{"pitches35001", [](DvxTab& t) { ASSERT_TRUE(t.bench.SetFpgaField(0, "TOTAL_PITCHES", 35001)); },
                  false},
        GraphCase{"unknownGrating", [](DvxTab&) { DvxTab::SetGratingCode(3); }, false},
        GraphCase{"grating1000", [](DvxTab&) { DvxTab::SetGratingCode(1); }, true},
        GraphCase{"corruptLabel",
                  [](DvxTab& t) {
                      // Both labels are damaged, so neither can supply a grating period.
                      t.bench.CorruptLabel(0, 0);
                      t.bench.CorruptLabel(0, 1);
                  },
                  false}),
    [](const ::testing::TestParamInfo<GraphCase>& info) { return std::string(info.param.name); });

// ---- error and input configuration ------------------------------------------

struct ErrorCase {
    const char* name;
    bool persists; // held against the acknowledgement
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class DvxErrorCases : public DvxTab, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(DvxErrorCases, AcknowledgedOnce)
{
    // SetFpgaRegister holds the register at its value, so the tab's write of 1 cannot clear it.
    // SetFpgaField sets the bit as the device would, and the acknowledgement takes it away.
    if (GetParam().persists)
        bench.SetFpgaRegister(0, static_cast<uint8_t>(Address("ERROR")), 1);
    else
        ASSERT_TRUE(bench.SetFpgaField(0, "ERROR", 1));
    Start();
    if (!GetParam().persists) {
        ASSERT_TRUE(WaitForDualMode());
        EXPECT_EQ(Light("ErrorModeLight"), Off);
        EXPECT_EQ(FpgaWord("ERROR") & 1, 0) << "acknowledged";
        EXPECT_TRUE(WaitForPoints(3));
        return;
    }
    ASSERT_TRUE(WaitUntil([&] { return Light("ErrorModeLight") == Red; }));
    // About one more status refresh: the red lamp must survive it and not flicker back to a mode
    // lamp.
    Spin(500);
    EXPECT_EQ(Light("ErrorModeLight"), Red);
    EXPECT_EQ(Light("DualModeLight"), Off);
    EXPECT_EQ(Light("SingleModeLight"), Off);
    EXPECT_EQ(Light("OffsetAvailableLight"), Off);
    EXPECT_FALSE(Enabled("SaveButton"));
    EXPECT_EQ(PointCount(), 0u) << "no samples while the error stands";
}

INSTANTIATE_TEST_SUITE_P(Cases, DvxErrorCases,
                         ::testing::Values(ErrorCase{"clears", false}, ErrorCase{"persists", true}),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// INCFG is 2 before the tab has ever seen dual-head mode, so the dual-mode and error widgets are
// disabled, not merely dark, and sampling never begins. DualModeSeenEarlierKeepsSampling covers
// the same value arriving later.
TEST_F(DvxTab, PermanentSingleHeadFromTheStart)
{
    ASSERT_TRUE(bench.SetFpgaField(0, "INCFG", 2));
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Light("SingleModeLight") == Yellow; }));
    EXPECT_EQ(Text("SingleModeLabel"), "DVX is in permanent single head mode");
    for (const char* name : {"DualModeLabel", "DualModeLight", "ErrorModeLight", "ErrorModeLabel"})
        EXPECT_FALSE(Enabled(name)) << name;
    // Longer than one status refresh, so a refresh that wrongly started the sampling would show
    // up.
    Spin(600);
    EXPECT_EQ(PointCount(), 0u);
    EXPECT_EQ(Light("DualModeLight"), Off);
}

// Once dual-head mode has been seen, a change of INCFG to 2 alters the label text but must not
// stop the curve.
TEST_F(DvxTab, DualModeSeenEarlierKeepsSampling)
{
    Start();
    ASSERT_TRUE(WaitForPoints(3));
    ASSERT_TRUE(bench.SetFpgaField(0, "INCFG", 2));
    ASSERT_TRUE(WaitUntil([&] { return Text("SingleModeLabel") == "DVX is in permanent single head mode"; }));
    // Counted after the label has changed, so points from before the switch cannot satisfy the
    // wait below.
    const size_t seen = PointCount();
    EXPECT_TRUE(WaitForPoints(seen + 5));
}

// Before the first reference mark the heads are not synchronised: the tab
// waits in single-head mode and samples nothing; the first mark ends that.
TEST_F(DvxTab, WaitingForRiUntilTheFirstMark)
{
    // At standstill no mark can pass, which keeps the heads unsynchronised for as long as the test
    // needs.
    bench.SetSpeed(0, 0);
    ASSERT_TRUE(std::isnan(bench.DvxReference(0))) << "no mark passed yet";
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Light("SingleModeLight") == Yellow; }));
    Spin(1000); // two more status refreshes
    EXPECT_EQ(Light("SingleModeLight"), Yellow);
    EXPECT_EQ(Text("SingleModeLabel"), "Single Head Mode / Waiting for RI");
    EXPECT_EQ(Light("DualModeLight"), Off) << "sync_en is 0";
    EXPECT_EQ(Light("ErrorModeLight"), Off);
    EXPECT_EQ(Light("OffsetAvailableLight"), Off) << "no reference mark latched";
    EXPECT_FALSE(Enabled("SaveButton"));
    EXPECT_EQ(PointCount(), 0u);

    // Motion alone must bring the tab into dual-head mode; it is neither activated again nor
    // reloaded.
    bench.SetSpeed(0, 100.0);
    ASSERT_TRUE(WaitForDualMode());
    EXPECT_EQ(Light("SingleModeLight"), Off);
    EXPECT_TRUE(WaitForPoints(5));
    EXPECT_TRUE(WaitUntil([&] { return Enabled("SaveButton"); }));
}

// Synchronisation lost with both heads configured: single-head mode, no
// samples, although the last refresh saw dual-head mode.
TEST_F(DvxTab, SyncOffLeavesDualMode)
{
    Start();
    ASSERT_TRUE(WaitForDualMode());
    ASSERT_TRUE(WaitForPoints(3));
    const uint8_t flags = static_cast<uint8_t>(Address("sync_en"));
    // The register is shared with other flags, so the one bit is cleared and the rest written
    // back: 3 would become 1.
    bench.SetFpgaRegister(0, flags, static_cast<uint16_t>(FpgaWord("sync_en") & ~2u)); // sync_en is bit 1
    ASSERT_TRUE(WaitUntil([&] { return Light("SingleModeLight") == Yellow; }));
    EXPECT_EQ(Light("DualModeLight"), Off);
    // Lets a sample that was under way when the mode changed reach the curve before the count is
    // taken.
    Spin(100);
    const size_t seen = PointCount();
    Spin(500);
    EXPECT_EQ(PointCount(), seen) << "no samples without synchronised heads";
    EXPECT_EQ(Light("DualModeLight"), Off);
}

// ---- firmware revision ------------------------------------------------------

struct FirmwareCase {
    const char* name;
    uint16_t revision;
    // The revision read fails although the bench has a usable revision set.
    bool unreadable;
    bool offsetFunctions;
};

void PrintTo(const FirmwareCase& c, std::ostream* os)
{
    *os << c.name;
}

class DvxFirmwareCases : public DvxTab, public ::testing::WithParamInterface<FirmwareCase> {};

// Activates in separate steps, not through Start(), so that the transfer fault can be placed
// between building the tab and its first read.
TEST_P(DvxFirmwareCases, OffsetFunctions)
{
    // With an offset stored, the delete button and the stored lamp would be on; finding them off
    // therefore shows the effect of the firmware and not of an empty EEPROM.
    SetExtWord(Stref, 0x8193); // an offset is stored
    bench.SetDvxFirmwareRevision(0, GetParam().revision);
    Build();
    if (GetParam().unreadable)
        bench.FailTransfers(1, -1); // the first read of the activation
    tab->ReloadPending = true;
    tab->Activate();
    ASSERT_TRUE(WaitForDualMode());
    Spin(500);
    const bool on = GetParam().offsetFunctions;
    EXPECT_EQ(Get<QWidget>("OffsetWarningLabel")->isHidden(), on);
    EXPECT_EQ(Get<QWidget>("OffsetWarningSign")->isHidden(), on);
    for (const char* name : {"OffsetAvailableLabel", "OffsetAvailableLight", "OffsetStoredLabel", "OffsetStoredLight"})
        EXPECT_EQ(Enabled(name), on) << name;
    EXPECT_EQ(Enabled("SaveButton"), on);
    EXPECT_EQ(Light("OffsetAvailableLight"), on ? Green : Off);
    EXPECT_EQ(Enabled("DeleteButton"), on) << "nothing to delete on firmware without offsets";
    EXPECT_EQ(Light("OffsetStoredLight"), on ? Green : Off);
    // Neither activating the tab nor switching the functions off may touch the stored word.
    EXPECT_EQ(ExtWord(Stref), 0x8193);
}

// Revisions 6 and 7 lie on either side of the limit. One that cannot be read counts as firmware
// without offset functions, although the bench holds 0x0213 in that case too.
INSTANTIATE_TEST_SUITE_P(
    Revisions, DvxFirmwareCases,
    ::testing::Values(FirmwareCase{"unreadable", 0x0213, true, false}, FirmwareCase{"six", 6, false, false},
                      FirmwareCase{"seven", 7, false, true}, FirmwareCase{"bench", 0x0213, false, true}),
    [](const ::testing::TestParamInfo<FirmwareCase>& info) { return std::string(info.param.name); });

// ---- save and delete --------------------------------------------------------

struct SaveCase {
    const char* name;
    // Applied once saving is possible and before the click, so the activation itself runs on a
    // healthy device.
    std::function<void(DvxTab&)> fault;
    const char* error; // null: stored
};

void PrintTo(const SaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class DvxSaveCases : public DvxTab, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(DvxSaveCases, SaveOffset)
{
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Enabled("SaveButton"); }));
    bench.SetSpeed(0, 0); // diff_ri stays put
    Spin(50);
    // Bit 15 marks the word as a stored offset, the lower bits are diff_ri: 403 is 0x0193 and is
    // stored as 0x8193.
    const uint16_t expected = static_cast<uint16_t>(FpgaWord("diff_ri") | 0x8000);
    GetParam().fault(*this);
    // click() returns after the save has finished, so the checks below need no wait.
    Get<QPushButton>("SaveButton")->click();
    if (!GetParam().error) {
        EXPECT_EQ(ExtWord(Stref), expected);
        bool ok = false;
        // Read through the sensor as well, to show that its mapping finds the same word that the
        // bench's memory holds.
        EXPECT_EQ(DeviceManager::Instance()->GetSensor()->ReadExtEEProm("STREF").toUInt(&ok), expected);
        EXPECT_TRUE(ok);
        EXPECT_EQ(Light("OffsetStoredLight"), Yellow) << "just stored";
        EXPECT_TRUE(Enabled("DeleteButton"));
        EXPECT_TRUE(Get<QWidget>("OffsetErrorLabel")->isHidden());
        // Called by name instead of waiting for the tab to end the yellow phase on its own.
        ASSERT_TRUE(QMetaObject::invokeMethod(tab.get(), "DisableStorageOpLight"));
        EXPECT_TRUE(WaitUntil([&] { return Light("OffsetStoredLight") == Green; }));
    } else {
        EXPECT_EQ(ExtWord(Stref), 0) << "not left half-stored";
        EXPECT_FALSE(Get<QWidget>("OffsetErrorLabel")->isHidden());
        EXPECT_FALSE(Get<QWidget>("OffsetErrorSign")->isHidden());
        EXPECT_EQ(Text("OffsetErrorLabel"), GetParam().error);
        EXPECT_EQ(Light("OffsetStoredLight"), Off);
        EXPECT_FALSE(Enabled("DeleteButton"));
        // Set just in the readBackWrong case. There the EEPROM did hold the offset, so the zero
        // found above can only come from the tab's second write.
        if (faulty) {
            EXPECT_EQ(faulty->heldAtMisread, std::vector<unsigned>{expected}) << "the EEPROM took the write";
            EXPECT_EQ(faulty->written, (std::vector<unsigned>{expected, 0})) << "and the tab cleared it";
        }
    }
    // The flange stands still since the start of the save, yet points must keep coming: a sample
    // does not depend on movement. This also shows that the worker paused for the save runs again.
    const size_t seen = PointCount();
    EXPECT_TRUE(WaitForPoints(seen + 3)) << "sampling goes on";
}

// A protected EEPROM accepts the write without reporting an error and keeps its old content, so
// the read-back alone reveals it. A busy one makes the write itself fail, which gives the other
// message.
INSTANTIATE_TEST_SUITE_P(
    Cases, DvxSaveCases,
    ::testing::Values(SaveCase{"stored", [](DvxTab&) {}, nullptr},
                      SaveCase{"readBackDiffers", [](DvxTab& t) { t.bench.ProtectExtEeprom(0, true); },
                               "Offset not stored: STREF read back differs!"},
                      SaveCase{"readBackWrong",
                               [](DvxTab& t) { t.UseFaultySensor([](FaultySensor& f) { f.misreadStrefAfterWrite = true; }); },
                               "Offset not stored: STREF read back differs!"},
                      SaveCase{"writeFails", [](DvxTab& t) { t.bench.ExtEepromStaysBusy(0, true); },
                               "Offset not stored: writing STREF failed!"}),
    [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

TEST_F(DvxTab, DeleteOffset)
{
    SetExtWord(Stref, 0x8193);
    // Deleting must clear this second word along with STREF, so it starts out non-zero.
    SetExtWord(Indiff, 0x1234);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Enabled("DeleteButton"); }));
    EXPECT_EQ(Light("OffsetStoredLight"), Green);
    Get<QPushButton>("DeleteButton")->click();
    EXPECT_EQ(ExtWord(Stref), 0);
    EXPECT_EQ(ExtWord(Indiff), 0);
    EXPECT_EQ(Light("OffsetStoredLight"), Off);
    EXPECT_FALSE(Enabled("DeleteButton"));
    EXPECT_TRUE(Get<QWidget>("OffsetErrorLabel")->isHidden());
}

// Three clicks on the same tab: a write that has no effect, a write that fails, and one that
// works. The offset survives the first two, so the delete button has to stay usable.
TEST_F(DvxTab, DeleteThatFailsShowsWhy)
{
    SetExtWord(Stref, 0x8193);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Enabled("DeleteButton"); }));
    bench.ProtectExtEeprom(0, true);
    Get<QPushButton>("DeleteButton")->click();
    EXPECT_EQ(Text("OffsetErrorLabel"), "Offset not deleted: STREF still holds an offset!");
    EXPECT_EQ(Light("OffsetStoredLight"), Green);
    // Protection is lifted before the EEPROM is made busy, which leaves a single cause for the
    // second message.
    bench.ProtectExtEeprom(0, false);
    bench.ExtEepromStaysBusy(0, true);
    Get<QPushButton>("DeleteButton")->click();
    EXPECT_EQ(Text("OffsetErrorLabel"), "Offset not deleted: writing STREF failed!");
    bench.ExtEepromStaysBusy(0, false);
    // A successful delete must also take away the message of the failed attempt before it.
    Get<QPushButton>("DeleteButton")->click();
    EXPECT_TRUE(Get<QWidget>("OffsetErrorLabel")->isHidden());
    EXPECT_EQ(ExtWord(Stref), 0);
}

// ---- cover of a disabled graph, information sign ----------------------------

// The cover lies on the canvas, not on the Reset Graph row above it, and
// follows the canvas when the tab is resized.
TEST_F(DvxTab, CoverLiesOnTheCanvas)
{
    ASSERT_TRUE(bench.SetFpgaField(0, "TOTAL_PITCHES", 0));
    Start();
    ASSERT_TRUE(WaitUntil([&] { return OverlayShown(); }));
    // Grows and then returns to the first size, so that shrinking is tested as well.
    for (const QSize size : {QSize(1101, 822), QSize(1400, 1000), QSize(1101, 822)}) {
        tab->resize(size);
        Spin(100);
        // Both rectangles are converted to the tab's coordinates, since geometry() is relative to
        // a widget's own parent and could not be compared directly.
        const QRect cover = OnTab(Graph()->GetFilter()->GetOverlay());
        EXPECT_EQ(cover, OnTab(Graph()->canvas())) << size.width() << " x " << size.height();
        EXPECT_FALSE(cover.intersects(OnTab(Get<QWidget>("ResetGraphButton")))) << size.width();
    }
}

// On firmware without the offset functions the information sign shows the
// box's background around it, as the other tabs' signs do.
TEST_F(DvxTab, InformationSignIsTransparent)
{
    bench.SetDvxFirmwareRevision(0, 6);
    Start();
    Spin(50);
    const QWidget* sign = Get<QGraphicsView>("OffsetWarningSign");
    ASSERT_TRUE(sign->isVisible());
    const QImage image = tab->grab().toImage();
    // Three pixels above the view, so on the box itself. The offsets assume that one widget unit
    // is one image pixel.
    const QRgb background = image.pixel(sign->mapTo(tab.get(), QPoint(25, -3)));
    EXPECT_EQ(image.pixel(sign->mapTo(tab.get(), QPoint(1, 1))), background) << "corner of the view";
    EXPECT_EQ(image.pixel(sign->mapTo(tab.get(), QPoint(48, 48))), background) << "corner of the view";
    // Left of the middle at half height, inside the disc. The check below asks for clearly more
    // blue than red and no exact colour, so smoothing or a slightly different shade does not
    // matter.
    const QRgb disc = image.pixel(sign->mapTo(tab.get(), QPoint(10, 25)));
    EXPECT_GT(qBlue(disc), qRed(disc) + 60) << "the blue sign is drawn";
}

// ---- error curve ------------------------------------------------------------

TEST_F(DvxTab, ErrorValuesGrowTheAxisUntilReset)
{
    Start();
    ASSERT_TRUE(WaitForPoints(1));
    const uint8_t difference = static_cast<uint8_t>(Address("cumm_head_diff"));
    // The bench holds this value against the turning flange, so the samples that follow all show
    // the same error.
    bench.SetFpgaRegister(0, difference, 2294); // 35.0 um
    ASSERT_TRUE(WaitUntil([&] { return AxisTop() > 40; }));
    // The axis starts at +/-30 and leaves 10 um beyond the extreme value: 35.0 um puts the top at
    // about 45, and -45.0 um later puts the bottom at about -55.
    EXPECT_NEAR(AxisTop(), ErrorUm(2294) + 10, 1e-9);
    EXPECT_DOUBLE_EQ(AxisBottom(), -30);
    bench.SetFpgaRegister(0, difference, static_cast<uint16_t>(-2950)); // -45.0 um
    ASSERT_TRUE(WaitUntil([&] { return AxisBottom() < -50; }));
    EXPECT_NEAR(AxisBottom(), ErrorUm(-2950) - 10, 1e-9);
    EXPECT_NEAR(AxisTop(), ErrorUm(2294) + 10, 1e-9) << "the range only grows";

    // 100 counts are about 1.5 um, well inside the default range. The pause lets samples of the
    // large value pass, since one arriving after the reset would widen the axis again.
    bench.SetFpgaRegister(0, difference, 100);
    Spin(50);
    Get<QPushButton>("ResetGraphButton")->click();
    // Checked before the event loop runs again, so no new point can have been added yet.
    EXPECT_EQ(PointCount(), 0u);
    EXPECT_DOUBLE_EQ(AxisTop(), 30);
    EXPECT_DOUBLE_EQ(AxisBottom(), -30);
    EXPECT_TRUE(WaitForPoints(2)) << "the curve fills again";
    EXPECT_DOUBLE_EQ(AxisTop(), 30);
}

TEST_F(DvxTab, LongSessionKeepsTheNewestPoints)
{
    // Built but not activated: no worker adds points of its own, so the count is exact.
    Build();
    // 22001 points go in and 20000 stay, so the oldest 2001 (indices 0 to 2000) are dropped and
    // index 2001 becomes the first.
    for (int i = 0; i < 22001; ++i)
        ASSERT_TRUE(QMetaObject::invokeMethod(tab.get(), "AddErrorPoint", Qt::DirectConnection,
                                              Q_ARG(double, i * 0.01), Q_ARG(double, 1.0)));
    const std::vector<QPointF> points = Points();
    ASSERT_EQ(points.size(), 20000u);
    EXPECT_DOUBLE_EQ(points.front().x(), 2001 * 0.01);
    EXPECT_DOUBLE_EQ(points.back().x(), 22000 * 0.01);
}

TEST_F(DvxTab, SampleAtPositionZeroIsSkipped)
{
    Start();
    ASSERT_TRUE(WaitForPoints(1));
    const uint8_t position = static_cast<uint8_t>(Address("exc_total_pos"));
    bench.SetFpgaRegister(0, position, 0);
    // The position spans two registers. Both must be zero, or the combined value would still count
    // as a valid position.
    bench.SetFpgaRegister(0, static_cast<uint8_t>(position + 1), 0);
    Spin(100);
    const size_t seen = PointCount();
    Spin(400);
    EXPECT_EQ(PointCount(), seen);
}

// A sample whose difference or position cannot be read is dropped, and the
// FPGA is not left frozen: its counters run on for the status and other tabs.
class DvxUnreadableSample : public DvxTab, public ::testing::WithParamInterface<const char*> {};

TEST_P(DvxUnreadableSample, LeavesTheFpgaRunning)
{
    Start();
    ASSERT_TRUE(WaitForPoints(3));
    // Swapped in while the worker is running, so the fault begins in the middle of a session.
    UseFaultySensor([](FaultySensor& f) { f.unreadableFpga.insert(QString::fromLatin1(GetParam())); });
    Spin(100);
    const size_t seen = PointCount();
    // Read from the bench and not through the sensor, which would refuse this very name in one of
    // the cases.
    const uint16_t position = FpgaWord("exc_total_pos");
    Spin(300);
    EXPECT_EQ(PointCount(), seen);
    // The low byte is zero when the freeze has been released. The next check confirms it by
    // effect: a frozen position would not change while the flange turns.
    EXPECT_EQ(FpgaWord("FreezeRegister") & 0xFF, 0);
    EXPECT_NE(FpgaWord("exc_total_pos"), position) << "the counters move";
}

INSTANTIATE_TEST_SUITE_P(Reads, DvxUnreadableSample, ::testing::Values("cumm_head_diff", "exc_total_pos"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The curve is the bench's own head difference over the turn, against the
// reference the FPGA took, halved.
void ExpectCurveOfTheBench(DvxTab& t, const std::vector<QPointF>& points, double reference)
{
    // An empty list would pass the loop below without checking anything. A fatal failure here
    // leaves this helper alone; the calling test goes on.
    ASSERT_FALSE(points.empty());
    for (const QPointF& p : points) {
        ASSERT_GE(p.x(), 0.0);
        ASSERT_LT(p.x(), 360.0);
        // One count is 500 / 16384 / 2 = 0.015 um on the curve, so the tolerance is just above one
        // step.
        ASSERT_NEAR(p.y(), (t.bench.DvxHeadDifference(0, p.x()) - reference) / 2, 0.02) << "at " << p.x() << " deg";
    }
}

TEST_F(DvxTab, CurveFollowsTheHeadDifferenceOverTheTurn)
{
    bench.SetSpeed(0, 2000.0); // a turn in 5 s
    Start();
    ASSERT_TRUE(WaitForPoints(60));
    const std::vector<QPointF> points = Points();
    ExpectCurveOfTheBench(*this, points, bench.DvxReference(0));
    EXPECT_GT(points.back().x() - points.front().x(), 5.0);
    // Starting values beyond any real error, so the first point replaces both.
    double low = 1e9, high = -1e9;
    for (const QPointF& p : points) {
        low = std::min(low, p.y());
        high = std::max(high, p.y());
    }
    EXPECT_GT(high - low, 0.5) << "the error varies over the turn";
}

// An offset saved at a quarter turn is the reference after the next power-up:
// the curve moves by half the change of the reference.
TEST_F(DvxTab, StoredOffsetActsAfterAPowerCycle)
{
    bench.SetSpeed(0, 0);
    bench.SetPosition(0, 2495.0);
    // Pitch 2500 of the 10000 in a turn is 90 degrees. The move ends at 2505, which is the 90.18
    // degrees used below.
    bench.SetPosition(0, 2505.0); // over a mark at 90 degrees
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Enabled("SaveButton"); }));
    Get<QPushButton>("SaveButton")->click();
    const uint16_t stored = ExtWord(Stref);
    ASSERT_EQ(stored, FpgaWord("diff_ri") | 0x8000);
    // Bit 15 is the marker and not part of the offset: 0x8193 leaves 403 counts, which is 12.3 um.
    const double storedUm = (stored & 0x7FFF) * PitchUm / 16384;
    EXPECT_NEAR(storedUm, bench.DvxHeadDifference(0, 90.18), 0.05);
    // The tab has to be gone before its bridge is pulled and the device manager replaced.
    tab.reset();

    // Unplugging cuts the power; the stored word becomes the reference when the device starts
    // again, not at the moment of saving.
    bench.Unplug(0);
    bench.Replug(0);
    Reconnect();
    // Half way to the mark at pitch 10, so a first mark is passed soon after the flange starts to
    // turn.
    bench.SetPosition(0, 5.0);
    bench.SetSpeed(0, 500.0);
    Start();
    ASSERT_TRUE(WaitForPoints(20));
    EXPECT_NEAR(bench.DvxReference(0), storedUm, 1e-9);
    const std::vector<QPointF> points = Points();
    ExpectCurveOfTheBench(*this, points, storedUm);
    // Without the stored offset the first mark (near 0 degrees) would have been the reference.
    const double withoutOffset = (bench.DvxHeadDifference(0, points.front().x()) - bench.DvxHeadDifference(0, 0.4)) / 2;
    // The curve is half of difference minus reference, so a larger reference lowers it. A shift of
    // more than 2.5 um means the references differ by more than 5 um, far above the tolerance of
    // the curve check.
    EXPECT_LT(points.front().y(), withoutOffset - 2.5);
}

// ---- recording and replay ---------------------------------------------------

TEST_F(DvxTab, ShortRecordingReplayed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("dvx.vtr");
    // Started before the tab is activated, so the recording also holds the reads of the
    // activation, which the replay will ask for.
    ASSERT_NE(BenchSession::StartRecording("dvx", path), nullptr);
    bench.SetSpeed(0, 500.0);
    Start();
    ASSERT_TRUE(WaitForPoints(10));
    // Stops the sampling, and the pause lets queued points arrive; otherwise the last point could
    // be older than the last recorded sample.
    tab->Deactivate();
    Spin(50);
    const QPointF last = Points().back();
    tab.reset();
    ASSERT_TRUE(BenchSession::FinishRecording());

    std::shared_ptr<InterfacePlayback> playback = BenchSession::OpenReplay(path);
    ASSERT_NE(playback, nullptr);
    // At the end of the recording the reads return the final recorded values, so each replayed
    // sample must equal the last live point.
    playback->Seek(playback->EndTime());
    Start();
    ASSERT_TRUE(WaitForDualMode());
    EXPECT_EQ(Light("ErrorModeLight"), Off);
    EXPECT_TRUE(Enabled("SaveButton")) << "ri_valid as recorded";
    EXPECT_TRUE(Graph()->isEnabled()) << "pitches and label as recorded";
    ASSERT_TRUE(WaitForPoints(3));
    for (const QPointF& p : Points()) {
        EXPECT_DOUBLE_EQ(p.x(), last.x());
        EXPECT_DOUBLE_EQ(p.y(), last.y());
    }
}

// ---- faults -----------------------------------------------------------------

TEST_F(DvxTab, BridgeUnpluggedWhileCurrent)
{
    Start();
    ASSERT_TRUE(WaitForPoints(3));
    ASSERT_TRUE(WaitUntil([&] { return Enabled("SaveButton"); }));
    bench.Unplug(0);
    ASSERT_TRUE(WaitUntil([&] { return !Enabled("SaveButton"); }));
    EXPECT_EQ(Light("OffsetAvailableLight"), Off);
    EXPECT_FALSE(Enabled("DeleteButton"));
    Spin(100);
    const size_t seen = PointCount();
    Spin(300);
    EXPECT_EQ(PointCount(), seen) << "no samples from a bridge that is gone";
    QElapsedTimer timer;
    timer.start();
    // Leaving the tab must not hang on a bridge that no longer answers.
    tab->Deactivate();
    EXPECT_LT(timer.elapsed(), 1000);
    // Entering the tab again without a bridge and destroying it while active must also end without
    // a crash or a hang.
    tab->Activate();
    Spin(100);
    tab.reset();
}

TEST_F(DvxTab, FirstActivationWithoutConnection)
{
    Build();
    // Unplugged after the tab is built and before its first activation, so the initial load is
    // what fails.
    bench.Unplug(0);
    tab->ReloadPending = true;
    tab->Activate();
    EXPECT_FALSE(tab->ReloadPending);
    EXPECT_FALSE(Graph()->IsRunning());
    tab->Deactivate();
    // The bridge is still missing, but the reload is no longer pending, so this activation runs
    // the graph regardless.
    tab->Activate();
    EXPECT_TRUE(Graph()->IsRunning()) << "a later activation starts the graph";
    tab->Deactivate();
}

// With the bridge's real timing the worker is mostly inside a transfer when
// the tab is left, entered again, saved or destroyed.
TEST_F(DvxTab, RapidActivationCyclesWhileTheWorkerRuns)
{
    bench.SetTimeScale(1);
    for (int i = 0; i < 12; ++i) {
        Start();
        // The two pauses vary from round to round, 0, 7, 14, 21 ms here and 0, 11, 22, 8 ms below,
        // so the calls meet the worker at different points of its transfers.
        Spin(i * 7 % 30);
        tab->Deactivate();
        tab->Activate();
        Spin(i * 11 % 25);
        // True in rounds 3, 7 and 11: the graph is reset right after a quick leave and return,
        // while the worker is just starting again.
        if (i % 4 == 3) {
            tab->Deactivate();
            tab->Activate();
            Get<QPushButton>("ResetGraphButton")->click();
        }
        tab.reset(); // destroyed while active
    }
    Start();
    // The longer limit allows for transfers at real speed. An ASSERT_ here would leave the test
    // before the time scale is restored.
    EXPECT_TRUE(WaitForPoints(3, 10000)) << "a new tab still works";
    tab->Deactivate();
    // The bench outlives the test, so the real timing would otherwise slow down the tests that
    // follow.
    bench.SetTimeScale(0);
}

} // namespace
