// The incremental interface tab on the NIVO board of the bench (platine type
// 1, connected by hand): scaling set-ups, positions, lamps, the RI plot, a
// recording replayed, an unplugged bridge and a quick tab protocol.
#include "app/BenchSession.h"
#include "app/core/CoreTestEnvironment.h"
#include "app/tabs/FreezeBracket.h"
#include "app/core/MessageBoxes.h"

#include "Bench.h"
#include "DeviceManager.h"
#include "ELabelReader.h"
#include "InterfacePlayback.h"
#include "InterfaceRecorder.h"
#include "Juno5.h"
#include "MainWindow.h"
#include "MappingFile.h"
#include "NIVOGraph.h"
#include "NIVOTab.h"
#include "SignalLight.h"
#include "TabFactory.h"
#include "Valuedit.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>

#include <qwt_plot_curve.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_scale_div.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Registers of the NIVO board in the program's mapping.
constexpr uint8_t FreezeRegister = 0x00;
constexpr uint8_t LinearRotaryRegister = 0x02;
constexpr uint8_t InternOffsetRegister = 0x16; // POS_INTERN_OFF, 32 bit, low word first
constexpr uint8_t Edge1Register = 0x18;
constexpr uint8_t Edge2Register = 0x1A;
constexpr uint8_t AlarmRegister = 0x20;      // INTERFACE_ALARM_BITS
constexpr uint8_t StatusRegister = 0x21;     // RI_CROSSED 0-1, RI_DISTANCE 2, RI_MISSING 3, EEP_CHK_SUMM 4
constexpr unsigned KbaseWord = 0;            // KBASE: bits 0-1 of ASIC EEPROM word 0

// FPGA registers one poll reads, in its order: the six 32-bit positions low
// word first, the alarm bits, the three error flags and RI_CROSSED.
const std::vector<uint8_t> PollReads = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                        0x19, 0x1A, 0x1B, 0x20, 0x21, 0x21, 0x21, 0x21};

// A period is 1 mm, so a position in mm is also a number of periods: 3 mm are 49152 internal and
// 3000 interface counts.
constexpr int32_t Base = 16384;              // internal counts per 1 mm period
constexpr int32_t Interpolation = 1000;      // interface counts per period

// The debug messages of the tab (the only way it reports a set-up it cannot use).
std::mutex g_logMutex;
// Global because a Qt message handler is a plain function and gets no object to write to. The
// mutex above guards it, since messages may come from the worker as well as from the test.
std::vector<QString> g_log;

// Takes the place of the former handler and does not pass messages on. Type and context are
// dropped, so Logged() finds a text whatever its severity.
void CollectMessages(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.push_back(text);
}

// A part of a message is enough for a match. The search goes back to the start of the test, as
// SetUp() empties the list, so it does not tell when the message came.
bool Logged(const QString& text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    for (const QString& line : g_log)
        if (line.contains(text))
            return true;
    return false;
}

// Reads the line edit inside the field, which gives the text as displayed with its unit. GetInt()
// gives the count behind it.
QString Text(Valuedit* field)
{
    return field->findChild<QLineEdit*>(QStringLiteral("LineEdit"))->text();
}

// A field that has not been written yet has an empty text, which is how the tests tell it from one
// showing 0.
bool HasValue(Valuedit* field)
{
    return !Text(field).isEmpty();
}

// Splits the value into two 16-bit registers, the low half at the lower address. 163840 is 0x28000
// and becomes 0x8000 at the address and 0x0002 at the next one.
void SetFpga32(uint8_t address, uint32_t value)
{
    vbench::Bench::Instance().SetFpgaRegister(0, address, static_cast<uint16_t>(value & 0xFFFF));
    vbench::Bench::Instance().SetFpgaRegister(0, static_cast<uint8_t>(address + 1), static_cast<uint16_t>(value >> 16));
}

// Replaces the two lowest bits and keeps the rest of the word: 0x1236 with code 1 becomes 0x1235.
// The code has to be 0 to 3, because it is combined without a mask of its own.
void SetKbase(unsigned code)
{
    vbench::Bench& bench = vbench::Bench::Instance();
    const uint16_t word = bench.AsicEeprom(0, 0, KbaseWord);
    bench.SetAsicEeprom(0, 0, KbaseWord, static_cast<uint16_t>((word & ~3u) | code));
}

// The sensor of the board with a KBASE read that fails, as on a disturbed bus.
class KbaseUnreadable : public Juno5 {
public:
    using Juno5::Juno5;
    // An empty text stands for the failed read. The name is matched without regard to case, and
    // the other fields still come from the board.
    QVariant ReadEEProm(const QString& name) override
    {
        if (name.compare(QLatin1String("KBASE"), Qt::CaseInsensitive) == 0)
            return QVariant(QString());
        return Juno5::ReadEEProm(name);
    }
};

// Keeps the open interface and replaces just the sensor on it, with the platine type of the NIVO
// board. It has to happen before the tab is activated, since KBASE is read at that point.
void MakeKbaseUnreadable()
{
    DeviceManager* manager = DeviceManager::Instance();
    std::shared_ptr<DataInterface> device = manager->GetInterface();
    manager->Adopt(device, std::make_shared<KbaseUnreadable>(
                               device, SystemTypeConfig::FindSystemType(manager->Configurations(), QStringLiteral("Default")),
                               NivoPlatine));
}

