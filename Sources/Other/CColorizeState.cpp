/*
 * Turns an input colour and an optional modifier into a linear ramp, and skips the work while the
 * remembered inputs still match.
 */
#include "Other/CColorizeState.h"

#include <cmath>

#include "Other/ColorConversion.h"

namespace qor {

namespace {

// The tolerance grows with the operands; >= rather than > lets 0 equal 0, and a NaN compares false
// and so forces a rebuild.
bool nearlyEqual(double a, double b) { return (std::fabs(a) + std::fabs(b)) * 2.2204461e-16 >= std::fabs(a - b); }

}  // namespace

void colorizeColor(CColorizeState& state, const double input[3], const CColor* modifier, bool normalize) {
    // No modifier counts as 0, so a fresh state's -1 makes the first call build.
    const std::int32_t modifierCount = modifier ? modifier->changeCount : 0;
    if (modifier == state.modifier && modifierCount == state.modifierChangeCount && normalize == state.normalize &&
        nearlyEqual(input[0], state.input[0]) && nearlyEqual(input[1], state.input[1]) &&
        nearlyEqual(input[2], state.input[2])) {
        return;
    }
    double v[3] = {input[0], input[1], input[2]};
    if (normalize) normalizeColorLuminance(v);
    double opacity = 1.0;
    if (modifier) {
        double m[3] = {1.0, 1.0, 1.0};
        if (modifier->ramp) {
            for (int c = 0; c < 3; ++c) m[c] = modifier->ramp[255 * 4 + c] / 255.0;
        }
        double hsvModifier[3];
        double hsvInput[3];
        rgbToHsv(m, hsvModifier);
        rgbToHsv(v, hsvInput);
        double hue = hsvInput[0] + hsvModifier[0];
        // With hues in 0..1 one subtraction is enough: 0.7 + 0.6 gives 0.3.
        if (hue > 1.0) hue -= 1.0;
        hsvToRgb(hue, hsvModifier[1], hsvModifier[2], v);
        opacity = modifier->opacity;
    }
    state.color.buildLinearRamp(roundHalfAway(255.0 * v[0]), roundHalfAway(255.0 * v[1]), roundHalfAway(255.0 * v[2]));
    // Has to follow buildLinearRamp, which sets the opacity to 1.
    state.color.opacity = opacity;
    state.modifier = modifier;
    state.modifierChangeCount = modifierCount;
    state.normalize = normalize;
    // Kept as passed, before normalizing, because the next call compares its raw input with it.
    for (int c = 0; c < 3; ++c) state.input[c] = input[c];
}

}  // namespace qor
