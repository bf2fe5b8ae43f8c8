/*
 * Keeps the lamp's colour as one state value and paints from it. The Turn slots go through
 * SetState, which stores the value and schedules a repaint; paintEvent reads whatever state holds
 * by then.
 */
#include "SignalLight.h"

#include <QPainter>

SignalLight::SignalLight(QWidget* parent) : QWidget(parent), state(Off) {}

void SignalLight::SetState(int newState)
{
    if (state == newState)
        return;
    state = newState;
    // Only queues a paint event, so several changes within one pass of the event loop end in one
    // repaint with the last colour.
    update();
}

void SignalLight::TurnRed()
{
    SetState(Red);
}

void SignalLight::TurnYellow()
{
    SetState(Yellow);
}

void SignalLight::TurnGreen()
{
    SetState(Green);
}

void SignalLight::TurnBlue()
{
    SetState(Blue);
}

void SignalLight::TurnOff()
{
    SetState(Off);
}

void SignalLight::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QBrush(QColor(108, 122, 137)));
    painter.drawEllipse(0, 0, w, h);
    if (state == Off)
        return;
    switch (state) {
    case Green:
        painter.setBrush(QBrush(QColor(76, 201, 0)));
        break;
    case Red:
        painter.setBrush(QBrush(QColor(238, 31, 39)));
        break;
    case Blue:
        painter.setBrush(QBrush(QColor(Qt::blue)));
        break;
    case Yellow:
        painter.setBrush(QBrush(QColor(Qt::yellow)));
        break;
    default: // unknown state: keeps the grey
        break;
    }
    // Inset by one pixel on each side, which leaves the grey disc visible as a rim.
    painter.drawEllipse(1, 1, w - 2, h - 2);
}