// Connects the board, stops its noise and its clock and collects the log. Time then passes only
// when a test advances it, so positions can be compared as exact counts.
class NivoTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_log.clear();
        }
        m_previousHandler = qInstallMessageHandler(CollectMessages);
        // If the connection fails, GoogleTest skips the body of the test but still calls
        // TearDown(), which puts the bench and the message handler back.
        ASSERT_TRUE(BenchSession::ConnectAs("nivo", 1));
        bench.SetNoise(0, 0);
        bench.UseManualClock(true);
        bench.SetSpeed(0, 0);
    }
    void TearDown() override
    {
        // The tab is destroyed first because its worker uses the sensor. Bus log and clock are
        // reset since the bench is shared with the tests that follow. The message handler is put
        // back last, so messages from the clean-up are still collected.
        tab.reset();
        bench.EnableBusLog(false);
        bench.UseManualClock(false);
        DeviceManager::DeleteInstance();
        qInstallMessageHandler(m_previousHandler);
    }

    // Expert 0 is the standard mode and 1 the expert mode. The tab is shown but not activated, so
    // a test can prepare registers and signal spies before the first poll.
    void Build(int expert)
    {
        tab = std::make_unique<NIVOTab>(expert);
        tab->resize(968, 677);
        tab->show();
    }
    // A missing name is reported with the name itself. The null pointer is still returned, so a
    // test that goes on to use it ends at that line.
    template <class T>
    T* Find(const char* name)
    {
        T* widget = tab->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    Valuedit* Field(const char* name) { return Find<Valuedit>(name); }
    int Lamp(const char* name) { return Find<SignalLight>(name)->state; }
    NIVOGraph* Graph() { return Find<NIVOGraph>("RIEdgeGraph"); }
    // Waits until a field shows the value.
    bool Shows(const char* name, int value)
    {
        // The check for a text comes first, because an expected 0 must not be met by a field that
        // was not written yet. After a timeout the message gives the number last shown.
        Valuedit* field = Field(name);
        const bool shown = BenchSession::WaitUntil([&] { return HasValue(field) && field->GetInt() == value; });
        if (!shown)
            ADD_FAILURE() << name << " shows " << field->GetInt() << ", not " << value;
        return shown;
    }
    // Moves the scale at constant speed to a position (marks on the way are
    // passed as in a motion), ending exactly there.
    void MoveTo(double mm, double seconds = 2.0)
    {
        // The speed follows from distance and time: from 0 to 12.5 mm in 2 s it is 6.25 mm/s, and
        // moving back gives a negative speed. Jumping there with SetPosition() alone would not be
        // a motion past the marks; the final SetPosition() just removes rounding.
        bench.SetSpeed(0, (mm - bench.Position(0)) / seconds);
        bench.AdvanceTime(seconds);
        bench.SetSpeed(0, 0);
        bench.SetPosition(0, mm);
    }
    // Lets a few worker cycles pass (a cycle with the timing off takes 16 ms).
    void Cycles(int count) { BenchSession::Spin(16 * count + 30); }

    vbench::Bench& bench = vbench::Bench::Instance();
    std::unique_ptr<NIVOTab> tab;

private:
    // Kept from SetUp() so that TearDown() can give it back to Qt.
    QtMessageHandler m_previousHandler = nullptr;
};

// ---------------------------------------------------------------------------
// Scaling set-ups of the activation

struct ScalingCase {
    // With runs set, the two scales are compared and the message is null. Otherwise the message is
    // compared and the scales are 0.
    const char* name;
    int linearRotary;      // pinned LinearRotaryBit, -1: the board's (linear)
    int kbase;             // KBASE code, -1: the read fails
    bool runs;             // a worker polls
    const char* message;   // debug message of a refused set-up
    // Expected text of a field for its value, in its scaled display mode.
    double interfaceScale; // units per interface count
    double internalScale;  // units per internal count
};

void PrintTo(const ScalingCase& c, std::ostream* os) { *os << c.name; }

// A linear scale has 1000 µm per period, a rotary one 360° over 1000 periods, divided by the
// counts per period. KBASE 0 means 16384 internal counts and 1 means 10000. An unreadable KBASE
// stops a linear set-up, while a rotary one goes on with 16384.
const ScalingCase ScalingCases[] = {
    {"linear_kbase0", -1, 0, true, nullptr, 1000.0 / Interpolation, 1000.0 / 16384},
    {"linear_kbase1", -1, 1, true, nullptr, 1000.0 / Interpolation, 1000.0 / 10000},
    {"linear_kbase2", -1, 2, false, "Invalid KBASE value!", 0, 0},
    {"linear_kbase3", -1, 3, false, "Invalid KBASE value!", 0, 0},
    {"linear_kbase_unreadable", -1, -1, false, "Unable to load pitch, interpolation or KBASE", 0, 0},
    {"rotary_kbase0", 0, 0, true, nullptr, 360.0 / (1000.0 * Interpolation), 360.0 / (1000.0 * 16384)},
    {"rotary_kbase1", 0, 1, true, nullptr, 360.0 / (1000.0 * Interpolation), 360.0 / (1000.0 * 10000)},
    {"rotary_kbase_unreadable", 0, -1, true, nullptr, 360.0 / (1000.0 * Interpolation), 360.0 / (1000.0 * 16384)},
    {"rotary_kbase2", 0, 2, false, "Invalid KBASE value!", 0, 0},
    {"linear_rotary_bit_2", 2, 0, false, "Invalid LinearRotary Bit!", 0, 0},
};

class Scaling : public NivoTab, public ::testing::WithParamInterface<ScalingCase> {};

