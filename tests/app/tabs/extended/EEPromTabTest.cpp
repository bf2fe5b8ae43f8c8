/*
 * Tests the tab that shows a sensor head's EEPROM parameters, first as a bare form, then against a
 * simulated bench, and at the end against a recorded replay. The flow is mostly the same: connect,
 * build a tab, set HeadIndex and ReloadPending, call Activate, wait for the reload button to be
 * enabled again, then compare the fields with the bench words and the logged sensor calls. The
 * bench and DeviceManager are process-wide and shared by the tests, so the fixture drops the
 * DeviceManager instance after each one. A blank field means never read, while "0" means a zero or
 * a failed read; many checks rest on that difference.
 */
#include "AsicTabSupport.h"
#include "app/BenchSession.h"
#include "app/core/CoreTestEnvironment.h"

#include "Bench.h"
#include "DeviceManager.h"
#include "EEPromTab.h"
#include "InterfacePlayback.h"
#include "SensorRecord.h"
#include "Valuedit.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace AsicTabs;

namespace {

// The parameter a field shows, by the naming rule of the form (kept apart
// from the tab's own code).
std::string Parameter(const QString& objectName)
{
    QString name = objectName;
    // The suffix goes first, wherever it stands: "xxkTb230VALUEyy" becomes "xxkTb230yy", which
    // contains KTB230 and so turns into "KTB2[3:0]".
    name.remove(QStringLiteral("Value"), Qt::CaseInsensitive);
    const std::vector<std::pair<const char*, const char*>> mends = {{"KTB11514", "KTB1[15:14]"},
                                                                   {"KTB230", "KTB2[3:0]"},
                                                                   {"KTB2157", "KTB2[15:7]"},
                                                                   {"KTB330", "KTB3[3:0]"},
                                                                   {"KWBMODE", "KWB-MODE"}};
    // The loop needs no break: a mended name holds a bracket or a hyphen, so no later entry
    // matches it again.
    for (const auto& mend : mends)
        if (name.contains(QLatin1String(mend.first), Qt::CaseInsensitive))
            name = QString::fromLatin1(mend.second);
    return name.toStdString();
}

// Needs a field whose name is in Document(), so it is used only on forms with no renamed fields.
const ParameterInfo& Info(Valuedit* field)
{
    return Document().at(Parameter(field->objectName()));
}

QPushButton* Reload(EEPromTab& tab)
{
    return tab.findChild<QPushButton*>("EEPromReload");
}

// HeadIndex and ReloadPending must be set before Activate, which starts the reads only when a
// reload is pending. The function returns void because ASSERT_TRUE needs that; a failed assertion
// leaves this helper only, and the calling test goes on.
void FirstReload(EEPromTab& tab, uint8_t head = 0)
{
    tab.HeadIndex = head;
    tab.ReloadPending = true;
    tab.Activate();
    ASSERT_TRUE(WaitForReload(Reload(tab)));
    EXPECT_FALSE(tab.ReloadPending);
}

// Looks up by exact object name, so a renamed field is found only under its new name. EXPECT is
// used because ASSERT macros cannot stand in a function that returns a value.
Valuedit* Field(EEPromTab& tab, const char* name)
{
    auto* field = tab.findChild<Valuedit*>(QString::fromLatin1(name));
    EXPECT_NE(field, nullptr) << name;
    return field;
}

// Keeps the log entries that start with "eeprom " and cuts those seven characters, so "eeprom
// KRES" gives "KRES". Order and duplicates are kept, which lets callers check the read sequence.
std::vector<std::string> Reads(const std::vector<std::string>& calls)
{
    std::vector<std::string> reads;
    for (const std::string& call : calls)
        if (call.rfind("eeprom ", 0) == 0)
            reads.push_back(call.substr(7));
    return reads;
}

class EEPromTabTest : public ::testing::Test {
protected:
    // Runs after the test body has destroyed its local tabs. The events still queued by the
    // deletion are handled here, so that they don't reach the next test.
    void TearDown() override
    {
        DeviceManager::DeleteInstance();
        QCoreApplication::processEvents();
    }
};

class EEPromOnBench : public EEPromTabTest, public ::testing::WithParamInterface<HeadCase> {};

} // namespace

