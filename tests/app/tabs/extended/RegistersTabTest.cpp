#include "AsicTabSupport.h"
#include "app/BenchSession.h"
#include "app/core/CoreTestEnvironment.h"

#include "Bench.h"
#include "DeviceManager.h"
#include "InterfacePlayback.h"
#include "RegistersTab.h"
#include "SensorRecord.h"
#include "SignalLight.h"
#include "Valuedit.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace AsicTabs;

namespace {

// The names under which the sensor reads the keys of the text fields and of ID.
std::string MappingName(const QString& key)
{
    if (key == QLatin1String("ID"))
        return "ID/REVISION";
    if (key == QLatin1String("AKOVFL"))
        return "AK OVFL";
    if (key == QLatin1String("CoreError"))
        return "Error";
    return key.toStdString();
}

const std::map<std::string, std::vector<const char*>> Texts = {
    {"Mode", {"Speed Mode", "?? Active ??", "Static Mode", "Overflow Mode"}},
    {"Sign", {"No Correction", "+ Plus", "- Plus", "n. a."}},
    {"AKOVFL", {"No Overflow", "Positive Overflow", "Negative Overflow", "n. a."}},
    {"CoreError", {"No Error", "Saturation High", "Saturation Low", "ADC Saturation"}}};

std::vector<QLineEdit*> TextFields(QWidget& tab)
{
    std::vector<QLineEdit*> fields;
    for (QLineEdit* edit : tab.findChildren<QLineEdit*>())
        if (edit->objectName() != QLatin1String("LineEdit"))
            fields.push_back(edit);
    return fields;
}

QString Key(const QObject* widget, const char* suffix)
{
    return widget->objectName().remove(QString::fromLatin1(suffix), Qt::CaseInsensitive);
}

const ParameterInfo& Info(const QString& key)
{
    static const ParameterInfo none;
    const auto entry = Document().find(MappingName(key));
    return entry == Document().end() ? none : entry->second;
}

// A register field of the bench as the sensor hands it over: the 11-bit
// deviations and the temperatures signed.
int64_t Expected(int asic, const QString& key)
{
    const uint32_t raw = BenchRegister(asic, Info(key));
    if (key == "dCO" || key == "dSO" || key == "dCA" || key == "dSA" || key == "dPH")
        return raw > 1024 ? int64_t(raw) - 2048 : int64_t(raw);
    if (key == "InternalTemp" || key == "ExternalTemp")
        return int64_t(static_cast<int16_t>(raw)) - 64;
    return raw;
}

// Changes one named register field on the bench; the register then holds
// against the live model.
void SetBenchRegister(int asic, const char* name, uint32_t value)
{
    const ParameterInfo& p = Document().at(name);
    ASSERT_LE(p.RegisterOffset + p.RegisterLen, 16) << name;
    vbench::Bench& bench = vbench::Bench::Instance();
    const auto address = static_cast<uint8_t>(p.RegisterAddress);
    const uint16_t mask = static_cast<uint16_t>(((1u << p.RegisterLen) - 1) << p.RegisterOffset);
    const uint16_t word = bench.AsicRegister(0, asic, address);
    bench.SetAsicRegister(0, asic, address,
                          static_cast<uint16_t>((word & ~mask) | ((value << p.RegisterOffset) & mask)));
}

// No noise and a scale that stands: samples read twice give the same value.
void HoldStill()
{
    vbench::Bench::Instance().SetNoise(0, 0);
    vbench::Bench::Instance().SetSpeed(0, 0);
}

uint32_t BenchField(int asic, const char* name)
{
    return BenchRegister(asic, Document().at(name));
}

// Compares every widget of the tab with the bench's registers of the ASIC.
void ExpectShowsBench(RegistersTab& tab, int asic)
{
    for (QLineEdit* edit : TextFields(tab)) {
        const QString key = Key(edit, "Value");
        const uint32_t code = BenchRegister(asic, Info(key));
        ASSERT_LT(code, 4u) << key.toStdString();
        EXPECT_EQ(edit->text(), QString::fromLatin1(Texts.at(key.toStdString())[code])) << key.toStdString();
    }
    for (Valuedit* field : tab.findChildren<Valuedit*>()) {
        const QString key = Key(field, "Value");
        const int64_t expected = Expected(asic, key);
        if (expected < 0)
            EXPECT_EQ(field->GetInt(), expected) << key.toStdString();
        else
            EXPECT_EQ(field->GetUInt(), static_cast<uint32_t>(expected)) << key.toStdString();
        EXPECT_FALSE(Shown(field).isEmpty()) << key.toStdString();
    }
    for (SignalLight* lamp : tab.findChildren<SignalLight*>()) {
        const QString key = Key(lamp, "Light");
        EXPECT_EQ(lamp->state, BenchRegister(asic, Info(key)) != 0 ? Red : Green) << key.toStdString();
    }
}

QPushButton* Reload(RegistersTab& tab)
{
    return tab.findChild<QPushButton*>("ReloadButton");
}

// Activates the tab for its first reload and waits until it has ended.
void FirstReload(RegistersTab& tab, uint8_t head = 0)
{
    tab.HeadIndex = head;
    tab.ReloadPending = true;
    tab.Activate();
    ASSERT_TRUE(WaitForReload(Reload(tab)));
    EXPECT_FALSE(tab.ReloadPending);
}

class RegistersTabTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        DeviceManager::DeleteInstance();
        QCoreApplication::processEvents();
    }
};

