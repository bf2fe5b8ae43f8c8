#include "ELabelReader.h"

#include "DataInterface.h"

#include <map>

namespace {

constexpr unsigned LabelId = 0x4C004B45;
constexpr unsigned PackedFirstWord = 130;
constexpr unsigned PackedWords = 10;
const wchar_t* const Unknown = L"Unknown value";

using CodeTable = std::map<unsigned, const wchar_t*>;

const CodeTable ProductTypes = {{0, L"TSX"},  {1, L"RDX"},  {2, L"DVX"},  {3, L"BWQ"},
                                {4, L"TSXA"}, {5, L"RDXA"}, {6, L"DVXA"}, {7, L"BWQA"}};
const CodeTable Electronics = {
    {1, L"Small AK, external electronics"}, {2, L"Integrated electronics"}, {3, L"TSXA guided system"}};
const CodeTable Gratings = {{0, L"500 \u00B5m"}, {1, L"1000 \u00B5m"}, {2, L"3000 \u00B5m"}};
const CodeTable Performances = {{0, L"Standard"}, {1, L"High Accuracy"}, {2, L"High Dynamic"}};
const CodeTable InterfaceExtensions = {{0, L"No additional interface"}, {1, L"1 Vpp"}, {2, L"TTL"}};
const CodeTable FunctionalSafeties = {
    {0, L"Not supported"}, {1, L"FA - Analogsignals (1 Vss)"}, {2, L"Serial interfaces with FuSi"}};
const CodeTable Interfaces = {{0, L"Endat 2.2"},
                              {1, L"Fanuc Serial Interface - A Interface"},
                              {2, L"Mitsubishi High Speed Serial Interface"},
                              {3, L"Mitsubishi Full Duplex Interface"},
                              {4, L"TTL"},
                              {5, L"1 Vss"},
                              {6, L"Serial Interface Yaskawa"},
                              {7, L"DRIVE-CLiQ"},
                              {8, L"BissC"},
                              {9, L"Haas"},
                              {10, L"Fanuc AI"},
                              {11, L"Panasonic"},
                              {12, L"Endat 3.0"},
                              {13, L"SSI (30+3 Bits)"},
                              {14, L"BissC + 1 Vpp"},
                              {15, L"SSI (28+3 Bits)"},
                              {16, L"SSI (25+3 Bits)"},
                              {17, L"Fanuc Serial Interface - A Interface + 1 Vpp"}};

const wchar_t* const RefLinked = L"Square Pulse linked (90\u00B0 el.)";
const wchar_t* const RefPulse = L"Square Pulse (360\u00B0 el.)";
const wchar_t* const RefEveryPeriod = L"Reference mark every period";

void SetOk(bool* ok, bool value)
{
    if (ok != nullptr)
        *ok = value;
}

// Looks a code up; an unlisted code gives the fallback text and ok false.
std::wstring Decode(const CodeTable& table, unsigned code, bool* ok, const wchar_t* fallback = Unknown)
{
    auto it = table.find(code);
    if (it == table.end()) {
        SetOk(ok, false);
        return fallback;
    }
    return it->second;
}

} // namespace

ELabelReader::ELabelReader(DataInterface* device, std::string mappingFile) : m_device(device), m_mapper(device)
{
    unsigned identifier = 0;
    unsigned version = 0;
    if (!m_mapper.LoadConfiguration(mappingFile) || !m_mapper.LoadMapping("JUNO5_Params") ||
        !m_mapper.ReadEEProm("LabelIdentifier", &identifier) || !m_mapper.ReadEEProm("LabelVersion", &version)) {
        m_loadError = true;
        return;
    }
    m_version = version;
    if (identifier != LabelId) {
        m_loadError = true;
        return;
    }
    if (m_version > 4)
        m_versionError = true;
    if (m_version > 10)
        m_loadError = true;
    if (!m_mapper.LoadMapping("Label_Version_1"))
        m_loadError = true;
    else
        m_labelGroup = true;
}

ELabelReader::~ELabelReader() = default;

bool ELabelReader::GetLabelLoadError()
{
    return m_loadError;
}

bool ELabelReader::GetLabelVersionError()
{
    return m_versionError;
}

