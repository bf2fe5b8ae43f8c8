// The interface FPGA and the external serial EEPROM against the bench.

#include "BridgeFixture.h"

#include <numeric>
#include <string>

namespace {

using Lines = std::vector<std::string>;

// Starts on a nivo head, which has both the FPGA and the external EEPROM, but selects nothing. The
// first access of a test therefore logs the pin and GPIO lines too, unless the test calls Select
// itself.
class FpgaTest : public BridgeTest {
protected:
    void SetUp() override { Start("nivo", NivoPlatine); }
};

// ---------------------------------------------------------------------------
// FPGA registers

TEST_F(FpgaTest, RegisterReadStepsByOneAndWraps)
{
    bench.SetFpgaRegister(0, 0xFF, 0x1234);
    bench.SetFpgaRegister(0, 0x00, 0x0000);
    uint16_t value = 0;
    // Only the low eight bits form the address: 0x1FF becomes 0xFF and the command C0FF. Register
    // 0x00 holds a different value, so reading the wrong one would show.
    ASSERT_TRUE(bridge.ReadFPGA16(0x1FF, &value));
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(Log(), (Lines{"cs 2", "gpio 3=1", "gpio 5=1", "gpio 10=0", "w C0FF", "r 2 rel"}));

    bench.SetFpgaRegister(0, 0x40, 0x4040);
    bench.SetFpgaRegister(0, 0x41, 0x4141);
    std::vector<uint16_t> words;
    ASSERT_EQ(bridge.Read_FGPA_Reg_16bit(0x40, 2, words), 0);
    EXPECT_EQ(words, (std::vector<uint16_t>{0x4040, 0x4141}));
    // Each register gets its own command with the address raised by one. The selection lines are
    // missing because the FPGA is still selected from the read before.
    EXPECT_EQ(Log(), (Lines{"w C040", "r 2 rel", "w C041", "r 2 rel"}));
    EXPECT_EQ(bridge.Read_FGPA_Reg_16bit(0x40, 0, words), -1);
}

TEST_F(FpgaTest, BatchReadTakesEachAnswerOneFrameLate)
{
    bench.SetFpgaRegister(0, 0x40, 0xAAAA);
    bench.SetFpgaRegister(0, 0x41, 0xBBBB);
    bench.SetFpgaRegister(0, 0x45, 0xCCCC);
    // Starts longer than the result, so the comparison also shows that the vector is cut to the
    // three registers requested.
    std::vector<uint16_t> values = {1, 2, 3, 4, 5};
    ASSERT_TRUE(bridge.ReadFPGABatch({0x40, 0x41, 0x45}, values));
    EXPECT_EQ(values, (std::vector<uint16_t>{0xAAAA, 0xBBBB, 0xCCCC}));
    const Lines log = Log();
    ASSERT_FALSE(log.empty());
    // Each answer arrives while the next command is being sent, so three registers take four
    // frames. The closing 0000 only serves to fetch the value of 0x45, and the first frame
    // received belongs to no request.
    EXPECT_EQ(log.back(), "x C040C041C0450000 rel");

    // A failed or short batch leaves the values as they were.
    values = {9};
    bench.ShortTransfers(1);
    EXPECT_EQ(bridge.Read_FPGA_Reg_Batch({0x40, 0x41}, values), -1);
    bench.FailTransfers(1, 0x04);
    EXPECT_EQ(bridge.Read_FPGA_Reg_Batch({0x40, 0x41}, values), 0x04);
    EXPECT_EQ(values, (std::vector<uint16_t>{9}));
}

TEST_F(FpgaTest, ByteWriteReachesTheRegister)
{
    Select(CS_FPGA);
    ASSERT_TRUE(bridge.WriteFPGA8(0x142, 0x5A));
    // The address 0x142 is cut to 0x42. The first write keeps the select, because address and data
    // must reach the FPGA within one selection.
    EXPECT_EQ(Log(), (Lines{"w 8042", "w A05A rel"}));
    EXPECT_EQ(bench.FpgaRegister(0, 0x42) & 0xFF, 0x5A);
}

TEST_F(FpgaTest, BurstReadAndWrite)
{
    std::vector<uint8_t> data = {0x12, 0x34, 0x56, 0x78, 0xEE};
    // The vector holds five bytes but the count is four, so 0xEE must not be sent.
    ASSERT_EQ(bridge.Write_FPGA_Reg_Continiuously(0x44, 4, data), 0);
    const Lines written = Log();
    ASSERT_GE(written.size(), 2u);
    // Only the last two lines are compared, since the selection calls come before them.
    EXPECT_EQ(Lines(written.end() - 2, written.end()), (Lines{"w 8044", "w 600412345678 rel"}));
    // Two bytes fill one register, high byte first, and the address moves on by itself: 12 34 goes
    // to 0x44 and 56 78 to 0x45.
    EXPECT_EQ(bench.FpgaRegister(0, 0x44), 0x1234);
    EXPECT_EQ(bench.FpgaRegister(0, 0x45), 0x5678);

    std::vector<uint8_t> read = {9};
    ASSERT_EQ(bridge.Read_FPGA_Reg_Continiuously(0x44, 4, read), 0);
    EXPECT_EQ(read, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(Log(), (Lines{"w 8044", "x 400400000000 rel"}));

    // The 11-bit length goes into the command byte.
    std::vector<uint8_t> big(0x305, 0);
    ASSERT_EQ(bridge.Write_FPGA_Reg_Continiuously(0x00, 0x305, big), 0);
    const auto log = bench.TakeBusLog();
    ASSERT_FALSE(log.empty());
    ASSERT_GE(log.back().out.size(), 2u);
    // The top three bits of the length share the first byte with the command, and the low eight
    // follow. For 0x305 that is 0x60 | 3 = 0x63, then 0x05.
    EXPECT_EQ(log.back().out[0], 0x63);
    EXPECT_EQ(log.back().out[1], 0x05);
}

TEST_F(FpgaTest, BurstLimitsAreRefusedWithoutTraffic)
{
    // Selected beforehand, so that an empty log afterwards really means that the refused calls
    // sent nothing.
    Select(CS_FPGA);
    std::vector<uint8_t> data(2048, 0);
    // The vector would be long enough here, so it is the write limit of 1024 bytes that refuses
    // the call. The next one fails because four bytes are asked of a vector of three.
    EXPECT_EQ(bridge.Write_FPGA_Reg_Continiuously(0, 1025, data), -1);
    std::vector<uint8_t> three(3, 0);
    EXPECT_EQ(bridge.Write_FPGA_Reg_Continiuously(0, 4, three), -1);
    EXPECT_EQ(bridge.Read_FPGA_Reg_Continiuously(0, 2048, data), -1); // more than 11 bits
    EXPECT_TRUE(Log().empty());

    bench.ShortTransfers(2);
    EXPECT_EQ(bridge.Read_FPGA_Reg_Continiuously(0, 4, data), -1);
    // Clears whatever is left of the two armed faults, in case the read gave up after the first,
    // so that the write below meets only its own failure.
    bench.ShortTransfers(0);
    bench.FailTransfers(1, 0x04);
    EXPECT_EQ(bridge.Write_FPGA_Reg_Continiuously(0, 4, data), 0x04);
}

TEST_F(FpgaTest, PlainHeadHasNoExternalEeprom)
{
    // Replaces the nivo head from SetUp. On this type the EEPROM has no cell in the chip-select
    // table, so its exception passes through both calls instead of becoming a false result.
    Start("rdx", IncPlatine);
    uint8_t byte = 0;
    EXPECT_THROW(bridge.ReadExtEEProm(0, &byte), const char*);
    EXPECT_THROW(bridge.WriteExtEEProm(0, 1), const char*);
    EXPECT_TRUE(Log().empty());
}

// ---------------------------------------------------------------------------
// External EEPROM

class ExtEepromTest : public FpgaTest {
protected:
    void SetUp() override
    {
        // The base has to start the bridge before anything can be selected. With the EEPROM
        // selected here, the logs below hold only EEPROM commands.
        FpgaTest::SetUp();
        Select(CS_EXTEEPROM);
    }
};

TEST_F(ExtEepromTest, ByteRoundTrip)
{
    ASSERT_TRUE(bridge.WriteExtEEProm(0x10123, 0xA7)); // cut to 16 bits
    EXPECT_EQ(bench.ExtEeprom(0, 0x123), 0xA7);
    // Write enable, then opcode, two address bytes and the data byte, then a status read that
    // finds the write finished.
    EXPECT_EQ(Log(), (Lines{"w 06 rel", "w 020123A7 rel", "x 05FF rel"}));

    uint8_t byte = 0;
    ASSERT_TRUE(bridge.ReadExtEEProm(0x123, &byte));
    EXPECT_EQ(byte, 0xA7);
    EXPECT_EQ(Log(), (Lines{"x 03012300 rel"}));
}

TEST_F(ExtEepromTest, WriteGoesPageByPage)
{
    std::vector<uint8_t> data(20);
    std::iota(data.begin(), data.end(), uint8_t(0x40));
    ASSERT_EQ(bridge.Write_Microchip_EEPROM(10, 20, data), 0);
    // Pages are 16 bytes long. From address 10 six bytes fit up to 15, and the other fourteen
    // start at 16. A write running over the page end would wrap to the start of the same page, and
    // each page needs a new write enable.
    EXPECT_EQ(Log(), (Lines{"w 06 rel", "w 02000A404142434445 rel", "x 05FF rel", "w 06 rel",
                            "w 020010464748494A4B4C4D4E4F50515253 rel", "x 05FF rel"}));
    for (unsigned i = 0; i < 20; ++i)
        EXPECT_EQ(bench.ExtEeprom(0, 10 + i), data[i]) << i;
}

TEST_F(ExtEepromTest, ReadGoesInChunksOf250)
{
    for (unsigned a = 0; a < 700; ++a)
        bench.SetExtEeprom(0, 100 + a, uint8_t(a * 7));
    std::vector<uint8_t> out(600, 0);
    ASSERT_EQ(bridge.Read_Microchip_EEPROM(100, 600, out), 0);
    for (unsigned a = 0; a < 600; ++a)
        ASSERT_EQ(out[a], uint8_t(a * 7)) << a;
    const auto log = bench.TakeBusLog();
    ASSERT_EQ(log.size(), 3u);
    // 600 bytes from address 100 are split into 250, 250 and 100. Each transfer is three bytes
    // longer than its chunk, for the opcode and the 16-bit address.
    const unsigned starts[] = {100, 350, 600}, sizes[] = {250, 250, 100};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(log[i].out.size(), sizes[i] + 3);
        EXPECT_EQ(log[i].out[0], 0x03);
        EXPECT_EQ(log[i].out[1] << 8 | log[i].out[2], int(starts[i]));
    }
}

TEST_F(ExtEepromTest, RangeIsShortenedAtTheEndAndRefusedBeyond)
{
    bench.SetExtEeprom(0, 4095, 0x5E);
    bench.SetExtEeprom(0, 0, 0x00);
    std::vector<uint8_t> out(5, 0xAA);
    ASSERT_EQ(bridge.Read_Microchip_EEPROM(4095, 5, out), 0);
    // Only one of the five bytes lies inside the 4096-byte part. The call still returns 0 and
    // leaves the other four entries alone, so success does not mean that the whole count was read.
    EXPECT_EQ(out, (std::vector<uint8_t>{0x5E, 0xAA, 0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(Log(), (Lines{"x 030FFF00 rel"}));

    // Address 4096 would wrap to 0 on the part: refused, nothing written.
    std::vector<uint8_t> data = {1, 2};
    EXPECT_EQ(bridge.Read_Microchip_EEPROM(4096, 1, out), -3);
    EXPECT_EQ(bridge.Write_Microchip_EEPROM(4096, 1, data), -3);
    EXPECT_EQ(bridge.Write_Microchip_EEPROM(4095, 2, data), 0);
    EXPECT_EQ(bench.ExtEeprom(0, 4095), 1);
    // The write of two bytes was shortened to one. The second byte would have landed at address 0,
    // which still holds its old value.
    EXPECT_EQ(bench.ExtEeprom(0, 0), 0x00);
    uint8_t byte;
    EXPECT_FALSE(bridge.ReadExtEEProm(4096, &byte));

    // A vector shorter than the count, and a count of 0.
    bench.TakeBusLog();
    EXPECT_EQ(bridge.Read_Microchip_EEPROM(0, 6, out), -3);
    EXPECT_EQ(bridge.Write_Microchip_EEPROM(0, 3, data), -3);
    EXPECT_EQ(bridge.Read_Microchip_EEPROM(0, 0, out), 0);
    EXPECT_EQ(bridge.Write_Microchip_EEPROM(0, 0, data), 0);
    EXPECT_TRUE(Log().empty());
}

TEST_F(ExtEepromTest, WriteInProgressTimesOutAfter1500Polls)
{
    bench.ExtEepromStaysBusy(0, true);
    std::vector<uint8_t> data = {1, 2, 3};
    EXPECT_EQ(bridge.Write_Microchip_EEPROM(0x20, 3, data), -4);
    const auto log = bench.TakeBusLog();
    int polls = 0;
    for (const auto& e : log)
        polls += Describe(e) == "x 05FF rel";
    // The limit is a number of polls and not a time, so the test counts the status reads in the
    // log.
    EXPECT_EQ(polls, 1500);
    EXPECT_FALSE(bridge.WriteExtEEProm(0x20, 1));
    // Bit 0 of the status is the write-in-progress flag.
    EXPECT_EQ(bridge.Read_Microchip_EEPROM_Status() & 1, 1);

    bench.ExtEepromStaysBusy(0, false);
    EXPECT_EQ(bridge.Read_Microchip_EEPROM_Status() & 1, 0);
    EXPECT_TRUE(bridge.WriteExtEEProm(0x20, 1));
    EXPECT_EQ(bench.ExtEeprom(0, 0x20), 1);
}

TEST_F(ExtEepromTest, FailingTransfersAreNeverSuccess)
{
    std::vector<uint8_t> data(40, 0x11), out(600, 0);
    struct {
        const char* name;
        int count;
        bool shortTransfer;
        int expected;
    } cases[] = {
        {"write enable fails", 1, false, 0x04},
        {"write enable short", 1, true, -1},
    };
    // The write enable is the first transfer of a write, so a single armed fault hits it. The
    // faults are cleared after each row so that none carries over into the next.
    for (const auto& c : cases) {
        if (c.shortTransfer)
            bench.ShortTransfers(c.count);
        else
            bench.FailTransfers(c.count, 0x04);
        EXPECT_EQ(bridge.Write_Microchip_EEPROM(0, 40, data), c.expected) << c.name;
        bench.ShortTransfers(0);
        bench.FailTransfers(0, 0);
    }
    // A failing first chunk fails the whole read even though later chunks would work.
    bench.FailTransfers(1, 0x05);
    // The result of the first chunk must be kept: a later chunk that succeeds would otherwise
    // overwrite the error with 0.
    EXPECT_EQ(bridge.Read_Microchip_EEPROM(0, 600, out), 0x05);
    bench.ShortTransfers(1);
    EXPECT_EQ(bridge.Read_Microchip_EEPROM(0, 600, out), -1);
    uint8_t byte;
    bench.FailTransfers(1, 0x05);
    EXPECT_FALSE(bridge.ReadExtEEProm(0, &byte));
    bench.FailTransfers(1, 0x05);
    // A failed status read gives 0xFF, in which bit 0 is set, so it looks like a busy part and
    // cannot pass for a finished write.
    EXPECT_EQ(bridge.Read_Microchip_EEPROM_Status(), 0xFF);
}

} // namespace
