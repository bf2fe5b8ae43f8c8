// Choosing the bench: preset names, description texts and VANTORA_BENCH.

#include "BenchFixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using vbench::BoardKind;

namespace {

// Changes the environment of the whole process, so the value stays visible to later tests until it
// is set again.
void SetBenchVariable(const std::string& value)
{
#ifdef _WIN32
    _putenv_s("VANTORA_BENCH", value.c_str());
#else
    // The last argument makes setenv replace a value that is already there, as _putenv_s does by
    // itself.
    setenv("VANTORA_BENCH", value.c_str(), 1);
#endif
}

// The kinds are listed in bridge order and are checked for refused texts too, since a refused text
// still leaves a bench behind.
struct TextCase {
    const char* text;
    bool ok;
    std::vector<BoardKind> kinds;
};

class DescriptionText : public BenchFixture, public ::testing::WithParamInterface<TextCase> {};

TEST_P(DescriptionText, BuildsTheBridges)
{
    // Starts without bridges, so those found afterwards come from the text under test.
    Use("none", false);
    EXPECT_EQ(bench.LoadDescription(GetParam().text), GetParam().ok);
    // Must stop here on a mismatch, as the loop below asks the bench for each expected index.
    ASSERT_EQ(bench.BridgeCount(), GetParam().kinds.size());
    for (unsigned i = 0; i < GetParam().kinds.size(); ++i)
        EXPECT_EQ(bench.Kind(i), GetParam().kinds[i]);
}

// Case, blanks and # comments do not matter, and a repeated name gives another bridge. An unknown
// preset, a bad value and an unknown key are each refused and leave a single plain head, while
// "bridges = none" is valid and leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, DescriptionText,
    ::testing::Values(TextCase{"preset=dvx\n", true, {BoardKind::DualHead}},
                      TextCase{"# comment only\n\n", true, {BoardKind::IncHead}},
                      TextCase{" Preset = TSXA  # absolute\n", true, {BoardKind::AbsInterface}},
                      TextCase{"bridges = rdx, nivo, rdx\n", true,
                               {BoardKind::IncHead, BoardKind::IncInterface, BoardKind::IncHead}},
                      TextCase{"bridges = none\n", true, {}},
                      TextCase{"preset=marsrover\n", false, {BoardKind::IncHead}},
                      TextCase{"speed=fast\n", false, {BoardKind::IncHead}},
                      TextCase{"colour=blue\n", false, {BoardKind::IncHead}}));

using Description = BenchFixture;

TEST_F(Description, ModelSettingsApply)
{
    Use("none", false);
    ASSERT_TRUE(bench.LoadDescription("bridges=rdx,rdx\nspeed=3\nposition=7\nnoise=0\ntimescale=0.25\n"));
    EXPECT_DOUBLE_EQ(bench.TimeScale(), 0.25);
    EXPECT_NE(bench.SerialNumber(0), bench.SerialNumber(1));
    EXPECT_DOUBLE_EQ(bench.Position(1), 7.0);
    // The manual clock holds the position at 7 until this step: 7 + 3 * 2.0 = 13. Noise is set to
    // 0 so that the result is exact.
    bench.AdvanceTime(2.0);
    EXPECT_DOUBLE_EQ(bench.Position(1), 13.0);
    bench.SetTimeScale(0);
}

TEST_F(Description, MountingAppliesToEveryHead)
{
    Use("none", false);
    ASSERT_TRUE(bench.LoadDescription("preset=rdx\nmounting=0.3\n"));
    bench.SetTimeScale(0);
    ASSERT_EQ(CP213x_OpenByIndex(0, &dev), CP213X_SUCCESS);
    Route(2, {{3, 0}});
    // The mask keeps the four lowest bits, and each of them must be set.
    EXPECT_EQ(ReadWord(0x2A) & 0xF, 0xFu) << "both amplitudes too small";
}

// Label version word 140, ProductType and ExtendedProductType in word 141
// (bits 0-3 and 8-11) of the test mapping.
TEST_F(Description, LabelItemsApplyToEveryHead)
{
    Use("none", false);
    ASSERT_TRUE(bench.LoadDescription("preset=dvx\nlabel.LabelVersion = 5\nlabel.ExtendedProductType=0x7\n"));
    for (int asic = 0; asic < 2; ++asic) {
        EXPECT_EQ(bench.AsicEeprom(0, asic, 140) & 0xFF, 5) << asic;
        // The shift is done before the mask: a word of 0x0702 gives 7 here and 2 for the lowest
        // four bits in the next check.
        EXPECT_EQ(bench.AsicEeprom(0, asic, 141) >> 8 & 0xF, 7) << asic;
        EXPECT_EQ(bench.AsicEeprom(0, asic, 141) & 0xF, 2) << "the rest of the label stays";
    }
    // The value must be a number and not negative.
    EXPECT_FALSE(bench.LoadDescription("label.LabelVersion = new\n"));
    EXPECT_FALSE(bench.LoadDescription("label.LabelVersion = -1\n"));
}

TEST_F(Description, CompensationSwitchesOnForEveryHead)
{
    Use("none", false);
    ASSERT_TRUE(bench.LoadDescription("preset=rdx\nmounting=0.1\ncompensation=1\n"));
    bench.SetTimeScale(0);
    ASSERT_EQ(CP213x_OpenByIndex(0, &dev), CP213X_SUCCESS);
    Route(2, {{3, 0}});
    // Word 10 of the EEPROM holds the stored setting for register 0x20. A difference shows that
    // the compensation moved the register away from it.
    EXPECT_NE(ReadWord(0x20), bench.AsicEeprom(0, 0, 10)) << "the gains make up for the gap";
    EXPECT_FALSE(bench.LoadDescription("compensation=yes\n"));
}

