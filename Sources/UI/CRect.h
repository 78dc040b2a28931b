#pragma once
// A rectangle of whole pixels: left, top, width, height. The drawing
// operations of the renderer take it already clipped to their bitmap.
#include <cstdint>

namespace qor {

struct CRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;

    bool isEmpty() const { return w <= 0 || h <= 0; }
    bool operator==(const CRect&) const = default;
};

}  // namespace qor
