// The serial flash commands against the bench's M25P40.

#include "BridgeFixture.h"

#include <string>

namespace {

using Lines = std::vector<std::string>;
using Kind = vbench::BusEvent::Kind;

// Starts each test on a nivo head with the flash already selected and an empty log, so the
// expected lines hold only flash commands and no pin or GPIO calls. The helpers read raw bus
// events by opcode and address and replay the long sequence of a sector program.
class FlashTest : public BridgeTest {
protected:
    void SetUp() override
    {
        Start("nivo", NivoPlatine);
        Select(CS_FLASH);
    }

    static unsigned Address(const vbench::BusEvent& e)
    {
        // The address follows the opcode in three bytes, high byte first: 03 07 01 00 gives
        // 0x070100. An event too short to hold one yields 0xFFFFFFFF, which no 24-bit address can
        // equal.
        return e.out.size() < 4 ? 0xFFFFFFFF : unsigned(e.out[1] << 16 | e.out[2] << 8 | e.out[3]);
    }

    static bool Is(const vbench::BusEvent& e, Kind kind, uint8_t opcode)
    {
        // The test for an empty event must stay before the access to out[0], because calls such as
        // a pin selection may carry no bytes.
        return e.kind == kind && !e.out.empty() && e.out[0] == opcode;
    }

    // The bus calls of one sector program, checked against the expected sequence:
    // [write enable, sector read], [write enable, erase, polls], then per page
    // write enable, page program, polls.
    void ExpectSectorProgram(const std::vector<vbench::BusEvent>& log, unsigned base, bool read, bool erase)
    {
        // Cursor into the log, shared by both lambdas below. Each expected call moves it on, so
        // the order of the calls is checked along with their content.
        size_t i = 0;
        // Past the end it returns an empty event that matches no opcode, so a log that is too
        // short fails an expectation instead of being read out of bounds. The event is static
        // because a reference to it is returned.
        auto next = [&]() -> const vbench::BusEvent& {
            static const vbench::BusEvent none{};
            return i < log.size() ? log[i++] : none;
        };
        // Skips status reads in any number, zero included, since how often the library polls
        // depends on the timing and not on the sequence.
        auto polls = [&] {
            while (i < log.size() && Is(log[i], Kind::WriteRead, 0x05))
                ++i;
        };
        if (read) {
            EXPECT_TRUE(Is(next(), Kind::Write, 0x06));
            const auto& r = next();
            EXPECT_TRUE(Is(r, Kind::WriteRead, 0x03));
            EXPECT_EQ(Address(r), base);
            // The transfer holds the opcode, three address bytes and one byte for each of the
            // 65536 read back.
            EXPECT_EQ(r.out.size(), 65536u + 4);
        }
        if (erase) {
            EXPECT_TRUE(Is(next(), Kind::Write, 0x06));
            const auto& e = next();
            EXPECT_TRUE(Is(e, Kind::Write, 0xD8));
            EXPECT_EQ(Address(e), base);
            polls();
        }
        // 256 pages of 256 bytes cover the sector. For base 0x10000 the last page starts at
        // 0x1FF00. Each page needs its own write enable, because the flash drops it after every
        // program.
        for (unsigned page = 0; page < 256; ++page) {
            EXPECT_TRUE(Is(next(), Kind::Write, 0x06)) << "page " << page;
            const auto& p = next();
            // An ASSERT leaves this helper at the first wrong page, which avoids hundreds of
            // follow-up failures. The calling test still runs on.
            ASSERT_TRUE(Is(p, Kind::Write, 0x02)) << "page " << page;
            EXPECT_EQ(Address(p), base + page * 256) << "page " << page;
            EXPECT_EQ(p.out.size(), 260u);
            // The flash starts programming only when its select is released, so a page that kept
            // the select would not be stored.
            EXPECT_TRUE(p.release);
            polls();
        }
        EXPECT_EQ(i, log.size()) << "nothing after the last page";
    }
};

TEST_F(FlashTest, SectorProgramPatchesTheSectorAroundTheData)
{
    // The 10-bytes-at-0x12345 case: sector 0x10000 is read, patched at
    // 0x2345..0x234E, erased and written back in 256 pages.
    bench.SetFlash(0, 0x10000, 0x11);
    bench.SetFlash(0, 0x12344, 0x22);
    bench.SetFlash(0, 0x1234F, 0x33);
    bench.SetFlash(0, 0x1FFFF, 0x44);
    bench.SetFlash(0, 0x20000, 0x55);
    std::vector<uint8_t> data = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};
    ASSERT_EQ(bridge.M25P40_SECTOR_PROGRAM(0x12345, data, false), 0);

