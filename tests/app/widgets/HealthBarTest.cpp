/*
 * Checks the health bar through its getters and its picture: the bar is painted into an image,
 * then single pixels are compared with expected colours, or the black columns of one row are
 * collected to find the ticks. Expected columns follow from the range and the 200 pixel width. The
 * last two tests call the setters from other threads, one counting lost extremes, the other
 * painting meanwhile.
 */
#include "app/core/CoreTestEnvironment.h"
#include "HealthBar.h"
#include "WidgetPixels.h"

#include <QTimer>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

// A 200 × 30 bar: the band runs from y 5 to 25, the signs lie around y 15 and
// the centre line at x 100. Pixels are read on row 8, away from both.
namespace {

constexpr int Row = 8;
// Alpha 80 of 255 lets about 69 % of the colour below through, so a covered red of 200 becomes
// roughly 177 and a covered black is no longer black.
const QColor Cover(128, 128, 128, 80);
const QColor ZoneA(200, 0, 0);
const QColor ZoneB(0, 160, 0);

struct Bar {
    HealthBar bar;
    Bar() { bar.resize(200, 30); }
    // Range 0 to 100, so pixel x stands for the value x / 2.
    void AddOverlappingZones()
    {
        // The zones share the values 30 to 70, pixels 60 to 140. Pixel 20 (value 10) therefore
        // shows the first zone alone, pixel 170 (value 85) the second, and pixel 80 (value 40) the
        // overlap.
        bar.AddZone(0, 70, QPen(ZoneA));
        bar.AddZone(30, 100, QPen(ZoneB));
    }
};

bool IsBlack(const QImage& image, int x) { return image.pixelColor(x, Row) == QColor(Qt::black); }

// The black columns of the band row.
std::vector<int> Ticks(const QImage& image)
{
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        if (IsBlack(image, x))
            columns.push_back(x);
    return columns;
}

std::vector<int> Columns(int first, int last)
{
    std::vector<int> columns;
    for (int x = first; x <= last; ++x)
        columns.push_back(x);
    return columns;
}

// With the range -100 to 100 a value v belongs at x = v + 100, and its tick normally covers x - 2
// to x + 2. At the lower edge the tick is pushed inwards to columns 0 to 4 rather than cut in
// half; at the upper edge columns 196 to 199 remain.
struct EdgeCase {
    double value;
    int first; // black columns of the tick
    int last;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << "value " << c.value; }

class HealthBarEdge : public ::testing::TestWithParam<EdgeCase> {};

} // namespace

TEST(HealthBar, ANewBarIsCoveredAndHasNoTicks)
{
    Bar b;
    b.AddOverlappingZones();
    const QImage image = Painted(b.bar);
    EXPECT_TRUE(PixelNear(image, 20, Row, Over(ZoneA, Cover)));
    EXPECT_TRUE(PixelNear(image, 170, Row, Over(ZoneB, Cover)));
    EXPECT_TRUE(PixelNear(image, 20, 2, Qt::white)) << "above the band";
    EXPECT_TRUE(PixelNear(image, 15, 15, Qt::black, 60)) << "minus sign";
    EXPECT_TRUE(PixelNear(image, 185, 12, Qt::black, 60)) << "plus sign";
    EXPECT_TRUE(PixelNear(image, 100, Row, Over(Qt::white, Cover), 20)) << "centre line";
    EXPECT_TRUE(Ticks(image).empty());

    const auto* timer = b.bar.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 16);
}

TEST(HealthBar, ZonesAndTicksOfValueAndExtremes)
{
    Bar b;
    b.AddOverlappingZones();
    // The first value is current value, minimum and maximum at once, so all three ticks fall on
    // the same five columns around x 50.
    b.bar.SetValue(25);
    EXPECT_EQ(Ticks(Painted(b.bar)), Columns(48, 52)) << "value, min and max at 25";

    // 75 raises the maximum and 60 then changes neither extreme, which separates the ticks. The
    // expected columns are listed from left to right because Ticks scans in that order.
    b.bar.SetValue(75);
    b.bar.SetValue(60);
    const QImage image = Painted(b.bar);
    std::vector<int> expected = Columns(48, 52);   // min 25
    for (int x : Columns(118, 122))                // value 60
        expected.push_back(x);
    for (int x : Columns(148, 152))                // max 75
        expected.push_back(x);
    EXPECT_EQ(Ticks(image), expected);
    EXPECT_TRUE(PixelNear(image, 20, Row, ZoneA));
    EXPECT_TRUE(PixelNear(image, 80, Row, ZoneB)) << "the zone added last wins where they overlap";
    EXPECT_TRUE(PixelNear(image, 170, Row, ZoneB));
}