TEST_P(Scaling, ActivationConfiguresTheFieldsOrStaysStatic)
{
    const ScalingCase& c = GetParam();
    // A case with -1 leaves the board's own bit in place. Both settings have to be made before the
    // activation, which reads them once for the scaling.
    if (c.linearRotary >= 0)
        bench.SetFpgaRegister(0, LinearRotaryRegister, static_cast<uint16_t>(c.linearRotary));
    if (c.kbase >= 0)
        SetKbase(static_cast<unsigned>(c.kbase));
    else
        MakeKbaseUnreadable();
    bench.SetPosition(0, 12.5); // past the mark at 10 mm
    Build(1);
    // Set by hand so that the test can see what the activation does with it: cleared when the
    // worker starts, kept when the set-up is refused.
    tab->ReloadPending = true;
    tab->Activate();

    Valuedit* incremental = Field("IncrementalPositionValue");
    Valuedit* internal = Field("InternalPositionValue");
    // For a refused set-up there is no event to wait for, so the test lets about 110 ms pass and
    // then checks that nothing was written.
    if (!c.runs) {
        Cycles(5);
        EXPECT_TRUE(Logged(QLatin1String(c.message)));
        EXPECT_FALSE(HasValue(incremental)) << "nothing is polled";
        EXPECT_FALSE(HasValue(internal));
        EXPECT_EQ(Lamp("RICrossedLight"), Off);
        EXPECT_TRUE(tab->ReloadPending) << "a refused activation leaves the reload pending";
        tab->Deactivate();
        return;
    }
    // The count is the same for either KBASE, since the board keeps counting 16384 per period.
    // Just the scaled text differs: 204800 counts are 12500.00 µm with code 0 and 20480.00 µm with
    // code 1.
    ASSERT_TRUE(Shows("InternalPositionValue", static_cast<int>(12.5 * Base)));
    EXPECT_FALSE(tab->ReloadPending);
    const bool rotary = c.linearRotary == 0;
    const QString unit = rotary ? QStringLiteral("°") : QStringLiteral(" µm");
    // These two fields hold interface counts and use the interface scale; the four in the next
    // loop hold internal counts. GetInt() still returns counts after the display was switched, so
    // the expected text can be computed from it.
    for (Valuedit* field : {incremental, Field("IncrementalOffsetValue")}) {
        rotary ? field->SwitchToDeg() : field->SwitchToMu();
        EXPECT_EQ(Text(field), QString::number(field->GetInt() * c.interfaceScale, 'f', 2) + unit)
            << field->objectName().toStdString();
    }
    // The fields are waited for one by one, because the position shown above does not prove that
    // the later ones have been written.
    for (const char* name : {"InternalPositionValue", "InternalOffsetValue", "RIEdge1Value", "RIEdge2Value"}) {
        Valuedit* field = Field(name);
        ASSERT_TRUE(BenchSession::WaitUntil([&] { return HasValue(field); })) << name;
        rotary ? field->SwitchToDeg() : field->SwitchToMu();
        EXPECT_EQ(Text(field), QString::number(field->GetInt() * c.internalScale, 'f', 2) + unit) << name;
    }
    tab->Deactivate();
}

INSTANTIATE_TEST_SUITE_P(SetUps, Scaling, ::testing::ValuesIn(ScalingCases),
                         [](const ::testing::TestParamInfo<ScalingCase>& info) { return info.param.name; });

// The items of a reference-mark plot: the pulse's points, the windows and the axis.
struct PlotPoints {
    // The pulse comes as points in drawing order, the tolerance windows as rectangles, and lo and
    // hi are the ends of the bottom axis.
    std::vector<QPointF> pulse;
    std::vector<QRectF> windows;
    double lo = 0, hi = 0;
};

// Tells the plot's items apart by their type. The windows may share one shape item, which
// toFillPolygons() splits into separate outlines, and the bounding rectangles give their edges.
PlotPoints Read(NIVOGraph* graph)
{
    PlotPoints p;
    const QwtScaleDiv& div = graph->axisScaleDiv(QwtPlot::xBottom);
    p.lo = div.lowerBound();
    p.hi = div.upperBound();
    for (QwtPlotItem* item : graph->itemList()) {
        if (auto* curve = dynamic_cast<QwtPlotCurve*>(item)) {
            for (size_t i = 0; i < curve->dataSize(); ++i)
                p.pulse.push_back(curve->sample(i));
        } else if (auto* shape = dynamic_cast<QwtPlotShapeItem*>(item)) {
            for (const QPolygonF& polygon : shape->shape().toFillPolygons())
                p.windows.push_back(polygon.boundingRect());
        }
    }
    return p;
}

// ---------------------------------------------------------------------------
// Positions after a known motion

struct MotionCase {
    // The counts are signed: positions below the starting zero are negative in both systems. The
    // interface position counts from the last mark met, the internal one from the scale's zero.
    const char* name;
    double from, to;                // mm; the head moves from one to the other
    int32_t intern, internOffset;   // internal counts
    int32_t edge1, edge2;
    int32_t interface, interfaceOffset;
};

void PrintTo(const MotionCase& c, std::ostream* os) { *os << c.name; }

// At 12.5 mm the internal position is 204800. The mark at 10 mm lies at 163840 with edges at
// 155648 and 172032, and the interface shows 12.5 - 10 = 2.5 mm as 2500. Moving back from 25 to
// 17.25 mm gives 17.25 - 20 = -2.75 mm, so -2750.
const MotionCase MotionCases[] = {
    // Forward over the mark at 10 mm: the edges half a period before and after it.
    {"forward", 0.0, 12.5, Base * 25 / 2, Base * 10, Base * 10 - Base / 2, Base * 10 + Base / 2, 2500, 10000},
    // Back over 20 mm: the edges in the order the head met them.
    {"backward", 25.0, 17.25, Base * 69 / 4, Base * 20, Base * 20 + Base / 2, Base * 20 - Base / 2, -2750, 20000},
    // Below the counters' zero: signed counts.
    {"below_zero", 4.0, -3.25, -Base * 13 / 4, 0, Base / 2, -Base / 2, -3250, 0},
};

class Motion : public NivoTab, public ::testing::WithParamInterface<MotionCase> {};

