#include "Audio/Filters/CAudioFilterTarsenGen.h"

#include <algorithm>
#include <cmath>

#include "Audio/Filters/CFilterGenParams.h"
#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"
#include "Core/CConsole.h"
#include "Core/QorMath.h"

namespace qor {

namespace {

// Frequency limits of the band-edge design, kept at their single-precision values.
constexpr double kCentreLimit = static_cast<double>(0.49f);
constexpr double kEdgeLimit = static_cast<double>(0.48f);

// Gains (linear): at 0 Hz, at the centre, at the band edges.
struct CGains {
    double G0, G, GB;
};

struct CBiquad {
    double b0, b1, b2, a0, a1, a2;
};

inline double sq(double x) { return x * x; }

// Orfanidis' design with prescribed Nyquist gain; w0 and dw in radians.
CBiquad orfanidis(const CGains& g, double w0, double dw) {
    const double G0 = g.G0, G = g.G, GB = g.GB;
    const double F = std::abs(G * G - GB * GB);
    const double F00 = std::abs(GB * GB - G0 * G0);
    const double p = sq(w0 * w0 - kPi * kPi);
    const double G1sq = (F * p * G0 * G0 + kPi * kPi * F00 * dw * dw * G * G) / (F * p + kPi * kPi * F00 * dw * dw);
    const double G1 = std::sqrt(G1sq);
    const double F11 = std::abs(GB * GB - G1sq);
    const double G00 = std::abs(G * G - G0 * G0);
    const double G11 = std::abs(G * G - G1sq);
    const double G01 = std::abs(G * G - G0 * G1);
    const double F01 = std::abs(GB * GB - G0 * G1);
    const double W2 = sq(std::tan(w0 / 2.0)) * std::sqrt(G11 / G00);
    // F11·ΔW² with ΔW = (1 + sqrt(F00/F11)·W2)·tan(Δw/2), written so that it
    // keeps its finite limit where G1² meets GB² (F11 = 0), as at a quarter
    // of the rate with two octaves and gain 4.
    const double F11DW2 = sq((std::sqrt(F11) + std::sqrt(F00) * W2) * std::tan(dw / 2.0));
    const double H1 = F11DW2 - 2.0 * W2 * (F01 - std::sqrt(F00 * F11));
    const double H2 = 2.0 * W2 * (G01 - std::sqrt(G00 * G11));
    const double A = std::sqrt((H1 + H2) / F);
    const double B = std::sqrt((G * G * H1 + GB * GB * H2) / F);
    return {G1 + G0 * W2 + B, -2.0 * (G1 - G0 * W2), G1 + G0 * W2 - B, 1.0 + W2 + A, -2.0 * (1.0 - W2), 1.0 + W2 - A};
}

// Band-edge form: centre fn and lower edge fb in cycles per sample.
CBiquad bandEdge(const CGains& g, double fn, double fb) {
    const double G0s = g.G0 * g.G0, Gs = g.G * g.G, GBs = g.GB * g.GB;
    const double fc = std::min(fn, kCentreLimit);
    const double w0 = 2.0 * kPi * fc;
    const double wb = 2.0 * kPi * std::min(fb, kEdgeLimit);
    const double pi2 = kPi * kPi;
    const double pi4 = pi2 * pi2;
    const double w02 = w0 * w0, wb2 = wb * wb;
    const double w04 = w02 * w02, wb4 = wb2 * wb2;
    const double N = (GBs - Gs) * wb2 * (pi4 + w04) * G0s + (G0s - GBs) * pi2 * (wb4 + w04) * Gs +
                     (Gs - G0s) * 2.0 * pi2 * w02 * wb2 * GBs;
    const double D =
        (GBs - Gs) * wb2 * (pi4 + w04) + (G0s - GBs) * pi2 * (wb4 + w04) + (Gs - G0s) * 2.0 * pi2 * w02 * wb2;
    const double G1s = N / D;
    const double G1 = std::sqrt(G1s);
    const double t1 = std::tan(kPi * fc);
    // The tangent of w0² / 2π, as the design has it (not of w0 / 2).
    const double t2 = std::tan(w02 / (2.0 * kPi));
    const double q = std::sqrt((Gs - G1s) * (Gs - G0s)) / std::abs(Gs - G0s);
    const double r = q * t1 * t1;
    const double L = (G0s - G1s) / (t2 * t2 * (Gs - G0s));
    const double S = 2.0 * q - 2.0 - L * t1 * t1;
    const double T = std::sqrt(S) * std::abs(t1);
    const double P = std::sqrt(t1 * t1 * G1s * S + (2.0 * (g.G0 - G1) * G1 - L * (Gs - G0s) * r) * r);
    return {r * g.G0 + G1 + P, 2.0 * (r * g.G0 - G1), r * g.G0 + G1 - P, 1.0 + r + T, 2.0 * r - 2.0, 1.0 + r - T};
}

// Three-point form: matches the prototype at a quarter and at half the
// sample rate as well as at the centre and the band edge.
CBiquad threePoint(const CGains& g, double fn, double fb) {
    const double G0 = g.G0;
    const double G0s = G0 * G0, Gs = g.G * g.G, GBs = g.GB * g.GB;
    double x = std::min(2.0 * fn, 0.99);
    double y = std::min(2.0 * fb, 0.98);
    if (std::abs(x - 0.5) < 0.01) {
        x *= 0.99;
        y *= 0.99;
    }
    const double x2 = x * x, y2 = y * y;
    const double x4 = x2 * x2, y4 = y2 * y2;
    const double V = (GBs - G0s) * (x4 + y4);
    const double Q = 2.0 * x2 * y2 * (G0s - Gs);
    const double R = (Gs - GBs) * y2 * (4.0 * x4 + 0.25);
    const double P = (Gs - GBs) * y2 * (x4 + 1.0);
    const double K1 = (G0s * R + GBs * Q + Gs * V) / (R + V + Q);
    const double K2 = (G0s * P + GBs * Q + Gs * V) / (P + V + Q);
    const double D1 = K1 - Gs;
    const double D2 = K2 - Gs;
    const double G1 = std::sqrt(K2);
    const double s = std::sqrt((G0s - Gs) / D2);
    const double t = std::tan(kPi * x / 2.0);
    const double t2 = t * t;
    const double M = (G0s - K1) * D2 * t2 * t2 + (K2 - K1) * (G0s - Gs);
    const double N1 = 2.0 * D2 * t2 * (Gs - G0s);
    const double N2 = 2.0 * D2 * t2 * D1 * s;
    const double Bq = std::sqrt((G0 * G1 * N2 + Gs * M + K1 * N1) / (D1 * D2));
    const double Aq = std::sqrt((N2 + M + N1) / (D1 * D2));
    return {G0 * t2 + G1 * s + Bq, 2.0 * (G0 * t2 - G1 * s), G0 * t2 + G1 * s - Bq,
            t2 + s + Aq,           2.0 * (t2 - s),           t2 + s - Aq};
}

// Poles of z² + (a1/a0)·z + a2/a0 within radius 1 − 1e-9: the design's
// rounding must not decide whether a pole at the circle is kept.
bool polesInside(const CBiquad& f) {
    constexpr double kRadius = 1.0 - 1e-9;
    const double a1 = f.a1 / f.a0 / kRadius;
    const double a2 = f.a2 / f.a0 / (kRadius * kRadius);
    return std::abs(a2) < 1.0 && std::abs(a1) < 1.0 + a2;
}

}  // namespace

CObject* CAudioFilterTarsenGen::create() { return new CAudioFilterTarsenGen; }

CError* CAudioFilterTarsenGen::init() {
    if (CError* error = CAudioFilterGen::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = readType(
            kTypeCount, "@qorstr_CAudioFilterTarsenGen_init_InvalidType Invalid filter type '%1' specified.", mType)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

void CAudioFilterTarsenGen::generate(CFilterProgram& program, const CFilterGenParams& params,
                                     CBlockBufferArena* context, double sampleRate) {
    double freq, gain, bw;
    if (!params.find("freq", freq) || 2.0 * freq > sampleRate) return;
    if (!params.find("gain", gain) || !params.find("bw", bw)) return;
    const double fn = freq / sampleRate;
    const double fb = fn * std::exp2(-bw / 2.0);
    // Unity gain would make the peaking designs divide by G² − G0² = 0.
    const double g = std::abs(gain - 1.0) < 0.001 ? 0.999 : gain;
    const CGains peak{1.0, g, std::sqrt(g)};
    const CGains band{0.0, 1.0, std::sqrt(0.5)};
    CBiquad f{};
    switch (mType) {
        case 0:
            f = bandEdge(peak, fn, fb);
            break;
        case 1:
            f = threePoint(peak, fn, fb);
            break;
        case 2:
            f = orfanidis(peak, 2.0 * kPi * fn, 2.0 * kPi * fn * (std::exp2(bw / 2.0) - std::exp2(-bw / 2.0)));
            break;
        case 3:
            f = bandEdge(band, fn, fb);
            f.b0 *= gain;
            f.b1 *= gain;
            f.b2 *= gain;
            break;
        case 4:
            f = threePoint(band, fn, fb);
            break;
        default: {
            const double fc = std::min(fn, 0.5);
            const double fl = fc * std::exp2(-bw / 2.0);
            const double fu = std::min(fc * std::exp2(bw / 2.0), 0.5);
            f = orfanidis(band, 2.0 * kPi * fc, 2.0 * kPi * (fu - fl));
            break;
        }
    }
    if (!polesInside(f)) {
        // A pole on or outside the circle (a band reaching half the rate, as
        // Δw = π does) would ring or grow: no stage, and one line per
        // generator, since parameter changes may ask for it every block.
        if (std::isfinite(f.a0 + f.a1 + f.a2) && !mUnstableLogged.exchange(true, std::memory_order_relaxed)) {
            CConsole::printLineAbout(getFullName(), "Unstable filter design refused (freq %g Hz, gain %g, bw %g).",
                                     freq, gain, bw);
        }
        return;
    }
    appendBiquad(program, context, CZOLMAFilterWorkspace::kBiquad, f.b0, f.b1, f.b2, f.a0, f.a1, f.a2);
}

}  // namespace qor
