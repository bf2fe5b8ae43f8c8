// The position display of the absolute-interface board on the tsxa bench:
// position, bit lamps and error state, the segment group, the segment table
// operations and the segment setting, a recording replayed, faults.

#include "CardoTabUser.h"

#include "app/BenchSession.h"
#include "app/core/CoreTestEnvironment.h"
#include "app/core/MessageBoxes.h"

#include "Crc8.h"
#include "Juno5.h"
#include "SignalLight.h"
#include "Valuedit.h"
#include "cp213x_standin.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

using vbench::BusEvent;

// tsxa: 4000 counts per mm, 1234.5 mm of scale before the travel's zero,
// segments of 2^15 mm.
constexpr uint32_t AtZero = 4938000u;
// 4000 << 15 is 131072000 counts, or 32768 mm at 4000 counts per mm. Segment numbers start at 1,
// so a position of 136938000 counts lies in segment 2.
constexpr uint32_t SegmentCounts = 4000u << 15;
// Byte address of the segment table in the external EEPROM. Entry i takes the four bytes from 1700
// + 4 * i, so 64 entries fill 1700 to 1955.
constexpr unsigned Table = 1700;

// FPGA registers of the CARDO group (16 bit, 32-bit fields low word first).
constexpr uint8_t FwRevisionRegister = 0x01;
// The low word is here and the high word in the register after it. Shifted left by 15, the value
// gives the counts per segment.
constexpr uint8_t PulsesPerPitchRegister = 0x03;
constexpr uint8_t UnscaledRegister = 0x05;
constexpr uint8_t PositionRegister = 0x14;
constexpr uint8_t StatusRegister = 0x21;

// Pin changes and the log's other events do not count. The indexes built on this are handed to the
// bench as the number of transfers to let through before a fault, so both sides must count alike.
bool IsTransfer(const BusEvent& e)
{
    return e.kind == BusEvent::Kind::Write || e.kind == BusEvent::Kind::WriteRead ||
           e.kind == BusEvent::Kind::ReadSync;
}

// The chip select alone does not settle the target: pins 3, 5 and 6 must be high as well. The
// count(3) test keeps at() from throwing on an event that carries no pin levels.
bool ToExtEeprom(const BusEvent& e)
{
    return e.csPin == 2 && e.gpio.count(3) && e.gpio.at(3) == 1 && e.gpio.at(5) == 1 && e.gpio.at(6) == 1;
}

// Counts reads as well as writes, so a result of 0 shows that the table was not even looked at.
int EepromTransfers(const std::vector<BusEvent>& log)
{
    int n = 0;
    for (const BusEvent& e : log)
        n += IsTransfer(e) && ToExtEeprom(e) ? 1 : 0;
    return n;
}

struct ByteWrite {
    unsigned address;
    uint8_t value;
    size_t transfer; // index among the external EEPROM's transfers of the log
};

// Single-byte writes (0x02, address, byte) to the external EEPROM, in order.
std::vector<ByteWrite> EepromWrites(const std::vector<BusEvent>& log)
{
    std::vector<ByteWrite> writes;
    size_t transfer = 0;
    for (const BusEvent& e : log) {
        if (!IsTransfer(e) || !ToExtEeprom(e))
            continue;
        // Four bytes out: the opcode, the address high byte first, the value. 02 06 A4 04 puts 4
        // at address 0x06A4, which is 1700.
        if (e.kind == BusEvent::Kind::Write && e.out.size() == 4 && e.out[0] == 0x02)
            writes.push_back({static_cast<unsigned>(e.out[1] << 8 | e.out[2]), e.out[3], transfer});
        // Transfers that are not byte writes, such as the write enable, move the index on too. The
        // failure tests depend on this to aim at the transfer just before a byte.
        ++transfer;
    }
    return writes;
}

// Only driving pin 7 low is counted, not its return to high, so one pulse gives 1.
int ResetPulses(const std::vector<BusEvent>& log)
{
    int n = 0;
    for (const BusEvent& e : log)
        n += e.kind == BusEvent::Kind::SetGpio && e.arg0 == 7 && e.arg1 == 0 ? 1 : 0;
    return n;
}

// Builds the four bytes of an entry whose data byte is 0: value low byte first, data, then the CRC
// over those three. Entry(2) gives 02 00 00 49. The CRC table must have been built before, which
// SetUp does.
std::vector<uint8_t> Entry(uint16_t value)
{
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8), 0};
    bytes.push_back(Crc8(bytes));
    return bytes;
}

// The connection's sensor, counting the encoder resets asked of it.
class ResetCountingSensor : public Juno5 {
public:
    using Juno5::Juno5;
    bool Reset() override
    {
        ++resets;
        return Juno5::Reset();
    }
    // Atomic, so that the count may be raised on another thread than the one that reads it.
    std::atomic<int> resets{0};
};

// The bench is one instance shared by all tests, so whatever a test switches on there must be
// switched off again; the tab belongs to the single test. The display follows by polling, which is
// why most expectations wait for a state instead of reading it once.
class PositionDisplay : public ::testing::Test {
protected:
    vbench::Bench& bench = vbench::Bench::Instance();
    std::unique_ptr<CardoTabUser> tab;

    // Entry() and the CRCs expected in the tests are worked out with this table, so it has to
    // stand before a test body runs.
    void SetUp() override { BuildCrc8Table(0x97); }

    void TearDown() override
    {
        // The tab goes first, while the device manager and the sensor it polls still exist.
        tab.reset();
        bench.EnableBusLog(false);
        DeviceManager::DeleteInstance();
        // Qt keeps override cursors on an application-wide stack, so one left behind would show up
        // in later tests. A null pointer means the stack is empty.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor was left on";
    }

    // Connects the tsxa bench with the scale standing at the travel's zero;
    // label changes go in before the system type is detected.
    void Connect(const std::function<void()>& label = nullptr)
    {
        // Drops the connection of an earlier run before the bench is loaded anew, so that
        // Instance() below starts from a fresh manager.
        DeviceManager::DeleteInstance();
        // An ASSERT in a helper leaves only the helper. If the connection fails, the failure is
        // recorded but the calling test goes on. Loading the preset also brings the segment table
        // back to its delivered state, which the tests that connect twice rely on.
        ASSERT_TRUE(bench.LoadPreset("tsxa"));
        bench.SetTimeScale(0);
        bench.SetSpeed(0, 0);
        bench.SetPosition(0, 0);
        if (label)
            label();
        ASSERT_EQ(DeviceManager::Instance()->ConnectDevice(QStringLiteral("CP2130"), 0, nullptr),
                  DeviceManager::Connected);
        ASSERT_TRUE(DeviceManager::Instance()->GetSensor()->Connect());
    }

