#include "UI/Controls/SpotlightRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "UI/PixelBlend.h"
#include "UI/PixelReferenceSupport.h"

namespace qor {
namespace {

// A table of strength s falling off like exp(-0.07 i), in the padded layout
// the kernels read.
struct CTable {
    double padTable[spotlight::kPadded] = {};
    double padSlope[spotlight::kPadded] = {};
    const double* table = padTable + spotlight::kBefore;
    const double* slope = padSlope + spotlight::kBefore;

    explicit CTable(double s) {
        for (std::int32_t i = 0; i < spotlight::kPadded - spotlight::kBefore; ++i) {
            const auto at = [s](std::int32_t k) { return s * std::exp(-0.07 * std::min(k, spotlight::kEntries - 1)); };
            padTable[spotlight::kBefore + i] = at(i);
            padSlope[spotlight::kBefore + i] = i + 1 < spotlight::kEntries ? at(i + 1) - at(i) : 0.0;
        }
    }

    // The interpolated weight, truncated, as the formula reads.
    std::int32_t weight(double v) const {
        const double step = std::min(v, 100.0);
        const auto k = static_cast<std::int32_t>(step);
        return static_cast<std::int32_t>(table[k] + slope[k] * (step - k));
    }
};

// Every level gives the formula's weights for rows that cross the centre,
// lie on one side, reach past the table, and for a radius so small that
// neighbours are many table steps apart; lengths leave every tail after
// whole vectors, and nothing is written past the row.
TEST(SpotlightRows, EveryLevelInterpolatesTheFormulasWeights) {
    const struct {
        double strength, radius, cx, vy;
    } cases[] = {
        {32768.0, 300.0, 20.5, 0.0},    // full strength, centre inside the row
        {26214.4, 300.0, -400.0, 30.0},  // one side only, far from the centre
        {32768.0, 3.0, 10.3, 0.2},      // small radius: steps far apart
        {327.68, 30.0, 30.0, 60.0},     // weak, reaching past the table
        {32768.0, 40.0, 50.0, 150.0},   // the whole row on the tail entry
    };
    ASSERT_GE(spotlight::rowKernelCount(), 1);
    for (std::int32_t level = 0; level < spotlight::rowKernelCount(); ++level) {
        const spotlight::CRowKernels& kernels = spotlight::rowKernelsAt(level);
        for (const auto& c : cases) {
            const CTable t(c.strength);
            const double f = (1.5 / c.radius) * (1.5 / c.radius) * 14.285714285714285;
            for (const std::int32_t n : {0, 1, 7, 8, 15, 16, 17, 45}) {
                SCOPED_TRACE(std::string(kernels.name) + ", strength " + std::to_string(c.strength) + ", radius " +
                             std::to_string(c.radius) + ", n " + std::to_string(n));
                std::vector<double> terms(n + 1);
                spotlight::columnTerms(terms.data(), n, 3, c.cx, f);
                std::vector<std::int16_t> got(n + 1, 7);
                kernels.weights(got.data(), n, terms.data(), c.vy, t.table, t.slope);
                for (std::int32_t i = 0; i < n; ++i) {
                    const double d = 3 + i - c.cx;
                    ASSERT_EQ(got[i] + 32768, t.weight(c.vy + d * d * f)) << "pixel " << i;
                }
                EXPECT_EQ(got[n], 7) << "written past the row";
            }
        }
        for (std::int32_t n = 0; n <= 40; ++n) {
            SCOPED_TRACE(std::string(kernels.name) + " mirrors " + std::to_string(n));
            std::vector<std::int16_t> from(n + 1), got(n + 1, 7);
            for (std::int32_t i = 0; i <= n; ++i) from[i] = static_cast<std::int16_t>(i * 977 - 32768);
            kernels.mirror(got.data(), from.data() + n, n);
            for (std::int32_t j = 0; j < n; ++j) ASSERT_EQ(got[j], from[n - j]) << j;
            EXPECT_EQ(got[n], 7);
        }
    }
}

// Every level pulls R, G and B of one row, or of two rows sharing their
// weights, by c + floor(W (s - c) / 2^15) for weights across 0..32768 (the
// ends need the full 16-bit range), keeps X and stays inside the row.
TEST(SpotlightRows, EveryLevelPullsOneOrTwoRowsTowardTheSpot) {
    std::mt19937 random(11);
    auto byte = [&random] {
        const std::uint32_t r = random() % 8;
        return static_cast<std::uint8_t>(r == 0 ? 0 : r == 1 ? 255 : random());
    };
    for (std::int32_t level = 0; level < spotlight::rowKernelCount(); ++level) {
        const spotlight::CRowKernels& kernels = spotlight::rowKernelsAt(level);
        for (const bool two : {false, true}) {
            for (const std::int32_t n : {0, 1, 7, 8, 9, 16, 31, 45}) {
                SCOPED_TRACE(std::string(kernels.name) + (two ? ", two rows" : ", one row") + ", n " +
                             std::to_string(n));
                std::vector<std::int16_t> weights(n);
                for (std::int32_t i = 0; i < n; ++i) {
                    const std::int32_t w = i % 5 == 0 ? 0 : i % 5 == 1 ? 32768 : static_cast<std::int32_t>(random() % 32769);
                    weights[i] = static_cast<std::int16_t>(w - 32768);
                }
                const std::uint8_t spot[4] = {byte(), byte(), byte(), 0};
                // One pixel in front of each row and two behind.
                const std::size_t bytes = static_cast<std::size_t>(n + 3) * 4;
                std::vector<std::uint8_t> rows[2] = {std::vector<std::uint8_t>(bytes), std::vector<std::uint8_t>(bytes)};
                std::vector<std::uint8_t> expected[2];
                for (std::int32_t r = 0; r < 2; ++r) {
                    for (auto& b : rows[r]) b = byte();
                    expected[r] = rows[r];
                    if (r == 1 && !two) continue;
                    for (std::int32_t i = 0; i < n; ++i) {
                        for (std::int32_t lane = 0; lane < 3; ++lane) {
                            std::uint8_t& e = expected[r][static_cast<std::size_t>(i + 1) * 4 + lane];
                            e = test::referenceTruncated(e, spot[lane], weights[i] + 32768, 15);
                        }
                    }
                }
                kernels.blend(rows[0].data() + 4, two ? rows[1].data() + 4 : nullptr, weights.data(), n,
                              pixel::load(spot));
                EXPECT_EQ(rows[0], expected[0]);
                EXPECT_EQ(rows[1], expected[1]);
            }
        }
    }
}

}  // namespace
}  // namespace qor
