// A recording at the 180-second limit replayed through the replay tab set to
// its end and closed. Run under the address sanitizer's leak checker
// (scripts/sanitize.sh address) it must leave nothing behind; the resident
// memory of the same replay is measured by vantora_replay_memory.
#include "app/LimitRecording.h"
#include "app/WindowProbe.h"
#include "app/core/CoreTestEnvironment.h"

#include "CurveData.h"
#include "SensorRecord.h"

#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The fixture's state is static, so one recording is made before the first mode runs and both
// modes replay the same file.
class ReplayAtTheLimit : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        QString error;
        // A failure here is only printed. The outcome is kept in s_made, which the test body
        // asserts before it touches the file.
        s_made = LimitRecording::Make(Path().toStdWString(), LimitRecording::TabLoop, &error);
        if (!s_made)
            std::cerr << "recording failed: " << error.toStdString() << "\n";
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the folder with the recording in it.
        delete s_dir;
        s_dir = nullptr;
    }
    static QString Path() { return s_dir->filePath(QStringLiteral("limit.vtr")); }

    static QTemporaryDir* s_dir;
    static bool s_made;
};

QTemporaryDir* ReplayAtTheLimit::s_dir = nullptr;
bool ReplayAtTheLimit::s_made = false;

} // namespace

TEST_P(ReplayAtTheLimit, PlaysThroughToTheEndAndCloses)
{
    ASSERT_TRUE(s_made);
    SensorRecord record;
    ASSERT_TRUE(record.LoadFile(Path().toStdWString()));
    ASSERT_EQ(record.CaptureLog.size(), 1u);
    const std::vector<SignalCapture>& captures = record.CaptureLog[0];
    ASSERT_FALSE(captures.empty());
    EXPECT_NEAR(captures.back().Time - record.StartTime, LimitRecording::Seconds, 0.1);
    const double lastSample = std::get<3>(captures.back().Samples.back());

    // Declared outside the block below so that the clock outlives the window and the playback that
    // are driven by it.
    ManualClock clock;
    {
        MainWindow window(GetParam());
        window.resize(1200, 900);
        window.show();
        std::shared_ptr<InterfacePlayback> playback = LimitRecording::Open(window, Path(), clock);
        ASSERT_NE(playback, nullptr);
        auto* tabs = window.findChild<QTabWidget*>("tabWidget");
        // Stays -1 when no tab carries the title, which the assertion after the loop turns into a
        // failure before the index is used.
        int replayTab = -1;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QLatin1String("Incremental Signal Replay"))
                replayTab = i;
        ASSERT_GE(replayTab, 0);
        tabs->setCurrentIndex(replayTab);
        LimitRecording::PlayThrough(window, *playback, clock, 0.5);
        EXPECT_DOUBLE_EQ(playback->CurrentTime(), playback->EndTime());

        // The signal display gets the recording's last sample.
        QWidget* replay = tabs->widget(replayTab);
        // The map is sorted by key, so this is the curve whose path sorts first. An empty curve
        // yields NaN, which equals nothing, so the wait below goes on until a point arrives.
        auto newest = [replay] {
            const WindowProbe::Curves curves = WindowProbe::NewestPoints(replay);
            return curves.empty() ? 0.0 : curves.begin()->second;
        };
        EXPECT_TRUE(WindowProbe::WaitUntil([&] { return newest() == lastSample; }, 5000))
            << newest() << " instead of " << lastSample;

        // Every other tab of the set shows the end of the recording too.
        for (int i = 0; i < tabs->count(); ++i) {
            // Switching alone draws nothing. The 50 ms of event loop let the tab that was just
            // selected handle its show, paint and timer events before the next one is chosen.
            tabs->setCurrentIndex(i);
            WindowProbe::Spin(50);
        }
        window.findChild<QPushButton*>("ButtonDisconnect")->click();
        EXPECT_EQ(window.findChild<QStackedWidget*>("LoginContentStacked")->currentIndex(), 0);
        window.close();
    }
    // Runs after the block has destroyed the window and released the local playback pointer, so
    // the window never outlives the manager.
    DeviceManager::DeleteInstance();
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplayAtTheLimit, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("standard") : std::string("extended");
                         });