// Each field names an EEPROM parameter of the mapping document, through the
// suffix rule and the mended names; no two fields show the same one.
TEST(EEPromForm, EveryFieldNamesAnEEPromParameterOfTheMapping)
{
    // Needs no connection: names and blank fields are there as soon as the form is built.
    EEPromTab tab;
    EXPECT_EQ(tab.objectName(), "EEPromTab");
    std::set<std::string> names;
    const auto fields = tab.findChildren<Valuedit*>();
    for (Valuedit* field : fields) {
        const std::string name = Parameter(field->objectName());
        EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
        const auto entry = Document().find(name);
        // ASSERT rather than EXPECT, since the entry is dereferenced on the next line.
        ASSERT_NE(entry, Document().end()) << field->objectName().toStdString() << " → " << name;
        EXPECT_TRUE(HasEEProm(entry->second)) << name;
        // Two separate versions of the naming rule must agree; a change to the tab's rule has to
        // be repeated in Parameter above.
        EXPECT_EQ(EEPromTab::ParameterName(field->objectName()).toStdString(), name);
        EXPECT_TRUE(Shown(field).isEmpty()) << "blank before the first value";
    }
    // The read counts in later tests build on this number: 100 for a full reload, 97 with three
    // parameters missing.
    EXPECT_EQ(fields.size(), 100);
    for (const char* mended : {"KTB1[15:14]", "KTB2[3:0]", "KTB2[15:7]", "KTB3[3:0]", "KWB-MODE", "KAKSCO", "KETAPOSDLT"})
        EXPECT_EQ(names.count(mended), 1u) << mended;
    ASSERT_NE(Reload(tab), nullptr);
    EXPECT_EQ(Reload(tab)->text(), "Reload EEProm Parameters");
}

// The mends look for the text anywhere in the name, in any letter case, and
// replace the whole name.
TEST(EEPromForm, MendedNamesAreFoundByContainment)
{
    EXPECT_EQ(EEPromTab::ParameterName("KTB11514Value"), "KTB1[15:14]");
    EXPECT_EQ(EEPromTab::ParameterName("KTB230Value"), "KTB2[3:0]");
    EXPECT_EQ(EEPromTab::ParameterName("KTB2157Value"), "KTB2[15:7]");
    EXPECT_EQ(EEPromTab::ParameterName("KTB330Value"), "KTB3[3:0]");
    EXPECT_EQ(EEPromTab::ParameterName("KWBMODEValue"), "KWB-MODE");
    EXPECT_EQ(EEPromTab::ParameterName("xxkTb230VALUEyy"), "KTB2[3:0]");
    // A name without the suffix passes unchanged, and a name that matches no mend keeps its letter
    // case, as KTB_Posout shows.
    EXPECT_EQ(EEPromTab::ParameterName("KETAPOSDLT"), "KETAPOSDLT");
    EXPECT_EQ(EEPromTab::ParameterName("KTB_PosoutValue"), "KTB_Posout");
}

// Every field shows its parameter from its own head's EEPROM (the other
// head holds other words), zero-padded in binary to the parameter's bit
// length; the tab reads each parameter once and writes nothing.
TEST_P(EEPromOnBench, ShowTheParametersOfTheirHead)
{
    ASSERT_TRUE(Connect(GetParam()));
    vbench::Bench& bench = vbench::Bench::Instance();
    const int head = GetParam().head;
    const int asics = GetParam().preset == std::string("dvx") ? 2 : 1;
    // Fills each word with a 16-bit pattern that depends on the head. Word 0 is 0x9E37 on the
    // tested head and 0x9E37 + 0x3C6E = 0xDAA5 on the other; word 1 wraps to 0x3C6E and 0xB54A.
    // The two heads differ in each of the 99 words, so reading a whole word from the wrong head
    // can't go unnoticed.
    for (int asic = 0; asic < asics; ++asic)
        for (unsigned word = 0; word < 99; ++word)
            bench.SetAsicEeprom(0, asic, word, static_cast<uint16_t>((0x9E37 + 0x3C6E * (asic != head)) * (word + 1)));
    // Logging starts after connecting and filling the bench, so the log holds only what the tab
    // causes.
    const auto log = LogSensorCalls();

    EEPromTab tab;
    FirstReload(tab, GetParam().head);
    std::vector<std::string> expectedReads;
    for (Valuedit* field : tab.findChildren<Valuedit*>()) {
        const std::string name = Parameter(field->objectName());
        // findChildren gives the fields in form order, and the tab is expected to read in the same
        // order.
        expectedReads.push_back(name);
        EXPECT_EQ(field->GetUInt(), BenchEEProm(head, Info(field))) << name;
        // Binary display exposes the padding: a four-bit parameter holding 5 must show 0101, not
        // 101. The field is set back to decimal afterwards.
        field->SwitchToBin();
        EXPECT_EQ(Digits(field).size(), Info(field).EEPromBitLen) << name << ": " << Shown(field).toStdString();
        field->SwitchToDec();
    }
    const std::vector<std::string> calls = log->Take();
    EXPECT_EQ(Reads(calls), expectedReads) << "each field once, in form order";
    for (const std::string& call : calls)
        EXPECT_EQ(call.find("write"), std::string::npos) << call;
}

