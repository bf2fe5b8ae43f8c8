// The DVX diagnosis tab on the dual head of the bench: the form as the
// parameter list, the fields against the FPGA registers, signed and unsigned
// display, the auto reload on its worker, a replay, and the failure paths.
#include "app/BenchSession.h"
#include "app/core/CoreTestEnvironment.h"
#include "app/core/MessageBoxes.h"

#include "Bench.h"
#include "DVXExpertTab.h"
#include "DeviceManager.h"
#include "InterfacePlayback.h"
#include "Juno5.h"
#include "MainWindow.h"
#include "Mapper.h"
#include "MappingFile.h"
#include "Valuedit.h"
#include "cp213x_standin.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The debug messages of the tab.
std::mutex g_logMutex;
// Qt may call the handler on whichever thread logs, so each access to this list takes g_logMutex.
// The fixture empties it before every test.
std::vector<QString> g_log;

// While installed it stands in for Qt's default handler: a message is only stored here and not
// printed.
void CollectMessages(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.push_back(text);
}

// Counts exact matches only. A line that merely contains the text does not count, so callers can
// check that a message came once and no more.
int Logged(const QString& text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    int n = 0;
    for (const QString& line : g_log)
        n += line == text ? 1 : 0;
    return n;
}

// Reads the text of the inner line edit rather than the number, because a number alone cannot tell
// an empty field from one showing 0.
QString Text(Valuedit* field)
{
    return field->findChild<QLineEdit*>(QStringLiteral("LineEdit"))->text();
}

// Tells a field that was never written from one that shows 0. The tests for missing and failed
// reads depend on that difference.
bool HasValue(Valuedit* field)
{
    return !Text(field).isEmpty();
}

// The tests' own list, kept apart from DVXExpertTab::IsSigned so that the two can be checked
// against each other. A parameter that becomes signed has to be added here as well, or the
// register comparison expects it unsigned.
const char* const SignedNames[] = {"STREF", "INDEFF", "cumm_head_diff", "ri_abst", "diff_ri", "diff_akt", "diff12"};

bool IsSignedName(const std::string& name)
{
    for (const char* s : SignedNames)
        if (QString::fromStdString(name).compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The group as the program's mapping file has it.
ParameterMap DvxGroup()
{
    // The mapping is read without a device. The cast gives the null pointer the type of the
    // constructor argument.
    Mapper mapper(static_cast<DataInterface*>(nullptr));
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. A failed load is reported and the function runs on.
    EXPECT_TRUE(mapper.LoadConfiguration(MappingFile::LocalPath()));
    EXPECT_TRUE(mapper.LoadMapping("FPGA_Params_DVX"));
    ParameterMap map;
    EXPECT_TRUE(mapper.ReturnMapping("FPGA_Params_DVX", map));
    return map;
}

// The bits of a parameter in the bench's FPGA registers (an FPGA field goes on at address + 1).
uint32_t BenchBits(const ParameterInfo& p)
{
    vbench::Bench& bench = vbench::Bench::Instance();
    // The second word is always fetched, even for a parameter that fits into the first. The mask
    // below drops what does not belong. It is widened before the shift so that it lands in bits 16
    // to 31 of a 64-bit value.
    const uint64_t words = bench.FpgaRegister(0, static_cast<uint8_t>(p.RegisterAddress)) |
                           uint64_t(bench.FpgaRegister(0, static_cast<uint8_t>(p.RegisterAddress + 1))) << 16;
    // Lengths of 32 and more take the fixed mask, which keeps the shift below the width of its
    // type. A length of 4 gives 0xF, so 0x001B at offset 0 yields 0xB, which is 11.
    const uint64_t mask = p.RegisterLen >= 32 ? 0xFFFFFFFFull : (1ull << p.RegisterLen) - 1;
    return static_cast<uint32_t>((words >> p.RegisterOffset) & mask);
}

// What a field shows for a parameter's bits: signed ones as two's complement
// of their length (16 bits at most), the others as they are.
int64_t Shown(const std::string& name, const ParameterInfo& p, uint32_t bits)
{
    if (!IsSignedName(name))
        return bits;
    // A length of 0 counts as 16, and a longer one is cut to 16. The shifts below therefore work
    // with 1 to 16 bits.
    const int len = p.RegisterLen >= 16 || p.RegisterLen == 0 ? 16 : p.RegisterLen;
    // Bits above the length are dropped before the sign is looked at: 0xF7FF with 12 bits becomes
    // 0x7FF and stays positive.
    const uint32_t v = bits & 0xFFFF & ((1u << len) - 1);
    // With the top bit set, 2 to the power of the length is taken off: 0x800 with 12 bits is 2048
    // - 4096 = -2048.
    return (v >> (len - 1)) & 1 ? int64_t(v) - (int64_t(1) << len) : int64_t(v);
}

// Both kinds are widened to 64 bits, so that -1 in a signed field and 4294967295 in an unsigned
// one stay different numbers in a comparison.
int64_t FieldValue(Valuedit* field, const std::string& name)
{
    return IsSignedName(name) ? int64_t(field->GetInt()) : int64_t(field->GetUInt());
}

// The sensor of the connection, noting which thread reads which parameter.
class WatchedSensor : public Juno5 {
public:
    using Juno5::Juno5;
    QVariant ReadFpga(const QString& name) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            reads.emplace_back(std::this_thread::get_id(), name);
        }
        // Called after the lock is released, so a slow bus read does not hold up a thread that
        // asks for the list.
        return Juno5::ReadFpga(name);
    }
    // Hands out a copy, so the caller can walk through it while a worker is still adding entries.
    std::vector<std::pair<std::thread::id, QString>> Reads()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reads;
    }
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, QString>> reads;
};