TEST_P(Motion, FieldsShowTheBoardsCounters)
{
    const MotionCase& c = GetParam();
    bench.SetPosition(0, c.from);
    Build(1);
    // Activated before the motion, so the worker is polling while the head passes the mark.
    tab->Activate();
    MoveTo(c.to);
    EXPECT_TRUE(Shows("InternalPositionValue", c.intern));
    EXPECT_TRUE(Shows("InternalOffsetValue", c.internOffset));
    EXPECT_TRUE(Shows("RIEdge1Value", c.edge1));
    EXPECT_TRUE(Shows("RIEdge2Value", c.edge2));
    EXPECT_TRUE(Shows("IncrementalPositionValue", c.interface));
    EXPECT_TRUE(Shows("IncrementalOffsetValue", c.interfaceOffset));
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return Lamp("RICrossedLight") == Green; }));
    // The mark's plot around its offset, also where the counts pass zero.
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Graph()->itemList().size() == 2; }));
    const PlotPoints p = Read(Graph());
    // The axis reaches one period, 16384 counts, to either side of the mark. For the mark at zero
    // its left end is therefore -16384 and not a large unsigned number.
    EXPECT_DOUBLE_EQ(p.lo, c.internOffset - 16384.0);
    EXPECT_DOUBLE_EQ(p.hi, c.internOffset + 16384.0);
    ASSERT_EQ(p.pulse.size(), 6u);
    // Points 1 and 3 are the rise and the fall of the pulse. They have to be in ascending order,
    // also when the head came from the right and edge 1 is the larger one.
    EXPECT_DOUBLE_EQ(p.pulse[1].x(), std::min(c.edge1, c.edge2));
    EXPECT_DOUBLE_EQ(p.pulse[3].x(), std::max(c.edge1, c.edge2));
    tab->Deactivate();
}

INSTANTIATE_TEST_SUITE_P(Moves, Motion, ::testing::ValuesIn(MotionCases),
                         [](const ::testing::TestParamInfo<MotionCase>& info) { return info.param.name; });

// Shows the change of the reference: at 3 mm the field counts from power-up and shows 3000, while
// after the mark at 10 mm a position of 11 mm shows 1000. The crossed lamp goes from yellow to
// green with it.
TEST_F(NivoTab, PositionsFollowTheScaleWhileTheTabIsCurrent)
{
    bench.SetPosition(0, 3.0);
    Build(0);
    tab->Activate();
    EXPECT_TRUE(Shows("IncrementalPositionValue", 3000)) << "not referenced yet: counted from power-up";
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return Lamp("RICrossedLight") == Yellow; }));
    MoveTo(11.0); // over the mark at 10 mm
    EXPECT_TRUE(Shows("IncrementalPositionValue", 1000));
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return Lamp("RICrossedLight") == Green; }));
    tab->Deactivate();
}

// ---------------------------------------------------------------------------
// Lamps

struct AlarmCase {
    // A pinned value overrides the live alarm bits, so the mounting has an effect on the lamps
    // just in the cases with -1.
    const char* name;
    int pinned;          // value held in INTERFACE_ALARM_BITS, -1: live
    double mounting;     // mm
    int red[8];          // 1: lamp n+1 red, 0 green
};

void PrintTo(const AlarmCase& c, std::ostream* os) { *os << c.name; }

// 0x90 has bits 4 and 7 set, which are lamps 5 and 8. In the last case nothing is pinned: the head
// is 0.3 mm out of place and the faded signal alone turns lamp 1 red.
const AlarmCase AlarmCases[] = {
    {"bits_0x90", 0x90, 0, {0, 0, 0, 0, 1, 0, 0, 1}},
    {"bits_0xff", 0xFF, 0, {1, 1, 1, 1, 1, 1, 1, 1}},
    {"live_well_mounted", -1, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"live_signal_faded", -1, 0.3, {1, 0, 0, 0, 0, 0, 0, 0}},
};

class Alarms : public NivoTab, public ::testing::WithParamInterface<AlarmCase> {};

TEST_P(Alarms, LampNShowsBitNMinusOne)
{
    const AlarmCase& c = GetParam();
    if (c.pinned >= 0)
        bench.SetFpgaRegister(0, AlarmRegister, static_cast<uint16_t>(c.pinned));
    bench.SetMountingOffset(0, 0, c.mounting);
    Build(0);
    tab->Activate();
    const char* names[] = {"InterfaceAlarmLight1", "InterfaceAlarmLight2", "InterfaceAlarmLight3",
                           "InterfaceAlarmLight4", "InterfaceAlarmLight5", "InterfaceAlarmLight6",
                           "InterfaceAlarmLight7", "InterfaceAlarmLight8"};
    // A lamp that is no longer off shows that a poll has arrived. The two further cycles let the
    // rest of the lamps settle before they are compared.
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Lamp(names[7]) != Off; }));
    Cycles(2);
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(Lamp(names[n]), c.red[n] ? Red : Green) << names[n];
    tab->Deactivate();
}

INSTANTIATE_TEST_SUITE_P(Bits, Alarms, ::testing::ValuesIn(AlarmCases),
                         [](const ::testing::TestParamInfo<AlarmCase>& info) { return info.param.name; });

// Two register values in a row are needed because the crossed lamp depends on its history: the
// value 2 leaves it as it was.
struct StatusCase {
    const char* name;
    uint16_t before, after;  // the status register, one after the other
    int crossed, distance, missing, checksum; // lamp states after both
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

// 0x1D is 1 + 4 + 8 + 16: crossed, distance, missing and checksum together. The value 2 in the two
// crossed bits is tried after 0 and after 1, and the lamp must stay yellow in one case and green
// in the other.
const StatusCase StatusCases[] = {
    {"clear", 0x00, 0x00, Yellow, Green, Green, Green},
    {"crossed", 0x00, 0x01, Green, Green, Green, Green},
    {"all_errors", 0x00, 0x1D, Green, Red, Red, Red},
    {"errors_gone", 0x1D, 0x01, Green, Green, Green, Green},
    {"crossed_2_keeps_yellow", 0x00, 0x02, Yellow, Green, Green, Green},
    {"crossed_2_keeps_green", 0x01, 0x02, Green, Green, Green, Green},
    {"distance_only", 0x01, 0x05, Green, Red, Green, Green},
    {"missing_only", 0x01, 0x09, Green, Green, Red, Green},
    {"checksum_only", 0x01, 0x11, Green, Green, Green, Red},
};

class Status : public NivoTab, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(Status, ErrorAndCrossedLamps)
{
    const StatusCase& c = GetParam();
    bench.SetFpgaRegister(0, StatusRegister, c.before);
    Build(0);
    tab->Activate();
    // Works because the first register values hold 0 or 1 in the crossed bits. With 2 the lamp
    // would keep its initial state and the wait would run out.
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Lamp("RICrossedLight") != Off; }));
    Cycles(2);
    bench.SetFpgaRegister(0, StatusRegister, c.after);
    // A fixed wait, since in some cases no lamp changes and there is nothing to wait for.
    Cycles(4);
    EXPECT_EQ(Lamp("RICrossedLight"), c.crossed);
    EXPECT_EQ(Lamp("RIDistanceErrorLight"), c.distance);
    EXPECT_EQ(Lamp("RIMissingErrorLight"), c.missing);
    EXPECT_EQ(Lamp("EEPChecksumErrorLight"), c.checksum);
    tab->Deactivate();
}

