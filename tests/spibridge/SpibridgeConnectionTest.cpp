// Connection, chip-select table, GPIOs, the re-apply after silence, reset,
// raw transfers and the faults of the bridge itself.

#include "BridgeFixture.h"

#include <functional>
#include <string>

using vbench::Target;

namespace {

// SetChipSelect throws its error as a plain C string, so the table test catches const char* and
// compares the characters, not the pointer.
const char* const BadCall = "Bad chip select call!";

// ---------------------------------------------------------------------------
// Connect and enumerate

TEST_F(BridgeTest, EnumerateCountsBridgesAndReportsAFailingCount)
{
    ASSERT_TRUE(bench.LoadPreset("rdx"));
    bench.SetTimeScale(0);
    // The expected number comes from the bench, so the test holds for whatever number of bridges
    // the preset carries. A count that fails gives -1, which keeps it apart from 0, the valid
    // answer when nothing is attached.
    EXPECT_EQ(bridge.EnumerateDevices(), int(bench.BridgeCount()));
    bench.FailDeviceCount(true);
    EXPECT_EQ(bridge.EnumerateDevices(), -1);
    bench.FailDeviceCount(false);
    ASSERT_TRUE(bench.LoadPreset("none"));
    EXPECT_EQ(bridge.EnumerateDevices(), 0);
    EXPECT_FALSE(bridge.Connect());
}

// Connects by hand instead of through Start, because the calls made while opening are what is
// checked here. Log() hands over the events since the last look and empties the list, so each
// expectation covers only the calls just above it.
TEST_F(BridgeTest, ConnectOpensWithTheDelaysAndTheDefaultClock)
{
    ASSERT_TRUE(bench.LoadPreset("rdx"));
    bench.SetTimeScale(0);
    bench.EnableBusLog(true);
    bridge.SetClock(&clock);
    ASSERT_TRUE(bridge.Connect());
    EXPECT_TRUE(bridge.IsConnected());
    // The default clock goes through the same control, number 5, that ChangeClkRate writes further
    // down; a later rate simply replaces it.
    EXPECT_EQ(Log(), (std::vector<std::string>{"open", "delay 2", "control 5=13"}));

    // Connected already: nothing on the bus, the time base stays.
    clock.AdvanceMs(1500);
    EXPECT_TRUE(bridge.Connect(0u));
    EXPECT_TRUE(Log().empty());
    // The offset is in seconds since the connect: 1500 ms give 1.5. Had the second Connect
    // restarted the time base, it would read 0.
    EXPECT_DOUBLE_EQ(bridge.GetCurrentTimeOffset(), 1.5);

    EXPECT_EQ(bridge.ChangeClkRate(Clk12MHz), 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"control 5=8"}));

    EXPECT_TRUE(bridge.Disconnect());
    EXPECT_FALSE(bridge.IsConnected());
    EXPECT_EQ(bridge.ChangeClkRate(Clk12MHz), -1);
    // Disconnecting twice is no error, whereas a clock change without an open bridge is refused
    // with -1.
    EXPECT_TRUE(bridge.Disconnect());
}

TEST_F(BridgeTest, FailedConnectStillRestartsTheTimeBaseAndForgetsThePin)
{
    Start("rdx", IncPlatine);
    Select(CS_J5);
    bridge.Disconnect();

    clock.AdvanceMs(4000);
    EXPECT_FALSE(bridge.Connect(3u)); // one bridge attached
    // Although 4000 ms passed while disconnected, the offset is back at 0 because even the refused
    // Connect took a new start time. From there it runs on normally: 250 ms later it reads 0.25.
    EXPECT_DOUBLE_EQ(bridge.GetCurrentTimeOffset(), 0.0);
    clock.AdvanceMs(250);
    EXPECT_DOUBLE_EQ(bridge.GetCurrentTimeOffset(), 0.25);

    // The stored device index is still 0; the first selection sends the pin
    // and, on a freshly opened bridge, the remembered levels.
    ASSERT_TRUE(bridge.Connect());
    // Drops the events of opening, so that the next log shows only what the selection itself
    // sends.
    bench.TakeBusLog();
    ASSERT_TRUE(bridge.SetChipSelect(CS_J5));
    // CS_J5 was already selected before the disconnect, yet "cs 2" is sent again. If the old pin
    // were still taken as current, the new handle would work with a pin the bridge was not told
    // about.
    EXPECT_EQ(Log(), (std::vector<std::string>{"cs 2", "gpio 3=0"}));
}

