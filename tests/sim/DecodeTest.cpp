// Routing of each transfer by chip-select pin and multiplexer GPIOs.

#include "BenchFixture.h"

using vbench::Target;

namespace {

// The map holds only the pins that the case drives; the others keep their power-up level, High.
// Listing a pin therefore matters mainly where a case needs it Low or wants to state it openly.
struct RouteCase {
    const char* preset;
    int pin;
    std::map<int, int> gpio;
    Target target;
};

// GoogleTest prints the parameter of a failing case with this operator, for example "rdx pin 2
// G3=0".
std::ostream& operator<<(std::ostream& os, const RouteCase& c)
{
    os << c.preset << " pin " << c.pin;
    for (const auto& g : c.gpio)
        os << " G" << g.first << "=" << g.second;
    return os;
}

class Routing : public BenchFixture, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(Routing, ReachesTheWiredChip)
{
    const RouteCase& c = GetParam();
    Use(c.preset);
    Route(c.pin, c.gpio);
    std::vector<uint8_t> in = WriteRead({0x00, 0x00, 0x00, 0x00});
    // The bench itself reports which chip the transfer reached, so the check does not depend on
    // what that chip answers.
    EXPECT_EQ(bench.LastTarget(0), c.target);
    if (c.target == Target::None) {
        EXPECT_EQ(in, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF})) << "MISO floats high";
    }
}

// Names all four select lines of the dual head, so that no case rests on a power-up level. Dual(0,
// 1, 0, 0) raises only G6 and reaches ASIC 1.
const std::map<int, int> Dual(int g3, int g6, int g8, int g10)
{
    return {{3, g3}, {6, g6}, {8, g8}, {10, g10}};
}

// On both interface boards G3 Low picks the ASIC, and G5 must be High for pin 2 but Low for the
// flash on pin 1. They differ in the line between FPGA and EEPROM: G10 on nivo, G6 on tsxa. On the
// dual head, two raised lines such as G3 and G6 select nothing on pin 2.
INSTANTIATE_TEST_SUITE_P(
    Boards, Routing,
    ::testing::Values(
        // plain incremental head
        RouteCase{"rdx", 2, {{3, 0}}, Target::Asic0},
        RouteCase{"rdx", 2, {{3, 1}}, Target::None},
        RouteCase{"rdx", 0, {}, Target::RefAdc},
        RouteCase{"rdx", 1, {}, Target::Flash},
        RouteCase{"rdx", 4, {{3, 0}}, Target::None},
        // incremental-interface board
        RouteCase{"nivo", 2, {{3, 0}, {5, 1}}, Target::Asic0},
        RouteCase{"nivo", 2, {{3, 1}, {10, 0}, {5, 1}}, Target::Fpga},
        RouteCase{"nivo", 2, {{3, 1}, {10, 1}, {5, 1}}, Target::ExtEeprom},
        RouteCase{"nivo", 2, {{3, 0}, {5, 0}}, Target::None},
        RouteCase{"nivo", 1, {{5, 0}}, Target::Flash},
        RouteCase{"nivo", 1, {{5, 1}}, Target::None},
        RouteCase{"nivo", 0, {}, Target::RefAdc},
        // absolute-interface board
        RouteCase{"tsxa", 2, {{3, 0}, {5, 1}}, Target::Asic0},
        RouteCase{"tsxa", 2, {{3, 1}, {6, 0}, {5, 1}}, Target::Fpga},
        RouteCase{"tsxa", 2, {{3, 1}, {6, 1}, {5, 1}}, Target::ExtEeprom},
        RouteCase{"tsxa", 2, {{3, 1}, {6, 0}, {5, 0}}, Target::None},
        RouteCase{"tsxa", 1, {{5, 0}}, Target::Flash},
        RouteCase{"tsxa", 0, {{3, 0}, {6, 0}}, Target::None},
        // dual head
        RouteCase{"dvx", 2, Dual(1, 0, 0, 0), Target::Asic0},
        RouteCase{"dvx", 2, Dual(0, 1, 0, 0), Target::Asic1},
        RouteCase{"dvx", 2, Dual(0, 0, 0, 0), Target::Fpga},
        RouteCase{"dvx", 2, Dual(0, 0, 1, 0), Target::ExtEeprom},
        RouteCase{"dvx", 2, Dual(0, 0, 0, 1), Target::None},
        RouteCase{"dvx", 2, Dual(1, 1, 0, 0), Target::None},
        RouteCase{"dvx", 0, Dual(0, 0, 0, 0), Target::RefAdc},
        RouteCase{"dvx", 0, Dual(1, 0, 0, 0), Target::None},
        RouteCase{"dvx", 1, Dual(1, 1, 1, 1), Target::Flash}));

// The dvx row is false because its ASIC 0 needs G3 High and the other lines Low, the reverse of
// what this sequence leaves. Nothing drives MISO then, and the word reads 0xFFFF.
struct PowerUpCase {
    const char* preset;
    bool reachesAsic;
};

class PlainHeadSelect : public BenchFixture, public ::testing::WithParamInterface<PowerUpCase> {};

// The program's first label read drives only G3 Low and pin 2; all other
// GPIOs keep their power-up level (High).
TEST_P(PlainHeadSelect, FromPowerUp)
{
    Use(GetParam().preset);
    Route(2, {{3, 0}});
    uint16_t id = ReadWord(0x08);
    EXPECT_EQ(id, GetParam().reachesAsic ? 211 : 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Boards, PlainHeadSelect,
                         ::testing::Values(PowerUpCase{"rdx", true}, PowerUpCase{"tsxa", true},
                                           PowerUpCase{"nivo", true}, PowerUpCase{"dvx", false}));

using Reset = BenchFixture;

TEST_F(Reset, AsicSilentInResetAndReloadsOnRelease)
{
    Use("rdx");
    Route(2, {{3, 0}});
    uint16_t factory = ReadWord(0x20);
    // Adding 7 always changes the low byte, even when it wraps: 250 becomes 1. A later match with
    // the factory value can then only come from a reload.
    WriteByte(0x20, static_cast<uint8_t>((factory & 0xFF) + 7));
    ASSERT_NE(ReadWord(0x20), factory);

    Route(2, {{3, 0}, {7, 0}});
    EXPECT_TRUE(bench.AsicInReset(0));
    EXPECT_EQ(ReadWord(0x08), 0xFFFF);
    Route(2, {{3, 0}, {7, 1}});
    EXPECT_FALSE(bench.AsicInReset(0));
    EXPECT_EQ(ReadWord(0x08), 211);
    EXPECT_EQ(ReadWord(0x20), factory) << "registers reload from the EEPROM";
}

TEST_F(Reset, DualHeadAsicsAnswerSeparately)
{
    Use("dvx");
    // Both ASICs answer 211 at 0x08, so that word cannot tell them apart. Different markers, set
    // through the bench and not over the bus, show which one was reached.
    bench.SetAsicRegister(0, 0, 0x60, 0x1111);
    bench.SetAsicRegister(0, 1, 0x60, 0x2222);
    Route(2, Dual(1, 0, 0, 0));
    EXPECT_EQ(ReadWord(0x60), 0x1111);
    EXPECT_EQ(ReadWord(0x08), 211);
    Route(2, Dual(0, 1, 0, 0));
    EXPECT_EQ(ReadWord(0x60), 0x2222);
    EXPECT_EQ(ReadWord(0x08), 211);
}

} // namespace
