// The absolute-interface board of the tsxa preset: post-scaled position,
// segment table read at reset, internal status word; the expert's view:
// positions before scaling and in pitches, alarm words, initialisation
// chain, emitter codes and the incremental path.

#include "BenchFixture.h"

namespace {

// Test mapping, CARDO group: POS1_PRESCALE 0x10/0x11, POS1_POSTSCALE
// 0x12/0x13, POS2_PRESCALE 0x14/0x15, POS2_POSTSCALE 0x16/0x17,
// STATUS_INTERN 0x18, STATUS_INTERFACE 0x19, INIT_CHAIN 0x1A, THETA4 0x1B,
// KGVPRECS_MAX 0x1C, emitter enables 0x1D (bits 0-1, 4-5), PRC codes
// 0x1E/0x1F, absolute codes 0x20/0x21, CFG_HYST 0x22, ANA_SWITCH 0x23.
// tsxa: 4000 counts per mm, 1234.5 mm of scale before the travel's zero,
// segments of 2^15 mm (131072000 counts).
constexpr uint32_t Segment = 131072000u;
// 1234.5 mm times 4000 counts per mm: the reading at the travel's zero.
constexpr uint32_t AtZero = 4938000u;
constexpr unsigned Entry0 = 1700;

// Opens the tsxa preset with the head at rest at the travel's zero. The FPGA and the table's
// EEPROM share one bus, and the helpers set the route themselves before each access, so a test can
// mix reads and table writes freely.
class AbsoluteBoard : public BenchFixture {
protected:
    void SetUp() override
    {
        Use("tsxa");
        bench.SetSpeed(0, 0);
        bench.SetPosition(0, 0.0);
    }
    void ToFpga() { Route(2, {{3, 1}, {5, 1}, {6, 0}}); }
    void ToEeprom() { Route(2, {{3, 1}, {5, 1}, {6, 1}}); }
    uint32_t Position()
    {
        ToFpga();
        // The answer to an address comes one word later, so bytes 2-3 hold register 0x12, the low
        // half, and bytes 4-5 register 0x13, the high half; the two zeros clock out the last
        // answer. For 4938000 the halves are 0x5910 and 0x004B.
        std::vector<uint8_t> in = WriteRead({0xC0, 0x12, 0xC0, 0x13, 0, 0});
        return static_cast<uint32_t>(in[2] << 8 | in[3]) | static_cast<uint32_t>(in[4] << 8 | in[5]) << 16;
    }
    uint16_t Status()
    {
        ToFpga();
        return ReadWord(0x18);
    }
    uint32_t Read32(uint8_t address)
    {
        ToFpga();
        // The same exchange as in Position, for a pair of registers with the low half at the lower
        // address.
        std::vector<uint8_t> in = WriteRead({0xC0, address, 0xC0, static_cast<uint8_t>(address + 1), 0, 0});
        return static_cast<uint32_t>(in[2] << 8 | in[3]) | static_cast<uint32_t>(in[4] << 8 | in[5]) << 16;
    }
    uint16_t Word(uint8_t address)
    {
        ToFpga();
        return ReadWord(address);
    }
    // One entry written over the bus as the program does it, byte by byte.
    void WriteEntry(unsigned address, const std::vector<uint8_t>& bytes)
    {
        ToEeprom();
        for (size_t i = 0; i < bytes.size(); ++i) {
            // An EEPROM of this kind drops its write permission after each write, so the enabling
            // command goes out again before every byte.
            Write({0x06}, true);
            unsigned a = address + static_cast<unsigned>(i);
            Write({0x02, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), bytes[i]}, true);
        }
    }
    void ResetLine()
    {
        // Low holds the board in reset, high releases it. The segment table is read again at this
        // point, so a test puts the entry and the head in place before it calls this.
        ASSERT_TRUE(Done(CP213x_SetGpioModeAndLevel(dev, 7, 2, 0)));
        ASSERT_TRUE(Done(CP213x_SetGpioModeAndLevel(dev, 7, 2, 1)));
    }
};

TEST_F(AbsoluteBoard, PostScaledPositionCountsPerMillimetre)
{
    EXPECT_EQ(Position(), AtZero);
    bench.SetPosition(0, 10.0);
    EXPECT_EQ(Position(), AtZero + 40000);
    bench.SetSpeed(0, 1.0);
    // 0.5 s at 1 mm/s adds 0.5 mm, which is 2000 counts on top of the 40000.
    bench.AdvanceTime(0.5);
    EXPECT_EQ(Position(), AtZero + 42000) << "counts with the motion";
}

