#pragma once
// Samples a curve through a few control points onto an even grid: weights of
// a cubic (Catmull-Rom) or linear interpolation precomputed for N fractions
// of a segment, segments walked in sub-steps whose number follows their
// length on the grid, neighbouring grid positions joined by straight lines.
// Owned by its user (the curve editor's control surface), one thread at a time.
#include <cstdint>

namespace qor {

class CInterpTable {
public:
    // Grid entries above this count as unset while sampling.
    static constexpr double kUnsetMarker = 1e30;

    CInterpTable() = default;
    CInterpTable(const CInterpTable&) = delete;
    CInterpTable& operator=(const CInterpTable&) = delete;
    ~CInterpTable();

    // N rows of weights for t = k/N, k = 1..N, on (p−1, p0, p1, p2); linear
    // or cubic. `density`: sub-steps per grid position and unit of point
    // distance. N below 1 leaves an empty table, which samples no segment.
    void init(std::int32_t steps, bool linear, double density);

    // The curve through the n points (positions 0..1 across the grid) on M
    // grid entries, unreached ones set to `fill`; with decimation D ≥ 2 the
    // entries are then averaged in groups of D into out[0 .. (M − 1) / D].
    void interpolate(const double* x, const double* y, std::int32_t n, double* out, std::int32_t count,
                     double fill, std::int32_t decimation) const;

    std::int32_t getSteps() const { return mSteps; }
    double getDensity() const { return mDensity; }
    // Row k − 1 (the fraction k/N): four weights.
    const double* getRow(std::int32_t row) const { return mCoefficients + 4 * row; }

private:
    void release();

    std::int32_t mSteps = 0;
    double mDensity = 0.0;
    double* mCoefficients = nullptr;  // mSteps × 4, from the pool
};

}  // namespace qor
