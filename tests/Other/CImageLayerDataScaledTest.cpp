/*
 * Checks the scaled copies a raw image layer makes on request: their geometry, their caching and
 * their sharing between threads. A copy is made on the first request for a scale, stored with the
 * layer and returned again for exactly that scale. Copies are already encoded, and asking one of
 * them for a scale returns the copy itself. The layer owns its copies' list, so the tests keep the
 * layer in place while they use the returned pointers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "Other/CImageLayer.h"
#include "Other/CImageLayerData.h"

namespace qor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A raw layer whose pixels the test keeps alive.
struct RawLayer {
    Bytes pixels;
    CImageLayer layer;

    RawLayer(double scale, std::int32_t w, std::int32_t h, std::int32_t depth, std::int32_t representative = 128,
             std::int32_t offsetX = 0, std::int32_t alignment = 0) {
        pixels.resize(static_cast<std::size_t>(w) * h * depth);
        // A repeating pattern of values from 0 to 250, so neighbouring bytes differ and the pixels
        // are the same on every run.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 % 251);
        layer.initFromPixels(5, scale, w, h, offsetX, 0, 0, 0, alignment, 0.0, depth, representative, pixels.data(),
                             8 * depth);
        layer.pixels.alloc(static_cast<std::int32_t>(pixels.size()));
        std::copy(pixels.begin(), pixels.end(), layer.pixels.data());
    }
};

TEST(CImageLayerDataScaled, GeometryOfCopies) {
    struct Case {
        double layerScale;
        std::int32_t width, offsetX, alignment;
        double scale;
        std::int32_t wantWidth, wantOffsetX;
        double wantOrigin, wantStep;
    };
    // First case, ratio 0.75: the left edge 3 becomes 2.25, rounded down to 2, and the right edge
    // 103 becomes 77.25, rounded up to 78, so the width is 76. The centre of target pixel 0 lies
    // at 2.5 · 4/3 - 3 - 0.5 = -1/6 in the source. In the alignment cases 7.5 pixels round up to
    // 8, a slack of 0.5.
    const Case cases[] = {
        {2.0, 100, 3, 0, 1.5, 76, 2, -1.0 / 6, 4.0 / 3},
        {2.0, 100, 3, 0, 2.0, 100, 3, 0.0, 1.0},  // its own scale
        {1.0, 10, -3, 0, 2.0, 20, -6, 0.5 / 2 - 0.5, 0.5},
        // Alignment 2 shifts by the whole rounding slack, 1 by half of it.
        {2.0, 10, 0, 2, 1.5, 8, 0, 1.0 / 6 + 0.5 * 4.0 / 3, 4.0 / 3},
        {2.0, 10, 0, 1, 1.5, 8, 0, 1.0 / 6 + 0.25 * 4.0 / 3, 4.0 / 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.layerScale << " -> " << c.scale << " align " << c.alignment);
        RawLayer raw(c.layerScale, c.width, 4, 1, 128, c.offsetX, c.alignment);
        const auto g = raw.layer.computeScaledGeometry(c.scale);
        EXPECT_EQ(g.width, c.wantWidth);
        EXPECT_EQ(g.offsetX, c.wantOffsetX);
        EXPECT_NEAR(g.originX, c.wantOrigin, 1e-12);
        EXPECT_DOUBLE_EQ(g.step, c.wantStep);
    }
}

TEST(CImageLayerDataScaled, CopiesAreCachedPerExactScale) {
    RawLayer raw(2.0, 20, 12, 4, -1);
    CImageLayerData* own = raw.layer.getScaled(2.0);
    // Even the layer's own scale gives a separate, encoded copy, since the layer itself holds raw
    // pixels.
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own, &raw.layer);
    EXPECT_EQ(own->encoded, 1);
    EXPECT_EQ(own->width, 20);
    EXPECT_EQ(own->height, 12);
    EXPECT_EQ(own->extraWidth, 0);

    CImageLayerData* a = raw.layer.getScaled(1.5);
    EXPECT_EQ(raw.layer.getScaled(1.5), a);
    CImageLayerData* b = raw.layer.getScaled(1.5000001);
    EXPECT_NE(a, b);
    // The scales 2.0, 1.5 and 1.5000001 each have a copy: the lookup allows no tolerance.
    EXPECT_EQ(raw.layer.scaledCopies.count, 3);
    EXPECT_EQ(a->width, 15);
    EXPECT_EQ(a->height, 9);
    EXPECT_EQ(a->encoded, 1);
    EXPECT_EQ(a->depth, 4);
    EXPECT_EQ(a->advance, 0.0);
    EXPECT_EQ(static_cast<CImageLayer*>(a)->colorSlot, 5);
    EXPECT_EQ(a->checkPixels(), nullptr);
    EXPECT_GE(a->representative, 0);  // computed afresh from the copy's pixels

    // Already encoded: returned as it is at any scale; a kept representative.
    EXPECT_EQ(a->getScaled(3.0), a);
    // A representative of 40 is carried over to the copy, whereas the -1 given above asks for a
    // new one.
    RawLayer kept(2.0, 20, 12, 4, 40);
    EXPECT_EQ(kept.layer.getScaled(1.5)->representative, 40);
    // A scale that is not a positive number makes no copy.
    EXPECT_EQ(kept.layer.getScaled(0.0), &kept.layer);
    EXPECT_EQ(kept.layer.getScaled(std::nan("")), &kept.layer);
}

TEST(CImageLayerDataScaled, ThreadsAskingForCopiesShareOnePerScale) {
    RawLayer raw(2.0, 64, 48, 4, -1);
    constexpr int kThreads = 8;
    // Sized before the threads start, and each thread writes just its own two slots, so the
    // results need no lock.
    std::vector<CImageLayerData*> got(kThreads * 2);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            // Spins until all eight threads have arrived, so that their first requests fall
            // together. Even threads ask for 1.25 first and odd ones for 1.5, which makes both
            // scales contested.
            while (ready.load() < kThreads) {
            }
            got[t * 2] = raw.layer.getScaled(t % 2 ? 1.5 : 1.25);
            got[t * 2 + 1] = raw.layer.getScaled(t % 2 ? 1.25 : 1.5);
        });
    }
    for (auto& thread : threads) thread.join();
    // Two entries for sixteen requests: a thread that loses the race must take the winner's copy
    // and not add its own.
    EXPECT_EQ(raw.layer.scaledCopies.count, 2);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(got[t * 2], raw.layer.getScaled(t % 2 ? 1.5 : 1.25));
        EXPECT_EQ(got[t * 2 + 1], raw.layer.getScaled(t % 2 ? 1.25 : 1.5));
    }
}

}  // namespace
}  // namespace qor
