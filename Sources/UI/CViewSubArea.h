#pragma once
// One integer rectangle of a view in window pixels, kept clipped to the
// view's clip rectangle (sub-area 0). Owned by its view; UI thread only,
// read by the render jobs of a frame.
#include <cstdint>

#include "UI/CRect.h"
#include "UI/CViewRect.h"

namespace qor {

struct CViewSubArea {
    // Sub-area 1 only: the view fully covers `opaqueRect`.
    std::uint8_t isOpaque = 0;
    CViewSubArea* parent = nullptr;
    CRect opaqueRect;
    CRect clipped;
    CRect raw;

    // `clipped` := `raw` within the parent's `clipped`; no overlap keeps the
    // raw position with an empty size.
    void clipToParent();
    void set(const CRect& r) {
        raw = r;
        clipped = r;
        clipToParent();
    }

    // Edges to 1/128 first, then to whole pixels, halves away from zero.
    static CRect snapRect(const CViewRect& r);
    static std::int32_t snapCoord(double v);
};

}  // namespace qor