    void SetFpga32(uint8_t address, uint32_t value)
    {
        // Two separate 16-bit writes: 131072 becomes 0 in the low word and 2 in the high word. The
        // callers do this before Open, so no polling cycle can meet half a value.
        bench.SetFpgaRegister(0, address, static_cast<uint16_t>(value & 0xFFFF));
        bench.SetFpgaRegister(0, static_cast<uint8_t>(address + 1), static_cast<uint16_t>(value >> 16));
    }

    // Puts a sensor that counts resets in place of the connection's own.
    std::shared_ptr<ResetCountingSensor> CountResets()
    {
        DeviceManager* manager = DeviceManager::Instance();
        std::shared_ptr<Sensor> current = manager->GetSensor();
        // Built from the interface, configuration and board type that the connection has already
        // found, so it stands for the same encoder and differs only in the counting.
        auto sensor = std::make_shared<ResetCountingSensor>(manager->GetInterface(), current->GetSystemTypeConfig(),
                                                            current->GetPlatineType());
        // To be done after Connect, which provides the sensor to copy from, and before Open, so
        // that the tab works with the counting sensor from its first cycle.
        manager->Adopt(manager->GetInterface(), sensor);
        return sensor;
    }

    void Open()
    {
        // The new tab is built before the assignment deletes an old one. Tests that open a second
        // time reset the tab first, so that two tabs do not exist side by side.
        tab = std::make_unique<CardoTabUser>();
        tab->ReloadPending = true;
        tab->Activate();
    }

