// The absolute interface expert tab on the tsxa bench: the four positions,
// the alarm and initialisation-chain lamps, the analogue switch, the
// incremental path and the emitters; the freeze bracket as the bench sees
// it, the firmware's variants, a recording replayed, faults and the tab's
// lifecycle while its worker runs.

#include "CardoTab.h"

#include "app/BenchSession.h"
#include "app/core/CoreTestEnvironment.h"
#include "app/tabs/FreezeBracket.h"
#include "app/widgets/MessageLog.h"

#include "SignalLight.h"
#include "Valuedit.h"
#include "cp213x_standin.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using vbench::BusEvent;

// tsxa: 4000 counts per mm (pitch), 1234.5 mm of scale before the travel's
// zero, segments of 2^15 pitches, 3 mm signal period.
constexpr int32_t AtZero = 4938000;
constexpr int32_t PerPitch = 4000;
constexpr int32_t Segment = PerPitch << 15;

// FPGA registers of the CARDO group (16 bit, 32-bit fields low word first).
constexpr uint8_t FreezeRegister = 0x00;
constexpr uint8_t FwRevisionRegister = 0x01;
constexpr uint8_t LinearRotaryRegister = 0x02;
constexpr uint8_t PulsesPerPitchRegister = 0x03;
constexpr uint8_t UnscaledRegister = 0x05;
constexpr uint8_t Pos1PostRegister = 0x14;
constexpr uint8_t StatusInterfaceRegister = 0x20;
constexpr uint8_t InitChainRegister = 0x22;
constexpr uint8_t AnaSwitchRegister = 0x23;
constexpr uint8_t Theta4Register = 0x28;
constexpr uint8_t EnableRegister = 0x30;
constexpr uint8_t Prc1Register = 0x31, Prc2Register = 0x32;
// ASIC gain registers: KGVPREC low byte, KGVPRES high byte.
constexpr uint8_t GainRegister = 0x0C;

// Registers read in one poll cycle, in the order of the cycle.
const std::vector<uint8_t> CycleReads = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x20, 0x21, 0x22,
                                         0x23, 0x28, 0x29, 0x2A, 0x30, 0x30, 0x31, 0x32, 0x33, 0x34};

class AbsoluteInterface : public ::testing::Test {
protected:
    vbench::Bench& bench = vbench::Bench::Instance();
    std::unique_ptr<CardoTab> tab;

    void TearDown() override
    {
        tab.reset();
        bench.EnableBusLog(false);
        bench.UseManualClock(false);
        DeviceManager::DeleteInstance();
    }

    // The tsxa bench without bus timing, the scale standing at the travel's zero.
    void Connect()
    {
        ASSERT_TRUE(BenchSession::Connect("tsxa"));
        bench.SetSpeed(0, 0);
        bench.SetPosition(0, 0);
    }

    void SetFpga32(uint8_t address, uint32_t value)
    {
        bench.SetFpgaRegister(0, address, static_cast<uint16_t>(value & 0xFFFF));
        bench.SetFpgaRegister(0, static_cast<uint8_t>(address + 1), static_cast<uint16_t>(value >> 16));
    }

    void Open()
    {
        tab = std::make_unique<CardoTab>();
        tab->ReloadPending = true;
        tab->Activate();
    }

