/*
 * Drives a real main window against the simulated bench and compares what a user would see (page,
 * tabs, label summary, message boxes) with tables of expected values. Three functions build the
 * expected tab list from platine type, mode and head; ExpectTabs walks the window's tab widget
 * against such a list and passes each page on for a check of its widgets. The bench and the device
 * manager are singletons shared by the tests, so the fixture resets both before a test and drops
 * the connection after it. Dialogs block the click that opens them, so an answer has to be set up
 * before that click.
 */
#include "app/BenchSession.h"
#include "app/core/CoreTestEnvironment.h"
#include "app/core/MessageBoxes.h"

#include "Bench.h"
#include "DeviceManager.h"
#include "InterfaceRecorder.h"
#include "LandingWindow.h"
#include "MainWindow.h"
#include "Notifytab.h"
#include "Mapper.h"
#include "ParameterCapture.h"
#include "PlaybackControl.h"
#include "RecordDialog.h"
#include "SensorRecord.h"
#include "ValueditSelect.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// What tells tabs of one class apart besides their head.
enum Flag : int {
    // The values are separate bits, joined with | and tested with &. An expert recording display
    // with the reference mark is 1 | 2 | 4 = 7. Plain has no bit of its own, so it can't be tested
    // with &.
    Plain = 0,
    Full = 1,      // the expert view: functional reserve, sample table and watches, interface expert boxes
    RiShown = 2,   // the reference-mark widgets of the signal display
    Watched = 4,   // the fixed watches of a recording or replay
};

// One expected tab. The pointers refer to string literals, so a Tab can be copied and returned
// freely. cls is the class name as Qt's meta object reports it, not the widget's object name.
struct Tab {
    const char* title;
    const char* cls;
    // Counted from 0, while the titles count from 1: head 1 belongs to the "Head #2" tabs.
    int head;
    int flags;
};

// The order here doesn't matter, because ExpectFlags sorts both sides before it compares them.
const std::vector<std::string> WatchedNames = {"KGVPRES", "KGVPREC", "KOMPS", "KOMPC", "KDTAPHIF"};

// The live tab set of a platine type.
std::vector<Tab> ExpectedTabs(int type, int mode)
{
    // Added to the tabs whose widgets differ between the views. For type 4 in mode 1 the signal
    // display gets Full | RiShown = 3, for type 2 just Full = 1.
    const int full = mode == 1 ? Full : Plain;
    // The absolute-interface board has no reference-mark ADC.
    const int ri = type == 2 ? Plain : RiShown;
    std::vector<Tab> tabs;
    // The platine types with a single head share their first three tabs. What follows depends on
    // mode and type: type 4 in mode 0 stops at these three, type 2 in mode 0 gets a fourth.
    if (type == 1 || type == 2 || type == 4) {
        tabs = {{"Device Type", "DeviceTab", 0, Plain},
                {"Signal Adjustment", "HealthTab", 0, full},
                {"Incremental Signal Display", "AnalogTab", 0, full | ri}};
        // Mode 0 is finished here, because the interface tab comes straight after the common tabs.
        // In the longer list it comes after the register and EEPROM tabs, so the two modes can't
        // share the lines that add it.
        if (mode == 0) {
            if (type == 2)
                tabs.push_back({"Position Display", "CardoTabUser", 0, Plain});
            if (type == 1)
                tabs.push_back({"Incremental Interface", "NIVOTab", 0, Plain});
            return tabs;
        }
        tabs.push_back({"J5 Registers", "RegistersTab", 0, Plain});
        tabs.push_back({"J5 EEProm", "EEPromTab", 0, Plain});
        if (type == 1)
            tabs.push_back({"Incremental Interface", "NIVOTab", 0, Full});
        if (type == 2)
            tabs.push_back({"Absolute Interface", "CardoTab", 0, Plain});
        tabs.push_back({"Manual", "ManualTab", 0, Plain});
        if (type != 2)
            tabs.push_back({"Ri Counter", "DVXRiTab", 0, Plain});
        return tabs;
    }
    // The remaining types, apart from the dual head, give an empty list: the window is expected to
    // connect and show no tabs. The cases with types 0 and 3 rely on this.
    if (type != 5)
        return tabs;
    // The dual head repeats the two signal tabs per head, but just the display of head #1 carries
    // the reference-mark widgets.
    if (mode == 0)
        return {{"Device Type", "DeviceTab", 0, Plain},
                {"DVX System", "DVXTab", 0, Plain},
                {"Head #1 - Signal Adjustment", "HealthTab", 0, Plain},
                {"Head #1 - Incremental Signal Display", "AnalogTab", 0, RiShown},
                {"Head #2 - Signal Adjustment", "HealthTab", 1, Plain},
                {"Head #2 - Incremental Signal Display", "AnalogTab", 1, Plain}};
    // The expert set groups four tabs per head. The tabs for the system as a whole stand before
    // and after the two groups and use head 0.
    return {{"Device Type", "DeviceTab", 0, Plain},
            {"DVX System", "DVXTab", 0, Plain},
            {"DVX Diagnosis", "DVXExpertTab", 0, Plain},
            {"Head #1 - Signal Adjustment", "HealthTab", 0, Full},
            {"Head #1 - Incremental Signal Display", "AnalogTab", 0, Full | RiShown},
            {"Head #1 - J5 Registers", "RegistersTab", 0, Plain},
            {"Head #1 - J5 EEProm", "EEPromTab", 0, Plain},
            {"Head #2 - Signal Adjustment", "HealthTab", 1, Full},
            {"Head #2 - Incremental Signal Display", "AnalogTab", 1, Full},
            {"Head #2 - J5 Registers", "RegistersTab", 1, Plain},
            {"Head #2 - J5 EEProm", "EEPromTab", 1, Plain},
            {"Ri Counter", "DVXRiTab", 0, Plain},
            {"Manual", "ManualTab", 0, Plain}};
}

