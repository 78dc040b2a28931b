/*
 * Checks how the shared window data prepares image layers for drawing. drawImageLayer completes a
 * record at once if the layer is encoded or a copy at that scale is cached; otherwise it queues
 * the record in the cache for the scale. prepareImageLayers then makes the queued copies,
 * completes the waiting records and puts handed-out records back for reuse, so a test reads its
 * records before it takes new ones. The pixel counts of the queue decide how many worker threads
 * help.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "UI/BitmapTestSupport.h"
#include "UI/CLayerBlit.h"
#include "UI/CWindowSharedData.h"

namespace qor {
namespace {

// The shared data alone, released at the end of the scope.
struct SharedData {
    CWindowSharedData* data = static_cast<CWindowSharedData*>(CWindowSharedData::create());
    ~SharedData() { data->release(); }
    CWindowSharedData* operator->() const { return data; }
};

// Each fourth byte is an alpha of 255; the others are i × 7 modulo 256, so the bytes begin 0, 7,
// 14, 255, 28, and byte 37 wraps round to 3.
std::vector<std::uint8_t> opaqueInput(std::int32_t w, std::int32_t h) {
    std::vector<std::uint8_t> input(static_cast<std::size_t>(w * h) * 4);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 7);
    return input;
}

// The layer lives on the heap, so its address stays the same when a vector of these pointers grows
// while requests for the layer are queued.
std::unique_ptr<CImageLayer> makeRaw(std::int32_t w, std::int32_t h, std::int32_t depth, double scale = 1.0,
                                     std::int32_t offsetX = 0, std::int32_t offsetY = 0) {
    auto layer = std::make_unique<CImageLayer>();
    test::rawLayer(*layer, depth, w, h, opaqueInput(w, h), scale, offsetX, offsetY);
    return layer;
}

TEST(CWindowSharedDataLayers, TwoViewsOfOneLayerShareOneRescaleThenTheCache) {
    SharedData shared;
    auto layer = makeRaw(30, 20, 1);
    const CColor color = test::linearColor(0, 0, 255, 0.5);
    CLayerBlit* a = shared->takeBlitRecord();
    CLayerBlit* b = shared->takeBlitRecord();
    // The 30 × 20 layer becomes 60 × 40 at scale 2. Both draws wait for that one copy although
    // their opacities differ, because alpha is kept in the record and not in the copy. An alpha of
    // 32768 is full, so 16384 is a half.
    shared->drawImageLayer(a, layer.get(), &color, false, 1.0, 2.0);
    shared->drawImageLayer(b, layer.get(), &color, true, 0.5, 2.0);
    EXPECT_EQ(a->alpha, 0) << "queued, not prepared";
    ASSERT_EQ(shared->scaleCacheCount(), 1);
    EXPECT_EQ(shared->scaleCache(0)->pending.count(), 1);
    EXPECT_EQ(shared->scaleCache(0)->outputPixels, 2 * 60 * 40) << "counted once per request";

    shared->prepareImageLayers(8);
    ASSERT_EQ(layer->scaledCopies.count, 1) << "one rescaling for both records";
    const CImageLayerData* copy = layer->scaledCopies[0];
    EXPECT_EQ(a->layer, copy);
    EXPECT_EQ(b->layer, copy);
    EXPECT_EQ(a->width, 60);
    EXPECT_EQ(a->alpha, 16384) << "opacity 1 × colour opacity 0.5";
    EXPECT_EQ(b->alpha, 16384) << "opacity 0.5, colour opacity ignored";
    EXPECT_EQ(shared->scaleCache(0)->pending.count(), 0);
    EXPECT_EQ(shared->scaleCache(0)->outputPixels, 0);

    // The next frame prepares both at once from the cache.
    CLayerBlit* c = shared->takeBlitRecord();
    CLayerBlit* d = shared->takeBlitRecord();
    shared->drawImageLayer(c, layer.get(), &color, false, 1.0, 2.0);
    shared->drawImageLayer(d, layer.get(), nullptr, false, 1.0, 2.0);
    EXPECT_EQ(c->layer, copy);
    EXPECT_EQ(c->alpha, 16384);
    EXPECT_EQ(d->layer, copy);
    EXPECT_EQ(d->ramp, nullptr) << "no colour draws white";
    EXPECT_EQ(shared->scaleCache(0)->pending.count(), 0);
    EXPECT_EQ(shared->scaleCache(0)->outputPixels, 0);
    EXPECT_EQ(layer->scaledCopies.count, 1);
}

TEST(CWindowSharedDataLayers, EncodedLayersAreNeverQueuedNorCounted) {
    SharedData shared;
    CImageLayer layer;
    test::encodeLayer(layer, 2, 16, 16, opaqueInput(16, 16));
    const CColor color = test::linearColor(255, 0, 0);
    CLayerBlit* record = shared->takeBlitRecord();
    shared->drawImageLayer(record, &layer, &color, false, 1.0, 1.5);
    // The record is complete right after the draw call and points to the layer itself, not to a
    // scaled copy, so no preparation has to follow.
    EXPECT_EQ(record->layer, &layer);
    EXPECT_EQ(record->alpha, 32768);
    EXPECT_EQ(shared->scaleCacheCount(), 0) << "no cache for a layer that is never rescaled";
    EXPECT_EQ(layer.scaledCopies.count, 0);
}

TEST(CWindowSharedDataLayers, ScalesDifferingInTheLastBitHaveTheirOwnCaches) {
    SharedData shared;
    auto layer = makeRaw(8, 8, 1);
    const double scale = 1.25;
    // The next double above 1.25 is larger by 2^-52. Caches are told apart by exact equality, so
    // this scale gets its own, while the third draw goes back to the first cache.
    const double next = std::nextafter(scale, 2.0);
    shared->drawImageLayer(shared->takeBlitRecord(), layer.get(), nullptr, false, 1.0, scale);
    shared->drawImageLayer(shared->takeBlitRecord(), layer.get(), nullptr, false, 1.0, next);
    shared->drawImageLayer(shared->takeBlitRecord(), layer.get(), nullptr, false, 1.0, scale);
    ASSERT_EQ(shared->scaleCacheCount(), 2);
    EXPECT_EQ(shared->scaleCache(0)->scale, scale);
    EXPECT_EQ(shared->scaleCache(1)->scale, next);
    shared->prepareImageLayers(4);
    EXPECT_EQ(layer->scaledCopies.count, 2);
}

// The output count is the size of the copy. The weighted count is the depth times the larger of
// source and copy, or 0 if the scale does not change: a 40 × 40 layer of depth 4, halved, writes
// 400 pixels but weighs 1600 × 4 = 6400.
TEST(CWindowSharedDataLayers, CostsOfAQueuedRequest) {
    struct Case {
        const char* what;
        std::int32_t w, h, depth, offsetX, offsetY;
        double layerScale, scale;
        std::int64_t output, weighted;
    };
    const Case cases[] = {
        // Its own scale: the source size, nothing weighted.
        {"own scale", 30, 20, 4, 0, 0, 2.0, 2.0, 600, 0},
        {"doubled", 30, 20, 2, 0, 0, 1.0, 2.0, 60 * 40, 60 * 40 * 2},
        // Offset 1 at 1.5: the copy starts at pixel 1 (2/3 of a source
        // pixel early): 1.5 × (30 + 1 − 2/3) = 45.5 → 46 wide.
        {"offset", 30, 20, 1, 1, 0, 1.0, 1.5, 46 * 30, 46 * 30},
        // Shrinking weighs the larger source.
        {"halved", 40, 40, 4, 0, 0, 2.0, 1.0, 20 * 20, 40 * 40 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedData shared;
        auto layer = makeRaw(c.w, c.h, c.depth, c.layerScale, c.offsetX, c.offsetY);
        shared->drawImageLayer(shared->takeBlitRecord(), layer.get(), nullptr, false, 1.0, c.scale);
        ASSERT_EQ(shared->scaleCacheCount(), 1);
        EXPECT_EQ(shared->scaleCache(0)->outputPixels, c.output);
        EXPECT_EQ(shared->scaleCache(0)->weightedPixels, c.weighted);
    }
}

// The rows fit 35 units for each of `a`, 14 for each of `b` and 800000 units to a thread: 1000000
// of both make 49000000 units, or 61.25 threads. The rounded number is then held to the limit and
// to one fewer than the pending layers.
TEST(CWindowSharedDataLayers, WorkerCountFollowsTheCostAndTheLimits) {
    struct Case {
        const char* what;
        std::int64_t a, b;
        std::int32_t limit, pending, want;
    };
    const Case cases[] = {
        {"no work", 0, 0, 8, 5, 0},
        // 7 × 57142 = 399994 units: 0.49999 threads.
        {"just below half a thread", 0, 28571, 8, 5, 0},
        {"just above half a thread", 0, 28571 + 1, 8, 5, 1},  // 400008 units
        {"big", 1000000, 1000000, 8, 20, 8},                  // 61.25 → the limit
        {"limited by the queue", 1000000, 1000000, 8, 4, 3},
        {"one layer stays on the UI thread", 1000000, 1000000, 8, 1, 0},
        {"no workers allowed", 1000000, 1000000, 0, 20, 0},
        {"rounds to nearest", 40000, 0, 8, 20, 2},  // 1.75
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CWindowSharedData::prepareWorkerCount(c.a, c.b, c.limit, c.pending), c.want);
    }
}

// Six 8 × 8 layers doubled give 1536 output and 6144 weighted pixels, less than half a thread's
// work. Six of 200 × 200 call for far more threads than the limit of 3, and three of them stop at
// 2 because of the queue length.
TEST(CWindowSharedDataLayers, WorkerThreadsOfTheStageFollowTheRule) {
    struct Case {
        const char* what;
        std::int32_t layers, side, limit, workers;
    };
    const Case cases[] = {
        {"one big layer: UI thread alone", 1, 400, 8, 0},
        {"small layers: UI thread alone", 6, 8, 8, 0},
        {"big layers: up to the limit", 6, 200, 3, 3},
        {"big layers: one fewer than queued", 3, 200, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedData shared;
        std::vector<std::unique_ptr<CImageLayer>> layers;
        std::vector<CLayerBlit*> records;
        for (std::int32_t i = 0; i < c.layers; ++i) {
            // Each draw has its own layer, since repeated draws of one layer at one scale would
            // share a single queue entry.
            layers.push_back(makeRaw(c.side, c.side, 4));
            records.push_back(shared->takeBlitRecord());
            shared->drawImageLayer(records.back(), layers.back().get(), nullptr, false, 1.0, 2.0);
        }
        shared->prepareImageLayers(c.limit);
        EXPECT_EQ(shared->lastPrepareWorkers(), c.workers);
        for (std::int32_t i = 0; i < c.layers; ++i) {
            // The outcome must not depend on the number of threads: each record gets the copy of
            // its own layer.
            EXPECT_EQ(records[i]->layer, layers[i]->scaledCopies[0]) << "record " << i;
            EXPECT_EQ(records[i]->width, 2 * c.side);
        }
    }
}

// Taking one record more than a chunk holds forces a second chunk, hence twice the capacity.
TEST(CWindowSharedDataLayers, RecordsComeFromChunksAndReturnAfterTheStage) {
    SharedData shared;
    std::vector<CLayerBlit*> first;
    for (std::int32_t i = 0; i < CWindowSharedData::kBlitChunkRecords + 1; ++i) {
        first.push_back(shared->takeBlitRecord());
    }
    EXPECT_EQ(shared->blitRecordCapacity(), 2 * CWindowSharedData::kBlitChunkRecords);
    // The first chunk's last record is handed out first.
    EXPECT_EQ(first[1], first[0] - 1);
    // Nothing is queued and no worker is allowed, yet this call still takes the handed-out records
    // back.
    shared->prepareImageLayers(0);
    // The handed-out list, most recent first, goes before the rest of the
    // free list.
    EXPECT_EQ(shared->takeBlitRecord(), first.back());
    EXPECT_EQ(shared->takeBlitRecord(), first[first.size() - 2]);
    // With the two taken above this makes kBlitChunkRecords + 3 records, which two chunks cover as
    // long as a chunk holds at least three.
    for (std::int32_t i = 0; i < CWindowSharedData::kBlitChunkRecords + 1; ++i) shared->takeBlitRecord();
    EXPECT_EQ(shared->blitRecordCapacity(), 2 * CWindowSharedData::kBlitChunkRecords) << "nothing new after reuse";
}

}  // namespace
}  // namespace qor