    template <class T>
    T* Child(const QString& name) const
    {
        T* w = tab->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    Valuedit* Field(const char* name) const { return Child<Valuedit>(QString::fromLatin1(name)); }
    QString Text(const char* name) const { return Field(name)->findChild<QLineEdit*>()->text(); }
    int Lamp(const QString& name) const { return Child<SignalLight>(name)->state; }
    bool Shown(const char* name) const { return !Child<QWidget>(QString::fromLatin1(name))->isHidden(); }

    // The lamps prefix1 .. prefixN as a word: bit i set when lamp i + 1 is red.
    uint32_t RedLamps(const char* prefix, int count = 16) const
    {
        uint32_t red = 0;
        for (int n = 1; n <= count; ++n)
            if (SignalLight* l = tab->findChild<SignalLight*>(QString::fromLatin1(prefix) + QString::number(n)))
                red |= l->state == Red ? 1u << (n - 1) : 0u;
        return red;
    }
    // Every lamp of the row is either red or green.
    bool AllLit(const char* prefix) const
    {
        for (int n = 1; n <= 16; ++n)
            if (SignalLight* l = tab->findChild<SignalLight*>(QString::fromLatin1(prefix) + QString::number(n)))
                if (l->state != Red && l->state != Green)
                    return false;
        return true;
    }

    bool Shows(const char* field, int value, int timeoutMs = 3000) const
    {
        return BenchSession::WaitUntil([&] { return !Text(field).isEmpty() && Field(field)->GetInt() == value; },
                                       timeoutMs);
    }
};

// ---- live on tsxa ------------------------------------------------------------------

struct MotionCase {
    const char* what;
    double startMm;
    double speed;    // mm/s for half a second of bench time
    int32_t pos1;    // position 1 (pre and post scaling alike: one segment, no rescaling)
    int32_t pitch2;  // emitter 2's pitch
    int theta;       // THETA4, low 14 bits
};

void PrintTo(const MotionCase& c, std::ostream* os) { *os << c.what; }

class LiveValues : public AbsoluteInterface, public ::testing::WithParamInterface<MotionCase> {};

TEST_P(LiveValues, PositionsCodesAndIncrementalPathAfterAMotion)
{
    const MotionCase& c = GetParam();
    Connect();
    bench.UseManualClock(true);
    bench.SetPosition(0, c.startMm);
    bench.SetSpeed(0, c.speed);
    bench.AdvanceTime(0.5);
    bench.SetSpeed(0, 0);
    bench.SetAsicRegister(0, 0, GainRegister, 0x4A52); // KGVPRES 0x4A, KGVPREC 0x52
    Open();

    EXPECT_TRUE(Shows("POS1PostscaleValue", c.pos1)) << Field("POS1PostscaleValue")->GetInt();
    EXPECT_TRUE(Shows("POS1PrescaleValue", c.pos1));
    EXPECT_TRUE(Shows("POS2PostscaleValue", c.pos1 / PerPitch)) << "whole pitches";
    EXPECT_TRUE(Shows("POS2PrescaleValue", c.pos1 / PerPitch));
    EXPECT_TRUE(Shows("Em1AbsValue", (c.pos1 / PerPitch) % (1 << 15)));
    EXPECT_TRUE(Shows("Em2AbsValue", c.pitch2)) << Field("Em2AbsValue")->GetInt();
    EXPECT_TRUE(Shows("Em1PrcValue", bench.FpgaRegister(0, Prc1Register)));
    EXPECT_TRUE(Shows("Em2PrcValue", bench.FpgaRegister(0, Prc2Register)));
    EXPECT_TRUE(Shows("Theta4Value", c.theta)) << Field("Theta4Value")->GetInt();
    EXPECT_TRUE(Shows("CFGHystValue", 16));
    EXPECT_TRUE(Shows("KGVPRECSMaxValue", 0x52)) << "the larger gain register";

    EXPECT_TRUE(BenchSession::WaitUntil([&] {
        return Lamp("Em1EnabledLight") == Green && Lamp("Em2EnabledLight") == Green && AllLit("InitChainLight") &&
               AllLit("InterfaceAlarmLight") && AllLit("InternalAlarmLight");
    }));
    EXPECT_EQ(RedLamps("InitChainLight"), 0u) << "the chain is complete";
    EXPECT_EQ(RedLamps("InterfaceAlarmLight"), 0u);
    EXPECT_EQ(RedLamps("InternalAlarmLight"), 0u);
    EXPECT_FALSE(Shown("AnaSwitchBox")) << "firmware revision 3";
    EXPECT_EQ(Lamp("Sin4Cos4Light"), Green) << "polled all the same: the head's own signals";
    EXPECT_EQ(Lamp("SyntheticLight"), Off);
}

INSTANTIATE_TEST_SUITE_P(
    Tsxa, LiveValues,
    // The motions end a quarter or half a count past a count, away from the rounding edges.
    ::testing::Values(MotionCase{"standing at the travel's zero", 0.0, 0.0, AtZero, 1235, 0},
                      MotionCase{"3.75 mm on", 0.0, 7.50025, AtZero + 15000, 1238, 4096},
                      MotionCase{"back over 100 mm", 100.0, -199.749875, AtZero + 500, 1235, 683},
                      MotionCase{"into the second segment", 33000.0, 1.50025, AtZero + 132003000, 34235 - 32768, 4096}));

TEST_F(AbsoluteInterface, ScalingOfTheFieldsFollowsTheBoard)
{
    Connect();
    bench.SetPosition(0, 10.0);
    Open();
    ASSERT_TRUE(Shows("POS2PrescaleValue", 1244));
    const std::pair<const char*, const char*> micrometres[] = {{"POS1PostscaleValue", "1244500.00 µm"},
                                                               {"POS1PrescaleValue", "1244500.00 µm"},
                                                               {"POS2PostscaleValue", "1244000.00 µm"},
                                                               {"POS2PrescaleValue", "1244000.00 µm"}};
    for (const auto& m : micrometres) {
        Field(m.first)->SwitchToMu();
        EXPECT_EQ(Text(m.first), QString::fromUtf8(m.second)) << m.first;
    }
    // The four positions group their digits from the left.
    Field("POS1PostscaleValue")->SwitchToDec();
    EXPECT_EQ(Text("POS1PostscaleValue"), "497 800 0");
    // The emitter codes take 16 bits on 36000 pitches.
    Field("Em1AbsValue")->SwitchToBin();
    EXPECT_EQ(Text("Em1AbsValue").remove(' ').size(), 16);
}

TEST_F(AbsoluteInterface, RotarySystemShowsDegreesAndAZeroParameterNoScaledNumber)
{
    Connect();
    bench.SetPosition(0, 0.5);
    bench.SetFpgaRegister(0, LinearRotaryRegister, 0);
    SetFpga32(UnscaledRegister, 18000);
    Open();
    ASSERT_TRUE(Shows("POS2PostscaleValue", 1235));
    Field("POS2PostscaleValue")->SwitchToDeg();
    EXPECT_EQ(Text("POS2PostscaleValue"), QString::fromUtf8("12.35°")) << "1235 of 36000 pitches";
    Field("POS1PostscaleValue")->SwitchToDeg();
    EXPECT_EQ(Text("POS1PostscaleValue"), QString::fromUtf8("12.35°"));
    Field("POS2PrescaleValue")->SwitchToDeg();
    EXPECT_EQ(Text("POS2PrescaleValue"), QString::fromUtf8("24.70°")) << "of 18000 unscaled pitches";

    // 0 unscaled pitches on the rotary system: the fields scaled by them have
    // no degrees to show, the others keep theirs.
    Field("POS1PrescaleValue")->SwitchToDeg();
    tab->Deactivate();
    SetFpga32(UnscaledRegister, 0);
    tab->Activate();
    for (const char* name : {"POS1PrescaleValue", "POS2PrescaleValue"}) {
        Field(name)->SwitchToDec();
        Field(name)->SwitchToDeg();
        EXPECT_EQ(Text(name), "n/a") << name;
    }
    Field("POS2PostscaleValue")->SwitchToDec();
    Field("POS2PostscaleValue")->SwitchToDeg();
    EXPECT_EQ(Text("POS2PostscaleValue"), QString::fromUtf8("12.35°"));

    // PulsesPerPitch 0 on the linear system, after an activation that scaled
    // by 4000: the old scaling is not kept, the micrometres have no number.
    tab.reset();
    Connect();
    Open();
    ASSERT_TRUE(Shows("POS1PostscaleValue", AtZero));
    Field("POS1PostscaleValue")->SwitchToMu();
    EXPECT_EQ(Text("POS1PostscaleValue"), QString::fromUtf8("1234500.00 µm"));
    tab->Deactivate();
    SetFpga32(PulsesPerPitchRegister, 0);
    tab->Activate();
    ASSERT_TRUE(Shows("POS2PostscaleValue", 1234));
    Field("POS1PostscaleValue")->SwitchToDec();
    Field("POS1PostscaleValue")->SwitchToMu();
    EXPECT_EQ(Text("POS1PostscaleValue"), "n/a");
    Field("POS2PostscaleValue")->SwitchToMu();
    EXPECT_EQ(Text("POS2PostscaleValue"), QString::fromUtf8("1234000.00 µm"));
}

TEST_F(AbsoluteInterface, SignedValuesOnLinearAndRotarySystemsAlike)
{
    for (uint16_t linear : {1, 0}) {
        Connect();
        bench.SetFpgaRegister(0, LinearRotaryRegister, linear);
        SetFpga32(Pos1PostRegister, 0xFFFFFFFFu);
        bench.SetFpgaRegister(0, Theta4Register, 0x4005);
        Open();
        EXPECT_TRUE(Shows("POS1PostscaleValue", -1)) << linear;
        EXPECT_TRUE(Shows("Theta4Value", 5)) << "the low 14 bits";
        tab.reset();
    }
}

struct AlarmCase {
    const char* what;
    const char* word;       // raised on the bench
    uint16_t bits;
    const char* prefix;     // lamp row
    uint32_t red;           // lamps shown red (bit i: lamp i + 1)
};

void PrintTo(const AlarmCase& c, std::ostream* os) { *os << c.what; }

class AlarmLamps : public AbsoluteInterface, public ::testing::WithParamInterface<AlarmCase> {};

TEST_P(AlarmLamps, SetBitsShowRed)
{
    const AlarmCase& c = GetParam();
    Connect();
    Open();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return AllLit(c.prefix); }));
    ASSERT_TRUE(bench.RaiseAlarms(0, c.word, c.bits));
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return RedLamps(c.prefix) == c.red; })) << std::hex << RedLamps(c.prefix);
    EXPECT_TRUE(AllLit(c.prefix)) << "the others green";
}

