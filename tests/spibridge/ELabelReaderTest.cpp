#include "ELabelReader.h"
#include "FakeDevice.h"
#include "LabelFields.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const std::string MappingFile = "Qt5Nnp.dll"; // built beside the tests

struct LabelTest : ::testing::Test {
    FakeDevice device;
    LabelFields fields{MappingFile, &device};

    void SetUp() override
    {
        ASSERT_TRUE(fields.Ok());
        // A valid label: a linear TSXA head, version 2.
        Set("LabelIdentifier", 0x4C004B45);
        Set("LabelVersion", 2);
        Set("ProductType", 4);
        Set("ExtendedProductType", 2);
        Set("Teilungsperiode", 1);
        Set("Interface", 0);
        Set("Strichzahl", 36000);
    }
    void Set(const std::string& name, uint32_t value) { ASSERT_TRUE(fields.Put(name, value, device.eeprom)) << name; }
};

using WGetter = std::function<std::wstring(ELabelReader&, bool*)>;

struct CodeCase {
    const char* field;
    unsigned code;
    const wchar_t* text;
    bool ok;
};

void CheckCodes(LabelTest& t, const WGetter& getter, const std::vector<CodeCase>& cases)
{
    for (const CodeCase& c : cases) {
        t.Set(c.field, c.code);
        ELabelReader reader(&t.device, MappingFile);
        ASSERT_FALSE(reader.GetLabelLoadError());
        bool ok = !c.ok;
        EXPECT_EQ(getter(reader, &ok), c.text) << c.field << " " << c.code;
        EXPECT_EQ(ok, c.ok) << c.field << " " << c.code;
        getter(reader, nullptr); // a null ok pointer is accepted
    }
}

TEST_F(LabelTest, PlainCodeTables)
{
    CheckCodes(*this, &ELabelReader::GetProductType,
               {{"ProductType", 0, L"TSX", true},   {"ProductType", 1, L"RDX", true},
                {"ProductType", 2, L"DVX", true},   {"ProductType", 3, L"BWQ", true},
                {"ProductType", 4, L"TSXA", true},  {"ProductType", 5, L"RDXA", true},
                {"ProductType", 6, L"DVXA", true},  {"ProductType", 7, L"BWQA", true},
                {"ProductType", 8, L"Unknown value", false}});
    CheckCodes(*this, &ELabelReader::GetElectronic,
               {{"Electronic", 0, L"Unknown value", false},
                {"Electronic", 1, L"Small AK, external electronics", true},
                {"Electronic", 2, L"Integrated electronics", true},
                {"Electronic", 3, L"TSXA guided system", true}});
    CheckCodes(*this, &ELabelReader::GetTeilungsperiode,
               {{"Teilungsperiode", 0, L"500 \u00B5m", true},
                {"Teilungsperiode", 2, L"3000 \u00B5m", true},
                {"Teilungsperiode", 3, L"Unknown value", false}});
    CheckCodes(*this, &ELabelReader::GetPerformance,
               {{"Performance", 1, L"High Accuracy", true}, {"Performance", 3, L"Unknown value", false}});
    CheckCodes(*this, &ELabelReader::GetInterfaceExtension,
               {{"InterfaceExtension", 2, L"TTL", true}, {"InterfaceExtension", 3, L"Unknown value", false}});
    CheckCodes(*this, &ELabelReader::GetFunctionalSafety,
               {{"FunctionalSafety", 1, L"FA - Analogsignals (1 Vss)", true},
                {"FunctionalSafety", 2, L"Serial interfaces with FuSi", true},
                {"FunctionalSafety", 3, L"", false}});
    CheckCodes(*this, &ELabelReader::GetInterface,
               {{"Interface", 0, L"Endat 2.2", true},
                {"Interface", 7, L"DRIVE-CLiQ", true},
                {"Interface", 17, L"Fanuc Serial Interface - A Interface + 1 Vpp", true},
                {"Interface", 18, L"Unknown value", false},
                {"Interface", 255, L"Unknown value", false}});
}