    // Searches the whole widget tree below the tab by object name. A missing widget is reported
    // with its name, but the null pointer is still returned, and the helpers below use it at once.
    template <class T>
    T* Child(const char* name) const
    {
        T* w = tab->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    Valuedit* Field() const { return Child<Valuedit>("AbsolutPosition"); }
    // The text with its unit sits in the line edit inside the field, whereas GetUInt() gives the
    // position as a number.
    QString FieldText() const { return Field()->findChild<QLineEdit*>()->text(); }
    QLineEdit* Segment() const { return Child<QLineEdit>("lineEdit_currentSegment"); }
    QComboBox* Choice() const { return Child<QComboBox>("comboBox_setSegm"); }
    QLabel* Message() const { return Child<QLabel>("label_errorMsg"); }
    SignalLight* ErrorLight() const { return Child<SignalLight>("InterfaceAlarmLight1"); }
    // isHidden() tells whether the group itself was hidden. isVisible() would also require the tab
    // around it to be on screen.
    bool SegmentGroupShown() const { return !Child<QGroupBox>("TSXALBox")->isHidden(); }

    // The bit lamps as a number: lamp N green is bit N - 1.
    uint32_t GreenBits() const
    {
        uint32_t bits = 0;
        // With lamps 1 and 3 green the sum is 1 + 4 = 5. A lamp in a state other than green counts
        // as 0.
        for (int n = 1; n <= 32; ++n)
            if (Child<SignalLight>(qPrintable(QStringLiteral("AbsPosBit%1").arg(n)))->state == Green)
                bits |= 1u << (n - 1);
        return bits;
    }

    bool Shows(uint32_t position) const
    {
        // Field and lamps must agree in the same check, so a moment in which only one of them has
        // been updated does not pass. The result is false if the wait runs out.
        return BenchSession::WaitUntil([&] { return Field()->GetUInt() == position && GreenBits() == position; });
    }

    std::vector<QString> Items() const
    {
        std::vector<QString> items;
        for (int i = 0; i < Choice()->count(); ++i)
            items.push_back(Choice()->itemText(i));
        return items;
    }

    // Chooses segment `index + 1` and presses Set; waits until the setting
    // has ended and the worker runs again.
    void SetSegment(int index, MessageBoxes& boxes, size_t boxesAtEnd)
    {
        // The question box comes up inside click(), so the MessageBoxes object that answers it
        // must exist before this call.
        Choice()->setCurrentIndex(index);
        Child<QPushButton>("pushButton_setSegment")->click();
        // All three conditions are needed: the question is already counted when the setting
        // starts, and the wait cursor and progress dialog last until it ends. boxesAtEnd counts
        // every box seen since `boxes` was made, the question included.
        EXPECT_TRUE(BenchSession::WaitUntil([&] {
            return boxes.Seen().size() >= boxesAtEnd && !QApplication::overrideCursor() &&
                   !tab->findChild<QProgressDialog*>();
        }));
    }

    // The table as the bench holds it, byte by byte.
    std::vector<uint8_t> BenchTable() const
    {
        std::vector<uint8_t> bytes;
        // 64 entries of 4 bytes. The bytes come straight from the bench and leave no transfers in
        // the bus log, so this can be called while a test is logging.
        for (unsigned a = Table; a < Table + 256; ++a)
            bytes.push_back(bench.ExtEeprom(0, a));
        return bytes;
    }
};

// ---- segment table operations ------------------------------------------------

using SegmentTable = PositionDisplay;

struct TableOperation {
    const char* name;
    // Takes the entry index and returns whether the operation succeeded. Values and data are fixed
    // in the lambdas, since only the index matters here.
    std::function<bool(unsigned)> call;
};

// GoogleTest finds this by argument lookup and prints the name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const TableOperation& op, std::ostream* os) { *os << op.name; }

class TableIndex : public PositionDisplay, public ::testing::WithParamInterface<TableOperation> {};

TEST_P(TableIndex, SixtyFourIsRefusedWithoutBusTraffic)
{
    Connect();
    // The last entry gets a valid CRC first; reading it while still erased would fail and look
    // like a refused index.
    ASSERT_TRUE(CardoTabUser::WriteSegmentEntry(63, 7, 0));
    bench.EnableBusLog(true);
    // Taking the log also empties it, so only the calls that follow are judged.
    bench.TakeBusLog();
    EXPECT_FALSE(GetParam().call(64));
    EXPECT_FALSE(GetParam().call(1000));
    // The index has to be checked before the first transfer. Entry 64 would begin at 1700 + 256 =
    // 1956, just behind the table.
    EXPECT_TRUE(bench.TakeBusLog().empty());
    EXPECT_TRUE(GetParam().call(63)) << "the last entry is reached";
    EXPECT_FALSE(bench.TakeBusLog().empty());
}

INSTANTIATE_TEST_SUITE_P(Operations, TableIndex,
                         ::testing::Values(TableOperation{"Read",
                                                          [](unsigned i) {
                                                              uint16_t v = 0;
                                                              uint8_t d = 0;
                                                              return CardoTabUser::ReadSegmentEntry(i, &v, &d);
                                                          }},
                                           TableOperation{"Write",
                                                          [](unsigned i) {
                                                              return CardoTabUser::WriteSegmentEntry(i, 1, 2);
                                                          }},
                                           TableOperation{"Clear", [](unsigned i) {
                                                              return CardoTabUser::ClearSegmentEntry(i);
                                                          }}));

TEST_F(SegmentTable, EntriesAsTheBoardStoresThem)
{
    Connect();
    ASSERT_TRUE(CardoTabUser::WriteSegmentEntry(3, 0x1234, 0x56));
    // Entry 3 starts at 1700 + 12 = 1712. The value 0x1234 is stored low byte first, followed by
    // the data byte and the CRC over these three.
    const std::vector<uint8_t> written = {0x34, 0x12, 0x56, Crc8({0x34, 0x12, 0x56})};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(bench.ExtEeprom(0, Table + 12 + i), written[i]) << i;
    uint16_t value = 0;
    uint8_t data = 0;
    EXPECT_TRUE(CardoTabUser::ReadSegmentEntry(3, &value, &data));
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(data, 0x56);

    ASSERT_TRUE(CardoTabUser::ClearSegmentEntry(3));
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(bench.ExtEeprom(0, Table + 12 + i), 0) << i;
    // Preset to all ones, so that the zeros expected below must have been stored by the read, even
    // though it returns false.
    value = 0xFFFF;
    data = 0xFF;
    // The CRC of three zero bytes is not zero here, so four zero bytes do not form a valid entry.
    // The factory entry also holds the value 0 but carries the matching CRC, so reading it
    // succeeds.
    EXPECT_FALSE(CardoTabUser::ReadSegmentEntry(3, &value, &data)) << "a cleared entry fails its CRC";
    EXPECT_EQ(value, 0);
    EXPECT_EQ(data, 0);

    // Entry 4 has not been written since the preset was loaded. Its bytes are still 0xFF, and they
    // do not pass the CRC either.
    EXPECT_FALSE(CardoTabUser::ReadSegmentEntry(4, &value, &data)) << "erased entry";
    EXPECT_TRUE(CardoTabUser::ReadSegmentEntry(0, &value, &data)) << "the factory entry";
    EXPECT_EQ(value, 0);
}

TEST_F(SegmentTable, FailedAccessStopsAtOnce)
{
    Connect();
    // 0xBEEF has two different bytes, which lets the checks below tell how far a read or a write
    // got.
    CardoTabUser::WriteSegmentEntry(2, 0xBEEF, 0x11);
    // A byte read is one transfer: the second one fails.
    bench.FailTransfersAfter(1, 1, CP213X_DEVICE_IO_FAILED);
    uint16_t value = 0;
    uint8_t data = 0x77;
    EXPECT_FALSE(CardoTabUser::ReadSegmentEntry(2, &value, &data));
    // The value is put together as the bytes arrive: the low byte 0xEF is in, the high byte is
    // still 0. The caller therefore sees a partial value and has to go by the return value.
    EXPECT_EQ(value, 0xEF) << "the low byte was read";
    EXPECT_EQ(data, 0x77) << "nothing more";

    // How many transfers one byte write takes, then fail the second byte.
    bench.EnableBusLog(true);
    bench.TakeBusLog();
    CardoTabUser::ClearSegmentEntry(5);
    const std::vector<ByteWrite> writes = EepromWrites(bench.TakeBusLog());
    ASSERT_EQ(writes.size(), 4u);
    // The distance between two neighbouring byte writes covers everything that belongs to one
    // byte, the write enable included. Measuring it keeps the test free of a fixed number.
    const size_t perByte = writes[1].transfer - writes[0].transfer;
    // Exactly the transfers of the first byte go through, and the first transfer of the second
    // byte fails.
    bench.FailTransfersAfter(static_cast<int>(perByte), 1, CP213X_DEVICE_IO_FAILED);
    EXPECT_FALSE(CardoTabUser::WriteSegmentEntry(2, 0x0102, 0x03));
    const std::vector<ByteWrite> attempted = EepromWrites(bench.TakeBusLog());
    ASSERT_EQ(attempted.size(), 1u) << "the first failed write ends it";
    // The low byte of 0x0102 has replaced 0xEF, while 0xBE of the old value is still there. An
    // interrupted write thus leaves a mixture of old and new bytes.
    EXPECT_EQ(bench.ExtEeprom(0, Table + 8), 0x02);
    EXPECT_EQ(bench.ExtEeprom(0, Table + 9), 0xBE) << "left as it was";

    // Two bytes go through this time, so clearing stops after two writes instead of four.
    bench.FailTransfersAfter(static_cast<int>(2 * perByte), 1, CP213X_DEVICE_IO_FAILED);
    EXPECT_FALSE(CardoTabUser::ClearSegmentEntry(2));
    EXPECT_EQ(EepromWrites(bench.TakeBusLog()).size(), 2u);
}

TEST_F(SegmentTable, NoConnectionNoAccess)
{
    // SetUp makes no connection, and deleting the manager also rules out one left from elsewhere.
    // Each operation must then return false.
    DeviceManager::DeleteInstance();
    uint16_t value = 0;
    uint8_t data = 0;
    EXPECT_FALSE(CardoTabUser::ReadSegmentEntry(0, &value, &data));
    EXPECT_FALSE(CardoTabUser::WriteSegmentEntry(0, 2, 0));
    EXPECT_FALSE(CardoTabUser::ClearSegmentEntry(0));
}

// ---- live on tsxa ----------------------------------------------------------------

struct PositionCase {
    const char* what;
    double positionMm;
    // Written to the register after the scale has been positioned, so it replaces the count that
    // belongs to positionMm.
    std::optional<uint32_t> pinned; // a position register value set from outside
    uint32_t shown;
    const char* segment;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.what; }

class LivePosition : public PositionDisplay, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(LivePosition, FieldLampsAndSegment)
{
    const PositionCase& c = GetParam();
    Connect();
    bench.SetPosition(0, c.positionMm);
    if (c.pinned)
        SetFpga32(PositionRegister, *c.pinned);
    // Opened after position and register are set, so the first polling cycle already meets the
    // wanted value.
    Open();
    EXPECT_TRUE(Shows(c.shown)) << Field()->GetUInt() << " " << GreenBits();
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return Segment()->text() == c.segment; })) << Segment()->text().toStdString();
    EXPECT_TRUE(SegmentGroupShown());
    EXPECT_EQ(Items(), (std::vector<QString>{"1", "2"})) << "36 m of scale: two segments of 32.768 m";
}

// 33000 mm add 132000000 counts, which makes 136938000: one full segment of 131072000 and a rest,
// hence "2". 0xFFFFFFFF holds 32 full segments, hence "33". The segment shown is worked out from
// the position and is not limited to the two that can be chosen.
INSTANTIATE_TEST_SUITE_P(
    Tsxa, LivePosition,
    ::testing::Values(PositionCase{"travel zero", 0.0, std::nullopt, AtZero, "1"},
                      PositionCase{"10 mm on", 10.0, std::nullopt, AtZero + 40000, "1"},
                      PositionCase{"second segment", 33000.0, std::nullopt, AtZero + 132000000, "2"},
                      PositionCase{"p = 5: lamps 1 and 3", 0.0, 5u, 5u, "1"},
                      PositionCase{"all bits", 0.0, 0xFFFFFFFFu, 0xFFFFFFFFu, "33"}));