class RegistersOnBench : public RegistersTabTest, public ::testing::WithParamInterface<HeadCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Connect(GetParam()));
        HoldStill();
    }
    int Asic() const { return GetParam().head; }
};

} // namespace

// Each readable widget of the form names a register that the mapping
// document has (under the sensor's names for ID and the four texts).
TEST(RegistersForm, EveryReadableWidgetNamesARegisterOfTheMapping)
{
    RegistersTab tab;
    EXPECT_EQ(tab.objectName(), "RegistersTab");
    std::set<QString> keys;
    auto check = [&keys](const QString& key) {
        EXPECT_TRUE(keys.insert(key).second) << "twice: " << key.toStdString();
        const auto entry = Document().find(MappingName(key));
        ASSERT_NE(entry, Document().end()) << key.toStdString();
        EXPECT_TRUE(HasRegister(entry->second)) << key.toStdString();
    };
    const std::vector<QLineEdit*> texts = TextFields(tab);
    for (QLineEdit* edit : texts) {
        check(Key(edit, "Value"));
        EXPECT_TRUE(edit->isReadOnly());
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_EQ(Texts.count(Key(edit, "Value").toStdString()), 1u) << edit->objectName().toStdString();
    }
    const auto numbers = tab.findChildren<Valuedit*>();
    for (Valuedit* field : numbers)
        check(Key(field, "Value"));
    const auto lamps = tab.findChildren<SignalLight*>();
    for (SignalLight* lamp : lamps) {
        check(Key(lamp, "Light"));
        EXPECT_EQ(lamp->size(), QSize(20, 20));
    }
    EXPECT_EQ(texts.size(), 4u);
    EXPECT_EQ(numbers.size(), 33);
    EXPECT_EQ(lamps.size(), 7);
    EXPECT_EQ(keys.count("KOffsAmpRI"), 1u) << "read under its whole object name";
    ASSERT_NE(Reload(tab), nullptr);
    EXPECT_EQ(Reload(tab)->text(), "Reload Registers");
}

