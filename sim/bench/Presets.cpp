#include "Presets.h"

namespace vbench {

namespace {

// The rest of the factory parameter set, the same on every head: what the
// EEPROM tab shows. KBASE stays 0 (interpolation base 16384).
std::map<std::string, uint32_t> Configuration()
{
    return {{"KERR_MASK", 0x0F3F},   {"Cnf_ClkDiv", 4},       {"Cfg2", 0x0210},         {"KMAFLEN", 8},
            {"KDKCFG", 0x0103},      {"KTB_DEMCK", 2},        {"KAKFEED", 3},           {"KTB1[15:14]", 1},
            {"KTB2[3:0]", 5},        {"KTB2[15:7]", 0xA3},    {"KTB3[3:0]", 2},         {"KTB_Posout", 0x21},
            {"KANOUT_Theta3", 0x40}, {"KAKREL", 1},           {"KAKDIF", 0},            {"KGVCPRE", 64},
            {"KGVSPRE", 66},         {"KXSELAC", 3},          {"KDEMCKC", 12},          {"KDEMCKS", 12},
            {"KFDIVCFG", 0x0320},    {"KDEMCFG", 0x1101},     {"KACOS", 128},           {"KASIN", 127},
            {"KDTAPHIG", 40},        {"KOCOS", 128},          {"KOSIN", 129},           {"KAKCFG", 0x0A05},
            {"PI_AFEIN", 20},        {"PI_AGROB", 80},        {"KAKSCA", 16},           {"KAKSSA", 17},
            {"KAKSCO", 24},          {"KAKSSO", 25},          {"KAKSPH", 12},           {"PI_OFFSET", 0x0400},
            {"PI_PHASE", 0x0200},    {"KAOMAXF", 3000},       {"KPHMAXF", 1500},        {"KGVRIPRE", 90},
            {"KDEMCKRI", 10},        {"KARI", 140},           {"KORI", 126},            {"KDOCFG", 0x0031},
            {"KDOFRQ", 2500},        {"KDO_025", 1},          {"KRES", 4096},           {"KHYST", 3},
            {"KMXCNTS", 200},        {"KMXCNTB", 50},         {"KDODLY", 12},           {"KANOUTCFG", 0x0101},
            {"KANOP1", 32},          {"KANOP2", 64},          {"KANOP3", 96},           {"KANOP4", 128},
            {"KANOPHY", 4},          {"KANOMODE", 1},         {"KANOUTOS", 128},        {"KANOUTOC", 127},
            {"KANOUTAM", 100},       {"KANOUTCS", 7},         {"KINVRI", 0},            {"KRIFIX", 1},
            {"KANOUTRIF", 60},       {"KDTRI1", 18},          {"KDTRIFQ", 6},           {"KDTRI2", 22},
            {"KRILVLL", 70},         {"KRILVLH", 180},        {"KETACFG", 0x0113},      {"KETAPEGEL", 160},
            {"BQSOLL", 6554},        {"KETASWAK", 8},         {"KETASOVL", 240},        {"KETAPOSDLT", 5},
            {"KETAOBST", 0x7000},    {"KETADELAY", 100},      {"KETASTEP", 2},          {"KTS_MODE", 1},
            {"KTS_SCOUT", 33},       {"KTS_EV0", 0x1F40},     {"KTS_EV128", 0x2A00},    {"KTS_EV256", 0x3480},
            {"KTS_SOCFG", 0x0005},   {"KWB-MODE", 2},         {"WB_Abgleich", 1},       {"DisConditEraWB", 0},
            {"KWB_VCOMP", 0x0800},   {"KWB_BUFFER1", 0},      {"KWB_BUFFER2", 0},       {"KWB_BUFFER3", 0},
            {"KWB_BUFFER4", 0}};
}

// Factory settings of a well adjusted head (register steps).
std::map<std::string, uint32_t> Parameters(int variant)
{
    return {{"KGVPRES", 142u + variant}, {"KGVPREC", 137u - variant}, {"KOMPS", 128u + variant},
            {"KOMPC", 131u - variant},   {"KDTAPHIF", 300u + variant}, {"KETAVINI", 96u}};
}

HeadSpec Head(uint32_t productType, uint32_t electronic, uint32_t extended, uint32_t periodCode,
              uint32_t iface, uint32_t referenceMark, uint32_t interpolation, uint32_t lines,
              uint32_t version, int variant)
{
    static const double periods[] = {0.5, 1.0, 3.0};
    HeadSpec h;
    h.label = {{"LabelVersion", version},
               {"ProductType", productType},
               {"Electronic", electronic},
               {"ExtendedProductType", extended},
               {"Teilungsperiode", periodCode},
               {"Performance", 0},
               {"MountMarginMinimum", 300},   // mounting gap in micrometres
               {"MountMarginNominal", 500},
               {"MountMarginMaximum", 700},
               {"Interface", iface},
               {"InterfaceExtension", 0},
               {"ReferenceMark", referenceMark},
               {"Interpolation", interpolation},
               {"FunctionalSafety", 0},
               {"Strichzahl", lines}};
    h.parameters = Parameters(variant);
    h.configuration = Configuration();
    h.periodMm = periods[periodCode < 3 ? periodCode : 1];
    h.toleranceMm = 0.2;
    return h;
}

HeadSpec Rdx()
{
    // RDX angle head, outside reading, 1000 um period, 1 Vpp, 3600 lines.
    HeadSpec h = Head(1, 1, 0, 1, 5, 1, 0, 3600, 2, 0);
    h.labelText = "RDX1";
    h.serialPrefix = 'R';
    h.serialNumber = 40127;
    h.serialSuffix = 'A';
    h.idNumber = 2024117;
    return h;
}

BridgeSpec Bridge(BoardKind kind, const std::string& serial, std::vector<HeadSpec> heads)
{
    BridgeSpec b;
    b.kind = kind;
    b.serial = serial;
    b.heads = std::move(heads);
    b.speed = 2.0 * b.heads.front().periodMm; // two signal periods per second
    return b;
}

} // namespace

std::vector<std::string> Presets::Names()
{
    return {"rdx", "tsxa", "dvx", "nivo", "blank", "none"};
}

bool Presets::Build(const std::string& name, std::vector<BridgeSpec>& bridges)
{
    bridges.clear();
    if (name == "rdx") {
        bridges.push_back(Bridge(BoardKind::IncHead, "0004A1C7", {Rdx()}));
    } else if (name == "tsxa") {
        // TSXA guided absolute system over 36 m, 3000 um period, EnDat 2.2, 4000 inc/pitch.
        HeadSpec h = Head(4, 3, 2, 2, 0, 0, 1, 12000, 4, 2);
        h.labelText = "TSXA";
        h.serialPrefix = 'T';
        h.serialNumber = 1180442;
        h.serialSuffix = 'B';
        h.idNumber = 2024203;
        bridges.push_back(Bridge(BoardKind::AbsInterface, "0004A1D2", {h}));
    } else if (name == "dvx") {
        // Dual head: two DVX heads 0.5 mm period on one scale, 12.3 um apart.
        HeadSpec a = Head(2, 2, 0, 0, 5, 3, 0, 20000, 2, -1);
        a.labelText = "DVX1";
        a.serialPrefix = 'D';
        a.serialNumber = 7731;
        a.serialSuffix = 'A';
        a.idNumber = 2024311;
        HeadSpec b = Head(2, 2, 0, 0, 5, 3, 0, 20000, 2, 3);
        b.labelText = "DVX2";
        b.serialPrefix = 'D';
        b.serialNumber = 7732;
        b.serialSuffix = 'A';
        b.idNumber = 2024312;
        b.offsetMm = 0.0123;
        bridges.push_back(Bridge(BoardKind::DualHead, "0004A1E5", {a, b}));
    } else if (name == "nivo") {
        // An incremental TSX linear head (product code 0) on the NIVO board, TTL out.
        HeadSpec h = Head(0, 1, 0, 1, 4, 1, 0, 3000, 2, 1);
        h.labelText = "TSX1";
        h.serialPrefix = 'N';
        h.serialNumber = 55210;
        h.serialSuffix = 'C';
        h.idNumber = 2024408;
        bridges.push_back(Bridge(BoardKind::IncInterface, "0004A1F3", {h}));
    } else if (name == "blank") {
        HeadSpec h = Rdx();
        h.blankLabel = true;
        bridges.push_back(Bridge(BoardKind::IncHead, "0004A209", {h}));
    } else if (name != "none") {
        return false;
    }
    return true;
}

} // namespace vbench