TEST_F(AbsoluteBoard, FactoryTableNamesTheSegmentOfTheHead)
{
    EXPECT_EQ(bench.ExtEeprom(0, Entry0), 0x00);
    EXPECT_EQ(bench.ExtEeprom(0, Entry0 + 1), 0x00);
    EXPECT_EQ(bench.ExtEeprom(0, Entry0 + 2), 0x00);
    EXPECT_EQ(bench.ExtEeprom(0, Entry0 + 3), 0x87) << "CRC-8 of 00 00 00";
    EXPECT_EQ(bench.ExtEeprom(0, Entry0 + 4), 0xFF) << "the other entries are erased";
    EXPECT_EQ(Status(), 0);
    // 33000 mm is 132000000 counts, more than one segment of 131072000. The position counts on
    // regardless, because the head moved there without a reset in between.
    bench.SetPosition(0, 33000.0);
    EXPECT_EQ(Position(), AtZero + 132000000u) << "the encoder tracks over a segment boundary while it runs";
}

// The low bits of an entry name a quarter of 8192 mm. Value 10 is 4 * 2 + 2: segment 2, counted
// from 0, and quarter 2. The head at 17000 + 1234.5 = 18234.5 mm also stands in quarter 2, so two
// segments are added. Value 7 names segment 1 and its last quarter, but the head stands in quarter
// 0; it is taken to have crossed the boundary, and again two segments are added.
struct ResetCase {
    const char* what;
    std::vector<uint8_t> entry;  // entry 0 as written
    double positionMm;           // where the head stands at the reset
    int64_t expected;            // post-scaled counts after the reset
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.what; }

class SegmentAtReset : public AbsoluteBoard, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(SegmentAtReset, EntryZeroDecidesTheSegment)
{
    const ResetCase& c = GetParam();
    WriteEntry(Entry0, c.entry);
    // The head must stand in place before the reset, since its quarter is compared with the entry
    // then; moving it later would just count on.
    bench.SetPosition(0, c.positionMm);
    ResetLine();
    EXPECT_EQ(Position(), static_cast<uint32_t>(c.expected));
    EXPECT_EQ(Status(), 0) << "a valid entry";
}

// Value 4 x segment + quarter, CRC-8 over the first three bytes.
INSTANTIATE_TEST_SUITE_P(
    Entries, SegmentAtReset,
    ::testing::Values(
        ResetCase{"value 2 at the zero: segment 1 as the code reads", {0x02, 0x00, 0x00, 0x49}, 0.0, AtZero},
        ResetCase{"value 2 in the second segment: taken as the first",
                  {0x02, 0x00, 0x00, 0x49}, 33000.0, AtZero + 132000000 - Segment},
        ResetCase{"value 2 in the last quarter: still the first",
                  {0x02, 0x00, 0x00, 0x49}, 25000.0, AtZero + 100000000},
        ResetCase{"value 4: second segment, first quarter", {0x04, 0x00, 0x00, 0x8C}, 0.0, AtZero + Segment},
        ResetCase{"value 10: third segment, third quarter; the head in that quarter",
                  {0x0A, 0x00, 0x00, 0x5F}, 17000.0, AtZero + 68000000 + 2 * int64_t(Segment)},
        ResetCase{"value 7: the head went on over the boundary into the next segment",
                  {0x07, 0x00, 0x00, 0x25}, 0.0, AtZero + 2 * int64_t(Segment)}));

TEST_F(AbsoluteBoard, InvalidEntryGivesTheFirstSegmentAndAnError)
{
    // The last byte should be 0x8C for these three; with 0x00 the check sum does not match and the
    // entry is refused.
    WriteEntry(Entry0, {0x04, 0x00, 0x00, 0x00});
    ResetLine();
    EXPECT_EQ(Position(), AtZero);
    EXPECT_EQ(Status(), 0x0202) << "bit 1 now, and in the history byte";
    WriteEntry(Entry0, {0x04, 0x00, 0x00, 0x8C});
    EXPECT_EQ(Status(), 0x0202) << "the table is read at reset only";
    ResetLine();
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(Position(), AtZero + Segment);
}

