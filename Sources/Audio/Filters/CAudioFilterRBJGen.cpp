/*
 * Computes the coefficients of one biquad and appends it to a filter program. init fixes the type
 * and the switches; generate derives the shared terms from frequency, gain and bandwidth into a
 * CDesign, then the designer chosen by the type writes the coefficients and the kind into the same
 * record. The kind selects the kernel, so it has to match the shape of the numerator. If a
 * parameter is missing or the frequency lies above half the rate, no stage is added.
 */
#include "Audio/Filters/CAudioFilterRBJGen.h"

#include <cmath>
#include <numbers>

#include "Audio/Filters/CFilterGenParams.h"
#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"

namespace qor {

namespace {

// Inputs and result of one design. kind selects the numerator form of the
// kernel: 0 common, 1 low-pass, 2 high-pass, 3 band-pass, 4 notch.
struct CDesign {
    // Filled by generate before the designer runs; designers only read these and inverted. A is
    // the square root of the linear gain, r a pole radius, c and s the cosine and sine of w0.
    double A, r, c, s, alpha, S;
    bool inverted;
    double b0, b1, b2, a0, a1, a2;
    std::int32_t kind;
};

void set(CDesign& d, double b0, double b1, double b2, double a0, double a1, double a2, std::int32_t kind) {
    d.b0 = b0;
    d.b1 = b1;
    d.b2 = b2;
    d.a0 = a0;
    d.a1 = a1;
    d.a2 = a2;
    d.kind = kind;
}

void lowPass(CDesign& d) {
    // Inversion negates the numerator alone, so the polarity flips while poles and magnitude stay
    // the same.
    const double sign = d.inverted ? -1.0 : 1.0;
    const double h = (1.0 - d.c) / 2.0;
    set(d, sign * h, sign * (1.0 - d.c), sign * h, 1.0 + d.alpha, -2.0 * d.c, 1.0 - d.alpha, 1);
}

void highPass(CDesign& d) {
    const double sign = d.inverted ? -1.0 : 1.0;
    const double h = (1.0 + d.c) / 2.0;
    set(d, sign * h, sign * -(1.0 + d.c), sign * h, 1.0 + d.alpha, -2.0 * d.c, 1.0 - d.alpha, 2);
}

void bandPass(CDesign& d) { set(d, d.alpha, 0.0, -d.alpha, 1.0 + d.alpha, -2.0 * d.c, 1.0 - d.alpha, 3); }

// Peaks at (s / 2) / alpha, which equals bw in is-q mode, whereas bandPass peaks at 1.
void bandPassQ(CDesign& d) { set(d, d.s / 2.0, 0.0, -d.s / 2.0, 1.0 + d.alpha, -2.0 * d.c, 1.0 - d.alpha, 3); }

void notch(CDesign& d) { set(d, 1.0, -2.0 * d.c, 1.0, 1.0 + d.alpha, -2.0 * d.c, 1.0 - d.alpha, 4); }

// The numerator is the denominator in reverse order, which keeps the magnitude at 1 and changes
// only the phase.
void allPass(CDesign& d) {
    set(d, 1.0 - d.alpha, -2.0 * d.c, 1.0 + d.alpha, 1.0 + d.alpha, -2.0 * d.c, 1.0 - d.alpha, 0);
}

// At the centre the gain is (alpha·A) / (alpha / A) = A², so a gain of 4 gives A = 2 and a peak of
// 4.
void peaking(CDesign& d) {
    set(d, 1.0 + d.alpha * d.A, -2.0 * d.c, 1.0 - d.alpha * d.A, 1.0 + d.alpha / d.A, -2.0 * d.c, 1.0 - d.alpha / d.A,
        0);
}

// The gain is A² at 0 Hz and 1 at half the rate; highShelf swaps the two ends.
void lowShelf(CDesign& d) {
    const double A = d.A;
    const double c = d.c;
    set(d, A * ((A + 1) - (A - 1) * c + d.S), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - d.S),
        (A + 1) + (A - 1) * c + d.S, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - d.S, 0);
}

void highShelf(CDesign& d) {
    const double A = d.A;
    const double c = d.c;
    set(d, A * ((A + 1) + (A - 1) * c + d.S), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - d.S),
        (A + 1) - (A - 1) * c + d.S, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - d.S, 0);
}

// Pole pair of radius r at w0; b2 is 1 up to rounding.
void allPassRadius(CDesign& d) {
    const double r = d.r;
    const double cr = d.c / r;
    const double sr = d.s / r;
    set(d, r * r, -2 * r * d.c, r * r * (cr * cr + sr * sr), 1.0, -2 * r * d.c, r * r, 0);
}

void signFlip(CDesign& d) { set(d, -d.c, 2.0, -d.c, 1.0 + d.alpha, -2.0 * d.c, 1.0 - d.alpha, 0); }

using CDesigner = void (*)(CDesign&);
// Indexed by the type number, so the order is part of the stored format. An entry missing from the
// list would be a null pointer.
constexpr CDesigner kDesigners[CAudioFilterRBJGen::kTypeCount] = {
    lowPass, highPass, bandPass, bandPassQ, notch, allPass, peaking, lowShelf, highShelf, allPassRadius, signFlip,
};

}  // namespace

CObject* CAudioFilterRBJGen::create() { return new CAudioFilterRBJGen; }

CError* CAudioFilterRBJGen::init() {
    if (CError* error = CAudioFilterGen::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = readType(
            kTypeCount, "@qorstr_CAudioFilterRBJGen_init_InvalidType Invalid filter type '%1' specified.", mType)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    mIsQ = getAttrBool("is-q");
    mIsType2 = getAttrBool("is-type2");
    mIsInverted = getAttrBool("is-inverted");
    mIsGainQ = getAttrBool("is-gain-q");
    return nullptr;
}

void CAudioFilterRBJGen::generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena* context,
                                  double sampleRate) {
    double freq, gain, bw;
    if (!params.find("freq", freq) || 2.0 * freq > sampleRate) return;
    // Both are required for every type, even where the formula uses neither gain nor A.
    if (!params.find("gain", gain) || !params.find("bw", bw)) return;
    const double w0 = 2.0 * std::numbers::pi * freq / sampleRate;
    CDesign d{};
    d.s = std::sin(w0);
    d.c = std::cos(w0);
    d.A = std::sqrt(gain);
    d.r = bw;
    d.inverted = mIsInverted;
    // is-gain-q takes precedence over is-q: gain then replaces bw as divisor and as pole radius,
    // while A still comes from gain too.
    if (mIsGainQ) {
        d.alpha = d.s / (2.0 * gain);
        d.S = std::sqrt(d.A) * d.s / gain;
        d.r = gain;
    } else if (mIsQ) {
        d.alpha = d.s / (2.0 * bw);
        d.S = std::sqrt(d.A) * d.s / bw;
    } else {
        double x = bw * 0.34657359027997264;
        // Widens x towards half the rate; at a quarter of it the factor is π/2. With bw 1 there,
        // alpha is about 0.57, or 0.35 with is-type2.
        if (!mIsType2) x = x * w0 / d.s;
        d.alpha = d.s * std::sinh(x);
        d.S = 2.0 * d.alpha * std::sqrt(d.A);
    }
    kDesigners[mType](d);
    // Relies on the kernel keys after kBiquad following the order of the kinds.
    appendBiquad(program, context, CZOLMAFilterWorkspace::kBiquad + d.kind, d.b0, d.b1, d.b2, d.a0, d.a1, d.a2);
}

}  // namespace qor
