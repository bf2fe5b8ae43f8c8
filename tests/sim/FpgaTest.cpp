// The interface FPGA: frames, batch and burst transfers, live counters.

#include "BenchFixture.h"

namespace {

// Test mapping, NIVO group: FreezeRegister 0x01, POS_INTERN 0x10/0x11,
// POS_INTERN_OFF 0x14/0x15, edges 0x18 and 0x1A, RI_CROSSED 0x1C,
// INTERFACE_ALARM_BITS 0x1D.
class Fpga : public BenchFixture {
protected:
    void SetUp() override
    {
        Use("nivo");
        Route(2, {{3, 1}, {5, 1}, {10, 0}});
        bench.SetSpeed(0, 0);
        bench.SetPosition(0, 5.0);
    }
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
    for (uint8_t a = 0x40; a < 0x44; ++a)
        bench.SetFpgaRegister(0, a, static_cast<uint16_t>(0x0101 * a));
    std::vector<uint8_t> tx;
    for (uint8_t a : {0x43, 0x40, 0x42})
        tx.insert(tx.end(), {0xC0, a});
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
    std::vector<uint8_t> tx = {static_cast<uint8_t>(0x60 | ((length >> 8) & 7)), static_cast<uint8_t>(length)};
    for (unsigned i = 0; i < length; ++i)
        tx.push_back(static_cast<uint8_t>(i * 7 + 1));
    Write({0x80, 0x60});
    Write(tx, true);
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

INSTANTIATE_TEST_SUITE_P(Lengths, Burst, ::testing::Values(2u, 7u, 300u));

TEST_F(Fpga, PositionFollowsTheScale)
{
    uint32_t p0 = Read32(0x10);
    EXPECT_EQ(p0, 5u * 1024) << "1024 counts per 1 mm period";
    bench.SetSpeed(0, -2.0);
    bench.AdvanceTime(0.5);
    EXPECT_EQ(static_cast<int32_t>(Read32(0x10)), 4 * 1024);
    bench.SetPosition(0, -1.0);
    EXPECT_EQ(static_cast<int32_t>(Read32(0x10)), -1024);
}

TEST_F(Fpga, ValueSetFromOutsideHoldsAgainstTheCounter)
{
    bench.SetFpgaRegister(0, 0x10, 0x1234);
    bench.SetPosition(0, 100.0);
    EXPECT_EQ(Read32(0x10), 0x1234u) << "the whole counter field holds";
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
    EXPECT_EQ(Read32(0x10), held + 256);
}

TEST_F(Fpga, ReferenceMarkIsLatched)
{
    EXPECT_EQ(ReadWord(0x1C) & 1, 0);
    bench.SetSpeed(0, 1.0);
    bench.AdvanceTime(6.0); // over the mark at 10 mm
    EXPECT_EQ(ReadWord(0x1C) & 1, 1);
    EXPECT_EQ(Read32(0x18), 10u * 1024 - 512);
    EXPECT_EQ(Read32(0x1A), 10u * 1024 + 512);
    EXPECT_EQ(Read32(0x14), 10u * 1024);
}

TEST_F(Fpga, AlarmWhenTheSignalFades)
{
    EXPECT_EQ(ReadWord(0x1D) & 1, 0);
    bench.SetMountingOffset(0, 0, 0.3);
    EXPECT_EQ(ReadWord(0x1D) & 1, 1);
}

using FpgaBoards = BenchFixture;

TEST_F(FpgaBoards, DualHeadCountersAndHeadDifference)
{
    Use("dvx");
    Route(2, {{3, 0}, {6, 0}, {8, 0}, {10, 0}});
    bench.SetSpeed(0, 0);
    bench.SetPosition(0, 2.0);
    std::vector<uint8_t> in = WriteRead({0xC0, 0x20, 0xC0, 0x21, 0xC0, 0x22, 0, 0});
    EXPECT_EQ((in[4] << 8 | in[5]) << 16 | (in[2] << 8 | in[3]), 4 * 1024) << "0.5 mm period";
    EXPECT_EQ(int16_t(in[6] << 8 | in[7]), 25) << "the second head sits 12.3 um further";
    WriteByte(0x02, 1);
    EXPECT_EQ(bench.FpgaRegister(0, 0x02), 1);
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