TEST_F(AbsoluteBoard, StatusKeepsPastErrorsInItsHighByteUntilReset)
{
    // The shifted mounting weakens the signal and sets bit 0. The low byte shows what is wrong
    // now, the high byte the same bits as remembered: 0x0101 during the fault, 0x0100 after it.
    bench.SetMountingOffset(0, 0, 0.3);
    EXPECT_EQ(Status(), 0x0101) << "signal faded";
    bench.SetMountingOffset(0, 0, 0.0);
    EXPECT_EQ(Status(), 0x0100) << "no longer present";
    ResetLine();
    EXPECT_EQ(Status(), 0);
}

TEST_F(AbsoluteBoard, PowerUpReadsTheTableToo)
{
    WriteEntry(Entry0, {0x04, 0x00, 0x00, 0x8C});
    EXPECT_EQ(Position(), AtZero) << "the table is read at reset only";
    // Unplugging and plugging in again stands for a power cycle, the second way besides the reset
    // line to have the table read.
    bench.Unplug(0);
    bench.Replug(0);
    CP213x_Close(dev);
    // The old handle belongs to the device before the replug. Clearing it first means a failed
    // open does not leave the closed handle behind.
    dev = 0;
    ASSERT_EQ(CP213x_OpenByIndex(0, &dev), CP213X_SUCCESS);
    EXPECT_EQ(Position(), AtZero + Segment);
}

// ---- the expert's view ------------------------------------------------------

struct PositionsCase {
    const char* what;
    std::vector<uint8_t> entry; // entry 0 written before the reset (empty: factory table, no reset)
    double positionMm;
    // The two differ by the segments that the table adds at a reset. At 33000 mm with value 4 the
    // code alone gives 34234.5 - 32768 = 1466.5 mm, or 5866000 counts, and the scaled position is
    // one segment of 131072000 higher.
    uint32_t pre, post;         // position 1 before and after scaling
};

void PrintTo(const PositionsCase& c, std::ostream* os) { *os << c.what; }

class FourPositions : public AbsoluteBoard, public ::testing::WithParamInterface<PositionsCase> {};

TEST_P(FourPositions, PrescaleIsTheCodesSegmentPositionTwoCountsPitches)
{
    const PositionsCase& c = GetParam();
    // Set before the reset, so that the segment is decided for this place. Without an entry there
    // is no reset, and both positions simply count on past the boundary.
    bench.SetPosition(0, c.positionMm);
    if (!c.entry.empty()) {
        WriteEntry(Entry0, c.entry);
        ResetLine();
    }
    EXPECT_EQ(Read32(0x10), c.pre);
    EXPECT_EQ(Read32(0x12), c.post);
    // Integer division cuts towards zero, which equals rounding down for these non-negative
    // positions: 4938000 / 4000 gives 1234. Below zero the two part ways, which the next test
    // covers.
    EXPECT_EQ(Read32(0x14), static_cast<uint32_t>(static_cast<int32_t>(c.pre) / 4000)) << "4000 counts per pitch";
    EXPECT_EQ(Read32(0x16), static_cast<uint32_t>(static_cast<int32_t>(c.post) / 4000));
}

INSTANTIATE_TEST_SUITE_P(
    Tsxa, FourPositions,
    ::testing::Values(
        PositionsCase{"travel zero", {}, 0.0, AtZero, AtZero},
        PositionsCase{"counted on into the second segment", {}, 33000.0, AtZero + 132000000u, AtZero + 132000000u},
        PositionsCase{"reset in the second segment, entry 0 names it",
                      {0x04, 0x00, 0x00, 0x8C}, 33000.0, AtZero + 132000000u - Segment, AtZero + 132000000u},
        PositionsCase{"reset with value 2: both in the first segment",
                      {0x02, 0x00, 0x00, 0x49}, 33000.0, AtZero + 132000000u - Segment, AtZero + 132000000u - Segment}));

TEST_F(AbsoluteBoard, PositionTwoRoundsDownBelowTheScalesStart)
{
    // This is 0.25 mm before the start of the scale, so -1000 counts. The pitch is -1, where plain
    // integer division would give 0.
    bench.SetPosition(0, -1234.75);
    EXPECT_EQ(static_cast<int32_t>(Read32(0x10)), -1000);
    EXPECT_EQ(static_cast<int32_t>(Read32(0x14)), -1) << "the pitch the head stands in";
}

