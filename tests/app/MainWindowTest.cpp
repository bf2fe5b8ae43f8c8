#include "app/BenchSession.h"
#include "app/core/CoreTestEnvironment.h"
#include "app/core/MessageBoxes.h"

#include "Bench.h"
#include "DeviceManager.h"
#include "InterfaceRecorder.h"
#include "LandingWindow.h"
#include "MainWindow.h"
#include "Notifytab.h"
#include "PlaybackControl.h"
#include "RecordDialog.h"
#include "SensorRecord.h"
#include "TabFactory.h"
#include "ValueditSelect.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The tab kinds of the tab sets, created through the factory as the window does.
enum class Kind { Device, Health, Analog, CardoUser, Nivo, Dvx, Registers, EEProm, Cardo, Manual, Ri, DvxExpert };

Notifytab* Create(Kind kind)
{
    switch (kind) {
    case Kind::Device: return TabFactory::DeviceTab();
    case Kind::Health: return TabFactory::HealthTab(false);
    case Kind::Analog: return TabFactory::AnalogTab(false, true);
    case Kind::CardoUser: return TabFactory::CardoTabUser();
    case Kind::Nivo: return TabFactory::NIVOTab(0);
    case Kind::Dvx: return TabFactory::DVXTab();
    case Kind::Registers: return TabFactory::RegistersTab();
    case Kind::EEProm: return TabFactory::EEPromTab();
    case Kind::Cardo: return TabFactory::CardoTab();
    case Kind::Manual: return TabFactory::ManualTab();
    case Kind::Ri: return TabFactory::DVXRiTab();
    case Kind::DvxExpert: return TabFactory::DVXExpertTab();
    }
    return nullptr;
}

// Whether this build has the tab yet (a missing tab is left out of its set).
bool Built(Kind kind)
{
    std::unique_ptr<Notifytab> tab(Create(kind));
    return tab != nullptr;
}

struct Tab {
    const char* title;
    Kind kind;
    int head;
};

std::vector<Tab> ExpectedTabs(int type, int mode)
{
    std::vector<Tab> tabs;
    if (type == 1 || type == 2 || type == 4) {
        tabs = {{"Device Type", Kind::Device, 0},
                {"Signal Adjustment", Kind::Health, 0},
                {"Incremental Signal Display", Kind::Analog, 0}};
        if (mode == 0) {
            if (type == 2)
                tabs.push_back({"Position Display", Kind::CardoUser, 0});
            if (type == 1)
                tabs.push_back({"Incremental Interface", Kind::Nivo, 0});
            return tabs;
        }
        tabs.push_back({"J5 Registers", Kind::Registers, 0});
        tabs.push_back({"J5 EEProm", Kind::EEProm, 0});
        if (type == 1)
            tabs.push_back({"Incremental Interface", Kind::Nivo, 0});
        if (type == 2)
            tabs.push_back({"Absolute Interface", Kind::Cardo, 0});
        tabs.push_back({"Manual", Kind::Manual, 0});
        if (type != 2)
            tabs.push_back({"Ri Counter", Kind::Ri, 0});
        return tabs;
    }
    if (type != 5)
        return tabs;
    if (mode == 0)
        return {{"Device Type", Kind::Device, 0},
                {"DVX System", Kind::Dvx, 0},
                {"Head #1 - Signal Adjustment", Kind::Health, 0},
                {"Head #1 - Incremental Signal Display", Kind::Analog, 0},
                {"Head #2 - Signal Adjustment", Kind::Health, 1},
                {"Head #2 - Incremental Signal Display", Kind::Analog, 1}};
    return {{"Device Type", Kind::Device, 0},
            {"DVX System", Kind::Dvx, 0},
            {"DVX Diagnosis", Kind::DvxExpert, 0},
            {"Head #1 - Signal Adjustment", Kind::Health, 0},
            {"Head #1 - Incremental Signal Display", Kind::Analog, 0},
            {"Head #1 - J5 Registers", Kind::Registers, 0},
            {"Head #1 - J5 EEProm", Kind::EEProm, 0},
            {"Head #2 - Signal Adjustment", Kind::Health, 1},
            {"Head #2 - Incremental Signal Display", Kind::Analog, 1},
            {"Head #2 - J5 Registers", Kind::Registers, 1},
            {"Head #2 - J5 EEProm", Kind::EEProm, 1},
            {"Ri Counter", Kind::Ri, 0},
            {"Manual", Kind::Manual, 0}};
}

