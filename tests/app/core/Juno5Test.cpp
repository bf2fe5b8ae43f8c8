/*
 * Runs Juno5 against simulated devices and checks named reads, decoding, access limits by board
 * type, conversion to volts and health values. Most tests go through BenchSensor, where Juno5
 * calls a Spibridge connected to the vbench::Bench singleton; a test sets registers or injects
 * transfer failures on the bench and looks at what the sensor returns. The last suite puts a
 * FakeDevice in place of the bridge and loads its own parameter mapping with 32-bit fields, to
 * push extreme numbers through the formulas.
 */
#include "Bench.h"
#include "Juno5.h"
#include "Spibridge.h"
#include "spibridge/FakeDevice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

// A sensor on the simulated bench, connected the way the device manager does.
struct BenchSensor {
    std::shared_ptr<Spibridge> bridge = std::make_shared<Spibridge>();
    std::unique_ptr<Juno5> sensor;

    // The bench is one instance for the whole process, so the preset is loaded before the bridge
    // connects. The same board type goes to the bridge and to the sensor.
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

// One raw 16-bit register word and the decoded result expected for it.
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
    // The type of the expected variant chooses the comparison. For numbers ok is checked as well,
    // because a failed read gives an empty text, which toInt turns into 0.
    if (GetParam().expected.type() == QVariant::String) {
        EXPECT_EQ(result.toString(), GetParam().expected.toString());
    } else {
        bool ok = false;
        EXPECT_EQ(result.toInt(&ok), GetParam().expected.toInt());
        EXPECT_TRUE(ok);
    }
}

// dCO takes 2048 off values above 1024: 1025 - 2048 = -1023 and 2047 - 2048 = -1, while 1024
// itself stays positive. InternalTemp fits a signed word less 64: 16 - 64 = -48, and 0xFFC0 is
// -64, which gives -128. The last four rows decode fields of one register, 0x20, that start at
// bits 0, 2, 4 and 6.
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
    // Starts true, so the failed conversion below has to clear it.
    bool ok = true;
    EXPECT_EQ(rig.sensor->ReadRegister("NoSuchRegister").toString(), "");
    rig.sensor->ReadRegister("NoSuchRegister").toInt(&ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(rig.sensor->ReadEEProm("Mode").toString(), "") << "a register-only name has no EEPROM field";

    rig.sensor->ReadRegister("kgvprec").toUInt(&ok);
    EXPECT_TRUE(ok) << "names are looked up without regard to case";

    // With transfers failing, a number, a text field and a capture each have to show it. Mode must
    // give the empty text and not decode a word that was never read into a mode name.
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
    // Empties the log, so that only the refused calls below could fill it.
    vbench::Bench::Instance().TakeBusLog();
    EXPECT_EQ(rig.sensor->ReadFpga("FW_Revision").toString(), "");
    EXPECT_FALSE(rig.sensor->WriteFpga("FreezeRegister", 3));
    EXPECT_EQ(rig.sensor->ReadExtEEProm("STREF").toString(), "");
    EXPECT_FALSE(rig.sensor->ReadAllFpga());
    EXPECT_TRUE(vbench::Bench::Instance().TakeBusLog().empty()) << "refused without touching the device";
    vbench::Bench::Instance().EnableBusLog(false);
    // Mapping 2 is missing for this board type, but mapping 1 is present although FPGA access is
    // refused.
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
    // The chips get different IDs, and only after the snapshot, so 0x0B0B shows that the read goes
    // to ASIC 1 and fetches the register afresh.
    vbench::Bench::Instance().SetAsicRegister(0, 1, 0x00, 0x0B0B);
    vbench::Bench::Instance().SetAsicRegister(0, 0, 0x00, 0x0A0A);
    EXPECT_EQ(rig.sensor->ReadRegister("ID").toUInt(), 0x0B0Bu);
}