// Puts a watching sensor in place of the connected one, on the same interface and with the same
// configuration and platine type. Call it before auto reload is started, so that the reads of the
// first round are recorded too. The caller shares ownership and can query the list afterwards.
std::shared_ptr<WatchedSensor> AdoptWatchedSensor()
{
    DeviceManager* manager = DeviceManager::Instance();
    std::shared_ptr<Sensor> old = manager->GetSensor();
    std::shared_ptr<DataInterface> device = manager->GetInterface();
    auto sensor = std::make_shared<WatchedSensor>(device, old->GetSystemTypeConfig(), old->GetPlatineType());
    manager->Adopt(device, sensor);
    return sensor;
}

// Gives each test a fresh connection to the dual head bench, without noise and with the head at
// rest. The tab is not built here, because several tests first change registers, the sensor or the
// connection.
class ExpertTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_log.clear();
        }
        // Installed ahead of the assertions below: if one of them fails, TearDown still runs and
        // needs the handler to put back.
        m_previousHandler = qInstallMessageHandler(CollectMessages);
        ASSERT_TRUE(BenchSession::Connect("dvx"));
        ASSERT_EQ(DeviceManager::Instance()->GetSensor()->GetPlatineType(), DvxPlatine);
        // Noise and speed must be 0 for the register comparison, which reads the bench after the
        // tab has done so. A moving head would give different positions in between.
        bench.SetNoise(0, 0);
        bench.SetSpeed(0, 0);
        bench.SetPosition(0, 37.3);
    }
    void TearDown() override
    {
        // The tab goes first, because its worker may still be reading through the device manager.
        // The message handler goes last and still catches what is logged while the others are torn
        // down.
        tab.reset();
        DeviceManager::DeleteInstance();
        qInstallMessageHandler(m_previousHandler);
    }
    void Build()
    {
        // On a second call the new tab is constructed before the old one is destroyed. Tests that
        // must not have two at once reset the pointer first.
        tab = std::make_unique<DVXExpertTab>();
        tab->show();
    }
    Valuedit* Field(const char* name)
    {
        // A missing name is reported here with its text, before the caller uses the pointer.
        Valuedit* field = tab->findChild<Valuedit*>(QLatin1String(name));
        EXPECT_NE(field, nullptr) << name;
        return field;
    }
    QPushButton* Button(const char* name) { return tab->findChild<QPushButton*>(QLatin1String(name)); }
    // Goes through the button and so through the tab's slot. The tests look at the fields as soon
    // as the click returns, so the reload has to be finished by then.
    void Reload() { Button("ReloadButton")->click(); }
    QString AutoText() { return Button("AutoReloadButton")->text(); }
    // Every field equals its parameter in the bench's registers.
    void ExpectFieldsEqualTheRegisters()
    {
        // Needs registers that hold still and no running worker. The expected values come from the
        // mapping and the bench's registers directly, not over the bus, so the check adds nothing
        // to the bus log.
        const ParameterMap map = DvxGroup();
        int compared = 0;
        for (Valuedit* field : tab->findChildren<Valuedit*>()) {
            const std::string name = field->objectName().toStdString();
            const auto entry = map.find(name);
            // A fatal assertion ends only this helper; the calling test goes on.
            ASSERT_NE(entry, map.end()) << name;
            ASSERT_TRUE(HasValue(field)) << name;
            EXPECT_EQ(FieldValue(field, name), Shown(name, entry->second, BenchBits(entry->second))) << name;
            ++compared;
        }
        // Without the count, a form in which no field was found would pass the loop unnoticed.
        EXPECT_EQ(compared, 50);
    }

    vbench::Bench& bench = vbench::Bench::Instance();
    std::unique_ptr<DVXExpertTab> tab;

private:
    QtMessageHandler m_previousHandler = nullptr;
};

// ---------------------------------------------------------------------------
// The form is the parameter list

TEST(ExpertForm, EveryValueFieldNamesAParameterOfTheGroup)
{
    const ParameterMap map = DvxGroup();
    DVXExpertTab tab;
    const QList<Valuedit*> fields = tab.findChildren<Valuedit*>();
    EXPECT_EQ(fields.size(), 50);
    std::set<std::string> names;
    for (Valuedit* field : fields) {
        const std::string name = field->objectName().toStdString();
        EXPECT_NE(map.find(name), map.end()) << name << " is not a parameter of FPGA_Params_DVX";
        // insert reports false in second when the name is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
        EXPECT_EQ(field->minimumSize(), QSize(100, 30)) << name;
        EXPECT_EQ(field->maximumSize(), QSize(100, 30)) << name;
    }
    EXPECT_EQ(names.count("FreezeRegister"), 0u) << "the snapshot control is not shown";
}