TEST_F(PositionDisplay, FollowsTheMotion)
{
    Connect();
    // With the manual clock the scale moves only when AdvanceTime is called, so the test can wait
    // for one exact position however slow the machine is.
    bench.UseManualClock(true);
    Open();
    ASSERT_TRUE(Shows(AtZero));
    bench.SetSpeed(0, 6.0);
    // 6 mm/s for 0.5 s is 3 mm, at 4000 counts per mm 12000 counts.
    bench.AdvanceTime(0.5);
    EXPECT_TRUE(Shows(AtZero + 12000)) << Field()->GetUInt();
    // The tab ends before the shared bench goes back to its normal clock, so it does not poll
    // across the change.
    tab.reset();
    bench.UseManualClock(false);
}

TEST_F(PositionDisplay, LinearScaleShowsMicrometres)
{
    Connect();
    bench.SetPosition(0, 10.0);
    Open();
    ASSERT_TRUE(Shows(AtZero + 40000));
    Field()->SwitchToMu();
    // The position is 4938000 + 40000 = 4978000 counts; with 4 counts per µm that is 1244500 µm.
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return FieldText() == QString::fromUtf8("1244500.00 µm"); }))
        << FieldText().toStdString();
}

TEST_F(PositionDisplay, SmallPitchGivesSmallSegments)
{
    Connect();
    // One pulse per pitch makes a segment 1 << 15 = 32768 counts. 100000 / 32768 is 3 with a rest,
    // and counting from 1 gives segment "4".
    bench.SetFpgaRegister(0, PulsesPerPitchRegister, 1);
    bench.SetFpgaRegister(0, PulsesPerPitchRegister + 1, 0);
    SetFpga32(PositionRegister, 100000);
    Open();
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return Segment()->text() == "4"; })) << "32768 counts per segment";
}

struct StatusCase {
    uint16_t status;
    // Compared with the state of the SignalLight, so it takes Green, Yellow or Red.
    int light;
    const char* text;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << std::hex << c.status; }

class ErrorState : public PositionDisplay, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ErrorState, LampAndText)
{
    Connect();
    // Set before the tab opens, so no cycle shows the state of the preset first.
    bench.SetFpgaRegister(0, StatusRegister, GetParam().status);
    Open();
    EXPECT_TRUE(BenchSession::WaitUntil([&] {
        return ErrorLight()->state == GetParam().light && Message()->text() == GetParam().text;
    })) << ErrorLight()->state << " " << Message()->text().toStdString();
}

// In these cases a bit in the low byte means a present error and gives red, also when the high
// byte is set as in 0x0202. Bits in the high byte alone give yellow, an error that has passed.
INSTANTIATE_TEST_SUITE_P(
    StatusIntern, ErrorState,
    ::testing::Values(StatusCase{0x0000, Green, "No error detected."},
                      StatusCase{0x0001, Red, "Encoder detected an error."},
                      StatusCase{0x0202, Red, "Encoder detected an error."},
                      StatusCase{0x0100, Yellow, "Encoder detected an error. Error no longer present."},
                      StatusCase{0x8000, Yellow, "Encoder detected an error. Error no longer present."}));

TEST_F(PositionDisplay, ErrorComesAndGoesWithTheSignal)
{
    Connect();
    Open();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return ErrorLight()->state == Green; }));
    // The offset spoils the scanning signal, so the error comes from the simulated encoder itself
    // and not from a status register written by the test.
    bench.SetMountingOffset(0, 0, 0.3);
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return ErrorLight()->state == Red; }));
    bench.SetMountingOffset(0, 0, 0.0);
    // Back in place the lamp turns yellow, not green: the encoder keeps the past error, and the
    // display goes on showing it.
    EXPECT_TRUE(BenchSession::WaitUntil([&] {
        return ErrorLight()->state == Yellow && Message()->text().endsWith("Error no longer present.");
    }));
}

struct CountCase {
    // Number of pitches along the scale. Without a value the preset's 36000 remain, the number
    // that PrintTo writes in that case.
    std::optional<uint32_t> unscaled;
    std::vector<QString> items;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << (c.unscaled ? *c.unscaled : 36000u); }

class SegmentCount : public PositionDisplay, public ::testing::WithParamInterface<CountCase> {};

TEST_P(SegmentCount, ItemsFromTheUnscaledPitches)
{
    Connect();
    if (GetParam().unscaled)
        SetFpga32(UnscaledRegister, *GetParam().unscaled);
    Open();
    // Checked without waiting: the list must be complete when Activate returns, not only after a
    // polling cycle.
    EXPECT_EQ(Items(), GetParam().items);
    tab->Deactivate();
    tab->Activate();
    EXPECT_EQ(Items(), GetParam().items) << "appended on the first activation only";
}

// The number of items is the pitches divided by 32768, rounded down, plus one. 36000 gives 1 + 1 =
// 2, 0x30000 = 196608 gives 6 + 1 = 7, and 0x7FFF = 32767 gives 0 + 1 = 1.
INSTANTIATE_TEST_SUITE_P(Pitches, SegmentCount,
                         ::testing::Values(CountCase{std::nullopt, {"1", "2"}},
                                           CountCase{0x30000u, {"1", "2", "3", "4", "5", "6", "7"}},
                                           CountCase{0x7FFFu, {"1"}}));

struct LabelCase {
    const char* what;
    int labelVersion;   // stored; the reader shows it plus one
    // The fields start at the lowest four bits: 0x2234 is product type 4, electronic 3, extended
    // type 2 and period 2.
    uint16_t word141;   // product type, electronic, extended type, period (4 bits each)
    bool shown;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.what; }

class SegmentGroup : public PositionDisplay, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(SegmentGroup, OfferedOnlyForTheLongTsxa)
{
    const LabelCase& c = GetParam();
    // Passed as a callback because Connect loads the preset, which would overwrite label words set
    // earlier, and then detects the system type from them.
    Connect([&] {
        bench.SetAsicEeprom(0, 0, 140, static_cast<uint16_t>(c.labelVersion));
        bench.SetAsicEeprom(0, 0, 141, c.word141);
    });
    Open();
    EXPECT_EQ(SegmentGroupShown(), c.shown);
    EXPECT_EQ(Choice()->count(), c.shown ? 2 : 0);
    // The label decides about the segment group only; position and lamps work for every label in
    // the list. The wait also ensures that a cycle has run before the segment text is checked.
    ASSERT_TRUE(Shows(AtZero));
    EXPECT_EQ(Segment()->text(), c.shown ? "1" : "");
}

