// The renderer's pixel loops against their yardsticks: fills, copies and
// blends per megapixel against memset/memcpy of the same bytes, and layer
// blits per depth and run kind, opaque and blended, against the per-pixel
// reference the tests check them with.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "UI/BitmapTestSupport.h"
#include "UI/CLayerBlit.h"
#include "UI/CLinearBitmap.h"
#include "UI/PixelReferenceSupport.h"

using namespace qor;

namespace {

constexpr std::int32_t kSide = 1024;  // one megapixel
constexpr std::int32_t kLayerSide = 256;

// The two bitmaps are made and filled with one opaque colour on first use, then shared by the
// benchmarks that follow. A target therefore starts with whatever the previous run left in it. A
// failed resize aborts, as there would be no pixels to work on.
CLinearBitmap& bitmap(int which) {
    static CLinearBitmap bitmaps[2];
    CLinearBitmap& b = bitmaps[which];
    if (!b.pixels) {
        if (b.resize(kSide, kSide, true)) std::abort();
        test::fillAll(b, {40, 80, 120, 255});
    }
    return b;
}

const CColor& color() {
    static const CColor c = test::linearColor(200, 120, 40);
    return c;
}

// Counts 4 bytes a pixel, 4,194,304 per iteration, whatever the stride is. iterations() comes
// first so that the whole product is computed in 64 bits.
void perMegapixel(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * kSide * kSide * 4);
}

void BM_Memset(benchmark::State& state) {
    CLinearBitmap& b = bitmap(0);
    for (auto _ : state) {
        // The length goes by stride, so padding at the row ends, if there is any, is written too.
        std::memset(b.pixels, 0x5A, static_cast<std::size_t>(b.stride) * kSide);
        benchmark::ClobberMemory();
    }
    perMegapixel(state);
}

void BM_FillRect(benchmark::State& state) {
    CLinearBitmap& b = bitmap(0);
    // The argument is a percentage: 100 fills at opacity 1.0 and 50 at 0.5.
    const double opacity = state.range(0) / 100.0;
    for (auto _ : state) {
        b.fillRect({0, 0, kSide, kSide}, color(), 200, opacity);
        benchmark::ClobberMemory();
    }
    perMegapixel(state);
}

void BM_Memcpy(benchmark::State& state) {
    for (auto _ : state) {
        std::memcpy(bitmap(0).pixels, bitmap(1).pixels, static_cast<std::size_t>(bitmap(0).stride) * kSide);
        benchmark::ClobberMemory();
    }
    perMegapixel(state);
}

void BM_CopyRectFrom(benchmark::State& state) {
    for (auto _ : state) {
        bitmap(0).copyRectFrom(bitmap(1), {0, 0, kSide, kSide});
        benchmark::ClobberMemory();
    }
    perMegapixel(state);
}

void BM_BlendRectFrom(benchmark::State& state) {
    for (auto _ : state) {
        bitmap(0).blendRectFrom(bitmap(1), {0, 0, kSide, kSide}, 0.5);
        benchmark::ClobberMemory();
    }
    perMegapixel(state);
}

// Uses the same bitmaps, rectangle and opacity as BM_BlendRectFrom, so the two figures can be
// compared directly.
void BM_BlendRectFromReference(benchmark::State& state) {
    for (auto _ : state) {
        test::referenceBlendRectFrom(bitmap(0), bitmap(1), {0, 0, kSide, kSide}, 0.5);
        benchmark::ClobberMemory();
    }
    perMegapixel(state);
}

// Layers made of one run kind only: 1 with alpha, 2 opaque, 3 solid.
const CImageLayer& layer(std::int32_t depth, std::int32_t kind) {
    static CImageLayer layers[3][4];
    // Depths 1, 2 and 4 map to rows 0, 1 and 2. The kind is the column itself, hence four columns
    // for kinds 1 to 3. A width of 0 marks a layer that is not encoded yet.
    CImageLayer& l = layers[depth == 4 ? 2 : depth - 1][kind];
    if (l.width == 0) {
        std::vector<std::uint8_t> input(static_cast<std::size_t>(kLayerSide * kLayerSide) * 4);
        for (std::size_t i = 0; i < input.size(); i += 4) {
            // Kind 3 repeats one value so that all pixels are equal. Otherwise the value steps by
            // 37 modulo 256: pixel 6 gives 222 and pixel 7 gives 3, so neighbours always differ.
            const auto v = static_cast<std::uint8_t>(kind == 3 ? 77 : (i / 4) * 37);
            input[i] = v;
            input[i + 1] = static_cast<std::uint8_t>(v ^ 0x55);
            input[i + 2] = static_cast<std::uint8_t>(v + 9);
            // Kind 1 cycles through alphas 16 to 215, so no pixel is fully clear or fully opaque;
            // the other kinds are opaque throughout.
            input[i + 3] = kind == 1 ? static_cast<std::uint8_t>(16 + (i / 4) % 200) : 255;
        }
        test::encodeLayer(l, depth, kLayerSide, kLayerSide, input);
    }
    return l;
}

// Gives 3 * 3 * 2 = 18 combinations. Both instances of BM_BlitLayer use them, so each blit has a
// reference run with the same arguments.
void blitArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"depth", "kind", "blend"});
    for (int depth : {1, 2, 4}) {
        for (int kind : {1, 2, 3}) {
            for (int blend : {0, 1}) b->Args({depth, kind, blend});
        }
    }
}

template <bool kReference>
void BM_BlitLayer(benchmark::State& state) {
    CLayerBlit blit;
    // The layer is fetched and the blit prepared before the loop, so only the drawing is timed.
    blit.prepare(layer(static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1))), color(),
                 false, state.range(2) ? 0.5 : 1.0);
    CLinearBitmap& target = bitmap(0);
    const CRect clip{0, 0, kSide, kSide};
    for (auto _ : state) {
        if constexpr (kReference) {
            test::referenceBlitLayer(target, blit, 100, 100, clip);
        } else {
            // At 100, 100 the 256-pixel layer ends at 356, well inside the bitmap, so the clip
            // cuts nothing off and all 65,536 pixels count as items.
            target.blitLayer(blit, 100, 100, clip);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLayerSide * kLayerSide);
}

}  // namespace

BENCHMARK(BM_Memset);
BENCHMARK(BM_FillRect)->Arg(100)->Arg(50);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_CopyRectFrom);
BENCHMARK(BM_BlendRectFrom);
BENCHMARK(BM_BlendRectFromReference);
BENCHMARK(BM_BlitLayer<false>)->Apply(blitArgs);
BENCHMARK(BM_BlitLayer<true>)->Apply(blitArgs);