// ---------------------------------------------------------------------------
// The chip-select table, cell by cell, against the bench's own decoding

struct CsCase {
    const char* preset;
    // The platine type decides which pin and levels the library picks, while the preset decides
    // how the bench decodes them. A row passes only if both agree.
    PlatineType type;
    // Rows with a cast number such as CP2130CS(9) ask for a selection the table does not have and
    // expect the exception.
    CP2130CS cs;
    uint8_t asic;                       // SetJ5ID before the selection
    int pin;                            // -1: throws
    // These must be complete, not just a sample: the test also fails when a level is sent that the
    // row does not list.
    std::map<int, int> levels;          // GPIO levels the cell names
    // The device the bench saw addressed by the transfer. It is not looked at in rows that throw,
    // but Target::None in a row with a real pin is checked and means that nothing answers there.
    Target target;
};

// GoogleTest prints a failing parameter through this operator. The asic index is cast to int
// because a uint8_t would be streamed as a character.
std::ostream& operator<<(std::ostream& os, const CsCase& c)
{
    return os << c.preset << " platine " << c.type << " cs " << c.cs << " asic " << int(c.asic);
}

// On the two-headed types several devices share pin 2, and GPIOs 3, 6, 8 and 10 tell them apart.
// At most one of the four is high: 3 for the first ASIC, 6 for the second, 8 for the external
// EEPROM, none for the FPGA. All four are named each time, so a level left over from the previous
// device cannot address two at once.
const std::map<int, int> Dual0 = {{3, 1}, {6, 0}, {8, 0}, {10, 0}};
const std::map<int, int> Dual1 = {{3, 0}, {6, 1}, {8, 0}, {10, 0}};
const std::map<int, int> DualLow = {{3, 0}, {6, 0}, {8, 0}, {10, 0}};
const std::map<int, int> DualExt = {{3, 0}, {6, 0}, {8, 1}, {10, 0}};