TEST_F(AbsoluteBoard, EmittersReadTheCodeOfTheirPitch)
{
    EXPECT_EQ(Word(0x1D), 0x11) << "both emitters on";
    EXPECT_EQ(Word(0x20), 1234) << "1234.5 mm: pitch 1234";
    EXPECT_EQ(Word(0x21), 1235) << "emitter 2 half a pitch ahead";
    // Emitter 2 stands at 1234.5 + 0.5 = 1235.0, in pitch 1235. Moving the head by 1 mm brings
    // emitter 1 to 1235.5, into the same pitch, so it must read the same code.
    const uint16_t second = Word(0x1F);
    bench.SetPosition(0, 1.0);
    EXPECT_EQ(Word(0x1E), second) << "emitter 1 one pitch on reads what emitter 2 read";
    // This puts the head 5.25 mm into the second segment. Both emitters, at 5.25 and 5.75, stand
    // in pitch 5.
    bench.SetPosition(0, 32768.0 + 5.25 - 1234.5);
    EXPECT_EQ(Word(0x20), 5) << "the code repeats every segment";
    EXPECT_EQ(Word(0x21), 5);
    const uint16_t code = Word(0x1E);
    bench.SetPosition(0, 5.25 - 1234.5);
    EXPECT_EQ(Word(0x1E), code);
}

TEST_F(AbsoluteBoard, PrcCodeHasEveryWindowOnceAndEachTheNextShifted)
{
    // One flag for each 15-bit value. As 32768 pitches give different codes below 32768, every
    // value occurs once, zero included.
    std::vector<bool> seen(1u << 15, false);
    uint16_t previous = 0;
    for (uint32_t pitch = 0; pitch <= (1u << 15); ++pitch) {
        // The quarter of a pitch keeps the head away from the boundary, where rounding could pick
        // the neighbour.
        bench.SetPosition(0, pitch + 0.25 - 1234.5);
        const uint16_t code = bench.FpgaRegister(0, 0x1E);
        ASSERT_EQ(bench.FpgaRegister(0, 0x20), pitch % (1u << 15));
        ASSERT_LT(code, 1u << 15);
        if (pitch > 0) {
            // From one pitch to the next the code moves up by one bit: the old top bit falls out,
            // which the mask removes, and a new one enters at the bottom, which the shift removes.
            // The remaining 14 bits must agree.
            ASSERT_EQ(code >> 1, previous & 0x3FFF) << "one bit of the track further: " << pitch;
        }
        // The pass after the last pitch stands at pitch 0 of the next segment. It checks that the
        // track closes on itself and stops before the seen check, where its code would count as a
        // repeat.
        if (pitch == (1u << 15))
            break;
        ASSERT_FALSE(seen[code]) << pitch;
        seen[code] = true;
        previous = code;
    }
}

TEST_F(AbsoluteBoard, InitialisationChainRunsAfterTheResetAndHoldsTheEmitters)
{
    EXPECT_EQ(Word(0x1A), 0x07FF) << "without bus timing the chain is done at once";
    ToFpga();
    ASSERT_TRUE(Done(CP213x_SetGpioModeAndLevel(dev, 7, 2, 0)));
    EXPECT_EQ(Word(0x1A), 0) << "held in reset";
    EXPECT_EQ(Word(0x1D), 0) << "emitters off";
    EXPECT_EQ(Word(0x20), 0);
    EXPECT_EQ(Word(0x1E), 0);

    // Time is switched on while the board is still held in reset, so that the chain takes its
    // steps after the release instead of finishing at once.
    bench.SetTimeScale(1);
    ASSERT_TRUE(Done(CP213x_SetGpioModeAndLevel(dev, 7, 2, 1)));
    struct Step {
        double at;       // seconds after the release
        uint16_t chain;
        uint16_t enables;
        bool prc, decoded;
    };
    // Emitters come on with 0x01FF, raw codes with 0x03FF and decoded ones with 0x07FF. The value
    // 0x017F has bit 8 set but not yet bit 7, so the bits do not appear strictly in their order.
    const Step steps[] = {{0.005, 0x0000, 0, false, false}, {0.035, 0x0007, 0, false, false},
                          {0.085, 0x017F, 0, false, false}, {0.095, 0x01FF, 0x11, false, false},
                          {0.105, 0x03FF, 0x11, true, false}, {0.2, 0x07FF, 0x11, true, true}};
    double now = 0;
    for (const Step& s : steps) {
        // The times in the table count from the release, so the bench advances by the difference:
        // from 0.005 to 0.035 it is 0.03 s.
        bench.AdvanceTime(s.at - now);
        now = s.at;
        // The registers are read directly, so no bus transfer comes between the steps.
        const uint16_t chain = static_cast<uint16_t>(bench.FpgaRegister(0, 0x1A));
        EXPECT_EQ(chain, s.chain) << s.at;
        EXPECT_EQ(bench.FpgaRegister(0, 0x1D), s.enables) << s.at;
        EXPECT_EQ(bench.FpgaRegister(0, 0x1E) != 0, s.prc) << s.at;
        EXPECT_EQ(bench.FpgaRegister(0, 0x20) != 0, s.decoded) << s.at;
    }
    bench.SetTimeScale(0);
}