// The group needs label version 4 or later together with product type 4 and extended type 2.
// 0x2134 differs in the extended type and 0x2235 in the product type, and each of these alone
// hides the group.
INSTANTIATE_TEST_SUITE_P(Labels, SegmentGroup,
                         ::testing::Values(LabelCase{"version 5, TSXA > 34200", 4, 0x2234, true},
                                           LabelCase{"version 4", 3, 0x2234, true},
                                           LabelCase{"version 3", 2, 0x2234, false},
                                           LabelCase{"TSXA > 9200 <= 34200", 4, 0x2134, false},
                                           LabelCase{"RDXA", 4, 0x2235, false}));

TEST_F(PositionDisplay, FailedPositionReadShowsZeroWithAllLampsOff)
{
    Connect();
    Open();
    ASSERT_TRUE(Shows(AtZero));
    // The worker is stopped so that the log begins with the first transfer of a new activation.
    // The indexes found below are counted from that point and reused for later activations.
    tab->Deactivate();
    // Emptied by hand, so that the text awaited below can only come from a status read in the
    // logged run.
    Message()->setText(QString());
    bench.EnableBusLog(true);
    bench.TakeBusLog();
    tab->Activate();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Message()->text() == "No error detected."; }));
    tab->Deactivate();
    // The transfers of one cycle up to the position read and up to the status read.
    std::vector<BusEvent> log = bench.TakeBusLog();
    // transfer counts from 0 over all targets on the bus, in the way FailTransfersAfter does;
    // position and status keep the index of the first transfer that reads the register concerned.
    size_t transfer = 0, position = 0, status = 0;
    bool seenPosition = false, seenStatus = false;
    for (const BusEvent& e : log) {
        if (!IsTransfer(e))
            continue;
        // Looks through the outgoing bytes in pairs for 0xC0 followed by the register address,
        // since one transfer can hold several reads. Writing the bound as i + 1 < size also covers
        // an empty or odd-sized buffer.
        auto reads = [&](uint8_t address) {
            for (size_t i = 0; i + 1 < e.out.size(); i += 2)
                if (e.out[i] == 0xC0 && e.out[i + 1] == address)
                    return true;
            return false;
        };
        if (!seenPosition && reads(PositionRegister)) {
            position = transfer;
            seenPosition = true;
        }
        if (!seenStatus && reads(StatusRegister)) {
            status = transfer;
            seenStatus = true;
        }
        ++transfer;
    }
    // The second half of the test fails everything from the status read on and expects the
    // position to have been read, which works only if the position comes first.
    ASSERT_TRUE(seenPosition && seenStatus && position < status);

    // The first failed transfer ends the position read.
    Segment()->setText("1");
    // Lamp and segment text are put into states that the coming cycle must change, so an old
    // display cannot pass for a new one.
    ErrorLight()->TurnOff();
    // Just one transfer fails, the one that reads the position. The later status read of the same
    // cycle must still succeed and turn the lamp green.
    bench.FailTransfersAfter(static_cast<int>(position), 1, CP213X_DEVICE_IO_FAILED);
    tab->Activate();
    EXPECT_TRUE(Shows(0));
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return Segment()->text().isEmpty(); }));
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return ErrorLight()->state == Green; })) << "the status read went through";
    tab->Deactivate();

    // From the status read on everything fails: the lamp goes off, the text stays.
    bench.FailTransfersAfter(static_cast<int>(status), 100000, CP213X_DEVICE_IO_FAILED);
    // The large count makes the following cycles fail as well, so a good status read cannot light
    // the lamp again while the test is looking.
    tab->Activate();
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return ErrorLight()->state == Off; }));
    EXPECT_EQ(Message()->text(), "No error detected.");
    EXPECT_TRUE(Shows(AtZero)) << "the position of that cycle was read";
}

// ---- setting the segment ------------------------------------------------------------

TEST_F(PositionDisplay, SetSegmentWritesTheTableAndTheBoardFollows)
{
    Connect();
    const std::shared_ptr<ResetCountingSensor> sensor = CountResets();
    Open();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Segment()->text() == "1"; }));
    // Starts behind entry 0, and the step of 7 hits different byte positions within the entries.
    // Those bytes must be zero after the setting.
    for (unsigned a = Table + 4; a < Table + 256; a += 7)
        bench.SetExtEeprom(0, a, 0x5A); // left overs of an earlier setting
    // Markers directly before and behind the table, at 1699 and 1956, show whether a write went
    // past either end.
    bench.SetExtEeprom(0, Table - 1, 0x33);
    bench.SetExtEeprom(0, Table + 256, 0x44);
    bench.EnableBusLog(true);
    bench.TakeBusLog();
    MessageBoxes boxes(MessageBoxes::Press(QMessageBox::Yes));
    SetSegment(1, boxes, 1);
    EXPECT_EQ(boxes.Titles(), "Set segment");
    EXPECT_EQ(boxes.Seen()[0].text, "Do you want to set the current segment to: 2?\n"
                                    "Encoder will be reset with connection lost to control.\n"
                                    "After reset the position reported will be different!");

    // k = 1 at the travel's zero: quarter 0, so entry 0 ends as 4.
    std::vector<uint8_t> expected(256, 0);
    const std::vector<uint8_t> entry = Entry(4);
    std::copy(entry.begin(), entry.end(), expected.begin());
    // Entry 0 carries the new value and the other 63 entries are zero, which also means that no
    // other entry passes its CRC.
    EXPECT_EQ(BenchTable(), expected);
    EXPECT_EQ(bench.ExtEeprom(0, Table - 1), 0x33) << "outside the table nothing changed";
    EXPECT_EQ(bench.ExtEeprom(0, Table + 256), 0x44);

    const std::vector<BusEvent> log = bench.TakeBusLog();
    const std::vector<ByteWrite> writes = EepromWrites(log);
    // 4 bytes for entry 0, 63 * 4 = 252 for the clears, and 4 each for writing entry 0 again and
    // clearing entry 1 again: 264.
    ASSERT_EQ(writes.size(), 264u) << "entry 0, 63 clears, entry 0 again, entry 1 again";
    const std::vector<uint8_t> first = Entry(2);
    // The four groups follow each other without a gap: entry 0 at index 0, the clears from 4,
    // where index and table offset agree, the rewrite from 256 and entry 1 once more from 260.
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(writes[i].address, Table + i);
        EXPECT_EQ(writes[i].value, first[i]) << "02 00 00 49 first";
        EXPECT_EQ(writes[256 + i].address, Table + i);
        EXPECT_EQ(writes[256 + i].value, entry[i]);
        EXPECT_EQ(writes[260 + i].address, Table + 4 + i);
        EXPECT_EQ(writes[260 + i].value, 0);
    }
    for (unsigned i = 4; i < 256; ++i) {
        EXPECT_EQ(writes[i].address, Table + i);
        EXPECT_EQ(writes[i].value, 0);
    }
    // One reset follows the first value and the clears, the other the final value. The position
    // between the two is needed to work out the final value.
    EXPECT_EQ(ResetPulses(log), 2);
    EXPECT_EQ(sensor->resets, 2) << "both resets through the sensor";

    // The entry counts in quarters of a segment, so 4 moves the reported position by one whole
    // segment, from 4938000 to 136010000 counts.
    EXPECT_TRUE(Shows(AtZero + SegmentCounts)) << "the board reports the second segment";
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return Segment()->text() == "2"; })) << "polling again";
    EXPECT_EQ(ErrorLight()->state, Green);
}