INSTANTIATE_TEST_SUITE_P(
    Words, AlarmLamps,
    ::testing::Values(AlarmCase{"interface 0x8001", "STATUS_INTERFACE", 0x8001, "InterfaceAlarmLight", 0x8001},
                      AlarmCase{"interface all", "STATUS_INTERFACE", 0xFFFF, "InterfaceAlarmLight", 0xFFFF},
                      AlarmCase{"internal bit 2 and its history", "STATUS_INTERN", 0x0004, "InternalAlarmLight", 0x0404},
                      AlarmCase{"internal bit 15", "STATUS_INTERN", 0x8000, "InternalAlarmLight", 0x8000}));

TEST_F(AbsoluteInterface, FadedSignalRaisesBothWordsAndTheHistoryStays)
{
    Connect();
    Open();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return AllLit("InternalAlarmLight"); }));
    bench.SetMountingOffset(0, 0, 0.3);
    EXPECT_TRUE(BenchSession::WaitUntil([&] {
        return RedLamps("InterfaceAlarmLight") == 0x0001 && RedLamps("InternalAlarmLight") == 0x0101;
    }));
    bench.SetMountingOffset(0, 0, 0.0);
    EXPECT_TRUE(BenchSession::WaitUntil([&] {
        return RedLamps("InterfaceAlarmLight") == 0 && RedLamps("InternalAlarmLight") == 0x0100;
    })) << "the internal word remembers the error";
}

