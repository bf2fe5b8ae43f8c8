#include "CipherContainer.h"
#include "ContainerKey.h"
#include "FakeDevice.h"
#include "Mapper.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace testfiles;

namespace {

// A parameter element; the attribute text can be replaced for bad-input cases.
std::string Param(const std::string& name, const std::string& ra, const std::string& ro, const std::string& rl,
                  const std::string& es = "-1", const std::string& eo = "0", const std::string& el = "0")
{
    return "<P Group=\"G\" Parameter=\"" + name + "\" RegisterAddress=\"" + ra + "\" RegisterOffset=\"" + ro +
           "\" RegisterLen=\"" + rl + "\" EEPromSlot=\"" + es + "\" EEPromBitOffset=\"" + eo +
           "\" EEPromBitLen=\"" + el + "\"/>";
}

// Fields at the word edges of every address space.
const std::string TestDocument =
    "<INI>\n<Regs>\n" + Param("Low", "0x10", "0", "1") + "\n" + Param("Top", "0x10", "15", "1") + "\n" +
    Param("Whole", "0x12", "0", "16") + "\n" + Param("Middle", "0x14", "4", "4") + "\n" +
    Param("Span", "0x20", "12", "8") + "\n" + Param("Wide", "0x30", "0", "32") + "\n" +
    Param("EepOnly", "-1", "0", "0", "5", "3", "3") + "\n" + Param("EepWide", "-1", "0", "0", "6", "0", "32") +
    "\n" + Param("EepTop", "-1", "0", "0", "9", "14", "2") + "\n" +
    Param("EepBit0", "-1", "0", "0", "10", "0", "1") + "\n" + Param("EepBit15", "-1", "0", "0", "10", "15", "1") +
    "\n" + Param("EepFull", "-1", "0", "0", "11", "0", "16") + "\n" + Param("Case", "0x40", "0", "8") + "\n" +
    Param("CASE", "0x41", "0", "8") + "\n" + Param("Hex", "0x10", "0", "16") + "\n" +
    Param("Dec", "16", "0", "16") + "\n" + Param("Oct", "020", "0", "16") + "\n" +
    "</Regs>\n<Fpga>\n" + Param("Freeze", "0x00", "0", "8") + "\n" + Param("HighByte", "0x01", "8", "8") +
    "\n" + Param("Pos", "0x10", "0", "32") + "\n" + "</Fpga>\n<Ext>\n" +
    Param("Ref", "-1", "0", "0", "0x10", "0", "16") + "\n" + Param("Nibble", "-1", "0", "0", "0x20", "6", "4") +
    "\n</Ext>\n<Other>\n" + Param("OnlyHere", "0x50", "0", "4") + "\n</Other>\n</INI>\n";

struct MapperTest : ::testing::Test {
    std::string file = ScratchFile("mapper");
    FakeDevice device;
    Mapper mapper{&device};

    void SetUp() override
    {
        WriteText(file, TestDocument);
        ASSERT_TRUE(mapper.LoadConfiguration(file));
        ASSERT_TRUE(mapper.LoadMapping("Regs"));
    }
    void TearDown() override { std::remove(file.c_str()); }