TEST_F(PositionDisplay, QuarterOfTheSegmentGoesIntoTheEntry)
{
    // Segment "3" with 32768 counts per segment and 20000 after the first reset.
    Connect();
    bench.SetFpgaRegister(0, PulsesPerPitchRegister, 1);
    bench.SetFpgaRegister(0, PulsesPerPitchRegister + 1, 0);
    // 0x30000 pitches give a list of seven segments; with the two of the preset the index 2 used
    // below would not exist.
    SetFpga32(UnscaledRegister, 0x30000);
    SetFpga32(PositionRegister, 20000);
    Open();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Segment()->text() == "1"; }));
    bench.EnableBusLog(true);
    bench.TakeBusLog();
    MessageBoxes boxes(MessageBoxes::Press(QMessageBox::Yes));
    SetSegment(2, boxes, 1);
    const std::vector<ByteWrite> writes = EepromWrites(bench.TakeBusLog());
    ASSERT_EQ(writes.size(), 264u);
    // A segment of 32768 counts has quarters of 8192, and 20000 / 8192 gives quarter 2. Segment
    // "3" is index 2, so the entry is 4 * 2 + 2 = 10 = 0x0A. The value 2 written first does not
    // depend on the chosen segment.
    const uint8_t before[] = {0x02, 0x00, 0x00, 0x49}, after[] = {0x0A, 0x00, 0x00, 0x5F};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(writes[i].value, before[i]);
        EXPECT_EQ(writes[256 + i].value, after[i]);
        EXPECT_EQ(bench.ExtEeprom(0, Table + i), after[i]);
    }
    EXPECT_EQ(boxes.Seen().size(), 1u) << "read back as written: no error";
}

struct FailureCase {
    const char* what;
    // The external EEPROM transfer to fail (counted among those), found in
    // the writes of a setting that went through; none: the position read
    // after the first reset fails instead.
    std::function<size_t(const std::vector<ByteWrite>&)> eepromTransfer;
    // Only the value; the test builds the four bytes with Entry(). 0 stands for the factory entry,
    // which was not touched.
    uint16_t entry0;    // what entry 0 holds afterwards
    bool entry30Cleared;
    // Number of reset pulses on the bus: 0 if the setting ended before the first reset, 2 if it
    // ran through.
    int resets;
    bool reported;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

// Each case runs the same setting, and most run it twice: once without a fault to find the
// transfer to hit, then with that transfer failing.
class SetSegmentFailure : public PositionDisplay, public ::testing::WithParamInterface<FailureCase> {
protected:
    // A setting to segment 2 from the travel's zero on a fresh connection.
    std::vector<BusEvent> Run(MessageBoxes& boxes, const std::function<void()>& arm, size_t boxesAtEnd)
    {
        // Connect deletes the device manager, so the tab of the previous run has to go before it.
        tab.reset();
        Connect();
        Open();
        EXPECT_TRUE(BenchSession::WaitUntil([&] { return Segment()->text() == "1"; }));
        bench.EnableBusLog(true);
        bench.TakeBusLog();
        // Armed only once the tab is running and the log is empty, so that the index counts from
        // the start of the setting.
        if (arm)
            arm(); // the worker never reaches the external EEPROM
        Choice()->setCurrentIndex(1);
        Child<QPushButton>("pushButton_setSegment")->click();
        if (!GetParam().eepromTransfer) {
            // The worker has stopped, the first reset takes 310 ms: the next
            // FPGA transfer is the position read after that reset.
            bench.FailTransfersTo(vbench::Target::Fpga, 0, 1, CP213X_DEVICE_IO_FAILED);
        }
        // The same wait as in SetSegment, written out because the fault must be armed between the
        // click and the wait.
        EXPECT_TRUE(BenchSession::WaitUntil([&] {
            return boxes.Seen().size() >= boxesAtEnd && !QApplication::overrideCursor() &&
                   !tab->findChild<QProgressDialog*>();
        }));
        return bench.TakeBusLog();
    }
};

TEST_P(SetSegmentFailure, LeavesTheTableAsFarAsItGotAndTellsIt)
{
    const FailureCase& c = GetParam();
    MessageBoxes boxes(MessageBoxes::Press(QMessageBox::Yes));
    std::function<void()> arm;
    if (c.eepromTransfer) {
        // The run without a fault shows where each byte write lies among the EEPROM's transfers.
        // The second run repeats the sequence from a freshly loaded preset, so the index still
        // fits.
        std::vector<ByteWrite> through = EepromWrites(Run(boxes, nullptr, 1));
        ASSERT_EQ(through.size(), 264u);
        const size_t at = c.eepromTransfer(through);
        // The index is copied into the lambda, since at goes out of scope with this block before
        // Run calls arm.
        arm = [this, at] { bench.FailTransfersTo(vbench::Target::ExtEeprom, static_cast<int>(at), 1, CP213X_DEVICE_IO_FAILED); };
    }
    // The boxes of both runs add up. After a first run with one question, a reported failure ends
    // at 1 + 2 = 3 boxes; without a first run it ends at 2.
    const size_t boxesAtEnd = boxes.Seen().size() + (c.reported ? 2 : 1);
    const std::vector<BusEvent> log = Run(boxes, arm, boxesAtEnd);
    ASSERT_EQ(boxes.Seen().size(), boxesAtEnd);
    if (c.reported) {
        EXPECT_EQ(boxes.Seen().back().title, "Error");
        EXPECT_EQ(boxes.Seen().back().text, "Couldn't set segment!!! Please try again.");
    } else {
        EXPECT_EQ(boxes.Seen().back().title, "Set segment");
    }
    EXPECT_EQ(ResetPulses(log), c.resets);
    const std::vector<uint8_t> entry = Entry(c.entry0);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(bench.ExtEeprom(0, Table + i), entry[i]) << i;
        EXPECT_EQ(bench.ExtEeprom(0, Table + 4 * 30 + i), c.entry30Cleared ? 0x00 : 0xFF) << i;
        // Entry 63 is the last one cleared before the first reset. Zeros there show that the
        // clearing ran to its end, and 0xFF that it did not begin.
        EXPECT_EQ(bench.ExtEeprom(0, Table + 4 * 63 + i), c.resets > 0 ? 0x00 : 0xFF) << i;
    }
    // Emptied by hand, so a segment number can only reappear through a new polling cycle.
    Segment()->setText(QString());
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return !Segment()->text().isEmpty(); })) << "polling again";
    // After a single reset entry 0 still holds 2, half a segment, and the position stays within
    // segment 1. Only the final value 4 together with the second reset leads to segment 2.
    EXPECT_EQ(Segment()->text(), c.resets == 2 ? "2" : "1");
}