INSTANTIATE_TEST_SUITE_P(Flags, Status, ::testing::ValuesIn(StatusCases),
                         [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

TEST_F(NivoTab, BadlyMountedHeadMissesAMarkAndThenSeesOneTooFar)
{
    bench.SetPosition(0, 5.0);
    Build(0);
    tab->Activate();
    // The speed stays set for the whole test, but the clock stands still between the calls. The
    // head goes from 5 to 15, 25 and 35 mm, one second and one mark at a time.
    bench.SetSpeed(0, 10.0);
    bench.AdvanceTime(1.0); // over 10 mm, well mounted
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Lamp("RICrossedLight") == Green; }));
    EXPECT_EQ(Lamp("RIMissingErrorLight"), Green);
    // The weak signal hides the mark at 20 mm. The missing error must come up by itself, with the
    // distance lamp still green.
    bench.SetMountingOffset(0, 0, 0.25);
    bench.AdvanceTime(1.0); // over 20 mm: too weak to be seen
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return Lamp("RIMissingErrorLight") == Red; }));
    EXPECT_EQ(Lamp("RIDistanceErrorLight"), Green);
    bench.SetMountingOffset(0, 0, 0.0);
    bench.AdvanceTime(1.0); // 30 mm lies 20 mm after the last mark seen
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return Lamp("RIDistanceErrorLight") == Red; }));
    // The new mark is taken over as the offset in spite of the distance error: 30 periods of 16384
    // are 491520 counts.
    EXPECT_TRUE(Shows("InternalOffsetValue", 30 * Base));
    tab->Deactivate();
}

// ---------------------------------------------------------------------------
// The freeze bracket as the board sees it

TEST_F(NivoTab, EveryPollReadsBetweenFreezeThreeAndZero)
{
    bench.SetPosition(0, 12.5);
    Build(1);
    bench.EnableBusLog(true);
    // Empties the log, so that what is taken later begins with the activation.
    bench.TakeBusLog();
    tab->Activate();
    ASSERT_TRUE(Shows("InternalPositionValue", Base * 25 / 2));
    Cycles(4);
    tab->Deactivate();
    // Taken after the deactivation, when no worker adds to it and the last poll has run to its
    // end.
    const std::vector<FpgaAccess> accesses = FpgaAccesses(bench.TakeBusLog(), 10);
    // The freeze register must be back at 0 after the tab was stopped; otherwise the board's
    // positions would stay held for whoever reads next.
    EXPECT_EQ(bench.FpgaRegister(0, FreezeRegister), 0) << "left running";
    // The activation's scaling reads (LinearRotaryBit, PulsePerRev_L, PulsePerRev_H),
    // then polls of: freeze 3, the positions, alarm bits and status flags in order, freeze 0.
    EXPECT_GE(FreezeBracketedCycles(accesses, FreezeRegister, 3, PollReads), 4);
}

// ---------------------------------------------------------------------------
// The reference-mark plot

struct GraphCase {
    // The counts are unsigned as in the registers, while the expected positions are doubles,
    // because an axis may reach below 0 or beyond 2^32.
    const char* name;
    float tolerance;
    unsigned offset, edge1, edge2;
    double lo;            // left end of the axis; the right end is lo + 32768
    double g;             // half width of a window
    double first, last;   // where the pulse rises and falls
};

void PrintTo(const GraphCase& c, std::ostream* os) { *os << c.name; }

// The axis begins one period before the mark: 163840 - 16384 = 147456. The half width is the
// tolerance in percent of half a period: 20 % of 8192 gives 1638 and 10 % gives 819. Near the
// wrap, the edge 0x00001000 belonging to a mark at 0xFFFFF000 is drawn at 2^32 + 4096 =
// 4294971392.
const GraphCase GraphCases[] = {
    {"tolerance_20", 20.0f, 163840, 155648, 172032, 147456, 1638, 155648, 172032},
    {"edges_swapped", 20.0f, 163840, 172032, 155648, 147456, 1638, 155648, 172032},
    {"tolerance_10", 10.0f, 163840, 156000, 171000, 147456, 819, 156000, 171000},
    // A mark at the counters' zero: the edges lie on both sides of the wrap.
    {"mark_at_zero", 20.0f, 0, 0xFFFFE000u, 8192, -16384, 1638, -8192, 8192},
    // A mark just below the wrap: the edge beyond it is drawn on past 2^32.
    {"mark_below_the_wrap", 20.0f, 0xFFFFF000u, 0xFFFFD000u, 0x00001000u, 4294946816.0, 1638, 4294955008.0,
     4294971392.0},
};

// Needs neither board nor tab: the graph gets its counts directly, so the fixture is left out.
class Graph : public ::testing::TestWithParam<GraphCase> {};