TEST(ExpertForm, CarriesTheNamesTitlesAndTexts)
{
    DVXExpertTab tab;
    EXPECT_EQ(tab.objectName(), QStringLiteral("DVXExpertTab"));
    EXPECT_EQ(tab.windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(tab.size(), QSize(1212, 653));
    EXPECT_EQ(tab.findChild<QPushButton*>(QStringLiteral("AutoReloadButton"))->text(),
              QStringLiteral("Enable Auto-Reload"));
    EXPECT_EQ(tab.findChild<QPushButton*>(QStringLiteral("ReloadButton"))->text(), QStringLiteral("Reload"));
    // methodOffset is the index of the first method the class itself declares, so inherited slots
    // are left out of the count and of the positions below.
    const QMetaObject* meta = tab.metaObject();
    // The two slots first; the worker's hand-over method comes after them.
    ASSERT_EQ(meta->methodCount() - meta->methodOffset(), 3);
    EXPECT_EQ(meta->method(meta->methodOffset()).name(), QByteArray("on_ReloadButton_clicked"));
    EXPECT_EQ(meta->method(meta->methodOffset() + 1).name(), QByteArray("on_AutoReloadButton_clicked"));
    // The type Method marks an invokable function that is neither signal nor slot. The meta-object
    // compiler lists these after the slots, hence the third place.
    EXPECT_EQ(meta->method(meta->methodOffset() + 2).methodType(), QMetaMethod::Method);
    // Group titles and the fields in each, in order.
    const std::map<QString, QStringList> groups = {
        {"Revision", {"FW_Revision", "HW_Revision"}},
        {"Status", {"STATUS_INTERN", "INIT_CHAIN", "ERROR", "dac_overflow"}},
        {"DVX JUNO5 #1",
         {"J51_THETA3", "J51_RIDIG", "J51_PERIND", "J51_FunctionalReserveIncBWZ", "J51_FunctionalReserveIndicator",
          "J51_KGVPRECS_MAX", "J51_CFG_HYST"}},
        {"DVX Excentricity", {"diff_akt", "diff_ri", "ri_abst", "ri_valid", "cumm_head_diff", "exc_total_pos", "diff12"}},
        {"DVX JUNO5 #2",
         {"J52_THETA3", "J52_RIDIG", "J52_PERIND", "J52_FunctionalReserveIncBWZ", "J52_FunctionalReserveIndicator",
          "J52_KGVPRECS_MAX", "J52_CFG_HYST"}},
        {"DVX Position", {"DVX_THETA3", "DVX_RIDIG", "SYNC_EN"}},
        {"OUTPUT Position", {"OUT_THETA3", "OUT_RIDIG"}},
        {"DVX Config Exc.", {"INCFG", "FLKOD", "STREF", "INDEFF", "TOTAL_PITCHES", "ERROR_DISABLE"}},
        {"DVX Config 1Vpp", {"KANOUTCFG", "KANOUTOS", "KANOUTOC", "KANOUTAS", "KANOUTAC"}},
        {"DVX Config TTL", {"KBASE", "KDOCFG", "KHYST", "KDORID", "KRES", "KMXCNTS", "KMXCNTB"}},
    };
    int boxes = 0;
    for (QGroupBox* box : tab.findChildren<QGroupBox*>()) {
        const auto expected = groups.find(box->title());
        ASSERT_NE(expected, groups.end()) << box->title().toStdString();
        QStringList names;
        for (Valuedit* field : box->findChildren<Valuedit*>())
            names << field->objectName();
        // Compares the order too, not just the set. Auto reload reads the fields in the order in
        // which findChildren returns them, so moving a field in the form changes the read order.
        EXPECT_EQ(names, expected->second) << box->title().toStdString();
        ++boxes;
    }
    // The ten lists add up to the form's 50 fields: 2 + 4 + 7 + 7 + 7 + 3 + 2 + 6 + 5 + 7.
    EXPECT_EQ(boxes, 10);
}

struct SignedCase {
    unsigned raw;
    int length;
    int shown;
};

TEST(ExpertForm, SignedValuesTakeTheLow16BitsAsTwosComplementOfTheirLength)
{
    // The corner cases: 0xF7FF with 12 bits ignores the bits above and gives 2047. 0x18000 with 20
    // bits is first cut to 0x8000 and gives -32768. A length of 0 is taken as 16, so 0xFFFF gives
    // -1. A single set bit of length 1 is 1 - 2 = -1.
    const SignedCase cases[] = {
        {0xFFF, 12, -1},      {0x7FF, 12, 2047},     {0x800, 12, -2048},   {0xF7FF, 12, 2047},
        {0x8000, 16, -32768}, {0x7FFF, 16, 32767},   {0x18000, 20, -32768}, {0xFFFF8000, 32, -32768},
        {0x1234, 0, 0x1234},  {0xFFFF, 0, -1},       {0x1, 1, -1},          {0x2, 2, -2},
    };
    for (const SignedCase& c : cases)
        EXPECT_EQ(DVXExpertTab::SignedValue(c.raw, c.length), c.shown) << std::hex << c.raw << " / " << std::dec
                                                                       << c.length;
    for (const char* name : SignedNames) {
        EXPECT_TRUE(DVXExpertTab::IsSigned(QLatin1String(name))) << name;
        EXPECT_TRUE(DVXExpertTab::IsSigned(QString::fromLatin1(name).toUpper())) << "case ignored: " << name;
    }
    // Near misses: one letter too many, one letter changed, and unsigned parameters, two of them
    // from the same group box as signed ones. The whole name has to match.
    for (const char* name : {"STREFX", "INDIFF", "exc_total_pos", "ri_valid", "J51_THETA3"})
        EXPECT_FALSE(DVXExpertTab::IsSigned(QLatin1String(name))) << name;
}

// ---------------------------------------------------------------------------
// Reload on the bench

TEST_F(ExpertTab, ReloadShowsTheRegistersOfBothHeads)
{
    Build();
    Reload();
    ExpectFieldsEqualTheRegisters();
    // Both heads, 16384 counts per period, head 2 12.3 um further along the scale.
    EXPECT_EQ(Field("J51_THETA3")->GetUInt(), static_cast<unsigned>(std::floor(37.3 / 0.5 * 16384)));
    // 37.3123 mm is 74.6246 periods of 0.5 mm, or 1222649 counts. The first head's 74.6 periods
    // make 1222246.
    EXPECT_EQ(Field("J52_THETA3")->GetUInt(), static_cast<unsigned>(std::floor(37.3123 / 0.5 * 16384)));
    // Second head minus first, here 1222649 - 1222246 = 403, which is well inside the signed
    // 16-bit range.
    EXPECT_EQ(Field("diff_akt")->GetInt(), static_cast<int>(Field("J52_THETA3")->GetUInt() - Field("J51_THETA3")->GetUInt()));
    // Two periods per millimetre over 30 mm are 60 periods, or 983040 counts.
    EXPECT_EQ(Field("J51_RIDIG")->GetUInt(), 30u * 2 * 16384) << "the last mark passed, 30 mm";
    EXPECT_EQ(Field("J52_RIDIG")->GetUInt(), 30u * 2 * 16384);
    // The whole periods in 37.3 / 0.5 = 74.6.
    EXPECT_EQ(Field("J51_PERIND")->GetUInt(), 74u);
    EXPECT_EQ(Field("J51_FunctionalReserveIncBWZ")->GetUInt(), 100u) << "well mounted";
    EXPECT_EQ(Field("SYNC_EN")->GetUInt(), 1u) << "the mapping's sync_en, looked up without regard to case";
}

TEST_F(ExpertTab, AFadedHeadShowsItsReserveGone)
{
    // Only the head with index 1 is displaced. The J51 reserve must stay at 100 while the J52
    // reserve drops, which shows that the two heads are not mixed up.
    bench.SetMountingOffset(0, 1, 0.25);
    Build();
    Reload();
    ExpectFieldsEqualTheRegisters();
    EXPECT_EQ(Field("J51_FunctionalReserveIncBWZ")->GetUInt(), 100u);
    EXPECT_LT(Field("J52_FunctionalReserveIncBWZ")->GetUInt(), 50u);
    EXPECT_NE(Field("J52_FunctionalReserveIndicator")->GetUInt(), 0u);
}

struct DisplayCase {
    const char* name;
    // Address and 16-bit word. A 32-bit parameter needs two entries, the low word at the lower
    // address.
    std::vector<std::pair<uint8_t, uint16_t>> registers; // held in the bench's FPGA
    const char* field;
    // 64 bits wide, because the cases reach from -32768 up to 4294967295.
    int64_t shown;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in messages; without
// it the struct would appear as raw bytes.
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

// The same word 0xFFFF is -1 in ri_abst and 65535 in KMXCNTS, depending on the signed list alone.
// 0xFF9C is 65436 - 65536 = -100. 0x001B is binary 1 1011: the low four bits give 11 and the next
// bit gives 1. 0x01FE splits into bit 8, which is set, and the low byte 0xFE.
const DisplayCase DisplayCases[] = {
    {"signed_minus_one", {{0x32, 0xFFFF}}, "ri_abst", -1},
    {"signed_16_bit_minimum", {{0x37, 0x8000}}, "diff12", -32768},
    {"signed_positive", {{0x52, 0x7FFF}}, "STREF", 32767},
    {"signed_indeff", {{0x53, 0xFF9C}}, "INDEFF", -100},
    {"unsigned_0xffff", {{0x6D, 0xFFFF}}, "KMXCNTS", 65535},
    {"unsigned_32_bit", {{0x35, 0xFFFF}, {0x36, 0xFFFF}}, "exc_total_pos", 4294967295ll},
    {"four_bits_of_a_shared_register", {{0x50, 0x001B}}, "INCFG", 11},
    {"one_bit_above_them", {{0x50, 0x001B}}, "ERROR_DISABLE", 1},
    {"bit_8_of_the_error_register", {{0x05, 0x01FE}}, "dac_overflow", 1},
    {"low_byte_of_the_error_register", {{0x05, 0x01FE}}, "ERROR", 0xFE},
};

class Display : public ExpertTab, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(Display, FieldsDecodeAsTheMappingSays)
{
    const DisplayCase& c = GetParam();
    for (const auto& r : c.registers)
        bench.SetFpgaRegister(0, r.first, r.second);
    Build();
    Reload();
    Valuedit* field = Field(c.field);
    EXPECT_EQ(FieldValue(field, c.field), c.shown);
    // The rest of the form is checked as well, since a register may serve several fields, as 0x50
    // does for INCFG and ERROR_DISABLE.
    ExpectFieldsEqualTheRegisters();
}

// The case name becomes part of the test name, so a new case needs a unique one made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Registers, Display, ::testing::ValuesIn(DisplayCases),
                         [](const ::testing::TestParamInfo<DisplayCase>& info) { return info.param.name; });

// In the binary display mode a field is zero-padded to its parameter's bit
// length and grouped in fours from the right, after a reload and after an
// auto-reload round alike.
TEST_F(ExpertTab, BinaryFieldsShowTheirBitLength)
{
    // One word can feed two fields: in 0x0264 the low byte 0x64 reads 0110 0100 and the high byte
    // 0x02 reads 0000 0010, the two reserve texts expected below.
    const std::vector<std::pair<uint8_t, uint16_t>> held = {
        {0x01, 0x0213}, {0x15, 0x0264}, {0x35, 0x0005}, {0x36, 0x0000},
        {0x50, 0x001B}, {0x52, 0x0005}, {0x68, 0x0001}, {0x6D, 0x0100}};
    const std::pair<const char*, const char*> texts[] = {
        {"FW_Revision", "0000 0010 0001 0011"},
        {"J51_FunctionalReserveIncBWZ", "0110 0100"},
        {"J51_FunctionalReserveIndicator", "0000 0010"},
        {"exc_total_pos", "0000 0000 0000 0000 0000 0000 0000 0101"},
        {"INCFG", "1011"},
        {"ERROR_DISABLE", "1"},
        {"STREF", "0000 0000 0000 0101"},
        {"KBASE", "01"},
        {"KMXCNTS", "0000 0001 0000 0000"},
    };
    const ParameterMap map = DvxGroup();
    // Both ways of filling the form are run on a newly built tab, because the bit length has to
    // reach the field on either path.
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "auto reload" : "reload");
        for (const auto& r : held)
            bench.SetFpgaRegister(0, r.first, r.second);
        Build();
        // Switched before any value arrives, so the padding must come from the reload itself and
        // not from a later change of the display mode.
        for (Valuedit* field : tab->findChildren<Valuedit*>())
            field->SwitchToBin();
        if (automatic) {
            Button("AutoReloadButton")->click();
            ASSERT_TRUE(BenchSession::WaitUntil([this] {
                for (Valuedit* field : tab->findChildren<Valuedit*>())
                    if (!HasValue(field))
                        return false;
                return true;
            }));
            // The second click stops the worker before the texts are compared, so no field changes
            // during the loops.
            Button("AutoReloadButton")->click();
        } else {
            Reload();
        }
        for (const auto& t : texts)
            EXPECT_EQ(Text(Field(t.first)), QString::fromLatin1(t.second)) << t.first;
        for (Valuedit* field : tab->findChildren<Valuedit*>()) {
            const std::string name = field->objectName().toStdString();
            const int length = map.at(name).RegisterLen;
            const QString text = Text(field);
            QString digits = text;
            digits.remove(QLatin1Char(' '));
            const int64_t value = FieldValue(field, name);
            // Negative numbers are shown with all 64 digits whatever the parameter's length, so
            // the length and grouping checks do not apply to them.
            if (value < 0) {
                EXPECT_EQ(digits.size(), 64) << name << ": the full pattern of a negative number";
                continue;
            }
            // Padding only ever adds digits. KBASE with value 1 and two bits is shown as 01, while
            // a value with more digits than the length would keep them all.
            EXPECT_EQ(digits.size(), std::max(length, int(QString::number(qulonglong(value), 2).size()))) << name;
            EXPECT_EQ(digits.toULongLong(nullptr, 2), qulonglong(value)) << name;
            const QStringList groups = text.split(QLatin1Char(' '));
            // Starts at 1 because grouping runs from the right and only the leftmost group may be
            // shorter than four digits.
            for (int i = 1; i < groups.size(); ++i)
                EXPECT_EQ(groups[i].size(), 4) << name << ": " << text.toStdString();
        }
        tab.reset();
    }
}