// The recording tab set: one signal display that follows the recorded head.
std::vector<Tab> RecordingTabs(int type, int mode, int head)
{
    // Watched is set in both modes. Type 4 in mode 0 gives 2 | 4 = 6, type 2 in mode 1 gives 1 | 4
    // = 5.
    const int ri = type == 2 ? Plain : RiShown;
    return {{"Incremental Signal Recording", "AnalogTab", head, (mode == 1 ? Full : Plain) | ri | Watched}};
}

// The replay tab set of a recording of the platine type and head.
std::vector<Tab> ReplayTabs(int type, int mode, int head)
{
    const int ri = type == 2 ? Plain : RiShown;
    // Outside the expert view a replay has the one display and no Device Type tab, which is why
    // the recorded-head test looks for the label tab in mode 1 alone.
    if (mode != 1)
        return {{"Incremental Signal Replay", "AnalogTab", head, ri | Watched}};
    std::vector<Tab> tabs = {{"Device Type", "DeviceTab", head, Plain},
                             {"Incremental Signal Replay", "AnalogTab", head, Full | ri | Watched},
                             {"J5 Registers", "RegistersTab", head, Plain},
                             {"J5 EEProm", "EEPromTab", head, Plain}};
    // The interface tabs belong to types 1 and 2, which have one head, so head 0 is fixed here. A
    // dual-head replay ends after the four tabs above.
    if (type == 2)
        tabs.push_back({"Absolute Interface", "CardoTab", 0, Plain});
    if (type == 1)
        tabs.push_back({"Incremental Interface", "NIVOTab", 0, Full});
    return tabs;
}

// Whether a widget of the tab would show when the tab is shown.
bool Shown(QWidget* tab, const char* name)
{
    // A missing widget is reported as a failure and then counts as hidden. That keeps the caller
    // running, and the failure stands even where the caller expected a hidden widget.
    auto* widget = tab->findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    // isVisible() would be false for a page that isn't the current tab. isVisibleTo() asks about
    // the state below the tab itself, so pages can be checked without switching to them.
    return widget && widget->isVisibleTo(tab);
}