TEST_F(AbsoluteBoard, RaisedAlarmsJoinTheBoardsOwn)
{
    EXPECT_EQ(Word(0x19), 0);
    EXPECT_TRUE(bench.RaiseAlarms(0, "STATUS_INTERFACE", 0x8002));
    EXPECT_EQ(Word(0x19), 0x8002);
    // The board's own fault joins the raised word bit by bit: 0x8002 with bit 0 makes 0x8003.
    bench.SetMountingOffset(0, 0, 0.3);
    EXPECT_EQ(Word(0x19), 0x8003) << "bit 0: signal faded";
    bench.SetMountingOffset(0, 0, 0.0);

    EXPECT_TRUE(bench.RaiseAlarms(0, "STATUS_INTERN", 0x1004));
    // The value is made up of the raised 0x1004, the history 0x0400 of its bit 2, and 0x0100 from
    // the earlier fade.
    EXPECT_EQ(Status(), 0x1504) << "bit 2 now and in the history, beside the fade seen before";
    // Raising 0 withdraws what was raised, including 0x1000, which was set in the high byte
    // directly and is not a remembered fault. The history of bits 0 and 2 remains: 0x0500.
    EXPECT_TRUE(bench.RaiseAlarms(0, "STATUS_INTERN", 0));
    EXPECT_EQ(Status(), 0x0500) << "gone, remembered";
    EXPECT_TRUE(bench.RaiseAlarms(0, "STATUS_INTERFACE", 0));
    EXPECT_EQ(Word(0x19), 0);
    ResetLine();
    EXPECT_EQ(Status(), 0);

    // The call refuses a register that takes no alarms, a bridge that does not exist and, after
    // the change of preset, a board without an FPGA.
    EXPECT_FALSE(bench.RaiseAlarms(0, "INIT_CHAIN", 1));
    EXPECT_FALSE(bench.RaiseAlarms(3, "STATUS_INTERN", 1)) << "no such bridge";
    Use("rdx");
    EXPECT_FALSE(bench.RaiseAlarms(0, "STATUS_INTERN", 1)) << "no FPGA";
}

TEST_F(AbsoluteBoard, IncrementalPathFollowsTheHead)
{
    // 3 mm signal period, 2^14 steps per period; bits 14-15 count periods.
    const std::pair<double, uint16_t> theta[] = {{0.0, 0x0000}, {0.75, 0x1000}, {4.5, 0x6000}, {-1.5, 0xE000}};
    for (const auto& t : theta) {
        bench.SetPosition(0, t.first);
        // 0.75 mm is a quarter period, 16384 / 4 = 0x1000. 4.5 mm is one and a half periods, 24576
        // = 0x6000. -1.5 mm is -8192, which wraps to 0xE000 in 16 bits.
        EXPECT_EQ(Word(0x1B), t.second) << t.first;
    }
    EXPECT_EQ(Word(0x22), 16) << "hysteresis at power-up";
    EXPECT_EQ(Word(0x23), 0) << "the head's own signals on the analogue output";
    ToFpga();
    // The first word carries the address, the second the value 1.
    Write({0x80, 0x23, 0xA0, 0x01}, true);
    EXPECT_EQ(Word(0x23), 1) << "a configuration the host writes stays";

    // The register holds two values, one per byte. First the upper is the larger, 0x5A against
    // 0x30, then the lower, 0x71 against 0x60, so both choices are tried.
    bench.SetAsicRegister(0, 0, 0x20, 0x5A30);
    EXPECT_EQ(Word(0x1C), 0x5A) << "the larger of KGVPRES and KGVPREC";
    bench.SetAsicRegister(0, 0, 0x20, 0x6071);
    EXPECT_EQ(Word(0x1C), 0x71);
}

} // namespace
