#include "Bench.h"
#include "Juno5.h"
#include "Spibridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A sensor on the simulated bench, connected the way the device manager does.
struct BenchSensor {
    std::shared_ptr<Spibridge> bridge = std::make_shared<Spibridge>();
    std::unique_ptr<Juno5> sensor;

    BenchSensor(const char* preset, PlatineType type)
    {
        vbench::Bench& bench = vbench::Bench::Instance();
        EXPECT_TRUE(bench.LoadPreset(preset));
        bench.SetTimeScale(0);
        EXPECT_TRUE(bridge->Connect());
        bridge->SetPlatineType(type);
        SystemTypeConfig config;
        config.SystemType = "Default";
        sensor = std::make_unique<Juno5>(bridge, config, type);
    }
};

struct SpecialCase {
    const char* name;
    uint8_t address;
    uint16_t value;
    QVariant expected; // an int, a text
};

void PrintTo(const SpecialCase& c, std::ostream* os) { *os << c.name << " = " << c.value; }

class Juno5Special : public ::testing::TestWithParam<SpecialCase> {};

} // namespace

TEST_P(Juno5Special, DecodesTheRegister)
{
    BenchSensor rig("rdx", IncPlatine);
    vbench::Bench::Instance().SetAsicRegister(0, 0, GetParam().address, GetParam().value);
    const QVariant result = rig.sensor->ReadRegister(GetParam().name);
    if (GetParam().expected.type() == QVariant::String) {
        EXPECT_EQ(result.toString(), GetParam().expected.toString());
    } else {
        bool ok = false;
        EXPECT_EQ(result.toInt(&ok), GetParam().expected.toInt());
        EXPECT_TRUE(ok);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, Juno5Special,
    ::testing::Values(SpecialCase{"dCO", 0x22, 1025, -1023}, SpecialCase{"dCO", 0x22, 1024, 1024},
                      SpecialCase{"dCO", 0x22, 2047, -1}, SpecialCase{"InternalTemp", 0x46, 0x0010, -48},
                      SpecialCase{"InternalTemp", 0x46, 0xFFC0, -128}, SpecialCase{"ID", 0x00, 0x1234, 0x1234},
                      SpecialCase{"Mode", 0x20, 2, "Static Mode"}, SpecialCase{"Sign", 0x20, 1 << 2, "+ Plus"},
                      SpecialCase{"AKOVFL", 0x20, 2 << 4, "Negative Overflow"},
                      SpecialCase{"CoreError", 0x20, 3 << 6, "ADC Saturation"}));

TEST(Juno5, NamedReadsThatFailGiveAnEmptyText)
{
    BenchSensor rig("rdx", IncPlatine);
    bool ok = true;
    EXPECT_EQ(rig.sensor->ReadRegister("NoSuchRegister").toString(), "");
    rig.sensor->ReadRegister("NoSuchRegister").toInt(&ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(rig.sensor->ReadEEProm("Mode").toString(), "") << "a register-only name has no EEPROM field";

    rig.sensor->ReadRegister("kgvprec").toUInt(&ok);
    EXPECT_TRUE(ok) << "names are looked up without regard to case";

    vbench::Bench::Instance().FailTransfers(100, -1);
    rig.sensor->ReadRegister("KGVPREC").toUInt(&ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(rig.sensor->ReadRegister("Mode").toString(), "");
    EXPECT_TRUE(rig.sensor->ReadSinCos().empty());
}

TEST(Juno5, GroupsFollowThePlatineType)
{
    BenchSensor rig("rdx", IncPlatine);
    vbench::Bench::Instance().EnableBusLog(true);
    vbench::Bench::Instance().TakeBusLog();
    EXPECT_EQ(rig.sensor->ReadFpga("FW_Revision").toString(), "");
    EXPECT_FALSE(rig.sensor->WriteFpga("FreezeRegister", 3));
    EXPECT_EQ(rig.sensor->ReadExtEEProm("STREF").toString(), "");
    EXPECT_FALSE(rig.sensor->ReadAllFpga());
    EXPECT_TRUE(vbench::Bench::Instance().TakeBusLog().empty()) << "refused without touching the device";
    vbench::Bench::Instance().EnableBusLog(false);
    EXPECT_EQ(rig.sensor->GetMapping(2), nullptr);
    ASSERT_NE(rig.sensor->GetMapping(0), nullptr);
    EXPECT_TRUE(rig.sensor->GetMapping(0)->count("KGVPRES"));
    EXPECT_TRUE(rig.sensor->GetMapping(1)->count("FreezeRegister"));
}

TEST(Juno5, DualHeadSnapshotLeavesTheSecondAsicSelectedAndReadsTheBoard)
{
    BenchSensor rig("dvx", DvxPlatine);
    EXPECT_TRUE(rig.sensor->ReadAllEEProm());
    EXPECT_TRUE(rig.sensor->ReadAllRegisters());
    EXPECT_TRUE(rig.sensor->ReadAllFpga());
    bool ok = false;
    rig.sensor->ReadFpga("FW_Revision").toUInt(&ok);
    EXPECT_TRUE(ok);
    rig.sensor->ReadExtEEProm("STREF").toUInt(&ok);
    EXPECT_TRUE(ok);
    vbench::Bench::Instance().SetAsicRegister(0, 1, 0x00, 0x0B0B);
    vbench::Bench::Instance().SetAsicRegister(0, 0, 0x00, 0x0A0A);
    EXPECT_EQ(rig.sensor->ReadRegister("ID").toUInt(), 0x0B0Bu);
}

TEST(Juno5, SamplesInVolts)
{
    const SignalSample s = Juno5::Convert(RawSample(1000, -1000, 512, 0.25));
    EXPECT_DOUBLE_EQ(std::get<0>(s), 0.0762939453125);
    EXPECT_DOUBLE_EQ(std::get<1>(s), -0.0762939453125);
    EXPECT_DOUBLE_EQ(std::get<2>(s), 0.0);
    EXPECT_DOUBLE_EQ(std::get<3>(s), 0.25);
    const SignalSample unread = Juno5::Convert(RawSample(NotRead, NotRead, NotRead, 0));
    EXPECT_DOUBLE_EQ(std::get<0>(unread), -7.62939453125);
    EXPECT_DOUBLE_EQ(std::get<2>(unread), -323.915625);

    BenchSensor rig("rdx", IncPlatine);
    const auto samples = rig.sensor->ReadSinCosRef();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_LT(std::fabs(std::get<0>(samples[0])), 2.5);
    double a, b, c, d;
    rig.sensor->GetSignalLimits(&a, &b, &c, &d);
    EXPECT_EQ(std::vector<double>({a, b, c, d}), std::vector<double>({0.6, 0.3, 1.7, 1.5}));
}

TEST(Juno5, HealthOfAWellAdjustedHeadAndOfABrokenBus)
{
    BenchSensor rig("rdx", IncPlatine);
    for (const char* name : {"AmplitudeSin", "AmplitudeCos", "OffsetSin", "OffsetCos", "Phase", "FunctionalReserve"}) {
        bool available = false;
        const float value = rig.sensor->GetHealth(name, &available);
        EXPECT_TRUE(available) << name;
        EXPECT_GE(value, -100) << name;
        EXPECT_LE(value, 100) << name;
    }
    EXPECT_GT(rig.sensor->GetHealth("FunctionalReserve"), 50);

    vbench::Bench::Instance().FailTransfers(1000, -1);
    EXPECT_EQ(rig.sensor->GetHealth("AmplitudeSin"), -100);
    EXPECT_EQ(rig.sensor->GetHealth("FunctionalReserve"), 0);
}

TEST(Juno5, ChipSelectRefusalsPassThroughButNotOutOfHealth)
{
    BenchSensor rig("tsxa", CardoPlatine);
    try {
        rig.sensor->ReadRef();
        FAIL() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Bad chip select call!");
    }
    bool available = false;
    rig.sensor->GetHealth("Phase", &available);
    EXPECT_TRUE(available);
}
