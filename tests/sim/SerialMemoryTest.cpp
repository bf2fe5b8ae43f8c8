// The external 25xx EEPROM and the M25P40 configuration flash.

#include "BenchFixture.h"

namespace {

// Exercises two serial memories behind different routes, the 25xx EEPROM on the nivo bench and the
// M25P40 flash on the rdx bench. The helpers build a command from opcode, address and data, and
// the tests compare the reply with the bench's direct view of the memory. In both memories a write
// needs the enable command 0x06 in a transfer of its own beforehand, and the latch it sets drops
// again afterwards. Tests of the busy bit set a time scale of 1e-3, so that a write or erase lasts
// until AdvanceTime has moved the model clock far enough.
class ExtEeprom : public BenchFixture {
protected:
    void SetUp() override
    {
        Use("nivo");
        Route(2, {{3, 1}, {5, 1}, {10, 1}});
    }
    uint8_t Status() { return WriteRead({0x05, 0xFF})[1]; }
    std::vector<uint8_t> ReadBytes(unsigned address, size_t n)
    {
        std::vector<uint8_t> tx = {0x03, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
        // One idle byte is sent for each byte to be read, and the data starts behind the three
        // command bytes.
        tx.resize(3 + n, 0);
        std::vector<uint8_t> in = WriteRead(tx);
        return std::vector<uint8_t>(in.begin() + 3, in.end());
    }
    void WriteBytes(unsigned address, const std::vector<uint8_t>& data, bool enable = true)
    {
        // The latch command takes effect when its own transfer ends with the release, so it cannot
        // share one with the write.
        if (enable)
            Write({0x06}, true);
        std::vector<uint8_t> tx = {0x02, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
        tx.insert(tx.end(), data.begin(), data.end());
        Write(tx, true);
    }
};

TEST_F(ExtEeprom, ReadAutoIncrements)
{
    for (unsigned a = 0; a < 5; ++a)
        bench.SetExtEeprom(0, 100 + a, static_cast<uint8_t>(a + 1));
    EXPECT_EQ(ReadBytes(100, 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    bench.SetExtEeprom(0, 0, 0x42);
    EXPECT_EQ(ReadBytes(4095, 2)[1], 0x42) << "the address wraps after the last byte";
}

TEST_F(ExtEeprom, WriteNeedsTheEnableLatch)
{
    WriteBytes(10, {0x11}, false);
    EXPECT_EQ(bench.ExtEeprom(0, 10), 0xFF);
    Write({0x06}, true);
    EXPECT_EQ(Status() & 0x02, 0x02);
    // The latch is already set by the separate 0x06, and reading the status has not used it up.
    WriteBytes(10, {0x11}, false);
    EXPECT_EQ(bench.ExtEeprom(0, 10), 0x11);
    EXPECT_EQ(Status() & 0x02, 0) << "the latch clears after a write";
}

TEST_F(ExtEeprom, PageWriteWrapsInsideItsPage)
{
    std::vector<uint8_t> data;
    for (uint8_t i = 0; i < 20; ++i)
        data.push_back(static_cast<uint8_t>(0x80 + i));
    WriteBytes(10, data);
    // 20 bytes from 10: 10..15, then 0..9, then 10..13 once more.
    for (unsigned a = 0; a < 16; ++a) {
        // The index of the byte written last to this address: address 3 gets index 9, so 0x89;
        // address 12 gets index 2 and then 18, so 0x92; address 14 gets only index 4, so 0x84.
        unsigned last = a >= 10 ? (a <= 13 ? a + 6 : a - 10) : a + 6;
        EXPECT_EQ(bench.ExtEeprom(0, a), 0x80 + last) << "address " << a;
    }
    EXPECT_EQ(bench.ExtEeprom(0, 16), 0xFF) << "the next page is untouched";
}

TEST_F(ExtEeprom, WriteInProgress)
{
    bench.SetTimeScale(1e-3);
    WriteBytes(32, {1, 2, 3});
    EXPECT_EQ(Status() & 0x01, 0x01);
    EXPECT_EQ(ReadBytes(32, 1)[0], 0xFF) << "no read during the write cycle";
    WriteBytes(48, {9});
    // At a time scale of 1e-3 this stands for 10 ms of real time, enough for the cycle to end.
    bench.AdvanceTime(1e-5);
    EXPECT_EQ(Status() & 0x01, 0);
    EXPECT_EQ(ReadBytes(32, 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(bench.ExtEeprom(0, 48), 0xFF) << "the write during the cycle was ignored";
}

TEST_F(ExtEeprom, StaysBusyFault)
{
    bench.ExtEepromStaysBusy(0, true);
    EXPECT_EQ(Status() & 0x01, 0x01);
    WriteBytes(0, {5});
    EXPECT_EQ(bench.ExtEeprom(0, 0), 0xFF);
    bench.ExtEepromStaysBusy(0, false);
    EXPECT_EQ(Status() & 0x01, 0);
}

TEST_F(ExtEeprom, BlockProtectionIgnoresWrites)
{
    bench.SetExtEeprom(0, 20, 0x33);
    bench.ProtectExtEeprom(0, true);
    EXPECT_EQ(Status() & 0x0C, 0x0C);
    WriteBytes(20, {0x44});
    EXPECT_EQ(Status() & 0x03, 0) << "no write cycle, the latch cleared";
    EXPECT_EQ(ReadBytes(20, 1)[0], 0x33);
    bench.ProtectExtEeprom(0, false);
    WriteBytes(20, {0x44});
    EXPECT_EQ(bench.ExtEeprom(0, 20), 0x44);
}

using DualHeadEeprom = BenchFixture;

TEST_F(DualHeadEeprom, FactoryStateStoresNoOffset)
{
    Use("dvx", false);
    EXPECT_EQ(bench.ExtEeprom(0, 15), 0xFF);
    // An erased 0xFFFF would have bit 15 set and count as a stored offset, so the factory state
    // needs zeros here.
    EXPECT_EQ(bench.ExtEeprom(0, 16), 0x00) << "STREF clear: no offset stored";
    EXPECT_EQ(bench.ExtEeprom(0, 17), 0x00);
    EXPECT_EQ(bench.ExtEeprom(0, 18), 0xFF);
}

class Flash : public BenchFixture {
protected:
    void SetUp() override
    {
        Use("rdx");
        Route(1, {});
    }
    uint8_t Status(uint8_t opcode = 0x05) { return WriteRead({opcode, 0x00})[1]; }
    void Enable() { Write({0x06}, true); }
    void Command(std::vector<uint8_t> bytes) { Write(bytes, true); }
    std::vector<uint8_t> Addr(uint8_t op, unsigned a)
    {
        return {op, static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
    }
};

TEST_F(Flash, Identification)
{
    std::vector<uint8_t> tx(21, 0);
    tx[0] = 0x9F;
    std::vector<uint8_t> in = WriteRead(tx);
    EXPECT_EQ(in[1], 0x20);
    EXPECT_EQ(in[2], 0x20);
    EXPECT_EQ(in[3], 0x13);
    for (size_t i = 4; i < in.size(); ++i)
        EXPECT_EQ(in[i], 0);
}

TEST_F(Flash, StatusRegisters)
{
    for (uint8_t op : {0x05, 0x35, 0x33})
        EXPECT_EQ(Status(op), 0x00) << int(op);
    Enable();
    EXPECT_EQ(Status(), 0x02);
    Command({0x01, 0xFF}); // write status: bits 5 and 6 do not exist
    EXPECT_EQ(Status() & 0x60, 0);
    EXPECT_EQ(Status() & 0x02, 0);
}

TEST_F(Flash, PageProgramClearsBitsAndWrapsInThePage)
{
    bench.SetFlash(0, 0x12300, 0xF0);
    // Two bytes fit before the end of the page at 0x123FF; the third wraps to 0x12300, where
    // programming can only clear bits: 0xF0 and 0x0F leave 0x00.
    std::vector<uint8_t> tx = Addr(0x02, 0x123FE);
    tx.insert(tx.end(), {0x3C, 0x11, 0x0F});
    Command(tx); // no write enable: ignored
    EXPECT_EQ(bench.Flash(0, 0x123FE), 0xFF);
    Enable();
    Command(tx);
    EXPECT_EQ(bench.Flash(0, 0x123FE), 0x3C);
    EXPECT_EQ(bench.Flash(0, 0x123FF), 0x11);
    EXPECT_EQ(bench.Flash(0, 0x12300), 0x00) << "0xF0 programmed with 0x0F";
    EXPECT_EQ(bench.Flash(0, 0x12400), 0xFF);
    std::vector<uint8_t> rd = Addr(0x03, 0x123FE);
    rd.resize(rd.size() + 2, 0);
    std::vector<uint8_t> in = WriteRead(rd);
    EXPECT_EQ(in[4], 0x3C);
    EXPECT_EQ(in[5], 0x11);
}

TEST_F(Flash, SectorEraseWithBusyTime)
{
    bench.SetTimeScale(1e-3);
    bench.SetFlash(0, 0x10000, 0x00);
    bench.SetFlash(0, 0x1FFFF, 0x00);
    bench.SetFlash(0, 0x20000, 0x00);
    Enable();
    // An address inside the sector selects the whole of it, here 0x10000 to 0x1FFFF.
    Command(Addr(0xD8, 0x1ABCD));
    EXPECT_EQ(bench.Flash(0, 0x10000), 0xFF);
    EXPECT_EQ(bench.Flash(0, 0x1FFFF), 0xFF);
    EXPECT_EQ(bench.Flash(0, 0x20000), 0x00);
    EXPECT_EQ(Status() & 0x01, 0x01);
    Enable(); // ignored while busy
    bench.AdvanceTime(0.5e-3);
    EXPECT_EQ(Status() & 0x01, 0x01) << "0.6 s at real timing";
    // 0.7 ms have passed in all, more than the 0.6 ms that 0.6 s come to at this scale.
    bench.AdvanceTime(0.2e-3);
    // The latch bit is zero too: the enable sent while busy was dropped, not kept for later.
    EXPECT_EQ(Status(), 0x00);
}

TEST_F(Flash, BulkErase)
{
    bench.SetFlash(0, 0, 0x12);
    bench.SetFlash(0, 0x7FFFF, 0x34);
    Enable();
    Command({0xC7});
    EXPECT_EQ(bench.Flash(0, 0), 0xFF);
    EXPECT_EQ(bench.Flash(0, 0x7FFFF), 0xFF);
}

TEST_F(Flash, DeepPowerDown)
{
    Command({0xB9});
    std::vector<uint8_t> in = WriteRead({0x9F, 0, 0, 0});
    EXPECT_EQ(in[1], 0xFF) << "asleep: no identification";
    Enable();
    EXPECT_EQ(Status(), 0xFF);
    in = WriteRead({0xAB, 0, 0, 0, 0});
    // 0xAB ends the sleep; its answer comes after three dummy bytes, hence index 4.
    EXPECT_EQ(in[4], 0x12);
    in = WriteRead({0x9F, 0, 0, 0});
    EXPECT_EQ(in[1], 0x20);
}

} // namespace