    for (unsigned i = 0; i < data.size(); ++i)
        EXPECT_EQ(bench.Flash(0, 0x12345 + i), data[i]) << i;
    EXPECT_EQ(bench.Flash(0, 0x10000), 0x11);
    EXPECT_EQ(bench.Flash(0, 0x12344), 0x22);
    EXPECT_EQ(bench.Flash(0, 0x1234F), 0x33);
    EXPECT_EQ(bench.Flash(0, 0x1FFFF), 0x44);
    EXPECT_EQ(bench.Flash(0, 0x10001), 0xFF);
    EXPECT_EQ(bench.Flash(0, 0x20000), 0x55);
    ExpectSectorProgram(bench.TakeBusLog(), 0x10000, true, true);
}

TEST_F(FlashTest, WholeSectorNeedsNoReadAndAnErasedOneNoErase)
{
    std::vector<uint8_t> image(65536);
    // The pattern repeats every 256 bytes, so it shows the content of a page. That the pages go to
    // the right place follows from the addresses checked in the log.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 31 + 7);
    ASSERT_EQ(bridge.M25P40_SECTOR_PROGRAM(0x30000, image, false), 0);
    ExpectSectorProgram(bench.TakeBusLog(), 0x30000, false, true);
    for (size_t i = 0; i < image.size(); i += 997)
        EXPECT_EQ(bench.Flash(0, 0x30000 + unsigned(i)), image[i]) << i;

    ASSERT_EQ(bridge.M25P40_SECTOR_ERASE(0x40000), 0);
    bench.TakeBusLog();
    std::vector<uint8_t> data = {1, 2, 3};
    // The last argument says that the sector is already erased. The erase is then left out, but
    // the sector is still read, because three bytes do not fill it.
    ASSERT_EQ(bridge.M25P40_SECTOR_PROGRAM(0x40010, data, true), 0);
    ExpectSectorProgram(bench.TakeBusLog(), 0x40000, true, false);
    EXPECT_EQ(bench.Flash(0, 0x40012), 3);
}

TEST_F(FlashTest, DataThatDoesNotFitIsRefusedBeforeAnythingIsErased)
{
    bench.SetFlash(0, 0x1FFF0, 0x12);
    std::vector<uint8_t> data(10, 0);
    // Ten bytes from 0x1FFF8 would end at 0x20001, in the next sector. A full 65536 bytes fit only
    // at a sector start, so 0x10001 is refused too.
    EXPECT_EQ(bridge.M25P40_SECTOR_PROGRAM(0x1FFF8, data, false), -3);
    std::vector<uint8_t> sector(65536, 0);
    EXPECT_EQ(bridge.M25P40_SECTOR_PROGRAM(0x10001, sector, false), -3);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(bench.Flash(0, 0x1FFF0), 0x12);

    // A sector read that fails stops before the erase as well.
    bench.FailTransfers(1, 0x04);
    EXPECT_EQ(bridge.M25P40_SECTOR_PROGRAM(0x1FFF0, data, false), 0x04);
    bench.ShortTransfers(2);
    EXPECT_EQ(bridge.M25P40_SECTOR_PROGRAM(0x1FFF0, data, false), -1);
    // The marker is still there after both faults. Going on would have erased the sector without a
    // good copy to write back.
    EXPECT_EQ(bench.Flash(0, 0x1FFF0), 0x12);
}

TEST_F(FlashTest, StatusRegisters)
{
    bench.TakeBusLog();
    // Only registers 1 to 3 exist. Others give 255 without bus traffic, the same value a failed
    // read gives further down, so a caller cannot tell the two apart.
    EXPECT_EQ(bridge.M25P40_READ_STATUS_REGISTER(4), 255);
    EXPECT_EQ(bridge.M25P40_READ_STATUS_REGISTER(0), 255);
    EXPECT_TRUE(Log().empty());

    EXPECT_EQ(bridge.M25P40_READ_STATUS_REGISTER(1), 0);
    EXPECT_EQ(bridge.M25P40_READ_STATUS_REGISTER(2), 0);
    EXPECT_EQ(bridge.M25P40_READ_STATUS_REGISTER(3), 0);
    EXPECT_EQ(Log(), (Lines{"x 0500 rel", "x 3500 rel", "x 3300 rel"}));

    ASSERT_EQ(bridge.M25P40_WRITE_STATUS_REGISTER(0x1C), 0);
    // The write enable must come directly before the status write, or the flash ignores it.
    EXPECT_EQ(Log(), (Lines{"w 06 rel", "x 011C rel"}));
    EXPECT_EQ(bridge.M25P40_READ_STATUS_REGISTER(1), 0x1C);

    bench.FailTransfers(1, 0x04);
    EXPECT_EQ(bridge.M25P40_READ_STATUS_REGISTER(1), 255);
    bench.ShortTransfers(1);
    EXPECT_EQ(bridge.M25P40_READ_STATUS_REGISTER(1), 255);
}

