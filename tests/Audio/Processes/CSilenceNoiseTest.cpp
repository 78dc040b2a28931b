#include "Audio/Processes/CSilenceNoise.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Application.h"

namespace qor {
namespace {

constexpr double kLow = -2.2737367544323206e-13;                   // -2^-42
constexpr double kHigh = kLow + 65535.0 * 6.938893903907228e-18;  // + 65535 * 2^-57

// The generator written out a second time, word by word.
struct CReference {
    std::uint64_t s[3];
    explicit CReference(std::uint64_t seed) : s{seed, 0, 0} {
        for (int i = 0; i < 5; ++i) next();
    }
    std::uint64_t next() {
        const std::uint64_t e = s[0] * (s[1] * 2 + 1);
        const std::uint64_t r = std::rotl(e, 32);
        s[2] += 0xAAAAAAAAAAAAAAAAull + r;
        s[1] += 0x5555555555555555ull + e;
        s[0] = e ^ s[2];
        return r ^ s[1];
    }
    static double sample(std::uint64_t w, int field) {
        const auto v = static_cast<double>((w >> (16 * field)) & 0xFFFF);
        return std::ldexp(v, -57) - std::ldexp(1.0, -42);
    }
};

std::vector<double> fill(CSilenceNoise& state, std::int32_t n) {
    std::vector<double> out(static_cast<std::size_t>(n), 99.0);
    fillSilenceNoise(state, out.data(), n);
    return out;
}

TEST(CSilenceNoise, SamplesAreTheFieldsOfTheReferenceSteps) {
    CSilenceNoise state;
    state.seedWith(12345);
    CReference ref(12345);
    EXPECT_EQ(state.s0, ref.s[0]);
    EXPECT_EQ(state.s1, ref.s[1]);
    EXPECT_EQ(state.s2, ref.s[2]);
    const std::vector<double> out = fill(state, 4000);
    for (std::size_t i = 0; i < out.size(); i += 4) {
        const std::uint64_t w = ref.next();
        for (int f = 0; f < 4; ++f) {
            const double expected = ((w >> (16 * f)) & 0xFFFF) == 32768 ? std::ldexp(1.0, -57) : CReference::sample(w, f);
            ASSERT_EQ(out[i + static_cast<std::size_t>(f)], expected) << "sample " << i + f;
        }
    }
}

TEST(CSilenceNoise, PartialGroupsTakeOneStepAndItsFirstFields) {
    struct Case {
        std::int32_t n;
        std::int32_t steps;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 1}, Case{4, 1}, Case{5, 2}, Case{8, 2}, Case{9, 3}}) {
        SCOPED_TRACE(c.n);
        CSilenceNoise state;
        state.seedWith(7);
        CReference ref(7);
        const std::vector<double> out = fill(state, c.n);
        std::uint64_t w = 0;
        for (std::int32_t s = 0; s < c.steps; ++s) w = ref.next();
        EXPECT_EQ(state.s0, ref.s[0]) << "the state advances one step per started group of four";
        EXPECT_EQ(state.s1, ref.s[1]);
        if (c.n % 4 != 0) {
            EXPECT_EQ(out.back(), CReference::sample(w, (c.n - 1) % 4));
        }
    }
}

