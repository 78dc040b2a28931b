/*
 * Turns a cut-off frequency into one first-order stage appended to a filter program. init stores
 * the checked type, which picks one of three shapes in generate; they share the pole p, so only
 * the numerator and the kernel key differ. A missing frequency, or one above half the rate, adds
 * no stage.
 */
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"

#include <cmath>
#include <numbers>

#include "Audio/Filters/CFilterGenParams.h"
#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"

namespace qor {

namespace {

constexpr double kMinus3dB = 0.7079457843841379;  // 10^(−3/20)

}  // namespace

CObject* CAudioFilterLPHP1Gen::create() { return new CAudioFilterLPHP1Gen; }

CError* CAudioFilterLPHP1Gen::init() {
    if (CError* error = CAudioFilterGen::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = readType(
            kTypeCount, "@qorstr_CAudioFilterLPHP1Gen_init_InvalidType Invalid filter type '%1' specified.", mType)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

void CAudioFilterLPHP1Gen::generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena* context,
                                    double sampleRate) {
    double freq;
    if (!params.find("freq", freq) || 2.0 * freq > sampleRate) return;
    const double w = 2.0 * std::numbers::pi * freq / sampleRate;
    const double c = std::cos(w);
    // The one-pole smoother that is −3 dB at w.
    const double k = c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
    // At a quarter of the rate c is 0, so k ≈ 0.732 and p ≈ 0.268.
    const double p = 1.0 - k;
    const double b[1] = {-p};
    if (mType == 0) {
        const double a[2] = {k, 0.0};
        appendStage(program, context, CZOLMAFilterWorkspace::kLowPass1, a, 2, b, 1);
    } else if (mType == 1) {
        // 1 − k / (1 − p·z⁻¹) with k = 1 − p leaves the numerator p − p·z⁻¹.
        const double a[2] = {p, -p};
        appendStage(program, context, CZOLMAFilterWorkspace::kHighPass1, a, 2, b, 1);
    } else {
        const double s = std::sin(w);
        // Squared magnitude of the type 1 high-pass at w. At a quarter of the rate it is about
        // 0.134, which makes G about 1.93.
        const double h2 =
            ((p - p * c) * (p - p * c) + (p * s) * (p * s)) / ((1.0 - p * c) * (1.0 - p * c) + (p * s) * (p * s));
        const double G = kMinus3dB / std::sqrt(h2);
        const double a[2] = {G * p, -G * p};
        appendStage(program, context, CZOLMAFilterWorkspace::kHighPass1Gain, a, 2, b, 1);
    }
}

}  // namespace qor
