/*
 * Checks a seedable generator in three ways: fixed output values for seeds 0 and 1, the range and
 * shape of its triangular noise, and seeding from a source object. The noise test uses a fixed
 * seed, so its statistics come out the same on each run.
 */
#include <gtest/gtest.h>

#include "Core/Application.h"
#include "Other/CRandomGenerator.h"

namespace qor {
namespace {

TEST(CRandomGenerator, SeedingGivesTheDefinedSequences) {
    CRandomGenerator one;
    one.seed(1);
    EXPECT_EQ(one.next(), 0x14a8e390e8213189ULL);
    EXPECT_EQ(one.next(), 0xc4a38b067c252e39ULL);

    CRandomGenerator zero;
    zero.seed(0);
    EXPECT_EQ(zero.next(), 0xe2585c9ca95671a3ULL);
    CRandomGenerator neverSeeded;
    EXPECT_EQ(neverSeeded.next(), 0xe2585c9ca95671a3ULL) << "an unseeded generator starts as seed 0";
}

TEST(CRandomGenerator, TriangularNoiseStaysInsideOneAndCentres) {
    CRandomGenerator g;
    g.seed(12345);
    double sum = 0;
    int nearEdge = 0;
    int nearCentre = 0;
    constexpr int kDraws = 200000;
    for (int i = 0; i < kDraws; ++i) {
        const double d = g.nextTriangular();
        ASSERT_GT(d, -1.0);
        ASSERT_LT(d, 1.0);
        sum += d;
        if (std::abs(d) > 0.9) ++nearEdge;
        if (std::abs(d) < 0.1) ++nearCentre;
    }
    EXPECT_NEAR(sum / kDraws, 0.0, 0.01);
    // Triangular: |d| < 0.1 holds 19% of the mass, |d| > 0.9 only 1%.
    EXPECT_NEAR(nearCentre / double(kDraws), 0.19, 0.01);
    // One percent of 200000 draws is 2000 hits, and the tolerance allows 600 either way.
    EXPECT_NEAR(nearEdge / double(kDraws), 0.01, 0.003);
}

TEST(CRandomGenerator, SeedsFromTheSourceTakeItsNextValue) {
    CRandomSeedSource source;
    initRandomSeedSource(source);
    // The source steps before it hands out: 41 becomes 42, which seeds the generator and stays
    // stored in the source.
    source.seed = 41;
    CRandomGenerator g;
    g.seedFrom(source);
    CRandomGenerator expected;
    expected.seed(42);
    EXPECT_EQ(g.next(), expected.next());
    EXPECT_EQ(source.seed, 42u);
    releaseRandomSeedSource(source);
}

}  // namespace
}  // namespace qor
