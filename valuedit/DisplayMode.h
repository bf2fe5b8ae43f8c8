#pragma once

#include <QMetaType>

// How a value field shows its number. The numeric values are fixed: they travel
// through the meta-object system and the selector's signal.
enum DisplayMode : int
{
    Hex = 0,
    Dec = 1,
    Deg = 2,
    Bin = 3,
    Mu = 4
};

Q_DECLARE_METATYPE(DisplayMode)