TEST(HealthBar, DisablingCoversTheBarAndKeepsTheValues)
{
    Bar b;
    b.AddOverlappingZones();
    b.bar.SetValue(25);
    b.bar.setEnabled(false);
    QImage image = Painted(b.bar);
    EXPECT_TRUE(Ticks(image).empty());
    // Pixel 50 is the middle of the hidden tick. A tick painted under the cover would be too light
    // for Ticks to find, but it would show here.
    EXPECT_TRUE(PixelNear(image, 50, Row, Over(ZoneA, Cover)));
    EXPECT_DOUBLE_EQ(b.bar.GetMin(), 25);

    b.bar.setEnabled(true);
    image = Painted(b.bar);
    EXPECT_EQ(Ticks(image), Columns(48, 52));
    EXPECT_TRUE(PixelNear(image, 20, Row, ZoneA));
}

TEST(HealthBar, SignsAndCentreLineCanBeHidden)
{
    Bar b;
    b.bar.SetShowSigns(false);
    b.bar.SetShowCenterLine(false);
    const QImage image = Painted(b.bar);
    const QColor covered = Over(Qt::white, Cover);
    EXPECT_TRUE(PixelNear(image, 15, 15, covered));
    EXPECT_TRUE(PixelNear(image, 185, 12, covered));
    EXPECT_TRUE(PixelNear(image, 100, Row, covered));
}

TEST(HealthBar, SetRangeLetsTheNextValueSetBothExtremes)
{
    HealthBar bar;
    EXPECT_DOUBLE_EQ(bar.GetMin(), 100);
    EXPECT_DOUBLE_EQ(bar.GetMax(), 0);
    // The extremes start crossed, minimum at the upper bound and maximum at the lower, so the next
    // value inside the range replaces both: 20 is below 100 and above -100.
    bar.SetRange(-100, 100);
    EXPECT_DOUBLE_EQ(bar.GetMin(), 100);
    EXPECT_DOUBLE_EQ(bar.GetMax(), -100);
    bar.SetValue(20);
    EXPECT_DOUBLE_EQ(bar.GetMin(), 20);
    EXPECT_DOUBLE_EQ(bar.GetMax(), 20);
    bar.SetValue(-30);
    bar.SetValue(50);
    bar.SetValue(10);
    EXPECT_DOUBLE_EQ(bar.GetMin(), -30);
    EXPECT_DOUBLE_EQ(bar.GetMax(), 50);
    bar.ResetMinMax();
    EXPECT_DOUBLE_EQ(bar.GetMin(), 10);
    EXPECT_DOUBLE_EQ(bar.GetMax(), 10);
}

TEST_P(HealthBarEdge, ATickBeyondTheRangeStaysAtTheEdge)
{
    Bar b;
    b.bar.SetRange(-100, 100);
    b.bar.SetValue(GetParam().value);
    EXPECT_EQ(Ticks(Painted(b.bar)), Columns(GetParam().first, GetParam().last));
}

// 1e300 and the infinities do not fit an int, so they must be bounded before they become a column.
INSTANTIATE_TEST_SUITE_P(Values, HealthBarEdge,
                         ::testing::Values(EdgeCase{-500, 0, 4}, EdgeCase{-100, 0, 4}, EdgeCase{-98.5, 0, 3}, // x 1.5: x - 2 truncates to 0
                                           EdgeCase{500, 196, 199}, EdgeCase{100, 196, 199},
                                           EdgeCase{1e300, 196, 199},
                                           EdgeCase{-std::numeric_limits<double>::infinity(), 0, 4},
                                           EdgeCase{std::numeric_limits<double>::infinity(), 196, 199}));

