#include "Overlay.h"

namespace {

// With cx = w / 2 - 150 and cy = h / 2 - 40: the box (cx - 20, cy - 20)
// 340 x 120, the sign (cx + 20, cy) 80 x 80, the message (cx + 100, cy)
// 200 x 80.
PlotOverlay::Layout OsciLayout()
{
    return {QRect(-170, -60, 340, 120), QRect(-130, -40, 80, 80), QRect(-50, -40, 200, 80),
            QStringLiteral("Frequency is \ntoo high for \noscilloscope!")};
}

} // namespace

Overlay::Overlay(QWidget* parent)
    : PlotOverlay(OsciLayout(), parent)
{
}
