/*
 * Compares a curve class that draws steps as filled bars with Qwt's own step drawing, pixel by
 * pixel. One template renders either class with the same samples, scales and pen, so differences
 * in the images come from the drawing alone. Differences are accepted near step corners, where the
 * joins are drawn in another way. A further test goes through the pens and painter states for
 * which the bars are not used and the two images must be equal.
 */
#include "StepCurve.h"

#include "app/core/CoreTestEnvironment.h"

#include <QImage>
#include <QPainter>

#include <qwt_point_data.h>
#include <qwt_scale_map.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace {

constexpr int Width = 300;
constexpr int Height = 120;

// Steps of irregular width, some narrower than a pixel, some reversing.
QVector<QPointF> Samples()
{
    QVector<QPointF> samples;
    double x = 0;
    for (int i = 0; i < 120; ++i) {
        // One unit of x is 290 / 150, about 1.93 pixels, in Render's scale. The steps of 0.2 are
        // therefore about 0.4 pixel wide and the widest, 0.5 + 4 * 0.6 = 2.9, about 5.6 pixels.
        // The sum reaches about 177, beyond the scale's 150, so the curve also runs off the right
        // edge of the image.
        x += (i % 7 == 0) ? 0.2 : 0.5 + (i % 5) * 0.6;
        // Rounding to whole values gives levels from 1 to 9, with equal neighbours in places and
        // frequent changes of direction.
        samples << QPointF(x, std::round(5 + 4 * std::sin(i * 1.7)));
    }
    return samples;
}

// Draws the samples with the given curve class, without a plot around it. If corners is given, it
// receives the pixel position of each sample, from which the caller works out where the step
// corners lie.
template <class Curve>
QImage Render(const QPen& pen, bool inverted, bool antialiased = false, std::vector<QPoint>* corners = nullptr)
{
    Curve curve;
    curve.setStyle(QwtPlotCurve::Steps);
    curve.setCurveAttribute(QwtPlotCurve::Inverted, inverted);
    curve.setPen(pen);
    curve.setRenderHint(QwtPlotItem::RenderAntialiased, antialiased);
    curve.setPaintAttribute(QwtPlotCurve::ClipPolygons, false);
    curve.setSamples(Samples());

    QwtScaleMap xMap;
    xMap.setPaintInterval(5, Width - 5);
    xMap.setScaleInterval(0, 150);
    QwtScaleMap yMap;
    // The interval is turned round because pixel rows count downwards: value 0 lies at row 110 and
    // value 10 at row 10.
    yMap.setPaintInterval(Height - 10, 10);
    yMap.setScaleInterval(0, 10);
    if (corners) {
        for (const QPointF& s : Samples())
            corners->push_back(QPoint(qRound(xMap.transform(s.x())), qRound(yMap.transform(s.y()))));
    }

    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Normally the plot passes an item's hint on to the painter; here there is no plot, so the
    // painter is set directly.
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    curve.draw(&painter, xMap, yMap, QRectF(0, 0, Width, Height));
    return image;
}

struct StepCase {
    const char* name;
    int width;
    Qt::PenJoinStyle join;
    bool inverted;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class StepCurveBars : public ::testing::TestWithParam<StepCase> {};

} // namespace

// The bars give Qt's own stroke along every run; only the joins at the
// corners may differ (Qt bevels them or spikes a reversal up to its miter
// limit, the bars square them).
TEST_P(StepCurveBars, MatchQtsStrokeAwayFromTheCorners)
{
    const StepCase& c = GetParam();
    QPen pen(Qt::red, c.width);
    pen.setJoinStyle(c.join);
    std::vector<QPoint> corners;
    const QImage bars = Render<StepCurve>(pen, c.inverted, false, &corners);
    const QImage stroke = Render<QwtPlotCurve>(pen, c.inverted);
    int drawn = 0;
    int differing = 0;
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            drawn += stroke.pixel(x, y) != QColor(Qt::white).rgb();
            if (bars.pixel(x, y) == stroke.pixel(x, y))
                continue;
            ++differing;
            // a corner lies at the x of one sample and the y of it or a neighbour
            bool nearCorner = false;
            for (size_t i = 0; i < corners.size() && !nearCorner; ++i) {
                // The vertical edge at a sample joins its level to that of a neighbour, before or
                // after depending on Inverted, so both are tried. The index is unsigned, hence the
                // separate start for i = 0.
                for (size_t j = i == 0 ? 0 : i - 1; j <= i + 1 && j < corners.size(); ++j) {
                    // The tolerance grows with the pen: at width 2 a pixel may lie up to 4 pixels
                    // from the corner in x and in y.
                    nearCorner |= std::abs(x - corners[i].x()) <= 2 * c.width &&
                                  std::abs(y - corners[j].y()) <= 2 * c.width;
                }
            }
            ASSERT_TRUE(nearCorner) << "pixel " << x << ", " << y;
        }
    }
    // Without a minimum of drawn pixels two blank images would pass as equal.
    EXPECT_GT(drawn, 1000);
    // Fewer than one pixel in twenty may differ: with 2000 drawn pixels, at most 99.
    EXPECT_LT(differing * 20, drawn) << "a few join pixels at most";
}

INSTANTIATE_TEST_SUITE_P(Pens, StepCurveBars,
                         ::testing::Values(StepCase{"defaultWidth2", 2, Qt::BevelJoin, false},
                                           StepCase{"defaultWidth2Inverted", 2, Qt::BevelJoin, true},
                                           StepCase{"miterWidth2", 2, Qt::MiterJoin, false},
                                           StepCase{"miterWidth3Inverted", 3, Qt::MiterJoin, true},
                                           StepCase{"bevelWidth4", 4, Qt::BevelJoin, false}),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

TEST(StepCurve, OtherPensAndPaintersAreLeftToQwt)
{
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    StepCurve curve;
    // This state is the one the bars accept. Each check below changes one thing against it and
    // undoes the change before the next, so that a refusal has a single cause.
    painter.setPen(QPen(Qt::red, 2));
    EXPECT_TRUE(curve.FillsSteps(&painter));
    painter.setPen(QPen(Qt::red, 1));
    EXPECT_FALSE(curve.FillsSteps(&painter)) << "a one-pixel pen is already fast";
    QPen dashed(Qt::red, 2, Qt::DashLine);
    painter.setPen(dashed);
    EXPECT_FALSE(curve.FillsSteps(&painter));
    QPen round(Qt::red, 2, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(round);
    EXPECT_FALSE(curve.FillsSteps(&painter));
    // Back to the accepted pen, so that the smoothing alone causes the next refusal.
    painter.setPen(QPen(Qt::red, 2));
    painter.setRenderHint(QPainter::Antialiasing);
    EXPECT_FALSE(curve.FillsSteps(&painter));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.scale(2, 2);
    EXPECT_FALSE(curve.FillsSteps(&painter));
    painter.resetTransform();
    curve.setBrush(Qt::blue);
    EXPECT_FALSE(curve.FillsSteps(&painter)) << "a filled curve";

    const QPen pen(Qt::red, 2);
    // With smoothing on, the class leaves the drawing to Qwt, so not even the corners may differ.
    EXPECT_EQ(Render<StepCurve>(pen, false, true), Render<QwtPlotCurve>(pen, false, true));
}
