// Scaled layer copies, palette start-up and brush curves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CImageLayerData.h"
#include "Other/CResampler.h"
#include "UI/CCurveDrawInfo.h"
#include "UI/CDynamicColorData.h"
#include "UI/CLinearBitmap.h"

namespace {

using namespace qor;

// A 256 × 256 depth-4 layer made for scale 2, resampled to the argument / 100.
void BM_RescaleLayer(benchmark::State& state) {
    const double scale = state.range(0) / 100.0;
    std::vector<std::uint8_t> pixels(256 * 256 * 4);
    // The pattern repeats every 251 bytes while a row has 1024, so each row starts 20 bytes
    // further into it than the row above.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 131 % 251);
    CImageLayerData layer;
    layer.initFromPixels(2.0, 256, 256, 0, 0, 0, 0, 0, 0.0, 4, 128, pixels.data(), 32);
    // The layer object serves only to work out the output size, step and origin; the loop
    // resamples straight from pixels.
    const auto g = layer.computeScaledGeometry(scale);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(g.width) * g.height * 4);
    // One workspace serves all iterations, so whatever it keeps between calls is there for the
    // next one.
    CResampler workspace;
    CResampleParams params;
    params.stepX = params.stepY = -g.step;
    params.startX = g.originX;
    params.startY = g.originY;
    for (auto _ : state) {
        CImageLayerData::resample(workspace, pixels.data(), 256, 256, out.data(), g.width, g.height, 4, &params);
        benchmark::DoNotOptimize(out.data());
    }
    // Output megapixels per second; 1000 / it is ms per output megapixel.
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(g.width) * g.height * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RescaleLayer)->Arg(150)->Arg(125)->Unit(benchmark::kMillisecond);

// 180 colours of a scheme (a third of them gradients of 16): cold builds
// every ramp; warm reads the cached records and finds every input unchanged.
constexpr int kColours = 180;

// Indices 0, 3, 6 and so on get 16 entries: 60 of the 180 colours.
std::int32_t gradientOf(int i) { return i % 3 == 0 ? 16 : 1; }

void BM_PaletteStartCold(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kColours; ++i) {
            // A new object for each colour leaves update with no earlier result to reuse.
            CDynamicColorData data(gradientOf(i), i % 4 == 0);
            benchmark::DoNotOptimize(data.update(0x102030 * i, 0, -1, i % 7, 0.5, 1.0, 6.0));
        }
    }
}
BENCHMARK(BM_PaletteStartCold)->Unit(benchmark::kMillisecond);

void BM_PaletteStartWarm(benchmark::State& state) {
    CWriteSeqBuffer out;
    for (int i = 0; i < kColours; ++i) {
        CDynamicColorData data(gradientOf(i), i % 4 == 0);
        // These arguments must stay equal to those of the timed loop below, or the records would
        // no longer match and the warm run would measure rebuilding.
        data.update(0x102030 * i, 0, -1, i % 7, 0.5, 1.0, 6.0);
        if (CError* error = data.write(out)) CError::printAndDestroy(error);
    }
    CByteBuffer cache;
    out.moveToBuffer(cache);
    for (auto _ : state) {
        // A new reader starts each iteration at the first record. The records follow one another
        // with no index, so they have to be read in the order they were written.
        CMemoryReader reader(cache.data(), cache.size());
        for (int i = 0; i < kColours; ++i) {
            // Made with 0 and false instead of the colour's own gradient size and flag; its state
            // is to come from the record.
            CDynamicColorData data(0, false);
            if (CError* error = data.read(reader)) CError::printAndDestroy(error);
            benchmark::DoNotOptimize(data.update(0x102030 * i, 0, -1, i % 7, 0.5, 1.0, 6.0));
        }
    }
}
BENCHMARK(BM_PaletteStartWarm)->Unit(benchmark::kMillisecond);

// A 1000-point curve across a 512 × 256 tile: brush at the width / 10, or thin (0).
void BM_CurveRenderer(benchmark::State& state) {
    // The argument is in tenths: 15 gives a width of 1.5, 60 gives 6.0, and 0 selects the thin
    // curve.
    const double width = state.range(0) / 10.0;
    CLinearBitmap bitmap;
    if (bitmap.resize(512, 256, true)) return;
    std::vector<double> points;
    for (int i = 0; i < 1000; ++i) {
        // Points are stored as x, y pairs. x runs from 0 to 499.5 and y stays between 28 and 228,
        // so the curve lies within the tile.
        points.push_back(i * 0.5);
        points.push_back(128 + 100 * std::sin(i * 0.02));
    }
    CColor color;
    color.buildRamp(200, 120, 40, 0.5, 1.0, 0.0);
    CCurveDrawInfo info;
    // info only points at the samples and the colour, so both must outlive the loop. The address
    // is taken after the last push_back, since growth could move the array.
    info.points = points.data();
    info.pointCount = 1000;
    info.color = &color;
    info.rampEntry = 255;
    // Fetched before the loop, so building or looking up the brush is not timed.
    info.brush = width > 0 ? CBrush::getCached(width) : nullptr;
    const CRect clip{0, 0, 512, 256};
    for (auto _ : state) {
        if (width > 0) {
            bitmap.drawCurveBrush(info, 0, 0, clip);
        } else {
            bitmap.drawCurveThin(info, 0, 0, clip);
        }
        benchmark::DoNotOptimize(bitmap.pixels);
    }
}
BENCHMARK(BM_CurveRenderer)->Arg(15)->Arg(60)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
