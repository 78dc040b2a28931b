#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "Audio/CBlockBuffer.h"
#include "Audio/CBlockBufferArena.h"
#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"
#include "Audio/ZOLMA/ZOLMAFilterKernels.h"

namespace {

// What one filter channel costs per block, kernel by kernel, against the
// plain direct-form II loop a straightforward implementation would use.
// Block processing runs with flush-to-zero and denormals-are-zero set; so
// does every case here.

class CFlushToZero {
public:
    CFlushToZero() : mSaved(_mm_getcsr()) { _mm_setcsr(mSaved | 0x8040); }
    ~CFlushToZero() { _mm_setcsr(mSaved); }

private:
    unsigned mSaved;
};

std::vector<double> sine(std::int64_t n) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01 * static_cast<double>(i));
    return x;
}

// A peaking and a low-pass design at 48 kHz in the shapes the kernels take
// (b0, b1, b2, a1, a2); the low-pass shape also fits the high-pass, band-pass
// and notch kernels' reading of b0 (and b1).
std::vector<double> biquad(double f) {
    const double w = 2 * std::numbers::pi * f / 48000, c = std::cos(w), alpha = std::sin(w) / 1.4;
    const double a0 = 1 + alpha, b0 = (1 - c) / 2 / a0;
    return {b0, 2 * b0, b0, -2 * c / a0, (1 - alpha) / a0};
}

// A kernel set's state and call records, driven directly (no runner).
struct CKernelHarness {
    CKernelHarness(std::int32_t key, std::int32_t n, const std::vector<double>& coefficients)
        : set(qor::CZOLMAFilterWorkspace::kernelSet(&arena, key)), in(sine(n)), out(static_cast<std::size_t>(n)) {
        row = arena.getRow(0);
        state = qor::allocBlockBuffer(row, set->stateBytes);
        setup(set->init, coefficients);
        call.desc = set->process;
        call.count = static_cast<std::uint32_t>(n);
        call.args[0] = out.data();
        call.args[1] = state;
        call.args[2] = in.data();
    }
    ~CKernelHarness() { qor::releaseBlockBuffer(state); }
    void setup(const ZOLMAKernelDesc* desc, const std::vector<double>& coefficients) {
        ZOLMAKernelCall c{};
        c.desc = desc;
        c.count = static_cast<std::uint32_t>(coefficients.size());
        c.sampleRate = 48000;
        c.args[0] = state;
        c.args[1] = const_cast<double*>(coefficients.data());
        desc->kernel(&c);
    }
    void process() { set->process->kernel(&call); }

    qor::CBlockBufferArena arena;
    qor::CBlockBufferRow* row;
    const ZOLMAKernelSet* set;
    double* state;
    std::vector<double> in, out;
    ZOLMAKernelCall call{};
};

