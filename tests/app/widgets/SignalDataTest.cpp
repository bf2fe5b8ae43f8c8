/*
 * Tests a point store that one thread appends to while another reads it in place, and the adapter
 * that hands its points to Qwt curves. A reader brackets its work with LockForRead and Unlock; a
 * point appended in between is set aside as pending and joins the store at a later append or
 * AddPending. The tests force that meeting by appending on a second thread while they hold the
 * read lock, then check order, bounding rectangle, pausing and trimming. Two further tests let a
 * free-running producer compete with a reading loop and with two drawing plots.
 */
#include "CurveData.h"
#include "OsciWidget.h"
#include "SignalData.h"
#include "SimpleOsci.h"
#include "StoreContent.h"
#include "XYGraph.h"

#include "app/core/CoreTestEnvironment.h"

#include <QCoreApplication>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>

#include <atomic>
#include <ostream>
#include <thread>
#include <vector>

namespace {

QRectF Rect(SignalData& store)
{
    // The rectangle is copied out before Unlock, so the caller compares a value that later appends
    // cannot change.
    store.LockForRead();
    const QRectF rect = store.BoundingRect();
    store.Unlock();
    return rect;
}

void Fill(SignalData& store, const std::vector<QPointF>& points)
{
    for (const QPointF& p : points)
        store.Append(p);
}

// Appends on a thread of its own, as a producer does.
void AppendFromProducer(SignalData& store, const QPointF& point)
{
    std::thread producer([&] { store.Append(point); });
    // Joining keeps both captured references alive and settles the point's fate before the caller
    // goes on. It also proves that Append does not wait: with the read lock held by the caller, a
    // waiting producer would never finish and the test would hang here.
    producer.join();
}

} // namespace

TEST(SignalData, AnEmptyStoreHasANegativeRectangle)
{
    SignalData store;
    // The right edge lies at 1 - 2 = -1, left of the left edge. A negative width thus tells an
    // empty store from one with a single point, whose width is 0.
    EXPECT_EQ(Rect(store), QRectF(1, 1, -2, -2));
    EXPECT_TRUE(StorePoints(store).empty());
}

struct RectCase {
    const char* name;
    std::vector<QPointF> points;
    QRectF rect;
};

void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }

class SignalDataRect : public ::testing::TestWithParam<RectCase> {};

TEST_P(SignalDataRect, FollowsTheAddingRule)
{
    SignalData store;
    Fill(store, GetParam().points);
    EXPECT_EQ(Rect(store), GetParam().rect);
    EXPECT_EQ(StorePoints(store), GetParam().points) << "every point is kept, in order";
}

// In "widens" the right edge goes to 5 and then back to 4 with the newest point, so the width is 4
// - 2 = 2, while y grows both ways, from 1 to 7, which gives height 6. In "goesBack" the right
// edge follows to 1, hence the width 1 - 2 = -1.
INSTANTIATE_TEST_SUITE_P(
    Points, SignalDataRect,
    ::testing::Values(RectCase{"first", {{2, 3}}, QRectF(2, 3, 0, 0)},
                      // the left edge stays at the first point, the right follows the newest
                      RectCase{"widens", {{2, 3}, {5, 1}, {4, 7}}, QRectF(2, 1, 2, 6)},
                      // a point left of the left edge makes the width negative ...
                      RectCase{"goesBack", {{2, 3}, {1, 4}}, QRectF(2, 3, -1, 1)},
                      // ... and the next point restarts the rectangle at itself
                      RectCase{"restarts", {{2, 3}, {1, 4}, {7, -5}}, QRectF(7, -5, 0, 0)}),
    [](const ::testing::TestParamInfo<RectCase>& info) { return info.param.name; });

TEST(SignalData, PausedPointsAreLost)
{
    SignalData store;
    store.Append({1, 1});
    // A point appended during the pause is dropped and not held back as pending: 2 does not turn
    // up after the pause ends.
    store.SetPaused(true);
    store.Append({2, 2});
    store.SetPaused(false);
    store.Append({3, 3});
    EXPECT_EQ(StoreXs(store), (std::vector<double>{1, 3}));
}

