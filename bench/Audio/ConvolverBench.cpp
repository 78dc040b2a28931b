/*
 * Times three ways of running the same FIR convolution so that their costs can be set side by
 * side. Kernel and input come from fixed seeds, so at equal sizes the contenders filter identical
 * data. Each benchmark prepares its kernel and buffers before the timed loop, then feeds the same
 * input block on every pass while its history carries over from one pass to the next.
 */
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

#include "Audio/CBlockBufferArena.h"
#include "Audio/CPartitionedConvolver.h"
#include "Core/CError.h"
#include "fft/fft.h"

namespace {

// Cost per output sample of one channel through a kernel of 1k to 64k taps
// at latency 64 and 512: the partitioned convolver, a direct FIR and a
// uniformly partitioned overlap-save on FFTW (block = latency). Each call
// processes one block of the latency's length.

std::vector<double> noise(std::int64_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double& v : x) v = dist(rng);
    return x;
}

void initDispatch() {
    static std::once_flag once;
    std::call_once(once, [] { (void)fftInitCpuDispatch(); });
}

void perSample(benchmark::State& state, std::int64_t block) {
    // The library multiplies the block length by the iteration count, divides by the elapsed time
    // and inverts the result, which leaves seconds per sample: 1000 passes of 64 samples in 0.64
    // ms come out as 10 ns.
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(block), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_ConvolverPartitioned(benchmark::State& state) {
    initDispatch();
    const auto taps = static_cast<std::int32_t>(state.range(0));
    const auto block = static_cast<std::int32_t>(state.range(1));
    const std::vector<double> h = noise(taps, 1);
    std::vector<double> x = noise(block, 2);
    std::vector<double> y(static_cast<std::size_t>(block));
    // Declared before the convolver so that it is destroyed after it, since init() hands the
    // convolver one of the arena's rows.
    qor::CBlockBufferArena arena;
    qor::CPartitionedConvolver convolver;
    if (qor::CError* error = convolver.init(arena.getRow(0), block, h.data(), taps)) {
        qor::CError::destroy(error);
        state.SkipWithError("init failed");
        return;
    }
    for (auto _ : state) {
        convolver.process(x.data(), y.data(), block);
        benchmark::DoNotOptimize(y.data());
    }
    perSample(state, block);
}

// The plain form: a history of taps − 1 samples before the block, the kernel
// reversed, and an inner loop over the block that the compiler vectorises.
void BM_ConvolverDirectFIR(benchmark::State& state) {
    const auto taps = static_cast<std::size_t>(state.range(0));
    const auto block = static_cast<std::size_t>(state.range(1));
    const std::vector<double> h = noise(static_cast<std::int64_t>(taps), 1);
    std::vector<double> reversed(h.rbegin(), h.rend());
    std::vector<double> line(taps - 1 + block, 0.0);
    const std::vector<double> x = noise(static_cast<std::int64_t>(block), 2);
    std::vector<double> y(block);
    for (auto _ : state) {
        // Slides the newest taps − 1 samples to the front: with 1024 taps and blocks of 64, 1023
        // samples move down 64 places. The ranges overlap, which std::copy allows because the
        // destination begins before the source.
        std::copy(line.end() - static_cast<std::ptrdiff_t>(taps - 1), line.end(), line.begin());
        std::copy(x.begin(), x.end(), line.end() - static_cast<std::ptrdiff_t>(block));
        std::fill(y.begin(), y.end(), 0.0);
        double* out = y.data();
        for (std::size_t k = 0; k < taps; ++k) {
            // At k = taps − 1 the weight is h[0] and in[i] is the current x[i]; smaller k reach
            // further into the past.
            const double w = reversed[k];
            const double* in = line.data() + k;
            for (std::size_t i = 0; i < block; ++i) out[i] += w * in[i];
        }
        benchmark::DoNotOptimize(y.data());
    }
    perSample(state, static_cast<std::int64_t>(block));
}

// Uniformly partitioned overlap-save: K = taps / B spectra of 2B points, a
// ring of the last K input spectra, one forward and one inverse FFTW
// transform and K complex multiply-adds per block.
void BM_ConvolverFFTW(benchmark::State& state) {
    const auto taps = static_cast<std::size_t>(state.range(0));
    const auto b = static_cast<std::size_t>(state.range(1));
    const std::size_t n = 2 * b;
    const std::size_t bins = b + 1;
    const std::size_t parts = (taps + b - 1) / b;
    auto* time = fftw_alloc_real(n);
    auto* spectrum = fftw_alloc_complex(bins);
    auto* sum = fftw_alloc_complex(bins);
    // Planning with FFTW_MEASURE overwrites the arrays, so both plans are made before any data
    // goes in. They stay tied to these buffers, and time serves as forward input and inverse
    // output, which is why the sample history lives in a separate vector.
    const fftw_plan forward = fftw_plan_dft_r2c_1d(static_cast<int>(n), time, spectrum, FFTW_MEASURE);
    const fftw_plan inverse = fftw_plan_dft_c2r_1d(static_cast<int>(n), sum, time, FFTW_MEASURE);

    const std::vector<double> h = noise(static_cast<std::int64_t>(taps), 1);
    std::vector<std::complex<double>> kernel(parts * bins);
    for (std::size_t p = 0; p < parts; ++p) {
        std::fill(time, time + n, 0.0);
        // FFTW leaves its transforms unscaled, so a forward and inverse pair multiplies by n (128
        // for blocks of 64). Dividing the taps by n here cancels that once, outside the timed
        // loop. The upper half of time stays zero as padding.
        for (std::size_t i = 0; i < b && p * b + i < taps; ++i) time[i] = h[p * b + i] / static_cast<double>(n);
        fftw_execute(forward);
        std::copy(reinterpret_cast<std::complex<double>*>(spectrum),
                  reinterpret_cast<std::complex<double>*>(spectrum) + bins, kernel.begin() + static_cast<std::ptrdiff_t>(p * bins));
    }
    std::vector<std::complex<double>> ring(parts * bins);
    std::vector<double> input(n, 0.0);  // previous block, then this one
    const std::vector<double> x = noise(static_cast<std::int64_t>(b), 2);
    std::vector<double> y(b);
    std::size_t head = 0;
    for (auto _ : state) {
        std::copy(input.begin() + static_cast<std::ptrdiff_t>(b), input.end(), input.begin());
        std::copy(x.begin(), x.end(), input.begin() + static_cast<std::ptrdiff_t>(b));
        std::copy(input.begin(), input.end(), time);
        fftw_execute(forward);
        // Stepping backwards puts the spectrum from p blocks ago at slot head + p, modulo parts.
        // With 16 parts the first block goes to slot 15 and the second to 14, where p = 1 finds
        // slot 15 again.
        head = head == 0 ? parts - 1 : head - 1;
        std::copy(reinterpret_cast<std::complex<double>*>(spectrum),
                  reinterpret_cast<std::complex<double>*>(spectrum) + bins, ring.begin() + static_cast<std::ptrdiff_t>(head * bins));
        auto* acc = reinterpret_cast<std::complex<double>*>(sum);
        std::fill(acc, acc + bins, std::complex<double>());
        for (std::size_t p = 0; p < parts; ++p) {
            const std::complex<double>* in = ring.data() + ((head + p) % parts) * bins;
            const std::complex<double>* k = kernel.data() + p * bins;
            for (std::size_t i = 0; i < bins; ++i) {
                acc[i] = {acc[i].real() + in[i].real() * k[i].real() - in[i].imag() * k[i].imag(),
                          acc[i].imag() + in[i].real() * k[i].imag() + in[i].imag() * k[i].real()};
            }
        }
        fftw_execute(inverse);
        // Circular wrap-around spoils only the first half of the result, because each partition
        // holds at most b taps; the last b points are the finished output.
        std::copy(time + b, time + n, y.begin());
        benchmark::DoNotOptimize(y.data());
    }
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(time);
    fftw_free(spectrum);
    fftw_free(sum);
    perSample(state, static_cast<std::int64_t>(b));
}

void kernelsAndLatencies(benchmark::internal::Benchmark* b) {
    for (std::int64_t latency : {64, 512}) {
        // The order matters: the benchmarks read taps from range(0) and latency from range(1).
        for (std::int64_t taps = 1024; taps <= 65536; taps *= 2) b->Args({taps, latency});
    }
}

BENCHMARK(BM_ConvolverPartitioned)->Apply(kernelsAndLatencies);
BENCHMARK(BM_ConvolverDirectFIR)->Apply(kernelsAndLatencies);
BENCHMARK(BM_ConvolverFFTW)->Apply(kernelsAndLatencies);

}  // namespace
