#include "OsciWidget.h"
#include "ui_OsciWidget.h"

#include "Filter.h"
#include "SimpleOsci.h"

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QSignalBlocker>

#include <qwt_legend.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_plot_zoomer.h>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

#include <cmath>
#include <limits>
#include <mutex>

namespace {

constexpr double DefaultTimeWindow = 12.0;
// Spans closer than this are the same span (paging moves both bounds).
constexpr double SpanTolerance = 1e-9;

} // namespace

OsciWidget::OsciWidget(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::OsciWidget)
    , m_reportedSpan(std::numeric_limits<double>::quiet_NaN())
{
    m_ui->setupUi(this);
    m_ui->osci->SetTimeWindow(DefaultTimeWindow);
    connect(m_ui->osci->GetZoomer(), SIGNAL(zoomed(QRectF)), this, SLOT(Zoomed(QRectF)));
    // The time axis changes inside replots, which hold the plot's locks: its
    // span is reported afterwards.
    connect(m_ui->osci->axisWidget(QwtPlot::xBottom), &QwtScaleWidget::scaleDivChanged, this,
            &OsciWidget::ScaleChangeSelect, Qt::QueuedConnection);
    m_filter = new Filter(this);
    m_ui->osci->installEventFilter(m_filter);
}

OsciWidget::~OsciWidget()
{
    m_ui->osci->Stop();
    delete m_ui;
}

void OsciWidget::Setup(const QString& yTitle, double yMin, double yMax, const QString& xTitle, double xSpan,
                       int scaleType, bool legend)
{
    SimpleOsci* plot = m_ui->osci;
    {
        const QSignalBlocker blocker(plot);
        plot->setAxisScale(QwtPlot::yLeft, yMin, yMax);
        plot->setAxisTitle(QwtPlot::yLeft, yTitle);
    }
    {
        const QSignalBlocker blocker(plot);
        plot->setAxisScale(QwtPlot::xBottom, -xSpan, 0.0);
        plot->setAxisTitle(QwtPlot::xBottom, xTitle);
    }
    plot->GetZoomer()->setZoomBase(true);
    plot->SetScaleType(scaleType);
    if (legend) {
        auto* box = new QwtLegend();
        QFont font = box->font();
        font.setPointSize(22);
        box->setFont(font);
        plot->insertLegend(box, QwtPlot::BottomLegend, -1);
    }
}

QwtPlotCurve* OsciWidget::AddCurve(const QString& title, const QPen& pen)
{
    return m_ui->osci->AddCurve(title, pen);
}

void OsciWidget::RemoveCurve(QwtPlotCurve* curve)
{
    m_ui->osci->RemoveCurve(curve);
}

QwtPlotShapeItem* OsciWidget::AddRect(double x1, double x2, double y1, double y2, const QPen& pen)
{
    // Built on the calling thread; only attaching needs the plot's lock.
    auto* item = new QwtPlotShapeItem();
    item->setItemAttribute(QwtPlotItem::Legend, false);
    item->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    item->setRect(QRectF(QPointF(x1, y2), QPointF(x2, y1)).normalized());
    item->setPen(pen);
    item->setBrush(pen.brush());
    std::lock_guard<std::recursive_mutex> lock(m_ui->osci->Mutex());
    m_ui->osci->AttachItem(item);
    m_bands.push_back(item);
    return item;
}

void OsciWidget::ClearShapes()
{
    std::lock_guard<std::recursive_mutex> lock(m_ui->osci->Mutex());
    for (QwtPlotShapeItem* item : m_bands) {
        m_ui->osci->DetachItem(item);
        delete item;
    }
    m_bands.clear();
}

QRectF OsciWidget::GetVisibleRect() const
{
    const QwtInterval x = m_ui->osci->GetAxisInterval(QwtPlot::xBottom);
    const QwtInterval y = m_ui->osci->GetAxisInterval(QwtPlot::yLeft);
    return QRectF(x.minValue(), y.maxValue(), x.maxValue() - x.minValue(), y.minValue() - y.maxValue());
}

void OsciWidget::SetYRange(double min, double max)
{
    SimpleOsci* plot = m_ui->osci;
    plot->GetZoomer()->zoom(0);
    {
        const QSignalBlocker blocker(plot);
        plot->setAxisScale(QwtPlot::yLeft, min, max);
    }
    plot->GetZoomer()->setZoomBase(true);
}

void OsciWidget::SetAxisTitle(int axis, const QString& title)
{
    m_ui->osci->setAxisTitle(axis, title);
}

void OsciWidget::Pause()
{
    m_ui->osci->Pause();
}

void OsciWidget::Resume()
{
    m_ui->osci->Resume();
}

void OsciWidget::ResetZoom()
{
    m_ui->osci->ResetZoom();
}

void OsciWidget::Start()
{
    m_ui->osci->Start();
}

void OsciWidget::Stop()
{
    m_ui->osci->Stop();
}

SimpleOsci* OsciWidget::GetPlot() const
{
    return m_ui->osci;
}

Filter* OsciWidget::GetFilter() const
{
    return m_filter;
}

void OsciWidget::setEnabled(bool enabled)
{
    // Any thread: only posts to the plot.
    QMetaObject::invokeMethod(m_ui->osci, "setEnabled", Qt::QueuedConnection, Q_ARG(bool, enabled));
    QCoreApplication::postEvent(m_ui->osci, new QEvent(QEvent::EnabledChange));
}

void OsciWidget::TimeframeChanged(double newValue)
{
    // A receiver of the span this plot reports (a spin box that rounds or
    // clamps it) hands it back at once: the plot keeps what the user chose.
    if (m_reporting)
        return;
    SimpleOsci* plot = m_ui->osci;
    const QSignalBlocker blocker(plot);
    const double upper = plot->GetAxisInterval(QwtPlot::xBottom).maxValue();
    plot->setAxisScale(QwtPlot::xBottom, upper - newValue, upper);
}

void OsciWidget::SwitchTimeview(ScaleType type)
{
    m_ui->osci->ResetZoom();
    m_ui->osci->SetScaleType(type);
}

void OsciWidget::Zoomed(const QRectF& rect)
{
    m_ui->osci->setAxisScale(QwtPlot::xBottom, rect.left(), rect.left() + rect.width());
}

void OsciWidget::ScaleChangeSelect()
{
    // The axis as last set: a span set after the change that queued this
    // call is reported now, not an older one. Paging keeps the span.
    const QwtInterval axis = m_ui->osci->GetAxisInterval(QwtPlot::xBottom);
    const double span = axis.maxValue() - axis.minValue();
    if (std::fabs(span - m_reportedSpan) <= SpanTolerance)
        return;
    m_reportedSpan = span;
    m_reporting = true;
    emit ScaleDivisionChanged(span);
    m_reporting = false;
}

void OsciWidget::resizeEvent(QResizeEvent* event)
{
    setEnabled(m_ui->osci->isEnabled());
    QWidget::resizeEvent(event);
}

void OsciWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
}
