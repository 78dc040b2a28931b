/*
 * Turns fractional layout rectangles into whole pixels and cuts them to the parent's clipped area,
 * which must be up to date before a child is clipped.
 */
#include "UI/CViewSubArea.h"

#include <algorithm>

#include "UI/LayoutMath.h"

namespace qor {

void CViewSubArea::clipToParent() {
    if (!parent) return;
    const CRect& p = parent->clipped;
    const std::int32_t x0 = std::max(raw.x, p.x);
    const std::int32_t x1 = std::min(raw.x + raw.w, p.x + p.w);
    const std::int32_t y0 = std::max(raw.y, p.y);
    const std::int32_t y1 = std::min(raw.y + raw.h, p.y + p.h);
    // Rectangles that only touch count as no overlap: raw x 100 against a parent ending at 100
    // gives x0 = x1 = 100.
    if (x0 < x1 && y0 < y1) {
        clipped = {x0, y0, x1 - x0, y1 - y0};
    } else {
        clipped = {raw.x, raw.y, 0, 0};
    }
}

std::int32_t CViewSubArea::snapCoord(double v) {
    // A whole number, what most callers pass, is its own snap.
    if (v > -1e9 && v <= 1e9) {
        const auto whole = static_cast<std::int32_t>(v);
        if (static_cast<double>(whole) == v) return whole;
    }
    // The first step absorbs small layout errors: 10.498 becomes 1344 / 128 = 10.5 and then 11,
    // where direct rounding gives 10.
    const double r = layout::roundHalfAway(layout::roundHalfAway(v * 128.0) / 128.0);
    // Out-of-range layout numbers must not reach the integer conversion.
    if (!(r > -1e9)) return -1000000000;
    if (r > 1e9) return 1000000000;
    return static_cast<std::int32_t>(r);
}

// The size comes from the snapped edges, so neighbours sharing an edge leave no gap: x 0.4 with w
// 1.2 gives 0 to 2, width 2.
CRect CViewSubArea::snapRect(const CViewRect& r) {
    const std::int32_t left = snapCoord(r.x);
    const std::int32_t top = snapCoord(r.y);
    return {left, top, snapCoord(r.x + r.w) - left, snapCoord(r.y + r.h) - top};
}

}  // namespace qor
