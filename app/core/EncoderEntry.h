#pragma once

#include <QString>

// One attached bridge as the device manager lists it.
struct EncoderEntry {
    int index = 0;            // device index on the bridge library
    QString interfaceKind;    // "CP2130"
    QString serialNumber;     // "SN_..." or "NoSN"
    bool available = false;   // the device could be opened
};