// Each row needs its own combination of preset, type, selection and asic, because the test name is
// built from these four and GoogleTest refuses duplicate names. The nivo and tsxa rows differ in
// the GPIO that separates FPGA and external EEPROM: 10 on the first, 6 on the second. With GPIO 3
// low the ASIC is meant, and that second GPIO is not named.
const CsCase CsCases[] = {
    {"nivo", NivoPlatine, CS_ADC, 0, 0, {}, Target::RefAdc},
    {"nivo", NivoPlatine, CS_FPGA, 0, 2, {{3, 1}, {10, 0}, {5, 1}}, Target::Fpga},
    {"nivo", NivoPlatine, CS_FLASH, 0, 1, {{5, 0}}, Target::Flash},
    {"nivo", NivoPlatine, CS_J5, 0, 2, {{3, 0}, {5, 1}}, Target::Asic0},
    {"nivo", NivoPlatine, CS_EXTEEPROM, 0, 2, {{3, 1}, {10, 1}, {5, 1}}, Target::ExtEeprom},
    {"nivo", NivoPlatine, CP2130CS(0), 0, -1, {}, Target::None},
    {"nivo", NivoPlatine, CP2130CS(6), 0, -1, {}, Target::None},
    {"tsxa", CardoPlatine, CS_ADC, 0, -1, {}, Target::None},
    {"tsxa", CardoPlatine, CS_FPGA, 0, 2, {{3, 1}, {6, 0}, {5, 1}}, Target::Fpga},
    {"tsxa", CardoPlatine, CS_FLASH, 0, 1, {{5, 0}}, Target::Flash},
    {"tsxa", CardoPlatine, CS_J5, 0, 2, {{3, 0}, {5, 1}}, Target::Asic0},
    {"tsxa", CardoPlatine, CS_EXTEEPROM, 0, 2, {{3, 1}, {6, 1}, {5, 1}}, Target::ExtEeprom},
    {"tsxa", CardoPlatine, CP2130CS(9), 0, -1, {}, Target::None},
    {"rdx", IncPlatine, CS_ADC, 0, 0, {}, Target::RefAdc},
    {"rdx", IncPlatine, CS_FPGA, 0, 2, {{3, 1}}, Target::None}, // no FPGA on a plain head
    {"rdx", IncPlatine, CS_FLASH, 0, 1, {}, Target::Flash},
    {"rdx", IncPlatine, CS_J5, 0, 2, {{3, 0}}, Target::Asic0},
    {"rdx", IncPlatine, CS_EXTEEPROM, 0, -1, {}, Target::None},
    {"rdx", IncPlatine, CP2130CS(0), 0, -1, {}, Target::None},
    {"dvx", DvxPlatine, CS_ADC, 0, 0, DualLow, Target::RefAdc},
    {"dvx", DvxPlatine, CS_FPGA, 0, 2, DualLow, Target::Fpga},
    {"dvx", DvxPlatine, CS_FLASH, 0, 1, {}, Target::Flash},
    {"dvx", DvxPlatine, CS_J5, 0, 2, Dual0, Target::Asic0},
    {"dvx", DvxPlatine, CS_J5, 1, 2, Dual1, Target::Asic1},
    {"dvx", DvxPlatine, CS_EXTEEPROM, 0, 2, DualExt, Target::ExtEeprom},
    {"dvx", DvxPlatine, CP2130CS(7), 0, -1, {}, Target::None},
    {"dvx", DualPlatine, CS_J5, 1, 2, Dual1, Target::Asic1},
    {"dvx", DualPlatine, CS_EXTEEPROM, 0, 2, DualExt, Target::ExtEeprom},
};

class ChipSelectTable : public BridgeTest, public ::testing::WithParamInterface<CsCase> {};

// Checks a cell from both sides: the pin and levels the library sent, and the device the bench
// reached with them.
TEST_P(ChipSelectTable, SelectsThePinAndLevelsThatReachTheDevice)
{
    const CsCase& c = GetParam();
    Start(c.preset, c.type);
    // The index has to be set after Start has given the platine type, which decides whether 1 is
    // accepted, and before the selection, which turns it into levels. Index 0 is accepted for each
    // type.
    ASSERT_TRUE(bridge.SetJ5ID(c.asic));

    if (c.pin < 0) {
        // Caught by hand because the text matters as well as the type. FAIL() leaves the test, so
        // a missing exception is reported once.
        try {
            bridge.SetChipSelect(c.cs);
            FAIL() << "no exception";
        } catch (const char* text) {
            EXPECT_STREQ(text, BadCall);
        }
        EXPECT_TRUE(Log().empty()) << "nothing may be sent";
        return;
    }

    ASSERT_TRUE(bridge.SetChipSelect(c.cs));
    // Selecting alone does not show which device is addressed. Two zero bytes are sent so that the
    // bench has a transfer to decode.
    std::vector<uint8_t> tx = {0x00, 0x00}, rx;
    ASSERT_EQ(bridge.TransferData_In_One_CS(tx, rx), 0);

    const auto log = bench.TakeBusLog();
    ASSERT_FALSE(log.empty());
    // Each event carries the pin and GPIO state at its moment, so the last one shows what was
    // really in force when the bytes went out.
    const vbench::BusEvent& transfer = log.back();
    ASSERT_TRUE(IsTransfer(transfer));
    EXPECT_EQ(transfer.csPin, c.pin);
    // Compares only the levels the row names. The ASSERT on the iterator must come first, since a
    // GPIO that was not set has no entry to dereference.
    for (const auto& level : c.levels) {
        auto it = transfer.gpio.find(level.first);
        ASSERT_NE(it, transfer.gpio.end()) << "GPIO " << level.first;
        EXPECT_EQ(it->second, level.second) << "GPIO " << level.first;
    }
    EXPECT_EQ(bench.LastTarget(0), c.target);

    // The GPIO calls name exactly the remembered map: the cell's levels only.
    std::map<int, int> sent;
    for (const auto& e : log)
        if (e.kind == vbench::BusEvent::Kind::SetGpio)
            sent[e.arg0] = e.arg1;
    EXPECT_EQ(sent, c.levels);
}