void BM_BiquadPlainLoop(benchmark::State& state) {
    CFlushToZero ftz;
    const auto n = static_cast<std::int32_t>(state.range(0));
    const std::vector<double> c = biquad(1000);
    const double b0 = c[0], b1 = c[1], b2 = c[2], na1 = -c[3], na2 = -c[4];
    std::vector<double> x = sine(n), y(static_cast<std::size_t>(n));
    double w1 = 0, w2 = 0;
    for (auto _ : state) {
        for (std::int32_t i = 0; i < n; ++i) {
            const double w = x[i] + na1 * w1 + na2 * w2;
            y[i] = b0 * w + b1 * w1 + b2 * w2;
            w2 = w1;
            w1 = w;
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BiquadPlainLoop)->Arg(64)->Arg(512);

// state.range(1): the kernel-set key (11 common, 12 lp, 13 hp, 14 bp, 15 notch).
void BM_BiquadSteady(benchmark::State& state) {
    CFlushToZero ftz;
    const auto n = static_cast<std::int32_t>(state.range(0));
    CKernelHarness h(static_cast<std::int32_t>(state.range(1)), n, biquad(1000));
    for (auto _ : state) {
        h.process();
        benchmark::DoNotOptimize(h.out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel(h.set->process->name);
}
BENCHMARK(BM_BiquadSteady)->ArgsProduct({{64, 512}, {11, 12, 13, 14, 15}});

// A new set every block keeps a pending set waiting, so every sample runs
// the crossfade (old and main filter side by side).
void BM_BiquadCrossfading(benchmark::State& state) {
    CFlushToZero ftz;
    const auto n = static_cast<std::int32_t>(state.range(0));
    CKernelHarness h(static_cast<std::int32_t>(state.range(1)), n, biquad(1000));
    const std::vector<double> sets[2] = {biquad(800), biquad(1200)};
    std::int32_t k = 0;
    for (auto _ : state) {
        h.setup(h.set->update, sets[k ^= 1]);
        h.process();
        benchmark::DoNotOptimize(h.out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel(h.set->process->name);
}
BENCHMARK(BM_BiquadCrossfading)->ArgsProduct({{64, 512}, {11, 12, 13, 14, 15}});

// state.range(1): 9 lp1, 10 hp1, 16 hp1g.
void BM_FirstOrderSteady(benchmark::State& state) {
    CFlushToZero ftz;
    const auto n = static_cast<std::int32_t>(state.range(0));
    CKernelHarness h(static_cast<std::int32_t>(state.range(1)), n, {0.7, -0.7, -0.7});
    for (auto _ : state) {
        h.process();
        benchmark::DoNotOptimize(h.out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel(h.set->process->name);
}
BENCHMARK(BM_FirstOrderSteady)->ArgsProduct({{64, 512}, {9, 10, 16}});

// state.range(1): coefficients per branch (the kernel-set key).
void BM_HalfBand(benchmark::State& state) {
    CFlushToZero ftz;
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto k = static_cast<std::int32_t>(state.range(1));
    std::vector<double> c;
    for (std::int32_t j = 0; j < 2 * k; ++j) c.push_back(0.05 + 0.9 * j / (2 * k));
    CKernelHarness h(k, n, c);
    for (auto _ : state) {
        h.process();
        benchmark::DoNotOptimize(h.out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel(h.set->process->name);
}
BENCHMARK(BM_HalfBand)->ArgsProduct({{64, 512}, {2, 4, 8}});

// Two channels' stages next to a rate changer in one pass, as a stereo
// oversampling chain runs them: state.range(1) sections per branch (3 and 5
// are the product's), state.range(2) 0 after a zero-stuffer, 1 before a
// decimator keeping even samples, 2 odd ones.
void BM_HalfBandPair(benchmark::State& state) {
    const ZOLMAHalfBandPairKernels* pairs = ZOLMA_hbfPairs();
    if (!pairs) {
        state.SkipWithError("no AVX with FMA");
        return;
    }
    CFlushToZero ftz;
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto k = static_cast<std::int32_t>(state.range(1));
    const auto kind = state.range(2);
    std::vector<double> c;
    for (std::int32_t j = 0; j < 2 * k; ++j) c.push_back(0.05 + 0.9 * j / (2 * k));
    CKernelHarness a(k, n, c), b(k, n, c);
    if (kind == 0) {
        for (std::size_t i = 1; i < a.in.size(); i += 2) a.in[i] = b.in[i] = 0.0;
    }
    const ZOLMAHalfBandPairFn pair = kind == 0   ? pairs->interpolating[k - 1]
                                     : kind == 1 ? pairs->decimatingEven[k - 1]
                                                 : pairs->decimatingOdd[k - 1];
    double* const out[2] = {a.out.data(), b.out.data()};
    double* const states[2] = {a.state, b.state};
    const double* const in[2] = {a.in.data(), b.in.data()};
    for (auto _ : state) {
        pair(n, out, states, in);
        benchmark::DoNotOptimize(a.out.data());
        benchmark::DoNotOptimize(b.out.data());
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
}
BENCHMARK(BM_HalfBandPair)->ArgsProduct({{512}, {3, 5}, {0, 1, 2}});

}  // namespace
