#include "Overlay.h"

#include <QFont>
#include <QPainter>

namespace {

const char* const WarningImage = ":/images/WarningSign.png";

} // namespace

Overlay::Overlay(QWidget* parent)
    : QWidget(parent)
{
    const QPixmap image(QString::fromLatin1(WarningImage));
    if (!image.isNull())
        m_pixmap = image.scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Overlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(QFont(QStringLiteral("MS Shell Dlg2"), 12));
    painter.fillRect(rect(), QColor(128, 128, 128, 32));
    const int cx = width() / 2 - 150;
    const int cy = height() / 2 - 40;
    painter.fillRect(QRect(cx - 20, cy - 20, 340, 120), QColor(255, 255, 255, 212));
    if (!m_pixmap.isNull())
        painter.drawPixmap(QRect(cx + 20, cy, 80, 80), m_pixmap);
    painter.drawText(QRect(cx + 100, cy, 200, 80), Qt::AlignCenter,
                     QStringLiteral("Frequency is \ntoo high for \noscilloscope!"));
}