TEST_F(FlashTest, QuadEnableWritesBothStatusBytesBack)
{
    ASSERT_EQ(bridge.M25P40_WRITE_STATUS_REGISTER(0x0C), 0);
    bench.TakeBusLog();
    ASSERT_EQ(bridge.M25P40_QUAD_SPI_ENALBE(), 0);
    // Both status bytes are read before anything is written. The second one goes out with bit 1
    // set: 0x0C | 0x02 = 0x0E.
    EXPECT_EQ(Log(), (Lines{"x 0500 rel", "x 3500 rel", "w 06 rel", "x 010C0E rel"}));

    // A status that cannot be read is not written back.
    bench.FailTransfers(1, 0x04);
    // A failed status read gives 255. Writing that back would set every bit of the register, so
    // the call has to stop with -1 first.
    EXPECT_EQ(bridge.M25P40_QUAD_SPI_ENALBE(), -1);
    const auto log = bench.TakeBusLog();
    for (const auto& e : log)
        EXPECT_FALSE(Is(e, Kind::WriteRead, 0x01));
}

TEST_F(FlashTest, IdentificationDataReadAndPowerDown)
{
    std::vector<uint8_t> id = bridge.M25P40_READ_IDENTIFICATION();
    ASSERT_EQ(id.size(), 20u);
    EXPECT_EQ(id[0], 0x20);
    EXPECT_EQ(id[1], 0x20);
    EXPECT_EQ(id[2], 0x13);
    // The answer is clocked out while the library sends zeros, one for each of the 20 bytes.
    EXPECT_EQ(Log(), (Lines{"x 9F" + std::string(40, '0') + " rel"}));

    for (unsigned i = 0; i < 4; ++i)
        bench.SetFlash(0, 0x70100 + i, uint8_t(0xC0 + i));
    EXPECT_EQ(bridge.M25P40_READ_DATA_BYTES(0x70100, 4), (std::vector<uint8_t>{0xC0, 0xC1, 0xC2, 0xC3}));
    EXPECT_EQ(Log(), (Lines{"w 06 rel", "x 0307010000000000 rel"}));
    // A count of zero or less gives an empty vector. It must be caught before it is used as a
    // size, where -5 would become a huge number.
    EXPECT_TRUE(bridge.M25P40_READ_DATA_BYTES(0, 0).empty());
    EXPECT_TRUE(bridge.M25P40_READ_DATA_BYTES(0, -5).empty());

    ASSERT_EQ(bridge.M25P40_DEEP_POWER_DOWN(), 0);
    EXPECT_EQ(Log(), (Lines{"w B9 rel"}));
    // In deep power-down the flash does not answer the identification command, so the first byte
    // differs until the release.
    EXPECT_NE(bridge.M25P40_READ_IDENTIFICATION()[0], 0x20) << "asleep";
    ASSERT_EQ(bridge.M25P40_RELEASE_POWER_DOWN(), 0);
    EXPECT_EQ(bridge.M25P40_READ_IDENTIFICATION()[0], 0x20);
}

TEST_F(FlashTest, BulkEraseClearsTheChip)
{
    // The first and last byte of the 512 KiB are set to 0x00, so that 0xFF afterwards can only
    // come from the erase.
    bench.SetFlash(0, 0x00000, 0x00);
    bench.SetFlash(0, 0x7FFFF, 0x00);
    ASSERT_EQ(bridge.M25P40_BULK_ERASE(), 0);
    EXPECT_EQ(Log(), (Lines{"w 06 rel", "w C7 rel", "x 0500 rel"}));
    EXPECT_EQ(bench.Flash(0, 0x00000), 0xFF);
    EXPECT_EQ(bench.Flash(0, 0x7FFFF), 0xFF);
}