struct ChainCase {
    uint16_t chain;
    uint32_t red; // lamps 1-6 and 8-11 shown red
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << std::hex << c.chain; }

class ChainLamps : public AbsoluteInterface, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ChainLamps, OpenStepsShowRed)
{
    Connect();
    bench.SetFpgaRegister(0, InitChainRegister, GetParam().chain);
    Open();
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return AllLit("InitChainLight") && RedLamps("InitChainLight") == GetParam().red; }))
        << std::hex << RedLamps("InitChainLight");
    EXPECT_EQ(tab->findChild<SignalLight*>("InitChainLight7"), nullptr);
    EXPECT_EQ(tab->findChild<SignalLight*>("InitChainLight12"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Chain, ChainLamps,
                         ::testing::Values(ChainCase{0x003F, 0x0780}, ChainCase{0x07FF, 0}, ChainCase{0xF840, 0x07BF},
                                           ChainCase{0x0780, 0x003F}, ChainCase{0x0000, 0x07BF}));

TEST_F(AbsoluteInterface, EncoderResetRunsTheChainAndTheEmittersComeBack)
{
    Connect();
    bench.SetTimeScale(1);
    Open();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Lamp("InitChainLight11") == Green && Lamp("Em2EnabledLight") == Green; }));
    // Another party (the control) holds the encoder's reset line for a while.
    CP213X_DEVICE control = 0;
    ASSERT_EQ(CP213x_OpenByIndex(0, &control), CP213X_SUCCESS);
    ASSERT_EQ(CP213x_SetGpioModeAndLevel(control, 7, 2, 0), CP213X_SUCCESS);
    EXPECT_TRUE(BenchSession::WaitUntil([&] {
        return RedLamps("InitChainLight") == 0x07BF && Lamp("Em1EnabledLight") == Off && Lamp("Em2EnabledLight") == Off;
    })) << std::hex << RedLamps("InitChainLight");
    ASSERT_EQ(CP213x_SetGpioModeAndLevel(control, 7, 2, 1), CP213X_SUCCESS);
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return RedLamps("InitChainLight") == 0 && Lamp("Em1EnabledLight") == Green; }));
    CP213x_Close(control);
    bench.SetTimeScale(0);
}