TEST_F(ExpertTab, FailedReadsShowZero)
{
    Build();
    Reload();
    // The field must hold something other than 0 first; otherwise the zeros below would not show
    // that the failed reload wrote them.
    ASSERT_NE(Field("J51_THETA3")->GetUInt(), 0u);
    bench.FailTransfersTo(vbench::Target::Fpga, 0, 100000, CP213X_DEVICE_IO_FAILED);
    Reload();
    // A failed read on a connected sensor overwrites the old value with 0. This differs from a
    // sensor that is not connected, where the fields are left alone.
    for (Valuedit* field : tab->findChildren<Valuedit*>())
        EXPECT_EQ(field->GetUInt(), 0u) << field->objectName().toStdString();
    // Zero as count and as code ends the failures, and the next reload fills the form again.
    bench.FailTransfersTo(vbench::Target::Fpga, 0, 0, 0);
    Reload();
    ExpectFieldsEqualTheRegisters();
}

TEST_F(ExpertTab, TheFormDecidesWhatIsShown)
{
    Build();
    // The object name is the lookup key, so renaming a field is enough to make the tab search for
    // another parameter.
    Field("KRES")->setObjectName(QStringLiteral("NoSuchParameter"));
    Field("KHYST")->setObjectName(QStringLiteral("KDORID")); // now a second KDORID field
    bench.SetFpgaRegister(0, 0x6B, 0x0ABC);                  // KDORID
    Reload();
    // The text has to match the tab's message letter for letter. One unknown field gives one line
    // per reload.
    EXPECT_EQ(Logged(QStringLiteral("Name not foung: NoSuchParameter")), 1);
    Valuedit* renamed = tab->findChild<Valuedit*>(QStringLiteral("NoSuchParameter"));
    EXPECT_FALSE(HasValue(renamed)) << "the field is left as it was";
    int shown = 0;
    for (Valuedit* field : tab->findChildren<Valuedit*>(QStringLiteral("KDORID"))) {
        EXPECT_EQ(field->GetUInt(), 0x0ABCu);
        ++shown;
    }
    EXPECT_EQ(shown, 2);
    // KMXCNTB comes after the renamed KRES in its group, so a value here shows that the unknown
    // name did not end the reload.
    EXPECT_TRUE(HasValue(Field("KMXCNTB"))) << "the fields after the unknown one are read";
}

