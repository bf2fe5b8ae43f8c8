// Bridges at the C interface: presets, handles, unplugging, faults, bus log.

#include "BenchFixture.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

using vbench::BoardKind;
using vbench::BusEvent;

namespace {

// The kind is compared only when there is a bridge, so in the "none" row it is a filler.
struct PresetCase {
    const char* preset;
    uint32_t bridges;
    BoardKind kind;
};

class PresetDevices : public BenchFixture, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(PresetDevices, CountAndKind)
{
    Use(GetParam().preset, false);
    // Starting at 99 shows that the call really writes the count, also when the answer is 0.
    uint32_t count = 99;
    ASSERT_EQ(CP213x_GetNumDevices(&count), CP213X_SUCCESS);
    EXPECT_EQ(count, GetParam().bridges);
    EXPECT_EQ(bench.BridgeCount(), GetParam().bridges);
    if (count) {
        EXPECT_EQ(bench.Kind(0), GetParam().kind);
        EXPECT_FALSE(bench.SerialNumber(0).empty());
    } else {
        EXPECT_EQ(CP213x_OpenByIndex(0, &dev), CP213X_DEVICE_NOT_FOUND);
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetDevices,
                         ::testing::Values(PresetCase{"rdx", 1, BoardKind::IncHead},
                                           PresetCase{"tsxa", 1, BoardKind::AbsInterface},
                                           PresetCase{"dvx", 1, BoardKind::DualHead},
                                           PresetCase{"nivo", 1, BoardKind::IncInterface},
                                           PresetCase{"blank", 1, BoardKind::IncHead},
                                           PresetCase{"none", 0, BoardKind::IncHead}));

using Bridge = BenchFixture;

TEST_F(Bridge, PresetSerialNumbersDiffer)
{
    // A set refuses duplicates: insert(...).second is false when an earlier preset already gave
    // the same serial number. Presets without a bridge have no number to compare and are passed
    // over.
    std::set<std::string> serials;
    for (const std::string& name : vbench::Bench::PresetNames()) {
        Use(name, false);
        if (bench.BridgeCount()) {
            EXPECT_TRUE(serials.insert(bench.SerialNumber(0)).second) << name;
        }
    }
    EXPECT_FALSE(bench.LoadPreset("nonsense"));
}

// Keeps a copy of the closed handle and tries it on several calls, then reopens the same bridge.
// As the new handle differs from the old one, a stale copy cannot reach the reopened bridge by
// accident.
TEST_F(Bridge, HandleIsDeadAfterClose)
{
    Use("rdx");
    ASSERT_NE(dev, 0u);
    EXPECT_NE(CP213x_IsOpened(dev), 0);
    CP213X_DEVICE old = dev;
    ASSERT_EQ(CP213x_Close(dev), CP213X_SUCCESS);
    // Cleared so that TearDown does not close the same handle again.
    dev = 0;
    EXPECT_EQ(CP213x_IsOpened(old), 0);
    EXPECT_NE(CP213x_Close(old), CP213X_SUCCESS);
    EXPECT_NE(CP213x_SetChipSelect(old, 2, 2), CP213X_SUCCESS);
    uint8_t b = 0;
    // A start value other than 0 proves that the failed read resets the count of bytes moved.
    uint32_t n = 7;
    EXPECT_NE(CP213x_TransferReadSync(old, &b, 1, 1, 100, &n), CP213X_SUCCESS);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(CP213x_IsOpened(0), 0);
    // A new handle is another value.
    ASSERT_EQ(CP213x_OpenByIndex(0, &dev), CP213X_SUCCESS);
    EXPECT_NE(dev, old);
    CP213X_DEVICE none = 0;
    EXPECT_EQ(CP213x_OpenByIndex(1, &none), CP213X_DEVICE_NOT_FOUND);
}

// Sets up the bench without Use, because it needs two bridges from a description and a handle on
// each. Unplugging the first must kill its handle, leave the second one working and shift the
// indexes of the C interface.
TEST_F(Bridge, UnplugInTheMiddleOfASession)
{
    bench.LoadMapping(SIM_TEST_MAPPING);
    ASSERT_TRUE(bench.LoadDescription("bridges = rdx, dvx\n"));
    bench.SetTimeScale(0);
    CP213X_DEVICE second = 0;
    ASSERT_EQ(CP213x_OpenByIndex(0, &dev), CP213X_SUCCESS);
    ASSERT_EQ(CP213x_OpenByIndex(1, &second), CP213X_SUCCESS);

    bench.Unplug(0);
    uint32_t count = 0;
    ASSERT_EQ(CP213x_GetNumDevices(&count), CP213X_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(CP213x_IsOpened(dev), 0);
    EXPECT_NE(CP213x_IsOpened(second), 0);
    uint8_t tx[2] = {0xC0, 0x08}, rx[2];
    uint32_t n = 0;
    EXPECT_NE(CP213x_TransferWriteRead(dev, tx, rx, 2, 1, 100, &n), CP213X_SUCCESS);
    EXPECT_NE(CP213x_SetGpioModeAndLevel(dev, 3, 2, 0), CP213X_SUCCESS);
    EXPECT_NE(CP213x_GetChipSelect(dev, nullptr, nullptr), CP213X_SUCCESS);

    // Index 0 now names the dual head.
    CP213X_DEVICE again = 0;
    ASSERT_EQ(CP213x_OpenByIndex(0, &again), CP213X_SUCCESS);
    EXPECT_EQ(CP213x_Close(again), CP213X_SUCCESS);

    // The index given to the bench still names the unplugged rdx, unlike the index of the C
    // interface, so Replug(0) brings back that board. The marker 0x4242 is set beforehand; reading
    // 0 afterwards shows that the registers did not survive.
    bench.SetAsicRegister(0, 0, 0x60, 0x4242);
    bench.Replug(0);
    EXPECT_EQ(bench.AsicRegister(0, 0, 0x60), 0) << "the board was powered off";
    ASSERT_EQ(CP213x_GetNumDevices(&count), CP213X_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(CP213x_IsOpened(dev), 0) << "a handle from before the unplug stays dead";
    // The results are not checked, since dev is already known to be dead. It is then zeroed for
    // TearDown.
    CP213x_Close(second);
    CP213x_Close(dev);
    dev = 0;
}

TEST_F(Bridge, FailingAndShortTransfers)
{
    Use("rdx");
    Route(2, {{3, 0}});
    // The next two transfers fail, whatever their kind, and the third one succeeds again.
    bench.FailTransfers(2, CP213X_DEVICE_IO_FAILED);
    // The last two bytes only clock the answer out. The reply to a command at offset 0 and an
    // address at offset 1 therefore lands in rx[2] and rx[3]: 0x00, 0xD3 is 211.
    uint8_t tx[4] = {0xC0, 0x08, 0, 0}, rx[4] = {};
    uint32_t n = 9;
    EXPECT_EQ(CP213x_TransferWriteRead(dev, tx, rx, 4, 1, 100, &n), CP213X_DEVICE_IO_FAILED);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(CP213x_TransferWrite(dev, tx, 2, 1, 100, &n), CP213X_DEVICE_IO_FAILED);
    EXPECT_EQ(CP213x_TransferWriteRead(dev, tx, rx, 4, 1, 100, &n), CP213X_SUCCESS);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(rx[2] << 8 | rx[3], 211);

    // One transfer moves one byte less than asked, 3 instead of 4, yet still answers success. Only
    // the returned count tells the caller about it.
    bench.ShortTransfers(1);
    // The previous transfer left 211 in rx[3], so the buffer is refilled to tell an untouched byte
    // from an old answer.
    std::fill(rx, rx + 4, 0xCC);
    EXPECT_EQ(CP213x_TransferWriteRead(dev, tx, rx, 4, 1, 100, &n), CP213X_SUCCESS);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(rx[3], 0xCC) << "the missing byte is not written";
    EXPECT_EQ(CP213x_TransferWriteRead(dev, tx, rx, 4, 1, 100, &n), CP213X_SUCCESS);
    EXPECT_EQ(n, 4u);
}

TEST_F(Bridge, TransfersFailAfterTheOnesLetThrough)
{
    Use("rdx");
    Route(2, {{3, 0}});
    // Lets two transfers through, then fails one; the fourth transfer below succeeds again.
    bench.FailTransfersAfter(2, 1, CP213X_DEVICE_IO_FAILED);
    uint8_t tx[4] = {0xC0, 0x08, 0, 0}, rx[4] = {};
    uint32_t n = 0;
    // Route has already selected pin 2 in this mode, hence the ALREADY_DONE answer. If this call
    // used up one of the two passes, the second transfer below would fail.
    EXPECT_EQ(CP213x_SetChipSelect(dev, 2, 2), CP213X_ALREADY_DONE) << "other calls do not count";
    EXPECT_EQ(CP213x_TransferWriteRead(dev, tx, rx, 4, 1, 100, &n), CP213X_SUCCESS);
    EXPECT_EQ(CP213x_TransferWriteRead(dev, tx, rx, 4, 1, 100, &n), CP213X_SUCCESS);
    EXPECT_EQ(CP213x_TransferWriteRead(dev, tx, rx, 4, 1, 100, &n), CP213X_DEVICE_IO_FAILED);
    EXPECT_EQ(CP213x_TransferWriteRead(dev, tx, rx, 4, 1, 100, &n), CP213X_SUCCESS);

    // Five transfers would pass under this setting, but the FailTransfers call after it takes over
    // and the very next one fails.
    bench.FailTransfersAfter(5, 1, CP213X_DEVICE_IO_FAILED);
    bench.FailTransfers(1, CP213X_DEVICE_IO_FAILED);
    EXPECT_EQ(CP213x_TransferWriteRead(dev, tx, rx, 4, 1, 100, &n), CP213X_DEVICE_IO_FAILED)
        << "FailTransfers starts at once";
}

TEST_F(Bridge, TransfersToOneChipFail)
{
    Use("tsxa");
    // Counts only transfers that reach the external EEPROM: the first passes, the second fails and
    // the third passes again. The FPGA transfer in between must leave that count alone.
    bench.FailTransfersTo(vbench::Target::ExtEeprom, 1, 1, CP213X_DEVICE_IO_FAILED);
    uint8_t status[2] = {0x05, 0xFF}, rx[2] = {};
    uint32_t n = 0;
    Route(2, {{3, 1}, {5, 1}, {6, 1}});
    EXPECT_EQ(CP213x_TransferWriteRead(dev, status, rx, 2, 1, 100, &n), CP213X_SUCCESS);
    // Only G6 changes. G3 and G5 stay High from the call before, which moves the route from the
    // EEPROM to the FPGA.
    Route(2, {{6, 0}});
    uint8_t frame[4] = {0xC0, 0x01, 0, 0}, in[4] = {};
    EXPECT_EQ(CP213x_TransferWriteRead(dev, frame, in, 4, 1, 100, &n), CP213X_SUCCESS) << "the FPGA is not counted";
    Route(2, {{6, 1}});
    EXPECT_EQ(CP213x_TransferWriteRead(dev, status, rx, 2, 1, 100, &n), CP213X_DEVICE_IO_FAILED);
    EXPECT_EQ(CP213x_TransferWriteRead(dev, status, rx, 2, 1, 100, &n), CP213X_SUCCESS);
}

TEST_F(Bridge, MisoSourceAnswersInPlaceOfTheChips)
{
    Use("rdx");
    Route(2, {{3, 0}});
    // A running counter makes each returned byte traceable: the first four are 0x10 to 0x13, and
    // the next read goes on at 0x14.
    uint8_t next = 0x10;
    std::vector<uint32_t> asked;
    // The lambda refers to the locals next and asked, so it must be replaced before they go out of
    // scope; SetMisoSource(nullptr) does that further down.
    bench.SetMisoSource([&](uint8_t* in, uint32_t count) {
        asked.push_back(count);
        for (uint32_t i = 0; i < count; ++i)
            in[i] = next++;
    });
    // The ASIC still takes the write while the source answers.
    WriteByte(0x20, 0x5A);
    EXPECT_EQ(WriteRead({0xC0, 0x20, 0, 0}), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));
    EXPECT_EQ(Read(2), (std::vector<uint8_t>{0x14, 0x15}));
    EXPECT_EQ(asked, (std::vector<uint32_t>{4, 2})) << "writes without read-back do not ask";

    bench.ShortTransfers(1);
    // Cleared so that the list holds only the shortened transfer. The source is asked for 3 bytes
    // rather than 4, so the length is cut before the source is called.
    asked.clear();
    std::vector<uint8_t> in(4, 0xCC);
    uint32_t n = 0;
    const uint8_t tx[4] = {0xC0, 0x20, 0, 0};
    EXPECT_EQ(CP213x_TransferWriteRead(dev, tx, in.data(), 4, 1, 100, &n), CP213X_SUCCESS);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(asked, std::vector<uint32_t>{3});
    EXPECT_EQ(in[3], 0xCC);

    bench.SetMisoSource(nullptr);
    // Only the low byte is compared, the one that WriteByte set while the source was answering.
    EXPECT_EQ(ReadWord(0x20) & 0xFF, 0x5A);
    // If this all-zero source survived LoadPreset, the word at 0x08 would read 0 instead of 211.
    bench.SetMisoSource([](uint8_t* in, uint32_t count) { std::fill(in, in + count, 0x00); });
    ASSERT_TRUE(bench.LoadPreset("rdx"));
    CP213x_Close(dev);
    ASSERT_EQ(CP213x_OpenByIndex(0, &dev), CP213X_SUCCESS);
    Route(2, {{3, 0}});
    EXPECT_EQ(ReadWord(0x08), 211) << "a preset clears the source";
}

TEST_F(Bridge, SettingAlreadyInForceAnswers0x50)
{
    Use("rdx");
    // Succeeds the first time because G3 powers up High, so Low is a real change. Repeating the
    // same pin, mode and level is what gives ALREADY_DONE.
    EXPECT_EQ(CP213x_SetGpioModeAndLevel(dev, 3, 2, 0), CP213X_SUCCESS);
    EXPECT_EQ(CP213x_SetGpioModeAndLevel(dev, 3, 2, 0), CP213X_ALREADY_DONE);
    EXPECT_EQ(CP213x_SetGpioModeAndLevel(dev, 3, 2, 1), CP213X_SUCCESS);
    EXPECT_EQ(CP213x_SetChipSelect(dev, 2, 2), CP213X_SUCCESS);
    EXPECT_EQ(CP213x_SetChipSelect(dev, 2, 2), CP213X_ALREADY_DONE);
    EXPECT_EQ(CP213x_SetChipSelect(dev, 2, 0), CP213X_SUCCESS);
    EXPECT_EQ(CP213x_SetChipSelect(dev, 2, 0), CP213X_ALREADY_DONE);
    EXPECT_EQ(CP213x_SetChipSelect(dev, 11, 2), CP213X_INVALID_PARAMETER);
}

TEST_F(Bridge, AlreadyDoneAnswerStillApplies)
{
    Use("rdx");
    // From here on the setters answer ALREADY_DONE even for a real change. Callers must treat that
    // code as success, as Done does, and the getters show that the setting took effect.
    bench.AnswerAlreadyDone(true);
    EXPECT_EQ(CP213x_SetGpioModeAndLevel(dev, 3, 2, 0), CP213X_ALREADY_DONE);
    EXPECT_EQ(CP213x_SetChipSelect(dev, 2, 2), CP213X_ALREADY_DONE);
    // The start values are the opposite of what is expected, so an output that is never written
    // fails the test.
    uint8_t mode = 0, level = 1;
    ASSERT_EQ(CP213x_GetGpioModeAndLevel(dev, 3, &mode, &level), CP213X_SUCCESS);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(level, 0);
    uint16_t channels = 0, pins = 0;
    ASSERT_EQ(CP213x_GetChipSelect(dev, &channels, &pins), CP213X_SUCCESS);
    // The channels form a bit mask, one bit for each pin: pin 2 alone gives 4.
    EXPECT_EQ(channels, 1u << 2);
    bench.AnswerAlreadyDone(false);
    EXPECT_EQ(ReadWord(0x08), 211);
}

TEST_F(Bridge, DeviceCountFailure)
{
    Use("rdx", false);
    // The failure lasts until it is switched off, unlike the counted transfer failures.
    bench.FailDeviceCount(true);
    uint32_t count = 5;
    EXPECT_NE(CP213x_GetNumDevices(&count), CP213X_SUCCESS);
    bench.FailDeviceCount(false);
    EXPECT_EQ(CP213x_GetNumDevices(&count), CP213X_SUCCESS);
    EXPECT_EQ(count, 1u);
}

TEST_F(Bridge, ResetRestoresPowerUpLevels)
{
    Use("rdx");
    // G7 Low holds the ASIC in reset. Resetting the bridge returns the pin to High, which lets the
    // ASIC go without a further call.
    Route(2, {{3, 0}, {7, 0}});
    EXPECT_TRUE(bench.AsicInReset(0));
    ASSERT_EQ(CP213x_Reset(dev), CP213X_SUCCESS);
    EXPECT_FALSE(bench.AsicInReset(0));
    for (uint8_t pin = 3; pin <= 10; ++pin) {
        // The level starts at 0 so that a High reading must come from the call.
        uint8_t mode = 9, level = 0;
        ASSERT_EQ(CP213x_GetGpioModeAndLevel(dev, pin, &mode, &level), CP213X_SUCCESS);
        EXPECT_EQ(level, 1) << int(pin);
    }
    uint16_t channels = 1, pins = 1;
    ASSERT_EQ(CP213x_GetChipSelect(dev, &channels, &pins), CP213X_SUCCESS);
    EXPECT_EQ(channels, 0u);
}

TEST_F(Bridge, BusLogRecordsEachCall)
{
    Use("rdx");
    // Switched on after Use, so opening the bridge adds no entry. The four entries expected are
    // the GPIO call, the chip select, the write-read and the failed write.
    bench.EnableBusLog(true);
    Route(2, {{3, 0}});
    WriteRead({0xC0, 0x08, 0x00, 0x00});
    bench.FailTransfers(1, 0x42);
    uint8_t b = 0;
    uint32_t n = 0;
    CP213x_TransferWrite(dev, &b, 1, 0, 100, &n);
    std::vector<BusEvent> log = bench.TakeBusLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].kind, BusEvent::Kind::SetGpio);
    EXPECT_EQ(log[0].arg0, 3);
    EXPECT_EQ(log[0].arg1, 0);
    EXPECT_EQ(log[1].kind, BusEvent::Kind::SetChipSelect);
    EXPECT_EQ(log[1].arg0, 2);
    const BusEvent& t = log[2];
    EXPECT_EQ(t.kind, BusEvent::Kind::WriteRead);
    EXPECT_EQ(t.csPin, 2);
    // Each transfer carries a snapshot of the pin levels: G3 as driven by Route, and G7 still at
    // its power-up High.
    EXPECT_EQ(t.gpio.at(3), 0);
    EXPECT_EQ(t.gpio.at(7), 1);
    EXPECT_EQ(t.out, (std::vector<uint8_t>{0xC0, 0x08, 0x00, 0x00}));
    EXPECT_EQ(t.in, (std::vector<uint8_t>{0x00, 0x00, 0x00, 211}));
    EXPECT_TRUE(t.release);
    EXPECT_EQ(t.result, 0);
    // A failed transfer is logged too, with the result code it was made to return.
    EXPECT_EQ(log[3].result, 0x42);
    // Taking the log also empties it.
    EXPECT_TRUE(bench.TakeBusLog().empty());
}

} // namespace

