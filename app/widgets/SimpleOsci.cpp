/*
 * Plots live curves over time, driven by a refresh timer. Each tick adds the points held back in
 * the stores, replots, and at longer intervals purges old samples. replot finds the newest x of
 * all curves, passes it to them as their offset and pages the time axis before Qwt draws. The
 * mutex is taken first and the stores' read locks after it; steps that change a store run under
 * the mutex alone.
 */
#include "SimpleOsci.h"

#include "CurveData.h"
#include "ScaleType.h"
#include "SetupPlotCanvas.h"
#include "StylePlotAxes.h"

#include <QTimerEvent>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_zoomer.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int RefreshMs = 15;
// Ticks between two purges of old samples: every 135th tick.
constexpr int PurgeTicks = 134;
// Spans up to this size are not used as a page width, which also keeps zero out of the divisions
// by span.
constexpr double MinimalSpan = 0.001;

// floor(value) as a page number; false where it does not fit an int.
bool PageNumber(double value, int& page)
{
    const double floored = std::floor(value);
    // Written so that NaN fails as well; casting a value outside int's range is undefined. 1e10
    // returns false and leaves page untouched.
    if (!(floored >= std::numeric_limits<int>::min() && floored <= std::numeric_limits<int>::max()))
        return false;
    page = static_cast<int>(floored);
    return true;
}

} // namespace

SimpleOsci::SimpleOsci(QWidget* parent)
    : QwtPlot(parent)
{
    setAutoReplot(false);
    // The backing store keeps the zoomer's rubber band and the warning panel
    // from redrawing the curves beneath them.
    QwtPlotCanvas* canvas = SetupPlotCanvas(this, CanvasBuffer::BackingStore);
    StylePlotAxes(this);

    // The true makes the zoomer replot and take the applied scales as its zoom base, so replot
    // already runs here, before m_zoomer is assigned. The canvas owns the zoomer.
    m_zoomer = new QwtPlotZoomer(canvas, true);
    m_grid = new QwtPlotGrid();
    m_grid->attach(this);
}

SimpleOsci::~SimpleOsci()
{
    Stop();
}

QwtPlotCurve* SimpleOsci::AddCurve(const QString& title, const QPen& pen)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto* data = new CurveData(m_scaleType);
    auto* curve = new QwtPlotCurve(title);
    curve->setLegendAttribute(QwtPlotCurve::LegendShowLine, true);
    curve->setStyle(QwtPlotCurve::Lines);
    curve->setPen(pen);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    // Consecutive samples on one pixel are drawn once; the store is read in
    // place, never copied.
    curve->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
    // The curve owns data from here on; m_curves only borrows the pointer.
    curve->setData(data);
    curve->attach(this);
    m_curves.push_back(data);
    return curve;
}

void SimpleOsci::RemoveCurve(QwtPlotCurve* curve)
{
    if (!curve)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto* data = static_cast<CurveData*>(curve->data());
    const auto found = std::find(m_curves.begin(), m_curves.end(), data);
    // A curve that did not come from AddCurve is neither detached nor deleted.
    if (found == m_curves.end())
        return;
    // Must leave the list before the delete, which frees the data too; LockCurves would otherwise
    // follow a dangling pointer.
    m_curves.erase(found);
    // A detached curve has no owner left.
    delete curve;
}

void SimpleOsci::SetScaleType(int scaleType)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (CurveData* data : m_curves)
        data->SetScaleType(scaleType);
    LockCurves();
    const QwtInterval axis = CurrentInterval(QwtPlot::xBottom);
    const double span = axis.maxValue() - axis.minValue();
    double lower = axis.minValue();
    double upper = axis.maxValue();
    if (scaleType == Absolute) {
        int page = 0;
        // Picks the page that holds the newest sample: with a span of 10 and m_latestX 25 the page
        // is 2 and the axis runs from 20 to 30.
        if (std::fabs(span) > MinimalSpan && PageNumber(m_latestX / span, page)) {
            lower = static_cast<double>(page) * span;
            upper = lower + span;
        }
    } else {
        // Here x counts back from the newest sample. Unzoomed, a span of 10 becomes -10 to 0; a
        // zoomed view of 22 to 24 with m_latestX 25 becomes -3 to -1 and so keeps showing the same
        // stretch.
        upper = m_zoomer->zoomRectIndex() != 0 ? axis.maxValue() - m_latestX : 0.0;
        lower = upper - span;
    }
    setAxisScale(QwtPlot::xBottom, lower, upper);
    updateAxes(); // the zoom base is taken from the applied scales
    UnlockCurves();
    m_zoomer->setZoomBase(false);
    m_scaleType = scaleType;
}

int SimpleOsci::GetScaleType()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_scaleType;
}

void SimpleOsci::SetTimeWindow(double seconds)
{
    // Takes effect at the next purge in timerEvent; the visible span does not follow it.
    m_timeWindow = seconds;
}

double SimpleOsci::GetTimeWindow() const
{
    return m_timeWindow;
}

// The refresh timer keeps running. The curves stand still because their stores drop new points,
// and UpdateTimeAxis stops paging.
void SimpleOsci::Pause()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_paused = true;
    for (CurveData* data : m_curves)
        data->GetSignalData().SetPaused(true);
}

