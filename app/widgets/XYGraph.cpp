#include "XYGraph.h"

#include "CurveData.h"
#include "ScaleType.h"
#include "SetupPlotCanvas.h"
#include "StylePlotAxes.h"

#include <QPainterPath>
#include <QTimerEvent>

#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_symbol.h>

namespace {

constexpr int RefreshMs = 12;
// The trail is trimmed on every 4th tick.
constexpr int TrimTicks = 3;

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

XYGraph::XYGraph(QWidget* parent)
    : QwtPlot(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAutoReplot(false);
    // Every refresh replots the whole canvas and nothing is drawn over it
    // between refreshes: a backing store would only add a fill and a copy.
    SetupPlotCanvas(this, CanvasBuffer::None);
    StylePlotAxes(this);
    m_grid = new QwtPlotGrid();
    m_grid->attach(this);
}

XYGraph::~XYGraph()
{
    Stop();
    delete m_curve; // detaches itself first
}

CurveData* XYGraph::SetupCurve(const QPen& pen)
{
    delete m_curve;
    auto* data = new CurveData(Absolute);
    m_curve = new QwtPlotCurve();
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

void XYGraph::SetupAxes(const QString& yTitle, double yMin, double yMax, const QString& xTitle, double xMin,
                        double xMax)
{
    setAxisTitle(QwtPlot::xBottom, xTitle);
    setAxisScale(QwtPlot::xBottom, xMin, xMax);
    setAxisTitle(QwtPlot::yLeft, yTitle);
    setAxisScale(QwtPlot::yLeft, yMin, yMax);
}

void XYGraph::AddRing(double radius, double width, const QPen& pen)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(QPointF(0.0, 0.0), radius, radius);
    const double inner = radius - width;
    path.addEllipse(QPointF(0.0, 0.0), inner, inner);

    auto* ring = new QwtPlotShapeItem();
    ring->setItemAttribute(QwtPlotItem::Legend, false);
    ring->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    ring->setShape(path);
    ring->setPen(pen);
    ring->setBrush(pen.brush());
    ring->attach(this);
    m_rings.push_back(ring);
}

void XYGraph::ClearRings()
{
    for (QwtPlotShapeItem* ring : m_rings)
        delete ring; // detaches itself first
    m_rings.clear();
}

void XYGraph::Pause()
{
    if (CurveData* data = Data())
        data->GetSignalData().SetPaused(true);
}

void XYGraph::Resume()
{
    if (CurveData* data = Data())
        data->GetSignalData().SetPaused(false);
}

void XYGraph::Start()
{
    Stop();
    m_timerId = startTimer(RefreshMs, Qt::CoarseTimer);
}

void XYGraph::Stop()
{
    if (m_timerId > 0)
        killTimer(m_timerId);
    m_timerId = -1;
}

bool XYGraph::IsRunning() const
{
    return m_timerId > 0;
}

QwtPlotCurve* XYGraph::GetCurve() const
{
    return m_curve;
}

const std::vector<QwtPlotShapeItem*>& XYGraph::GetRings() const
{
    return m_rings;
}

CurveData* XYGraph::Data() const
{
    return m_curve ? static_cast<CurveData*>(m_curve->data()) : nullptr;
}

void XYGraph::timerEvent(QTimerEvent* event)
{
    if (m_tickCount < TrimTicks || m_trailLength <= 0) {
        ++m_tickCount;
    } else {
        if (CurveData* data = Data())
            data->GetSignalData().KeepLast(m_trailLength);
        m_tickCount = 0;
    }
    if (event->timerId() == m_timerId)
        replot();
}

void XYGraph::replot()
{
    const ReadLock lock(Data());
    QwtPlot::replot();
}

void XYGraph::resizeEvent(QResizeEvent* event)
{
    QwtPlot::resizeEvent(event);
}

void XYGraph::showEvent(QShowEvent* event)
{
    QwtPlot::showEvent(event);
    replot();
}

void XYGraph::drawCanvas(QPainter* painter)
{
    const ReadLock lock(Data());
    QwtPlot::drawCanvas(painter);
}
