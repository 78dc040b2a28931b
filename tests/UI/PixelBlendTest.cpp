#include "UI/PixelBlend.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "UI/PixelReferenceSupport.h"

namespace qor {
namespace {

using test::referenceRounded;
using test::referenceTruncated;

// Every kernel level this processor runs gives the per-pixel reference's
// bytes, for lengths that leave every tail after whole vectors, weights at
// the edges of the range and pixels at the ends of the byte range, and
// writes nothing past the span.
TEST(PixelBlend, EveryKernelLevelMatchesThePerPixelReference) {
    enum Op { kRoundedColor, kRoundedSpan, kTruncatedColor };
    const std::int32_t weights[] = {0, 1, 129, 16383, 16384, 32639, 32767};
    std::mt19937 random(5);
    // Random bytes with the ends of the range often enough to meet.
    auto byte = [&random] {
        const std::uint32_t r = random() % 8;
        return static_cast<std::uint8_t>(r == 0 ? 0 : r == 1 ? 255 : random());
    };
    ASSERT_GE(pixel::spanKernelCount(), 1);
    for (std::int32_t level = 0; level < pixel::spanKernelCount(); ++level) {
        const pixel::CSpanKernels& kernels = pixel::spanKernelsAt(level);
        for (const Op op : {kRoundedColor, kRoundedSpan, kTruncatedColor}) {
            for (std::int32_t n = 0; n <= 40; ++n) {
                for (const std::int32_t w : weights) {
                    SCOPED_TRACE(std::string(kernels.name) + ", op " + std::to_string(op) + ", n " +
                                 std::to_string(n) + ", w " + std::to_string(w));
                    // One pixel in front and two behind the span.
                    const std::size_t bytes = static_cast<std::size_t>(n + 3) * 4;
                    std::vector<std::uint8_t> dst(bytes), src(bytes);
                    for (std::size_t i = 0; i < bytes; ++i) {
                        dst[i] = byte();
                        src[i] = byte();
                    }
                    const std::uint8_t color[4] = {byte(), byte(), byte(), byte()};
                    std::vector<std::uint8_t> expected = dst;
                    for (std::size_t i = 4; i < static_cast<std::size_t>(n + 1) * 4; ++i) {
                        const std::size_t lane = i % 4;
                        if (op == kRoundedColor) expected[i] = referenceRounded(dst[i], color[lane], w);
                        if (op == kRoundedSpan) expected[i] = referenceRounded(dst[i], src[i], w);
                        if (op == kTruncatedColor && lane != 3) {
                            expected[i] = referenceTruncated(dst[i], color[lane], w, 15);
                        }
                    }
                    const std::uint32_t word = pixel::load(color);
                    if (op == kRoundedColor) kernels.roundedColor(dst.data() + 4, n, word, w);
                    if (op == kRoundedSpan) kernels.roundedSpan(dst.data() + 4, src.data() + 4, n, w);
                    if (op == kTruncatedColor) kernels.truncatedColor15(dst.data() + 4, n, word, w);
                    ASSERT_EQ(dst, expected);
                }
            }
        }
    }
}

// Every length around the four-vector steps and their tails, at every
// start within a vector: the span holds the word, its neighbours keep theirs.
TEST(PixelBlend, FillWordsSetsTheSpanAndNothingElse) {
    constexpr std::uint32_t kWord = 0xFF336699u;
    constexpr std::uint32_t kGuard = 0x5A5A5A5Au;
    for (std::int32_t start = 0; start < 4; ++start) {
        for (std::int32_t n = 0; n <= 70; ++n) {
            SCOPED_TRACE("start " + std::to_string(start) + ", " + std::to_string(n) + " pixels");
            std::vector<std::uint32_t> pixels(80, kGuard);
            pixel::fillWords(reinterpret_cast<std::uint8_t*>(pixels.data() + start), n, kWord);
            for (std::int32_t i = 0; i < 80; ++i) {
                const bool inside = i >= start && i < start + n;
                ASSERT_EQ(pixels[static_cast<std::size_t>(i)], inside ? kWord : kGuard) << "pixel " << i;
            }
        }
    }
}

}  // namespace
}  // namespace qor