// The write enable latch before a byte is the byte's first EEPROM transfer.
size_t EnableBefore(const ByteWrite& w)
{
    // The result is unsigned and would wrap for transfer 0, but each byte write has its enable in
    // front of it, so transfer is at least 1.
    return w.transfer - 1;
}

// Up to index 255 the write number equals the byte offset in the table, so w[4 * 30] is the first
// byte of entry 30. Its failure ends that entry with all four bytes still 0xFF, while entries 31
// to 63 are still cleared. w[256] begins the rewrite of entry 0, by which time one reset has been
// made.
INSTANTIATE_TEST_SUITE_P(
    Faults, SetSegmentFailure,
    ::testing::Values(
        FailureCase{"entry 0 cannot be written", [](const std::vector<ByteWrite>& w) { return EnableBefore(w[0]); },
                    0, false, 0, true},
        FailureCase{"a clear fails: the rest goes on",
                    [](const std::vector<ByteWrite>& w) { return EnableBefore(w[4 * 30]); }, 4, false, 2, false},
        FailureCase{"the rewrite of entry 0 fails",
                    [](const std::vector<ByteWrite>& w) { return EnableBefore(w[256]); }, 2, true, 1, true},
        FailureCase{"the position after the first reset cannot be read", nullptr, 2, true, 1, true}));

TEST_F(PositionDisplay, SameSegmentOnlyTellsSo)
{
    Connect();
    Open();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Segment()->text() == "1"; }));
    bench.EnableBusLog(true);
    bench.TakeBusLog();
    MessageBoxes boxes(MessageBoxes::Press(QMessageBox::Ok));
    Choice()->setCurrentIndex(0);
    Child<QPushButton>("pushButton_setSegment")->click();
    // No wait is needed, because the box is shown and answered within click().
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].title, "Same segment.");
    EXPECT_EQ(boxes.Seen()[0].text, "The segment you try to set is already the current segment.");
    // Gives a setting started by mistake the time to reach the bus before the log is taken.
    BenchSession::Spin(200);
    const std::vector<BusEvent> log = bench.TakeBusLog();
    EXPECT_EQ(EepromTransfers(log), 0);
    EXPECT_EQ(ResetPulses(log), 0);
}

TEST_F(PositionDisplay, AnswerNoChangesNothing)
{
    Connect();
    Open();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Segment()->text() == "1"; }));
    bench.EnableBusLog(true);
    bench.TakeBusLog();
    // Taken before the click and compared byte by byte at the end, independently of what the log
    // shows.
    const std::vector<uint8_t> table = BenchTable();
    MessageBoxes boxes(MessageBoxes::Press(QMessageBox::No));
    Choice()->setCurrentIndex(1);
    Child<QPushButton>("pushButton_setSegment")->click();
    EXPECT_EQ(boxes.Titles(), "Set segment");
    // The move of 5 mm, or 20000 counts, can appear only if polling goes on after the question was
    // answered with No.
    bench.SetPosition(0, 5.0);
    EXPECT_TRUE(Shows(AtZero + 20000)) << "the worker keeps running";
    const std::vector<BusEvent> log = bench.TakeBusLog();
    EXPECT_EQ(EepromTransfers(log), 0);
    EXPECT_EQ(ResetPulses(log), 0);
    EXPECT_EQ(BenchTable(), table);
}

struct RefusalCase {
    const char* what;
    // Runs after Connect and before Open. It takes the base class, because the fixture that opens
    // up the needed members is defined further down.
    std::function<void(PositionDisplay&)> prepare;
    const char* text;
    const char* micrometres; // the field in µm; null: no linear scaling
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

// The using declarations make protected members public, so that the lambdas in the case list can
// reach them. Their casts to this class are valid because the test passes itself.
class UnusableSegmentSize : public PositionDisplay, public ::testing::WithParamInterface<RefusalCase> {
public:
    using PositionDisplay::SetFpga32;
    using PositionDisplay::bench;
};

TEST_P(UnusableSegmentSize, RefusesAndShowsNoSegment)
{
    Connect();
    GetParam().prepare(*this);
    bench.SetPosition(0, 10.0);
    Open();
    ASSERT_TRUE(SegmentGroupShown()) << "the label offers the group";
    ASSERT_TRUE(Shows(AtZero + 40000));
    // A text that must stay empty cannot be waited for, so the cycles get 200 ms in which they
    // could have filled it.
    BenchSession::Spin(200);
    EXPECT_EQ(Segment()->text(), "") << "no segment without a segment size";
    // Scaling to µm needs the pulses per pitch but not the segment size, so a case can have one
    // without the other.
    Field()->SwitchToMu();
    if (GetParam().micrometres)
        EXPECT_EQ(FieldText(), QString::fromUtf8(GetParam().micrometres));
    else
        EXPECT_FALSE(FieldText().contains(QStringLiteral("µm"))) << "shown unscaled: " << FieldText().toStdString();

    bench.EnableBusLog(true);
    bench.TakeBusLog();
    MessageBoxes boxes(MessageBoxes::Press(QMessageBox::Ok));
    Choice()->setCurrentIndex(1);
    Child<QPushButton>("pushButton_setSegment")->click();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].title, "Set segment");
    EXPECT_EQ(boxes.Seen()[0].text, GetParam().text);
    BenchSession::Spin(200);
    const std::vector<BusEvent> log = bench.TakeBusLog();
    EXPECT_EQ(EepromTransfers(log), 0);
    EXPECT_EQ(ResetPulses(log), 0);
    EXPECT_TRUE(Shows(AtZero + 40000)) << "still polling";
}

// 131072 << 15 is 2^32, which leaves 0 in 32 bits, so there is no usable segment size. The scaling
// still works with the value: 4978000 / 131072 = 37.97913 mm, or 37979.13 µm. With 0 pulses or
// firmware revision 2 the field stays unscaled too.
INSTANTIATE_TEST_SUITE_P(
    Sizes, UnusableSegmentSize,
    ::testing::Values(
        RefusalCase{"PulsesPerPitch 0",
                    [](PositionDisplay& t) {
                        static_cast<UnusableSegmentSize&>(t).SetFpga32(PulsesPerPitchRegister, 0);
                    },
                    "The encoder reports a segment size of 0 (PulsesPerPitch).\nThe segment cannot be set.", nullptr},
        RefusalCase{"PulsesPerPitch 131072: nothing left in 32 bits",
                    [](PositionDisplay& t) {
                        static_cast<UnusableSegmentSize&>(t).SetFpga32(PulsesPerPitchRegister, 131072);
                    },
                    "The encoder reports a segment size of 0 (PulsesPerPitch).\nThe segment cannot be set.",
                    "37979.13 µm"},
        RefusalCase{"firmware revision 2",
                    [](PositionDisplay& t) {
                        static_cast<UnusableSegmentSize&>(t).bench.SetFpgaRegister(0, FwRevisionRegister, 2);
                    },
                    "The segment size of the encoder is unknown (firmware revision below 3 or scaling not "
                    "readable).\nThe segment cannot be set.", nullptr}));

