/*
 * Checks the playback strip, PlaybackControl, and the time bar in it, PlaybackBar, against replays
 * of small hand-made recordings. A Replay loads a recording into an InterfacePlayback that runs on
 * a manual clock, so time moves only when a test advances it or seeks. Mouse events are sent
 * straight to the bar, and their effect is read from the playback's time, the TimeChanged signal,
 * the button text and the pixels of the painted bar. Pixel positions follow from the time of the
 * last marker, which is not the end time shown in the text.
 */
#include "app/core/CoreTestEnvironment.h"
#include "app/core/ManualClock.h"
#include "Colors.h"
#include "InterfacePlayback.h"
#include "PlaybackBar.h"
#include "PlaybackControl.h"
#include "WidgetPixels.h"

#include <QGridLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

// Markers: EEPROM at 10 s, registers at 30 and 125.4 s, a capture at 50 s.
// An FPGA read at 130.2 s gets no marker but sets the end time.
SensorRecord Recording()
{
    SensorRecord r;
    // Comes first because the EEPROM, register and capture logs are indexed by chip, here chip 0.
    r.ResizeChips(1);
    r.EEPromLog[0][5] = {{10.0, true, 1}};
    r.RegisterLog[0][0x20] = {{30.0, true, 1}, {125.4, true, 2}};
    r.CaptureLog[0] = {{50.0, true, {}}};
    r.FpgaLog[3] = {{130.2, true, 0}};
    r.Date = "14:07 05.03.2016";
    return r;
}

// Only a board read: no markers, end time as given.
SensorRecord WithoutMarkers(double end)
{
    SensorRecord r;
    r.ResizeChips(1);
    r.FpgaLog[3] = {{end, true, 0}};
    return r;
}

// The time of the last marker in single precision. Widened to double it is not exactly 125.4, and
// the comparisons with CurrentTime below hold only with this rounded value.
const float Total = 125.4f;

// Keeps the clock together with the playback that points to it. The clock is declared first and so
// outlives the playback held here; whoever shares the playback must let go of it before the Replay
// ends.
struct Replay {
    ManualClock clock;
    std::shared_ptr<InterfacePlayback> playback = std::make_shared<InterfacePlayback>();
    explicit Replay(SensorRecord record = Recording())
    {
        // Set before Load, so that the playback runs on the manual clock from the start.
        playback->SetClock(&clock);
        EXPECT_TRUE(playback->Load(std::move(record)));
    }
};

// Sends the event directly and synchronously, without a hit test, so x may lie outside the widget.
// As in Qt, button is the one that caused the event, NoButton for a move, and buttons are those
// held after it, so a release passes NoButton there.
void Mouse(QWidget* widget, QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(x, widget->height() / 2), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The pixel of time t on a bar of width w for a recording that ends at Total. It calculates in
// float and cuts off the fraction: X(400, 80) is 255.18, so 255.
int X(int w, double t) { return static_cast<int>(static_cast<float>(w) / Total * static_cast<float>(t)); }

// A replay attached to a shown strip.
class StripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Shown first so that the layout has given the bar its final width before the tests read
        // it.
        control.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
        control.SetPlayback(replay.playback);
        bar = control.findChild<PlaybackBar*>("TimeArea");
        button = control.findChild<QPushButton*>("StartStopButton");
        ASSERT_TRUE(bar && button);
        // The drag test presses at 100 and moves to 200, and both have to lie on the bar.
        ASSERT_GT(bar->width(), 200);
    }
    // Calls the slot by its name instead of waiting for the timer, so the text matches the current
    // time at once.
    QString TimeText()
    {
        QMetaObject::invokeMethod(&control, "UpdateTimeField");
        return control.findChild<QLabel*>("TimeText")->text();
    }
    // The timer has no name to search for; looking at direct children only keeps timers of nested
    // widgets out.
    QTimer* Timer() { return control.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly); }

    // Declared before control, so the strip is destroyed first and gives up the playback while its
    // clock still exists.
    Replay replay;
    PlaybackControl control;
    PlaybackBar* bar = nullptr;
    QPushButton* button = nullptr;
};

struct TimeCase {
    double current;
    double end;
    const char* text;
};

// googletest calls this to print a parameter; without it a failure would show the bytes of the
// struct.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.text; }

class PlaybackTimeText : public ::testing::TestWithParam<TimeCase> {};

class PlaybackDrag : public StripTest, public ::testing::WithParamInterface<bool> {};

} // namespace

