// The label of every bench preset, read through the bridge.
#include "BenchRig.h"
#include "ELabelReader.h"

#include <gtest/gtest.h>

namespace {

struct HeadLabel {
    const wchar_t* productType;
    const wchar_t* electronic;
    const wchar_t* extendedType; // empty: not defined for the product type
    const wchar_t* grating;
    const wchar_t* interface;
    const wchar_t* referenceMark;
    const wchar_t* resolution; // empty: not defined for the product type
    const wchar_t* version;
    unsigned lines;
    const char* serial;
    const char* label;
};

struct PresetLabels {
    const char* preset;
    std::vector<HeadLabel> heads;
};

const PresetLabels Cases[] = {
    {"rdx",
     {{L"RDX", L"Small AK, external electronics", L"RDX - outside", L"1000 \u00B5m", L"1 Vss",
       L"Square Pulse (360\u00B0 el.)", L"", L"3", 3600, "R40127A", "RDX1"}}},
    {"tsxa",
     {{L"TSXA", L"TSXA guided system", L"TSXA > 34200", L"3000 \u00B5m", L"Endat 2.2", L"Unkown value",
       L"4000 Inc/Pitch", L"5", 12000, "T1180442B", "TSXA"}}},
    {"dvx",
     {{L"DVX", L"Integrated electronics", L"", L"500 \u00B5m", L"1 Vss", L"Reference mark every period", L"",
       L"3", 20000, "D7731A", "DVX1"},
      {L"DVX", L"Integrated electronics", L"", L"500 \u00B5m", L"1 Vss", L"Reference mark every period", L"",
       L"3", 20000, "D7732A", "DVX2"}}},
    {"nivo",
     {{L"TSX", L"Small AK, external electronics", L"TSX - standard", L"1000 \u00B5m", L"TTL",
       L"Square Pulse (360\u00B0 el.) with/without Limit Switch", L"", L"3", 3000, "N55210C", "TSX1"}}},
};

// Calls the getter first, then looks at its ok flag.
void ExpectText(ELabelReader& reader, std::wstring (ELabelReader::*getter)(bool*), const wchar_t* expected,
                bool expectOk, const char* what)
{
    bool ok = !expectOk;
    const std::wstring text = (reader.*getter)(&ok);
    EXPECT_EQ(text, expected) << what;
    EXPECT_EQ(ok, expectOk) << what;
}

TEST(LabelOnBench, EveryPresetDecodes)
{
    for (const PresetLabels& c : Cases) {
        SCOPED_TRACE(c.preset);
        BenchRig rig;
        ASSERT_TRUE(rig.Connect(c.preset));
        ASSERT_EQ(static_cast<int>(c.heads.size()), rig.Heads());
        for (size_t head = 0; head < c.heads.size(); ++head) {
            const HeadLabel& h = c.heads[head];
            ASSERT_TRUE(rig.bridge->SetJ5ID(static_cast<uint8_t>(head)));
            ELabelReader reader(rig.bridge.get(), "Qt5Nnp.dll");
            ASSERT_FALSE(reader.GetLabelLoadError());
            bool ok = false;
            EXPECT_EQ(reader.GetLabelVersionError(), std::wstring(h.version) > L"5");
            ExpectText(reader, &ELabelReader::GetProductType, h.productType, true, "product type");
            ExpectText(reader, &ELabelReader::GetElectronic, h.electronic, true, "electronic");
            ExpectText(reader, &ELabelReader::GetExtendedProductType, h.extendedType, h.extendedType[0] != 0, "ext");
            ExpectText(reader, &ELabelReader::GetTeilungsperiode, h.grating, true, "grating");
            ExpectText(reader, &ELabelReader::GetInterface, h.interface, true, "interface");
            ExpectText(reader, &ELabelReader::GetPerformance, L"Standard", true, "performance");
            ExpectText(reader, &ELabelReader::GetInterfaceExtension, L"No additional interface", true, "extension");
            ExpectText(reader, &ELabelReader::GetFunctionalSafety, L"Not supported", true, "safety");
            const bool refOk = std::wstring(h.referenceMark) != L"Unkown value";
            ExpectText(reader, &ELabelReader::GetReferenceMark, h.referenceMark, refOk, "reference mark");
            ExpectText(reader, &ELabelReader::GetResolution, h.resolution, h.resolution[0] != 0, "resolution");
            ExpectText(reader, &ELabelReader::GetLabelVersion, h.version, true, "version");
            EXPECT_EQ(reader.GetStrichzahl(&ok), h.lines);
            EXPECT_TRUE(ok);
            EXPECT_EQ(reader.GetMountMarginMinimalValue(&ok), 300u);
            EXPECT_EQ(reader.GetMountMarginNominalValue(&ok), 500u);
            EXPECT_EQ(reader.GetMountMarginMaximumValue(&ok), 700u);
            EXPECT_EQ(reader.GetSerialNumber(&ok), h.serial);
            EXPECT_EQ(reader.GetLabel(&ok), h.label);
            EXPECT_TRUE(reader.CompleteRead());
        }
    }
}

TEST(LabelOnBench, BlankCorruptAndUnreadableLabels)
{
    BenchRig rig;
    ASSERT_TRUE(rig.Connect("blank"));
    EXPECT_TRUE(ELabelReader(rig.bridge.get(), "Qt5Nnp.dll").GetLabelLoadError());

    ASSERT_TRUE(rig.Connect("rdx"));
    EXPECT_FALSE(ELabelReader(rig.bridge.get(), "Qt5Nnp.dll").GetLabelLoadError());
    vbench::Bench::Instance().CorruptLabel(0, 0);
    EXPECT_TRUE(ELabelReader(rig.bridge.get(), "Qt5Nnp.dll").GetLabelLoadError());

    // The packed area cannot be read: the serial-number getter throws.
    ASSERT_TRUE(rig.Connect("rdx"));
    ELabelReader reader(rig.bridge.get(), "Qt5Nnp.dll");
    ASSERT_FALSE(reader.GetLabelLoadError());
    vbench::Bench::Instance().FailTransfers(1000, -1);
    bool threw = false;
    try {
        bool ok = false;
        reader.GetSerialNumber(&ok);
    } catch (const char* message) {
        threw = std::string(message) == "Unable to read EEPROM";
    }
    vbench::Bench::Instance().FailTransfers(0, 0);
    EXPECT_TRUE(threw);
}

} // namespace
