// The absolute-interface board of the tsxa preset: post-scaled position,
// segment table read at reset, internal status word.

#include "BenchFixture.h"

namespace {

// Test mapping, CARDO group: POS1_POSTSCALE 0x12/0x13, STATUS_INTERN 0x18.
// tsxa: 4000 counts per mm, 1234.5 mm of scale before the travel's zero,
// segments of 2^15 mm (131072000 counts).
constexpr uint32_t Segment = 131072000u;
constexpr uint32_t AtZero = 4938000u;
constexpr unsigned Entry0 = 1700;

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
        std::vector<uint8_t> in = WriteRead({0xC0, 0x12, 0xC0, 0x13, 0, 0});
        return static_cast<uint32_t>(in[2] << 8 | in[3]) | static_cast<uint32_t>(in[4] << 8 | in[5]) << 16;
    }
    uint16_t Status()
    {
        ToFpga();
        return ReadWord(0x18);
    }
    // One entry written over the bus as the program does it, byte by byte.
    void WriteEntry(unsigned address, const std::vector<uint8_t>& bytes)
    {
        ToEeprom();
        for (size_t i = 0; i < bytes.size(); ++i) {
            Write({0x06}, true);
            unsigned a = address + static_cast<unsigned>(i);
            Write({0x02, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), bytes[i]}, true);
        }
    }
    void ResetLine()
    {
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
    bench.SetPosition(0, 33000.0);
    EXPECT_EQ(Position(), AtZero + 132000000u) << "the encoder tracks over a segment boundary while it runs";
}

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
    bench.Unplug(0);
    bench.Replug(0);
    CP213x_Close(dev);
    dev = 0;
    ASSERT_EQ(CP213x_OpenByIndex(0, &dev), CP213X_SUCCESS);
    EXPECT_EQ(Position(), AtZero + Segment);
}

} // namespace