bool ELabelReader::ReadItem(const char* name, unsigned* value)
{
    // Without the label group active a name would be looked up elsewhere.
    return m_labelGroup && m_mapper.ReadEEProm(name, value);
}

void ELabelReader::InitSNIDLabel()
{
    if (m_packedRead)
        return;
    uint8_t b[2 * PackedWords];
    for (unsigned i = 0; i < PackedWords; ++i) {
        uint16_t word = 0;
        if (m_device == nullptr || !m_device->ReadEEProm(PackedFirstWord + i, &word))
            throw "Unable to read EEPROM";
        b[2 * i] = static_cast<uint8_t>(word >> 8);
        b[2 * i + 1] = static_cast<uint8_t>(word & 0xFF);
    }
    auto chars = [&b](unsigned first, unsigned count) {
        return std::string(reinterpret_cast<const char*>(b + first), count);
    };
    auto number = [&b](unsigned first) {
        const uint32_t n = (uint32_t(b[first]) << 24) | (uint32_t(b[first + 1]) << 16) |
                           (uint32_t(b[first + 2]) << 8) | uint32_t(b[first + 3]);
        return std::to_string(n);
    };
    m_label = chars(0, 4);
    m_serial = chars(6, 1) + number(7) + chars(11, 1);
    m_id = chars(12, 2) + number(14) + chars(18, 2);
    m_packedRead = true;
}

std::string ELabelReader::GetSerialNumber(bool* ok)
{
    InitSNIDLabel();
    SetOk(ok, true);
    return m_serial;
}

std::string ELabelReader::GetLabel(bool* ok)
{
    InitSNIDLabel();
    SetOk(ok, true);
    return m_label;
}

std::string ELabelReader::GetID(bool* ok)
{
    InitSNIDLabel();
    SetOk(ok, true);
    return m_id;
}

std::wstring ELabelReader::GetLabelVersion(bool* ok)
{
    SetOk(ok, true);
    return std::to_wstring(m_version + 1);
}

std::wstring ELabelReader::Coded(const char* name, const void* table, bool* ok)
{
    SetOk(ok, true);
    unsigned code = 0;
    if (!ReadItem(name, &code)) {
        SetOk(ok, false);
        return std::wstring();
    }
    return Decode(*static_cast<const CodeTable*>(table), code, ok);
}

std::wstring ELabelReader::GetProductType(bool* ok)
{
    return Coded("ProductType", &ProductTypes, ok);
}

std::wstring ELabelReader::GetElectronic(bool* ok)
{
    return Coded("Electronic", &Electronics, ok);
}

std::wstring ELabelReader::GetTeilungsperiode(bool* ok)
{
    return Coded("Teilungsperiode", &Gratings, ok);
}

std::wstring ELabelReader::GetPerformance(bool* ok)
{
    return Coded("Performance", &Performances, ok);
}

std::wstring ELabelReader::GetInterface(bool* ok)
{
    return Coded("Interface", &Interfaces, ok);
}

std::wstring ELabelReader::GetInterfaceExtension(bool* ok)
{
    return Coded("InterfaceExtension", &InterfaceExtensions, ok);
}

std::wstring ELabelReader::GetFunctionalSafety(bool* ok)
{
    SetOk(ok, true);
    unsigned code = 0;
    if (!ReadItem("FunctionalSafety", &code)) {
        SetOk(ok, false);
        return std::wstring();
    }
    return Decode(FunctionalSafeties, code, ok, L"");
}

std::wstring ELabelReader::GetExtendedProductType(bool* ok)
{
    SetOk(ok, true);
    unsigned extended = 0, type = 0;
    if (!ReadItem("ExtendedProductType", &extended) || !ReadItem("ProductType", &type)) {
        SetOk(ok, false);
        return std::wstring();
    }
    static const CodeTable Tsx = {{0, L"TSX - standard"}};
    static const CodeTable Rdx = {{0, L"RDX - outside"}, {1, L"RDX - inside"}};
    static const CodeTable Rdxa = {{0, L"RDXA - outside"}, {1, L"RDXA - inside"}};
    static const CodeTable Tsxa = {{0, L"TSXA <= 9200"}, {1, L"TSXA > 9200 <= 34200"}, {2, L"TSXA > 34200"}};
    switch (type) {
    case 0: return Decode(Tsx, extended, ok);
    case 1: return Decode(Rdx, extended, ok);
    case 5: return Decode(Rdxa, extended, ok);
    case 4: return Decode(Tsxa, extended, ok);
    default:
        SetOk(ok, false);
        return std::wstring();
    }
}