struct EnableCase {
    uint16_t word; // EMITTER_ENABLE_EM1 in bits 0-1, EM2 in bits 2-3
    int em1, em2;
};

void PrintTo(const EnableCase& c, std::ostream* os) { *os << std::hex << c.word; }

class EmitterLamps : public AbsoluteInterface, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(EmitterLamps, OffGreenOrUnchanged)
{
    Connect();
    Open();
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return Lamp("Em1EnabledLight") == Green && Lamp("Em2EnabledLight") == Green; }));
    bench.SetFpgaRegister(0, EnableRegister, GetParam().word);
    EXPECT_TRUE(BenchSession::WaitUntil(
        [&] { return Lamp("Em1EnabledLight") == GetParam().em1 && Lamp("Em2EnabledLight") == GetParam().em2; }));
    BenchSession::Spin(60);
    EXPECT_EQ(Lamp("Em1EnabledLight"), GetParam().em1);
    EXPECT_EQ(Lamp("Em2EnabledLight"), GetParam().em2);
}

INSTANTIATE_TEST_SUITE_P(Enables, EmitterLamps,
                         ::testing::Values(EnableCase{0x0001, Green, Off}, EnableCase{0x0004, Off, Green},
                                           EnableCase{0x0000, Off, Off}, EnableCase{0x000E, Green, Green}));

// ---- firmware variants and the activation's reads ----------------------------------

struct WidthCase {
    std::optional<uint32_t> unscaled; // none: the read fails
    int bits;
};

void PrintTo(const WidthCase& c, std::ostream* os)
{
    *os << (c.unscaled ? std::to_string(*c.unscaled) : std::string("unreadable"));
}

