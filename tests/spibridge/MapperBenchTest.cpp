// Every named parameter of the mapping read, and the writable ones written,
// through the bridge on every bench preset.
#include "BenchRig.h"
#include "Mapper.h"

#include <gtest/gtest.h>

namespace {

const char* FpgaGroup(vbench::BoardKind kind)
{
    switch (kind) {
    case vbench::BoardKind::IncInterface: return "FPGA_Params_NIVO";
    case vbench::BoardKind::AbsInterface: return "FPGA_Params_CARDO";
    case vbench::BoardKind::DualHead: return "FPGA_Params_DVX";
    default: return nullptr;
    }
}

struct NamedOnBench : ::testing::TestWithParam<std::string> {
    BenchRig rig;
    std::unique_ptr<Mapper> mapper;
    ParameterMap juno;

    void SetUp() override
    {
        ASSERT_TRUE(rig.Connect(GetParam()));
        mapper = std::make_unique<Mapper>(static_cast<DataInterface*>(rig.bridge.get()));
        ASSERT_TRUE(mapper->LoadConfiguration("Qt5Nnp.dll"));
        ASSERT_TRUE(mapper->LoadMapping("JUNO5_Params"));
        ASSERT_TRUE(mapper->ReturnMapping("JUNO5_Params", juno));
    }
};

TEST_P(NamedOnBench, EveryParameterReads)
{
    for (int head = 0; head < rig.Heads(); ++head) {
        ASSERT_TRUE(rig.bridge->SetJ5ID(static_cast<uint8_t>(head)));
        ASSERT_TRUE(mapper->LoadMapping("JUNO5_Params"));
        for (const auto& e : juno) {
            unsigned v = 0;
            if (e.second.RegisterAddress >= 0) {
                EXPECT_TRUE(mapper->ReadRegister(e.first, &v)) << e.first;
            }
            if (e.second.EEPromSlot >= 0) {
                EXPECT_TRUE(mapper->ReadEEProm(e.first, &v)) << e.first;
            }
        }
        ParameterMap label;
        ASSERT_TRUE(mapper->LoadMapping("Label_Version_1"));
        ASSERT_TRUE(mapper->ReturnMapping("Label_Version_1", label));
        for (const auto& e : label) {
            unsigned v = 0;
            EXPECT_TRUE(mapper->ReadEEProm(e.first, &v)) << e.first;
        }
    }
    if (const char* group = FpgaGroup(rig.kind)) {
        ParameterMap fpga;
        ASSERT_TRUE(mapper->LoadMapping(group));
        ASSERT_TRUE(mapper->ReturnMapping(group, fpga));
        for (const auto& e : fpga) {
            unsigned v = 0;
            EXPECT_TRUE(mapper->ReadFpga(e.first, &v)) << group << "/" << e.first;
        }
    }
    if (rig.kind == vbench::BoardKind::DualHead) {
        ASSERT_TRUE(mapper->LoadMapping("EEPROM_Params_DVX"));
        unsigned v = 0;
        EXPECT_TRUE(mapper->ReadExtEEProm("STREF", &v));
        EXPECT_TRUE(mapper->ReadExtEEProm("INDIFF", &v));
    }
}

// Each one-word EEPROM parameter takes two patterns and gives them back; the
// other bits of its word stay as they were.
TEST_P(NamedOnBench, EepromWritesKeepTheRestOfTheWord)
{
    vbench::Bench& bench = vbench::Bench::Instance();
    const int asic = rig.Heads() - 1; // on a dual head, the second ASIC
    ASSERT_TRUE(rig.bridge->SetJ5ID(static_cast<uint8_t>(asic)));
    for (const auto& e : juno) {
        const ParameterInfo& p = e.second;
        if (p.EEPromSlot < 0 || p.EEPromBitOffset + p.EEPromBitLen > 16)
            continue;
        const unsigned word = static_cast<unsigned>(p.EEPromSlot);
        const uint16_t mask = static_cast<uint16_t>(((1u << p.EEPromBitLen) - 1) << p.EEPromBitOffset);
        const uint16_t before = bench.AsicEeprom(0, asic, word);
        for (uint16_t pattern : {uint16_t(0xA5A5), uint16_t(0x5A5A)}) {
            const uint16_t value = static_cast<uint16_t>((pattern >> p.EEPromBitOffset) & (mask >> p.EEPromBitOffset));
            ASSERT_TRUE(mapper->WriteEEProm(e.first, value)) << e.first;
            unsigned back = 0;
            ASSERT_TRUE(mapper->ReadEEProm(e.first, &back));
            EXPECT_EQ(back, value) << e.first;
            EXPECT_EQ(bench.AsicEeprom(0, asic, word) & ~mask, before & ~mask) << e.first;
        }
        ASSERT_TRUE(mapper->WriteEEProm(e.first, static_cast<uint16_t>((before & mask) >> p.EEPromBitOffset)));
        EXPECT_EQ(bench.AsicEeprom(0, asic, word), before) << e.first;
    }
}

TEST_P(NamedOnBench, BoardWrites)
{
    vbench::Bench& bench = vbench::Bench::Instance();
    if (const char* group = FpgaGroup(rig.kind)) {
        ASSERT_TRUE(mapper->LoadMapping(group));
        const uint8_t freeze = rig.kind == vbench::BoardKind::DualHead ? 1 : 3;
        EXPECT_TRUE(mapper->WriteFPGA8("FreezeRegister", freeze));
        EXPECT_TRUE(mapper->WriteFPGA8("FreezeRegister", 0));
    }
    if (rig.kind == vbench::BoardKind::DualHead) {
        ASSERT_TRUE(mapper->LoadMapping("FPGA_Params_DVX"));
        EXPECT_TRUE(mapper->WriteFPGA8("ERROR", 1));
        ParameterMap ext;
        ASSERT_TRUE(mapper->LoadMapping("EEPROM_Params_DVX"));
        ASSERT_TRUE(mapper->ReturnMapping("EEPROM_Params_DVX", ext));
        const unsigned slot = static_cast<unsigned>(ext.at("STREF").EEPromSlot);
        const uint8_t neighbour = bench.ExtEeprom(0, slot + 2);
        ASSERT_TRUE(mapper->WriteExtEEProm("STREF", 0x8123));
        unsigned back = 0;
        ASSERT_TRUE(mapper->ReadExtEEProm("STREF", &back));
        EXPECT_EQ(back, 0x8123u);
        EXPECT_EQ(bench.ExtEeprom(0, slot), 0x23);
        EXPECT_EQ(bench.ExtEeprom(0, slot + 1), 0x81);
        ASSERT_TRUE(mapper->WriteExtEEProm("STREF", 0));
        ASSERT_TRUE(mapper->ReadExtEEProm("STREF", &back));
        EXPECT_EQ(back, 0u);
        EXPECT_EQ(bench.ExtEeprom(0, slot + 2), neighbour);
    }
}

TEST_P(NamedOnBench, DeviceFailuresAreFalse)
{
    vbench::Bench& bench = vbench::Bench::Instance();
    unsigned v = 0;
    bench.FailTransfers(1000, -1);
    EXPECT_FALSE(mapper->ReadRegister("KGVPREC", &v));
    EXPECT_FALSE(mapper->ReadEEProm("KGVPREC", &v));
    EXPECT_FALSE(mapper->WriteEEProm("KGVPREC", 1));
    bench.FailTransfers(0, 0);
    EXPECT_TRUE(mapper->ReadRegister("KGVPREC", &v));
}

// The low-level path gives the same values as the interface path.
TEST_P(NamedOnBench, BridgePathMatchesInterfacePath)
{
    Mapper low(rig.bridge.get());
    ASSERT_TRUE(low.LoadConfiguration("Qt5Nnp.dll"));
    ASSERT_TRUE(low.LoadMapping("JUNO5_Params"));
    for (const char* name : {"KGVPREC", "KDTAPHIF", "LabelIdentifier", "OvFIAC"}) {
        const ParameterInfo& p = juno.at(name);
        ASSERT_TRUE(rig.bridge->SetChipSelect(CS_J5));
        std::vector<uint32_t> out;
        unsigned expected = 0;
        if (p.RegisterAddress >= 0) {
            ASSERT_EQ(low.Read_JUNO5_Reg(name, out), 0) << name;
            ASSERT_TRUE(mapper->ReadRegister(name, &expected));
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0], expected) << name;
        }
        ASSERT_TRUE(rig.bridge->SetChipSelect(CS_J5));
        if (p.EEPromSlot >= 0) {
            ASSERT_EQ(low.Read_JUNO5_EEPROM(name, out), 0) << name;
            ASSERT_TRUE(mapper->ReadEEProm(name, &expected));
            EXPECT_EQ(out[0], expected) << name;
        }
    }
    // A low-level EEPROM write shows on the interface path; a value too big is refused.
    ASSERT_TRUE(rig.bridge->SetChipSelect(CS_J5));
    ASSERT_EQ(low.Write_JUNO5_EEPROM("CalibDay", {17}), 0);
    unsigned day = 0;
    ASSERT_TRUE(mapper->ReadEEProm("CalibDay", &day));
    EXPECT_EQ(day, 17u);
    ASSERT_TRUE(rig.bridge->SetChipSelect(CS_J5));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(low.Write_JUNO5_EEPROM("CalibDay", {32}), -2); // 5 bits
    ::testing::internal::GetCapturedStderr();

    std::vector<uint32_t> out;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(low.Read_JUNO5_Reg("NoSuchName", out), -2);
    ::testing::internal::GetCapturedStderr();
    unsigned v = 0;
    EXPECT_FALSE(low.ReadRegister("KGVPREC", &v)); // wrong path for this mapper
}

INSTANTIATE_TEST_SUITE_P(Presets, NamedOnBench, ::testing::Values("rdx", "tsxa", "dvx", "nivo", "blank"));

} // namespace
