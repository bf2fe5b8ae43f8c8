#pragma once

#include "CoreExport.h"

#include <QWidget>

#include <cstdint>

// Base of every page of the main window's tab widget. The main window
// activates the tab the user sees and deactivates the one that is left, so
// only one tab works with the device at a time.
class VANTORA_CORE_EXPORT Notifytab : public QWidget {
    Q_OBJECT

public:
    explicit Notifytab(QWidget* parent = nullptr);

    // The tab became the current one: select the head, reload once if
    // ReloadPending is set, then start the periodic work.
    virtual void Activate() = 0;
    // The tab stops being current, or the device goes away: stop the periodic
    // work and return only when it has ended.
    virtual void Deactivate() = 0;

    uint8_t HeadIndex = 0;       // 0: head #1, 1: head #2 of a dual head
    bool ReloadPending = false;  // set by the main window when a tab set is complete
};
