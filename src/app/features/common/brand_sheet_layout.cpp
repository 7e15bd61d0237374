/*
 * Computes the height limit and top inset of a sheet and whether its drag handle is drawn, from
 * the arguments alone.
 */
#include "features/common/brand_sheet_layout.h"

#include <algorithm>

namespace zindle {

qreal BrandSheetLayout::maxSheetHeight(qreal windowHeight, qreal keyboardHeight, qreal maxHeightFactor,
                                       qreal maxHeight)
{
    const qreal usable = std::max<qreal>(0, windowHeight - keyboardHeight);
    // QML hands "unlimited" over as a negative number or infinity.
    const qreal limit = maxHeight < 0 ? unlimited : maxHeight;
    // With a limit of 620, a factor of 0.5 and 800 usable, the result is 400; an unlimited sheet
    // is bound by the factor alone.
    return std::min(limit, maxHeightFactor * usable);
}

qreal BrandSheetLayout::headerTopInset(bool showDragHandle, bool sideBySide)
{
    if (showDragHandle)
        return 12;
    return sideBySide ? 16 : 24;
}

bool BrandSheetLayout::drawsDragHandle(bool showDragHandle, bool sideBySide)
{
    return showDragHandle && !sideBySide;
}

} // namespace zindle
