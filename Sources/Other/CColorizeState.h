#pragma once
// The cache of one tinted colour: graph-like controls derive a band colour
// from a hue (or an RGB value) and a modifier colour, and rebuild it only
// when one of those changed. Owned by the control that draws with it; UI
// thread.
#include <cstdint>

#include "Other/CColor.h"

namespace qor {

struct CColorizeState {
    CColor color;                // the result, a linear ramp
    const CColor* modifier = nullptr;
    std::int32_t modifierChangeCount = -1;
    bool normalize = false;
    double input[3] = {-1.0, -1.0, -1.0};
};

// Rebuilds `state.color` from `input` (RGB 0..1) unless the input, the
// modifier, its change count and the flag are those of the last build. With
// `normalize` the input is scaled to unit luminance first. A modifier gives
// its saturation, value and opacity, and turns the input's hue by its own.
void colorizeColor(CColorizeState& state, const double input[3], const CColor* modifier, bool normalize);

}  // namespace qor
