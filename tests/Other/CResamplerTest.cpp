/*
 * Checks a Lanczos image resampler against a plain double-precision evaluation of the same filter.
 * Noise pictures go through CImageLayerData::resample and through reference(), and the bytes may
 * differ by at most one. Other tests cover the free list of workspaces, row strides with a
 * negative step, degenerate arguments and the clamping of overshoot. The last test looks at the
 * kernel table directly: its tap counts, phase rounding and normalisation.
 */
#include "Other/CResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "Other/CImageLayerData.h"
#include "Other/CLanczosKernelSet.h"

namespace qor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The same seed gives the same picture, so a failing case can be repeated. The top byte is used
// because the low bits of a generator modulo 2^32 repeat after short periods.
Bytes noise(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    for (auto& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

// The same windowed sinc evaluated directly in double precision.
double lanczos(double z, double lobes, double d) {
    // At zero the quotient below would be 0/0; its limit is 1.
    if (z == 0) return 1.0;
    const double a = std::numbers::pi * d * z;
    return std::sin(a) * std::sin(a / lobes) / (a * a / lobes);
}

// One direction: every line of `count` elements (stride `along` apart) of
// `lines` lines (stride `across` apart) resampled to `outCount`.
std::vector<double> reference1D(const std::vector<double>& in, std::int32_t inCount, std::int32_t outCount,
                                std::int32_t lines, std::int32_t channels, double start, double step, bool rows) {
    // When shrinking, the kernel widens by the step so that it also averages the samples in
    // between. Step 4 gives d = 0.25 and half = 12; a step of 1 or less keeps d = 1 and half = 3.
    const double lobes = 3.0;
    const double d = step > 1 ? 1 / step : 1;
    const auto half = static_cast<std::int32_t>(std::ceil(lobes / d));
    std::vector<double> out(static_cast<std::size_t>(outCount) * lines * channels);
    for (std::int32_t line = 0; line < lines; ++line) {
        for (std::int32_t n = 0; n < outCount; ++n) {
            const double t = start + n * step;
            const auto f = static_cast<std::int32_t>(std::floor(t));
            for (std::int32_t c = 0; c < channels; ++c) {
                double sum = 0, weights = 0;
                // The window holds 2 * half taps around t. With t = 0.25 and half = 3 it runs from
                // -2 to 3.
                for (std::int32_t j = f + 1 - half; j <= f + half; ++j) {
                    const double z = j - t;
                    // Rounding half up can make the window wider than the kernel: for 30 to 22
                    // rows lobes / d is about 4.09 but half is 5. Taps beyond the kernel must
                    // weigh nothing, since the formula would give them values of the next lobe.
                    const double w = std::fabs(z) > lobes / d ? 0.0 : lanczos(z, lobes, d);
                    // Positions outside the picture repeat its edge element.
                    const std::int32_t k = std::clamp(j, 0, inCount - 1);
                    const std::size_t at = rows ? (static_cast<std::size_t>(line) * inCount + k) * channels + c
                                                : (static_cast<std::size_t>(k) * lines + line) * channels + c;
                    sum += w * in[at];
                    weights += w;
                }
                const std::size_t to = rows ? (static_cast<std::size_t>(line) * outCount + n) * channels + c
                                            : (static_cast<std::size_t>(n) * lines + line) * channels + c;
                // Dividing by the sum of the weights keeps a flat area at its value, as the
                // sampled weights do not add up to a fixed number.
                out[to] = sum / weights;
            }
        }
    }
    return out;
}

Bytes reference(const Bytes& src, std::int32_t sw, std::int32_t sh, std::int32_t dw, std::int32_t dh,
                std::int32_t channels) {
    // Columns are resampled first, then rows, with no rounding or clamping in between. The start
    // of step / 2 - 0.5 lines up the pixel centres: at step 4 the first output sits at 1.5, the
    // middle of samples 0 to 3.
    const double stepX = double(sw) / dw, stepY = double(sh) / dh;
    const std::vector<double> in(src.begin(), src.end());
    const auto columns = reference1D(in, sh, dh, sw, channels, stepY / 2 - 0.5, stepY, false);
    const auto both = reference1D(columns, sw, dw, dh, channels, stepX / 2 - 0.5, stepX, true);
    Bytes out(both.size());
    for (std::size_t i = 0; i < both.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(std::floor(std::clamp(both[i], 0.0, 255.0) + 0.5));
    }
    return out;
}

TEST(CResampler, MatchesADoublePrecisionEvaluationWithinOne) {
    struct Case {
        std::int32_t sw, sh, dw, dh, channels;
    };
    // The sizes cover shrinking, enlarging, and both at once (9x40 to 13x11). In the last case 3
    // rows become 2, where ten taps span three rows and so lean on the repeated edge.
    const Case cases[] = {{40, 30, 30, 22, 4}, {64, 64, 16, 16, 1}, {20, 15, 37, 29, 2},
                          {33, 17, 25, 13, 3}, {9, 40, 13, 11, 4},  {100, 3, 75, 2, 1}};
    // One workspace serves all the cases, so whatever it keeps from one size or channel count must
    // not leak into the next.
    CResampler workspace;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " ch "
                                        << c.channels);
        const Bytes src = noise(static_cast<std::size_t>(c.sw) * c.sh * c.channels, c.sw * 131u + c.dh);
        Bytes dst(static_cast<std::size_t>(c.dw) * c.dh * c.channels, 7);
        CImageLayerData::resample(workspace, src.data(), c.sw, c.sh, dst.data(), c.dw, c.dh, c.channels, nullptr);
        const Bytes want = reference(src, c.sw, c.sh, c.dw, c.dh, c.channels);
        std::int32_t worst = 0;
        for (std::size_t i = 0; i < dst.size(); ++i) worst = std::max(worst, std::abs(dst[i] - want[i]));
        EXPECT_LE(worst, 1);
    }
}

