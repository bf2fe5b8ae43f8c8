// The shipped mapping document: every name the program uses is there, in its
// group, with the kind of field it is accessed through, and no two fields of
// one address space share a bit.
#include "CipherContainer.h"
#include "FakeDevice.h"
#include "Mapper.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <tuple>

namespace {

enum Access { Reg = 1, Eep = 2, Both = 3 };

struct Use {
    const char* group;
    Access access;
    std::vector<const char*> names;
};

const Use Uses[] = {
    {"JUNO5_Params", Eep, {"LabelIdentifier", "LabelVersion", "KBASE", "CalibNotSet", "CalibDay", "CalibMonth",
                           "CalibYear"}},
    {"JUNO5_Params", Both, {"KGVPRES", "KGVPREC", "KOMPS", "KOMPC", "KDTAPHIF", "KETAVINI", "KACOS", "KASIN",
                            "KOCOS", "KOSIN", "KGVCPRE", "KGVSPRE", "KGVRIPRE", "KDTAPHIG"}},
    {"JUNO5_Params", Reg, {"Factor", "OvFIAS", "OvFIAC", "OvFIOS", "OvFIOC", "OvFIPH", "OvSPAO", "OvSPPH",
                           "ID/REVISION", "Mode", "Sign", "AK OVFL", "Error", "dCO", "dSO", "dCA", "dSA", "dPH",
                           "InternalTemp", "ExternalTemp", "AnaSwi", "KOffsAmpRI", "C90", "C135", "C180", "Cos",
                           "Sin", "AO_ERROR", "AO_MODE", "DO_ERROR"}},
    // The EEPROM tab's fields.
    {"JUNO5_Params", Eep, {"KERR_MASK", "Cnf_ClkDiv", "Cfg2", "KMAFLEN", "KDKCFG", "KTB_DEMCK", "KAKFEED",
                           "KTB1[15:14]", "KTB2[3:0]", "KTB_POSOUT", "KANOUT_THETA3", "KTB2[15:7]", "KTB3[3:0]",
                           "KAKREL", "KAKDIF", "KXSELAC", "KDEMCKC", "KDEMCKS", "KFDIVCFG", "KDEMCFG", "KAKCFG",
                           "PI_AFEIN", "PI_AGROB", "KAKSCA", "KAKSSA", "KAKSCO", "KAKSSO", "KAKSPH", "PI_OFFSET",
                           "PI_PHASE", "KAOMAXF", "KPHMAXF", "KDEMCKRI", "KARI", "KORI", "KDOCFG", "KDOFRQ",
                           "KDO_025", "KRES", "KHYST", "KMXCNTS", "KMXCNTB", "KDODLY", "KANOUTCFG", "KANOP1",
                           "KANOP2", "KANOP3", "KANOP4", "KANOPHY", "KANOMODE", "KANOUTOS", "KANOUTOC",
                           "KANOUTAM", "KANOUTCS", "KINVRI", "KRIFIX", "KANOUTRIF", "KDTRI1", "KDTRIFQ",
                           "KDTRI2", "KRILVLL", "KRILVLH", "KETACFG", "KETAPEGEL", "BQSOLL", "KETASWAK",
                           "KETASOVL", "KETAPOSDLT", "KETAOBST", "KETADELAY", "KETASTEP", "KTS_MODE",
                           "KTS_SCOUT", "KTS_EV0", "KTS_EV128", "KTS_EV256", "KTS_SOCFG", "KWB-MODE",
                           "WB_Abgleich", "DisConditEraWB", "KWB_VCOMP", "KWB_BUFFER1", "KWB_BUFFER2",
                           "KWB_BUFFER3", "KWB_BUFFER4"}},
    {"Label_Version_1", Eep, {"ProductType", "Electronic", "ExtendedProductType", "Teilungsperiode",
                              "Performance", "MountMarginMinimum", "MountMarginNominal", "MountMarginMaximum",
                              "Interface", "InterfaceExtension", "ReferenceMark", "Interpolation",
                              "FunctionalSafety", "Strichzahl"}},
    {"FPGA_Params_NIVO", Reg, {"FreezeRegister", "LinearRotaryBit", "PulsePerRev_L", "PulsePerRev_H",
                               "PulsePerRev", "PitchesPerRevolution", "POS_INTERFACE", "POS_INTERFACE_OFF",
                               "POS_INTERN", "POS_INTERN_OFF", "POS_RIDIG_HIGH1", "POS_RIDIG_HIGH2",
                               "INTERFACE_ALARM_BITS", "RI_DISTANCE_ERROR", "RI_MISSING_ERROR",
                               "EEP_CHK_SUMM_ERROR", "RI_CROSSED"}},
    {"FPGA_Params_CARDO", Reg, {"FreezeRegister", "FW_Revision", "PulsesPerPitch", "LinearRotaryBit",
                                "PitchesPerRevolutionScaled", "PitchesPerRevolutionUnscaled", "POS1_POSTSCALE",
                                "POS2_POSTSCALE", "POS1_PRESCALE", "POS2_PRESCALE", "STATUS_INTERN",
                                "STATUS_INTERFACE", "INIT_CHAIN", "ANA_SWITCH", "THETA4", "CFG_HYST",
                                "KGVPRECS_MAX", "EMITTER_ENABLE_EM1", "EMITTER_ENABLE_EM2", "PRC_CODE_EM1",
                                "PRC_CODE_EM2", "ABS_POS_EM1", "ABS_POS_EM2"}},
    {"FPGA_Params_DVX", Reg, {"FreezeRegister", "cumm_head_diff", "exc_total_pos", "ri_abst", "ri_valid",
                              "diff_ri", "sync_en", "ERROR", "INCFG", "TOTAL_PITCHES", "FW_Revision",
                              "HW_Revision", "STATUS_INTERN", "INIT_CHAIN", "dac_overflow", "J51_THETA3",
                              "J51_RIDIG", "J51_PERIND", "J51_FunctionalReserveIncBWZ",
                              "J51_FunctionalReserveIndicator", "J51_KGVPRECS_MAX", "J51_CFG_HYST", "diff_akt",
                              "diff12", "J52_THETA3", "J52_RIDIG", "J52_PERIND", "J52_FunctionalReserveIncBWZ",
                              "J52_FunctionalReserveIndicator", "J52_KGVPRECS_MAX", "J52_CFG_HYST",
                              "DVX_THETA3", "DVX_RIDIG", "SYNC_EN", "OUT_THETA3", "OUT_RIDIG", "FLKOD", "STREF",
                              "INDEFF", "ERROR_DISABLE", "KANOUTCFG", "KANOUTOS", "KANOUTOC", "KANOUTAS",
                              "KANOUTAC", "KBASE", "KDOCFG", "KHYST", "KDORID", "KRES", "KMXCNTS", "KMXCNTB"}},
    {"EEPROM_Params_DVX", Eep, {"STREF", "INDIFF"}},
};

const char* const Groups[] = {"JUNO5_Params",    "Label_Version_1", "FPGA_Params_NIVO",
                              "FPGA_Params_CARDO", "FPGA_Params_DVX", "EEPROM_Params_DVX"};

struct DocumentTest : ::testing::TestWithParam<std::string> {
    FakeDevice device;
    Mapper mapper{&device};
    std::map<std::string, ParameterMap> groups;