// Every widget shows the register of its own head's ASIC as the bench holds
// it: the number fields (signed where the register is), the four status
// texts and the lamps; the other head's ASIC holds different values.
TEST_P(RegistersOnBench, ShowTheRegistersOfTheirHead)
{
    vbench::Bench& bench = vbench::Bench::Instance();
    const std::vector<HeadCase> heads = Heads();
    const int index = static_cast<int>(
        std::find_if(heads.begin(), heads.end(), [](const HeadCase& c) { return c.label == GetParam().label; }) -
        heads.begin());
    const int asics = GetParam().preset == std::string("dvx") ? 2 : 1;
    for (int asic = 0; asic < asics; ++asic) {
        const uint16_t seed = static_cast<uint16_t>(0x1357 + 0x2468 * (asic == Asic() ? 0 : 1) + index);
        for (uint8_t address = 0x02; address <= 0x48; address += 2)
            if (address != 0x08)
                bench.SetAsicRegister(0, asic, address, static_cast<uint16_t>(seed * (address + 3)));
    }
    // Codes of mode, sign, overflow and error, the gain factor; overflow flags
    // half set; a negative deviation; a cold sensor.
    const unsigned codes = (index % 4) | ((index + 1) % 4) << 2 | ((index + 2) % 4) << 4 | ((index + 3) % 4) << 6;
    bench.SetAsicRegister(0, Asic(), 0x20, static_cast<uint16_t>(codes | (0x40 + index) << 8));
    bench.SetAsicRegister(0, Asic(), 0x32, static_cast<uint16_t>(index % 2 ? 0x1C4C : 0x0333));
    SetBenchRegister(Asic(), "dCO", 0x7FD);
    SetBenchRegister(Asic(), "InternalTemp", 54);

    RegistersTab tab;
    FirstReload(tab, GetParam().head);
    ExpectShowsBench(tab, Asic());
    EXPECT_EQ(tab.findChild<Valuedit*>("IDValue")->GetUInt(), 0x0503u) << "ID reads the ID/revision register";
    EXPECT_EQ(tab.findChild<Valuedit*>("dCOValue")->GetInt(), -3);
    EXPECT_EQ(Shown(tab.findChild<Valuedit*>("dCOValue")), "-3");
    EXPECT_EQ(tab.findChild<Valuedit*>("InternalTempValue")->GetInt(), -10);
    EXPECT_EQ(tab.findChild<Valuedit*>("FactorValue")->GetUInt(), 0x40u + index);
    EXPECT_EQ(tab.findChild<QLineEdit*>("ModeValue")->text(), Texts.at("Mode")[index % 4]);
    EXPECT_EQ(tab.findChild<QLineEdit*>("CoreErrorValue")->text(), Texts.at("CoreError")[(index + 3) % 4]);
}

// The live status of the head: texts and lamps follow the signals the bench
// makes from the settings and the mounting.
struct StatusCase {
    const char* name;
    void (*apply)(int asic);
    std::set<std::string> red;  // lamps expected red
    const char* overflow;       // AK OVFL text
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

class RegisterStatus : public RegistersTabTest,
                       public ::testing::WithParamInterface<std::tuple<HeadCase, StatusCase>> {};

TEST_P(RegisterStatus, TextsAndLampsFollowTheSignals)
{
    const HeadCase& head = std::get<0>(GetParam());
    const StatusCase& status = std::get<1>(GetParam());
    ASSERT_TRUE(Connect(head));
    HoldStill();
    status.apply(head.head);

    RegistersTab tab;
    FirstReload(tab, head.head);
    ExpectShowsBench(tab, head.head);
    for (SignalLight* lamp : tab.findChildren<SignalLight*>()) {
        const std::string key = Key(lamp, "Light").toStdString();
        EXPECT_EQ(lamp->state, status.red.count(key) ? Red : Green) << key;
    }
    EXPECT_EQ(tab.findChild<QLineEdit*>("AKOVFLValue")->text(), status.overflow);
    EXPECT_EQ(tab.findChild<QLineEdit*>("CoreErrorValue")->text(), "No Error");
    EXPECT_EQ(tab.findChild<QLineEdit*>("ModeValue")->text(), "Speed Mode");
    if (std::string(status.name) == "dismounted") {
        EXPECT_LT(tab.findChild<Valuedit*>("dSAValue")->GetInt(), -100) << "the amplitude deviation shows its sign";
    }
}

const StatusCase StatusCases[] = {
    {"adjusted", [](int) {}, {}, "No Overflow"},
    {"gain_too_high",
     [](int asic) {
         SetBenchRegister(asic, "KGVPRES", BenchField(asic, "KGVPRES") + 100);
         SetBenchRegister(asic, "KGVPREC", BenchField(asic, "KGVPREC") + 100);
     },
     {"OvFIAS", "OvFIAC"},
     "Positive Overflow"},
    {"dismounted", [](int asic) { vbench::Bench::Instance().SetMountingOffset(0, asic, 0.35); },
     {"OvFIAS", "OvFIAC"},
     "No Overflow"},
    {"sine_offset", [](int asic) { SetBenchRegister(asic, "KOMPS", BenchField(asic, "KOMPS") + 90); },
     {"OvFIOS"},
     "No Overflow"},
    {"phase_error", [](int asic) { SetBenchRegister(asic, "KDTAPHIF", BenchField(asic, "KDTAPHIF") + 120); },
     {"OvFIPH"},
     "No Overflow"},
};

INSTANTIATE_TEST_SUITE_P(Heads, RegistersOnBench, ::testing::ValuesIn(Heads()), CaseName);
INSTANTIATE_TEST_SUITE_P(Heads, RegisterStatus, ::testing::Combine(::testing::ValuesIn(Heads()), ::testing::ValuesIn(StatusCases)),
                         [](const ::testing::TestParamInfo<std::tuple<HeadCase, StatusCase>>& info) {
                             return std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param).name;
                         });