TEST(SignalData, APointMeetingAReaderWaitsAndComesBeforeTheNextOne)
{
    SignalData store;
    store.Append({1, 1});
    store.LockForRead();
    AppendFromProducer(store, {2, 2});
    // Size is read while the read lock is still held, so it shows the store as the reader sees it:
    // the producer has finished, yet its point is not there.
    EXPECT_EQ(store.Size(), 1u) << "the producer did not wait for the reader";
    // StoreXs takes the read lock itself, so the lock is given back first.
    store.Unlock();
    EXPECT_EQ(StoreXs(store), (std::vector<double>{1})) << "pending until the next append";

    // This append finds no reader. It first takes in the pending 2 and then adds 3, which keeps
    // the order of arrival.
    AppendFromProducer(store, {3, 3});
    EXPECT_EQ(StoreXs(store), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Rect(store), QRectF(1, 1, 2, 2)) << "the pending point is added by the same rule";
}

// The end of a replay: no append follows the point that met a reader.
TEST(SignalData, PendingPointsAreAddedWithoutAFurtherAppend)
{
    SignalData store;
    store.Append({1, 1});
    store.LockForRead();
    AppendFromProducer(store, {2, 2});
    // Two points meet the same reader, so more than one can be pending; they must come out in the
    // order in which they went in.
    AppendFromProducer(store, {3, 4});
    store.Unlock();
    ASSERT_EQ(StoreXs(store), (std::vector<double>{1}));
    store.AddPending();
    EXPECT_EQ(StoreXs(store), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Rect(store), QRectF(1, 1, 2, 3)) << "by the adding rule";
    // Nothing is pending any more. Had the first AddPending left its points in the waiting list,
    // this call or the next append would add 2 and 3 again.
    store.AddPending();
    AppendFromProducer(store, {4, 4});
    EXPECT_EQ(StoreXs(store), (std::vector<double>{1, 2, 3, 4})) << "nothing twice";
}

TEST(SignalData, APausedStoreKeepsItsPendingPointsOutOfView)
{
    SignalData store;
    store.Append({1, 1});
    store.LockForRead();
    AppendFromProducer(store, {2, 2});
    store.Unlock();
    // The point was already pending when the pause began. Unlike a point appended during a pause
    // it is not lost: AddPending leaves it waiting until the store runs again.
    store.SetPaused(true);
    store.AddPending();
    EXPECT_EQ(StoreXs(store), (std::vector<double>{1})) << "the paused view does not change";
    store.SetPaused(false);
    store.AddPending();
    EXPECT_EQ(StoreXs(store), (std::vector<double>{1, 2}));
}

TEST(SignalData, ClearEmptiesAlsoThePendingPoints)
{
    SignalData store;
    store.Append({1, 1});
    store.LockForRead();
    AppendFromProducer(store, {2, 2});
    store.Unlock();
    // Clear drops the pending 2 as well; otherwise the next append would put it in front of 5, a
    // leftover from before the clearing.
    store.Clear();
    store.Append({5, 5});
    EXPECT_EQ(StoreXs(store), (std::vector<double>{5}));
}

// One call of KeepLast on points with x = 1, 2, and so on. With 501 points and keep 500 only x = 1
// goes, so the first one left is 2. A negative keep removes nothing, and 0 empties the store, in
// which case firstKept is not looked at.
struct KeepCase {
    int points;
    int keep;
    int firstKept; // x of the first point left
    int size;
};

void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.points << " points, keep " << c.keep; }

class SignalDataKeepLast : public ::testing::TestWithParam<KeepCase> {};

TEST_P(SignalDataKeepLast, KeepsTheNewestPoints)
{
    SignalData store;
    for (int i = 1; i <= GetParam().points; ++i)
        store.Append(QPointF(i, -i));
    // KeepLast leaves the rectangle as it was, even where it drops the first point: for 501 points
    // the left edge stays at 1 although the store now starts at 2.
    const QRectF before = Rect(store);
    store.KeepLast(GetParam().keep);
    const std::vector<double> xs = StoreXs(store);
    ASSERT_EQ(static_cast<int>(xs.size()), GetParam().size);
    if (!xs.empty()) {
        EXPECT_EQ(xs.front(), GetParam().firstKept);
        EXPECT_EQ(xs.back(), GetParam().points) << "the newest point stays";
        for (size_t i = 1; i < xs.size(); ++i)
            ASSERT_EQ(xs[i], xs[i - 1] + 1) << "order kept";
    }
    EXPECT_EQ(Rect(store), before) << "the rectangle is not rebuilt";
}