// The construction flags as the tab shows them.
void ExpectFlags(QWidget* tab, const Tab& expected)
{
    const bool full = expected.flags & Full;
    const bool ri = expected.flags & RiShown;
    const std::string cls = expected.cls;
    // Three classes have widgets that depend on the flags. For other classes the flags in the
    // tables have no effect on the result.
    if (cls == "HealthTab") {
        EXPECT_EQ(Shown(tab, "FunctionalReserveFrame"), full);
    } else if (cls == "NIVOTab") {
        for (const char* name : {"RIEdgeBox", "NIVOExpertBox"})
            EXPECT_EQ(Shown(tab, name), full) << name;
    } else if (cls == "AnalogTab") {
        for (const char* name : {"SinCosTableBox", "ParameterCaptureValueBox", "ParamterCaputeOptions"})
            EXPECT_EQ(Shown(tab, name), full) << name;
        EXPECT_EQ(Shown(tab, "Ri"), ri);
        // These need both the expert view and a reference mark, so they are expected hidden on an
        // expert display of type 2 and on a plain display of type 4.
        for (const char* name : {"SinCosRef", "PauseAtRiButton"})
            EXPECT_EQ(Shown(tab, name), full && ri) << name;
        auto* watches = tab->findChild<ParameterCapture*>("ParamCap");
        // An ASSERT leaves this helper alone; the calling test goes on with the failure recorded.
        ASSERT_NE(watches, nullptr);
        std::vector<std::string> names;
        for (const QString& name : watches->GetWatchNames())
            names.push_back(name.toStdString());
        // Stays empty without the Watched flag, so a live display must start with no watches at
        // all.
        std::vector<std::string> wanted;
        if (expected.flags & Watched)
            wanted = WatchedNames;
        // Sorting drops the order but keeps duplicates: a parameter watched twice still fails the
        // comparison.
        std::sort(names.begin(), names.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(names, wanted);
    }
}

// Titles in order, then per tab its class, head and construction flags.
void ExpectTabs(QTabWidget* tabs, const std::vector<Tab>& expected)
{
    std::vector<std::string> titles;
    std::vector<std::string> wanted;
    for (int i = 0; i < tabs->count(); ++i)
        titles.push_back(tabs->tabText(i).toStdString());
    for (const Tab& tab : expected)
        wanted.push_back(tab.title);
    // The lists are compared whole, so a failure prints both. Equal lists also mean equal lengths,
    // which keeps expected[i] in range in the loop below.
    ASSERT_EQ(titles, wanted);
    for (int i = 0; i < tabs->count(); ++i) {
        SCOPED_TRACE(expected[i].title);
        QWidget* page = tabs->widget(i);
        auto* tab = qobject_cast<Notifytab*>(page);
        ASSERT_NE(tab, nullptr);
        // className() gives the most derived class that carries Q_OBJECT, so a tab of a base class
        // or of a sibling class fails here.
        EXPECT_STREQ(page->metaObject()->className(), expected[i].cls);
        EXPECT_EQ(tab->HeadIndex, expected[i].head);
        ExpectFlags(page, expected[i]);
    }
}

// The snapshot at the start of a recording: every register and EEPROM word
// that the ASIC's parameter map places, on every head, read before the start.
void ExpectStartSnapshot(const SensorRecord& record, const ParameterMap& map)
{
    // Sets, because several parameters can share one word; each address is then looked up and
    // reported once.
    std::set<uint32_t> words;
    std::set<uint32_t> registers;
    for (const auto& entry : map) {
        const ParameterInfo& p = entry.second;
        // A slot of -1 or a length of 0 leaves the parameter out, as it occupies no EEPROM word.
        // The registers below follow the same rule.
        if (p.EEPromSlot != -1 && p.EEPromBitLen != 0) {
            words.insert(static_cast<uint32_t>(p.EEPromSlot));
            // A value that runs past bit 16 continues in the next word. Offset 12 with length 8
            // ends at 20 and needs slot + 1 as well; offset 8 with length 8 ends at exactly 16 and
            // doesn't.
            if (p.EEPromBitOffset + p.EEPromBitLen > 16)
                words.insert(static_cast<uint32_t>(p.EEPromSlot + 1));
        }
        if (p.RegisterAddress != -1 && p.RegisterLen != 0) {
            registers.insert(static_cast<uint32_t>(p.RegisterAddress));
            // The same overlap test, but the following 16-bit register lies 2 addresses on,
            // whereas EEPROM slots are counted in words and go up by 1.
            if (p.RegisterOffset + p.RegisterLen > 16)
                registers.insert(static_cast<uint32_t>(p.RegisterAddress + 2));
        }
    }
    // With no addresses wanted, the loops below would find nothing missing and pass without having
    // checked anything.
    ASSERT_FALSE(words.empty());
    ASSERT_FALSE(registers.empty());
    // Returns the addresses rather than a bool, so that a failed comparison with the empty vector
    // lists exactly which ones are missing.
    auto missing = [&record](const ValueLog& log, const std::set<uint32_t>& wanted) {
        std::vector<uint32_t> absent;
        for (uint32_t address : wanted) {
            const auto found = log.find(address);
            // The first entry decides: a value read at or before the start counts, and later reads
            // of the same address don't matter. A value first read after the start counts as
            // absent.
            if (found == log.end() || found->second.empty() || found->second.front().Time > record.StartTime)
                absent.push_back(address);
        }
        return absent;
    };
    // The same sets are demanded of each head, so the one map passed in has to describe them all.
    for (size_t chip = 0; chip < record.ChipCount(); ++chip) {
        EXPECT_EQ(missing(record.EEPromLog[chip], words), std::vector<uint32_t>())
            << "EEPROM words of head " << chip << ", of " << words.size();
        EXPECT_EQ(missing(record.RegisterLog[chip], registers), std::vector<uint32_t>())
            << "registers of head " << chip << ", of " << registers.size();
    }
}

// A tab that records the protocol calls it gets, optionally with a worker
// that reads from the sensor while it is active.
class ProbeTab : public Notifytab {
public:
    // The log is not owned and has to outlive the calls to Activate and Deactivate, which write to
    // it.
    explicit ProbeTab(std::vector<std::string>* log, const char* name, bool worker = false)
        : m_log(log), m_name(name), m_worker(worker)
    {
        setObjectName(QString::fromLatin1(name));
    }
    // Stops the worker without a log entry, so destroying the tab doesn't look like another
    // deactivation. A std::thread that is still joinable when destroyed would end the process.
    ~ProbeTab() override { Stop(); }
    void Activate() override
    {
        // The log is written on the caller's thread and not by the worker, so it needs no lock.
        m_log->push_back(m_name + "+");
        if (!m_worker)
            return;
        // Stop leaves the flag set, so it has to be cleared before the new thread starts, or the
        // worker of a second activation would quit at once. With a worker, two activations need a
        // deactivation between them: assigning to a joinable std::thread ends the process.
        m_stop = false;
        m_thread = std::thread([this] {
            // The worker holds its own shared pointer, so the sensor object lives until the loop
            // has ended, even if the manager lets go of it earlier.
            std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
            while (!m_stop) {
                sensor->ReadSinCos();
                ++reads;
            }
        });
    }
    void Deactivate() override
    {
        m_log->push_back(m_name + "-");
        Stop();
    }
    // Atomic, because the test polls it while the worker counts up.
    std::atomic<int> reads{0};

private:
    // Can run twice, as it does when a deactivated tab is destroyed: after the first join the
    // thread is no longer joinable. It blocks until the worker's current read has returned.
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::vector<std::string>* m_log;
    std::string m_name;
    bool m_worker;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Gives each test a clean device manager, the "rdx" preset, a temporary folder and shortcuts to
// the window's widgets. The window itself appears on the first call of Window(), so a test can
// change the bench beforehand.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The connection left by an earlier test goes first, before the bench below it is
        // replaced.
        DeviceManager::DeleteInstance();
        vbench::Bench::Instance().LoadPreset("rdx");
        // Set after the preset; the tests repeat this pair whenever they load another one.
        vbench::Bench::Instance().SetTimeScale(0);
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        // The window goes before the manager, so its tabs and any worker in them have ended by the
        // time the manager is deleted.
        m_window.reset();
        DeviceManager::DeleteInstance();
        QCoreApplication::processEvents();
    }
    MainWindow& Window(int mode = 0)
    {
        // The mode counts on the first call alone; later calls return the same window whatever
        // they pass. A test for mode 1 must therefore call Window(1) before Tabs(), Button() or
        // another shortcut, which would create the window in mode 0.
        if (!m_window)
            m_window = std::make_unique<MainWindow>(mode);
        return *m_window;
    }
    QTabWidget* Tabs() { return Window().findChild<QTabWidget*>("tabWidget"); }
    LandingWindow* Page() { return Window().findChild<LandingWindow*>("LoginPage"); }
    // In these tests index 0 is the start page and 1 the page with the tabs.
    int ShownPage() { return Window().findChild<QStackedWidget*>("LoginContentStacked")->currentIndex(); }
    QPushButton* Button(const char* name) { return Window().findChild<QPushButton*>(name); }
    QString Summary() { return Window().findChild<QLineEdit*>("TypeAndSN")->text(); }
    // Runs answer on the record dialog that the Record/Replay button opens.
    static void OnRecordDialog(std::function<void(RecordDialog*)> answer)
    {
        // The dialog runs its own event loop inside the button's click(), so the test can't act
        // until it closes. A timer fires in that inner loop and reaches the dialog from there.
        auto* timer = new QTimer;
        timer->setInterval(2);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
            // Null while there is no modal widget or a different one, such as a message box; the
            // timer then tries again 2 ms later.
            auto* dialog = qobject_cast<RecordDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before the answer runs, because the answer may open another event loop in
            // which the timer would fire again. deleteLater() is used because this code runs
            // inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        });
        timer->start();
    }
    // Records into or replays path through the record dialog.
    static void AnswerRecordDialog(const QString& path, bool replay)
    {
        // The path is captured by value, since this function has returned long before the dialog
        // opens.
        OnRecordDialog([path, replay](RecordDialog* dialog) {
            dialog->findChild<QLineEdit*>(replay ? "ReplayLocationValue" : "RecordLocationValue")->setText(path);
            dialog->findChild<QPushButton*>(replay ? "LoadButton" : "StartButton")->click();
        });
    }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;
};