TEST_F(LabelTest, ExtendedProductTypeByProductType)
{
    struct Case {
        unsigned type, code;
        const wchar_t* text;
        bool ok;
    };
    const Case cases[] = {
        {0, 0, L"TSX - standard", true},         {0, 1, L"Unknown value", false},
        {1, 0, L"RDX - outside", true},          {1, 1, L"RDX - inside", true},
        {1, 2, L"Unknown value", false},         {5, 0, L"RDXA - outside", true},
        {5, 1, L"RDXA - inside", true},          {4, 0, L"TSXA <= 9200", true},
        {4, 1, L"TSXA > 9200 <= 34200", true},   {4, 2, L"TSXA > 34200", true},
        {4, 3, L"Unknown value", false},         {2, 0, L"", false},
        {7, 0, L"", false},
    };
    for (const Case& c : cases) {
        Set("ProductType", c.type);
        Set("ExtendedProductType", c.code);
        ELabelReader reader(&device, MappingFile);
        bool ok = !c.ok;
        EXPECT_EQ(reader.GetExtendedProductType(&ok), c.text) << c.type << "/" << c.code;
        EXPECT_EQ(ok, c.ok) << c.type << "/" << c.code;
    }
}

TEST_F(LabelTest, ResolutionByProductType)
{
    struct Case {
        unsigned type, code;
        const wchar_t* text;
        bool ok;
    };
    const Case cases[] = {
        {5, 0, L"10 Bits (1024 Inc/Pitch)", true}, {5, 2, L"14 Bits (16384 Inc/Pitch)", true},
        {5, 3, L"", false},                        {4, 0, L"1000 Inc/Pitch", true},
        {4, 1, L"4000 Inc/Pitch", true},           {4, 2, L"10000 Inc/Pitch", true},
        {4, 3, L"", false},                        {1, 0, L"", false},
    };
    for (const Case& c : cases) {
        Set("ProductType", c.type);
        Set("Interpolation", c.code);
        ELabelReader reader(&device, MappingFile);
        bool ok = !c.ok;
        EXPECT_EQ(reader.GetResolution(&ok), c.text) << c.type << "/" << c.code;
        EXPECT_EQ(ok, c.ok);
    }
}

TEST_F(LabelTest, ReferenceMarkByVersionAndProductType)
{
    struct Case {
        unsigned version, type, code;
        const wchar_t* text;
        bool ok;
    };
    const wchar_t* unknown = L"Unkown value";
    const Case cases[] = {
        {0, 0, 0, L"Square Pulse linked (90\u00B0 el.)", true},
        {1, 1, 1, L"Square Pulse (360\u00B0 el.)", true},
        {1, 1, 3, unknown, false},
        {1, 2, 0, unknown, false},
        {2, 1, 3, L"Reference mark every period", true},
        {2, 2, 0, L"Square Pulse linked (90\u00B0 el.)", true},
        {2, 2, 2, unknown, false},
        {2, 0, 1, L"Square Pulse (360\u00B0 el.) with/without Limit Switch", true},
        {2, 0, 2, L"Limit Switch", true},
        {2, 0, 3, L"Reference mark every period", true},
        {2, 3, 0, unknown, false},
        {3, 0, 0, unknown, false},
    };
    for (const Case& c : cases) {
        Set("LabelVersion", c.version);
        Set("ProductType", c.type);
        Set("ReferenceMark", c.code);
        ELabelReader reader(&device, MappingFile);
        bool ok = !c.ok;
        EXPECT_EQ(reader.GetReferenceMark(&ok), c.text) << c.version << "/" << c.type << "/" << c.code;
        EXPECT_EQ(ok, c.ok);
    }
}