TEST(Juno5, SamplesInVolts)
{
    // Sine and cosine scale by 2.5 / 32768 V per count, so 1000 gives 0.0763 V. The reference is
    // (raw - 512) * 3.3 / 1024, so 512 gives 0. The time passes unchanged.
    const SignalSample s = Juno5::Convert(RawSample(1000, -1000, 512, 0.25));
    EXPECT_DOUBLE_EQ(std::get<0>(s), 0.0762939453125);
    EXPECT_DOUBLE_EQ(std::get<1>(s), -0.0762939453125);
    EXPECT_DOUBLE_EQ(std::get<2>(s), 0.0);
    EXPECT_DOUBLE_EQ(std::get<3>(s), 0.25);
    // NotRead gets no special treatment: it runs through the same arithmetic and comes out as
    // voltages far below the 2.5 V scale, which a caller has to recognize.
    const SignalSample unread = Juno5::Convert(RawSample(NotRead, NotRead, NotRead, 0));
    EXPECT_DOUBLE_EQ(std::get<0>(unread), -7.62939453125);
    EXPECT_DOUBLE_EQ(std::get<2>(unread), -323.915625);

    BenchSensor rig("rdx", IncPlatine);
    const auto samples = rig.sensor->ReadSinCosRef();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_LT(std::fabs(std::get<0>(samples[0])), 2.5);
    double a, b, c, d;
    rig.sensor->GetSignalLimits(&a, &b, &c, &d);
    // Comparing the four outputs as one list also fixes their order.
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
    // The availability argument can be left out.
    EXPECT_GT(rig.sensor->GetHealth("FunctionalReserve"), 50);

    // On a broken bus an amplitude drops to -100, the bottom of its range, while the reserve
    // reports 0.
    vbench::Bench::Instance().FailTransfers(1000, -1);
    EXPECT_EQ(rig.sensor->GetHealth("AmplitudeSin"), -100);
    EXPECT_EQ(rig.sensor->GetHealth("FunctionalReserve"), 0);
}

TEST(Juno5, ChipSelectRefusalsPassThroughButNotOutOfHealth)
{
    BenchSensor rig("tsxa", CardoPlatine);
    // ReadRef lets the exception of the bridge through. It is a plain text, so the handler must
    // name const char*; one for std::exception would miss it.
    try {
        rig.sensor->ReadRef();
        FAIL() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Bad chip select call!");
    }
    bool available = false;
    // GetHealth swallows the refusal and still reports the value as available. The flag starts
    // false, so the call has to set it.
    rig.sensor->GetHealth("Phase", &available);
    EXPECT_TRUE(available);
}

namespace {

// A mapping that the loader accepts but that gives the health inputs and dCO
// the full 32 bits (two words each) instead of their 8 to 11.
const char* const WideMapping = R"(<INI>
<JUNO5_Params>
<P Parameter="OvFIPH" Group="JUNO5_Params" RegisterAddress="0x30" RegisterOffset="0" RegisterLen="2" EEPromSlot="-1" EEPromBitOffset="0" EEPromBitLen="0"/>
<P Parameter="OvFIAC" Group="JUNO5_Params" RegisterAddress="0x30" RegisterOffset="2" RegisterLen="2" EEPromSlot="-1" EEPromBitOffset="0" EEPromBitLen="0"/>
<P Parameter="OvFIAS" Group="JUNO5_Params" RegisterAddress="0x30" RegisterOffset="4" RegisterLen="2" EEPromSlot="-1" EEPromBitOffset="0" EEPromBitLen="0"/>
<P Parameter="KDTAPHIF" Group="JUNO5_Params" RegisterAddress="0x10" RegisterOffset="0" RegisterLen="32" EEPromSlot="0x10" EEPromBitOffset="0" EEPromBitLen="32"/>
<P Parameter="KGVPREC" Group="JUNO5_Params" RegisterAddress="0x20" RegisterOffset="0" RegisterLen="32" EEPromSlot="0x20" EEPromBitOffset="0" EEPromBitLen="32"/>
<P Parameter="KGVPRES" Group="JUNO5_Params" RegisterAddress="0x24" RegisterOffset="0" RegisterLen="32" EEPromSlot="0x22" EEPromBitOffset="0" EEPromBitLen="32"/>
<P Parameter="dCO" Group="JUNO5_Params" RegisterAddress="0x40" RegisterOffset="0" RegisterLen="32" EEPromSlot="-1" EEPromBitOffset="0" EEPromBitLen="0"/>
</JUNO5_Params>
</INI>
)";

// Register words lie two addresses apart, EEPROM words one slot apart.
struct WideCase {
    // A 32-bit field is joined from two words, low word first: registers 0x40 = 0x0000 and 0x42 =
    // 0x8000 make dCO 0x80000000. Rows that leave out register 0x30, which holds the overflow
    // flags, still get past the overflow check.
    const char* what;
    const char* name;
    bool health; // else a register read
    std::map<unsigned, uint16_t> registers;
    std::map<unsigned, uint16_t> eeprom;
    double expected;
    bool available; // health available, or the register read ok
};

