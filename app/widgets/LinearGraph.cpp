#include "LinearGraph.h"

#include "CurveData.h"
#include "LinearFilter.h"
#include "ScaleType.h"
#include "SetupPlotCanvas.h"
#include "StepCurve.h"
#include "StylePlotAxes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QTimerEvent>

#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_symbol.h>

namespace {

constexpr int RefreshMs = 12;

// Holds a curve store's read lock for a scope; no store, no lock.
class ReadLock {
public:
    explicit ReadLock(CurveData* data)
        : m_data(data)
    {
        if (m_data)
            m_data->GetSignalData().LockForRead();
    }
    ~ReadLock()
    {
        if (m_data)
            m_data->GetSignalData().Unlock();
    }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    CurveData* m_data;
};

} // namespace

LinearGraph::LinearGraph(QWidget* parent)
    : QwtPlot(parent)
{
    setAutoReplot(false);
    // Every refresh replots the whole canvas and nothing is drawn over it
    // between refreshes: a backing store would only add a fill and a copy.
    SetupPlotCanvas(this, CanvasBuffer::None);
    StylePlotAxes(this);
    m_grid = new QwtPlotGrid();
    m_grid->attach(this);
}

LinearGraph::~LinearGraph()
{
    Stop();
    // Both detach themselves first.
    delete m_grid;
    delete m_curve;
}

CurveData* LinearGraph::SetupCurve(const QPen& pen)
{
    delete m_curve;
    auto* data = new CurveData(Absolute);
    m_curve = new StepCurve();
    m_curve->setStyle(QwtPlotCurve::Dots);
    m_curve->setSymbol(new QwtSymbol(QwtSymbol::Star1));
    m_curve->setPen(pen);
    m_curve->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    m_curve->setPaintAttribute(QwtPlotCurve::ClipPolygons, false);
    // Points that fall on one pixel are drawn once.
    m_curve->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
    m_curve->setData(data);
    m_curve->attach(this);
    return data;
}

void LinearGraph::SetupAxes(const QString& yTitle, double yMin, double yMax, const QString& xTitle, double xMin,
                            double xMax, double xStep)
{
    setAxisTitle(QwtPlot::xBottom, xTitle);
    setAxisScale(QwtPlot::xBottom, xMin, xMax, xStep);
    setAxisTitle(QwtPlot::yLeft, yTitle);
    setAxisScale(QwtPlot::yLeft, yMin, yMax);
    if (!m_filter) {
        m_filter = new LinearFilter(this);
        installEventFilter(m_filter);
    }
}

void LinearGraph::SetCurveInverted(bool inverted)
{
    if (m_curve)
        m_curve->setCurveAttribute(QwtPlotCurve::Inverted, inverted);
}

void LinearGraph::SetCurveStyle(int style)
{
    if (m_curve)
        m_curve->setStyle(static_cast<QwtPlotCurve::CurveStyle>(style));
}

void LinearGraph::SetYRange(double min, double max)
{
    setAxisScale(QwtPlot::yLeft, min, max);
}

void LinearGraph::Start()
{
    Stop();
    m_timerId = startTimer(RefreshMs, Qt::CoarseTimer);
}

void LinearGraph::Stop()
{
    if (m_timerId > 0)
        killTimer(m_timerId);
    m_timerId = -1;
}

bool LinearGraph::IsRunning() const
{
    return m_timerId > 0;
}

QwtPlotCurve* LinearGraph::GetCurve() const
{
    return m_curve;
}

LinearFilter* LinearGraph::GetFilter() const
{
    return m_filter;
}

CurveData* LinearGraph::Data() const
{
    return m_curve ? static_cast<CurveData*>(m_curve->data()) : nullptr;
}

void LinearGraph::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timerId)
        replot();
}

void LinearGraph::replot()
{
    const ReadLock lock(Data());
    QwtPlot::replot();
}

void LinearGraph::resizeEvent(QResizeEvent* event)
{
    // Not on the first resize: the panel follows the state once it is shown.
    if (event->oldSize().width() != -1 && event->oldSize().height() != -1) {
        QMetaObject::invokeMethod(this, "setEnabled", Qt::QueuedConnection, Q_ARG(bool, isEnabled()));
        QCoreApplication::postEvent(this, new QEvent(QEvent::EnabledChange));
    }
    QwtPlot::resizeEvent(event);
}

void LinearGraph::showEvent(QShowEvent* event)
{
    QwtPlot::showEvent(event);
    replot();
}

void LinearGraph::drawCanvas(QPainter* painter)
{
    const ReadLock lock(Data());
    QwtPlot::drawCanvas(painter);
}