// A tab that records the protocol calls it gets, optionally with a worker
// that reads from the sensor while it is active.
class ProbeTab : public Notifytab {
public:
    explicit ProbeTab(std::vector<std::string>* log, const char* name, bool worker = false)
        : m_log(log), m_name(name), m_worker(worker)
    {
        setObjectName(QString::fromLatin1(name));
    }
    ~ProbeTab() override { Stop(); }
    void Activate() override
    {
        m_log->push_back(m_name + "+");
        if (!m_worker)
            return;
        m_stop = false;
        m_thread = std::thread([this] {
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
    std::atomic<int> reads{0};

private:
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

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeviceManager::DeleteInstance();
        vbench::Bench::Instance().LoadPreset("rdx");
        vbench::Bench::Instance().SetTimeScale(0);
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        m_window.reset();
        DeviceManager::DeleteInstance();
        QCoreApplication::processEvents();
    }
    MainWindow& Window(int mode = 0)
    {
        if (!m_window)
            m_window = std::make_unique<MainWindow>(mode);
        return *m_window;
    }
    QTabWidget* Tabs() { return Window().findChild<QTabWidget*>("tabWidget"); }
    LandingWindow* Page() { return Window().findChild<LandingWindow*>("LoginPage"); }
    int ShownPage() { return Window().findChild<QStackedWidget*>("LoginContentStacked")->currentIndex(); }
    QPushButton* Button(const char* name) { return Window().findChild<QPushButton*>(name); }
    QString Summary() { return Window().findChild<QLineEdit*>("TypeAndSN")->text(); }
    std::vector<std::string> Titles()
    {
        std::vector<std::string> titles;
        for (int i = 0; i < Tabs()->count(); ++i)
            titles.push_back(Tabs()->tabText(i).toStdString());
        return titles;
    }
    // Answers the record dialog that the Record/Replay button opens.
    static void AnswerRecordDialog(const QString& path, bool replay)
    {
        auto* timer = new QTimer;
        timer->setInterval(2);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, path, replay] {
            auto* dialog = qobject_cast<RecordDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer->stop();
            timer->deleteLater();
            dialog->findChild<QLineEdit*>(replay ? "ReplayLocationValue" : "RecordLocationValue")->setText(path);
            dialog->findChild<QPushButton*>(replay ? "LoadButton" : "StartButton")->click();
        });
        timer->start();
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

void PrintTo(const SetCase& c, std::ostream* os)
{
    *os << c.preset << " platine " << c.expectedType << " mode " << c.mode;
}

class TabSets : public MainWindowTest, public ::testing::WithParamInterface<SetCase> {};

} // namespace

TEST_P(TabSets, HoldTheTabsOfThePlatineTypeInOrder)
{
    const SetCase& c = GetParam();
    MainWindow& window = Window(c.mode);
    if (c.platine < 0) {
        ASSERT_TRUE(vbench::Bench::Instance().LoadPreset(c.preset));
        vbench::Bench::Instance().SetTimeScale(0);
        if (c.manualChoice != -2)
            AnswerManualChoice(c.manualChoice);
        MessageBoxes boxes;
        Window().findChild<QPushButton*>("DiagnoseButton")->click();
        EXPECT_TRUE(boxes.Seen().empty()) << boxes.Titles().toStdString();
    } else {
        ASSERT_TRUE(BenchSession::ConnectAs(c.preset, c.platine));
        window.BuildDeviceTabs();
    }
    ASSERT_TRUE(DeviceManager::Instance()->IsConnected());
    EXPECT_EQ(DeviceManager::Instance()->GetSensor()->GetPlatineType(), c.expectedType);
    EXPECT_EQ(ShownPage(), 1);
    EXPECT_TRUE(Summary().startsWith(QString::fromUtf8(c.summary))) << Summary().toStdString();
    EXPECT_EQ(Button("ButtonDisconnect")->text(), "Disconnect");
    EXPECT_TRUE(window.findChild<PlaybackControl*>("PlaybackControlWidget")->isHidden());

    std::vector<std::string> expected;
    std::vector<int> heads;
    for (const Tab& tab : ExpectedTabs(c.expectedType, c.mode))
        if (Built(tab.kind)) {
            expected.push_back(tab.title);
            heads.push_back(tab.head);
        }
    ASSERT_EQ(Titles(), expected);
    for (int i = 0; i < Tabs()->count(); ++i) {
        auto* tab = qobject_cast<Notifytab*>(Tabs()->widget(i));
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->HeadIndex, heads[i]) << expected[i];
    }
    EXPECT_EQ(window.CurrentTabIndex(), Tabs()->count() > 0 ? 0 : -1);

    // Every tab can be shown; the display selector only on the register,
    // EEPROM and interface tabs.
    auto* selector = window.findChild<ValueditSelect*>();
    ASSERT_NE(selector, nullptr);
    const QStringList selectorTabs = {"RegistersTab", "EEPromTab", "NIVOTab", "CardoTab", "cardotab_user"};
    for (int i = 0; i < Tabs()->count(); ++i) {
        Tabs()->setCurrentIndex(i);
        BenchSession::Spin(20);
        EXPECT_EQ(window.CurrentTabIndex(), i);
        EXPECT_EQ(!selector->isHidden(), selectorTabs.contains(Tabs()->widget(i)->objectName())) << expected[i];
    }