// The names use the numeric enum values because GoogleTest allows only letters, digits and
// underscores in them. Renumbering an enum therefore renames the tests.
INSTANTIATE_TEST_SUITE_P(AllCells, ChipSelectTable, ::testing::ValuesIn(CsCases), [](const auto& info) {
    const CsCase& c = info.param;
    return std::string(c.preset) + "_platine" + std::to_string(c.type) + "_cs" + std::to_string(c.cs) + "_asic" +
           std::to_string(c.asic);
});

// Without a platine type a selection returns false and does not throw, unlike an unknown selection
// on a real type. ReadRegister16 fails as well, because it has to select the ASIC first.
TEST_F(BridgeTest, NoPlatineRefusesEveryChipSelectSilently)
{
    Start("rdx", NoPlatine);
    for (int cs = 0; cs <= 7; ++cs)
        EXPECT_FALSE(bridge.SetChipSelect(CP2130CS(cs))) << cs;
    uint16_t value = 0;
    EXPECT_FALSE(bridge.ReadRegister16(8, &value));
    EXPECT_TRUE(Log().empty());
}

TEST_F(BridgeTest, AsicIndexOneOnlyOnDualHeads)
{
    struct {
        PlatineType type;
        bool second;
    } cases[] = {{NoPlatine, false}, {NivoPlatine, false}, {CardoPlatine, false}, {DualPlatine, true},
                 {IncPlatine, false}, {DvxPlatine, true}};
    for (const auto& c : cases) {
        // A fresh, unconnected object per row shows that the answer depends on the platine type
        // alone and needs no bridge.
        Spibridge b;
        b.SetPlatineType(c.type);
        EXPECT_TRUE(b.SetJ5ID(0));
        EXPECT_EQ(b.SetJ5ID(1), c.second) << c.type;
        EXPECT_FALSE(b.SetJ5ID(2)) << c.type;
    }

    // The refused index leaves the selection where it was.
    Start("dvx", DvxPlatine);
    ASSERT_TRUE(bridge.SetJ5ID(1));
    EXPECT_FALSE(bridge.SetJ5ID(2));
    ASSERT_TRUE(bridge.SetChipSelect(CS_J5));
    std::vector<uint8_t> tx = {0, 0}, rx;
    bridge.TransferData_In_One_CS(tx, rx);
    // The second ASIC still answers, so the refused index 2 did not replace the stored 1.
    EXPECT_EQ(bench.LastTarget(0), Target::Asic1);
}

