/*
 * Converts colours between hue, RGB, CIELAB and HSV, and scales RGB by its luminance. The CIELAB
 * pair goes through linear light and XYZ, using helpers that come as a forward and an inverse
 * curve. RGB is 0..255 on the CIELAB side and 0..1 for hue and luminance scaling. Nothing is kept
 * between calls.
 */
#include "Other/ColorConversion.h"

#include <algorithm>

namespace qor {

namespace {

// Reference white of D65 (X, Y, Z with Y = 100).
constexpr double kWhiteX = 95.047;
constexpr double kWhiteY = 100.0;
constexpr double kWhiteZ = 108.883;
// The cube root and the straight line of labF meet here: both give about 0.2069 at 0.008856, so
// the curve has no jump.
constexpr double kLabEpsilon = 0.008856;
constexpr double kLabKappa = 7.787;

double srgbToLinear(double v) {
    const double c = v / 255.0;
    return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92;
}

// Negative input, which out-of-gamut CIELAB colours produce, takes the linear branch, so pow never
// sees a negative base.
double linearToSrgb(double lin) { return lin > 0.0031308 ? 1.055 * std::pow(lin, 1.0 / 2.4) - 0.055 : 12.92 * lin; }

double labF(double t) { return t > kLabEpsilon ? std::cbrt(t) : kLabKappa * t + 16.0 / 116.0; }

double labFInverse(double f) {
    const double cube = f * f * f;
    return cube > kLabEpsilon ? cube : (f - 16.0 / 116.0) / kLabKappa;
}

}  // namespace

void hueToRgb(double h, double rgb[3]) {
    // NaN would pass through the clamp and make the integer cast below undefined.
    if (!(h == h)) h = 1.0;
    h = std::clamp(h, 0.0, 1.0);
    const double x = 6.0 * h;
    const double s = std::floor(x);
    const double f = x - s;
    // Hue 1 gives s = 6, which wraps to sector 0 with f = 0, red again. Hue 0.25 gives x = 1.5, so
    // sector 1 with f = 0.5: (0.5, 1, 0).
    switch (static_cast<int>(s) % 6) {
        case 0: rgb[0] = 1; rgb[1] = f; rgb[2] = 0; break;
        case 1: rgb[0] = 1 - f; rgb[1] = 1; rgb[2] = 0; break;
        case 2: rgb[0] = 0; rgb[1] = 1; rgb[2] = f; break;
        case 3: rgb[0] = 0; rgb[1] = 1 - f; rgb[2] = 1; break;
        case 4: rgb[0] = f; rgb[1] = 0; rgb[2] = 1; break;
        default: rgb[0] = 1; rgb[1] = 0; rgb[2] = 1 - f; break;
    }
}

void rgbToLab(double r, double g, double b, double lab[3]) {
    const double lr = srgbToLinear(r);
    const double lg = srgbToLinear(g);
    const double lb = srgbToLinear(b);
    // The coefficients carry a factor of 100 to match the white point; white sums to y = 100 and
    // so to L = 100.
    const double x = 41.24 * lr + 35.76 * lg + 18.05 * lb;
    const double y = 21.26 * lr + 71.52 * lg + 7.22 * lb;
    const double z = 1.93 * lr + 11.92 * lg + 95.05 * lb;
    const double fx = labF(x / kWhiteX);
    const double fy = labF(y / kWhiteY);
    const double fz = labF(z / kWhiteZ);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}

void labToRgb(double l, double a, double b, double rgb[3]) {
    const double fy = (l + 16.0) / 116.0;
    const double fx = fy + a / 500.0;
    const double fz = fy - b / 200.0;
    const double fy3 = fy * fy * fy;
    const double x = 0.95047 * labFInverse(fx);
    // Y is relative to 1 here, not 100. The dark branch equals labFInverse(fy), since fy - 16/116
    // is l/116.
    const double y = fy3 > kLabEpsilon ? fy3 : l / (116.0 * kLabKappa);
    const double z = 1.08883 * labFInverse(fz);
    rgb[0] = 255.0 * linearToSrgb(3.2406 * x - 1.5372 * y - 0.4986 * z);
    rgb[1] = 255.0 * linearToSrgb(-0.9689 * x + 1.8758 * y + 0.0415 * z);
    rgb[2] = 255.0 * linearToSrgb(0.0557 * x - 0.2040 * y + 1.0570 * z);
}

void rgbToHsv(const double rgb[3], double hsv[3]) {
    const double r = rgb[0];
    const double g = rgb[1];
    const double b = rgb[2];
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;
    hsv[2] = max;
    hsv[1] = max > 0 ? delta / max : 0.0;
    // Grey leaves here, before the divisions by delta.
    if (!(delta > 0)) {
        hsv[0] = 0.0;
        return;
    }
    double h;
    if (max == r) {
        h = (g - b) / delta;
        // Hues between magenta and red come out negative: (1, 0, 0.5) gives -0.5, then 5.5, and a
        // hue of about 0.917.
        if (h < 0) h += 6.0;
    } else if (max == g) {
        h = 2.0 + (b - r) / delta;
    } else {
        h = 4.0 + (r - g) / delta;
    }
    hsv[0] = h / 6.0;
}

void hsvToRgb(double h, double s, double v, double rgb[3]) {
    // A hue that is no number would leave no sector to index: red.
    if (!std::isfinite(6.0 * h)) h = 0.0;
    const double sector = std::floor(6.0 * h);
    const double f = 6.0 * h - sector;
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - f * s);
    const double t = v * (1.0 - (1.0 - f) * s);
    const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    // The fmod comes before the cast so that a huge hue still fits an int; adding 6 wraps negative
    // ones. Hue -0.25 gives sector -2 and index 4, the same as 0.75.
    const int index = (static_cast<int>(std::fmod(sector, 6.0)) + 6) % 6;
    for (int c = 0; c < 3; ++c) rgb[c] = table[index][c];
}

double normalizeColorLuminance(double rgb[3]) {
    const double l = std::pow(0.299 * std::pow(rgb[0], 2.2) + 0.587 * std::pow(rgb[1], 2.2) +
                                  0.114 * std::pow(rgb[2], 2.2),
                              1.0 / 2.2);
    // Also catches NaN, which a negative channel causes in pow; the colour is then left as it was.
    if (!(l > 0)) return l;
    // The weights sum to 1, so grey 0.5 has l = 0.5 and becomes white. Pure blue has l of about
    // 0.37 and is held at 1 by the clamp, so its luminance stays below 1.
    for (int c = 0; c < 3; ++c) rgb[c] = std::clamp(rgb[c] / l, 0.0, 1.0);
    return l;
}

}  // namespace qor
