#include "Audio/Processes/SpectrumKernels.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/ConvolutionTestSupport.h"

namespace qor {
namespace {

bool sameBits(const std::vector<double>& a, const std::vector<double>& b, std::size_t& at) {
    for (at = 0; at < a.size(); ++at) {
        if (std::memcmp(&a[at], &b[at], sizeof(double)) != 0) return false;
    }
    return true;
}

// Every level windows the ring as the plain formula does, bit for bit, for
// write positions at the start, inside a vector, at a vector's edge and at
// the last sample, and for sizes with and without a tail.
TEST(SpectrumKernels, EveryLevelWindowsTheRingFromItsOldestSample) {
    for (std::int32_t level = 0; level < spectrumKernelCount(); ++level) {
        const CSpectrumKernels& k = spectrumKernelAt(level);
        SCOPED_TRACE(k.name);
        for (std::int32_t n : {64, 70, 2048}) {
            const std::vector<double> ring = test::randomSignal(static_cast<std::size_t>(n), 5);
            const std::vector<double> window = test::randomSignal(static_cast<std::size_t>(n), 6);
            for (std::int32_t start : {0, 1, 3, 4, n / 2 + 1, n - 5, n - 1}) {
                std::vector<double> want(static_cast<std::size_t>(n));
                for (std::int32_t i = 0; i < n; ++i) want[i] = window[i] * ring[(start + i) % n];
                std::vector<double> got(static_cast<std::size_t>(n), -1.0);
                k.window(ring.data(), start, window.data(), got.data(), n);
                std::size_t at = 0;
                EXPECT_TRUE(sameBits(got, want, at)) << n << " points from " << start << ", sample " << at;
            }
        }
    }
}

// Magnitudes and the average they feed carry the SSE2 level's bits, which
// are the correctly rounded root of re² + im², for bin counts that leave
// every tail after the groups of four; the end bins are left alone, and no
// average is touched when none is given.
TEST(SpectrumKernels, EveryLevelGivesTheSameMagnitudesAndAverage) {
    const CSpectrumKernels& base = spectrumKernelAt(0);
    for (std::int32_t level = 0; level < spectrumKernelCount(); ++level) {
        const CSpectrumKernels& k = spectrumKernelAt(level);
        SCOPED_TRACE(k.name);
        for (std::int32_t bins : {33, 34, 35, 36, 37, 1025}) {
            std::vector<double> x = test::randomSignal(static_cast<std::size_t>(2 * (bins - 1)), 7);
            // Values a root can trip over: a zero bin, a tiny one, a huge one.
            x[4] = x[5] = 0.0;
            x[6] = 1e-160;
            x[9] = 1e150;
            const std::vector<double> start = test::randomSignal(static_cast<std::size_t>(bins), 8);
            std::vector<double> wantS(static_cast<std::size_t>(bins), -7.0), gotS = wantS, noneS = wantS;
            std::vector<double> wantA = start, gotA = start;
            base.magnitudes(x.data(), wantS.data(), wantA.data(), 0.3, bins);
            k.magnitudes(x.data(), gotS.data(), gotA.data(), 0.3, bins);
            std::size_t at = 0;
            EXPECT_TRUE(sameBits(gotS, wantS, at)) << bins << " bins, magnitude " << at;
            EXPECT_TRUE(sameBits(gotA, wantA, at)) << bins << " bins, average " << at;
            EXPECT_FALSE(k.magnitudes(x.data(), noneS.data(), nullptr, 0.3, bins));
            EXPECT_TRUE(sameBits(noneS, wantS, at)) << bins << " bins without an average, magnitude " << at;
            std::vector<double> aloneA = start;
            EXPECT_TRUE(k.magnitudes(x.data(), nullptr, aloneA.data(), 0.3, bins));
            EXPECT_TRUE(sameBits(aloneA, wantA, at)) << bins << " bins, average without magnitudes kept, " << at;
            EXPECT_EQ(gotS[0], -7.0) << "bin 0 is the caller's";
            EXPECT_EQ(gotS[bins - 1], -7.0) << "the last bin is the caller's";
            EXPECT_EQ(gotA[0], start[0]);
            EXPECT_EQ(gotA[bins - 1], start[bins - 1]);
            for (std::int32_t b = 1; b < bins - 1; ++b) {
                const double re = x[2 * b], im = x[2 * b + 1];
                ASSERT_EQ(gotS[b], std::sqrt(re * re + im * im)) << "bin " << b;
                ASSERT_EQ(gotA[b], start[b] + (gotS[b] - start[b]) * 0.3) << "bin " << b;
            }
        }
    }
}

// The average reports a move exactly when one of its values changes as the
// repeat filter compares values: changes under the floor (−200 dB) are
// none, a single bin is enough wherever it lies, in the groups of four or
// in the tail.
TEST(SpectrumKernels, EveryLevelTellsWhetherTheAverageMoved) {
    const double tiny = 1e-12;  // under the floor
    const struct {
        const char* name;
        double magnitude;  // every bin's, before `bin` gets `binMagnitude`
        double average;    // every bin's start
        std::int32_t bin;  // -1: none
        double binMagnitude;
        double c1;
        bool moved;
    } cases[] = {
        {"settled: every magnitude is its average", 0.25, 0.25, -1, 0, 0.3, false},
        {"no step: the average holds", 0.5, 0.25, -1, 0, 0.0, false},
        {"changes under the floor only", tiny, 0.0, -1, 0, 0.3, false},
        {"one bin rises over the floor, in a group", tiny, 0.0, 6, 1e-3, 0.3, true},
        {"one bin rises over the floor, in the tail", tiny, 0.0, 35, 1e-3, 0.3, true},
        {"one bin of a settled average moves, first bin", 0.25, 0.25, 1, 0.5, 0.3, true},
    };
    for (std::int32_t level = 0; level < spectrumKernelCount(); ++level) {
        const CSpectrumKernels& k = spectrumKernelAt(level);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(k.name) + ": " + c.name);
            const std::int32_t bins = 37;  // bins 1..35: eight groups of four, a tail of three
            std::vector<double> x(static_cast<std::size_t>(2 * (bins - 1)), 0.0);
            for (std::int32_t b = 1; b < bins - 1; ++b) x[2 * b] = b == c.bin ? c.binMagnitude : c.magnitude;
            std::vector<double> a(static_cast<std::size_t>(bins), c.average);
            EXPECT_EQ(k.magnitudes(x.data(), nullptr, a.data(), c.c1, bins), c.moved);
        }
    }
}

}  // namespace
}  // namespace qor
