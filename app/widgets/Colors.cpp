#include "Colors.h"

const QColor BlueColor(Qt::blue);
const QColor GreenColor(76, 201, 0);
const QColor OrangeColor(255, 117, 0);
const QColor RedColor(238, 31, 39);
const QColor YellowColor(233, 218, 26);