// Upper equal to lower gives no scale: nothing is placed and the bar stays covered.
TEST(HealthBar, AZeroRangePaintsTheCoverAndNoTicks)
{
    Bar b;
    b.AddOverlappingZones();
    b.bar.SetRange(5, 5);
    // The extremes are still recorded without a scale: 5 sets both and 7 raises the maximum.
    b.bar.SetValue(5);
    b.bar.SetValue(7);
    const QImage image = Painted(b.bar);
    EXPECT_TRUE(Ticks(image).empty());
    EXPECT_TRUE(PixelNear(image, 20, Row, Over(Qt::white, Cover)));
    EXPECT_TRUE(PixelNear(image, 170, Row, Over(Qt::white, Cover)));
    EXPECT_DOUBLE_EQ(b.bar.GetMin(), 5);
    EXPECT_DOUBLE_EQ(b.bar.GetMax(), 7);
}

// Two writers at once: no extreme may be lost. Every value is a new extreme,
// interleaved with the other thread's, so their last updates race each round.
TEST(HealthBar, ConcurrentValuesKeepTheExtremes)
{
    HealthBar bar;
    constexpr int Rounds = 3000;
    constexpr int Steps = 32;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    // Writer 0 sends the even magnitudes 0 to 62 and writer 1 the odd ones 1 to 63, each as a
    // negative and a positive value. Both spin until the round is opened, so that they start close
    // together.
    auto writer = [&](int t) {
        for (int round = 1; round <= Rounds; ++round) {
            while (started.load() < round) {
            }
            for (int i = 0; i < Steps; ++i) {
                bar.SetValue(-(2.0 * i + t));
                bar.SetValue(2.0 * i + t);
            }
            ++finished;
        }
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    int lost = 0;
    for (int round = 1; round <= Rounds; ++round) {
        // The reset has to come before the round is opened: both writers are still waiting then,
        // so it cannot wipe out a value of this round.
        bar.SetRange(-1, 1);
        started = round;
        while (finished.load() < 2 * round) {
        }
        // This is 2 * 31 + 1 = 63, the last value of writer 1. A late update from writer 0 that
        // overwrote it would leave 62.
        const double extreme = 2.0 * (Steps - 1) + 1;
        if (bar.GetMin() != -extreme || bar.GetMax() != extreme)
            ++lost;
    }
    first.join();
    second.join();
    EXPECT_EQ(lost, 0) << "rounds with a lost extreme";
}

// Workers set values, ranges and zones while the GUI thread paints: run
// under ThreadSanitizer to check the sharing.
TEST(HealthBar, SettersFromWorkersWhilePainting)
{
    Bar b;
    std::atomic<bool> done{false};
    std::thread values([&] {
        // The values run from -50 to 199 and so pass beyond both ends of the range 0 to 100.
        for (int i = 0; i < 20000; ++i)
            b.bar.SetValue(i % 250 - 50);
    });
    std::thread settings([&] {
        for (int i = 0; i < 200; ++i) {
            b.bar.SetRange(i % 2 ? -100 : 0, 100);
            b.bar.ResetMinMax();
            b.bar.SetShowSigns(i % 3 == 0);
            b.bar.SetShowCenterLine(i % 5 == 0);
            if (i % 20 == 0)
                b.bar.AddZone(i / 4, i / 4 + 10, QPen(i % 40 ? ZoneA : ZoneB));
            std::this_thread::yield();
        }
        done = true;
    });
    int paints = 0;
    // At least 20 paints are made, even if the settings thread finishes early.
    while (!done.load() || paints < 20) {
        Painted(b.bar);
        ++paints;
    }
    values.join();
    settings.join();
    // Both threads have ended, so the last value, 19999 % 250 - 50 = 199, is settled. It lies
    // above the range, yet its tick must show at the edge.
    b.bar.ResetMinMax();
    EXPECT_DOUBLE_EQ(b.bar.GetMin(), b.bar.GetMax());
    EXPECT_FALSE(Ticks(Painted(b.bar)).empty());
}