struct SetCase {
    const char* preset;
    int platine;      // -1: detected through the Diagnose button
    int manualChoice; // answer to the manual system choice, -2 none expected
    int mode;
    int expectedType;
    const char* summary; // start of the label summary
};

// googletest finds this by the argument's type, so it has to stay in the same namespace as
// SetCase. It gives failed cases a readable description.
void PrintTo(const SetCase& c, std::ostream* os)
{
    *os << c.preset << " platine " << c.expectedType << " mode " << c.mode;
}

class TabSets : public MainWindowTest, public ::testing::WithParamInterface<SetCase> {};

struct RecordedCase {
    const char* preset;
    int mode;
    int type;
    int head;           // the head chosen for a dual head
    const char* label;  // start of the label summary
    const char* serial; // the recorded head's serial number
};

void PrintTo(const RecordedCase& c, std::ostream* os)
{
    *os << c.preset << " head #" << c.head + 1 << " mode " << c.mode;
}

class RecordedTabSets : public MainWindowTest, public ::testing::WithParamInterface<RecordedCase> {};

} // namespace

// Reaches the tab set by one of two ways, the Diagnose button with detection or a connection made
// as a given platine type, and then applies the same checks to both, down to the disconnect.
TEST_P(TabSets, HoldTheTabsOfThePlatineTypeInOrder)
{
    const SetCase& c = GetParam();
    MainWindow& window = Window(c.mode);
    if (c.platine < 0) {
        ASSERT_TRUE(vbench::Bench::Instance().LoadPreset(c.preset));
        vbench::Bench::Instance().SetTimeScale(0);
        // Set up before the click, because the choice is asked for while click() is still running.
        if (c.manualChoice != -2)
            AnswerManualChoice(c.manualChoice);
        MessageBoxes boxes;
        Window().findChild<QPushButton*>("DiagnoseButton")->click();
        EXPECT_TRUE(boxes.Seen().empty()) << boxes.Titles().toStdString();
    } else {
        ASSERT_TRUE(BenchSession::ConnectAs(c.preset, c.platine));
        window.BuildDeviceTabs();
    }
    // Fatal on failure, since the next line uses the sensor of the connection.
    ASSERT_TRUE(DeviceManager::Instance()->IsConnected());
    EXPECT_EQ(DeviceManager::Instance()->GetSensor()->GetPlatineType(), c.expectedType);
    EXPECT_EQ(ShownPage(), 1);
    EXPECT_TRUE(Summary().startsWith(QString::fromUtf8(c.summary))) << Summary().toStdString();
    EXPECT_EQ(Button("ButtonDisconnect")->text(), "Disconnect");
    EXPECT_TRUE(window.findChild<PlaybackControl*>("PlaybackControlWidget")->isHidden());
    EXPECT_FALSE(window.RecordingLimit()->isActive());

    const std::vector<Tab> expected = ExpectedTabs(c.expectedType, c.mode);
    ExpectTabs(Tabs(), expected);
    // -1 is expected for the platine types that have no tabs.
    EXPECT_EQ(window.CurrentTabIndex(), Tabs()->count() > 0 ? 0 : -1);

    // Every tab can be shown; the display selector only on the register,
    // EEPROM and interface tabs.
    auto* selector = window.findChild<ValueditSelect*>();
    ASSERT_NE(selector, nullptr);
    // These are object names, not class names, which is why one entry is spelled unlike the
    // classes in the expected tab lists.
    const QStringList selectorTabs = {"RegistersTab", "EEPromTab", "NIVOTab", "CardoTab", "cardotab_user"};
    for (int i = 0; i < Tabs()->count(); ++i) {
        Tabs()->setCurrentIndex(i);
        // Lets the event loop run, so that the switch and whatever it sets off are handled before
        // the checks.
        BenchSession::Spin(20);
        EXPECT_EQ(window.CurrentTabIndex(), i);
        EXPECT_EQ(!selector->isHidden(), selectorTabs.contains(Tabs()->widget(i)->objectName())) << expected[i].title;
    }

    Button("ButtonDisconnect")->click();
    EXPECT_EQ(ShownPage(), 0);
    EXPECT_EQ(Tabs()->count(), 0);
    EXPECT_EQ(window.CurrentTabIndex(), -1);
    EXPECT_FALSE(DeviceManager::Instance()->IsConnected());
}