INSTANTIATE_TEST_SUITE_P(Heads, EEPromOnBench, ::testing::ValuesIn(Heads()), CaseName);

// The factory parameter set of the bench head comes through as it is stored.
TEST_F(EEPromTabTest, ShowsTheFactoryParameters)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    EEPromTab tab;
    FirstReload(tab);
    EXPECT_EQ(Field(tab, "KRESValue")->GetUInt(), 4096u);
    EXPECT_EQ(Field(tab, "KGVPRESValue")->GetUInt(), 142u);
    // The two fields are cut from one word: 0xA3 in bits 15:7 contributes 0x5180 and 5 in bits 3:0
    // contributes 0x0005. A wrong shift or mask would show in one of them.
    EXPECT_EQ(Field(tab, "KTB2157Value")->GetUInt(), 0xA3u) << "bits 15:7 of a shared word";
    EXPECT_EQ(Field(tab, "KTB230Value")->GetUInt(), 5u) << "bits 3:0 of the same word";
    EXPECT_EQ(Field(tab, "KWBMODEValue")->GetUInt(), 2u);
    EXPECT_EQ(Field(tab, "KBASEValue")->GetUInt(), 0u);
    // A stored zero must appear as "0", since an empty field would mean it was not read.
    EXPECT_EQ(Shown(Field(tab, "KBASEValue")), "0");
}

// The form is the list: a renamed field reads what its new name says.
TEST_F(EEPromTabTest, ARenamedFieldReadsItsNewName)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    EEPromTab tab;
    // The renames come after construction and before the reload, so they count only because the
    // tab takes the names when it reads.
    Field(tab, "KTB230Value")->setObjectName("xxkTb230VALUEyy");
    Field(tab, "KRESValue")->setObjectName("KHYSTValue");
    Field(tab, "KDODLYValue")->setObjectName("NoSuchParameterValue");
    FirstReload(tab);
    EXPECT_EQ(Field(tab, "xxkTb230VALUEyy")->GetUInt(), 5u);
    // Two fields now carry this name, the original and the former KRESValue, and both must be
    // filled.
    const auto hyst = tab.findChildren<Valuedit*>("KHYSTValue");
    ASSERT_EQ(hyst.size(), 2);
    EXPECT_EQ(hyst[0]->GetUInt(), 3u);
    EXPECT_EQ(hyst[1]->GetUInt(), 3u);
    EXPECT_TRUE(Shown(Field(tab, "NoSuchParameterValue")).isEmpty());
}

// A parameter that the sensor's mapping lacks is not read and its field
// stays blank; the others fill.
TEST_F(EEPromTabTest, ParametersTheMappingLacksStayBlank)
{
    // These are parameter names, so the mended "KWB-MODE" stands here while its field is still
    // called KWBMODEValue below.
    MappingWithout mapping({"KXSELAC", "KRES", "KWB-MODE"});
    ASSERT_TRUE(mapping.Connect());
    const auto log = LogSensorCalls();
    EEPromTab tab;
    FirstReload(tab);
    for (const char* name : {"KXSELACValue", "KRESValue", "KWBMODEValue"})
        EXPECT_TRUE(Shown(Field(tab, name)).isEmpty()) << name;
    EXPECT_EQ(Field(tab, "KDEMCKCValue")->GetUInt(), 12u);
    EXPECT_EQ(Field(tab, "KHYSTValue")->GetUInt(), 3u);
    const std::vector<std::string> reads = Reads(log->Take());
    // 100 fields less the three removed parameters.
    EXPECT_EQ(reads.size(), 97u);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "KRES"), 0);
}

