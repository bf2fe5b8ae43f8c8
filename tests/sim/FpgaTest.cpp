// The interface FPGA: frames, batch and burst transfers, live counters.

#include "BenchFixture.h"

#include <cmath>

namespace {

// Test mapping, NIVO group: FreezeRegister 0x01, POS_INTERN 0x10/0x11,
// POS_INTERN_OFF 0x14/0x15, edges 0x18 and 0x1A, RI_CROSSED 0x1C,
// INTERFACE_ALARM_BITS 0x1D, RI_DISTANCE_ERROR 0x1E bit 0, RI_MISSING_ERROR
// 0x1E bit 1. The internal counter runs at the ASIC's 16384 counts per period.
class Fpga : public BenchFixture {
protected:
    // The scale stands still at 5 mm, midway between the reference marks at 0 and 10 mm, so counts
    // are exact and no test starts with a mark crossed.
    void SetUp() override
    {
        Use("nivo");
        Route(2, {{3, 1}, {5, 1}, {10, 0}});
        bench.SetSpeed(0, 0);
        bench.SetPosition(0, 5.0);
    }
    // Each answer comes one frame after its request, so the low word arrives in bytes 2 and 3 and
    // the high word in 4 and 5; the two idle bytes only clock out the last answer. At 5 mm the
    // counter is 81920 or 0x14000, and the bytes are 40 00 00 01.
    uint32_t Read32(uint8_t address)
    {
        std::vector<uint8_t> in = WriteRead({0xC0, address, 0xC0, static_cast<uint8_t>(address + 1), 0, 0});
        return static_cast<uint32_t>(in[2] << 8 | in[3]) | static_cast<uint32_t>(in[4] << 8 | in[5]) << 16;
    }
};

TEST_F(Fpga, SingleReadAndByteWrite)
{
    bench.SetFpgaRegister(0, 0x40, 0xABCD);
    EXPECT_EQ(ReadWord(0x40), 0xABCD);
    EXPECT_EQ(ReadWord(0x41), 0x0000) << "consecutive addresses are separate registers";
    WriteByte(0x40, 0x5A);
    EXPECT_EQ(bench.FpgaRegister(0, 0x40), 0xAB5A);
}

TEST_F(Fpga, BatchAnswersOneFrameLater)
{
    // Both bytes of a register repeat its address, 0x4343 at 0x43, so an answer tells which
    // register it came from.
    for (uint8_t a = 0x40; a < 0x44; ++a)
        bench.SetFpgaRegister(0, a, static_cast<uint16_t>(0x0101 * a));
    std::vector<uint8_t> tx;
    for (uint8_t a : {0x43, 0x40, 0x42})
        tx.insert(tx.end(), {0xC0, a});
    // The idle frame fetches the third answer; without it the reply would end after the second.
    tx.insert(tx.end(), {0x00, 0x00});
    std::vector<uint8_t> in = WriteRead(tx);
    EXPECT_EQ(in[2] << 8 | in[3], 0x4343);
    EXPECT_EQ(in[4] << 8 | in[5], 0x4040);
    EXPECT_EQ(in[6] << 8 | in[7], 0x4242);
}

struct BurstCase {
    unsigned length;
};

class Burst : public Fpga, public ::testing::WithParamInterface<unsigned> {};

TEST_P(Burst, ReadAndWrite)
{
    unsigned length = GetParam();
    // The header spreads an 11-bit length over three bits of the first byte and the whole second
    // byte: 300 is 0x12C and gives 0x61, 0x2C.
    std::vector<uint8_t> tx = {static_cast<uint8_t>(0x60 | ((length >> 8) & 7)), static_cast<uint8_t>(length)};
    // Since 7 is odd, the pattern 1, 8, 15 and so on repeats only after 256 bytes, so swapped or
    // shifted data shows up.
    for (unsigned i = 0; i < length; ++i)
        tx.push_back(static_cast<uint8_t>(i * 7 + 1));
    // The burst header carries only a length, so a 0x80 frame must set the start address first.
    Write({0x80, 0x60});
    Write(tx, true);
    // Two bytes fill one register, high byte first. With 7 bytes the loop stops after registers
    // 0x60 to 0x62 and leaves the odd last byte to the read-back below; 300 bytes run up to
    // register 0xF5, still within the 8-bit address.
    for (unsigned i = 0; i + 1 < length; i += 2)
        ASSERT_EQ(bench.FpgaRegister(0, static_cast<uint8_t>(0x60 + i / 2)), tx[2 + i] << 8 | tx[3 + i]) << i;

    Write({0x80, 0x60});
    std::vector<uint8_t> rx(length + 2, 0);
    rx[0] = static_cast<uint8_t>(0x40 | ((length >> 8) & 7));
    rx[1] = static_cast<uint8_t>(length);
    std::vector<uint8_t> in = WriteRead(rx);
    for (unsigned i = 0; i < length; ++i)
        ASSERT_EQ(in[2 + i], tx[2 + i]) << i;
}

// One whole register, a burst that ends in the middle of a register, and a length that needs the
// upper length bits.
INSTANTIATE_TEST_SUITE_P(Lengths, Burst, ::testing::Values(2u, 7u, 300u));

TEST_F(Fpga, PositionFollowsTheScale)
{
    uint32_t p0 = Read32(0x10);
    EXPECT_EQ(p0, 5u * 16384) << "16384 counts per 1 mm period";
    bench.SetSpeed(0, -2.0);
    bench.AdvanceTime(0.5);
    EXPECT_EQ(static_cast<int32_t>(Read32(0x10)), 4 * 16384);
    bench.SetPosition(0, -1.0);
    EXPECT_EQ(static_cast<int32_t>(Read32(0x10)), -16384);
}

TEST_F(Fpga, ValueSetFromOutsideHoldsAgainstTheCounter)
{
    // Only the low word is set from outside, so the high word is noted first to show that it is
    // held too: 100 mm would be 0x190000, but the high word must stay at the 1 it has at 5 mm.
    const uint32_t high = bench.FpgaRegister(0, 0x11);
    bench.SetFpgaRegister(0, 0x10, 0x1234);
    bench.SetPosition(0, 100.0);
    EXPECT_EQ(Read32(0x10), high << 16 | 0x1234u) << "the whole counter field holds";
    EXPECT_EQ(ReadWord(0x1C) & 1, 1) << "other fields stay live";
}

TEST_F(Fpga, FreezeHoldsThePositions)
{
    bench.SetSpeed(0, 1.0);
    WriteByte(0x01, 3);
    uint32_t held = Read32(0x10);
    bench.AdvanceTime(0.25);
    EXPECT_EQ(Read32(0x10), held);
    WriteByte(0x01, 0);
    // The counter went on behind the frozen value: 0.25 s at 1 mm per second is a quarter period,
    // 4096 counts, visible as soon as the freeze ends.
    EXPECT_EQ(Read32(0x10), held + 4096);
}

TEST_F(Fpga, ReferenceMarkIsLatched)
{
    EXPECT_EQ(ReadWord(0x1C) & 1, 0);
    bench.SetSpeed(0, 1.0);
    bench.AdvanceTime(6.0); // over the mark at 10 mm
    EXPECT_EQ(ReadWord(0x1C) & 1, 1);
    EXPECT_EQ(Read32(0x18), 10u * 16384 - 8192) << "half a period before the mark";
    EXPECT_EQ(Read32(0x1A), 10u * 16384 + 8192);
    EXPECT_EQ(Read32(0x14), 10u * 16384);
    EXPECT_EQ(static_cast<int32_t>(Read32(0x12)), 1000) << "interface counts from the mark, 1000 per period";
    EXPECT_EQ(Read32(0x16), 10000u) << "interface count at the mark";
}

TEST_F(Fpga, EdgesInTheOrderTheHeadMetThem)
{
    bench.SetPosition(0, 25.0);
    bench.SetSpeed(0, -1.0);
    bench.AdvanceTime(6.0); // back over the mark at 20 mm
    // 0x18 takes the edge met first. Travelling down from 25 to 19 mm, that is the upper one at
    // 20.5 mm, so the two registers hold their values the other way round than after forward
    // travel.
    EXPECT_EQ(Read32(0x18), 20u * 16384 + 8192);
    EXPECT_EQ(Read32(0x1A), 20u * 16384 - 8192);
    EXPECT_EQ(ReadWord(0x1E), 0) << "no error";
}

TEST_F(Fpga, MountingNarrowsTheMarkUntilItIsMissed)
{
    bench.SetMountingOffset(0, 0, 0.12); // 78 % of the signal
    bench.SetSpeed(0, 1.0);
    bench.AdvanceTime(6.0);
    const int32_t width = static_cast<int32_t>(Read32(0x1A) - Read32(0x18));
    EXPECT_LT(width, 16384);
    // Without an offset the edges lie 8192 counts on each side of the mark; 1638 is 20 % of that,
    // so the width must stay between 13108 and 16384.
    EXPECT_GT(width, 2 * (8192 - 1638)) << "still inside a 20 % window";
    EXPECT_EQ(ReadWord(0x1E), 0);

    bench.SetMountingOffset(0, 0, 0.25); // below half: the mark stays under the threshold
    bench.AdvanceTime(10.0);             // over the mark at 20 mm
    EXPECT_EQ(ReadWord(0x1E), 2) << "missing, latched";
    EXPECT_EQ(Read32(0x14), 10u * 16384) << "the offset of the last mark seen stays";

    bench.SetMountingOffset(0, 0, 0.0);
    bench.AdvanceTime(10.0); // the mark at 30 mm lies 20 mm after the last one seen
    // The scale has gone from 11 over 21 to 31 mm. The mark at 20 mm went unseen, so bit 0 for the
    // distance joins bit 1, which is still latched: 1 | 2 = 3.
    EXPECT_EQ(ReadWord(0x1E), 3) << "distance error too";
    EXPECT_EQ(Read32(0x14), 30u * 16384);
}

TEST_F(Fpga, AlarmWhenTheSignalFades)
{
    EXPECT_EQ(ReadWord(0x1D) & 1, 0);
    bench.SetMountingOffset(0, 0, 0.3);
    EXPECT_EQ(ReadWord(0x1D) & 1, 1);
}

using FpgaBoards = BenchFixture;

// Test mapping, DVX group: FreezeRegister 0x02, exc_total_pos 0x20/0x21,
// cumm_head_diff 0x22, sync_en 0x24, diff_ri 0x31, INCFG 0x50; STREF in the
// external EEPROM at bytes 16/17.
class DualHead : public BenchFixture {
protected:
    void SetUp() override { Start("preset = dvx\n"); }
    // Loads a description of the dvx bench and opens it again.
    void Start(const std::string& description)
    {
        Use("dvx", false);
        bench.LoadDescription(description);
        bench.SetTimeScale(0);
        bench.UseManualClock(true);
        Open();
    }
    void Open()
    {
        if (dev)
            CP213x_Close(dev);
        // With dev cleared, a failed open does not leave the old handle to be closed a second time
        // by the next call.
        dev = 0;
        ASSERT_EQ(CP213x_OpenByIndex(0, &dev), CP213X_SUCCESS);
        Route(2, {{3, 0}, {6, 0}, {8, 0}, {10, 0}});
        bench.SetSpeed(0, 0);
    }
    // Moves the scale over the reference mark at 10 mm and on to a position.
    void SynchroniseAndGoTo(double millimetres)
    {
        bench.SetPosition(0, 9.9);
        // The word is dropped; the read makes the model look at the scale just before the mark,
        // and the next one just after it. The reference is therefore close to the head difference
        // at 10.1 mm.
        ReadWord(0x22);
        bench.SetPosition(0, 10.1);
        ReadWord(0x22);
        bench.SetPosition(0, millimetres);
    }
    uint32_t TotalPosition()
    {
        std::vector<uint8_t> in = WriteRead({0xC0, 0x20, 0xC0, 0x21, 0, 0});
        return static_cast<uint32_t>((in[4] << 8 | in[5]) << 16 | (in[2] << 8 | in[3]));
    }
    int16_t HeadDifference() { return static_cast<int16_t>(ReadWord(0x22)); }
    // Counts of 1/16384 of the 500 um pitch.
    static double Counts(double micrometres) { return micrometres / 500.0 * 16384; }
};

TEST_F(DualHead, PositionWithinTheFlangeTurn)
{
    bench.SetPosition(0, 2.0);
    EXPECT_EQ(TotalPosition(), 4u * 16384) << "16384 counts per 0.5 mm pitch";
    // 20000 pitches of 0.5 mm are 10000 mm, so 10002 mm reads like 2 mm, and -2 mm, four pitches
    // below zero, reads as 19996 pitches.
    bench.SetPosition(0, 10000.0 + 2.0);
    EXPECT_EQ(TotalPosition(), 4u * 16384) << "20000 pitches make one turn";
    bench.SetPosition(0, -2.0);
    EXPECT_EQ(TotalPosition(), 19996u * 16384);
    WriteByte(0x02, 1);
    EXPECT_EQ(bench.FpgaRegister(0, 0x02), 1);
}

TEST_F(DualHead, HeadDifferenceFollowsTheTurnAfterTheFirstMark)
{
    bench.SetPosition(0, 2.0);
    EXPECT_EQ(HeadDifference(), 0) << "not synchronised before a reference mark";
    EXPECT_EQ(ReadWord(0x24), 0);
    EXPECT_TRUE(std::isnan(bench.DvxReference(0)));

    SynchroniseAndGoTo(2500.0); // a quarter turn
    EXPECT_EQ(ReadWord(0x24), 1);
    const double reference = bench.DvxReference(0);
    EXPECT_NEAR(reference, bench.DvxHeadDifference(0, 10.1 / 10000 * 360), 0.05);
    EXPECT_NEAR(reference, 12.3, 0.05) << "the heads sit 12.3 um apart";
    EXPECT_NEAR(bench.DvxHeadDifference(0, 90.0), 12.3 + 6.0, 1e-9) << "6 um of variation by default";
    // Register 0x22 reports the raw difference less the reference, about 6 um or just under 200
    // counts here, while 0x31 keeps the raw 18.3 um, about 600 counts.
    EXPECT_NEAR(HeadDifference(), Counts(bench.DvxHeadDifference(0, 90.0) - reference), 1.0);
    EXPECT_NEAR(static_cast<int16_t>(ReadWord(0x31)), Counts(bench.DvxHeadDifference(0, 90.0)), 1.0)
        << "diff_ri: the raw head difference at the last mark passed";

    // The variation changes after synchronisation, and the reference has to stay as it was: at
    // three quarters of the turn the raw value is 10.3 um, about 2 um below the reference, which
    // reads as roughly -67 counts.
    bench.SetDvxHeadVariation(0, 2.0);
    bench.SetPosition(0, 7500.0); // three quarters
    EXPECT_NEAR(HeadDifference(), Counts(12.3 - 2.0 - reference), 1.0);
    bench.SetPosition(0, 12.0);
    EXPECT_NEAR(HeadDifference(), Counts(bench.DvxHeadDifference(0, 12.0 / 10000 * 360) - reference), 1.0);
    EXPECT_NEAR(bench.DvxReference(0), reference, 1e-9) << "later marks keep the reference";
}

TEST_F(DualHead, SingleHeadConfigurationNeverSynchronises)
{
    EXPECT_EQ(ReadWord(0x50), 3) << "both heads combined after power-up";
    // If the field were not set, the rest would run with both heads combined and synchronise, so
    // the test stops here on failure.
    ASSERT_TRUE(bench.SetFpgaField(0, "INCFG", 2));
    SynchroniseAndGoTo(2500.0);
    EXPECT_EQ(ReadWord(0x24), 0);
    EXPECT_EQ(HeadDifference(), 0);
    EXPECT_FALSE(bench.SetFpgaField(0, "NoSuchField", 1));
}

struct StoredOffsetCase {
    const char* description;
    bool applied;
};

class StoredOffset : public DualHead, public ::testing::WithParamInterface<StoredOffsetCase> {};

// A stored offset (STREF bit 15) is the reference from the first mark on, for firmware above revision 6.
TEST_P(StoredOffset, TakenAtPowerUp)
{
    Start(GetParam().description);
    // Byte 16 is the low half and byte 17 the high half: 0x8064 is stored as 0x64, 0x80.
    EXPECT_EQ(bench.ExtEeprom(0, 16) | bench.ExtEeprom(0, 17) << 8, 0x8000 | 100);
    SynchroniseAndGoTo(2500.0);
    const double reference = bench.DvxReference(0);
    if (GetParam().applied)
        EXPECT_NEAR(reference, 100 * 500.0 / 16384, 1e-9);
    else
        EXPECT_NEAR(reference, 12.3, 0.05);
    EXPECT_NEAR(HeadDifference(), Counts(bench.DvxHeadDifference(0, 90.0) - reference), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Firmware, StoredOffset,
                         ::testing::Values(StoredOffsetCase{"preset = dvx\ndvxoffset = 100\n", true},
                                           StoredOffsetCase{"preset = dvx\ndvxoffset = 100\ndvxfirmware = 7\n", true},
                                           StoredOffsetCase{"preset = dvx\ndvxoffset = 100\ndvxfirmware = 6\n", false}));

TEST_F(DualHead, OffsetWrittenLaterActsAfterAPowerCycle)
{
    // Bit 15 marks an offset as stored and the other 15 bits hold it as a signed number: 0x7FF4 is
    // -12, as 0x0064 is 100.
    bench.SetExtEeprom(0, 16, 0xF4); // -12 with bit 15 set: 0xFFF4
    bench.SetExtEeprom(0, 17, 0xFF);
    SynchroniseAndGoTo(20.0);
    EXPECT_NEAR(bench.DvxReference(0), 12.3, 0.05) << "the running FPGA keeps its reference";
    // The stored bytes count only from the next power-up, so the reference changes after the
    // replug and not before.
    bench.Unplug(0);
    bench.Replug(0);
    Open();
    SynchroniseAndGoTo(2500.0);
    EXPECT_NEAR(bench.DvxReference(0), -12 * 500.0 / 16384, 1e-9);
    bench.SetDvxFirmwareRevision(0, 5);
    bench.Unplug(0);
    bench.Replug(0);
    Open();
    SynchroniseAndGoTo(2500.0);
    EXPECT_NEAR(bench.DvxReference(0), 12.3, 0.05) << "revision 5 knows no stored offset";
}

TEST_F(FpgaBoards, DualHeadErrorLatchesUntilAcknowledged)
{
    Use("dvx");
    Route(2, {{3, 0}, {6, 0}, {8, 0}, {10, 0}});
    EXPECT_EQ(ReadWord(0x05) & 1, 0);
    bench.SetMountingOffset(0, 1, 0.3);
    EXPECT_EQ(ReadWord(0x05) & 1, 1);
    EXPECT_EQ(ReadWord(0x03) & 1, 1) << "status shows the faded head";
    bench.SetMountingOffset(0, 1, 0.0);
    EXPECT_EQ(ReadWord(0x05) & 1, 1) << "latched";
    WriteByte(0x05, 1);
    EXPECT_EQ(ReadWord(0x05) & 1, 0);
}

TEST_F(FpgaBoards, AbsolutePositionOnTheCardoBoard)
{
    Use("tsxa");
    Route(2, {{3, 1}, {5, 1}, {6, 0}});
    bench.SetSpeed(0, 0);
    bench.SetPosition(0, 0.0);
    std::vector<uint8_t> in = WriteRead({0xC0, 0x12, 0xC0, 0x13, 0, 0});
    // The low word comes first: 4938000 is 0x4B5910, read as 0x5910 from 0x12 and 0x004B from
    // 0x13.
    uint32_t post = static_cast<uint32_t>((in[4] << 8 | in[5]) << 16 | (in[2] << 8 | in[3]));
    EXPECT_EQ(post, 4938000u) << "1234.5 mm of scale at 4000 counts per mm";
    in = WriteRead({0xC0, 0x10, 0xC0, 0x11, 0, 0});
    uint32_t pre = static_cast<uint32_t>((in[4] << 8 | in[5]) << 16 | (in[2] << 8 | in[3]));
    EXPECT_EQ(pre, 4938000u) << "before scaling: the same counts per mm in the head's own segment";
    in = WriteRead({0xC0, 0x14, 0xC0, 0x15, 0xC0, 0x16, 0xC0, 0x17, 0, 0});
    EXPECT_EQ(in[2] << 8 | in[3], 1234) << "position 2 in whole pitches (mm)";
    EXPECT_EQ(in[4] << 8 | in[5], 0);
    EXPECT_EQ(in[6] << 8 | in[7], 1234);
    EXPECT_EQ(in[8] << 8 | in[9], 0);
}

} // namespace