// A platine of -1 takes the Diagnose way. The "blank" case answers the manual choice with 1 and is
// expected to end as type 4. Types 3 and 0 cover the empty tab set. \xC2\xB5 is the micro sign in
// UTF-8, so the summaries are converted with fromUtf8.
INSTANTIATE_TEST_SUITE_P(
    Presets, TabSets,
    ::testing::Values(SetCase{"rdx", -1, -2, 0, 4, "RDX 3600, 1 Vss, 1000 \xC2\xB5m, SN: R40127A"}, SetCase{"rdx", -1, -2, 1, 4, "RDX 3600"},
                      SetCase{"tsxa", -1, -2, 0, 2, "TSXA"}, SetCase{"tsxa", -1, -2, 1, 2, "TSXA"},
                      SetCase{"dvx", -1, -2, 0, 5, "DVX"}, SetCase{"dvx", -1, -2, 1, 5, "DVX"},
                      SetCase{"nivo", 1, -2, 0, 1, "TSX"}, SetCase{"nivo", 1, -2, 1, 1, "TSX"},
                      SetCase{"blank", -1, 1, 0, 4, "Information not available."},
                      SetCase{"rdx", 3, -2, 0, 3, ""}, SetCase{"rdx", 0, -2, 1, 0, ""}),
    [](const ::testing::TestParamInfo<SetCase>& info) {
        // googletest wants unique names of letters, digits and underscores, for example
        // rdx_type4_mode0. The type is needed because "rdx" also appears as types 3 and 0.
        return std::string(info.param.preset) + "_type" + std::to_string(info.param.expectedType) + "_mode" +
               std::to_string(info.param.mode);
    });

// Records through the start page as the user does, finishes by the button
// and replays the file: both tab sets, the label of the recorded head, the
// start snapshot in the file.
TEST_P(RecordedTabSets, RecordAndReplayTheChosenHead)
{
    const RecordedCase& c = GetParam();
    ASSERT_TRUE(vbench::Bench::Instance().LoadPreset(c.preset));
    vbench::Bench::Instance().SetTimeScale(0);
    MainWindow& window = Window(c.mode);
    const QString path = Path("session.vtr");
    const QString serial = QStringLiteral("SN: ") + QString::fromLatin1(c.serial);

    AnswerRecordDialog(path, false);
    {
        // The head question is expected for type 5 alone; for a single head the list of titles
        // must be empty.
        MessageBoxes boxes(MessageBoxes::PressText(c.head == 0 ? "Head #1" : "Head #2"));
        Button("RecordReplayButton")->click();
        EXPECT_EQ(boxes.Titles(), c.type == 5 ? "Select DVX read head" : "");
    }
    ASSERT_EQ(ShownPage(), 1);
    EXPECT_EQ(Button("ButtonDisconnect")->text(), "Finish Recording");
    EXPECT_TRUE(window.findChild<PlaybackControl*>("PlaybackControlWidget")->isHidden());
    ExpectTabs(Tabs(), RecordingTabs(c.type, c.mode, c.head));
    EXPECT_TRUE(Summary().startsWith(QString::fromUtf8(c.label))) << Summary().toStdString();
    EXPECT_TRUE(Summary().endsWith(serial)) << Summary().toStdString();
    // Copied while the sensor is still there, because finishing the recording ends the connection.
    // The copy is compared with the stored file further down.
    const ParameterMap map = *DeviceManager::Instance()->GetSensor()->GetMapping(0);
    // Gives the display time to take samples; the check of CaptureLog below needs at least one
    // from the recorded head.
    BenchSession::Spin(200);
    {
        MessageBoxes boxes;
        Button("ButtonDisconnect")->click();
        EXPECT_TRUE(boxes.Seen().empty()) << "finishing by the button shows no box";
    }
    EXPECT_EQ(ShownPage(), 0);
    EXPECT_FALSE(window.RecordingLimit()->isActive());

    SensorRecord record;
    ASSERT_TRUE(record.LoadFile(path.toStdWString()));
    ASSERT_EQ(record.ChipCount(), c.type == 5 ? 2u : 1u);
    EXPECT_GT(record.StartTime, 0.0);
    ExpectStartSnapshot(record, map);
    // Exactly the chosen head may have samples. With head 1 of a dual head, chip 0 must be empty
    // (0 != 1) and chip 1 must not.
    for (size_t chip = 0; chip < record.ChipCount(); ++chip)
        EXPECT_EQ(record.CaptureLog[chip].empty(), static_cast<int>(chip) != c.head) << "samples of head " << chip;

    // The replay asks no head question: the head expected below has to come from the file.
    AnswerRecordDialog(path, true);
    {
        MessageBoxes boxes;
        Button("RecordReplayButton")->click();
        EXPECT_TRUE(boxes.Seen().empty()) << boxes.Titles().toStdString();
    }
    ASSERT_EQ(ShownPage(), 1);
    EXPECT_EQ(Button("ButtonDisconnect")->text(), "Close Playback");
    EXPECT_FALSE(window.findChild<PlaybackControl*>("PlaybackControlWidget")->isHidden());
    EXPECT_EQ(DeviceManager::Instance()->GetSensor()->GetPlatineType(), c.type);
    ExpectTabs(Tabs(), ReplayTabs(c.type, c.mode, c.head));
    EXPECT_TRUE(Summary().startsWith(QString::fromUtf8(c.label))) << Summary().toStdString();
    EXPECT_TRUE(Summary().endsWith(serial)) << "the label comes from the recorded head: " << Summary().toStdString();
    if (c.mode == 1) {
        // The Device Type tab is current and shows the recorded head's label.
        ASSERT_EQ(window.CurrentTabIndex(), 0);
        EXPECT_EQ(Tabs()->widget(0)->findChild<QLineEdit*>("SerialnumberValue")->text(), c.serial);
    }
    // Opens each replay tab in turn; a failure here would show up as a crash or hang rather than
    // as a failed comparison.
    for (int i = 0; i < Tabs()->count(); ++i) {
        Tabs()->setCurrentIndex(i);
        BenchSession::Spin(20);
    }
    Button("ButtonDisconnect")->click();
    EXPECT_EQ(ShownPage(), 0);
    EXPECT_EQ(Tabs()->count(), 0);
}