TEST_F(BridgeTest, RepeatedSelectionSendsNothing)
{
    Start("nivo", NivoPlatine);
    ASSERT_TRUE(bridge.SetChipSelect(CS_J5));
    EXPECT_EQ(Log(), (std::vector<std::string>{"cs 2", "gpio 3=0", "gpio 5=1"}));
    ASSERT_TRUE(bridge.SetChipSelect(CS_J5));
    EXPECT_TRUE(Log().empty());

    // A change resends every remembered level, in pin order.
    ASSERT_TRUE(bridge.SetChipSelect(CS_EXTEEPROM));
    // The ASIC and the external EEPROM share pin 2, so no "cs" is sent. GPIO 5 is sent again
    // although it is already 1, because one changed level makes the whole remembered map go out.
    EXPECT_EQ(Log(), (std::vector<std::string>{"gpio 3=1", "gpio 5=1", "gpio 10=1"}));
    ASSERT_TRUE(bridge.SetChipSelect(CS_FLASH));
    // The flash cell names only GPIO 5. Levels 3 and 10 are still remembered from the EEPROM
    // selection and are sent along with it.
    EXPECT_EQ(Log(), (std::vector<std::string>{"cs 1", "gpio 3=1", "gpio 5=0", "gpio 10=1"}));
}

// The bench answers requests with "already done" instead of plain success. The selection inside
// the register read, the GPIO call and the raw pin call must each take that as success, or a
// repeated state would look like a fault.
TEST_F(BridgeTest, AlreadyDoneCountsAsSuccess)
{
    Start("rdx", IncPlatine);
    bench.SetAsicRegister(0, 0, 0x80, 0xBEEF);
    bench.AnswerAlreadyDone(true);
    uint16_t value = 0;
    ASSERT_TRUE(bridge.ReadRegister16(0x80, &value));
    EXPECT_EQ(value, 0xBEEF);
    EXPECT_TRUE(bridge.SetGPIO(4, High));
    EXPECT_TRUE(bridge.SetChipSelect(uint8_t(0)));
    bench.AnswerAlreadyDone(false);
}

TEST_F(BridgeTest, RawPinAndGpioCalls)
{
    Start("nivo", NivoPlatine);
    ASSERT_TRUE(bridge.SetChipSelect(CS_J5));
    bench.TakeBusLog();

    // The raw pin keeps the levels; a GPIO change keeps the pin.
    ASSERT_TRUE(bridge.SetChipSelect(uint8_t(1)));
    // The uint8_t argument picks the overload that takes a bare pin number. It bypasses the table,
    // so no levels are sent with it.
    EXPECT_EQ(Log(), (std::vector<std::string>{"cs 1"}));
    ASSERT_TRUE(bridge.SetGPIO(4, High));
    EXPECT_EQ(Log(), (std::vector<std::string>{"gpio 3=0", "gpio 4=1", "gpio 5=1"}));

    // A whole map replaces the remembered one.
    ASSERT_TRUE(bridge.SetGPIO(std::map<uint8_t, GPIO_Level>{{9, Low}}));
    EXPECT_EQ(Log(), (std::vector<std::string>{"gpio 9=0"}));
    ASSERT_TRUE(bridge.SetChipSelect(CS_J5));
    // Pin 2 is sent because the raw call had moved it to 1. The selection adds its own levels 3
    // and 5 to the replaced map, so 9 stays, while GPIO 4 from the earlier call is gone.
    EXPECT_EQ(Log(), (std::vector<std::string>{"cs 2", "gpio 3=0", "gpio 5=1", "gpio 9=0"}));

    // The variable holds the opposite level before each query, so a call that left it untouched
    // would be noticed.
    GPIO_Level level = High;
    ASSERT_TRUE(bridge.GetGPIOLevel(9, &level));
    EXPECT_EQ(level, Low);
    ASSERT_TRUE(bridge.GetGPIOLevel(5, &level));
    EXPECT_EQ(level, High);

    uint16_t channels = 0, pins = 0;
    EXPECT_EQ(bridge.GetChipSelect(&channels, &pins), 0);
    // The pin mask has one bit per pin. Bit 2 must be set because CS_J5 uses pin 2 on this type.
    EXPECT_NE(pins & (1u << 2), 0u);
}

