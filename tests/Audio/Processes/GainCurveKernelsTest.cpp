#include "Audio/Processes/GainCurveKernels.h"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace qor {
namespace {


// The tangent circle of a knee `knee` dB wide for a slope (1/ratio) `rho`.
CGainCurve curveFor(double rho, double knee) {
    const double s = rho - 1.0;
    const double h = -knee / 2.0;
    const double alpha = std::numbers::pi / 2.0 - std::atan(-s) / 2.0;
    const double m = std::tan(alpha) * h;
    return {h, h - std::sin(2.0 * alpha) * m, m, m * m, s};
}

struct CCase {
    const char* what;
    CGainCurveArgs args;
};

std::vector<CCase> gainCurveCases() {
    return {
        {"-20 dB, 4:1, knee 6", {curveFor(0.25, 6.0), -20.0, 1.0, 1.0}},
        {"inverse gain", {curveFor(0.25, 6.0), -20.0, 1.0, -1.0}},
        {"-60 dB, limiting, hard knee", {curveFor(0.0, 0.0), -60.0, 1.0, 1.0}},
        {"0 dB, 1.5:1, knee 24", {curveFor(1 / 1.5, 24.0), 0.0, 1.0, 1.0}},
        {"below the threshold, 2:1", {curveFor(0.5, 6.0), -45.0, -1.0, 1.0}},
    };
}

// Levels from -300 to +60 dB, and those the polynomial forms hand back to
// the library: zero, negative, subnormal, huge, infinite, not a number.
std::vector<double> levels() {
    std::vector<double> x;
    for (double db = -300.0; db <= 60.0; db += 0.173) x.push_back(std::pow(10.0, db / 20.0));
    const double special[] = {0.0,     -1.0,    DBL_MIN, DBL_MIN / 8, DBL_MAX,
                              1e-320,  1e300,   -0.0,    std::numeric_limits<double>::infinity(),
                              std::nan("")};
    // Spread among ordinary levels so every lane position sees one.
    for (std::size_t i = 0; i < std::size(special); ++i) {
        x.insert(x.begin() + static_cast<std::ptrdiff_t>(7 * i), special[i]);
    }
    return x;
}

bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The polynomial forms stay within 1e-14 · max(1, |ln gain|) of the library
// form in relative terms (ln gain is what the exponential amplifies), and
// below the knee give exactly 1.
TEST(GainCurveKernels, EveryLevelAgreesWithTheLibraryForm) {
    ASSERT_GE(gainCurveKernelCount(), 2);
    const std::vector<double> x = levels();
    const std::size_t n = x.size();
    for (const CCase& c : gainCurveCases()) {
        std::vector<double> g0(n), d0(n);
        gainCurveKernelAt(0).kernel(c.args, x.data(), g0.data(), d0.data(), static_cast<std::int32_t>(n));
        for (std::int32_t level = 1; level < gainCurveKernelCount(); ++level) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << gainCurveKernelAt(level).name);
            std::vector<double> g(n), d(n);
            gainCurveKernelAt(level).kernel(c.args, x.data(), g.data(), d.data(), static_cast<std::int32_t>(n));
            for (std::size_t i = 0; i < n; ++i) {
                SCOPED_TRACE(::testing::Message() << "level " << x[i]);
                const double size = std::fabs(x[i]);
                if (!(size >= DBL_MIN && size <= DBL_MAX) || !std::isfinite(g0[i]) || g0[i] == 0.0) {
                    ASSERT_TRUE(sameValue(g[i], g0[i])) << g[i] << " against " << g0[i];
                    ASSERT_TRUE(sameValue(d[i], d0[i]));
                    continue;
                }
                ASSERT_NEAR(d[i], d0[i], 1e-14 * std::max(1.0, std::fabs(d0[i])));
                if (!(d0[i] > c.args.curve.h)) {
                    ASSERT_EQ(g[i], 1.0) << "below the knee";
                    continue;
                }
                ASSERT_NEAR(g[i] / g0[i], 1.0, 1e-14 * std::max(1.0, std::fabs(std::log(g0[i]))));
            }
        }
    }
}

