#pragma once

// A rubber-band drag on a plot's canvas with the left button held, as a
// user draws it. QTest's own mouse move carries no button, so the moves are
// sent as events.

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>
#include <QtTest/QTest>

#include <qwt_plot.h>
#include <qwt_scale_map.h>

inline void DragWithLeftButton(QWidget* canvas, QPoint from, QPoint to)
{
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + (to - from) * step / 4;
        QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &move);
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, to);
}

// Drags over most of the canvas's height between two times of the time axis.
inline void DragOverTimes(QwtPlot* plot, double from, double to)
{
    QWidget* canvas = plot->canvas();
    const QwtScaleMap map = plot->canvasMap(QwtPlot::xBottom);
    DragWithLeftButton(canvas, QPoint(qRound(map.transform(from)), 30),
                       QPoint(qRound(map.transform(to)), canvas->height() - 30));
}

// Right click on the canvas: the zoomer goes back to its zoom base.
inline void Unzoom(QwtPlot* plot)
{
    QWidget* canvas = plot->canvas();
    QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, QPoint(canvas->width() / 2, canvas->height() / 2));
}