TEST_F(BridgeTest, FailedCallIsFollowedByAFullResend)
{
    Start("nivo", NivoPlatine);
    ASSERT_TRUE(bridge.SetChipSelect(CS_J5));

    // The bridge has eleven pins: these calls fail.
    EXPECT_FALSE(bridge.SetChipSelect(uint8_t(20)));
    EXPECT_FALSE(bridge.SetGPIO(12, High));
    GPIO_Level level;
    EXPECT_FALSE(bridge.GetGPIOLevel(12, &level));

    // A call that failed halfway leaves GPIO 3 high on the bridge: the next
    // request sends the remembered pin and levels in full, even though they
    // equal what it asks for.
    EXPECT_FALSE(bridge.SetGPIO(std::map<uint8_t, GPIO_Level>{{3, High}, {12, High}}));
    bench.TakeBusLog();
    ASSERT_TRUE(bridge.SetChipSelect(CS_J5));
    EXPECT_EQ(Log(), (std::vector<std::string>{"cs 2", "gpio 3=0", "gpio 5=1"}));
    std::vector<uint8_t> tx = {0, 0}, rx;
    ASSERT_EQ(bridge.TransferData_In_One_CS(tx, rx), 0);
    // Were the resend left out, GPIO 3 would still be high and the transfer would miss the ASIC.
    // Once the resend has succeeded, an equal selection is silent again.
    EXPECT_EQ(bench.LastTarget(0), Target::Asic0);
    bench.TakeBusLog();
    ASSERT_TRUE(bridge.SetChipSelect(CS_J5));
    EXPECT_TRUE(Log().empty());
}

// ---------------------------------------------------------------------------
// Re-apply after two seconds of silence

TEST_F(BridgeTest, SilenceOfTwoSecondsReappliesPinAndAllLevels)
{
    Start("nivo", NivoPlatine);
    // Adds a level that belongs to no selection here, to show that the re-apply restores the whole
    // remembered map and not just the levels of the current cell.
    ASSERT_TRUE(bridge.SetGPIO(7, High));
    uint16_t value = 0;
    ASSERT_TRUE(bridge.ReadRegister16(0x08, &value));
    EXPECT_EQ(value, 211);
    bench.TakeBusLog();

    // One millisecond short of the limit, so the read goes out alone. The next step waits the full
    // 2000 ms.
    clock.AdvanceMs(1999);
    ASSERT_TRUE(bridge.ReadRegister16(0x08, &value));
    EXPECT_EQ(Log(), (std::vector<std::string>{"w C008", "r 2 rel"}));

    clock.AdvanceMs(2000);
    ASSERT_TRUE(bridge.ReadRegister16(0x08, &value));
    // Pin and levels come before the register access, since the command must find its device
    // already selected.
    EXPECT_EQ(Log(), (std::vector<std::string>{"cs 2", "gpio 3=0", "gpio 5=1", "gpio 7=1", "w C008", "r 2 rel"}));
    EXPECT_EQ(value, 211);

    // Reads of the GPIO and chip-select state refresh too.
    clock.AdvanceMs(2500);
    GPIO_Level level;
    ASSERT_TRUE(bridge.GetGPIOLevel(7, &level));
    EXPECT_EQ(Log(), (std::vector<std::string>{"cs 2", "gpio 3=0", "gpio 5=1", "gpio 7=1", "getgpio 7"}));
}

// ---------------------------------------------------------------------------
// Reset lines

TEST_F(BridgeTest, ResetPulsesGpioSevenThroughTheClock)
{
    Start("rdx", IncPlatine);
    ASSERT_TRUE(bridge.Reset());
    EXPECT_EQ(Log(), (std::vector<std::string>{"gpio 7=0", "gpio 7=1"}));
    // The fake clock only records the requested waits, 10 and 300 ms, so the test itself does not
    // spend them.
    EXPECT_EQ(clock.sleeps, (std::vector<unsigned>{10, 300}));
    EXPECT_FALSE(bench.AsicInReset(0));

    clock.sleeps.clear();
    ASSERT_TRUE(bridge.ResetFPGA());
    // GPIO 7 is not part of this reset. It appears because Reset left it remembered as high and
    // changing GPIO 5 resends the whole map.
    EXPECT_EQ(Log(), (std::vector<std::string>{"gpio 5=0", "gpio 7=1", "reset"}));
    EXPECT_EQ(clock.sleeps, (std::vector<unsigned>{4000}));
}