TEST_F(ExpertTab, OnlyAPendingActivationReloads)
{
    Build();
    bench.EnableBusLog(true);
    tab->Activate();
    EXPECT_TRUE(bench.TakeBusLog().empty()) << "nothing pending: nothing read";
    EXPECT_FALSE(HasValue(Field("FW_Revision")));
    // The flag is set from outside and works once: Activate reloads and clears it.
    tab->ReloadPending = true;
    tab->Activate();
    EXPECT_FALSE(tab->ReloadPending);
    EXPECT_FALSE(bench.TakeBusLog().empty());
    ExpectFieldsEqualTheRegisters();
    tab->Deactivate();
    tab->Activate();
    // The earlier check has already taken the log, so an empty one means that this activation put
    // nothing on the bus.
    EXPECT_TRUE(bench.TakeBusLog().empty()) << "a later activation reads nothing";
    bench.EnableBusLog(false);
}

// ---------------------------------------------------------------------------
// Auto reload

TEST_F(ExpertTab, AutoReloadReadsOnAWorkerInTheFormsOrder)
{
    // Has to come before auto reload starts, so that the worker reads through the watched sensor
    // from its first field on.
    std::shared_ptr<WatchedSensor> sensor = AdoptWatchedSensor();
    Build();
    QStringList order;
    for (Valuedit* field : tab->findChildren<Valuedit*>())
        order << field->objectName();
    bench.SetSpeed(0, 1.0); // the head positions change from round to round
    Button("AutoReloadButton")->click();
    EXPECT_EQ(AutoText(), QStringLiteral("Disable Auto-Reload"));
    EXPECT_TRUE(tab->AutoReloadRunning());
    Valuedit* position = Field("J51_THETA3");
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return HasValue(position); }));
    const unsigned first = position->GetUInt();
    // The head is moving, so a changed position can only come from a second read of the same
    // field, in a later round.
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return position->GetUInt() != first; })) << "rounds follow each other";

    Button("AutoReloadButton")->click();
    EXPECT_EQ(AutoText(), QStringLiteral("Enable Auto-Reload"));
    EXPECT_FALSE(tab->AutoReloadRunning());
    // Taken after the button has switched auto reload off. The count is final only if stopping
    // waits for the worker, which the comparison after the pause confirms.
    const auto reads = sensor->Reads();
    const size_t count = reads.size();
    // Two full rounds of 50 fields, as many as the order check below indexes.
    ASSERT_GE(count, 100u);
    for (const auto& read : reads)
        EXPECT_NE(read.first, std::this_thread::get_id()) << "no read on the GUI thread";
    // Read 50 has to be the first field again, and read 57 the same field as read 7.
    for (size_t i = 0; i < 100; ++i)
        EXPECT_EQ(reads[i].second, order[static_cast<int>(i % 50)]) << "read " << i;
    BenchSession::Spin(60);
    EXPECT_EQ(sensor->Reads().size(), count) << "stopped";
    // The head is stopped and given a moment, because the register comparison needs positions that
    // no longer change.
    bench.SetSpeed(0, 0);
    BenchSession::Spin(20);
    Reload();
    ExpectFieldsEqualTheRegisters();
}