INSTANTIATE_TEST_SUITE_P(Counts, SignalDataKeepLast,
                         ::testing::Values(KeepCase{501, 500, 2, 500}, KeepCase{500, 500, 1, 500},
                                           KeepCase{20, 500, 1, 20}, KeepCase{20, -1, 1, 20},
                                           KeepCase{20, 0, 0, 0}));

// One call of ClearStaleValues: the x values appended, the limit, the x values left and the
// rectangle afterwards. Since y is 10 times x, the kept 3 and 4 give a rectangle from (3, 30) to
// (4, 40).
struct StaleCase {
    const char* name;
    std::vector<double> xs;
    double minX;
    std::vector<double> kept;
    QRectF rect;
};

void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name << ", minX " << c.minX; }

class SignalDataStale : public ::testing::TestWithParam<StaleCase> {};

TEST_P(SignalDataStale, WalksBackToTheFirstOldPoint)
{
    SignalData store;
    for (double x : GetParam().xs)
        store.Append(QPointF(x, x * 10));
    // The search runs from the newest point back to the first x below minX, and that point goes
    // with those before it. For 1, 5, 2, 6 and the limit 3 it stops at 2, so 5 goes too although
    // it is above the limit. Unlike KeepLast, this call builds the rectangle anew from what is
    // left.
    store.ClearStaleValues(GetParam().minX);
    EXPECT_EQ(StoreXs(store), GetParam().kept);
    EXPECT_EQ(Rect(store), GetParam().rect);
}

INSTANTIATE_TEST_SUITE_P(
    Walks, SignalDataStale,
    ::testing::Values(StaleCase{"inOrder", {1, 2, 3, 4}, 2.5, {3, 4}, QRectF(3, 30, 1, 10)},
                      // the walk stops at 2 although 1 lies behind it
                      StaleCase{"stopsAtTheFirstOld", {1, 5, 2, 6}, 3, {6}, QRectF(6, 60, 0, 0)},
                      StaleCase{"equalStays", {1, 2, 3}, 2, {2, 3}, QRectF(2, 20, 1, 10)},
                      StaleCase{"noneOld", {4, 5}, 1, {4, 5}, QRectF(4, 40, 1, 10)},
                      StaleCase{"allOld", {1, 2}, 9, {}, QRectF(1, 1, -2, -2)}),
    [](const ::testing::TestParamInfo<StaleCase>& info) { return info.param.name; });

TEST(SignalData, TrimmingKeepsThePendingPoints)
{
    SignalData store;
    Fill(store, {{1, 1}, {2, 2}, {3, 3}});
    store.LockForRead();
    AppendFromProducer(store, {4, 4});
    store.Unlock();
    // Trimming counts the points in the store and not the waiting one: of 1, 2, 3 it leaves 3. Had
    // the pending 4 been counted, 3 would be gone too.
    store.KeepLast(1);
    store.ClearStaleValues(0);
    store.Append({5, 5});
    EXPECT_EQ(StoreXs(store), (std::vector<double>{3, 4, 5}));
}

// A producer appends as fast as it can while the reader locks, reads and
// trims: every point arrives once, in order, and the reader never sees a
// half-added point.
TEST(SignalData, ConcurrentAppendAndRead)
{
    constexpr int Count = 20000;
    SignalData store;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        // With y always twice x, a reader can tell from one point alone whether its two halves
        // belong together.
        for (int i = 0; i < Count; ++i)
            store.Append(QPointF(i, 2.0 * i));
        done = true;
    });
    double lastSeen = -1;
    int passes = 0;
    // The minimum of ten passes makes the loop read and trim even if the producer has finished
    // before it starts.
    while (!done || passes < 10) {
        store.LockForRead();
        // Size, rectangle and values are taken under one lock, so they must agree with each other.
        const uint64_t size = store.Size();
        const QRectF rect = store.BoundingRect();
        for (uint64_t i = 0; i < size; ++i) {
            const QPointF p = store.Value(i);
            ASSERT_EQ(p.y(), 2.0 * p.x());
            if (i > 0) {
                // Neighbours exactly 1 apart rule out a lost, doubled or swapped point within the
                // part still stored.
                ASSERT_EQ(p.x(), store.Value(i - 1).x() + 1);
            }
        }
        if (size > 0) {
            ASSERT_GE(store.Value(size - 1).x(), lastSeen) << "points never go back";
            lastSeen = store.Value(size - 1).x();
            // The x values only grow here, so the right edge, which follows the newest point, must
            // equal the last x.
            ASSERT_EQ(rect.right(), lastSeen);
        }
        store.Unlock();
        // The trim comes after Unlock, outside the reading section, and in every eighth pass.
        if (++passes % 8 == 0)
            store.KeepLast(100);
    }
    producer.join();
    store.Append(QPointF(Count, 2.0 * Count)); // takes in what waited for the last reader
    const std::vector<double> xs = StoreXs(store);
    ASSERT_FALSE(xs.empty());
    EXPECT_EQ(xs.back(), Count);
    for (size_t i = 1; i < xs.size(); ++i)
        ASSERT_EQ(xs[i], xs[i - 1] + 1);
}