// ---------------------------------------------------------------------------
// Raw transfers

TEST_F(BridgeTest, RawTransfersInOneSelectAndInPortions)
{
    Start("rdx", IncPlatine);
    Select(CS_J5);
    std::vector<uint8_t> tx = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, rx = {0xAA};
    ASSERT_EQ(bridge.TransferData_In_CS_Portions(tx, rx, 4), 0);
    // Ten bytes in portions of four make transfers of 4, 4 and 2, each releasing the select at its
    // end. The answers are collected into one vector as long as tx, replacing the 0xAA it held.
    EXPECT_EQ(Log(), (std::vector<std::string>{"x 00010203 rel", "x 04050607 rel", "x 0809 rel"}));
    EXPECT_EQ(rx.size(), tx.size());

    // Register 8 answers one frame late: C0 08 then two bytes.
    tx = {0xC0, 0x08, 0x00, 0x00};
    ASSERT_EQ(bridge.TransferData_In_One_CS(tx, rx), 0);
    ASSERT_EQ(rx.size(), 4u);
    // The answer comes high byte first: 211 is 0x00D3, so rx[2] is 0x00 and rx[3] is 0xD3.
    EXPECT_EQ(rx[2] << 8 | rx[3], 211);
    EXPECT_EQ(Log(), (std::vector<std::string>{"x C0080000 rel"}));

    std::vector<uint8_t> empty;
    rx = {1, 2};
    EXPECT_EQ(bridge.TransferData_In_One_CS(empty, rx), 0);
    EXPECT_EQ(rx, (std::vector<uint8_t>{1, 2}));
    // A portion size of 0 could never advance through the data, so the call returns 0 at once and
    // sends nothing.
    EXPECT_EQ(bridge.TransferData_In_CS_Portions(tx, rx, 0), 0);
    EXPECT_TRUE(Log().empty());
}

TEST_F(BridgeTest, RawTransferFaults)
{
    Start("rdx", IncPlatine);
    Select(CS_J5);
    std::vector<uint8_t> tx(10, 0), rx;

    // The number arms that many coming transfers. A transfer that moves too few bytes is reported
    // as -1, while a failing one passes the bridge's own code through unchanged.
    bench.ShortTransfers(1);
    EXPECT_EQ(bridge.TransferData_In_One_CS(tx, rx), -1);
    bench.FailTransfers(1, 0x04);
    EXPECT_EQ(bridge.TransferData_In_One_CS(tx, rx), 0x04);

    // A failing portion ends the transfer.
    bench.TakeBusLog();
    bench.FailTransfers(1, 0x05);
    EXPECT_EQ(bridge.TransferData_In_CS_Portions(tx, rx, 4), 0x05);
    // Ten bytes would need three portions. A single event shows that the rest was not sent after
    // the failure.
    EXPECT_EQ(bench.TakeBusLog().size(), 1u);
    bench.ShortTransfers(1);
    EXPECT_EQ(bridge.TransferData_In_CS_Portions(tx, rx, 4), -1);
    EXPECT_EQ(rx.size(), tx.size());
}

// ---------------------------------------------------------------------------
// An unplugged bridge: every operation fails at once

