#include "HealthBar.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Pixel of a position that may lie far outside the bar (or be infinite):
// clamped to [low, high] before the truncation so that it stays in int range.
int Truncate(double x, double low, double high)
{
    if (std::isnan(x))
        return static_cast<int>(low);
    return static_cast<int>(std::min(std::max(x, low), high));
}

} // namespace

HealthBar::HealthBar(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, QOverload<>::of(&QWidget::update));
    m_timer->start(16);
}

HealthBar::~HealthBar() = default;

void HealthBar::AddZone(double start, double end, QPen pen)
{
    std::lock_guard<std::mutex> lock(m_zoneLock);
    m_zones.push_back({std::move(pen), end, start});
}

void HealthBar::SetRange(double lower, double upper)
{
    {
        std::lock_guard<std::mutex> lock(m_zoneLock);
        m_lower = lower;
        m_upper = upper;
    }
    m_minSeen.store(upper);
    m_maxSeen.store(lower);
}

void HealthBar::TakeExtremes(double value)
{
    double seen = m_minSeen.load();
    while (value < seen && !m_minSeen.compare_exchange_weak(seen, value)) {
    }
    seen = m_maxSeen.load();
    while (value > seen && !m_maxSeen.compare_exchange_weak(seen, value)) {
    }
}

void HealthBar::SetValue(double value)
{
    m_value.exchange(value);
    TakeExtremes(value);
    // Set last, so that a paint that sees the flag also sees the extremes.
    m_hasValue.store(true);
}

double HealthBar::GetMin() const
{
    return m_minSeen.load();
}

double HealthBar::GetMax() const
{
    return m_maxSeen.load();
}

void HealthBar::ResetMinMax()
{
    const double value = m_value.load();
    m_minSeen.store(value);
    m_maxSeen.store(value);
    // A value stored by another thread meanwhile stays inside the extremes.
    TakeExtremes(m_value.load());
}

void HealthBar::SetShowSigns(bool show)
{
    m_showSigns.store(show);
}

void HealthBar::SetShowCenterLine(bool show)
{
    m_showCenterLine.store(show);
}

void HealthBar::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    const int top = 5;
    const int bottom = h - 5;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    double lower;
    double range;
    bool placeable;
    {
        std::lock_guard<std::mutex> lock(m_zoneLock);
        lower = m_lower;
        range = m_upper - m_lower;
        // A zero range places nothing: no zones, and the cover instead of ticks.
        placeable = range != 0 && std::isfinite(range);
        if (placeable) {
            for (const Zone& zone : m_zones) {
                const double start = (zone.start - lower) / range * w;
                const double end = (zone.end - lower) / range * w;
                if (std::isnan(start) || std::isnan(end))
                    continue;
                const int x1 = Truncate(start, -1, w + 1);
                const int x2 = Truncate(end, -1, w + 1);
                painter.setPen(zone.pen);
                painter.fillRect(QRect(QPoint(x1, top), QPoint(x2, bottom)), zone.pen.brush());
            }
        }
    }

    painter.setPen(QPen(Qt::gray, 1));
    painter.drawRect(QRect(QPoint(0, top), QPoint(w, bottom)));

    if (m_showSigns.load()) {
        painter.setPen(QPen(Qt::black, 2));
        const int y = h / 2;
        painter.drawLine(10, y, 20, y);
        painter.drawLine(w - 10, y, w - 20, y);
        painter.drawLine(w - 15, y - 5, w - 15, y + 5);
    }

    if (m_showCenterLine.load()) {
        painter.setPen(QPen(Qt::white, 2));
        painter.drawLine(w / 2, bottom, w / 2, top);
    }

    if (!isEnabled() || !m_hasValue.load() || !placeable) {
        painter.fillRect(QRect(QPoint(0, top), QPoint(w, bottom)), QBrush(QColor(128, 128, 128, 80)));
        return;
    }

    const double ticks[] = {m_value.load(), m_minSeen.load(), m_maxSeen.load()};
    for (double v : ticks) {
        if (std::isnan(v))
            continue;
        const double x = (v - lower) * w / range;
        int x1 = Truncate(x - 2, -10, w + 10);
        int x2 = Truncate(x + 2, -10, w + 10);
        if (x1 < 0) {
            x1 = 0;
            x2 = 4;
        } else if (x2 > w) {
            x1 = w - 4;
            x2 = w - 1;
        }
        painter.fillRect(QRectF(QRect(QPoint(x1, top), QPoint(x2, bottom))), Qt::black);
    }
}