// Coming back does not read; a reload while the device is away leaves every
// field as it is; a first activation while it is away reads nothing and
// still clears ReloadPending.
TEST_F(EEPromTabTest, OnlyTheFirstActivationAndTheButtonReadAndOnlyWhileConnected)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    const auto log = LogSensorCalls();
    EEPromTab tab;
    FirstReload(tab);
    // Take also empties the log, so the next check sees only calls made from here on.
    log->Take();
    // The stored word now differs from the shown 4096, so an unwanted reread would show up as
    // 1234.
    vbench::Bench::Instance().SetAsicEeprom(0, 0, 51, 1234); // KRES
    tab.Deactivate();
    tab.Activate();
    BenchSession::Spin(30);
    // Coming back selects the head again but reads no parameter.
    EXPECT_EQ(log->Take(), std::vector<std::string>{"select 0"});
    EXPECT_EQ(Field(tab, "KRESValue")->GetUInt(), 4096u);

    // Snapshot of the shown texts, since a reload without a device must neither blank the fields
    // nor set them to 0.
    std::map<QString, QString> before;
    for (Valuedit* field : tab.findChildren<Valuedit*>())
        before[field->objectName()] = Shown(field);
    vbench::Bench::Instance().Unplug(0);
    Reload(tab)->click();
    BenchSession::Spin(30);
    EXPECT_TRUE(Reads(log->Take()).empty());
    for (Valuedit* field : tab.findChildren<Valuedit*>())
        EXPECT_EQ(Shown(field), before[field->objectName()]) << field->objectName().toStdString();

    EEPromTab fresh;
    fresh.ReloadPending = true;
    fresh.Activate();
    BenchSession::Spin(30);
    EXPECT_FALSE(fresh.ReloadPending);
    EXPECT_TRUE(Reads(log->Take()).empty());
    EXPECT_TRUE(Shown(Field(fresh, "KRESValue")).isEmpty());
}

