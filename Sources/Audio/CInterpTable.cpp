/*
 * Turns control points into evenly spaced samples in two stages. init tabulates four blending
 * weights per fraction of a segment; interpolate walks the segments with those rows, draws
 * straight lines between successive positions into the output and fills what stayed unreached.
 * Decimation comes last and works inside the same output array, so that array needs room for the
 * full grid even when fewer entries are wanted.
 */
#include "Audio/CInterpTable.h"

#include <algorithm>
#include <cmath>

#include "Core/CQorMemAllocator.h"

namespace qor {

namespace {

// Round half away from zero, to a grid index.
std::int64_t llroundIndex(double v) { return static_cast<std::int64_t>(std::llround(v)); }

// The test sits a factor of ten below the marker, so curve values must stay at or below 1e29 to
// count as written.
bool isUnset(double v) { return v > 1e29; }

// In-place averages of D entries: the two ends weigh their edge entry for the
// half of the group that lies outside the grid.
void decimate(double* out, std::int32_t count, std::int32_t d) {
    // Middle groups start h entries after a multiple of d. Seven entries a0..a6 with d = 3 give h
    // = 2 and the results (2*a0 + a1)/3, (a2 + a3 + a4)/3 and (a5 + 2*a6)/3.
    const std::int32_t h = (d + 1) / 2;
    const std::int32_t m = (count - 1) / d;
    const std::int32_t last = count - 1;
    auto at = [&](std::int32_t i) { return out[std::clamp(i, 0, last)]; };
    double sum = (d - h) * out[0];
    for (std::int32_t i = 0; i < h; ++i) sum += at(i);
    out[0] = sum / d;
    for (std::int32_t k = 1; k < m; ++k) {
        sum = 0.0;
        // Reading starts at or beyond index k, so the results already stored at the front never
        // disturb a later middle group.
        for (std::int32_t i = h + (k - 1) * d; i < h + k * d; ++i) sum += out[i];
        out[k] = sum / d;
    }
    sum = (d - h) * out[last];
    for (std::int32_t i = 0; i < h; ++i) sum += at(last - i);
    out[m] = sum / d;
}

}  // namespace

CInterpTable::~CInterpTable() { release(); }

void CInterpTable::release() {
    if (mCoefficients) CQorMemAllocator::free(mCoefficients);
    mCoefficients = nullptr;
}

void CInterpTable::init(std::int32_t steps, bool linear, double density) {
    release();
    mSteps = std::max(steps, 0);
    mDensity = density;
    if (mSteps < 1) return;
    mCoefficients = static_cast<double*>(CQorMemAllocator::alloc(static_cast<std::size_t>(mSteps) * 4 * sizeof(double)));
    // Row t = 0 is left out because a segment's start is the previous segment's end, or the first
    // point itself.
    for (std::int32_t k = 1; k <= mSteps; ++k) {
        double* w = mCoefficients + 4 * (k - 1);
        const double t = static_cast<double>(k) / mSteps;
        if (linear) {
            w[0] = 0.0;
            w[1] = 1.0 - t;
            w[2] = t;
            w[3] = 0.0;
        } else {
            const double t2 = t * t;
            const double t3 = t2 * t;
            // At t = 0.5 the weights are -0.0625, 0.5625, 0.5625, -0.0625; at t = 1 they are 0, 0,
            // 1, 0, so the curve passes through its control points.
            w[0] = -0.5 * t3 + t2 - 0.5 * t;
            w[1] = 1.5 * t3 - 2.5 * t2 + 1.0;
            w[2] = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
            w[3] = 0.5 * t3 - 0.5 * t2;
        }
    }
}

void CInterpTable::interpolate(const double* x, const double* y, std::int32_t n, double* out, std::int32_t count,
                               double fill, std::int32_t decimation) const {
    if (count < 1) return;
    const std::int32_t d = std::max(decimation, 1);
    const std::int32_t outputs = (count - 1) / d + 1;
    // Without a segment to walk, a single point gives a constant and no point gives zeros, not the
    // fill value.
    if (n <= 1) {
        std::fill(out, out + outputs, n == 1 ? y[0] : 0.0);
        return;
    }
    std::fill(out, out + count, kUnsetMarker);
    const double scale = count - 1;
    double prevP = x[0] * scale;
    double prevV = y[0];
    for (std::int32_t i = 0; i + 1 < n && mCoefficients; ++i) {
        // The first and last segments have no outer neighbour, so their own end point stands in
        // for it.
        const std::int32_t before = i == 0 ? i : i - 1;
        const std::int32_t after = i + 2 < n ? i + 2 : n - 1;
        const double dx = x[i + 1] - x[i];
        const double dy = y[i + 1] - y[i];
        // The distance is measured in point units, not grid entries. Density 0.5, 101 entries and
        // a step of (0.3, 0.4) give 0.5 * 101 * 0.5 = 25.25, hence 25 sub-steps.
        const std::int64_t s = llroundIndex(mDensity * count * std::sqrt(dx * dx + dy * dy));
        // Sub-steps: the segment's end alone for a short segment, every row
        // for a long one, else s rows spread evenly.
        const std::int64_t subSteps = s < 2 ? 1 : std::min<std::int64_t>(s, mSteps);
        for (std::int64_t j = 1; j <= subSteps; ++j) {
            // With 100 rows and s = 25 this picks k = 4, 8, ... 100. In all three cases the last
            // sub-step uses the final row, so the segment ends on its control point.
            const std::int64_t k = s < 2         ? mSteps
                                   : s >= mSteps ? j
                                                 : llroundIndex(static_cast<double>(j * mSteps) / static_cast<double>(s));
            const double* w = getRow(static_cast<std::int32_t>(k - 1));
            const double v = w[0] * y[before] + w[1] * y[i] + w[2] * y[i + 1] + w[3] * y[after];
            const double p = (w[0] * x[before] + w[1] * x[i] + w[2] * x[i + 1] + w[3] * x[after]) * scale;
            const std::int64_t at = llroundIndex(p);
            const std::int64_t prevAt = llroundIndex(prevP);
            if (at == prevAt) {
                // The first value written to an entry stays, here and in the line drawing below,
                // even if the curve later folds back over it.
                if (at >= 0 && at < count && isUnset(out[at])) out[at] = v;
            } else {
                const bool rising = prevAt < at;
                const std::int64_t lo = rising ? prevAt : at;
                const std::int64_t hi = rising ? at : prevAt;
                const double pLo = rising ? prevP : p;
                const double vLo = rising ? prevV : v;
                const double pHi = rising ? p : prevP;
                const double vHi = rising ? v : prevV;
                // Both ends are written, so the last point lands on the grid.
                const std::int64_t from = std::max<std::int64_t>(lo, 0);
                const std::int64_t to = std::min<std::int64_t>(hi, count - 1);
                // The two positions round to different entries, so they differ and the divisor is
                // not zero. From (2.4, 1.0) to (4.6, 3.2) the slope is 1 and entries 2 to 5 get
                // 0.6, 1.6, 2.6 and 3.6; the ends are extended slightly past the positions.
                const double slope = (vHi - vLo) / (pHi - pLo);
                for (std::int64_t g = from; g <= to; ++g) {
                    if (isUnset(out[g])) out[g] = vLo + (static_cast<double>(g) - pLo) * slope;
                }
            }
            prevP = p;
            prevV = v;
        }
    }
    // Must precede the averaging, or leftover markers of 1e30 would swamp their groups.
    for (std::int32_t g = 0; g < count; ++g) {
        if (isUnset(out[g])) out[g] = fill;
    }
    if (d >= 2) decimate(out, count, d);
}

}  // namespace qor
