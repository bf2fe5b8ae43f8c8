#include "LinearOverlay.h"

namespace {

// With cx = w / 2 - 190 and cy = h / 2 - 60: the box (cx, cy) 380 x 120, the
// sign (cx + 30, cy + 20) 80 x 80, the message (cx + 130, cy + 20) 230 x 80.
PlotOverlay::Layout GraphLayout()
{
    return {QRect(-190, -60, 380, 120), QRect(-160, -40, 80, 80), QRect(-60, -40, 230, 80),
            QStringLiteral("Type information missing!\nGraph disabled!")};
}

} // namespace

LinearOverlay::LinearOverlay(QWidget* parent)
    : PlotOverlay(GraphLayout(), parent)
{
}
