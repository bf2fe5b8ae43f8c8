/*
 * Tests a lamp widget whose colour is set through argument-free slots, called directly or queued
 * by name from another thread. Each slot sets the state and the painted disc follows it, which the
 * tests check through single pixels of a rendered image and through a count of paint events.
 */
#include "app/core/CoreTestEnvironment.h"
#include "SignalLight.h"
#include "WidgetPixels.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QTest>

#include <thread>

namespace {

const QColor Grey(108, 122, 137);

struct SlotCase {
    const char* slot;
    int state;
    QColor inner;
};

void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.slot; }

class LampSlot : public ::testing::TestWithParam<SlotCase> {};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the event go on to the widget, so counting does not stop it from
        // painting.
        return false;
    }
};

} // namespace

TEST(SignalLight, SlotsInTheirIndexOrder)
{
    SignalLight lamp;
    const QMetaObject* meta = lamp.metaObject();
    const char* names[] = {"TurnRed", "TurnYellow", "TurnGreen", "TurnBlue", "TurnOff"};
    // The offset leaves out inherited methods, so this counts the class's own. A further slot or
    // signal, or another order, changes the indices and fails here.
    ASSERT_EQ(meta->methodCount() - meta->methodOffset(), 5);
    for (int i = 0; i < 5; ++i) {
        const QMetaMethod method = meta->method(meta->methodOffset() + i);
        EXPECT_EQ(method.name(), names[i]);
        EXPECT_EQ(method.methodType(), QMetaMethod::Slot);
        EXPECT_EQ(method.access(), QMetaMethod::Public);
    }
    EXPECT_EQ(lamp.state, Off);
}

// A worker changes the lamp only by a queued call of the slot by name; the
// state changes when the GUI thread delivers it.
TEST_P(LampSlot, QueuedFromAWorkerSetsTheStateAndTheInnerDisc)
{
    SignalLight lamp;
    lamp.resize(20, 20);
    // A new lamp is already off. Without another state first, the check that nothing changes
    // before delivery could not hold for the TurnOff case.
    if (GetParam().state == Off)
        lamp.TurnBlue();
    std::thread worker([&] { QMetaObject::invokeMethod(&lamp, GetParam().slot, Qt::QueuedConnection); });
    // The worker has ended before the state is looked at, so the call is certainly queued and
    // waits for processEvents.
    worker.join();
    EXPECT_NE(lamp.state, GetParam().state) << "not before the GUI thread runs it";
    QCoreApplication::processEvents();
    EXPECT_EQ(lamp.state, GetParam().state);

    const QImage image = Painted(lamp);
    EXPECT_TRUE(PixelNear(image, 10, 10, GetParam().inner));
    // The disc's inner colour must reach at least 7 pixels left of the centre, while the corner,
    // about 14 pixels away, stays white.
    EXPECT_TRUE(PixelNear(image, 3, 10, GetParam().inner));
    EXPECT_TRUE(PixelNear(image, 0, 0, Qt::white)) << "outside the disc";
}

INSTANTIATE_TEST_SUITE_P(Slots, LampSlot,
                         ::testing::Values(SlotCase{"TurnRed", Red, QColor(238, 31, 39)},
                                           SlotCase{"TurnYellow", Yellow, QColor(Qt::yellow)},
                                           SlotCase{"TurnGreen", Green, QColor(76, 201, 0)},
                                           SlotCase{"TurnBlue", Blue, QColor(Qt::blue)},
                                           SlotCase{"TurnOff", Off, Grey}));

TEST(SignalLight, AnUnknownStateKeepsTheGreyDisc)
{
    SignalLight lamp;
    lamp.resize(20, 20);
    // The state is set past the slots, to a number that none of them is shown to set; painting
    // must then fall back to grey.
    lamp.state = 9;
    EXPECT_TRUE(PixelNear(Painted(lamp), 10, 10, Grey));
}

TEST(SignalLight, RepaintsOnlyWhenTheStateChanges)
{
    QWidget window;
    SignalLight* lamp = new SignalLight(&window);
    lamp->setGeometry(10, 10, 20, 20);
    window.resize(40, 40);
    window.show();
    // The window's first paints must be over before the counter is installed, or they would be
    // counted as repaints of the lamp.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    PaintCounter counter;
    lamp->installEventFilter(&counter);
    lamp->TurnGreen();
    QCoreApplication::processEvents();
    EXPECT_GE(counter.paints, 1) << "a change repaints";

    counter.paints = 0;
    lamp->TurnGreen();
    // The repeated state is tried by direct call and by queued call, and neither may cause a
    // paint.
    QMetaObject::invokeMethod(lamp, "TurnGreen", Qt::QueuedConnection);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0) << "the same state again does not";

    lamp->TurnOff();
    QCoreApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    EXPECT_EQ(lamp->state, Off);
}