void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name << ": " << c.what; }

// A sensor on a table device with the wide mapping, which it loads from the
// working directory as the program does.
class Juno5WideFields : public ::testing::TestWithParam<WideCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Juno5 picks up its mapping under this name from the working directory.
        QFile file(m_dir.filePath("Qt5Nnp.dll"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(WideMapping);
        // Closing flushes the text to disk before the constructor of Juno5 reads it.
        file.close();
        // The working directory belongs to the whole process, so it is put back right after
        // construction. Otherwise later tests would run in a temporary folder that is removed with
        // the fixture.
        const QString here = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
        SystemTypeConfig config;
        config.SystemType = "Default";
        m_sensor = std::make_unique<Juno5>(m_device, config, IncPlatine);
        ASSERT_TRUE(QDir::setCurrent(here));
        ASSERT_NE(m_sensor->GetMapping(0), nullptr);
        ASSERT_EQ(m_sensor->GetMapping(0)->at("KGVPRES").RegisterLen, 32) << "the wide mapping was loaded";
    }

    QTemporaryDir m_dir;
    std::shared_ptr<FakeDevice> m_device = std::make_shared<FakeDevice>();
    std::unique_ptr<Juno5> m_sensor;
};

} // namespace

TEST_P(Juno5WideFields, GiveDefinedResults)
{
    m_device->registers = GetParam().registers;
    m_device->eeprom = GetParam().eeprom;
    // Starts as the opposite of the expected flag, so a call that leaves it untouched fails.
    bool available = !GetParam().available;
    double value = 0;
    if (GetParam().health) {
        value = m_sensor->GetHealth(GetParam().name, &available);
        EXPECT_NEAR(value, GetParam().expected, 1e-4);
    } else {
        // For a register read the flag is the ok of the conversion, false for the empty text of a
        // failed read.
        value = m_sensor->ReadRegister(GetParam().name).toUInt(&available);
        EXPECT_EQ(value, GetParam().expected);
    }
    EXPECT_EQ(available, GetParam().available);
    EXPECT_TRUE(std::isfinite(value));
}

// The wide mapping has no Factor or KETAVINI, so the gain correction is 0 and the amplitudes use
// the register value alone. In the AmplitudeSin row the divisor 255 - (reference + 70) is far
// below zero, so no value is available. AmplitudeCos ends just below -60, since 32768 is tiny
// against its reference. dCO takes off 2048 at this width too: 2147483648 - 2048 = 2147481600.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Juno5WideFields,
    ::testing::Values(
        // 0x80008000 in both: the reference lies beyond the 511 the formula divides by.
        WideCase{"every word 0x8000", "Phase", true,
                 {{0x10, 0x8000}, {0x12, 0x8000}, {0x30, 0x8000}}, {{0x10, 0x8000}, {0x11, 0x8000}}, 0, false},
        // EEPROM 0x7FFFFFFF, register 0x80007FFF: deviations of 32768, far outside the reserve.
        WideCase{"deviations of 32768", "FunctionalReserve", true,
                 {{0x20, 0x7FFF}, {0x22, 0x8000}, {0x24, 0x7FFF}, {0x26, 0x8000}},
                 {{0x20, 0xFFFF}, {0x21, 0x7FFF}, {0x22, 0xFFFF}, {0x23, 0x7FFF}}, 0, true},
        WideCase{"register 32768 above a reference near the top", "AmplitudeSin", true,
                 {{0x24, 0x7FFF}, {0x26, 0x8000}}, {{0x22, 0xFFFF}, {0x23, 0x7FFF}}, 0, false},
        // Register 0x7FFFFFFF, EEPROM 0x80007FFF: (v - q) / q * 40 - 60 with q = e - 70.
        WideCase{"register 32768 below its reference", "AmplitudeCos", true, {{0x20, 0xFFFF}, {0x22, 0x7FFF}},
                 {{0x20, 0x7FFF}, {0x21, 0x8000}}, (2147483647.0 - 2147516345.0) / 2147516345.0 * 40 - 60, true},
        WideCase{"0x80000000", "dCO", false, {{0x40, 0x0000}, {0x42, 0x8000}}, {}, 0x80000000u - 2048.0, true}));
