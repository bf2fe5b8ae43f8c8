#include "Filter.h"

#include "Overlay.h"

namespace {

constexpr int OverlayDrop = 9;

} // namespace

Filter::Filter(QObject* parent)
    : PlotOverlayFilter(OverlayDrop, parent)
{
}

Overlay* Filter::GetOverlay() const
{
    return static_cast<Overlay*>(Panel());
}

PlotOverlay* Filter::CreatePanel(QWidget* parent) const
{
    return new Overlay(parent);
}