TEST_F(BridgeTest, UnpluggedBridgeFailsEveryOperation)
{
    Start("dvx", DvxPlatine);
    // The selection before the unplugging leaves a remembered pin and levels. An operation must
    // not report success from that memory alone.
    ASSERT_TRUE(bridge.SetChipSelect(CS_J5));
    bench.Unplug(0);
    EXPECT_FALSE(bridge.IsConnected());

    uint16_t w = 0;
    uint8_t b = 0;
    GPIO_Level level;
    uint16_t channels, pins;
    std::vector<RawSample> samples;
    std::vector<uint8_t> bytes(8, 0), rx;
    std::vector<uint16_t> words;
    std::vector<int16_t> s, c;
    // The failure values differ by group: the bool calls return false, transfers and bursts -1,
    // and the flash status register 255. For sector erase and program only a non-zero result is
    // required here.
    EXPECT_FALSE(bridge.Reset());
    EXPECT_FALSE(bridge.ResetFPGA());
    EXPECT_FALSE(bridge.ReadRegister16(8, &w));
    EXPECT_FALSE(bridge.ReadSinCos(&samples));
    EXPECT_FALSE(bridge.ReadSinCosRef(&samples));
    EXPECT_FALSE(bridge.ReadRef(&samples));
    EXPECT_FALSE(bridge.ReadEEProm(1, &w));
    EXPECT_FALSE(bridge.WriteEEProm(1, 2));
    EXPECT_FALSE(bridge.EraseEEProm(1));
    EXPECT_FALSE(bridge.ReadFPGA16(1, &w));
    EXPECT_FALSE(bridge.ReadFPGABatch({1, 2}, words));
    EXPECT_FALSE(bridge.WriteFPGA8(1, 2));
    EXPECT_FALSE(bridge.ReadExtEEProm(1, &b));
    EXPECT_FALSE(bridge.WriteExtEEProm(1, 2));
    EXPECT_FALSE(bridge.SetChipSelect(uint8_t(2)));
    EXPECT_FALSE(bridge.SetGPIO(3, High));
    EXPECT_FALSE(bridge.GetGPIOLevel(3, &level));
    EXPECT_EQ(bridge.GetChipSelect(&channels, &pins), -1);
    EXPECT_EQ(bridge.ChangeClkRate(Clk3MHz), -1);
    EXPECT_EQ(bridge.TransferData_In_One_CS(bytes, rx), -1);
    EXPECT_EQ(bridge.TransferData_In_CS_Portions(bytes, rx, 2), -1);
    EXPECT_EQ(bridge.Read_JUNO5_Reg_16bit(8, 1, words), -1);
    EXPECT_EQ(bridge.Read_JUNO5_SCRI(0x50, 1, 3, 0, s, c, words), -1);
    EXPECT_EQ(bridge.Read_JUNO5_RI(1, words), -1);
    EXPECT_EQ(bridge.Write_FPGA_Reg_Continiuously(0, 2, bytes), -1);
    EXPECT_EQ(bridge.Read_FPGA_Reg_Continiuously(0, 2, bytes), -1);
    EXPECT_EQ(bridge.Read_Microchip_EEPROM(0, 4, bytes), -1);
    EXPECT_EQ(bridge.Write_Microchip_EEPROM(0, 4, bytes), -1);
    EXPECT_NE(bridge.M25P40_SECTOR_ERASE(0), 0);
    EXPECT_NE(bridge.M25P40_SECTOR_PROGRAM(0, bytes, false), 0);
    EXPECT_EQ(bridge.M25P40_READ_STATUS_REGISTER(1), 255);
    // Failed reads add no samples, so a caller cannot mistake leftovers for measured data.
    EXPECT_TRUE(samples.empty());

    // Plugged in again, the old handle stays dead until a new connect.
    bench.Replug(0);
    EXPECT_FALSE(bridge.ReadRegister16(8, &w));
    // No Disconnect is needed first: Connect sees that the old handle is dead and opens a new one.
    ASSERT_TRUE(bridge.Connect());
    ASSERT_TRUE(bridge.ReadRegister16(8, &w));
    EXPECT_EQ(w, 211);
}

} // namespace