// With the bus timing on the reload takes longer than half a second: it
// runs behind a modal progress dialog while the GUI thread keeps turning,
// in the same order and with the same values as without timing.
TEST_F(EEPromTabTest, ASlowReloadShowsAModalProgressDialogAndTheWindowKeepsAnswering)
{
    ASSERT_TRUE(BenchSession::Connect("rdx", -2, 1));
    const auto log = LogSensorCalls();
    EEPromTab tab;
    tab.resize(1299, 822);
    tab.show();
    // Counts timeouts of a 10 ms timer on the GUI thread; it can rise only while the event loop is
    // turning.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start();

    tab.ReloadPending = true;
    QElapsedTimer timer;
    timer.start();
    tab.Activate();
    EXPECT_LT(timer.elapsed(), 400) << "Activate only starts the reads";
    EXPECT_FALSE(Reload(tab)->isEnabled());
    QProgressDialog* shown = nullptr;
    // Also ends when the button is enabled again, so a reload that finishes without ever showing a
    // dialog fails at the null check below instead of waiting for the timeout.
    ASSERT_TRUE(BenchSession::WaitUntil([&] {
        shown = tab.findChild<QProgressDialog*>();
        return (shown && shown->isVisible()) || Reload(tab)->isEnabled();
    }));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible()) << "shown while the reads still run";
    EXPECT_TRUE(shown->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), shown);
    EXPECT_GE(timer.elapsed(), 400) << "not for short reloads";
    ASSERT_TRUE(WaitForReload(Reload(tab)));
    // More than 20 ticks of 10 ms mean the loop was turning for over 200 ms in all.
    EXPECT_GT(ticks, 20) << "the event loop kept running";
    // Gives the event loop a turn in which the finished dialog can go away.
    BenchSession::Spin(20);
    EXPECT_EQ(tab.findChild<QProgressDialog*>(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    std::vector<std::string> expectedReads;
    for (Valuedit* field : tab.findChildren<Valuedit*>()) {
        expectedReads.push_back(Parameter(field->objectName()));
        EXPECT_EQ(field->GetUInt(), BenchEEProm(0, Info(field))) << expectedReads.back();
    }
    EXPECT_EQ(Reads(log->Take()), expectedReads);
}

// Cancel in the progress dialog ends the reads; what was read stays shown.
TEST_F(EEPromTabTest, CancellingTheProgressDialogEndsTheReads)
{
    ASSERT_TRUE(BenchSession::Connect("rdx", -2, 1));
    const auto log = LogSensorCalls();
    EEPromTab tab;
    tab.ReloadPending = true;
    tab.Activate();
    QProgressDialog* dialog = nullptr;
    ASSERT_TRUE(BenchSession::WaitUntil([&] {
        dialog = tab.findChild<QProgressDialog*>();
        return dialog && dialog->isVisible();
    }));
    auto* cancel = dialog->findChild<QAbstractButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    // Checked straight after the click with no event loop turn between, so the cancel must take
    // effect at once.
    EXPECT_TRUE(Reload(tab)->isEnabled());
    const size_t reads = Reads(log->Take()).size();
    EXPECT_GT(reads, 0u);
    EXPECT_LT(reads, 100u);
    // A read still under way after the cancel would add to the log during this wait.
    BenchSession::Spin(50);
    EXPECT_TRUE(log->Take().empty());
    // KBASE was read before the cancel and shows its zero, while KWB_BUFFER4 was not reached and
    // stays blank.
    EXPECT_EQ(Field(tab, "KBASEValue")->GetUInt(), 0u);
    EXPECT_EQ(Shown(Field(tab, "KBASEValue")), "0");
    EXPECT_TRUE(Shown(Field(tab, "KWB_BUFFER4Value")).isEmpty());
    // A cancelled reload counts as done, unlike one broken off by Deactivate, which stays pending.
    EXPECT_FALSE(tab.ReloadPending);
}

// The bridge goes away during the reload: the fields read before show their
// values, every later read fails and shows 0; nothing hangs.
TEST_F(EEPromTabTest, UnpluggedDuringAReload)
{
    ASSERT_TRUE(BenchSession::Connect("rdx", -2, 1));
    EEPromTab tab;
    tab.ReloadPending = true;
    tab.Activate();
    Valuedit* first = Field(tab, "KERR_MASKValue");
    // Waiting for the first value makes sure that the unplugging falls into a running reload.
    ASSERT_TRUE(BenchSession::WaitUntil([first] { return !Shown(first).isEmpty(); }));
    vbench::Bench::Instance().Unplug(0);
    ASSERT_TRUE(WaitForReload(Reload(tab)));
    EXPECT_EQ(first->GetUInt(), 0x0F3Fu);
    // A reload that has already started writes 0 for a failed read; one requested while the device
    // is away leaves the fields alone.
    EXPECT_EQ(Shown(Field(tab, "KRESValue")), "0") << "a failed read shows 0";
    EXPECT_EQ(Shown(Field(tab, "KWB_VCOMPValue")), "0");
    QElapsedTimer timer;
    timer.start();
    tab.Deactivate();
    EXPECT_LT(timer.elapsed(), 1000);
}

// Leaving the tab stops the reads before Deactivate returns; the next
// activation reads all again. Quick turns and destruction while reading.
TEST_F(EEPromTabTest, DeactivateStopsTheReadsAndQuickTurnsAreSafe)
{
    ASSERT_TRUE(BenchSession::Connect("dvx", -2, 1));
    const auto log = LogSensorCalls();
    {
        EEPromTab tab;
        tab.HeadIndex = 1;
        tab.ReloadPending = true;
        tab.Activate();
        Valuedit* first = Field(tab, "KBASEValue");
        ASSERT_TRUE(BenchSession::WaitUntil([first] { return !Shown(first).isEmpty(); }));
        QElapsedTimer timer;
        timer.start();
        tab.Deactivate();
        EXPECT_LT(timer.elapsed(), 1000);
        // The interrupted reload is marked pending again, which is what makes the next Activate
        // read.
        EXPECT_TRUE(tab.ReloadPending);
        EXPECT_LT(Reads(log->Take()).size(), 100u);
        BenchSession::Spin(50);
        EXPECT_TRUE(log->Take().empty()) << "no device work after Deactivate";
        vbench::Bench::Instance().SetTimeScale(0);
        tab.Activate();
        ASSERT_TRUE(WaitForReload(Reload(tab)));
        // The second reload starts from the beginning and does not resume after the fields already
        // read.
        EXPECT_EQ(Reads(log->Take()).size(), 100u);
        EXPECT_EQ(Field(tab, "KGVPRESValue")->GetUInt(), 145u) << "head #2";
    }
    vbench::Bench::Instance().SetTimeScale(0.2);
    // Varies the moment and the way of leaving: heads alternate, the spin runs from 0 to 4, each
    // third round leaves and returns, and odd rounds deactivate before destruction. Even rounds
    // destroy the tab while it is active, perhaps in the middle of a read. Nothing is asserted
    // here; the test passes if no round crashes or hangs.
    for (int round = 0; round < 20; ++round) {
        auto tab = std::make_unique<EEPromTab>();
        tab->HeadIndex = static_cast<uint8_t>(round % 2);
        tab->ReloadPending = true;
        tab->Activate();
        BenchSession::Spin(round % 5);
        if (round % 3 == 0) {
            tab->Deactivate();
            tab->Activate();
        }
        if (round % 2)
            tab->Deactivate();
        tab.reset();
    }
}

// In a replay the reload shows, for each parameter, the value last recorded
// at or before the replay time.
class EEPromInReplay : public EEPromTabTest, public ::testing::WithParamInterface<HeadCase> {};

TEST_P(EEPromInReplay, ShowsTheValuesRecordedUpToTheReplayTime)
{
    const HeadCase& head = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("eeprom.vtr");
    const unsigned kres = static_cast<unsigned>(Document().at("KRES").EEPromSlot);
    {
        ASSERT_NE(BenchSession::StartRecording(head.preset, path), nullptr);
        // Keeps the two recorded times apart, so that there is a moment between them to seek to.
        QThread::msleep(40);
        vbench::Bench::Instance().SetAsicEeprom(0, head.head, kres, 2048);
        std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
        ASSERT_TRUE(sensor->SetJ5ID(head.head));
        // The changed word enters the recording through this read; setting it on the bench alone
        // would not put it in the log.
        ASSERT_EQ(sensor->ReadEEProm("KRES").toUInt(), 2048u);
        ASSERT_TRUE(BenchSession::FinishRecording());
    }

    const std::shared_ptr<InterfacePlayback> playback = BenchSession::OpenReplay(path);
    ASSERT_NE(playback, nullptr);
    const std::vector<RecordedValue>& log = playback->Record().EEPromLog.at(head.head).at(kres);
    // The first entry is the 4096 from the start of the recording, the second the 2048 read above.
    ASSERT_EQ(log.size(), 2u);
    ASSERT_LT(log.front().Time, log.back().Time);

    EEPromTab tab;
    // With entries at 100 and 140 this seeks to 120, where the last value recorded is still 4096.
    playback->Seek((log.front().Time + log.back().Time) / 2);
    FirstReload(tab, head.head);
    EXPECT_EQ(Field(tab, "KRESValue")->GetUInt(), 4096u);
    // The value differs by preset, and by head on dvx, so data from the wrong head or recording
    // would be noticed.
    EXPECT_EQ(Field(tab, "KGVPRESValue")->GetUInt(), head.preset == std::string("dvx") ? (head.head ? 145u : 141u)
                                                      : head.preset == std::string("tsxa") ? 144u
                                                      : head.preset == std::string("nivo") ? 143u
                                                                                            : 142u);
    EXPECT_EQ(Field(tab, "KETAOBSTValue")->GetUInt(), 0x7000u);

    playback->Seek(playback->EndTime());
    // Seeking alone does not refresh the fields, and ReloadPending is already cleared, so the
    // button has to start the reload.
    Reload(tab)->click();
    ASSERT_TRUE(WaitForReload(Reload(tab)));
    EXPECT_EQ(Field(tab, "KRESValue")->GetUInt(), 2048u);

    // Lies before the first entry, so there is no earlier value to fall back on, and the 2048
    // shown before must be replaced.
    playback->Seek(-1);
    Reload(tab)->click();
    ASSERT_TRUE(WaitForReload(Reload(tab)));
    EXPECT_EQ(Shown(Field(tab, "KRESValue")), "0") << "nothing recorded yet: the read fails";
}

// dvx appears twice because it has two heads, and each must replay its own log.
INSTANTIATE_TEST_SUITE_P(Heads, EEPromInReplay,
                         ::testing::Values(HeadCase{"rdx", -1, 0, "rdx"}, HeadCase{"tsxa", -1, 0, "tsxa"},
                                           HeadCase{"dvx", -1, 0, "dvx_head1"}, HeadCase{"dvx", -1, 1, "dvx_head2"},
                                           HeadCase{"nivo", -1, 0, "nivo"}),
                         CaseName);
