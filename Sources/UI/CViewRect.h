#pragma once
// A layout rectangle in window pixels: x, y, width, height as doubles.
#include "UI/LayoutMath.h"

namespace qor {

struct CViewRect {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;

    bool isEmpty() const { return layout::isEmptyExtent(w, h); }
    // Every number within the relative tolerance of the other's.
    bool sameAs(const CViewRect& o) const {
        return !layout::differs(x, o.x) && !layout::differs(y, o.y) && !layout::differs(w, o.w) &&
               !layout::differs(h, o.h);
    }
    // The bounding box of both; an empty rectangle adds nothing.
    void add(const CViewRect& r) {
        if (r.isEmpty()) return;
        if (isEmpty()) {
            *this = r;
            return;
        }
        const double x2 = x + w > r.x + r.w ? x + w : r.x + r.w;
        const double y2 = y + h > r.y + r.h ? y + h : r.y + r.h;
        x = x < r.x ? x : r.x;
        y = y < r.y ? y : r.y;
        w = x2 - x;
        h = y2 - y;
    }
};

}  // namespace qor