// ---- recording, replay, faults, lifecycle ------------------------------------------

TEST_F(PositionDisplay, RecordingReplaysPositionAndLamps)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("position.vtr");
    ASSERT_NE(BenchSession::StartRecording("tsxa", path), nullptr);
    // Speed, position and status are set after the recording has started and before the tab opens,
    // so the recorded cycles carry these values.
    bench.SetSpeed(0, 0);
    bench.SetPosition(0, 250.0);
    bench.SetFpgaRegister(0, StatusRegister, 0x0001);
    // 250 mm at 4000 counts per mm are 1000000 counts.
    const uint32_t expected = AtZero + 1000000;
    Open();
    ASSERT_TRUE(Shows(expected));
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return ErrorLight()->state == Red; }));
    // Lets more cycles with the final state go into the recording, since the replay is read at its
    // end.
    BenchSession::Spin(400);
    tab.reset();
    ASSERT_TRUE(BenchSession::FinishRecording());

    bench.LoadPreset("none"); // the replay needs no bridge
    std::shared_ptr<InterfacePlayback> playback = BenchSession::OpenReplay(path);
    ASSERT_NE(playback, nullptr);
    // At the end of the recording the red lamp and the position of 250 mm are sure to have been
    // recorded.
    playback->Seek(playback->EndTime());
    Open();
    EXPECT_TRUE(Shows(expected)) << Field()->GetUInt();
    EXPECT_TRUE(SegmentGroupShown()) << "the label came from the recording";
    EXPECT_EQ(Items(), (std::vector<QString>{"1", "2"}));
    EXPECT_TRUE(BenchSession::WaitUntil([&] {
        return Segment()->text() == "1" && ErrorLight()->state == Red &&
               Message()->text() == "Encoder detected an error.";
    }));
    Field()->SwitchToMu();
    // 4938000 + 1000000 = 5938000 counts, divided by 4 counts per µm. The scaling therefore works
    // from recorded data as well.
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return FieldText() == QString::fromUtf8("1484500.00 µm"); }))
        << FieldText().toStdString();
}

TEST_F(PositionDisplay, UnpluggedWhileCurrent)
{
    Connect();
    Open();
    ASSERT_TRUE(Shows(AtZero));
    bench.Unplug(0);
    BenchSession::Spin(500);
    // The last good position stays in the field, unlike after a failed position read within a
    // cycle that did start, which shows 0.
    EXPECT_EQ(Field()->GetUInt(), AtZero) << "cycles without the freeze write are skipped";
    QElapsedTimer timer;
    timer.start();
    tab->Deactivate();
    // Leaving the tab has to wait for the worker; the limit shows that a device that is gone does
    // not hold it up.
    EXPECT_LT(timer.elapsed(), 2000);
    tab->Activate();
    BenchSession::Spin(200);
    timer.restart();
    // Here the tab is destroyed while active, so the destructor has to end the worker without a
    // Deactivate before it.
    tab.reset();
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST_F(PositionDisplay, UnpluggedWhileSettingTheSegment)
{
    Connect();
    Open();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Segment()->text() == "1"; }));
    MessageBoxes boxes(MessageBoxes::Press(QMessageBox::Yes));
    Choice()->setCurrentIndex(1);
    Child<QPushButton>("pushButton_setSegment")->click();
    // click() returns while the setting is still running, so the device disappears in the middle
    // of it.
    bench.Unplug(0);
    // The question and the error report make two boxes. The cursor is part of the wait because it
    // must be restored on the failure path too.
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return boxes.Seen().size() == 2 && !QApplication::overrideCursor(); }));
    EXPECT_EQ(boxes.Titles(), "Set segment|Error");
    QElapsedTimer timer;
    timer.start();
    tab->Deactivate();
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST_F(PositionDisplay, LeftWhileSettingTheSegment)
{
    // The main window leaves the tab when the connection is lost, also during
    // a setting: Deactivate waits for it and nothing polls afterwards.
    Connect();
    Open();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Segment()->text() == "1"; }));
    MessageBoxes boxes(MessageBoxes::Press(QMessageBox::Yes));
    Choice()->setCurrentIndex(1);
    Child<QPushButton>("pushButton_setSegment")->click();
    // Proves that the setting is still running; otherwise Deactivate would have nothing to wait
    // for and the test would show nothing.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    // Returns only when the setting has ended. The cursor is checked in the next line without a
    // wait, so it must be restored by then.
    tab->Deactivate();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    bench.EnableBusLog(true);
    bench.TakeBusLog();
    BenchSession::Spin(400);
    EXPECT_TRUE(bench.TakeBusLog().empty()) << "no worker after the tab was left";
    EXPECT_EQ(boxes.Seen().size(), 1u) << "no report for a tab that was left";

    // Closed in the middle of a setting.
    tab->Activate();
    // The setting went through although the tab was left, so segment 2 is current now and index 0
    // is a real change again, not the same segment.
    Choice()->setCurrentIndex(0);
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Segment()->text() == "2"; }));
    Child<QPushButton>("pushButton_setSegment")->click();
    // Far shorter than the 310 ms of the first reset, so the tab is destroyed while the setting is
    // under way.
    BenchSession::Spin(20);
    tab.reset();
    // Lets the event loop deliver what was still queued for the deleted tab, so that a late access
    // shows up in this test. TearDown then checks the cursor.
    BenchSession::Spin(50);
}

TEST_F(PositionDisplay, QuickTabChangesAndClosing)
{
    Connect();
    for (int round = 0; round < 8; ++round) {
        Open();
        for (int i = 0; i < 5; ++i) {
            // Pauses of 0, 7, 14, 21 and 28 ms let the change fall into different phases of a
            // polling cycle.
            BenchSession::Spin(i * 7);
            tab->Deactivate();
            tab->Activate();
        }
        // Odd rounds leave the tab before it is destroyed, even rounds destroy it while it is
        // polling, so both ways of ending the worker are used.
        if (round % 2)
            tab->Deactivate();
        tab.reset();
    }
    Open();
    EXPECT_TRUE(Shows(AtZero));
    // Activated again without being left, reloading while the worker polls.
    tab->ReloadPending = true;
    tab->Activate();
    // 1 mm is 4000 counts. The new position shows that polling goes on after the second
    // activation.
    bench.SetPosition(0, 1.0);
    EXPECT_TRUE(Shows(AtZero + 4000));
}

} // namespace
