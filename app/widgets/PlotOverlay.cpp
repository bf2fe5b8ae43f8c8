/*
 * Paints a tint over the whole panel, then the box, the sign and the message, each moved from
 * centre-relative to panel coordinates.
 */
#include "PlotOverlay.h"

#include <QFont>
#include <QPainter>

namespace {

const char* const WarningImage = ":/images/WarningSign.png";

} // namespace

PlotOverlay::PlotOverlay(const Layout& layout, QWidget* parent)
    : QWidget(parent)
    , m_layout(layout)
{
    const QPixmap image(QString::fromLatin1(WarningImage));
    if (!image.isNull())
        m_pixmap = image.scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Leaves the background unpainted so that the plot shows through the translucent tint.
    setAttribute(Qt::WA_NoSystemBackground);
    // Lets mouse events reach the widgets underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PlotOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(QFont(QStringLiteral("MS Shell Dlg2"), 12));
    painter.fillRect(rect(), QColor(128, 128, 128, 32));
    const QPoint centre(width() / 2, height() / 2);
    // In a 400 x 300 panel the centre is (200, 150), so a box starting at (-100, -40) is drawn
    // from (100, 110).
    painter.fillRect(m_layout.box.translated(centre), QColor(255, 255, 255, 212));
    if (!m_pixmap.isNull())
        painter.drawPixmap(m_layout.sign.translated(centre), m_pixmap);
    painter.drawText(m_layout.message.translated(centre), Qt::AlignCenter, m_layout.text);
}