    // Runs f with standard error captured and returns what it printed.
    template <typename F>
    static std::string Stderr(F f)
    {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST(CiLessTest, OrdersBytewiseIgnoringCase)
{
    ci_less less;
    struct Case {
        const char* a;
        const char* b;
        bool aFirst, bFirst;
    };
    const Case cases[] = {
        {"kgvprec", "KGVPREC", false, false}, {"KGVPREC", "KGVPRES", true, false}, {"abc", "abcd", true, false},
        {"", "a", true, false},               {"B", "a", false, true},            {"a_b", "aB", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(less(c.a, c.b), c.aFirst) << c.a << " < " << c.b;
        EXPECT_EQ(less(c.b, c.a), c.bFirst) << c.b << " < " << c.a;
    }
    // Lower-casing happens before the byte compare: "Z" becomes 'z' (0x7A) > '[' (0x5B).
    EXPECT_FALSE(less("Z", "["));
    EXPECT_TRUE(less("[", "Z"));
    ParameterMap map;
    map["KGVPREC"].RegisterAddress = 1;
    EXPECT_EQ(map.count("kgvPrec"), 1u);
}

TEST_F(MapperTest, RegisterFieldsAtWordEdges)
{
    struct Case {
        const char* name;
        std::map<unsigned, uint16_t> regs;
        unsigned expected;
    };
    const Case cases[] = {
        {"Low", {{0x10, 0xFFFE}}, 0},
        {"Low", {{0x10, 0x0001}}, 1},
        {"Top", {{0x10, 0x8000}}, 1},
        {"Top", {{0x10, 0x7FFF}}, 0},
        {"Whole", {{0x12, 0xBEEF}}, 0xBEEF},
        {"Middle", {{0x14, 0x0AB0}}, 0xB},
        // offset 12, length 8: bits 12..19 of (reg 0x22 << 16 | reg 0x20)
        {"Span", {{0x20, 0xA000}, {0x22, 0x000B}}, 0xBA},
        {"Wide", {{0x30, 0x5678}, {0x32, 0x1234}}, 0x12345678},
        {"case", {{0x40, 0x11}, {0x41, 0x22}}, 0x11}, // first of two names differing in case wins
        {"HEX", {{0x10, 7}}, 7},
        {"dec", {{0x10, 7}}, 7},
        {"oCT", {{0x10, 7}}, 7},
    };
    for (const Case& c : cases) {
        device.registers = c.regs;
        unsigned value = 0xDEAD;
        ASSERT_TRUE(mapper.ReadRegister(c.name, &value)) << c.name;
        EXPECT_EQ(value, c.expected) << c.name;
    }
}

TEST_F(MapperTest, EepromFpgaAndExternalReads)
{
    device.eeprom = {{5, 0x0028}, {6, 0xCDEF}, {7, 0x89AB}, {9, 0xC000}};
    unsigned v = 0;
    ASSERT_TRUE(mapper.ReadEEProm("EepOnly", &v));
    EXPECT_EQ(v, 5u); // bits 3..5 of 0x0028
    ASSERT_TRUE(mapper.ReadEEProm("EepWide", &v));
    EXPECT_EQ(v, 0x89ABCDEFu); // low word first
    ASSERT_TRUE(mapper.ReadEEProm("EepTop", &v));
    EXPECT_EQ(v, 3u);

    ASSERT_TRUE(mapper.LoadMapping("Fpga"));
    device.fpga = {{0x10, 0xFFFF}, {0x11, 0xFFFF}};
    ASSERT_TRUE(mapper.ReadFpga("Pos", &v));
    EXPECT_EQ(v, 0xFFFFFFFFu); // second word at address + 1

    ASSERT_TRUE(mapper.LoadMapping("Ext"));
    device.ext = {{0x10, 0x34}, {0x11, 0x92}, {0x20, 0xC0}, {0x21, 0x03}};
    ASSERT_TRUE(mapper.ReadExtEEProm("Ref", &v));
    EXPECT_EQ(v, 0x9234u);
    ASSERT_TRUE(mapper.ReadExtEEProm("Nibble", &v));
    EXPECT_EQ(v, 0xFu); // bits 6..9 across the two bytes
}

TEST_F(MapperTest, EepromWritesAtWordEdges)
{
    struct Case {
        const char* name;
        uint16_t before, value, after;
    };
    const Case cases[] = {
        {"EepBit0", 0x0000, 1, 0x0001},  {"EepBit0", 0xFFFF, 0, 0xFFFE},  {"EepBit15", 0x0000, 1, 0x8000},
        {"EepBit15", 0xFFFF, 0, 0x7FFF}, {"EepFull", 0x1234, 0xFEDC, 0xFEDC}, {"EepFull", 0xFFFF, 0, 0x0000},
    };
    for (const Case& c : cases) {
        const unsigned word = std::string(c.name) == "EepFull" ? 11 : 10;
        device.eeprom[word] = c.before;
        ASSERT_TRUE(mapper.WriteEEProm(c.name, c.value)) << c.name;
        EXPECT_EQ(device.eeprom[word], c.after) << c.name << " " << c.value;
        unsigned back = 0xDEAD;
        ASSERT_TRUE(mapper.ReadEEProm(c.name, &back));
        EXPECT_EQ(back, c.value);
    }
}

TEST_F(MapperTest, WritesChangeOnlyTheirField)
{
    device.eeprom[9] = 0x1234;
    ASSERT_TRUE(mapper.WriteEEProm("EepTop", 2));
    EXPECT_EQ(device.eeprom[9], 0x9234); // bits 14..15 := 2, the rest kept
    EXPECT_EQ(device.eepromErases, 1);   // erased before the write

    device.eeprom[5] = 0xFFFF;
    ASSERT_TRUE(mapper.WriteEEProm("EepOnly", 0));
    EXPECT_EQ(device.eeprom[5], 0xFFC7);

    ASSERT_TRUE(mapper.LoadMapping("Fpga"));
    device.fpga[0] = 0xAB00;
    ASSERT_TRUE(mapper.WriteFPGA8("Freeze", 3));
    EXPECT_EQ(device.fpga[0], 0xAB03);

    ASSERT_TRUE(mapper.LoadMapping("Ext"));
    device.ext = {{0x20, 0x3F}, {0x21, 0xFC}};
    ASSERT_TRUE(mapper.WriteExtEEProm("Nibble", 0));
    EXPECT_EQ(device.ext[0x20], 0x3F);
    EXPECT_EQ(device.ext[0x21], 0xFC);
    ASSERT_TRUE(mapper.WriteExtEEProm("Nibble", 0xA));
    EXPECT_EQ(device.ext[0x20], 0xBF);
    EXPECT_EQ(device.ext[0x21], 0xFE);
    ASSERT_TRUE(mapper.WriteExtEEProm("Ref", 0x8123));
    EXPECT_EQ(device.ext[0x10], 0x23);
    EXPECT_EQ(device.ext[0x11], 0x81);
}

TEST_F(MapperTest, RefusedWritesTouchNothing)
{
    device.eeprom[5] = 0x0000;
    std::string err = Stderr([&] { EXPECT_FALSE(mapper.WriteEEProm("EepOnly", 8)); }); // 3 bits
    EXPECT_NE(err.find("Value too big for bitlength!"), std::string::npos);
    EXPECT_EQ(device.eepromErases, 0);
    EXPECT_EQ(device.eepromWrites, 0);
    // A 32-bit field cannot be written as one word.
    Stderr([&] { EXPECT_FALSE(mapper.WriteEEProm("EepWide", 1)); });
    EXPECT_EQ(device.eepromErases, 0);

    ASSERT_TRUE(mapper.LoadMapping("Fpga"));
    // Only the low byte of an FPGA register is written: a high-byte field is refused.
    Stderr([&] { EXPECT_FALSE(mapper.WriteFPGA8("HighByte", 1)); });
    EXPECT_EQ(device.fpgaWrites, 0);
}

TEST_F(MapperTest, LookupFailures)
{
    unsigned v = 0;
    std::string err = Stderr([&] { EXPECT_FALSE(mapper.ReadRegister("Nope", &v)); });
    EXPECT_EQ(err, "Parameter not found in parameter list: Nope");
    // A parameter without a register or EEPROM field.
    EXPECT_FALSE(mapper.ReadRegister("EepOnly", &v));
    EXPECT_FALSE(mapper.ReadEEProm("Low", &v));
    EXPECT_FALSE(mapper.WriteEEProm("Low", 0));

    // A group missing from the document leaves the active group usable.
    EXPECT_FALSE(mapper.LoadMapping("Missing"));
    EXPECT_TRUE(mapper.ReadRegister("Low", &v));

    // Only groups made active are returned.
    ParameterMap out;
    EXPECT_FALSE(mapper.ReturnMapping("Other", out));
    EXPECT_TRUE(mapper.ReturnMapping("Regs", out));
    EXPECT_EQ(out.count("whole"), 1u);

    // After a new load every access fails silently until a group is made active.
    ASSERT_TRUE(mapper.LoadConfiguration(file));
    err = Stderr([&] { EXPECT_FALSE(mapper.ReadRegister("Low", &v)); });
    EXPECT_EQ(err, "");
    EXPECT_FALSE(mapper.ReturnMapping("Regs", out));
    ASSERT_TRUE(mapper.LoadMapping("Other"));
    EXPECT_TRUE(mapper.ReadRegister("OnlyHere", &v));

    // The other access path is refused.
    Mapper bridgeMapper(static_cast<Spibridge*>(nullptr));
    std::vector<uint32_t> words;
    EXPECT_EQ(bridgeMapper.Read_JUNO5_Reg("Low", words), -1);
    EXPECT_FALSE(bridgeMapper.ReadRegister("Low", &v));
}

TEST_F(MapperTest, DuplicateNamesKeepTheFirstAndAreReported)
{
    const std::string err = Stderr([&] { ASSERT_TRUE(mapper.LoadConfiguration(file)); });
    EXPECT_NE(err.find("duplicate"), std::string::npos);
    EXPECT_NE(err.find(file), std::string::npos);
    EXPECT_NE(err.find("CASE"), std::string::npos);
}

// Every bad document is refused with a message naming the file and the
// element, and the mapping loaded before stays in force.
TEST_F(MapperTest, BadDocumentsKeepThePreviousMapping)
{
    const std::string bad = ScratchFile("mapper_bad");
    std::vector<uint8_t> container;
    ASSERT_TRUE(CipherContainer::Encode(TestDocument, container, ContainerKey::Current()));
    struct Case {
        const char* what;
        std::string text;
        const char* mentions; // besides the file name
    };
    const std::string missingLen =
        "<P Group=\"G\" Parameter=\"X\" RegisterAddress=\"1\" RegisterOffset=\"0\" EEPromSlot=\"-1\" "
        "EEPromBitOffset=\"0\" EEPromBitLen=\"0\"/>";
    const Case cases[] = {
        {"missing file", "", ""},
        {"3 bytes", "<I>", ""},
        {"truncated container", std::string(container.begin(), container.begin() + 30), "length"},
        {"not well formed", "<INI><Regs><P Parameter=\"x\"</Regs></INI>", "XML"},
        {"no INI root", "<ROOT><Regs/></ROOT>", "INI"},
        {"missing attribute", "<INI><Regs>" + missingLen + "</Regs></INI>", "RegisterLen"},
        {"non-numeric", "<INI><Regs>" + Param("X", "abc", "0", "8") + "</Regs></INI>", "RegisterAddress"},
        {"address too big", "<INI><Regs>" + Param("X", "0x100", "0", "8") + "</Regs></INI>", "X"},
        {"register length 0", "<INI><Regs>" + Param("X", "1", "0", "0") + "</Regs></INI>", "length"},
        {"register length 33", "<INI><Regs>" + Param("X", "1", "0", "33") + "</Regs></INI>", "length"},
        {"offset past the word", "<INI><Regs>" + Param("X", "1", "16", "1") + "</Regs></INI>", "offset"},
        {"negative offset", "<INI><Regs>" + Param("X", "1", "-1", "1") + "</Regs></INI>", "offset"},
        {"slot out of range", "<INI><Regs>" + Param("X", "-1", "0", "0", "65536", "0", "8") + "</Regs></INI>",
         "EEPROM"},
        {"EEPROM length 0", "<INI><Regs>" + Param("X", "-1", "0", "0", "3", "0", "0") + "</Regs></INI>", "EEPROM"},
        {"external byte offset", "<INI><EEPROM_Params_DVX>" + Param("X", "-1", "0", "0", "3", "8", "8") +
                                     "</EEPROM_Params_DVX></INI>", "EEPROM"},
        {"number out of int range", "<INI><Regs>" + Param("X", "99999999999", "0", "8") + "</Regs></INI>",
         "RegisterAddress"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(bad.c_str());
        if (std::string(c.what) != "missing file")
            WriteText(bad, c.text);
        const std::string err = Stderr([&] { EXPECT_FALSE(mapper.LoadConfiguration(bad)); });
        EXPECT_NE(err.find(bad), std::string::npos) << err;
        EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
        unsigned v = 0;
        device.registers[0x12] = 0x4321;
        EXPECT_TRUE(mapper.ReadRegister("Whole", &v));
        EXPECT_EQ(v, 0x4321u);
        EXPECT_TRUE(mapper.LoadMapping("Fpga"));
        EXPECT_TRUE(mapper.LoadMapping("Regs"));
    }
    std::remove(bad.c_str());
}

TEST_F(MapperTest, NumbersParseLikeStrtol)
{
    ParameterMap map;
    ASSERT_TRUE(mapper.ReturnMapping("Regs", map));
    EXPECT_EQ(map["Hex"].RegisterAddress, 16);
    EXPECT_EQ(map["Dec"].RegisterAddress, 16);
    EXPECT_EQ(map["Oct"].RegisterAddress, 16);

    const std::string other = ScratchFile("mapper_numbers");
    WriteText(other, "<INI><Regs>" + Param("Blank", "  +0x10zz", "0", "8") + Param("Neg", "-1", "0", "0") +
                         "</Regs></INI>");
    ASSERT_TRUE(mapper.LoadConfiguration(other));
    ASSERT_TRUE(mapper.LoadMapping("Regs"));
    ASSERT_TRUE(mapper.ReturnMapping("Regs", map));
    EXPECT_EQ(map["Blank"].RegisterAddress, 16);
    EXPECT_EQ(map["Neg"].RegisterAddress, -1);
    std::remove(other.c_str());
}

} // namespace
