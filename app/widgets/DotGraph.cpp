#include "DotGraph.h"

#include "CurveData.h"
#include "ScaleType.h"
#include "SetupPlotCanvas.h"
#include "StylePlotAxes.h"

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

DotGraph::DotGraph(QWidget* parent)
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

DotGraph::~DotGraph()
{
    Stop();
    // Both detach themselves first.
    delete m_grid;
    delete m_curve;
}

CurveData* DotGraph::SetupDotCurve(QwtPlotCurve* curve, const QPen& pen)
{
    delete m_curve;
    auto* data = new CurveData(Absolute);
    m_curve = curve;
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

void DotGraph::Start()
{
    Stop();
    m_timerId = startTimer(RefreshMs, Qt::CoarseTimer);
}

void DotGraph::Stop()
{
    if (m_timerId > 0)
        killTimer(m_timerId);
    m_timerId = -1;
}

bool DotGraph::IsRunning() const
{
    return m_timerId > 0;
}

QwtPlotCurve* DotGraph::GetCurve() const
{
    return m_curve;
}

CurveData* DotGraph::Data() const
{
    return m_curve ? static_cast<CurveData*>(m_curve->data()) : nullptr;
}

void DotGraph::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timerId)
        replot();
}

void DotGraph::replot()
{
    const ReadLock lock(Data());
    QwtPlot::replot();
}

void DotGraph::showEvent(QShowEvent* event)
{
    QwtPlot::showEvent(event);
    replot();
}

void DotGraph::drawCanvas(QPainter* painter)
{
    const ReadLock lock(Data());
    QwtPlot::drawCanvas(painter);
}
