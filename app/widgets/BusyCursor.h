#pragma once

#include "WidgetsExport.h"

// Shows the wait cursor for as long as it lives: around work on the GUI
// thread that takes a noticeable moment.
class VANTORA_WIDGETS_EXPORT BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
