/*
 * Derives a colour from an input triple and an optional modifier, and checks both when it is
 * rebuilt and what comes out. The state keeps the result between calls, so its changeCount tells
 * whether a call built anew or reused the ramp. The results are judged by the ramp's last entry,
 * the full colour, and by the opacity.
 */
#include "Other/CColorizeState.h"

#include <gtest/gtest.h>

#include <string>

namespace qor {
namespace {

std::string top(const CColor& color) {
    const std::uint8_t* e = color.ramp + 255 * 4;
    return std::to_string(e[0]) + "," + std::to_string(e[1]) + "," + std::to_string(e[2]);
}

TEST(CColorizeState, RebuildsOnlyWhenAnInputChanged) {
    CColorizeState state;
    CColor modifier;
    modifier.buildLinearRamp(0, 0, 255);
    const double red[3] = {1, 0, 0};
    colorizeColor(state, red, &modifier, true);
    colorizeColor(state, red, &modifier, true);
    EXPECT_EQ(state.color.changeCount, 1) << "identical inputs build once";
    const double almost[3] = {1 + 1e-16, 0, 0};
    colorizeColor(state, almost, &modifier, true);
    EXPECT_EQ(state.color.changeCount, 1) << "within the relative tolerance";

    // Builds the same blue again: the ramp's bytes do not change but changeCount does, and that
    // alone must cause a rebuild.
    modifier.buildLinearRamp(0, 0, 255);
    colorizeColor(state, red, &modifier, true);
    EXPECT_EQ(state.color.changeCount, 2) << "a rebuilt modifier";
    colorizeColor(state, red, &modifier, false);
    EXPECT_EQ(state.color.changeCount, 3) << "another flag";
    colorizeColor(state, red, nullptr, false);
    EXPECT_EQ(state.color.changeCount, 4) << "no modifier";
    const double green[3] = {0, 1, 0};
    colorizeColor(state, green, nullptr, false);
    EXPECT_EQ(state.color.changeCount, 5) << "another input";
}

TEST(CColorizeState, TheModifierTurnsTheHueAndGivesSaturationValueAndOpacity) {
    CColor blue;
    blue.buildLinearRamp(0, 0, 255);
    blue.opacity = 0.4;
    CColor dim;
    dim.buildLinearRamp(128, 64, 64);  // hue 0, saturation 0.5, value 128/255
    CColor noRamp;
    // For green with the blue modifier the hues add to 1/3 + 2/3 = 1, which wraps to 0, red.
    // Without a modifier the input is divided by its luminance: 0.2 / 0.335 = 0.597 gives 152,
    // while 0.4 / 0.335 = 1.19 is cut to 255. Black has luminance 0, so it must not go through
    // that division.
    const struct {
        double input[3];
        const CColor* modifier;
        const char* expected;
        double opacity;
        const char* why;
    } cases[] = {
        {{1, 0, 0}, &blue, "0,0,255", 0.4, "red turned by blue's hue"},
        {{0, 1, 0}, &blue, "255,0,0", 0.4, "hue 1/3 + 2/3 = 1 is red again"},
        {{0, 0, 1}, &blue, "0,255,0", 0.4, "past one turn: 2/3 + 2/3 - 1"},
        {{0, 1, 1}, &dim, "64,128,128", 1.0, "saturation and value from the modifier"},
        {{1, 1, 0}, &noRamp, "255,255,255", 1.0, "a modifier without ramp is white: no saturation"},
        {{0.2, 0.4, 0.2}, nullptr, "152,255,152", 1.0, "no modifier: the input at unit luminance (L = 0.335)"},
        {{0, 0, 0}, nullptr, "0,0,0", 1.0, "normalised black stays black"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A new state for each case forces a build, so no result can come from the case before.
        CColorizeState state;
        colorizeColor(state, c.input, c.modifier, true);
        EXPECT_EQ(top(state.color), c.expected);
        EXPECT_EQ(state.color.opacity, c.opacity);
    }
}

}  // namespace
}  // namespace qor