// One reload selects the head, then reads each widget once: the four text
// fields, the 33 number fields (never the line edits inside them), the
// lamps. It writes nothing.
TEST_F(RegistersTabTest, AReloadReadsEachWidgetOnceTextsNumbersLamps)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    const auto log = LogSensorCalls();
    RegistersTab tab;
    FirstReload(tab);
    const std::vector<std::string> calls = log->Take();
    ASSERT_EQ(calls.size(), 45u);
    EXPECT_EQ(calls[0], "select 0");
    const std::set<std::string> texts(calls.begin() + 1, calls.begin() + 5);
    EXPECT_EQ(texts, (std::set<std::string>{"register Mode", "register Sign", "register AKOVFL", "register CoreError"}));
    const std::set<std::string> numbers(calls.begin() + 5, calls.begin() + 38);
    EXPECT_EQ(numbers.size(), 33u);
    EXPECT_EQ(numbers.count("register KOffsAmpRI"), 1u);
    EXPECT_EQ(numbers.count("register ID"), 1u);
    EXPECT_EQ(numbers.count("register LineEdit"), 0u);
    const std::set<std::string> lamps(calls.begin() + 38, calls.end());
    EXPECT_EQ(lamps, (std::set<std::string>{"register OvSPAO", "register OvFIOC", "register OvFIAC", "register OvFIPH",
                                            "register OvSPPH", "register OvFIOS", "register OvFIAS"}));
}

// Only the first activation and the button read; coming back only selects the head.
TEST_F(RegistersTabTest, ComingBackDoesNotReadTheButtonDoes)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    const auto log = LogSensorCalls();
    RegistersTab tab;
    FirstReload(tab);
    log->Take();
    SetBenchRegister(0, "KGVCPRE", 201);

    tab.Deactivate();
    tab.Activate();
    BenchSession::Spin(30);
    EXPECT_EQ(log->Take(), std::vector<std::string>{"select 0"});
    EXPECT_EQ(tab.findChild<Valuedit*>("KGVCPREValue")->GetUInt(), 64u) << "the factory value read first";

    Reload(tab)->click();
    ASSERT_TRUE(WaitForReload(Reload(tab)));
    EXPECT_EQ(log->Take().size(), 44u);
    EXPECT_EQ(tab.findChild<Valuedit*>("KGVCPREValue")->GetUInt(), 201u);
}

// A head-#2 tab selects ASIC 1 at each activation, so its button reads head
// #2 even after a head-#1 tab was shown.
TEST_F(RegistersTabTest, TheSecondHeadsTabReadsItsAsicAfterTheFirstHeadsTab)
{
    ASSERT_TRUE(BenchSession::Connect("dvx"));
    HoldStill();
    RegistersTab first, second;
    FirstReload(second, 1);
    second.Deactivate();
    FirstReload(first, 0);
    first.Deactivate();
    SetBenchRegister(0, "KGVCPRE", 11);
    SetBenchRegister(1, "KGVCPRE", 22);

    second.Activate();
    Reload(second)->click();
    ASSERT_TRUE(WaitForReload(Reload(second)));
    EXPECT_EQ(second.findChild<Valuedit*>("KGVCPREValue")->GetUInt(), 22u);
    ExpectShowsBench(second, 1);
}