TEST_P(Graph, PulseBetweenTheEdgesAgainstTheWindows)
{
    const GraphCase& c = GetParam();
    NIVOGraph graph;
    graph.SetTolerancePercent(c.tolerance);
    QSignalSpy replots(&graph, &NIVOGraph::CallReplot);
    graph.PlotReferenceMark(c.offset, c.edge1, c.edge2);
    EXPECT_EQ(replots.count(), 1);
    // Drawing the same mark again must replace the pulse and the windows. Without removing the old
    // ones the plot would grow by two items per call.
    graph.PlotReferenceMark(c.offset, c.edge1, c.edge2);
    EXPECT_EQ(graph.itemList().size(), 2) << "the old items go";

    const PlotPoints p = Read(&graph);
    EXPECT_DOUBLE_EQ(p.lo, c.lo);
    EXPECT_DOUBLE_EQ(p.hi, c.lo + 32768);
    ASSERT_EQ(p.windows.size(), 2u);
    // The windows sit half a period before and after the mark, where its edges belong. With the
    // axis starting at 147456 the centres are 155648 and 172032.
    const double centres[] = {c.lo + 8192, c.lo + 3 * 8192};
    for (int i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(p.windows[i].left(), centres[i] - c.g) << i;
        EXPECT_DOUBLE_EQ(p.windows[i].right(), centres[i] + c.g) << i;
        EXPECT_DOUBLE_EQ(p.windows[i].top(), -1.0);
        EXPECT_DOUBLE_EQ(p.windows[i].bottom(), 1.0);
    }
    // The pulse runs along the bottom from the left end of the axis, rises at the smaller edge,
    // falls at the larger one and runs on to the right end. Double points at one x make the flanks
    // vertical.
    const std::vector<QPointF> expected = {{c.lo, -0.75},  {c.first, -0.75}, {c.first, 0.75},
                                           {c.last, 0.75}, {c.last, -0.75},  {c.lo + 32768, -0.75}};
    EXPECT_EQ(p.pulse, expected);
}

INSTANTIATE_TEST_SUITE_P(Marks, Graph, ::testing::ValuesIn(GraphCases),
                         [](const ::testing::TestParamInfo<GraphCase>& info) { return info.param.name; });

TEST_F(NivoTab, PlotIsRebuiltOnlyWhenBothEdgesChanged)
{
    // The registers are pinned, so the edges can be changed one at a time, which a real motion
    // would not do. The status 1 says that a mark was crossed, without which nothing is plotted.
    bench.SetFpgaRegister(0, StatusRegister, 0x01);
    SetFpga32(InternOffsetRegister, 163840);
    SetFpga32(Edge1Register, 155648);
    SetFpga32(Edge2Register, 172032);
    Build(1);
    EXPECT_FLOAT_EQ(Graph()->TolerancePercent(), 20.0f);
    // The spy is connected before the activation, so the first plot is counted as well.
    QSignalSpy replots(Graph(), &NIVOGraph::CallReplot);
    tab->Activate();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return replots.count() == 1; }));
    const PlotPoints first = Read(Graph());
    ASSERT_EQ(first.pulse.size(), 6u);
    EXPECT_EQ(first.pulse[1].x(), 155648);
    EXPECT_EQ(first.pulse[3].x(), 172032);
    ASSERT_EQ(first.windows.size(), 2u);
    EXPECT_TRUE(first.windows[0].contains(155648, 0)) << "a well mounted head's edges lie in the windows";
    EXPECT_TRUE(first.windows[1].contains(172032, 0));

    SetFpga32(Edge1Register, 156000); // one edge only
    // The field proves that the tab has read the new edge. The three cycles after it give a wrong
    // redraw the time to show up in the count.
    ASSERT_TRUE(Shows("RIEdge1Value", 156000));
    Cycles(3);
    EXPECT_EQ(replots.count(), 1);

    SetFpga32(Edge2Register, 171000); // now the second one too
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return replots.count() == 2; }));
    // The redraw takes the present value of both edges, including the one that changed earlier
    // without a plot.
    EXPECT_EQ(Read(Graph()).pulse[1].x(), 156000);

    // The same pair is not drawn again after the tab was left and came back.
    tab->Deactivate();
    // The pair last drawn has to survive the deactivation, otherwise the first poll after coming
    // back would plot it again and count 3.
    tab->Activate();
    Cycles(4);
    EXPECT_EQ(replots.count(), 2);

    // RI_CROSSED 2 leaves its lamp but still allows a plot.
    bench.SetFpgaRegister(0, StatusRegister, 0x02);
    SetFpga32(Edge1Register, 320000);
    SetFpga32(Edge2Register, 335000);
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return replots.count() == 3; }));
    EXPECT_EQ(Lamp("RICrossedLight"), Green);

    // Not crossed: no plot, whatever the edges do.
    bench.SetFpgaRegister(0, StatusRegister, 0x00);
    SetFpga32(Edge1Register, 1);
    SetFpga32(Edge2Register, 2);
    ASSERT_TRUE(Shows("RIEdge2Value", 2));
    Cycles(3);
    EXPECT_EQ(replots.count(), 3);
    tab->Deactivate();
}

TEST_F(NivoTab, StandardModeHidesTheExpertBoxesButFillsThem)
{
    bench.SetPosition(0, 5.0);
    Build(0);
    // isHidden() tells whether the box itself was hidden. It therefore also works for the second
    // tab below, which is not shown and whose children would fail isVisible() in either mode.
    EXPECT_TRUE(Find<QGroupBox>("NIVOExpertBox")->isHidden());
    EXPECT_TRUE(Find<QGroupBox>("RIEdgeBox")->isHidden());
    EXPECT_FALSE(Find<QGroupBox>("groupBox_2")->isHidden());
    QSignalSpy replots(Graph(), &NIVOGraph::CallReplot);
    tab->Activate();
    // The hidden boxes are filled like visible ones: the mark at 10 mm arrives in the offset and
    // edge fields, and the graph is drawn once.
    MoveTo(15.0); // over 10 mm
    EXPECT_TRUE(Shows("InternalOffsetValue", 10 * Base));
    EXPECT_TRUE(Shows("RIEdge1Value", 10 * Base - Base / 2));
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return replots.count() == 1; }));
    tab->Deactivate();

    tab = std::make_unique<NIVOTab>(1);
    EXPECT_FALSE(tab->findChild<QGroupBox*>("NIVOExpertBox")->isHidden());
    EXPECT_FALSE(tab->findChild<QGroupBox*>("RIEdgeBox")->isHidden());
}

