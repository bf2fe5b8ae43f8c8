#pragma once

#include "WidgetsExport.h"

#include <QWidget>

// The values of SignalLight::state.
enum SignalLightState : int
{
    Off = 0,
    Green = 1,
    Red = 2,
    Blue = 3,
    Yellow = 4
};

// Round status lamp: a grey disc with an inner disc in the state's colour.
// GUI thread only; workers invoke the slots by name with a queued connection.
class VANTORA_WIDGETS_EXPORT SignalLight : public QWidget {
    Q_OBJECT

public:
    explicit SignalLight(QWidget* parent = nullptr);

    // A SignalLightState; written directly by some tabs.
    int state;

public slots:
    // Each repaints only when the state changes.
    void TurnRed();
    void TurnYellow();
    void TurnGreen();
    void TurnBlue();
    void TurnOff();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void SetState(int newState);
};