    Button("ButtonDisconnect")->click();
    EXPECT_EQ(ShownPage(), 0);
    EXPECT_EQ(Tabs()->count(), 0);
    EXPECT_EQ(window.CurrentTabIndex(), -1);
    EXPECT_FALSE(DeviceManager::Instance()->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Presets, TabSets,
    ::testing::Values(SetCase{"rdx", -1, -2, 0, 4, "RDX 3600, 1 Vss, 1000 \xC2\xB5m, SN: R40127A"}, SetCase{"rdx", -1, -2, 1, 4, "RDX 3600"},
                      SetCase{"tsxa", -1, -2, 0, 2, "TSXA"}, SetCase{"tsxa", -1, -2, 1, 2, "TSXA"},
                      SetCase{"dvx", -1, -2, 0, 5, "DVX"}, SetCase{"dvx", -1, -2, 1, 5, "DVX"},
                      SetCase{"nivo", 1, -2, 0, 1, "TSX"}, SetCase{"nivo", 1, -2, 1, 1, "TSX"},
                      SetCase{"blank", -1, 1, 0, 4, "Information not available."},
                      SetCase{"rdx", 3, -2, 0, 3, ""}, SetCase{"rdx", 0, -2, 1, 0, ""}),
    [](const ::testing::TestParamInfo<SetCase>& info) {
        return std::string(info.param.preset) + "_type" + std::to_string(info.param.expectedType) + "_mode" +
               std::to_string(info.param.mode);
    });

TEST_F(MainWindowTest, ProgrammingErrorsAreThrown)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    {
        MainWindow window(2);
        try {
            window.BuildDeviceTabs();
            ADD_FAILURE() << "no throw";
        } catch (const char* text) {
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
    EXPECT_EQ(log, (std::vector<std::string>{"A+"}));

    Tabs()->setCurrentIndex(1);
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
    ASSERT_TRUE(BenchSession::WaitUntil([tab] { return tab->reads > 10; }));
    window.resize(900, 700);
    window.close();
    EXPECT_EQ(log, (std::vector<std::string>{"W+", "W-"}));
    EXPECT_FALSE(DeviceManager::Instance()->IsConnected());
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
        int manualChoice;
        const char* box; // expected message box title, or null for none
    };
    const Case cases[] = {{"none", -2, "Encoder not found!"}, {"blank", -1, nullptr}};
    for (const Case& c : cases) {
        ASSERT_TRUE(vbench::Bench::Instance().LoadPreset(c.preset));
        if (c.manualChoice != -2)
            AnswerManualChoice(c.manualChoice);
        MessageBoxes boxes;
        Button("DiagnoseButton")->click();
        EXPECT_EQ(boxes.Titles().toStdString(), c.box ? c.box : "") << c.preset;
        EXPECT_EQ(ShownPage(), 0);
        EXPECT_EQ(Tabs()->count(), 0);
        EXPECT_FALSE(DeviceManager::Instance()->IsConnected());
    }
}

TEST_F(MainWindowTest, RecordsAndReplaysTheFile)
{
    const QString path = Path("session.vtr");
    AnswerRecordDialog(path, false);
    {
        MessageBoxes boxes;
        Button("RecordReplayButton")->click();
        EXPECT_TRUE(boxes.Seen().empty()) << boxes.Titles().toStdString();
    }
    ASSERT_EQ(ShownPage(), 1);
    EXPECT_EQ(Button("ButtonDisconnect")->text(), "Finish Recording");
    std::vector<std::string> expected;
    if (Built(Kind::Analog))
        expected.push_back("Incremental Signal Recording");
    EXPECT_EQ(Titles(), expected);
    EXPECT_TRUE(Summary().startsWith("RDX 3600")) << Summary().toStdString();
    DeviceManager::Instance()->GetSensor()->ReadSinCos();
    BenchSession::Spin(100);
    {
        MessageBoxes boxes;
        Button("ButtonDisconnect")->click();
        EXPECT_TRUE(boxes.Seen().empty()) << "finishing by the button shows no box";
    }
    EXPECT_EQ(ShownPage(), 0);
    SensorRecord record;
    ASSERT_TRUE(record.LoadFile(path.toStdWString()));
    EXPECT_GT(record.StartTime, 0.0);
    EXPECT_FALSE(record.EEPromLog.at(0).empty());
    EXPECT_FALSE(record.CaptureLog.at(0).empty());

    AnswerRecordDialog(path, true);
    Button("RecordReplayButton")->click();
    ASSERT_EQ(ShownPage(), 1);
    EXPECT_EQ(Button("ButtonDisconnect")->text(), "Close Playback");
    EXPECT_FALSE(Window().findChild<PlaybackControl*>("PlaybackControlWidget")->isHidden());
    expected.clear();
    if (Built(Kind::Analog))
        expected.push_back("Incremental Signal Replay");
    EXPECT_EQ(Titles(), expected);
    EXPECT_TRUE(Summary().startsWith("RDX 3600")) << "the label comes from the recording";
    EXPECT_EQ(DeviceManager::Instance()->GetSensor()->GetPlatineType(), 4);
    Button("ButtonDisconnect")->click();
    EXPECT_EQ(ShownPage(), 0);
}

TEST_F(MainWindowTest, AReplayThatDoesNotLoadIsReported)
{
    const QString path = Path("broken.vtr");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a recording");
    file.close();
    AnswerRecordDialog(path, true);
    MessageBoxes boxes;
    Button("RecordReplayButton")->click();
    EXPECT_EQ(boxes.Titles(), "Load failed!");
    EXPECT_EQ(ShownPage(), 0);
}

TEST_F(MainWindowTest, TheRecordingLimitStoresTheFileAndSaysWhetherItWorked)
{
    for (bool writable : {true, false}) {
        QTemporaryDir folder;
        const QString path = folder.filePath("limit.vtr");
        AnswerRecordDialog(path, false);
        Button("RecordReplayButton")->click();
        ASSERT_EQ(ShownPage(), 1);
        if (!writable) {
            ASSERT_TRUE(folder.remove()); // the file cannot be written any more
        }
        MessageBoxes boxes;
        QMetaObject::invokeMethod(&Window(), "Timeout");
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].title, "Recording closed!");
        EXPECT_EQ(boxes.Seen()[0].text.contains("has been stored!"), writable) << boxes.Seen()[0].text.toStdString();
        EXPECT_EQ(boxes.Seen()[0].text.contains(path), !writable);
        EXPECT_EQ(QFile(path).size() > 0, writable);
        EXPECT_EQ(ShownPage(), 0);
    }
}

