#include "LinearOverlay.h"

#include <QFont>
#include <QPainter>

namespace {

const char* const WarningImage = ":/images/WarningSign.png";

} // namespace

LinearOverlay::LinearOverlay(QWidget* parent)
    : QWidget(parent)
{
    const QPixmap image(QString::fromLatin1(WarningImage));
    if (!image.isNull())
        m_pixmap = image.scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LinearOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(QFont(QStringLiteral("MS Shell Dlg2"), 12));
    painter.fillRect(rect(), QColor(128, 128, 128, 32));
    const int cx = width() / 2 - 190;
    const int cy = height() / 2 - 60;
    painter.fillRect(QRect(cx, cy, 380, 120), QColor(255, 255, 255, 212));
    if (!m_pixmap.isNull())
        painter.drawPixmap(QRect(cx + 30, cy + 20, 80, 80), m_pixmap);
    painter.drawText(QRect(cx + 130, cy + 20, 230, 80), Qt::AlignCenter,
                     QStringLiteral("Type information missing!\nGraph disabled!"));
}