// The "dvx" cases cover both heads in mode 1. Their serial numbers differ, so a label taken from
// the wrong head is noticed.
INSTANTIATE_TEST_SUITE_P(
    Presets, RecordedTabSets,
    ::testing::Values(RecordedCase{"rdx", 0, 4, 0, "RDX 3600, 1 Vss, 1000 \xC2\xB5m", "R40127A"},
                      RecordedCase{"rdx", 1, 4, 0, "RDX 3600", "R40127A"},
                      RecordedCase{"tsxa", 0, 2, 0, "TSXA", "T1180442B"}, RecordedCase{"tsxa", 1, 2, 0, "TSXA", "T1180442B"},
                      RecordedCase{"dvx", 0, 5, 1, "DVX", "D7732A"}, RecordedCase{"dvx", 1, 5, 1, "DVX", "D7732A"},
                      RecordedCase{"dvx", 1, 5, 0, "DVX", "D7731A"}),
    [](const ::testing::TestParamInfo<RecordedCase>& info) {
        return std::string(info.param.preset) + "_head" + std::to_string(info.param.head + 1) + "_mode" +
               std::to_string(info.param.mode);
    });

TEST_F(MainWindowTest, ProgrammingErrorsAreThrown)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    {
        // A window of its own, because the fixture's window is created in mode 0 further down.
        // Mode 2 is neither of the two views.
        MainWindow window(2);
        try {
            window.BuildDeviceTabs();
            ADD_FAILURE() << "no throw";
        } catch (const char* text) {
            // The exceptions are plain string literals, hence the catch by const char*. If nothing
            // is thrown, the ADD_FAILURE before it reports that.
            EXPECT_STREQ(text, "Invalid mode!");
        }
        EXPECT_EQ(window.findChild<QTabWidget*>("tabWidget")->count(), 0);
    }
    {
        MainWindow& window = Window();
        Tabs()->addTab(new QWidget, "plain");
        try {
            window.FinishTabSetup();
            ADD_FAILURE() << "no throw";
        } catch (const char* text) {
            EXPECT_STREQ(text, "All tabs must be derived from Notifytab!");
        }
    }
    // A page that stands alone has no main window to return and must throw, while the page inside
    // the fixture's window must find that window.
    LandingWindow page;
    try {
        page.GetMainWindow();
        ADD_FAILURE() << "no throw";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Incorrect cast!");
    }
    EXPECT_EQ(Page()->GetMainWindow(), &Window());
}

TEST_F(MainWindowTest, OnlyTheCurrentTabIsActive)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    MainWindow& window = Window();
    std::vector<std::string> log;
    auto* a = new ProbeTab(&log, "A");
    auto* b = new ProbeTab(&log, "B");
    Tabs()->addTab(a, "A");
    Tabs()->addTab(b, "B");
    window.FinishTabSetup();
    EXPECT_TRUE(a->ReloadPending);
    EXPECT_TRUE(b->ReloadPending);
    // Both tabs are marked for reload, but just the current one is activated.
    EXPECT_EQ(log, (std::vector<std::string>{"A+"}));

    Tabs()->setCurrentIndex(1);
    // Choosing the current tab again changes nothing, so the log below has a single "B+". It also
    // fixes the order of a switch: the old tab is deactivated before the new one is activated.
    Tabs()->setCurrentIndex(1);
    Tabs()->setCurrentIndex(0);
    EXPECT_EQ(log, (std::vector<std::string>{"A+", "A-", "B+", "B-", "A+"}));

    Button("ButtonDisconnect")->click();
    EXPECT_EQ(log.back(), "A-");
    EXPECT_EQ(ShownPage(), 0);
}