// A register the sensor's mapping lacks shows 0 in a number field, an empty
// text field and a green lamp, although the bench holds other values.
TEST_F(RegistersTabTest, RegistersTheMappingLacksShowZeroEmptyAndGreen)
{
    MappingWithout mapping({"KGVCPRE", "Mode", "OvFIAS"});
    ASSERT_TRUE(mapping.Connect());
    vbench::Bench::Instance().SetAsicRegister(0, 0, 0x20, 0x6002); // Static Mode
    vbench::Bench::Instance().SetAsicRegister(0, 0, 0x32, 0x0001); // OvFIAS set
    ASSERT_EQ(BenchField(0, "KGVCPRE"), 64u);

    RegistersTab tab;
    FirstReload(tab);
    EXPECT_EQ(tab.findChild<Valuedit*>("KGVCPREValue")->GetUInt(), 0u);
    EXPECT_EQ(Shown(tab.findChild<Valuedit*>("KGVCPREValue")), "0") << "0, not blank";
    EXPECT_EQ(tab.findChild<QLineEdit*>("ModeValue")->text(), "");
    EXPECT_EQ(tab.findChild<SignalLight*>("OvFIASLight")->state, Green);
    EXPECT_EQ(tab.findChild<Valuedit*>("KGVSPREValue")->GetUInt(), 66u);
    EXPECT_EQ(tab.findChild<Valuedit*>("FactorValue")->GetUInt(), 0x60u);
    EXPECT_EQ(tab.findChild<QLineEdit*>("SignValue")->text(), "No Correction");
}

// The bridge goes away while a reload runs: what was read stays, every read
// after it fails (0, empty text, green lamp), the tab stays usable.
TEST_F(RegistersTabTest, UnpluggedDuringAReload)
{
    ASSERT_TRUE(BenchSession::Connect("rdx", -2, 1));
    vbench::Bench& bench = vbench::Bench::Instance();
    bench.SetAsicRegister(0, 0, 0x32, 0x1555); // every overflow flag set
    RegistersTab tab;
    tab.ReloadPending = true;
    tab.Activate();
    auto* mode = tab.findChild<QLineEdit*>("ModeValue");
    ASSERT_TRUE(BenchSession::WaitUntil([mode] { return !mode->text().isEmpty(); }));
    bench.Unplug(0);
    ASSERT_TRUE(WaitForReload(Reload(tab)));
    EXPECT_EQ(mode->text(), "Speed Mode");
    for (SignalLight* lamp : tab.findChildren<SignalLight*>())
        EXPECT_EQ(lamp->state, Green) << lamp->objectName().toStdString();
    EXPECT_EQ(tab.findChild<Valuedit*>("ExternalTempValue")->GetInt(), 0);

    QElapsedTimer timer;
    timer.start();
    tab.Deactivate();
    EXPECT_LT(timer.elapsed(), 1000);
    Reload(tab)->click();
    ASSERT_TRUE(WaitForReload(Reload(tab)));
    EXPECT_EQ(mode->text(), "");
}

// Leaving the tab while it reads stops the reads before Deactivate returns;
// the next activation reads everything again.
TEST_F(RegistersTabTest, DeactivateStopsAReloadAndTheNextActivationRedoesIt)
{
    ASSERT_TRUE(BenchSession::Connect("rdx", -2, 1));
    const auto log = LogSensorCalls();
    RegistersTab tab;
    tab.ReloadPending = true;
    tab.Activate();
    auto* mode = tab.findChild<QLineEdit*>("ModeValue");
    ASSERT_TRUE(BenchSession::WaitUntil([mode] { return !mode->text().isEmpty(); }));
    tab.Deactivate();
    const size_t reads = log->Take().size();
    EXPECT_LT(reads, 45u);
    EXPECT_TRUE(tab.ReloadPending);
    EXPECT_TRUE(Reload(tab)->isEnabled());
    BenchSession::Spin(50);
    EXPECT_TRUE(log->Take().empty()) << "no device work after Deactivate";

    vbench::Bench::Instance().SetTimeScale(0);
    tab.Activate();
    ASSERT_TRUE(WaitForReload(Reload(tab)));
    EXPECT_EQ(log->Take().size(), 45u);
    EXPECT_FALSE(tab.ReloadPending);
}

