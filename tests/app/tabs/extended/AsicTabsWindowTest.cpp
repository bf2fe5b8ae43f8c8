// The register and EEPROM tabs in the main window's extended tab sets.
#include "AsicTabSupport.h"
#include "app/BenchSession.h"
#include "app/core/CoreTestEnvironment.h"
#include "app/core/MessageBoxes.h"

#include "Bench.h"
#include "DeviceManager.h"
#include "EEPromTab.h"
#include "MainWindow.h"
#include "RegistersTab.h"
#include "Valuedit.h"
#include "ValueditSelect.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

using namespace AsicTabs;

namespace {

// Opens the main window in its extended mode on a virtual bench and compares what the EEPROM and
// register tabs display with known values. Each test first connects a bench preset or makes a
// recording, then has the window build its tabs through BuildDeviceTabs or StartReplay, and picks
// one with Show(). The window is created by the first call of Window() and shared by the later
// helper calls of the same test. Values are compared only after the tab's reload has ended.
class AsicTabsWindow : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The window and its tabs are destroyed while the DeviceManager instance still exists.
        // Events that are still queued are handled last, when both are gone.
        m_window.reset();
        DeviceManager::DeleteInstance();
        QCoreApplication::processEvents();
    }
    MainWindow& Window()
    {
        if (!m_window) {
            m_window = std::make_unique<MainWindow>(MainWindow::Extended);
            m_window->resize(1400, 1000);
            m_window->show();
        }
        return *m_window;
    }
    QTabWidget* Tabs() { return Window().findChild<QTabWidget*>("tabWidget"); }
    int ShownPage() { return Window().findChild<QStackedWidget*>("LoginContentStacked")->currentIndex(); }
    // Makes the titled tab current; null when the set lacks it.
    QWidget* Show(const QString& title)
    {
        for (int i = 0; i < Tabs()->count(); ++i)
            if (Tabs()->tabText(i) == title) {
                Tabs()->setCurrentIndex(i);
                return Tabs()->widget(i);
            }
        return nullptr;
    }

    std::unique_ptr<MainWindow> m_window;
};

} // namespace

// Both tabs of each head carry the display selector, which switches all
// their fields; each shows its own head.
TEST_F(AsicTabsWindow, DualHeadTabsShowTheirHeadAndFollowTheSelector)
{
    ASSERT_TRUE(BenchSession::Connect("dvx"));
    Window().BuildDeviceTabs();
    // Looked up once, because the window's one selector serves all four tabs. Its mode carries
    // over from case to case, so each case clicks its own button before the digits are compared.
    auto* selector = Window().findChild<ValueditSelect*>();
    struct {
        const char* title;
        const char* field;
        unsigned value;
        const char* button;
        const char* shown;
    } cases[] = {{"Head #1 - J5 EEProm", "KGVPRESValue", 141, "SelectBinary", "10001101"},
                 {"Head #2 - J5 EEProm", "KGVPRESValue", 145, "SelectHex", "91"},
                 {"Head #1 - J5 Registers", "KOMPSValue", 127, "SelectDecimal", "127"},
                 {"Head #2 - J5 Registers", "KOMPSValue", 131, "SelectBinary", "10000011"}};
    for (const auto& c : cases) {
        QWidget* tab = Show(c.title);
        ASSERT_NE(tab, nullptr) << c.title;
        // The two tab types name their reload button differently; the cast gives null for a
        // register tab.
        auto* button = tab->findChild<QPushButton*>(qobject_cast<EEPromTab*>(tab) ? "EEPromReload" : "ReloadButton");
        ASSERT_TRUE(WaitForReload(button));
        EXPECT_FALSE(selector->isHidden()) << c.title;
        auto* field = tab->findChild<Valuedit*>(c.field);
        EXPECT_EQ(field->GetUInt(), c.value) << c.title;
        selector->findChild<QPushButton*>(c.button)->click();
        EXPECT_EQ(Digits(field), c.shown) << c.title;
    }
}

// The bridge goes away while the EEPROM tab reads behind its progress
// dialog: the window stops the reads, tells the user and returns to the
// start page.
TEST_F(AsicTabsWindow, UnpluggedWhileTheEEPromTabReads)
{
    ASSERT_TRUE(BenchSession::Connect("rdx"));
    Window().BuildDeviceTabs();
    // Set after the tabs are built and before the EEPROM tab is shown, so that its reads last long
    // enough for the wait below to catch the dialog.
    vbench::Bench::Instance().SetTimeScale(1);
    auto* tab = qobject_cast<EEPromTab*>(Show("J5 EEProm"));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(BenchSession::WaitUntil([tab] {
        auto* dialog = tab->findChild<QProgressDialog*>();
        return dialog && dialog->isVisible();
    }));
    MessageBoxes boxes;
    vbench::Bench::Instance().Unplug(0);
    ASSERT_TRUE(BenchSession::WaitUntil([this] { return ShownPage() == 0; }, 5000));
    EXPECT_EQ(boxes.Titles(), "Connection lost!");
    EXPECT_EQ(Tabs()->count(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The extended replay set holds both tabs; they show the recording.
TEST_F(AsicTabsWindow, TheReplaySetShowsTheRecording)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("asic.vtr");
    ASSERT_NE(BenchSession::StartRecording("tsxa", path), nullptr);
    ASSERT_TRUE(BenchSession::FinishRecording());
    // With the tsxa preset gone from the bench, the values below have to come from the recording.
    vbench::Bench::Instance().LoadPreset("none");
    const auto playback = BenchSession::OpenReplay(path);
    ASSERT_NE(playback, nullptr);
    playback->Seek(playback->EndTime());
    Window().StartReplay(playback);
    auto* registers = qobject_cast<RegistersTab*>(Show("J5 Registers"));
    ASSERT_NE(registers, nullptr);
    ASSERT_TRUE(WaitForReload(registers->findChild<QPushButton*>("ReloadButton")));
    EXPECT_EQ(registers->findChild<Valuedit*>("KGVPRESValue")->GetUInt(), 144u);
    auto* eeprom = qobject_cast<EEPromTab*>(Show("J5 EEProm"));
    ASSERT_NE(eeprom, nullptr);
    ASSERT_TRUE(WaitForReload(eeprom->findChild<QPushButton*>("EEPromReload")));
    EXPECT_EQ(eeprom->findChild<Valuedit*>("KRESValue")->GetUInt(), 4096u);
    EXPECT_FALSE(Window().findChild<ValueditSelect*>()->isHidden());
}