TEST_F(ExpertTab, LeavingTheTabSwitchesAutoReloadOff)
{
    Build();
    tab->ReloadPending = true;
    tab->Activate();
    Button("AutoReloadButton")->click();
    ASSERT_TRUE(tab->AutoReloadRunning());
    tab->Deactivate();
    EXPECT_FALSE(tab->AutoReloadRunning());
    // The running state and the button text have to change together, whether the worker is stopped
    // by a click, by Deactivate or by StopAutoReload.
    EXPECT_EQ(AutoText(), QStringLiteral("Enable Auto-Reload"));
    tab->Activate();
    EXPECT_FALSE(tab->AutoReloadRunning()) << "not switched on again";
    // Switching off what is off, on what is on: no change.
    tab->StopAutoReload();
    EXPECT_EQ(AutoText(), QStringLiteral("Enable Auto-Reload"));
    tab->StartAutoReload();
    tab->StartAutoReload();
    EXPECT_TRUE(tab->AutoReloadRunning());
    EXPECT_EQ(AutoText(), QStringLiteral("Disable Auto-Reload"));
    tab->Deactivate();
}

TEST_F(ExpertTab, WithoutASensorNothingHappensAndAutoReloadKeepsGoing)
{
    // Removes the connection made by SetUp before the tab exists, so construction, activation,
    // reload and the worker all have to cope without a sensor.
    DeviceManager::DeleteInstance();
    Build();
    tab->ReloadPending = true;
    tab->Activate();
    Reload();
    Button("AutoReloadButton")->click();
    BenchSession::Spin(80);
    EXPECT_TRUE(tab->AutoReloadRunning());
    EXPECT_FALSE(HasValue(Field("FW_Revision")));
    tab->Deactivate(); // before the device manager is built anew
    ASSERT_TRUE(BenchSession::Connect("dvx"));

    // A sensor that is not connected: the rounds go on reading nothing.
    // (The connection changes only while no worker runs, as in the program.)
    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    // The sensor stays in the device manager and only loses its connection, which is a different
    // case from having no sensor at all.
    sensor->Disconnect();
    ASSERT_FALSE(sensor->IsConnected());
    Button("AutoReloadButton")->click();
    BenchSession::Spin(80);
    EXPECT_TRUE(tab->AutoReloadRunning());
    EXPECT_FALSE(HasValue(Field("FW_Revision")));
    tab->Deactivate();
    ASSERT_TRUE(sensor->Connect());
    Button("AutoReloadButton")->click();
    // The same tab recovers after the reconnect without being built again.
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return HasValue(Field("KMXCNTB")); }));
    tab->Deactivate();
}