// The free list is emptied at unload while a late user may still hold a
// workspace: that one comes back to the list and serves the next request.
TEST(CResampler, FreedListHandsOutWorkingWorkspacesAndTakesLateOnesBack) {
    CResampler* held = CResampler::acquire();
    CResampler* idle = CResampler::acquire();
    ASSERT_TRUE(held && idle);
    CResampler::release(idle);
    CResampler::releaseFreeList();
    CResampler::release(held);
    CResampler* next = CResampler::acquire();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next, held) << "the late workspace is on the list again";
    // The list held only the late workspace, which is now in use, so this request cannot be met
    // from the list.
    CResampler* fresh = CResampler::acquire();
    ASSERT_NE(fresh, nullptr);
    for (CResampler* workspace : {next, fresh}) {
        const Bytes src = noise(40 * 30 * 4, 77u);
        Bytes dst(30 * 22 * 4, 7);
        CImageLayerData::resample(*workspace, src.data(), 40, 30, dst.data(), 30, 22, 4, nullptr);
        const Bytes want = reference(src, 40, 30, 30, 22, 4);
        std::int32_t worst = 0;
        for (std::size_t i = 0; i < dst.size(); ++i) worst = std::max(worst, std::abs(dst[i] - want[i]));
        EXPECT_LE(worst, 1);
    }
    // Both go back before the list is emptied, so this test leaves no workspace behind.
    CResampler::release(fresh);
    CResampler::release(next);
    CResampler::releaseFreeList();
}

TEST(CResampler, StridesAndAStartWithANegativeStepAreHonoured) {
    // Step -1 from start 0 is the identity: kernel 0 puts all weight on the
    // sample under the destination pixel.
    const std::int32_t w = 7, h = 5;
    const Bytes src = noise(static_cast<std::size_t>(w + 3) * h, 9);  // rows 10 bytes apart
    Bytes dst(static_cast<std::size_t>(w + 1) * h, 0xEE);
    CResampleParams p;
    p.sourceStride = w + 3;
    p.destinationStride = w + 1;
    p.stepX = p.stepY = -1.0;
    CResampler workspace;
    CImageLayerData::resample(workspace, src.data(), w, h, dst.data(), w, h, 1, &p);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) EXPECT_EQ(dst[y * (w + 1) + x], src[y * (w + 3) + x]) << x << "," << y;
        EXPECT_EQ(dst[y * (w + 1) + w], 0xEE);  // the stride's gap is not written
    }
    // Start 2 shifts the picture left by two, the edge element repeating.
    p.startX = 2;
    CImageLayerData::resample(workspace, src.data(), w, h, dst.data(), w, h, 1, &p);
    EXPECT_EQ(dst[0], src[2]);
    // The last pixel samples position 6 + 2 = 8, beyond the last element 6, and takes element 6.
    EXPECT_EQ(dst[w - 1], src[w - 1]);
}