TEST_F(LabelTest, VersionAndIdentifierChecks)
{
    struct Case {
        unsigned version;
        bool loadError, versionError;
        const wchar_t* versionText;
    };
    const Case cases[] = {
        {0, false, false, L"1"}, {4, false, false, L"5"}, {5, false, true, L"6"},
        {10, false, true, L"11"}, {11, true, true, L"12"},
    };
    for (const Case& c : cases) {
        Set("LabelVersion", c.version);
        ELabelReader reader(&device, MappingFile);
        EXPECT_EQ(reader.GetLabelLoadError(), c.loadError) << c.version;
        EXPECT_EQ(reader.GetLabelVersionError(), c.versionError) << c.version;
        bool ok = false;
        EXPECT_EQ(reader.GetLabelVersion(&ok), c.versionText);
        EXPECT_TRUE(ok);
    }
    // The two identifier words swapped.
    Set("LabelVersion", 2);
    Set("LabelIdentifier", 0x4B454C00);
    {
        ELabelReader reader(&device, MappingFile);
        EXPECT_TRUE(reader.GetLabelLoadError());
        bool ok = true;
        EXPECT_EQ(reader.GetProductType(&ok), L"");
        EXPECT_FALSE(ok);
    }
    // A blank EEPROM, an unreadable identifier and a missing mapping file.
    device.eeprom.clear();
    for (unsigned w = 0; w < 256; ++w)
        device.eeprom[w] = 0xFFFF;
    EXPECT_TRUE(ELabelReader(&device, MappingFile).GetLabelLoadError());
    Set("LabelIdentifier", 0x4C004B45);
    Set("LabelVersion", 2);
    EXPECT_FALSE(ELabelReader(&device, MappingFile).GetLabelLoadError());
    device.failEepromWords.insert(static_cast<unsigned>(fields.Find("LabelIdentifier")->EEPromSlot));
    EXPECT_TRUE(ELabelReader(&device, MappingFile).GetLabelLoadError());
    device.failEepromWords.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(ELabelReader(&device, "no_such_mapping.dll").GetLabelLoadError());
    ::testing::internal::GetCapturedStderr();
}

TEST_F(LabelTest, NumberFields)
{
    Set("Strichzahl", 0x12345678);
    Set("MountMarginMinimum", 120);
    Set("MountMarginNominal", 250);
    Set("MountMarginMaximum", 65535);
    ELabelReader reader(&device, MappingFile);
    bool ok = false;
    EXPECT_EQ(reader.GetStrichzahl(&ok), 0x12345678u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(reader.GetMountMarginMinimalValue(&ok), 120u);
    EXPECT_EQ(reader.GetMountMarginNominalValue(&ok), 250u);
    EXPECT_EQ(reader.GetMountMarginMaximumValue(nullptr), 65535u);
    device.failEepromWords.insert(static_cast<unsigned>(fields.Find("Strichzahl")->EEPromSlot));
    EXPECT_EQ(reader.GetStrichzahl(&ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(reader.CompleteRead());
}

TEST_F(LabelTest, PackedArea)
{
    device.eeprom[130] = 0x4142;
    device.eeprom[131] = 0x4344;
    device.eeprom[133] = 0x5300;
    device.eeprom[134] = 0x0000;
    device.eeprom[135] = 0x0130;
    // ID: "XY", 0x0001E240 = 123456, "Z9"
    device.eeprom[136] = 0x5859;
    device.eeprom[137] = 0x0001;
    device.eeprom[138] = 0xE240;
    device.eeprom[139] = 0x5A39;
    ELabelReader reader(&device, MappingFile);
    bool ok = false;
    EXPECT_EQ(reader.GetLabel(&ok), "ABCD");
    EXPECT_TRUE(ok);
    const int reads = device.eepromReads;
    EXPECT_EQ(reader.GetSerialNumber(&ok), "S10");
    EXPECT_EQ(reader.GetSerialNumber(nullptr), "S10");
    EXPECT_EQ(reader.GetID(&ok), "XY123456Z9");
    EXPECT_EQ(device.eepromReads, reads); // read once only

    device.failEepromWords.insert(137);
    ELabelReader failing(&device, MappingFile);
    try {
        failing.GetSerialNumber(&ok);
        ADD_FAILURE() << "no exception";
    } catch (const char* message) {
        EXPECT_STREQ(message, "Unable to read EEPROM");
    }
}

} // namespace