TEST_F(ExpertTab, UnpluggedBridgeWhileAutoReloadingAndPromptDeactivation)
{
    bench.SetTimeScale(1); // real bus timing: a round takes longer than its period
    Build();
    Button("AutoReloadButton")->click();
    Valuedit* last = Field("KMXCNTB");
    // Once the last field has a value the first round is through, and every field has something to
    // be compared with.
    ASSERT_TRUE(BenchSession::WaitUntil([&] { return HasValue(last); }));
    std::map<QString, unsigned> before;
    for (Valuedit* field : tab->findChildren<Valuedit*>())
        before[field->objectName()] = field->GetUInt();
    bench.Unplug(0);
    // The round under way reads 0 from there on (a failed read shows 0);
    // the rounds after it find no connection and leave the fields alone.
    BenchSession::Spin(200);
    std::map<QString, unsigned> after;
    for (Valuedit* field : tab->findChildren<Valuedit*>()) {
        after[field->objectName()] = field->GetUInt();
        // Two results are allowed per field, since it is not known where in the round the bridge
        // was pulled: the old value if the read came before, 0 if it failed.
        EXPECT_TRUE(field->GetUInt() == before[field->objectName()] || field->GetUInt() == 0)
            << field->objectName().toStdString();
    }
    BenchSession::Spin(200);
    // Equality with the first snapshot shows that later rounds write nothing, not even zeros.
    for (Valuedit* field : tab->findChildren<Valuedit*>())
        EXPECT_EQ(field->GetUInt(), after[field->objectName()]) << field->objectName().toStdString();
    EXPECT_TRUE(tab->AutoReloadRunning());
    QElapsedTimer timer;
    timer.start();
    tab->Deactivate();
    EXPECT_LT(timer.elapsed(), 200);
    Reload(); // not connected: nothing
    for (Valuedit* field : tab->findChildren<Valuedit*>())
        EXPECT_EQ(field->GetUInt(), after[field->objectName()]) << field->objectName().toStdString();
    bench.Replug(0);
}

TEST_F(ExpertTab, DeactivationDuringARoundReturnsPromptly)
{
    bench.SetTimeScale(1);
    Build();
    double longest = 0;
    for (int i = 0; i < 5; ++i) {
        tab->StartAutoReload();
        // Waits of 30, 47, 64, 81 and 98 ms make the stop fall at different points of a round.
        QThread::msleep(30 + 17 * static_cast<unsigned long>(i)); // somewhere in a round
        QElapsedTimer timer;
        timer.start();
        tab->Deactivate();
        // Nanoseconds divided by a million keep the fractions of a millisecond. Only the slowest
        // of the five stops is judged.
        longest = std::max(longest, timer.nsecsElapsed() / 1e6);
    }
    EXPECT_LT(longest, 100.0) << "the worker stops between two fields";
}

