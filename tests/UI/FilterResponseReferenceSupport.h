#pragma once
// Independent references for the response curves of generated filters: the
// analog prototype of each RBJ type seen through the bilinear transform, the
// one-pole filters' closed forms, a long-double DFT sum for tap lists, and a
// curve read from the FFT of a measured impulse response. All in long double,
// written from the filters' definitions rather than from stage coefficients.
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace qor::test {

// How an RBJ design reads its width: "bw" in octaves (with or without the
// warping correction), "bw" as Q, or Q taken from "gain".
enum class CRBJWidth { Octaves, OctavesType2, Q, GainQ };
inline constexpr CRBJWidth kRBJWidths[] = {CRBJWidth::Octaves, CRBJWidth::OctavesType2, CRBJWidth::Q,
                                           CRBJWidth::GainQ};

// The switches of an "audio:fltgen-rbj" element for a width mode.
const char* rbjWidthAttributes(CRBJWidth width);

struct CRBJDesign {
    std::int32_t type;  // 0..10
    CRBJWidth width;
    double freq;  // Hz
    double gain;  // linear
    double bw;    // octaves or Q
};

std::string describe(const CRBJDesign& design, double sampleRate);

// The analog Q a design ends with in every width mode.
long double rbjQ(const CRBJDesign& design, double sampleRate);

// |H|² of the design at w (radians per sample): its analog prototype H(s)
// at s = j·tan(w/2)/tan(w0/2), w0 the design frequency, which is the
// bilinear transform prewarped at w0 that the cookbook designs use. Type 9
// places its poles directly and is an allpass: 1.
long double rbjPrototypePower(const CRBJDesign& design, double sampleRate, long double w);

// |H|² of the first-order generator of `type` (0 low-pass, 1 high-pass,
// 2 high-pass normalised to −3 dB at freq) at w: a one-pole smoother with
// its pole p placed so that the low-pass is −3 dB at freq (no bilinear
// warping is involved).
long double onePolePower(std::int32_t type, double freq, double sampleRate, long double w);

// |Σ b_k e^{−jkw}|², each term's angle taken directly.
long double dftPower(const std::vector<double>& taps, long double w);

// A geometric grid of `count` angles from w0 by `ratio`, as long doubles.
std::vector<long double> gridAngles(double w0, double ratio, std::int32_t count);

// |X(e^{jw})|² read from FFT bins 0..N/2 of a signal zero-padded to N: a
// cubic through the four nearest bins' powers, and a bound of its error from
// the fourth difference of the bins around (large where the power turns
// sharply, as near a notch's zero).
struct CInterpolatedPower {
    long double power;
    long double uncertainty;
};
CInterpolatedPower interpolatedPower(const std::vector<std::complex<double>>& bins, std::int32_t size, long double w);

}  // namespace qor::test
