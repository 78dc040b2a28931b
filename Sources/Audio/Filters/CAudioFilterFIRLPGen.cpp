/*
 * Designs a windowed-sinc low-pass and writes its taps into one new stage. generate reads and
 * screens the parameters, derives the half length, then fills the taps from the centre outwards,
 * with besselI0 supplying the window. Every check on the design comes before addStage, so a
 * rejected one leaves both the stages and the latency as they were.
 */
#include "Audio/Filters/CAudioFilterFIRLPGen.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Audio/Filters/CFilterGenParams.h"
#include "Audio/Filters/CFilterProgram.h"

namespace qor {

CObject* CAudioFilterFIRLPGen::create() { return new CAudioFilterFIRLPGen; }

double CAudioFilterFIRLPGen::besselI0(double x) {
    if (x < 3.75) {
        const double t = x / 3.75;
        const double t2 = t * t;
        return 1.0 + t2 * (3.5156229 +
                           t2 * (3.0899424 + t2 * (1.2067492 + t2 * (0.2659732 + t2 * (0.0360768 + t2 * 0.0045813)))));
    }
    const double u = 3.75 / x;
    return std::exp(x) / std::sqrt(x) *
           (0.39894228 +
            u * (0.01328592 +
                 u * (0.00225319 +
                      u * (-0.00157565 +
                           u * (0.00916281 +
                                u * (-0.02057706 + u * (0.02635537 + u * (-0.01647633 + u * 0.00392377))))))));
}

void CAudioFilterFIRLPGen::generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena*,
                                    double sampleRate) {
    double length, freq, beta;
    if (!params.find("length", length) || !params.find("freq", freq) || !params.find("beta", beta)) return;
    // Values without a meaningful design (no positive length or cut-off, no
    // number) add nothing rather than a division by zero or a negative count.
    if (!(length > 0.0) || !(freq > 0.0) || !std::isfinite(length) || !std::isfinite(freq) || !std::isfinite(beta) ||
        !(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return;
    // The unrounded half length in samples: 48000 Hz, length 0.0011 and freq 12000 give 26.4, so H
    // is 26 and the stage has 53 taps.
    const double e = sampleRate * sampleRate * length / (8.0 * freq);
    // The negated comparison also stops a NaN or an infinity from overflowing intermediates,
    // before the cast to an integer would be undefined.
    if (!(e <= kMaxHalfLength)) return;
    const auto H = static_cast<std::int32_t>(std::floor(e));
    const double w = 2.0 * std::numbers::pi * freq / sampleRate;
    // The cap of 350 keeps exp in besselI0 finite, as a double overflows a little above 709.
    const double b = std::clamp(beta, 1.0, 350.0);
    const double norm = besselI0(b);

    CFilterStage* stage = program.addStage();
    if (!stage) return;
    const std::int32_t taps = 2 * H + 1;
    stage->listA.array.reserve(taps);
    stage->listA.count = taps;
    double* h = stage->listA.array.data;
    // The sines come from the recurrence sin((n + 1)w) = 2cos(w)sin(nw) - sin((n - 1)w), so the
    // loop calls no sine function. Both running values must advance on each pass, the centre tap
    // included.
    const double twoCos = 2.0 * std::cos(w);
    double s = 0.0;                   // sin(n·w)
    double sPrevious = -std::sin(w);  // sin((n − 1)·w)
    for (std::int32_t n = 0; n <= H; ++n) {
        const double d = n / e;
        const double under = 1.0 - d * d;
        // The window is 1 at the centre and falls outwards. It is measured against e rather than
        // H, so with e at 26.4 the outermost tap has d of about 0.985 and still gets a small
        // weight.
        const double window = under < 0.0 ? 0.0 : besselI0(b * std::sqrt(under)) / norm;
        if (n == 0) {
            // The general formula would divide zero by zero here; w / pi is its limit as n
            // approaches 0.
            h[H] = w / std::numbers::pi * window;
        } else {
            const double tap = s / (std::numbers::pi * n) * window;
            h[H + n] = tap;
            h[H - n] = tap;
        }
        const double next = twoCos * s - sPrevious;
        sPrevious = s;
        s = next;
    }
    program.latency += H;
}

}  // namespace qor
