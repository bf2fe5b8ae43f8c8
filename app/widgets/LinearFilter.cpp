#include "LinearFilter.h"

#include "LinearOverlay.h"

namespace {

constexpr int OverlayDrop = 24;

} // namespace

LinearFilter::LinearFilter(QObject* parent)
    : PlotOverlayFilter(OverlayDrop, parent)
{
}

LinearOverlay* LinearFilter::GetOverlay() const
{
    return static_cast<LinearOverlay*>(Panel());
}

PlotOverlay* LinearFilter::CreatePanel(QWidget* parent) const
{
    return new LinearOverlay(parent);
}