void SimpleOsci::Resume()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_paused = false;
    for (CurveData* data : m_curves)
        data->GetSignalData().SetPaused(false);
}

void SimpleOsci::ResetZoom()
{
    // An offset of 0 means the zoom base, not "no change".
    m_zoomer->zoom(0);
}

void SimpleOsci::AttachItem(QwtPlotItem* item)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    item->attach(this);
}

void SimpleOsci::DetachItem(QwtPlotItem* item)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    item->detach();
}

void SimpleOsci::Start()
{
    if (m_timerId > 0)
        killTimer(m_timerId);
    // replot only raises m_latestX, so without this reset a new recording that starts at a small x
    // would stay behind the old value.
    m_latestX = 0.0;
    m_timerId = startTimer(RefreshMs, Qt::CoarseTimer);
}

void SimpleOsci::Stop()
{
    if (m_timerId > 0)
        killTimer(m_timerId);
    m_timerId = 0;
}

bool SimpleOsci::IsRunning() const
{
    // The id is -1 before the first Start and 0 after Stop or when startTimer fails, so only a
    // positive one counts.
    return m_timerId > 0;
}

double SimpleOsci::GetLatestX() const
{
    return m_latestX;
}

QwtPlotZoomer* SimpleOsci::GetZoomer() const
{
    return m_zoomer;
}

std::recursive_mutex& SimpleOsci::Mutex()
{
    return m_mutex;
}

// The caller holds m_mutex until after UnlockCurves; a list changed in between would leave a lock
// unpaired.
void SimpleOsci::LockCurves()
{
    for (CurveData* data : m_curves)
        data->GetSignalData().LockForRead();
}

void SimpleOsci::UnlockCurves()
{
    for (CurveData* data : m_curves)
        data->GetSignalData().Unlock();
}

void SimpleOsci::replot()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    LockCurves();
    for (CurveData* data : m_curves) {
        const SignalData& store = data->GetSignalData();
        // The size is unsigned: on an empty store Size() - 1 would wrap around. Only the last
        // sample is read, so x is expected to rise within a store.
        if (store.Size() > 0) {
            const double x = store.Value(store.Size() - 1).x();
            if (x > m_latestX)
                m_latestX = x;
        }
    }
    // A loop of its own, since the offset is the maximum over all curves.
    for (CurveData* data : m_curves)
        data->SetOffset(m_latestX);
    UpdateTimeAxis();
    QwtPlot::replot();
    UnlockCurves();
}

QwtInterval SimpleOsci::GetAxisInterval(int axis)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    LockCurves();
    const QwtInterval interval = CurrentInterval(axis);
    UnlockCurves();
    return interval;
}

QwtInterval SimpleOsci::CurrentInterval(int axis)
{
    // setAxisScale takes effect in updateAxes; an autoscaled axis reads the
    // curves' bounding rectangles there, hence the locks.
    updateAxes();
    const QwtScaleDiv& div = axisScaleDiv(axis);
    return QwtInterval(div.lowerBound(), div.upperBound());
}

void SimpleOsci::UpdateTimeAxis()
{
    const QwtInterval axis = CurrentInterval(QwtPlot::xBottom);
    const double span = axis.maxValue() - axis.minValue();
    // Negated so that a NaN span returns too.
    if (!(std::fabs(span) > MinimalSpan))
        return;
    double upper = axis.maxValue();
    if (m_scaleType == Absolute) {
        int page = 0;
        // Pages only when the newest sample has passed the right edge of an unzoomed, running
        // plot. On an axis of 10 to 20, m_latestX 47 gives page 4 and upper 50: the axis jumps
        // straight to 40 to 50.
        if (m_latestX > upper && m_zoomer->zoomRectIndex() == 0 && !m_paused && PageNumber(m_latestX / span, page))
            upper = (static_cast<double>(page) + 1.0) * span;
        setAxisScale(QwtPlot::xBottom, upper - span, upper);
    } else {
        // The range stays as it is, but setAxisScale also turns autoscaling off for this axis.
        setAxisScale(QwtPlot::xBottom, axis.minValue(), upper);
    }
}

// Paint events also come without a replot, so drawing takes the locks itself; the samples are read
// in place from the stores.
void SimpleOsci::drawCanvas(QPainter* painter)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    LockCurves();
    QwtPlot::drawCanvas(painter);
    UnlockCurves();
}

void SimpleOsci::timerEvent(QTimerEvent*)
{
    {
        // Points that met a drawing wait for the producer's next append,
        // which does not come once it has stopped.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (CurveData* data : m_curves)
            data->GetSignalData().AddPending();
    }
    // Takes the read locks, so the pending points have to be added before it to show up in this
    // tick.
    replot();
    if (m_tickCount < PurgeTicks) {
        ++m_tickCount;
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Uses the m_latestX that replot has just updated: at 100 with a window of 12, samples older
    // than 88 go.
    for (CurveData* data : m_curves)
        data->GetSignalData().ClearStaleValues(m_latestX - m_timeWindow);
    m_tickCount = 0;
}
