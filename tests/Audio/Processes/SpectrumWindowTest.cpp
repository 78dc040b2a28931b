/*
 * Checks the tables buildSpectrumWindow fills against closed-form cosine and sine expressions,
 * each with a scale written out as a literal. The first test pins four known samples; the second
 * runs types 0 to 3 at 2048 points, checking sum and samples, then tries a type outside that
 * range.
 */
#include "Audio/Processes/SpectrumWindow.h"

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qor {
namespace {

// n must not be negative: the cast to size_t would ask for an enormous vector.
std::vector<double> window(std::int32_t type, std::int32_t n) {
    std::vector<double> w(static_cast<std::size_t>(n));
    buildSpectrumWindow(type, w.data(), n);
    return w;
}

TEST(SpectrumWindow, HannOfFourPoints) {
    const std::vector<double> w = window(0, 4);
    const double expected[] = {0.0, 0.35355339059327, 0.70710678118655, 0.35355339059327};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(w[k], expected[k], 1e-13) << k;
}

TEST(SpectrumWindow, EveryTypeSumsToRootTwoAndFollowsItsFormula) {
    const std::int32_t n = 2048;
    const double size = n;
    // Captures size, so it cannot convert to the plain function pointer in the table; type 1
    // therefore carries nullptr and the loop falls back to this lambda.
    auto blackman = [&](int k) {
        return 0.42 - 0.5 * std::cos(2 * M_PI * k / size) + 0.08 * std::cos(4 * M_PI * k / size);
    };
    struct {
        std::int32_t type;
        double sumTolerance;
        double tolerance;
        double (*formula)(int k, double size);
    } cases[] = {
        {0, 1e-10, 1e-13, [](int k, double s) { return 2.82842712474619 / s * 0.5 * (1 - std::cos(2 * M_PI * k / s)); }},
        {1, 1e-10, 1e-13, nullptr},
        {2, 1e-5, 1e-13,
         [](int k, double s) {
             // The cosine sum is squared on return, so the scale belongs to the squared window.
             const double w = 0.355768 - 0.487396 * std::cos(2 * M_PI * k / s) +
                              0.144232 * std::cos(4 * M_PI * k / s) - 0.012604 * std::cos(6 * M_PI * k / s);
             return 5.527964235380254 / s * w * w;
         }},
        // The root lifts the recurrence's error near the zero at the end.
        {3, 1e-5, 1e-8, [](int k, double s) { return 1.854082169738002 / s * std::sqrt(std::fabs(std::sin(M_PI * (k + 1) / s))); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        const std::vector<double> w = window(c.type, n);
        EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), std::sqrt(2.0), c.sumTolerance);
        for (int k = 0; k < n; ++k) {
            const double expected = c.formula ? c.formula(k, size) : 3.3671751485073687 / size * blackman(k);
            ASSERT_NEAR(w[k], expected, c.tolerance) << k;
        }
    }
    // Other types: Blackman at the Hann scale. (The recurrence drifts from
    // the exact cosines by up to about 1e-14 here.)
    const std::vector<double> other = window(7, n);
    // The sum is not checked here: 2.8284 * 0.42 gives about 1.188, not the root of two that
    // 3.3672 * 0.42 gives for type 1.
    for (int k = 0; k < n; ++k) ASSERT_NEAR(other[k], 2.82842712474619 / size * blackman(k), 1e-13) << k;
}

}  // namespace
}  // namespace qor