TEST_F(Description, DetuneGivesEveryHeadItsError)
{
    Use("none", false);
    // Five values are needed, and the fourth is the offset checked below.
    ASSERT_TRUE(bench.LoadDescription("preset=dvx\nnoise=0\nspeed=0\ndetune = 1.2, 0.9, 0.03, -0.02, 3\n"));
    bench.SetTimeScale(0);
    ASSERT_EQ(CP213x_OpenByIndex(0, &dev), CP213X_SUCCESS);
    // Dual head: G3 High reaches ASIC 0, G6 High ASIC 1; dCO in the test mapping at 0x92.
    Route(2, {{3, 1}, {6, 0}, {8, 0}, {10, 0}});
    // -0.02 / 0.003 is -6.67, rounded to -7, so the register holds 0x7F9. Both ASICs must show it,
    // hence the second route.
    EXPECT_EQ(ReadWord(0x92), 0x800 - 7) << "-0.02 V is about -7 steps of 3 mV";
    Route(2, {{3, 0}, {6, 1}, {8, 0}, {10, 0}});
    EXPECT_EQ(ReadWord(0x92), 0x800 - 7);
    // In turn: a first value of 0, one value too few, one too many, and one that is not a number.
    for (const char* bad : {"detune = 0, 1, 0, 0, 0\n", "detune = 1, 1, 0, 0\n", "detune = 1, 1, 0, 0, 0, 0\n",
                            "detune = 1, 1, x, 0, 0\n"})
        EXPECT_FALSE(bench.LoadDescription(bad)) << bad;
    ASSERT_TRUE(bench.LoadPreset("rdx"));
    EXPECT_EQ(bench.AsicRegister(0, 0, 0x92), 0) << "a preset makes the heads ideal again";
}

TEST_F(Description, SetLabelItemWritesOneItem)
{
    Use("rdx", false);
    EXPECT_TRUE(bench.SetLabelItem(0, 0, "LabelVersion", 11));
    EXPECT_EQ(bench.AsicEeprom(0, 0, 140) & 0xFF, 11);
    // This item shares word 141 with the product type, so only its four bits may change.
    EXPECT_TRUE(bench.SetLabelItem(0, 0, "ExtendedProductType", 9));
    EXPECT_EQ(bench.AsicEeprom(0, 0, 141) >> 8 & 0xF, 9);
    EXPECT_EQ(bench.AsicEeprom(0, 0, 141) & 0xF, 1) << "the product type beside it stays";
    // An unknown item, a second ASIC on a single head and a bridge that does not exist are all
    // refused.
    EXPECT_FALSE(bench.SetLabelItem(0, 0, "NoSuchItem", 1));
    EXPECT_FALSE(bench.SetLabelItem(0, 1, "LabelVersion", 1)) << "one head only";
    EXPECT_FALSE(bench.SetLabelItem(3, 0, "LabelVersion", 1));
}

// The kind is ignored when no bridge is expected. A name that is not known fails but still leaves
// one plain head.
struct EnvCase {
    std::string value;
    bool ok;
    BoardKind kind;
    size_t bridges;
};

class Environment : public BenchFixture, public ::testing::WithParamInterface<EnvCase> {
protected:
    // Overwrites the variable so that no later test picks up this one's bench. The base version
    // must be called by hand, as it closes the handle and stops the bus log.
    void TearDown() override
    {
        SetBenchVariable("");
        BenchFixture::TearDown();
    }
};

TEST_P(Environment, ChoosesTheBench)
{
    Use("none", false);
    SetBenchVariable(GetParam().value);
    EXPECT_EQ(bench.LoadFromEnvironment(), GetParam().ok);
    ASSERT_EQ(bench.BridgeCount(), GetParam().bridges);
    if (GetParam().bridges) {
        EXPECT_EQ(bench.Kind(0), GetParam().kind);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, Environment,
                         ::testing::Values(EnvCase{"", true, BoardKind::IncHead, 1},
                                           EnvCase{"nivo", true, BoardKind::IncInterface, 1},
                                           EnvCase{"DVX", true, BoardKind::DualHead, 1},
                                           EnvCase{"none", true, BoardKind::IncHead, 0},
                                           EnvCase{"no-such-bench", false, BoardKind::IncHead, 1}));

// Uses the parameterised fixture only for its TearDown. A TEST_F has no parameter, so GetParam
// must not be called here.
TEST_F(Environment, PointsToADescriptionFile)
{
    Use("none", false);
    std::filesystem::path file = std::filesystem::temp_directory_path() / "vantora-bench-test.txt";
    {
        // The inner block closes the stream, which puts the text on disk before the bench opens
        // the file.
        std::ofstream out(file);
        out << "preset = tsxa\nspeed = 0\n";
    }
    SetBenchVariable(file.string());
    EXPECT_TRUE(bench.LoadFromEnvironment());
    EXPECT_EQ(bench.Kind(0), BoardKind::AbsInterface);
    EXPECT_EQ(bench.CurrentBench(), file.string());
    std::filesystem::remove(file);
}

} // namespace
