/*
 * Renders a widget without a window on the screen and judges colours with a tolerance, so that
 * tests can compare painted pixels with computed colours.
 */
#pragma once

// Paints a widget into an image over white and compares pixel colours.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

inline QImage Painted(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // The flags leave out the window background, so that white remains wherever the widget itself
    // paints nothing.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// src drawn with its alpha over an opaque dst.
inline QColor Over(const QColor& dst, const QColor& src)
{
    const double a = src.alphaF();
    // Each channel is weighted and rounded: black with alpha 51, which is 0.2, over white gives 0
    // * 0.2 + 255 * 0.8 = 204.
    auto mix = [a](int d, int s) { return static_cast<int>(std::lround(s * a + d * (1 - a))); };
    return QColor(mix(dst.red(), src.red()), mix(dst.green(), src.green()), mix(dst.blue(), src.blue()));
}

inline QColor WithAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

inline ::testing::AssertionResult Near(const QColor& actual, const QColor& expected, int tolerance = 3)
{
    // The tolerance holds for each channel by itself, bounds included; alpha is not compared.
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

inline ::testing::AssertionResult PixelNear(const QImage& image, int x, int y, const QColor& expected,
                                            int tolerance = 3)
{
    return Near(image.pixelColor(x, y), expected, tolerance) << " at (" << x << ", " << y << ")";
}