TEST_F(NivoTab, FormCarriesTheNamesAndTitles)
{
    Build(1);
    EXPECT_EQ(tab->objectName(), QStringLiteral("NIVOTab"));
    EXPECT_EQ(tab->windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(Find<QGroupBox>("groupBox_2")->title(), QStringLiteral("Interface Position and Error Flags"));
    EXPECT_EQ(Find<QGroupBox>("NIVOExpertBox")->title(), QStringLiteral("Interface Expert"));
    EXPECT_EQ(Find<QGroupBox>("RIEdgeBox")->title(), QStringLiteral("RI-Edge Position"));
    for (int n = 1; n <= 8; ++n) {
        // The text made by qPrintable() lives until the end of the statement. That is long enough
        // for the search but not for keeping the pointer.
        auto* lamp = Find<SignalLight>(qPrintable(QStringLiteral("InterfaceAlarmLight%1").arg(n)));
        EXPECT_EQ(lamp->size(), QSize(20, 20));
    }
    EXPECT_GE(Field("IncrementalPositionValue")->minimumWidth(), 220);
    EXPECT_EQ(Field("IncrementalPositionValue")->font().pointSize(), 11);
}

// ---------------------------------------------------------------------------
// Recording and replay

// Connects the NIVO board by hand through a recorder and takes the snapshot
// that the program records before the start mark.
std::shared_ptr<InterfaceRecorder> RecordNivo(const QString& path)
{
    // The fixture already holds a connection to the same bridge, so it is given up before the
    // recorder opens the device.
    DeviceManager::DeleteInstance();
    auto recorder = std::make_shared<InterfaceRecorder>(path.toStdWString(), std::vector<std::string>{"KGVPRES"});
    DeviceManager* manager = DeviceManager::Instance();
    std::shared_ptr<DataInterface> device = manager->CreateInterface(QStringLiteral("CP2130"));
    device->SetDeviceID(0);
    // The recorder sits between sensor and device. The sensor and the label reader get the
    // recorder as their interface, so whatever they read ends up in the recording.
    recorder->SetInterface(device);
    if (!recorder->Connect())
        return nullptr;
    recorder->SetPlatineType(NivoPlatine);
    auto sensor = std::make_shared<Juno5>(
        recorder, SystemTypeConfig::FindSystemType(manager->Configurations(), QStringLiteral("Default")), NivoPlatine);
    manager->Adopt(recorder, sensor);
    sensor->Connect();
    {
        // The label summary, so that the replay finds the system type.
        ELabelReader reader(recorder.get(), MappingFile::LocalPath());
        bool ok = false;
        reader.GetSerialNumber(&ok);
        reader.GetProductType(&ok);
        reader.GetStrichzahl(&ok);
        reader.GetInterface(&ok);
        reader.GetTeilungsperiode(&ok);
    }
    // Label, EEPROM and registers are read before the start mark, so that the replay has them at
    // hand from its beginning. Marking the start earlier would move the snapshot into the timed
    // part.
    sensor->ReadAllEEProm();
    sensor->ReadAllRegisters();
    sensor->ReadAllFpga();
    recorder->MarkRecordingStart();
    return recorder;
}

TEST_F(NivoTab, RecordingReplaysInTheExtendedReplaySet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nivo.vtr"));
    bench.SetPosition(0, 12.5);
    // The recorder returned is not kept, as the device manager holds it as its interface. The test
    // on the pointer catches a failed connection.
    ASSERT_TRUE(RecordNivo(path));
    Build(1);
    tab->Activate();
    ASSERT_TRUE(Shows("InternalPositionValue", Base * 25 / 2));
    bench.SetFpgaRegister(0, AlarmRegister, 0x90);
    MoveTo(22.5); // over 20 mm
    ASSERT_TRUE(Shows("InternalPositionValue", Base * 45 / 2));
    ASSERT_TRUE(Shows("RIEdge2Value", 20 * Base + Base / 2));
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Lamp("InterfaceAlarmLight8") == Red; }));
    // Two more cycles put further polls with the final values at the end of the recording, where
    // the replay will look.
    Cycles(2);
    tab->Deactivate();
    // The tab ends before the recording does, because its worker reads through the recorder.
    tab.reset();
    ASSERT_TRUE(BenchSession::FinishRecording());

    std::shared_ptr<InterfacePlayback> playback = BenchSession::OpenReplay(path);
    ASSERT_TRUE(playback);
    // No label names the NIVO board: the replay is handed its platine type as the live connection was.
    DeviceManager::Instance()->Adopt(
        playback, std::make_shared<Juno5>(playback,
                                          SystemTypeConfig::FindSystemType(DeviceManager::Instance()->Configurations(),
                                                                           QStringLiteral("Default")),
                                          NivoPlatine));
    bench.Unplug(0); // the replay needs no bridge

    MainWindow window(1);
    window.StartReplay(playback);
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    // The tab is searched by its title, since its position depends on which tabs the window
    // builds. The index stays -1 if there is none, and the assertion stops the test before it is
    // used.
    int index = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QStringLiteral("Incremental Interface"))
            index = i;
    ASSERT_GE(index, 0);
    auto* replayed = qobject_cast<NIVOTab*>(tabs->widget(index));
    ASSERT_NE(replayed, nullptr);
    EXPECT_FALSE(replayed->findChild<QGroupBox*>("NIVOExpertBox")->isHidden()) << "expert 1";
    // The position is set before the tab becomes current, so its polls take the state at the end:
    // 22.5 mm or 368640 counts.
    playback->Seek(playback->EndTime());
    tabs->setCurrentIndex(index);
    auto* intern = replayed->findChild<Valuedit*>(QStringLiteral("InternalPositionValue"));
    auto* edge2 = replayed->findChild<Valuedit*>(QStringLiteral("RIEdge2Value"));
    auto* lamp8 = replayed->findChild<SignalLight*>(QStringLiteral("InterfaceAlarmLight8"));
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return HasValue(intern) && intern->GetInt() == Base * 45 / 2; }));
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return HasValue(edge2) && edge2->GetInt() == 20 * Base + Base / 2; }));
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return lamp8->state == Red; }));
    auto* graph = replayed->findChild<NIVOGraph*>(QStringLiteral("RIEdgeGraph"));
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return graph->itemList().size() == 2; })) << "the plot of the replayed edges";
    window.close();
}