    void SetUp() override
    {
        ASSERT_TRUE(mapper.LoadConfiguration(GetParam()));
        for (const char* g : Groups) {
            ASSERT_TRUE(mapper.LoadMapping(g)) << g;
            ASSERT_TRUE(mapper.ReturnMapping(g, groups[g]));
        }
    }
};

TEST_P(DocumentTest, EveryUsedNameIsThereWithItsField)
{
    for (const Use& use : Uses) {
        const ParameterMap& map = groups[use.group];
        for (const char* name : use.names) {
            auto it = map.find(name);
            ASSERT_NE(it, map.end()) << use.group << ": " << name;
            const ParameterInfo& p = it->second;
            EXPECT_EQ(p.Group, use.group) << name;
            if (use.access & Reg) {
                EXPECT_TRUE(p.RegisterAddress >= 0 && p.RegisterLen > 0) << use.group << ": " << name;
            }
            if (use.access & Eep) {
                EXPECT_TRUE(p.EEPromSlot >= 0 && p.EEPromBitLen > 0) << use.group << ": " << name;
            }
        }
    }
}

TEST_P(DocumentTest, WidthsTheProgramReliesOn)
{
    struct Case {
        const char* group;
        const char* name;
        int registerLen, eepromLen; // -1: not checked
    };
    const Case cases[] = {
        {"JUNO5_Params", "LabelIdentifier", -1, 32}, {"JUNO5_Params", "KDTAPHIF", 9, 9},
        {"JUNO5_Params", "KGVPREC", 8, 8},           {"JUNO5_Params", "Factor", 8, -1},
        {"JUNO5_Params", "dCO", 11, -1},             {"JUNO5_Params", "OvFIAS", 2, -1},
        {"JUNO5_Params", "Mode", 2, -1},             {"JUNO5_Params", "InternalTemp", 16, -1},
        {"FPGA_Params_CARDO", "POS1_POSTSCALE", 32, -1}, {"FPGA_Params_NIVO", "INTERFACE_ALARM_BITS", 8, -1},
        {"FPGA_Params_CARDO", "STATUS_INTERFACE", 16, -1}, {"FPGA_Params_DVX", "cumm_head_diff", 16, -1},
        {"FPGA_Params_DVX", "exc_total_pos", 32, -1}, {"EEPROM_Params_DVX", "STREF", -1, 16},
    };
    for (const Case& c : cases) {
        const ParameterInfo& p = groups[c.group].at(c.name);
        if (c.registerLen >= 0) {
            EXPECT_EQ(p.RegisterLen, c.registerLen) << c.name;
        }
        if (c.eepromLen >= 0) {
            EXPECT_EQ(p.EEPromBitLen, c.eepromLen) << c.name;
        }
    }
    // Written FPGA fields sit in the low byte (only that byte is written).
    for (const char* g : {"FPGA_Params_NIVO", "FPGA_Params_CARDO", "FPGA_Params_DVX"}) {
        const ParameterInfo& freeze = groups[g].at("FreezeRegister");
        EXPECT_LE(freeze.RegisterOffset + freeze.RegisterLen, 8) << g;
    }
    const ParameterInfo& error = groups["FPGA_Params_DVX"].at("ERROR");
    EXPECT_LE(error.RegisterOffset + error.RegisterLen, 8);
}

// Each field is at least as wide as the largest value the program reads or
// writes through it (a value shown as 32 bits, a code that must be able to
// hold an invalid value, a bit the program tests).
TEST_P(DocumentTest, FieldsHoldTheValuesTheProgramUses)
{
    struct Case {
        const char* group;
        const char* name;
        int registerBits, eepromBits; // at least; 0: not checked
    };
    const Case cases[] = {
        {"JUNO5_Params", "LabelVersion", 0, 4},      // version 11 must be seen
        {"JUNO5_Params", "KBASE", 0, 2},             // 2 is an invalid base
        {"JUNO5_Params", "CalibNotSet", 0, 1},       {"JUNO5_Params", "CalibDay", 0, 5},
        {"JUNO5_Params", "CalibMonth", 0, 4},        {"JUNO5_Params", "CalibYear", 0, 7},
        {"JUNO5_Params", "KETAVINI", 0, 8},          {"JUNO5_Params", "Mode", 2, 0},
        {"JUNO5_Params", "Sign", 2, 0},              {"JUNO5_Params", "AK OVFL", 2, 0},
        {"JUNO5_Params", "Error", 2, 0},             {"JUNO5_Params", "OvFIPH", 2, 0},
        {"JUNO5_Params", "ExternalTemp", 16, 0},     {"Label_Version_1", "ProductType", 0, 3},
        {"Label_Version_1", "Interface", 0, 5},      {"FPGA_Params_NIVO", "RI_CROSSED", 2, 0},
        {"FPGA_Params_NIVO", "POS_RIDIG_HIGH2", 32, 0}, {"FPGA_Params_CARDO", "PulsesPerPitch", 18, 0},
        {"FPGA_Params_CARDO", "PitchesPerRevolutionUnscaled", 18, 0},
        {"FPGA_Params_CARDO", "POS2_PRESCALE", 32, 0}, {"FPGA_Params_CARDO", "STATUS_INTERN", 9, 0},
        {"FPGA_Params_CARDO", "INIT_CHAIN", 11, 0},  {"FPGA_Params_CARDO", "THETA4", 15, 0},
        {"FPGA_Params_CARDO", "ANA_SWITCH", 2, 0},   {"FPGA_Params_CARDO", "EMITTER_ENABLE_EM2", 2, 0},
        {"FPGA_Params_CARDO", "ABS_POS_EM2", 16, 0}, {"FPGA_Params_DVX", "diff_ri", 16, 0},
        {"FPGA_Params_DVX", "TOTAL_PITCHES", 16, 0}, {"FPGA_Params_DVX", "INCFG", 2, 0},
        {"FPGA_Params_DVX", "FW_Revision", 3, 0},    {"EEPROM_Params_DVX", "INDIFF", 0, 1},
    };
    for (const Case& c : cases) {
        const ParameterInfo& p = groups[c.group].at(c.name);
        EXPECT_GE(p.RegisterLen, c.registerBits) << c.group << ": " << c.name;
        EXPECT_GE(p.EEPromBitLen, c.eepromBits) << c.group << ": " << c.name;
    }
    // Calibration captures these registers and stores each in the EEPROM field of the same name.
    for (const char* name : {"KOMPC", "KOMPS", "KGVPREC", "KGVPRES", "KACOS", "KASIN", "KOCOS", "KOSIN", "KDTAPHIF"}) {
        const ParameterInfo& p = groups["JUNO5_Params"].at(name);
        EXPECT_EQ(p.RegisterLen, p.EEPromBitLen) << name;
        EXPECT_LE(p.EEPromBitOffset + p.EEPromBitLen, 16) << name; // one word per write
    }
    const ParameterInfo& stref = groups["EEPROM_Params_DVX"].at("STREF");
    EXPECT_EQ(stref.EEPromBitOffset, 0); // bit 15 of the value is the stored flag
}

// One bit of one address space.
using Bit = std::tuple<std::string, int, int>;

TEST_P(DocumentTest, NoTwoFieldsShareABitAndReservedPlacesStayFree)
{
    std::map<Bit, std::string> owner;
    auto claim = [&](const std::string& space, int first, int offset, int length, int wordBits, int step,
                     const std::string& who) {
        for (int b = offset; b < offset + length; ++b) {
            const Bit bit{space, first + (b / wordBits) * step, b % wordBits};
            auto inserted = owner.emplace(bit, who);
            EXPECT_TRUE(inserted.second) << who << " overlaps " << inserted.first->second << " in " << space
                                         << " at " << std::get<1>(bit) << " bit " << std::get<2>(bit);
        }
    };
    for (const auto& g : groups) {
        // The ASIC EEPROM is shared by the ASIC and label groups; each FPGA group is its own board.
        const bool asic = g.first == "JUNO5_Params" || g.first == "Label_Version_1";
        const bool ext = g.first == "EEPROM_Params_DVX";
        for (const auto& entry : g.second) {
            const ParameterInfo& p = entry.second;
            const std::string who = g.first + "/" + entry.first;
            if (p.RegisterAddress >= 0 && p.RegisterLen > 0)
                claim(asic ? "asic registers" : g.first, p.RegisterAddress, p.RegisterOffset, p.RegisterLen, 16,
                      asic ? 2 : 1, who);
            if (p.EEPromSlot >= 0 && p.EEPromBitLen > 0)
                claim(asic ? "asic eeprom" : g.first + " eeprom", p.EEPromSlot, p.EEPromBitOffset, p.EEPromBitLen,
                      ext ? 8 : 16, 1, who);
        }
    }
    std::vector<int> reservedRegisters = {0x08};
    for (int a = 0x50; a <= 0x53; ++a)
        reservedRegisters.push_back(a);
    for (int a = 0x70; a <= 0x74; ++a)
        reservedRegisters.push_back(a);
    for (int a : reservedRegisters)
        for (int b = 0; b < 16; ++b)
            EXPECT_EQ(owner.count(Bit{"asic registers", a, b}), 0u) << "register " << a;
    for (int w = 130; w <= 139; ++w)
        for (int b = 0; b < 16; ++b)
            EXPECT_EQ(owner.count(Bit{"asic eeprom", w, b}), 0u) << "packed label word " << w;
}

// The plain source and the container built from it.
INSTANTIATE_TEST_SUITE_P(Files, DocumentTest,
                         ::testing::Values(testfiles::MappingSource(), std::string("Qt5Nnp.dll")));

} // namespace