class EmitterCodeWidth : public AbsoluteInterface, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(EmitterCodeWidth, FollowsThePitchesOfTheScale)
{
    Connect();
    if (GetParam().unscaled) {
        SetFpga32(UnscaledRegister, *GetParam().unscaled);
        Open();
    } else {
        // Firmware below 3 reads the pitches only for the width: its read fails.
        bench.SetFpgaRegister(0, FwRevisionRegister, 2);
        tab = std::make_unique<CardoTab>();
        bench.FailTransfersTo(vbench::Target::Fpga, 2, 1, CP213X_DEVICE_IO_FAILED);
        tab->Activate();
    }
    // Small codes, so that the binary text is as long as the code width.
    for (uint8_t code = Prc1Register; code <= Prc1Register + 3; ++code)
        bench.SetFpgaRegister(0, code, 5);
    ASSERT_TRUE(Shows("Em2AbsValue", 5));
    for (const char* name : {"Em1PrcValue", "Em2PrcValue", "Em1AbsValue", "Em2AbsValue"}) {
        Field(name)->SwitchToBin();
        EXPECT_EQ(Text(name).remove(' ').size(), GetParam().bits) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Pitches, EmitterCodeWidth,
                         ::testing::Values(WidthCase{1024u, 12}, WidthCase{1025u, 14}, WidthCase{16384u, 14},
                                           WidthCase{16536u, 14}, WidthCase{16537u, 16}, WidthCase{std::nullopt, 16}));

TEST_F(AbsoluteInterface, RevisionTwoShowsTheAnalogueSwitch)
{
    Connect();
    bench.SetFpgaRegister(0, FwRevisionRegister, 2);
    Open();
    EXPECT_TRUE(Shown("AnaSwitchBox"));
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return Lamp("Sin4Cos4Light") == Green && Lamp("SyntheticLight") == Off; }));
    bench.SetFpgaRegister(0, AnaSwitchRegister, 1);
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return Lamp("SyntheticLight") == Green && Lamp("Sin4Cos4Light") == Off; }));
    bench.SetFpgaRegister(0, AnaSwitchRegister, 3);
    BenchSession::Spin(80);
    EXPECT_EQ(Lamp("SyntheticLight"), Green) << "3 changes nothing";
    EXPECT_EQ(Lamp("Sin4Cos4Light"), Off);

    // No scaling was read: the positions show counts only.
    ASSERT_TRUE(Shows("POS1PostscaleValue", AtZero));
    Field("POS1PostscaleValue")->SwitchToMu();
    EXPECT_FALSE(Text("POS1PostscaleValue").contains(QString::fromUtf8("µm")));

    // Revision 3 again: the box stays shown once it was.
    tab->Deactivate();
    bench.SetFpgaRegister(0, FwRevisionRegister, 3);
    tab->Activate();
    EXPECT_TRUE(Shown("AnaSwitchBox"));
}

TEST_F(AbsoluteInterface, RevisionOneNeitherShowsNorReadsTheSwitch)
{
    Connect();
    bench.SetFpgaRegister(0, FwRevisionRegister, 1);
    bench.EnableBusLog(true);
    bench.TakeBusLog();
    Open();
    ASSERT_TRUE(Shows("Em1AbsValue", 1234));
    BenchSession::Spin(60);
    EXPECT_FALSE(Shown("AnaSwitchBox"));
    EXPECT_EQ(Lamp("Sin4Cos4Light"), Off);
    for (const FpgaAccess& a : FpgaAccesses(bench.TakeBusLog(), 6))
        EXPECT_FALSE(!a.write && a.address == AnaSwitchRegister) << "ANA_SWITCH read";
}

struct StopCase {
    const char* what;
    std::function<void(AbsoluteInterface&, vbench::Bench&)> prepare;
    const char* message;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }

class ActivationStops : public AbsoluteInterface, public ::testing::WithParamInterface<StopCase> {
public:
    using AbsoluteInterface::SetFpga32;
};

TEST_P(ActivationStops, WithItsMessageAndNoWorker)
{
    Connect();
    GetParam().prepare(*this, bench);
    MessageLog log;
    bench.EnableBusLog(true);
    Open();
    EXPECT_EQ(log.Count(QString::fromLatin1(GetParam().message)), 1) << log.Messages().join("|").toStdString();
    bench.TakeBusLog();
    BenchSession::Spin(80);
    EXPECT_TRUE(FpgaAccesses(bench.TakeBusLog(), 6).empty()) << "nothing polls";
    EXPECT_TRUE(Text("POS1PostscaleValue").isEmpty());
    EXPECT_TRUE(tab->ReloadPending) << "left for the next activation";
}