// Without the levels in dB, lane groups wholly below the knee skip the curve:
// every kernel's gains stay those it gives with them, bit for bit.
TEST(GainCurveKernels, GainsWithoutTheLevelsAreTheSameBitForBit) {
    const std::vector<double> x = levels();
    const auto n = static_cast<std::int32_t>(x.size());
    for (const CCase& c : gainCurveCases()) {
        for (std::int32_t level = 0; level < gainCurveKernelCount(); ++level) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << gainCurveKernelAt(level).name);
            std::vector<double> with(x.size()), without(x.size()), d(x.size());
            gainCurveKernelAt(level).kernel(c.args, x.data(), with.data(), d.data(), n);
            gainCurveKernelAt(level).kernel(c.args, x.data(), without.data(), nullptr, n);
            for (std::size_t i = 0; i < x.size(); ++i) {
                ASSERT_TRUE(sameValue(with[i], without[i]) && std::signbit(with[i]) == std::signbit(without[i]))
                    << "level " << x[i] << ": " << with[i] << " against " << without[i];
            }
        }
    }
}

// A level is read by its size: the signed near-silent noise of a muted
// source (as the makeup gain computer gets) and any negative level give the
// results of their magnitude, in the vector lanes as well, and no invalid
// operation is raised for them.
TEST(GainCurveKernels, NegativeLevelsAreReadByTheirSizeWithoutInvalidOperations) {
    std::vector<double> negative, size;
    for (double v : {-2.28e-13, -1.7e-13, -3e-5, -0.01, -0.5, -1.0, -4.0, -DBL_MIN}) {
        negative.push_back(v);
        size.push_back(-v);
    }
    const auto n = static_cast<std::int32_t>(negative.size());
    for (const CCase& c : gainCurveCases()) {
        for (std::int32_t level = 0; level < gainCurveKernelCount(); ++level) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << gainCurveKernelAt(level).name);
            std::vector<double> g(negative.size()), d(negative.size()), gs(size.size()), ds(size.size());
            std::feclearexcept(FE_ALL_EXCEPT);
            gainCurveKernelAt(level).kernel(c.args, negative.data(), g.data(), d.data(), n);
            EXPECT_FALSE(std::fetestexcept(FE_INVALID)) << "invalid operation";
            gainCurveKernelAt(level).kernel(c.args, size.data(), gs.data(), ds.data(), n);
            for (std::int32_t i = 0; i < n; ++i) {
                EXPECT_EQ(g[i], gs[i]) << negative[i];
                EXPECT_EQ(d[i], ds[i]) << negative[i];
            }
        }
    }
}

// A sample's result does not depend on the lane it lands in: short blocks
// and uneven splits give the whole-buffer results; no dB wanted writes none.
TEST(GainCurveKernels, ResultsDoNotDependOnWhereABlockEnds) {
    const std::vector<double> x = levels();
    const auto n = static_cast<std::int32_t>(x.size());
    const CGainCurveArgs args = gainCurveCases()[0].args;
    for (std::int32_t level = 0; level < gainCurveKernelCount(); ++level) {
        SCOPED_TRACE(gainCurveKernelAt(level).name);
        const GainCurveKernel kernel = gainCurveKernelAt(level).kernel;
        std::vector<double> whole(x.size()), wholeDb(x.size());
        kernel(args, x.data(), whole.data(), wholeDb.data(), n);
        for (std::int32_t piece : {1, 3, 5, 6, 7, 11}) {
            SCOPED_TRACE(piece);
            std::vector<double> g(x.size(), -5.0), d(x.size(), -5.0);
            for (std::int32_t at = 0; at < n; at += piece) {
                kernel(args, x.data() + at, g.data() + at, d.data() + at, std::min(piece, n - at));
            }
            for (std::size_t i = 0; i < x.size(); ++i) {
                ASSERT_TRUE(sameValue(g[i], whole[i])) << i;
                ASSERT_TRUE(sameValue(d[i], wholeDb[i])) << i;
            }
        }
        std::vector<double> g(3, -5.0);
        kernel(args, x.data(), g.data(), nullptr, 0);
        EXPECT_EQ(g, std::vector<double>(3, -5.0)) << "an empty block writes nothing";
        kernel(args, x.data(), g.data(), nullptr, 3);
        EXPECT_TRUE(sameValue(g[2], whole[2]));
    }
}

}  // namespace
}  // namespace qor
