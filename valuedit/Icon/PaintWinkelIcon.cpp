// Paints the angle symbol of the value widgets: two rays from one vertex with
// an arc between them. Usage: PaintWinkelIcon <output.png>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cmath>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }

    const int size = 211;
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const QPointF vertex(30.0, 181.0);
    const double rayLength = 165.0;
    const double angle = 55.0 * 3.14159265358979323846 / 180.0;
    const QPointF flatEnd(vertex.x() + rayLength, vertex.y());
    const QPointF steepEnd(vertex.x() + rayLength * std::cos(angle),
                           vertex.y() - rayLength * std::sin(angle));

    // Filled sector under the arc, lightly tinted.
    const double radius = 95.0;
    const QRectF arcBox(vertex.x() - radius, vertex.y() - radius, 2 * radius, 2 * radius);
    QPainterPath sector(vertex);
    sector.arcTo(arcBox, 0.0, 55.0);
    sector.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 140, 220, 90));
    painter.drawPath(sector);

    // The arc itself.
    QPen arcPen(QColor(30, 100, 200), 12.0, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arcPen);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(arcBox, 0, 55 * 16);

    // The two rays on top.
    QPen rayPen(QColor(40, 40, 48), 18.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(rayPen);
    QPainterPath rays(steepEnd);
    rays.lineTo(vertex);
    rays.lineTo(flatEnd);
    painter.drawPath(rays);
    painter.end();

    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG"))
    {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