// Fails the n-th FPGA transfer of the activation (two per 16-bit read:
// the request frame and the answer).
std::function<void(AbsoluteInterface&, vbench::Bench&)> FailRead(int skip)
{
    return [skip](AbsoluteInterface&, vbench::Bench& b) {
        b.FailTransfersTo(vbench::Target::Fpga, skip, 1, CP213X_DEVICE_IO_FAILED);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ActivationStops,
    ::testing::Values(StopCase{"firmware revision", FailRead(0), "Unable to load firmware revision"},
                      StopCase{"linear/rotary bit", FailRead(2), "Unable to load LinearRotaryBit"},
                      StopCase{"pulses per pitch", FailRead(7), "Unable to load interpolation value!"},
                      StopCase{"unscaled pitches", FailRead(8),
                               "Unable to load pitches per revolution unscaled value!"},
                      StopCase{"scaled pitches", FailRead(15), "Unable to load pitches per revolution scaled value!"},
                      StopCase{"linear/rotary bit 2",
                               [](AbsoluteInterface&, vbench::Bench& b) {
                                   b.SetFpgaRegister(0, LinearRotaryRegister, 2);
                               },
                               "Invalid LinearRotary Bit!"}));

// ---- the freeze bracket as the bench sees it ---------------------------------------

TEST_F(AbsoluteInterface, EveryCycleReadsBetweenFreezeThreeAndZero)
{
    Connect();
    bench.EnableBusLog(true);
    Open();
    ASSERT_TRUE(Shows("Em2AbsValue", 1235));
    BenchSession::Spin(100);
    tab->Deactivate();
    const std::vector<FpgaAccess> accesses = FpgaAccesses(bench.TakeBusLog(), 6);
    EXPECT_EQ(bench.FpgaRegister(0, FreezeRegister), 0) << "left running";
    // The activation reads (FW_Revision, LinearRotaryBit, three 32-bit words,
    // again the pitches and the revision), then cycles of: freeze 3, the reads
    // in order, freeze 0.
    EXPECT_GE(FreezeBracketedCycles(accesses, FreezeRegister, 11, CycleReads), 2);
}

TEST_F(AbsoluteInterface, OneCycleIsOneSnapshotOfAFastScale)
{
    // With the bus timing on one cycle takes tens of milliseconds, in which
    // the scale moves on by centimetres; the frozen board still answers one instant.
    Connect();
    bench.SetTimeScale(1);
    bench.SetSpeed(0, 1000.0);
    Open();
    BenchSession::Spin(400);
    tab->Deactivate();
    BenchSession::Spin(20);
    const int32_t pos1 = Field("POS1PostscaleValue")->GetInt();
    EXPECT_GT(pos1, AtZero + 100 * PerPitch) << "the scale moved";
    EXPECT_EQ(Field("POS1PrescaleValue")->GetInt(), pos1);
    EXPECT_EQ(Field("POS2PostscaleValue")->GetInt(), pos1 / PerPitch);
    EXPECT_EQ(Field("POS2PrescaleValue")->GetInt(), pos1 / PerPitch);
    EXPECT_EQ(Field("Em1AbsValue")->GetInt(), (pos1 / PerPitch) % (1 << 15));
    const double periods = (pos1 / double(PerPitch) - 1234.5) / 3.0;
    const int theta = static_cast<int>((periods - std::floor(periods)) * 16384);
    const int apart = std::abs(Field("Theta4Value")->GetInt() - theta);
    EXPECT_LE(std::min(apart, 16384 - apart), 2) << "the angle of the same instant";
    bench.SetSpeed(0, 0);
    bench.SetTimeScale(0);
}

// ---- replay ------------------------------------------------------------------------

TEST_F(AbsoluteInterface, RecordingReplaysTheViewAndItsWritesReachNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("absolute.vtr");
    ASSERT_NE(BenchSession::StartRecording("tsxa", path), nullptr);
    bench.SetSpeed(0, 0);
    bench.SetPosition(0, 250.0);
    bench.RaiseAlarms(0, "STATUS_INTERFACE", 0x0102);
    const int32_t expected = AtZero + 250 * PerPitch;
    Open();
    ASSERT_TRUE(Shows("POS1PostscaleValue", expected));
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return RedLamps("InterfaceAlarmLight") == 0x0102; }));
    BenchSession::Spin(200);
    tab.reset();
    ASSERT_TRUE(BenchSession::FinishRecording());

    // The bench is there but the replay must not reach it.
    ASSERT_TRUE(bench.LoadPreset("tsxa"));
    bench.SetTimeScale(0);
    bench.EnableBusLog(true);
    std::shared_ptr<InterfacePlayback> playback = BenchSession::OpenReplay(path);
    ASSERT_NE(playback, nullptr);
    playback->Seek(playback->EndTime());
    bench.TakeBusLog();
    Open();
    EXPECT_TRUE(Shows("POS1PostscaleValue", expected));
    EXPECT_TRUE(Shows("POS2PrescaleValue", expected / PerPitch));
    EXPECT_TRUE(Shows("Em1AbsValue", expected / PerPitch));
    EXPECT_TRUE(Shows("CFGHystValue", 16));
    EXPECT_TRUE(BenchSession::WaitUntil([&] {
        return RedLamps("InterfaceAlarmLight") == 0x0102 && AllLit("InternalAlarmLight") &&
               RedLamps("InitChainLight") == 0 && Lamp("Em1EnabledLight") == Green;
    }));
    Field("POS1PostscaleValue")->SwitchToMu();
    EXPECT_EQ(Text("POS1PostscaleValue"), QString::fromUtf8("1484500.00 µm")) << "scaling from the recording";
    BenchSession::Spin(60);
    EXPECT_TRUE(bench.TakeBusLog().empty()) << "the freeze writes of the replay go nowhere";
    EXPECT_EQ(bench.FpgaRegister(0, FreezeRegister), 0);
}