TEST(CResampler, DegenerateArgumentsAndRinging) {
    CResampler workspace;
    const Bytes src = noise(16, 3);
    Bytes dst(16, 0x55);
    // Source width 0: every destination row is cleared.
    CImageLayerData::resample(workspace, src.data(), 0, 4, dst.data(), 4, 4, 1, nullptr);
    EXPECT_EQ(dst, Bytes(16, 0));
    // Fewer than two lobes, no destination, the same buffer: untouched.
    dst.assign(16, 0x55);
    CResampleParams p;
    p.lobes = 1.5;
    CImageLayerData::resample(workspace, src.data(), 4, 4, dst.data(), 4, 4, 1, &p);
    CImageLayerData::resample(workspace, src.data(), 4, 4, dst.data(), 0, 4, 1, nullptr);
    CImageLayerData::resample(workspace, dst.data(), 4, 4, dst.data(), 4, 4, 1, nullptr);
    // The fill is checked once after the three calls, so each of them has to leave the buffer as
    // it was.
    EXPECT_EQ(dst, Bytes(16, 0x55));

    // A hard edge enlarged rings past 0 and 255; those bytes clamp instead of wrapping.
    const Bytes edge = {0, 0, 0, 255, 255, 255};
    Bytes wide(23);
    CImageLayerData::resample(workspace, edge.data(), 6, 1, wide.data(), 23, 1, 1, nullptr);
    const std::vector<double> in(edge.begin(), edge.end());
    const double step = 6.0 / 23;
    const auto exact = reference1D(in, 6, 23, 1, 1, step / 2 - 0.5, step, true);
    int under = 0, over = 0;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // Values between -0.5 and 0 round to 0 even without a clamp. Only below -0.5, and above
        // 255.5 at the other end, would a byte wrap round.
        if (exact[i] < -0.5) {
            ++under;
            EXPECT_EQ(wide[i], 0) << i;
        }
        if (exact[i] > 255.5) {
            ++over;
            EXPECT_EQ(wide[i], 255) << i;
        }
    }
    // Without these two checks the loop could pass without having met any overshoot.
    EXPECT_GT(under, 0);
    EXPECT_GT(over, 0);
}

TEST(CLanczosKernelSet, TapCountsPhasesAndNormalisation) {
    CLanczosKernelSet set;
    // The result tells whether the kernels were built anew. Three lobes at step 4 reach 3 * 4 = 12
    // samples to each side; at step 0.75 below the kernel is not narrowed and stays at 3.
    EXPECT_TRUE(set.setup(3.0, 4.0, 1));
    EXPECT_EQ(set.half, 12);
    EXPECT_EQ(set.taps, 24);
    EXPECT_FALSE(set.setup(3.0, 4.0, 1));  // unchanged: kernels kept
    EXPECT_TRUE(set.setup(3.0, 0.75, 3));
    EXPECT_EQ(set.half, 3);
    EXPECT_EQ(set.taps, 6);
    EXPECT_EQ(set.kernelLength, 20);  // 18 floats rounded up to a multiple of 4

    // Fractions round to the nearest thousandth: 0.0004 goes to phase 0, 0.0006 to phase 1, and
    // 0.9996 to the phase of 1.0.
    EXPECT_EQ(set.getKernel(0.0004), set.getKernel(0.0));
    EXPECT_EQ(set.getKernel(0.0006), set.getKernel(0.001));
    EXPECT_EQ(set.getKernel(0.9996), set.getKernel(1.0));
    EXPECT_NE(set.getKernel(0.0006), set.getKernel(0.0));

    // Phase 0 puts everything on tap half - 1, the sample itself; taps repeat
    // per channel; every kernel sums to 1 per channel.
    const float* k0 = set.getKernel(0.0);
    for (std::int32_t m = 0; m < set.taps; ++m) {
        for (std::int32_t c = 0; c < 3; ++c) EXPECT_NEAR(k0[m * 3 + c], m == set.half - 1 ? 1.0f : 0.0f, 1e-6f);
    }
    // Floats 18 and 19 only fill the length up to 20 and must be zero, so that reading the whole
    // length adds nothing to the result.
    EXPECT_EQ(k0[18], 0.0f);
    EXPECT_EQ(k0[19], 0.0f);
    for (double f : {0.137, 0.5, 0.9}) {
        const float* k = set.getKernel(f);
        double sum = 0;
        // Index m * 3 + 1 picks the weights of the middle channel of three.
        for (std::int32_t m = 0; m < set.taps; ++m) sum += k[m * 3 + 1];
        EXPECT_NEAR(sum, 1.0, 1e-6) << f;
    }
}

}  // namespace
}  // namespace qor