// Activate, deactivate and destroy in quick turns while reads run.
TEST_F(RegistersTabTest, QuickTurnsWhileReading)
{
    ASSERT_TRUE(BenchSession::Connect("dvx", -2, 0.2));
    for (int round = 0; round < 20; ++round) {
        auto tab = std::make_unique<RegistersTab>();
        tab->HeadIndex = static_cast<uint8_t>(round % 2);
        tab->ReloadPending = true;
        tab->Activate();
        BenchSession::Spin(round % 4);
        if (round % 3 == 0) {
            tab->Deactivate();
            tab->Activate();
        }
        if (round % 2 == 0)
            tab->Deactivate();
        tab.reset(); // the destructor stops a reload that still runs
    }
    SUCCEED();
}

// A replay answers each reload with the values last recorded at or before
// the replay time.
class RegistersInReplay : public RegistersTabTest, public ::testing::WithParamInterface<HeadCase> {};

TEST_P(RegistersInReplay, ShowTheValuesRecordedUpToTheReplayTime)
{
    const HeadCase& head = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("registers.vtr");
    std::map<QString, QString> live;
    {
        ASSERT_NE(BenchSession::StartRecording(head.preset, path), nullptr);
        HoldStill();
        QThread::msleep(40);
        SetBenchRegister(head.head, "KGVCPRE", 77);
        RegistersTab tab;
        FirstReload(tab, head.head);
        for (Valuedit* field : tab.findChildren<Valuedit*>())
            live[field->objectName()] = Shown(field);
        for (QLineEdit* edit : TextFields(tab))
            live[edit->objectName()] = edit->text();
        ASSERT_EQ(live["KGVCPREValue"], "77");
        ASSERT_TRUE(BenchSession::FinishRecording());
    }

    const std::shared_ptr<InterfacePlayback> playback = BenchSession::OpenReplay(path);
    ASSERT_NE(playback, nullptr);
    const std::vector<RecordedValue>& kgvcpre =
        playback->Record().RegisterLog.at(head.head).at(static_cast<uint32_t>(Document().at("KGVCPRE").RegisterAddress));
    ASSERT_GE(kgvcpre.size(), 2u);
    ASSERT_LT(kgvcpre.front().Time, kgvcpre.back().Time);

    RegistersTab tab;
    playback->Seek((kgvcpre.front().Time + kgvcpre.back().Time) / 2);
    FirstReload(tab, head.head);
    EXPECT_EQ(tab.findChild<Valuedit*>("KGVCPREValue")->GetUInt(), 64u) << "the snapshot's value";
    EXPECT_EQ(tab.findChild<Valuedit*>("KGVSPREValue")->GetUInt(), 66u);
    EXPECT_EQ(tab.findChild<Valuedit*>("IDValue")->GetUInt(), 0x0503u);

    playback->Seek(playback->EndTime());
    Reload(tab)->click();
    ASSERT_TRUE(WaitForReload(Reload(tab)));
    for (Valuedit* field : tab.findChildren<Valuedit*>())
        EXPECT_EQ(Shown(field), live[field->objectName()]) << field->objectName().toStdString();
    for (QLineEdit* edit : TextFields(tab))
        EXPECT_EQ(edit->text(), live[edit->objectName()]) << edit->objectName().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Heads, RegistersInReplay,
                         ::testing::Values(HeadCase{"rdx", -1, 0, "rdx"}, HeadCase{"tsxa", -1, 0, "tsxa"},
                                           HeadCase{"dvx", -1, 0, "dvx_head1"}, HeadCase{"dvx", -1, 1, "dvx_head2"},
                                           HeadCase{"nivo", -1, 0, "nivo"}),
                         CaseName);