// The sums carry the same noise the fill writes: whole groups, the last
// partial group and the middle field alike, from 32- and 64-bit sources and
// in place.
TEST(CSilenceNoise, AddedNoiseIsTheSourcePlusTheReferenceSamples) {
    // A seed whose first 64 words hold the middle field.
    std::uint64_t middleSeed = 0;
    for (std::uint64_t seed = 1; seed < 4000 && !middleSeed; ++seed) {
        CReference ref(seed);
        for (int s = 0; s < 64 && !middleSeed; ++s) {
            const std::uint64_t w = ref.next();
            for (int f = 0; f < 4; ++f) middleSeed = ((w >> (16 * f)) & 0xFFFF) == 32768 ? seed : middleSeed;
        }
    }
    ASSERT_NE(middleSeed, 0u);
    enum Source { kFloat, kDouble, kInPlace };
    struct Case {
        std::int32_t n;
        std::uint64_t seed;
    };
    for (const Case c : {Case{0, 3}, Case{1, 3}, Case{2, 3}, Case{3, 3}, Case{4, 3}, Case{7, 3}, Case{13, 3},
                         Case{256, middleSeed}}) {
        for (const Source source : {kFloat, kDouble, kInPlace}) {
            SCOPED_TRACE("n " + std::to_string(c.n) + ", seed " + std::to_string(c.seed) + ", source " +
                         std::to_string(source));
            std::vector<float> floats(static_cast<std::size_t>(c.n));
            std::vector<double> doubles(static_cast<std::size_t>(c.n));
            for (std::size_t i = 0; i < floats.size(); ++i) {
                floats[i] = 0.375f * static_cast<float>(i % 11) - 1.0f + 1e-7f * static_cast<float>(i);
                doubles[i] = static_cast<double>(floats[i]) + 1e-12;
            }
            std::vector<double> out = source == kInPlace ? doubles : std::vector<double>(floats.size(), 99.0);
            CSilenceNoise state;
            state.seedWith(c.seed);
            if (source == kFloat) addSilenceNoise(state, floats.data(), out.data(), c.n);
            if (source == kDouble) addSilenceNoise(state, doubles.data(), out.data(), c.n);
            if (source == kInPlace) addSilenceNoise(state, out.data(), out.data(), c.n);

            CReference ref(c.seed);
            std::uint64_t w = 0;
            for (std::int32_t i = 0; i < c.n; ++i) {
                if (i % 4 == 0) w = ref.next();
                const std::uint64_t v = (w >> (16 * (i % 4))) & 0xFFFF;
                const double noise = v == 32768 ? std::ldexp(1.0, -57) : CReference::sample(w, i % 4);
                const double from = source == kFloat ? static_cast<double>(floats[static_cast<std::size_t>(i)])
                                                     : doubles[static_cast<std::size_t>(i)];
                ASSERT_EQ(out[static_cast<std::size_t>(i)], from + noise) << "sample " << i;
            }
            EXPECT_EQ(state.s0, ref.s[0]) << "one step per started group of four";
        }
    }
}

TEST(CSilenceNoise, EverySampleIsNearSilentAndNoneIsZero) {
    // Seeds whose sequence holds the middle field, which would give an
    // exact 0, are found with the reference and run through the generator.
    std::int32_t middles = 0;
    for (std::uint64_t seed = 1; seed < 400 && middles < 3; ++seed) {
        CReference ref(seed);
        bool hit = false;
        for (int s = 0; s < 256 && !hit; ++s) {
            const std::uint64_t w = ref.next();
            for (int f = 0; f < 4; ++f) hit = hit || ((w >> (16 * f)) & 0xFFFF) == 32768;
        }
        if (!hit) continue;
        ++middles;
        CSilenceNoise state;
        state.seedWith(seed);
        for (double v : fill(state, 1024)) {
            ASSERT_NE(v, 0.0) << "seed " << seed;
            ASSERT_GE(v, kLow);
            ASSERT_LE(v, kHigh);
        }
    }
    EXPECT_GT(middles, 0) << "no seed reached the middle field";
}

// Renders repeat: seeding draws nothing from the program-wide seed counter,
// every generator of a stream starts the same sequence, and seeding again
// starts it over; neighbouring streams differ.
TEST(CSilenceNoise, SeedingStartsTheSameSequenceForAStreamEveryTime) {
    CRandomSeedSource& source = getRandomSeedSource();
    const std::uint64_t before = source.seed;
    CSilenceNoise a, b, other;
    a.seed();
    b.seed();
    other.seed(1);
    EXPECT_EQ(source.seed, before);
    const CReference ra(CSilenceNoise::kSeed), rOther(CSilenceNoise::kSeed + 1);
    EXPECT_EQ(a.s0, ra.s[0]);
    EXPECT_EQ(a.s1, ra.s[1]);
    EXPECT_EQ(a.s2, ra.s[2]);
    EXPECT_EQ(other.s0, rOther.s[0]);
    const std::vector<double> x = fill(a, 64);
    EXPECT_EQ(fill(b, 64), x);
    a.seed();
    EXPECT_EQ(fill(a, 64), x) << "seeding again starts over";
    const std::vector<double> y = fill(other, 64);
    std::int32_t same = 0;
    for (std::size_t i = 0; i < x.size(); ++i) same += x[i] == y[i];
    EXPECT_LT(same, 4) << "neighbouring streams must not give the same noise";
}

}  // namespace
}  // namespace qor