namespace {

// The worker reads register 0x08 over the bus while the test thread changes the position, register
// 0x40 and the clock. None of these touches 0x08, so each read must still give 211; another value
// would mean that the two threads disturbed each other.
TEST_F(Bridge, TestThreadAndWorkerShareTheBench)
{
    Use("rdx");
    Route(2, {{3, 0}});
    // The worker reports through an atomic flag, which the test thread checks once after the join.
    std::atomic<bool> ok{true};
    std::thread worker([this, &ok] {
        for (int i = 0; i < 2000; ++i) {
            uint8_t tx[2] = {0xC0, 0x08}, rx[2] = {};
            uint32_t n = 0;
            if (CP213x_TransferWrite(dev, tx, 2, 0, 100, &n) != 0 ||
                CP213x_TransferReadSync(dev, rx, 2, 1, 100, &n) != 0 || (rx[0] << 8 | rx[1]) != 211)
                ok = false;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        bench.SetPosition(0, i * 0.01);
        bench.SetAsicRegister(0, 0, 0x40, static_cast<uint16_t>(i));
        bench.AdvanceTime(0.001);
    }
    // The join must come before the test ends: the worker uses dev, which TearDown closes, and
    // destroying a joinable std::thread terminates the program.
    worker.join();
    EXPECT_TRUE(ok);
}

} // namespace

namespace {

using Mapping = BenchFixture;

TEST_F(Mapping, WithoutTheDocumentNamedFeaturesStayInert)
{
    Use("rdx", false);
    // Use has just loaded the test mapping, so this call must also drop what that one provided,
    // and not merely report the failure.
    EXPECT_FALSE(bench.LoadMapping("/no/such/mapping.xml"));
    ASSERT_EQ(CP213x_OpenByIndex(0, &dev), CP213X_SUCCESS);
    Route(2, {{3, 0}});
    EXPECT_EQ(ReadWord(0x08), 211) << "the chip still answers";
    EXPECT_EQ(bench.AsicEeprom(0, 0, 128), 0) << "no label without its layout";
    Write({0xC0, 0x50});
    Read(2, false);
    Read(2, true);
    EXPECT_EQ(bench.MappingPath(), "/no/such/mapping.xml");
    // The bench is shared with later tests, so the test mapping is put back.
    bench.LoadMapping(SIM_TEST_MAPPING);
}

} // namespace