std::wstring ELabelReader::GetResolution(bool* ok)
{
    SetOk(ok, true);
    unsigned type = 0, interpolation = 0;
    if (!ReadItem("ProductType", &type) || !ReadItem("Interpolation", &interpolation)) {
        SetOk(ok, false);
        return std::wstring();
    }
    static const CodeTable Rdxa = {
        {0, L"10 Bits (1024 Inc/Pitch)"}, {1, L"12 Bits (4096 Inc/Pitch)"}, {2, L"14 Bits (16384 Inc/Pitch)"}};
    static const CodeTable Tsxa = {{0, L"1000 Inc/Pitch"}, {1, L"4000 Inc/Pitch"}, {2, L"10000 Inc/Pitch"}};
    if (type == 5)
        return Decode(Rdxa, interpolation, ok, L"");
    if (type == 4)
        return Decode(Tsxa, interpolation, ok, L"");
    SetOk(ok, false);
    return std::wstring();
}

std::wstring ELabelReader::GetReferenceMark(bool* ok)
{
    SetOk(ok, true);
    unsigned type = 0, code = 0;
    if (!ReadItem("ProductType", &type) || !ReadItem("ReferenceMark", &code)) {
        SetOk(ok, false);
        return std::wstring();
    }
    static const wchar_t* const Unkown = L"Unkown value";
    static const CodeTable Early = {{0, RefLinked}, {1, RefPulse}};
    static const CodeTable Rotary = {{0, RefLinked}, {1, RefPulse}, {3, RefEveryPeriod}};
    static const CodeTable Linear = {{0, RefLinked},
                                     {1, L"Square Pulse (360\u00B0 el.) with/without Limit Switch"},
                                     {2, L"Limit Switch"},
                                     {3, RefEveryPeriod}};
    if (m_version <= 1 && type <= 1)
        return Decode(Early, code, ok, Unkown);
    if (m_version == 2 && (type == 1 || type == 2))
        return Decode(Rotary, code, ok, Unkown);
    if (m_version == 2 && type == 0)
        return Decode(Linear, code, ok, Unkown);
    SetOk(ok, false);
    return Unkown;
}

unsigned ELabelReader::Number(const char* name, bool* ok)
{
    unsigned value = 0;
    const bool read = ReadItem(name, &value);
    SetOk(ok, read);
    return read ? value : 0;
}

unsigned ELabelReader::GetMountMarginMinimalValue(bool* ok)
{
    return Number("MountMarginMinimum", ok);
}

unsigned ELabelReader::GetMountMarginNominalValue(bool* ok)
{
    return Number("MountMarginNominal", ok);
}

unsigned ELabelReader::GetMountMarginMaximumValue(bool* ok)
{
    return Number("MountMarginMaximum", ok);
}

unsigned ELabelReader::GetStrichzahl(bool* ok)
{
    return Number("Strichzahl", ok);
}

bool ELabelReader::CompleteRead()
{
    GetLabelVersion(nullptr);
    GetProductType(nullptr);
    GetElectronic(nullptr);
    GetExtendedProductType(nullptr);
    GetTeilungsperiode(nullptr);
    GetPerformance(nullptr);
    GetInterface(nullptr);
    GetInterfaceExtension(nullptr);
    GetReferenceMark(nullptr);
    GetResolution(nullptr);
    GetFunctionalSafety(nullptr);
    GetMountMarginMinimalValue(nullptr);
    GetMountMarginNominalValue(nullptr);
    GetMountMarginMaximumValue(nullptr);
    GetStrichzahl(nullptr);
    try {
        InitSNIDLabel();
    } catch (const char*) {
        // the packed area stays unread; its getters report it
    }
    return true;
}