TEST_F(FlashTest, PollingWaitsThroughTheClockUntilReady)
{
    // This clock carries the bench's time along with the library's waits. With the bench on its
    // manual clock, the erase would otherwise never finish.
    CoupledClock coupled(bench);
    bridge.SetClock(&coupled);
    bench.UseManualClock(true);
    bench.SetTimeScale(1e-3); // bus calls cost nothing, a sector erase lasts 0.6 ms
    bench.SetFlash(0, 0x50000, 0x00);
    ASSERT_EQ(bridge.M25P40_SECTOR_ERASE(0x50000), 0);
    EXPECT_EQ(bench.Flash(0, 0x50000), 0xFF);
    EXPECT_FALSE(coupled.sleeps.empty());
    int polls = 0;
    for (const auto& e : bench.TakeBusLog())
        polls += Is(e, Kind::WriteRead, 0x05);
    // The library polls first and sleeps only after a busy answer. The final poll finds the flash
    // ready and has no sleep after it, hence one poll more than sleeps.
    EXPECT_EQ(polls, int(coupled.sleeps.size()) + 1);
}

TEST_F(FlashTest, FlashThatStaysBusyGivesUpAfterFifteenSeconds)
{
    bench.UseManualClock(true); // bench time stands still: the erase never ends
    bench.SetTimeScale(1e-3);
    EXPECT_EQ(bridge.M25P40_BULK_ERASE(), -4);
    int64_t waited = 0;
    for (unsigned ms : clock.sleeps)
        waited += ms;
    EXPECT_GE(waited, 15000);
    // The 100 ms of room allow for the last wait running past the limit, whatever its length.
    EXPECT_LE(waited, 15100);

    std::vector<uint8_t> data = {1};
    // With the erase skipped, the first wait comes after page 0, so -4 is returned there and the
    // remaining pages are not sent.
    EXPECT_EQ(bridge.M25P40_SECTOR_PROGRAM(0x60000, data, true), -4) << "stops at the first page";
    bench.TakeBusLog();
}

// Without a handle each call returns its own failure value and touches nothing. The identification
// and data reads still return vectors of the full length filled with zeros, so the size alone does
// not tell a caller that the read worked.
TEST_F(FlashTest, WithoutAHandle)
{
    bridge.Disconnect();
    bench.TakeBusLog();
    std::vector<uint8_t> data = {1};
    EXPECT_EQ(bridge.M25P40_READ_IDENTIFICATION(), std::vector<uint8_t>(20, 0));
    EXPECT_EQ(bridge.M25P40_READ_STATUS_REGISTER(1), 255);
    EXPECT_EQ(bridge.M25P40_WRITE_STATUS_REGISTER(0), -1);
    EXPECT_EQ(bridge.M25P40_SECTOR_ERASE(0), -1);
    EXPECT_EQ(bridge.M25P40_BULK_ERASE(), -1);
    EXPECT_EQ(bridge.M25P40_SECTOR_PROGRAM(0, data, false), -1);
    EXPECT_EQ(bridge.M25P40_DEEP_POWER_DOWN(), -1);
    EXPECT_EQ(bridge.M25P40_RELEASE_POWER_DOWN(), -1);
    EXPECT_EQ(bridge.M25P40_QUAD_SPI_ENALBE(), -1);
    EXPECT_EQ(bridge.M25P40_READ_DATA_BYTES(0, 3), std::vector<uint8_t>(3, 0));
    EXPECT_TRUE(Log().empty());
}

// Pulls the bridge out during the first wait of the library.
class UnpluggingClock : public FakeClock {
public:
    explicit UnpluggingClock(vbench::Bench& bench) : bench_(bench) {}
    // The library's wait is the one moment the test gets control in the middle of polling. The
    // base call comes first so that this sleep is still recorded and can be counted.
    void SleepMs(unsigned milliseconds) override
    {
        FakeClock::SleepMs(milliseconds);
        bench_.Unplug(0);
    }

private:
    vbench::Bench& bench_;
};

TEST_F(FlashTest, BridgeUnpluggedWhilePollingEndsTheWaitAtOnce)
{
    UnpluggingClock unplugging(bench);
    bridge.SetClock(&unplugging);
    // Bench time stands still, so the erase is busy at the first poll and the library is sure to
    // wait.
    bench.UseManualClock(true);
    bench.SetTimeScale(1e-3);
    EXPECT_EQ(bridge.M25P40_SECTOR_ERASE(0x10000), -1);
    // The poll after the first wait fails, which ends the loop with -1. Treating a failed poll as
    // busy would keep it waiting until the timeout and return -4.
    EXPECT_EQ(unplugging.sleeps.size(), 1u);
}

} // namespace
