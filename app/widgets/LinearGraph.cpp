#include "LinearGraph.h"

#include "LinearFilter.h"
#include "StepCurve.h"

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>

LinearGraph::LinearGraph(QWidget* parent)
    : DotGraph(parent)
{
}

CurveData* LinearGraph::SetupCurve(const QPen& pen)
{
    return SetupDotCurve(new StepCurve(), pen);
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
    if (QwtPlotCurve* curve = GetCurve())
        curve->setCurveAttribute(QwtPlotCurve::Inverted, inverted);
}

void LinearGraph::SetCurveStyle(int style)
{
    if (QwtPlotCurve* curve = GetCurve())
        curve->setStyle(static_cast<QwtPlotCurve::CurveStyle>(style));
}

void LinearGraph::SetYRange(double min, double max)
{
    setAxisScale(QwtPlot::yLeft, min, max);
}

LinearFilter* LinearGraph::GetFilter() const
{
    return m_filter;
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