// ---- faults and lifecycle ----------------------------------------------------------

TEST_F(AbsoluteInterface, UnpluggedWhileCurrent)
{
    Connect();
    Open();
    ASSERT_TRUE(Shows("POS1PostscaleValue", AtZero));
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return AllLit("InterfaceAlarmLight"); }));
    bench.Unplug(0);
    BenchSession::Spin(200);
    EXPECT_EQ(Field("POS1PostscaleValue")->GetInt(), AtZero) << "failed reads leave the fields";
    EXPECT_EQ(RedLamps("InterfaceAlarmLight"), 0u) << "and the lamps";
    QElapsedTimer timer;
    timer.start();
    tab->Deactivate();
    EXPECT_LT(timer.elapsed(), 2000);

    MessageLog log;
    tab->Activate();
    EXPECT_EQ(log.Count("Unable to load firmware revision"), 1);
    timer.restart();
    tab.reset();
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST_F(AbsoluteInterface, UnpluggedWithBusTiming)
{
    Connect();
    bench.SetTimeScale(1);
    Open();
    ASSERT_TRUE(Shows("POS1PostscaleValue", AtZero));
    bench.Unplug(0);
    BenchSession::Spin(150);
    QElapsedTimer timer;
    timer.start();
    tab->Deactivate();
    EXPECT_LT(timer.elapsed(), 2000);
    bench.SetTimeScale(0);
}

TEST_F(AbsoluteInterface, NoSensorNoWorker)
{
    DeviceManager::DeleteInstance();
    MessageLog log;
    Open();
    EXPECT_EQ(log.Count("No sensor available!"), 1) << log.Messages().join("|").toStdString();
    tab->Deactivate();
}

TEST_F(AbsoluteInterface, QuickTabChangesAndClosing)
{
    Connect();
    for (int round = 0; round < 8; ++round) {
        Open();
        for (int i = 0; i < 5; ++i) {
            BenchSession::Spin(i * 5);
            tab->Deactivate();
            tab->Activate();
        }
        if (round % 2)
            tab->Deactivate();
        tab.reset();
    }
    Open();
    EXPECT_TRUE(Shows("POS1PostscaleValue", AtZero));
    // Activated again without being left: a fresh worker, the view goes on.
    tab->Activate();
    tab->Activate();
    bench.SetPosition(0, 1.0);
    EXPECT_TRUE(Shows("POS1PostscaleValue", AtZero + PerPitch));
    // Closed while queued lamp changes are still on their way.
    bench.RaiseAlarms(0, "STATUS_INTERFACE", 0xFFFF);
    BenchSession::Spin(1);
    tab.reset();
    BenchSession::Spin(30);
}

} // namespace
