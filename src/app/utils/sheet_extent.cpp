/*
 * Turns a drag in pixels into a clamped change of the sheet's fraction.
 */
#include "utils/sheet_extent.h"

#include <algorithm>

namespace zindle {

double SheetExtent::dragBy(double dy, double height)
{
    if (height <= 0)
        return 0;
    const double next = std::clamp(m_extent - dy / height, minExtent(), maxExtent());
    // From 0.5, dragging 300 down over 1000 stops at 0.25 and takes 250.
    const double taken = (m_extent - next) * height;
    if (next != m_extent) {
        m_extent = next;
        emit extentChanged();
    }
    return taken;
}

} // namespace zindle