TEST_F(MainWindowTest, ClosingWhileAWorkerReadsJoinsItAndKeepsTheSettings)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    MainWindow& window = Window();
    std::vector<std::string> log;
    auto* tab = new ProbeTab(&log, "W", true);
    Tabs()->addTab(tab, "W");
    window.FinishTabSetup();
    // More than ten reads show that the worker is in its loop when the window closes; otherwise
    // the join might be tested on a thread that has hardly begun.
    ASSERT_TRUE(BenchSession::WaitUntil([tab] { return tab->reads > 10; }));
    window.resize(900, 700);
    window.close();
    EXPECT_EQ(log, (std::vector<std::string>{"W+", "W-"}));
    EXPECT_FALSE(DeviceManager::Instance()->IsConnected());
    // Reads back what closing the window has stored, so the names must match the ones the window
    // uses.
    QSettings settings(QStringLiteral("Kelvo Gmbh"), QStringLiteral("Vantora"));
    EXPECT_FALSE(settings.value("geometry").toByteArray().isEmpty());
    EXPECT_FALSE(settings.value("windowState").toByteArray().isEmpty());
    m_window.reset(); // no second deactivation, no hang
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(MainWindowTest, FailedConnectionsLeaveTheStartPage)
{
    struct Case {
        const char* preset;
        bool record;        // through Record/Replay, else Diagnose
        int manualChoice;   // -2: none expected
        bool unplugInChoice; // the bridge goes away while the system type is chosen
        const char* title;  // expected message box, or null for none
        const char* text;
    };
    const char* const notFound = "Unable to connect to the encoder. Please check your cables and power supply!";
    const char* const notConnected = "Found encoder but could not connect to it!";
    const Case cases[] = {
        {"none", false, -2, false, "Encoder not found!", notFound},
        {"none", true, -2, false, "Encoder not found!", notFound},
        {"blank", false, -1, false, nullptr, nullptr},
        // Found and identified, but the sensor's connection fails.
        {"blank", false, 1, true, "Connection failed!", notConnected},
        {"blank", true, 1, true, "Connection failed!", notConnected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + (c.record ? " record" : " diagnose"));
        ASSERT_TRUE(vbench::Bench::Instance().LoadPreset(c.preset));
        vbench::Bench::Instance().SetTimeScale(0);
        // For the cases with unplugInChoice the bridge disappears while the choice is open, so the
        // encoder has been found but connecting fails. The empty std::function in the other branch
        // gives both branches a common type.
        if (c.manualChoice != -2)
            AnswerManualChoice(c.manualChoice, nullptr,
                               c.unplugInChoice ? [] { vbench::Bench::Instance().Unplug(0); } : std::function<void()>());
        const QString path = Path("failed.vtr");
        if (c.record)
            AnswerRecordDialog(path, false);
        // Created anew for each case, so the boxes of an earlier case aren't counted.
        MessageBoxes boxes;
        Button(c.record ? "RecordReplayButton" : "DiagnoseButton")->click();
        if (c.title) {
            ASSERT_EQ(boxes.Seen().size(), 1u) << boxes.Titles().toStdString();
            EXPECT_EQ(boxes.Seen()[0].title, c.title);
            EXPECT_EQ(boxes.Seen()[0].text, c.text);
        } else {
            EXPECT_TRUE(boxes.Seen().empty()) << boxes.Titles().toStdString();
        }
        EXPECT_EQ(ShownPage(), 0);
        EXPECT_EQ(Tabs()->count(), 0);
        EXPECT_FALSE(DeviceManager::Instance()->IsConnected());
        EXPECT_FALSE(Window().RecordingLimit()->isActive());
    }
}

TEST_F(MainWindowTest, TheRecordingIsNamedAfterTheFirstEncoder)
{
    // The expected names hold the serial without its leading letter: R40127A gives SN_40127A_.
    // Swapping the two bridges must change the name.
    struct Case {
        const char* bench;
        const char* name; // start of the proposed file name
    };
    // The label serial of device 0, wherever it stands in the list.
    const Case cases[] = {
        {"bridges = rdx, dvx", "SN_40127A_"},
        {"bridges = dvx, rdx", "SN_7731A_"},
        {"preset = none", "NotFound_"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(vbench::Bench::Instance().LoadDescription(c.bench)) << c.bench;
        vbench::Bench::Instance().SetTimeScale(0);
        QString proposed;
        // Capturing by reference works because click() returns after the dialog has closed, while
        // proposed is still in scope. Rejecting the dialog leaves the start page without a
        // recording.
        OnRecordDialog([&proposed](RecordDialog* dialog) {
            proposed = dialog->findChild<QLineEdit*>("RecordLocationValue")->text();
            dialog->reject();
        });
        Button("RecordReplayButton")->click();
        EXPECT_TRUE(QFileInfo(proposed).fileName().startsWith(QString::fromLatin1(c.name)))
            << c.bench << ": " << proposed.toStdString();
        EXPECT_EQ(ShownPage(), 0);
    }
}

TEST_F(MainWindowTest, AReplayThatDoesNotLoadIsReportedOnce)
{
    // A live tab set is built and closed first, so the failing replay starts from a window that
    // has already been in use.
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Window().BuildDeviceTabs();
    Button("ButtonDisconnect")->click();
    for (const QByteArray& content : {QByteArray(), QByteArray("not a recording")}) {
        const QString path = Path("broken.vtr");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        // Closing writes the buffered content out before the window opens the file.
        file.close();
        AnswerRecordDialog(path, true);
        MessageBoxes boxes;
        Button("RecordReplayButton")->click();
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].title, "Load failed!");
        // The text must be one fixed sentence and one line with the reason, and the reason must
        // not repeat the sentence.
        const QStringList lines = boxes.Seen()[0].text.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << boxes.Seen()[0].text.toStdString();
        EXPECT_EQ(lines[0], "The record file could not be loaded!");
        EXPECT_TRUE(lines[1].startsWith("Damaged recording: ")) << lines[1].toStdString();
        EXPECT_FALSE(lines[1].contains("could not be loaded")) << lines[1].toStdString();
        EXPECT_EQ(ShownPage(), 0);
    }
}

