#pragma once
// Colour-space conversions of the renderer's colour ramps and tinted band
// colours: hue to RGB, sRGB to CIELAB and back, RGB to HSV, luminance
// normalisation, and the rounding every conversion to a byte uses. Pure
// functions; any thread.
#include <cmath>
#include <cstdint>

namespace qor {

// round(x) half away from zero as an integer; NaN gives 0 and values out of
// range saturate, so callers can clamp afterwards.
inline std::int32_t roundHalfAway(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(std::round(x));
}

// RGB (0..1) of full saturation and value for hue `h` in turns; h is clamped
// to 0..1 and NaN counts as 1.
void hueToRgb(double h, double rgb[3]);

// sRGB (0..255, D65) to CIELAB (L in 0..100).
void rgbToLab(double r, double g, double b, double lab[3]);

// CIELAB to sRGB scaled to 0..255, not clamped.
void labToRgb(double l, double a, double b, double rgb[3]);

// RGB (0..1) to hue (turns, 0..1), saturation and value; grey gives hue 0
// and saturation 0.
void rgbToHsv(const double rgb[3], double hsv[3]);

// HSV (hue in turns) to RGB by the six sectors of the hue; a hue of 1 is
// red again, and so is a hue that is no number. Values are not clamped.
void hsvToRgb(double h, double s, double v, double rgb[3]);

// Scales the RGB (0..1) in place to unit luminance (each channel divided by
// L, clamped to 0..1) and returns L = (0.299 R^2.2 + 0.587 G^2.2 +
// 0.114 B^2.2)^(1/2.2). Black has no luminance to divide by and stays black.
double normalizeColorLuminance(double rgb[3]);

}  // namespace qor