TEST(PlaybackControl, FormAndMetaMethods)
{
    PlaybackControl control;
    EXPECT_EQ(control.objectName(), "PlaybackControl");
    EXPECT_EQ(control.windowTitle(), "Frame");
    EXPECT_EQ(control.size(), QSize(714, 38));
    EXPECT_EQ(control.frameShape(), QFrame::Box);
    EXPECT_EQ(control.frameShadow(), QFrame::Sunken);
    EXPECT_NE(control.findChild<QGridLayout*>("gridLayout"), nullptr);
    auto* button = control.findChild<QPushButton*>("StartStopButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), ">");
    EXPECT_EQ(button->minimumSize(), QSize(30, 20));
    EXPECT_EQ(button->maximumSize(), QSize(30, 20));
    auto* bar = control.findChild<PlaybackBar*>("TimeArea");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximumHeight(), 20);
    for (const char* name : {"TimeText", "DateText"}) {
        auto* label = control.findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_TRUE(label->text().isEmpty());
        EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    }
    EXPECT_FALSE(control.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly)->isActive());

    const QMetaObject* meta = control.metaObject();
    const char* names[] = {"TimeChanged", "PassOnTimeChanged", "on_StartStopButton_clicked", "UpdateTimeField"};
    // methodOffset skips the inherited methods, so a further signal, slot or invokable method in
    // PlaybackControl changes this count. The order matters too, with the signal first.
    ASSERT_EQ(meta->methodCount() - meta->methodOffset(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(meta->method(meta->methodOffset() + i).name(), names[i]);
    EXPECT_EQ(meta->method(meta->methodOffset()).methodType(), QMetaMethod::Signal);
}

TEST_F(StripTest, SetAndClearPlayback)
{
    EXPECT_EQ(control.findChild<QLabel*>("DateText")->text(), "14:07 05.03.2016");
    ASSERT_TRUE(Timer()->isActive());
    EXPECT_EQ(Timer()->interval(), 12);

    // 61.9 s is cut to 01:01, not rounded up. The 02:10 comes from the FPGA read at 130.2 s, later
    // than the last marker.
    replay.playback->Seek(61.9);
    EXPECT_EQ(TimeText(), "01:01/02:10");

    control.ClearPlayback();
    EXPECT_FALSE(Timer()->isActive());
    // The one reference left is that of the Replay.
    EXPECT_EQ(replay.playback.use_count(), 1) << "neither the strip nor the bar keeps it";
    const QImage image = Painted(*bar);
    // The places where the cursor and the EEPROM marker would be if the bar still drew the old
    // replay.
    EXPECT_TRUE(PixelNear(image, X(bar->width(), 61.9), 10, Qt::white)) << "no cursor";
    EXPECT_TRUE(PixelNear(image, X(bar->width(), 10), 10, Qt::white)) << "no markers";

    QSignalSpy changed(&control, &PlaybackControl::TimeChanged);
    Mouse(bar, QEvent::MouseButtonPress, 50, Qt::LeftButton, Qt::LeftButton);
    Mouse(bar, QEvent::MouseButtonRelease, 50, Qt::LeftButton, Qt::NoButton);
    button->click();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(button->text(), ">") << "nothing to play";
}

TEST_F(StripTest, TheTimerUpdatesTheTimeText)
{
    // No event runs between SetPlayback and this line, so the first text the timer writes already
    // belongs to this time. The time lies beyond the end and is shown as it is.
    replay.playback->Seek(3725.9);
    auto* text = control.findChild<QLabel*>("TimeText");
    for (int i = 0; i < 100 && text->text().isEmpty(); ++i)
        QTest::qWait(5);
    EXPECT_EQ(text->text(), "62:05/02:10");
}

TEST_P(PlaybackTimeText, MinutesAndSecondsOfCurrentAndEndTime)
{
    Replay replay(WithoutMarkers(GetParam().end));
    replay.playback->Seek(GetParam().current);
    PlaybackControl control;
    control.SetPlayback(replay.playback);
    QMetaObject::invokeMethod(&control, "UpdateTimeField");
    EXPECT_EQ(control.findChild<QLabel*>("TimeText")->text(), GetParam().text);
}

// 59.999 s must stay 00:59. Minutes are not split into hours and may take three digits: 3725 s is
// 62:05 and 6000.5 s is 100:00.
INSTANTIATE_TEST_SUITE_P(Times, PlaybackTimeText,
                         ::testing::Values(TimeCase{61.9, 130.2, "01:01/02:10"}, TimeCase{0, 0, "00:00/00:00"},
                                           TimeCase{59.999, 60, "00:59/01:00"},
                                           TimeCase{3725, 6000.5, "62:05/100:00"}));

TEST_F(StripTest, StartStopButtonTogglesPlaying)
{
    button->click();
    EXPECT_EQ(button->text(), "||");
    EXPECT_TRUE(replay.playback->IsPlaying());
    // The replay moves by exactly these two seconds, since real time has no part in it.
    replay.clock.AdvanceSeconds(2);
    EXPECT_DOUBLE_EQ(replay.playback->CurrentTime(), 2.0);
    button->click();
    EXPECT_EQ(button->text(), ">");
    EXPECT_FALSE(replay.playback->IsPlaying());

    // A replay attached next shows the button of its own state.
    button->click();
    control.SetPlayback(std::make_shared<InterfacePlayback>());
    EXPECT_EQ(button->text(), ">");
}

// Dragging pauses the replay and restores its state on release; every
// cursor move becomes one TimeChanged.
TEST_P(PlaybackDrag, SeeksAndRestoresThePlayingState)
{
    const bool playing = GetParam();
    if (playing)
        button->click();
    const QString text = button->text();
    const int w = bar->width();
    QSignalSpy changed(&control, &PlaybackControl::TimeChanged);

    Mouse(bar, QEvent::MouseButtonPress, 100, Qt::LeftButton, Qt::LeftButton);
    // The bar turns x into time as x / width * Total; on a bar 500 pixels wide, 100 would be 25.08
    // s.
    EXPECT_DOUBLE_EQ(replay.playback->CurrentTime(), 100.0 / w * Total);
    EXPECT_FALSE(replay.playback->IsPlaying());
    EXPECT_EQ(changed.count(), 1);

    Mouse(bar, QEvent::MouseMove, 200, Qt::NoButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(replay.playback->CurrentTime(), 200.0 / w * Total);
    // A drag that leaves the bar goes on seeking, here to a time after the last marker.
    Mouse(bar, QEvent::MouseMove, w + 50, Qt::NoButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(replay.playback->CurrentTime(), double(w + 50) / w * Total) << "not clamped to the bar";
    EXPECT_EQ(changed.count(), 3);
    EXPECT_FALSE(replay.playback->IsPlaying());

    Mouse(bar, QEvent::MouseButtonRelease, w + 50, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(replay.playback->IsPlaying(), playing);
    // The release restores the playing state but does not seek, so the press and the two moves
    // remain the only signals.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(button->text(), text);

    Mouse(bar, QEvent::MouseMove, 20, Qt::NoButton, Qt::NoButton);
    Mouse(bar, QEvent::MouseButtonPress, 30, Qt::RightButton, Qt::RightButton);
    Mouse(bar, QEvent::MouseButtonRelease, 30, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(changed.count(), 3) << "no button held, or not the left one";
    EXPECT_EQ(replay.playback->IsPlaying(), playing);
}

INSTANTIATE_TEST_SUITE_P(States, PlaybackDrag, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Becomes part of the test name, where googletest accepts no spaces
                             // or punctuation.
                             return info.param ? "Playing" : "Stopped";
                         });

TEST(PlaybackBar, MarkersAndCursor)
{
    Replay replay;
    PlaybackBar bar;
    bar.resize(400, 20);
    bar.SetPlayback(replay.playback);
    replay.playback->Seek(80);
    const QImage image = Painted(bar);
    const QColor white(Qt::white);
    EXPECT_TRUE(PixelNear(image, X(400, 10), 10, Over(white, WithAlpha(GreenColor, 196))));
    EXPECT_TRUE(PixelNear(image, X(400, 30), 3, Over(white, WithAlpha(RedColor, 196))));
    EXPECT_TRUE(PixelNear(image, X(400, 50), 17, Over(white, WithAlpha(BlueColor, 96))));
    // Markers are one pixel wide, so the next pixel is background again.
    EXPECT_TRUE(PixelNear(image, X(400, 10) + 1, 10, white));
    const int cursor = X(400, 80);
    // The cursor covers five pixels, 253 to 257 around its centre at 255, and is opaque.
    for (int x = cursor - 2; x <= cursor + 2; ++x)
        EXPECT_TRUE(PixelNear(image, x, 10, Qt::black)) << x;
    EXPECT_TRUE(PixelNear(image, cursor + 3, 10, white));
    EXPECT_TRUE(PixelNear(image, cursor - 3, 10, white));

    // The bar maps its width onto the last marker's time, not the end time.
    Mouse(&bar, QEvent::MouseButtonPress, 400, Qt::LeftButton, Qt::LeftButton);
    // The right edge gives 125.4 s, so the stretch up to the end time of 130.2 s has no place on
    // the bar.
    EXPECT_DOUBLE_EQ(replay.playback->CurrentTime(), Total);
}

// Markers at one time are drawn by kind: EEPROM, then register on top; the
// captures go under both.
TEST(PlaybackBar, MarkersAtTheSameTimeDrawRegistersOnTop)
{
    SensorRecord record;
    record.ResizeChips(1);
    // The marker at 80 s sets the scale: 200 pixels for 80 s are 2.5 per second, which puts 20 s
    // at pixel 50 and 40 s at pixel 100.
    record.RegisterLog[0][1] = {{20.0, true, 0}, {80.0, true, 0}};
    record.EEPromLog[0][2] = {{20.0, true, 0}, {40.0, true, 0}};
    record.CaptureLog[0] = {{20.0, true, {}}, {40.0, true, {}}};
    Replay replay(record);
    PlaybackBar bar;
    bar.resize(200, 20);
    bar.SetPlayback(replay.playback);
    replay.playback->Seek(-100); // cursor off the bar
    const QImage image = Painted(bar);
    const QColor blue = Over(Qt::white, WithAlpha(BlueColor, 96));
    EXPECT_TRUE(PixelNear(image, 50, 10, Over(Over(blue, WithAlpha(GreenColor, 196)), WithAlpha(RedColor, 196))));
    EXPECT_TRUE(PixelNear(image, 100, 10, Over(blue, WithAlpha(GreenColor, 196))));
    // A time before 0 puts the cursor outside the bar; it is not held at the left edge.
    EXPECT_TRUE(PixelNear(image, 0, 10, Qt::white)) << "no cursor left of the bar";
}

// A strip that stays shown at its size gets the new recording's markers.
TEST(PlaybackBar, ANewPlaybackReplacesTheMarkers)
{
    Replay first;
    SensorRecord other;
    other.ResizeChips(1);
    other.RegisterLog[0][1] = {{50.0, true, 0}, {100.0, true, 0}};
    Replay second(other);
    PlaybackBar bar;
    bar.resize(400, 20);
    bar.SetPlayback(first.playback);
    bar.SetPlayback(nullptr);
    // The green marker of the first recording is still drawn at pixel 31.
    EXPECT_FALSE(Near(Painted(bar).pixelColor(X(400, 10), 10), Qt::white)) << "an empty pointer is ignored";

    bar.SetPlayback(second.playback);
    // Moves the cursor to the right edge, away from the pixels checked below. The new total is 100
    // s, so the marker at 50 s stands at pixel 200.
    second.playback->Seek(100);
    const QImage image = Painted(bar);
    EXPECT_TRUE(PixelNear(image, X(400, 10), 10, Qt::white));
    EXPECT_TRUE(PixelNear(image, 200, 10, Over(Qt::white, WithAlpha(RedColor, 196))));
}

// Without register, EEPROM or sample data the total is 0: the whole bar maps
// to time 0 and the cursor stands at the left edge, whatever the time.
TEST(PlaybackBar, ARecordingWithoutMarkers)
{
    Replay replay(WithoutMarkers(30));
    PlaybackBar bar;
    bar.resize(300, 20);
    bar.SetPlayback(replay.playback);
    replay.playback->Seek(12);
    QImage image = Painted(bar);
    // The cursor is centred on pixel 0, so three of its five pixels are visible.
    for (int x = 0; x <= 2; ++x)
        EXPECT_TRUE(PixelNear(image, x, 10, Qt::black)) << x;
    for (int x = 3; x < 300; x += 37)
        EXPECT_TRUE(PixelNear(image, x, 10, Qt::white)) << x;

    // Mapped onto the end time, the middle of the bar would be 15 s; with a total of 0 it is 0.
    Mouse(&bar, QEvent::MouseButtonPress, 150, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(replay.playback->CurrentTime(), 0.0);
    Mouse(&bar, QEvent::MouseMove, 290, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(replay.playback->CurrentTime(), 0.0);
}

// A bar of no width (never laid out) seeks to 0 instead of 0 / 0.
TEST(PlaybackBar, ABarWithoutWidthSeeksToTheStart)
{
    Replay replay;
    PlaybackBar bar;
    bar.resize(0, 20);
    bar.SetPlayback(replay.playback);
    // A time other than 0, so that the seek to the start can be seen.
    replay.playback->Seek(40);
    Mouse(&bar, QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(replay.playback->CurrentTime(), 0.0);
    // Here the division would be 10 / 0, which is infinite and not NaN; it has to end at 0 as
    // well.
    Mouse(&bar, QEvent::MouseMove, 10, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(replay.playback->CurrentTime(), 0.0);
    // The bar needs some width before it can be painted and its cursor checked.
    bar.resize(50, 20);
    EXPECT_TRUE(PixelNear(Painted(bar), 1, 10, Qt::black)) << "cursor at 0";
}