TEST_F(MainWindowTest, TheRecordingLimitStoresTheFileAndSaysWhetherItWorked)
{
    QTimer* limit = Window().RecordingLimit();
    ASSERT_NE(limit, nullptr);
    EXPECT_FALSE(limit->isActive());
    for (bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable" : "not writable");
        // A folder of its own for each pass, because the second pass deletes it while the
        // recording runs.
        QTemporaryDir folder;
        const QString path = folder.filePath("limit.vtr");
        AnswerRecordDialog(path, false);
        Button("RecordReplayButton")->click();
        ASSERT_EQ(ShownPage(), 1);
        ASSERT_TRUE(limit->isActive());
        EXPECT_EQ(limit->interval(), 180000);
        // 180000 ms are 180 s. The margin of 10 s allows for the time the start itself takes.
        EXPECT_GT(limit->remainingTime(), 170000);
        if (!writable) {
            ASSERT_TRUE(folder.remove()); // the file cannot be written any more
        }
        MessageBoxes boxes;
        // The timer runs out, as it would three minutes on.
        QTimerEvent expiry(limit->timerId());
        // QTimer emits timeout when it receives a timer event with its own id, so the limit is
        // reached at once and not after three minutes.
        QCoreApplication::sendEvent(limit, &expiry);
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].title, "Recording closed!");
        // The two messages exclude each other: success says the file has been stored, failure
        // names the path.
        EXPECT_EQ(boxes.Seen()[0].text.contains("has been stored!"), writable) << boxes.Seen()[0].text.toStdString();
        EXPECT_EQ(boxes.Seen()[0].text.contains(path), !writable);
        // QFile reports size 0 for a file that doesn't exist, so this covers the deleted folder
        // too.
        EXPECT_EQ(QFile(path).size() > 0, writable);
        EXPECT_EQ(ShownPage(), 0);
        EXPECT_FALSE(limit->isActive());
        EXPECT_FALSE(DeviceManager::Instance()->IsConnected());
    }
}

TEST_F(MainWindowTest, AnUnpluggedBridgeEndsInTheStartPageAndTheRecordingIsWritten)
{
    const QString path = Path("unplugged.vtr");
    AnswerRecordDialog(path, false);
    Button("RecordReplayButton")->click();
    ASSERT_EQ(ShownPage(), 1);
    // One read made by hand, so the file has a sample whether or not the tab has taken any by now.
    DeviceManager::Instance()->GetSensor()->ReadSinCos();
    MessageBoxes boxes;
    vbench::Bench::Instance().Unplug(0);
    // The loss is noticed while the event loop runs, not inside Unplug(), so the test waits for
    // the start page with a time limit.
    ASSERT_TRUE(BenchSession::WaitUntil([this] { return ShownPage() == 0; }, 3000));
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].title, "Connection lost!");
    // The message shows the path with the platform's own separators, backslashes on Windows, so
    // the expected text is converted too.
    EXPECT_TRUE(boxes.Seen()[0].text.contains(QDir::toNativeSeparators(path))) << boxes.Seen()[0].text.toStdString();
    SensorRecord record;
    ASSERT_TRUE(record.LoadFile(path.toStdWString()));
    EXPECT_FALSE(record.CaptureLog.at(0).empty());

    // A live tab set ends the same way.
    vbench::Bench::Instance().LoadPreset("rdx");
    vbench::Bench::Instance().SetTimeScale(0);
    Button("DiagnoseButton")->click();
    ASSERT_EQ(ShownPage(), 1);
    vbench::Bench::Instance().Unplug(0);
    ASSERT_TRUE(BenchSession::WaitUntil([this] { return ShownPage() == 0; }, 3000));
    // boxes has been collecting since the recording, so both losses appear, joined by a bar: one
    // box for each.
    EXPECT_EQ(boxes.Titles(), "Connection lost!|Connection lost!");
}

// The path has already been accepted when the head is asked for. Cancelling there must still leave
// no tabs, no connection and no running limit.
TEST_F(MainWindowTest, CancellingTheHeadChoiceRecordsNothing)
{
    ASSERT_TRUE(vbench::Bench::Instance().LoadPreset("dvx"));
    vbench::Bench::Instance().SetTimeScale(0);
    AnswerRecordDialog(Path("cancelled.vtr"), false);
    MessageBoxes boxes(MessageBoxes::PressText("Cancel"));
    Button("RecordReplayButton")->click();
    EXPECT_EQ(boxes.Titles(), "Select DVX read head");
    EXPECT_EQ(ShownPage(), 0);
    EXPECT_EQ(Tabs()->count(), 0);
    EXPECT_FALSE(DeviceManager::Instance()->IsConnected());
    EXPECT_FALSE(Window().RecordingLimit()->isActive());
}