TEST_F(MainWindowTest, AnUnpluggedBridgeEndsInTheStartPageAndTheRecordingIsWritten)
{
    const QString path = Path("unplugged.vtr");
    AnswerRecordDialog(path, false);
    Button("RecordReplayButton")->click();
    ASSERT_EQ(ShownPage(), 1);
    DeviceManager::Instance()->GetSensor()->ReadSinCos();
    MessageBoxes boxes;
    vbench::Bench::Instance().Unplug(0);
    ASSERT_TRUE(BenchSession::WaitUntil([this] { return ShownPage() == 0; }, 3000));
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].title, "Connection lost!");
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
    EXPECT_EQ(boxes.Titles(), "Connection lost!|Connection lost!");
}

TEST_F(MainWindowTest, RecordingADualHeadAsksForTheHead)
{
    ASSERT_TRUE(vbench::Bench::Instance().LoadPreset("dvx"));
    for (const char* answer : {"Cancel", "Head #2"}) {
        const QString path = Path(answer[0] == 'C' ? "cancelled.vtr" : "dual.vtr");
        AnswerRecordDialog(path, false);
        MessageBoxes boxes(MessageBoxes::PressText(QString::fromLatin1(answer)));
        Button("RecordReplayButton")->click();
        ASSERT_EQ(boxes.Titles(), "Select DVX read head");
        if (std::string(answer) == "Cancel") {
            EXPECT_EQ(ShownPage(), 0);
            EXPECT_FALSE(DeviceManager::Instance()->IsConnected());
        } else {
            EXPECT_EQ(ShownPage(), 1);
            EXPECT_EQ(Button("ButtonDisconnect")->text(), "Finish Recording");
            ASSERT_EQ(Tabs()->count(), 1);
            EXPECT_EQ(qobject_cast<Notifytab*>(Tabs()->widget(0))->HeadIndex, 1) << "the recording follows head #2";
            BenchSession::Spin(300);
            Button("ButtonDisconnect")->click();
        }
    }
    // The recording holds the samples of head #2, and its replay shows that head.
    SensorRecord record;
    ASSERT_TRUE(record.LoadFile(Path("dual.vtr").toStdWString()));
    ASSERT_EQ(record.CaptureLog.size(), 2u);
    EXPECT_TRUE(record.CaptureLog[0].empty());
    EXPECT_FALSE(record.CaptureLog[1].empty());
    AnswerRecordDialog(Path("dual.vtr"), true);
    Button("RecordReplayButton")->click();
    ASSERT_EQ(ShownPage(), 1);
    ASSERT_EQ(Tabs()->count(), 1);
    EXPECT_EQ(qobject_cast<Notifytab*>(Tabs()->widget(0))->HeadIndex, 1);
}