TEST_F(ExpertTab, RapidActivateDeactivateAndDestroyWhileAutoReloading)
{
    // There is no assertion in these loops. The test passes if it gets through without a crash or
    // a deadlock.
    for (int round = 0; round < 20; ++round) {
        Build();
        // Set in even rounds only. The first Activate of the round clears it, so the four after it
        // do not reload.
        tab->ReloadPending = round % 2 == 0;
        for (int i = 0; i < 5; ++i) {
            tab->Activate();
            Button("AutoReloadButton")->click();
            QCoreApplication::processEvents();
            // Grows from 0 to 28 ms, so the worker is stopped right after its start as well as in
            // the middle of its reads.
            std::this_thread::sleep_for(std::chrono::milliseconds(i * 7));
            if (i == 2)
                Reload(); // on the GUI thread while the worker reads
            tab->Deactivate();
            // A second Deactivate in a row must do nothing, and above all must not wait for a
            // worker that has already ended.
            tab->Deactivate();
        }
        Button("AutoReloadButton")->click();
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 * 10));
        tab.reset(); // destroyed while the worker runs
        // Lets anything still queued by the worker be processed while the tab is already gone.
        QCoreApplication::processEvents();
    }
}

// ---------------------------------------------------------------------------
// Replay

TEST_F(ExpertTab, ReplayShowsTheRecordedRegisters)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dvx.vtr"));
    ASSERT_TRUE(BenchSession::StartRecording("dvx", path));
    bench.SetNoise(0, 0);
    bench.SetSpeed(0, 0);
    bench.SetPosition(0, 52.7);
    // 0xFF00 is 65280, and less 65536 that is -256. A negative value is included to check that the
    // sign survives the replay.
    bench.SetFpgaRegister(0, 0x37, 0xFF00); // diff12 -256
    std::map<QString, unsigned> live;
    {
        // Lives in its own block so that it is destroyed before the recording is finished.
        DVXExpertTab recorded;
        recorded.ReloadPending = true;
        recorded.Activate();
        for (Valuedit* field : recorded.findChildren<Valuedit*>())
            live[field->objectName()] = field->GetUInt();
    }
    // The map holds unsigned numbers, so the negative value is stored wrapped around and has to be
    // cast back.
    EXPECT_EQ(static_cast<int>(live[QStringLiteral("diff12")]), -256);
    ASSERT_TRUE(BenchSession::FinishRecording());

    std::shared_ptr<InterfacePlayback> playback = BenchSession::OpenReplay(path);
    ASSERT_TRUE(playback);
    ASSERT_EQ(DeviceManager::Instance()->GetSensor()->GetPlatineType(), DvxPlatine);
    bench.Unplug(0); // the replay needs no bridge
    // At the end of the recording everything the live tab read has been recorded, so each field
    // can find its value.
    playback->Seek(playback->EndTime());
    Build();
    tab->ReloadPending = true;
    tab->Activate();
    for (Valuedit* field : tab->findChildren<Valuedit*>()) {
        ASSERT_TRUE(HasValue(field)) << field->objectName().toStdString();
        EXPECT_EQ(field->GetUInt(), live[field->objectName()]) << field->objectName().toStdString();
    }
    // The auto reload reads the replay on its worker as well.
    Field("J51_THETA3")->Clear();
    // The field was emptied just before, so its value can only come from the worker and not from
    // the activation above.
    Button("AutoReloadButton")->click();
    EXPECT_TRUE(BenchSession::WaitUntil([&] { return HasValue(Field("J51_THETA3")); }));
    EXPECT_EQ(Field("J51_THETA3")->GetUInt(), live[QStringLiteral("J51_THETA3")]);
    tab->Deactivate();
    bench.Replug(0);
}

// ---------------------------------------------------------------------------
// In the main window

TEST_F(ExpertTab, MainWindowShowsTheTabInExtendedModeOnly)
{
    for (int mode : {0, 1}) {
        MessageBoxes boxes;
        MainWindow window(mode);
        window.BuildDeviceTabs();
        auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        int index = -1;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QStringLiteral("DVX Diagnosis"))
                index = i;
        // Holds for both modes: the tab must be there in mode 1 and must be missing in mode 0.
        ASSERT_EQ(index >= 0, mode == 1) << "mode " << mode;
        if (index < 0)
            continue;
        auto* expert = qobject_cast<DVXExpertTab*>(tabs->widget(index));
        ASSERT_NE(expert, nullptr);
        // Selecting the page is what activates the tab; the test does not call Activate itself.
        tabs->setCurrentIndex(index);
        auto* field = expert->findChild<Valuedit*>(QStringLiteral("KMXCNTB"));
        EXPECT_TRUE(HasValue(field)) << "the first visit reloads";
        expert->findChild<QPushButton*>(QStringLiteral("AutoReloadButton"))->click();
        EXPECT_TRUE(expert->AutoReloadRunning());
        // Changing to another page has to reach Deactivate, or the worker would go on reading
        // behind a hidden tab.
        tabs->setCurrentIndex(0);
        EXPECT_FALSE(expert->AutoReloadRunning()) << "leaving the tab stops it";
        window.close();
    }
}

} // namespace