TEST(CurveData, ShiftsOnlyInTheRelativeView)
{
    CurveData data(Absolute);
    data.GetSignalData().Append({3, 1});
    data.GetSignalData().Append({5, 2});
    data.SetOffset(5);
    // The curve data is read as Qwt reads it, point by point, with the lock held around the whole
    // sequence.
    data.GetSignalData().LockForRead();
    EXPECT_EQ(data.size(), 2u);
    EXPECT_EQ(data.sample(0), QPointF(3, 1));
    data.SetScaleType(Relative);
    // The offset 5 is taken from x in this view: 3 - 5 = -2 and 5 - 5 = 0. In the absolute view
    // above, the same offset had no effect.
    EXPECT_EQ(data.sample(0), QPointF(-2, 1));
    EXPECT_EQ(data.sample(1), QPointF(0, 2)) << "the newest point at 0";
    EXPECT_EQ(data.boundingRect(), QRectF(3, 1, 2, 1)) << "without the offset";
    for (int type : {Absolute, Relative}) {
        data.SetScaleType(type);
        // An index past the end gives the origin in both views; the offset is not applied to it,
        // or the relative view would give -5.
        EXPECT_EQ(data.sample(2), QPointF(0, 0));
        EXPECT_EQ(data.sample(1000), QPointF(0, 0));
    }
    data.GetSignalData().Unlock();
}

// The plots read the stores in place while a producer appends: Qwt's drawing
// reads every point under the read lock, the producer never waits for it.
TEST(CurveData, PlotsDrawWhileAProducerAppends)
{
    OsciWidget osci;
    osci.resize(500, 300);
    osci.Setup("V", -1, 1, "s", 1.0, Relative, false);
    auto* oscData = static_cast<CurveData*>(osci.AddCurve("Sin", QPen(Qt::red))->data());
    XYGraph xy;
    xy.resize(300, 300);
    xy.SetupAxes("Cos", -1, 1, "Sin", -1, 1);
    CurveData* xyData = xy.SetupCurve(QPen(Qt::black));
    osci.show();
    xy.show();
    QCoreApplication::processEvents();

    constexpr int Count = 4000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < Count; ++i) {
            oscData->GetSignalData().Append(QPointF(i * 0.001, (i % 100) * 0.01));
            xyData->GetSignalData().Append(QPointF((i % 100) * 0.01, 0.5));
            if (i % 200 == 0)
                std::this_thread::yield();
        }
        done = true;
    });
    int frames = 0;
    while (!done || frames < 5) {
        osci.GetPlot()->replot();
        // The explicit repaint draws at once, so each frame really reads the stores while the
        // producer is running.
        osci.GetPlot()->canvas()->repaint();
        xy.replot();
        xy.canvas()->repaint();
        if (++frames % 4 == 0) {
            xyData->GetSignalData().KeepLast(500);
            // No x is below 0, so this walks through the points but removes none; the count at the
            // end relies on that.
            oscData->GetSignalData().ClearStaleValues(0.0);
        }
        QCoreApplication::processEvents();
    }
    producer.join();
    // With the producer finished, this append brings in what was still pending, so the store holds
    // exactly 4000 + 1 points.
    oscData->GetSignalData().Append(QPointF(Count * 0.001, 0));
    osci.GetPlot()->replot();
    EXPECT_DOUBLE_EQ(osci.GetPlot()->GetLatestX(), Count * 0.001);
    EXPECT_EQ(StorePoints(oscData->GetSignalData()).size(), static_cast<size_t>(Count + 1));
}