// ---------------------------------------------------------------------------
// Faults and the tab protocol

TEST_F(NivoTab, UnpluggedBridgeLeavesTheLastValuesAndDeactivationPrompt)
{
    bench.SetPosition(0, 12.5);
    bench.SetTimeScale(1); // real bus timing, so a cycle takes as long as on the bench
    Build(1);
    tab->Activate();
    ASSERT_TRUE(Shows("InternalPositionValue", Base * 25 / 2));
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Lamp("RICrossedLight") == Green; }));
    bench.Unplug(0);
    // Gives the worker time for several failed cycles. Fields and lamps must keep their last
    // values, so a stale display is expected here and not an empty one.
    BenchSession::Spin(300);
    EXPECT_EQ(Field("InternalPositionValue")->GetInt(), Base * 25 / 2) << "failed reads leave the fields";
    EXPECT_EQ(Lamp("RICrossedLight"), Green);
    // Measures how long the tab waits for its worker while reads are failing; a worker that
    // finished a long series of retries first would exceed the limit.
    QElapsedTimer timer;
    timer.start();
    tab->Deactivate();
    EXPECT_LT(timer.elapsed(), 2000);

    // Activated again without the bridge: no worker, a message in the log.
    tab->Activate();
    EXPECT_TRUE(Logged(QStringLiteral("Unable to load LinearRotaryBit")));
    timer.restart();
    tab->Deactivate();
    EXPECT_LT(timer.elapsed(), 1000);
    // The bench is shared, so the bridge has to be back for the tests that follow.
    bench.Replug(0);
}

TEST_F(NivoTab, NoSensorLeavesTheTabStatic)
{
    // Takes away the fixture's sensor before the tab is built. The activation must then return
    // without a worker, and the field stays empty.
    DeviceManager::DeleteInstance();
    Build(1);
    tab->Activate();
    Cycles(3);
    EXPECT_FALSE(HasValue(Field("IncrementalPositionValue")));
    tab->Deactivate();
}

TEST_F(NivoTab, RapidActivateDeactivateAndDestroy)
{
    // With 3 mm/s and 0.7 s per turn the head moves 2.1 mm each time, so over the rounds it passes
    // marks and the polls have changing values to deliver.
    bench.SetSpeed(0, 3.0);
    for (int round = 0; round < 20; ++round) {
        Build(round % 2);
        for (int i = 0; i < 5; ++i) {
            tab->Activate();
            if (i % 2)
                tab->Activate(); // twice in a row starts afresh
            // Delivers what the worker has queued so far. The sleep of 0 to 4 ms then lets the
            // following deactivation meet the worker at different points of a cycle.
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(i));
            bench.AdvanceTime(0.7);
            tab->Deactivate();
            // The second call finds no running worker and must simply return.
            tab->Deactivate();
        }
        tab->Activate();
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
        tab.reset(); // destroyed while the worker runs
        // Processes events after the tab is gone: a result still queued by its worker must not
        // reach the destroyed object.
        QCoreApplication::processEvents();
    }
    // A last tab must still get its values, which shows that the rounds left no worker behind that
    // blocks the sensor.
    Build(1);
    tab->Activate();
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return HasValue(Field("InternalPositionValue")); }));
    tab->Deactivate();
}

TEST_F(NivoTab, MainWindowShowsTheTabForPlatineOne)
{
    MainWindow window(0);
    // The window builds its tabs from the connection that the fixture made, so the platine type
    // given there decides that this tab is present.
    window.BuildDeviceTabs();
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    int index = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QStringLiteral("Incremental Interface"))
            index = i;
    ASSERT_GE(index, 0);
    auto* nivo = qobject_cast<NIVOTab*>(tabs->widget(index));
    ASSERT_NE(nivo, nullptr);
    EXPECT_TRUE(nivo->findChild<QGroupBox*>("NIVOExpertBox")->isHidden()) << "expert 0 in standard mode";
    // Making the tab current is what starts its polling here; the test does not call Activate()
    // itself.
    tabs->setCurrentIndex(index);
    auto* field = nivo->findChild<Valuedit*>(QStringLiteral("IncrementalPositionValue"));
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return HasValue(field); }));
    window.close();
}

TEST_F(NivoTab, WindowClosesTheConnectionWhenTheBridgeGoesWhileTheTabIsCurrent)
{
    bench.SetTimeScale(1);
    // Declared before the window and therefore destroyed after it, so it is still there for a box
    // that appears while the window closes.
    MessageBoxes boxes;
    MainWindow window(1);
    window.BuildDeviceTabs();
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    int index = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QStringLiteral("Incremental Interface"))
            index = i;
    ASSERT_GE(index, 0);
    tabs->setCurrentIndex(index);
    auto* field = tabs->widget(index)->findChild<Valuedit*>(QStringLiteral("InternalPositionValue"));
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return HasValue(field); }));
    bench.Unplug(0);
    // The lost connection is noticed by the window and not by the tab, which would just keep its
    // last values. Afterwards the tabs are gone, so the field pointer from above must not be used
    // any more.
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return boxes.Titles().contains(QStringLiteral("Connection lost!")); }));
    EXPECT_EQ(tabs->count(), 0) << "the tab set is gone, its worker stopped";
    window.close();
    bench.Replug(0);
}

} // namespace
