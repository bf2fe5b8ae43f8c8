/*
 * Shows a recording as a strip of marker lines and turns mouse positions into seeks. SetPlayback
 * flattens the logs into one list sorted by time, whose last entry sets the time span of the bar.
 * Position and TimeAt convert between time and pixels over that span. The lines are drawn once
 * into a pixmap, on a new playback, a clear or a resize, so that a repaint costs one pixmap and
 * the cursor.
 */
#include "PlaybackBar.h"

#include "Colors.h"
#include "InterfacePlayback.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

PlaybackBar::PlaybackBar(QWidget* parent) : QWidget(parent) {}

PlaybackBar::~PlaybackBar() = default;

void PlaybackBar::SetPlayback(std::shared_ptr<InterfacePlayback> playback)
{
    if (!playback)
        return;
    m_playback = std::move(playback);

    m_markers.clear();
    const SensorRecord& record = m_playback->Record();
    auto addLog = [this](const std::vector<ValueLog>& logs, int kind) {
        for (const ValueLog& log : logs)
            for (const auto& address : log)
                for (const RecordedValue& sample : address.second)
                    m_markers.push_back({sample.Time, kind});
    };
    addLog(record.EEPromLog, EEPromMarker);
    addLog(record.RegisterLog, RegisterMarker);
    for (const std::vector<SignalCapture>& captures : record.CaptureLog)
        for (const SignalCapture& capture : captures)
            m_markers.push_back({capture.Time, CaptureMarker});
    // Sorting puts the latest time at the back for m_total. At equal times the lower kind comes
    // first, so a register line is drawn over an EEPROM line.
    std::sort(m_markers.begin(), m_markers.end(), [](const Marker& a, const Marker& b) {
        return a.time < b.time || (a.time == b.time && a.kind < b.kind);
    });
    // Must be set before the pixmap is built, because Position scales by it. Without markers it is
    // 0, and Position then returns 0 instead of dividing.
    m_total = m_markers.empty() ? 0.0f : static_cast<float>(m_markers.back().time);

    // A strip that is already shown at its size gets no resize: draw the new
    // markers now instead of keeping the last recording's.
    BuildMarkerPixmap(size());
    update();
}

void PlaybackBar::Clear()
{
    m_playback.reset();
    m_markers.clear();
    BuildMarkerPixmap(size());
    update();
}

int PlaybackBar::Position(double time) const
{
    if (m_total == 0.0f)
        return 0;
    const float w = static_cast<float>(width());
    // With a width of 200 and a total of 50, time 10 lands at x = 40; time 1000 would give 4000
    // and is clamped to 208.
    const float x = w / m_total * static_cast<float>(time);
    if (std::isnan(x))
        return 0;
    // Far outside the bar nothing is drawn; the clamp keeps x in int range.
    return static_cast<int>(std::min(std::max(x, -8.0f), w + 8.0f));
}

double PlaybackBar::TimeAt(int x) const
{
    const int w = width();
    if (w <= 0)
        return 0;
    // The inverse of Position, without a clamp: a drag past the left edge gives a negative time,
    // one past the right edge a time beyond the total.
    return double(x) / w * m_total;
}

void PlaybackBar::BuildMarkerPixmap(const QSize& size)
{
    if (size.isEmpty()) {
        m_markerPixmap = QPixmap();
        return;
    }
    m_markerPixmap = QPixmap(size);
    m_markerPixmap.fill(Qt::transparent);
    const int h = size.height();
    QPainter painter(&m_markerPixmap);

    // Captures are drawn in a first pass so that the EEPROM and register lines lie on top of them.
    QColor capture = BlueColor;
    capture.setAlpha(96);
    painter.setPen(QPen(capture));
    for (const Marker& marker : m_markers) {
        if (marker.kind == CaptureMarker) {
            const int x = Position(marker.time);
            painter.drawLine(x, 0, x, h);
        }
    }

    QColor eeprom = GreenColor;
    eeprom.setAlpha(196);
    QColor reg = RedColor;
    reg.setAlpha(196);
    // Starts with a kind the loop skips, so the first line drawn sets its pen. After that the pen
    // changes only when the kind does.
    int penKind = CaptureMarker;
    for (const Marker& marker : m_markers) {
        if (marker.kind == CaptureMarker)
            continue;
        if (marker.kind != penKind) {
            painter.setPen(QPen(marker.kind == EEPromMarker ? eeprom : reg));
            penKind = marker.kind;
        }
        const int x = Position(marker.time);
        painter.drawLine(x, 0, x, h);
    }
}

void PlaybackBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    BuildMarkerPixmap(event->size());
}

void PlaybackBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_markerPixmap);
    if (!m_playback)
        return;
    const int x = Position(m_playback->CurrentTime());
    const int left = std::max(x - 2, 0);
    const int right = std::min(x + 2, width());
    // QRect includes both corners, so x = 40 fills the 5 pixels from 38 to 42. At the clamped x =
    // 208 on a width of 200, left is 206 and right 200, and no cursor is drawn.
    if (left <= right) // off the bar after a seek beyond either end
        painter.fillRect(QRect(QPoint(left, 0), QPoint(right, height())), Qt::black);
}

void PlaybackBar::SeekTo(int x)
{
    // Callers check m_playback first.
    m_playback->Seek(TimeAt(x));
}

void PlaybackBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_playback)
        return;
    SeekTo(event->pos().x());
    // Remembered before pausing, so that the release restores the state from before the press.
    m_wasPlaying = m_playback->IsPlaying();
    m_playback->SetPlaying(false);
    emit CursorChanged();
}

void PlaybackBar::mouseMoveEvent(QMouseEvent* event)
{
    // A move event names no single button; the held ones are in buttons().
    if (event->buttons() == Qt::NoButton || !m_playback)
        return;
    SeekTo(event->pos().x());
    emit CursorChanged();
}

void PlaybackBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_playback)
        return;
    m_playback->SetPlaying(m_wasPlaying);
}
