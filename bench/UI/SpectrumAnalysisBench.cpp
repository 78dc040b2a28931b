// Spectrum of a sample file: 60 s of stereo at 48 kHz, N 4096, overlap 0.5,
// peak and average, with the samples already in memory so that only the
// analysis is measured. The yardstick is a plain FFTW loop (FFTW_MEASURE)
// over the same frames and window; the goal is at most 1.3 times its time.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Audio/CAudioVizData.h"
#include "Audio/Processes/SpectrumWindow.h"
#include "Core/CError.h"
#include "Other/CWaveFileBase.h"
#include "UI/CSpectrumAnalysis.h"

namespace qor::bench {
namespace {

constexpr double kRate = 48000.0;
constexpr std::int64_t kFrames = 60 * 48000;
constexpr std::int32_t kN = 4096;
constexpr std::int32_t kHop = kN / 2;

// Two channels, a 440 Hz and a 997 Hz sine with a little noise, built once on the first call and
// shared by both benchmarks. The noise starts from a fixed seed, so every run analyses the same
// signal.
const std::vector<std::vector<double>>& music() {
    static const std::vector<std::vector<double>> channels = [] {
        std::vector<std::vector<double>> c(2, std::vector<double>(kFrames));
        std::uint32_t noise = 1;
        for (std::int64_t i = 0; i < kFrames; ++i) {
            noise = noise * 1664525u + 1013904223u;
            // The upper 24 bits divided by 2^24 give 0 up to just under 1, which becomes noise
            // between -0.025 and 0.025. Overflow in the unsigned step above simply wraps.
            const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.05;
            c[0][i] = 0.4 * std::sin(2 * M_PI * 440.0 * i / kRate) + n;
            c[1][i] = 0.3 * std::sin(2 * M_PI * 997.0 * i / kRate) - n;
        }
        return c;
    }();
    return channels;
}

// The file's samples from memory, in the blocks a file reader delivers.
class CMemoryWave : public CWaveFileBase {
public:
    CMemoryWave() {
        mFormat.sampleRate = kRate;
        mFormat.channels = 2;
        mFormat.frameCount = kFrames;
    }
    // Delivers at most frames samples per channel and moves on by that many. The end is reported
    // as -1 with no error, on the call after the last data. With blocks of 4096, 703 full ones are
    // followed by one of 512, then -1.
    CError* readSamples(double* const* buffers, std::int32_t frames, std::int32_t& framesRead) override {
        const std::int64_t left = kFrames - mPosition;
        if (left <= 0) {
            framesRead = -1;
            return nullptr;
        }
        // The minimum is taken in 64 bits, and the result fits in 32 because it never exceeds
        // frames.
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(left, frames));
        for (int c = 0; c < 2; ++c) std::copy_n(music()[c].begin() + mPosition, n, buffers[c]);
        mPosition += n;
        framesRead = n;
        return nullptr;
    }

private:
    // Counted in frames and never rewound, so a reader is good for one pass.
    std::int64_t mPosition = 0;
};

void BM_SpectrumAnalysisOfSampleFile(benchmark::State& state) {
    // Builds the signal now, so that the first timed iteration does not pay for it.
    music();
    CSpectrumAnalysis::Settings settings;
    settings.mode = static_cast<std::int32_t>(state.range(0));
    settings.fftSize = kN;
    settings.overlap = 0.5;
    for (auto _ : state) {
        // Each iteration needs a new reader, as the previous one has been read to its end.
        CMemoryWave reader;
        CAudioVizDataSpectrum result;
        CSpectrumAnalysis::Outcome outcome;
        CError* error = CSpectrumAnalysis::accumulate(nullptr, reader, nullptr, settings, nullptr, result, outcome);
        // An analysis that stops early without an error also counts as failed, since its time
        // would cover only part of the file.
        if (error || !outcome.complete) {
            CError::destroy(error);
            state.SkipWithError("analysis failed");
            return;
        }
        benchmark::DoNotOptimize(result.getValues()[1]);
    }
}
BENCHMARK(BM_SpectrumAnalysisOfSampleFile)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same frames straight from the arrays: window, transform, magnitudes.
void BM_SpectrumAnalysisFFTWLoop(benchmark::State& state) {
    const auto& x = music();
    // Argument 1 keeps the maximum and 2 the average, in step with the mode of the benchmark
    // above.
    const bool peak = state.range(0) == 1;
    std::vector<double> window(kN);
    buildSpectrumWindow(0, window.data(), kN);
    double* in = fftw_alloc_real(kN);
    // A real transform of 4096 samples yields 2049 distinct bins, from 0 to kN / 2.
    fftw_complex* out = fftw_alloc_complex(kN / 2 + 1);
    // Planning with FFTW_MEASURE overwrites both arrays, so it comes before any samples are put
    // in.
    fftw_plan plan = fftw_plan_dft_r2c_1d(kN, in, out, FFTW_MEASURE);
    std::vector<double> acc(kN / 2 + 1);
    // 2,880,000 / 2048 is 1406 whole hops, plus one for the tail: 1407 frames.
    const std::int64_t analyses = kFrames / kHop + 1;
    for (auto _ : state) {
        std::fill(acc.begin(), acc.end(), 0.0);
        for (std::int64_t j = 1; j <= analyses; ++j) {
            // The first frame starts at -2048 and the last ends 1,536 samples past the signal; the
            // loop below fills both overhangs with zeros.
            const std::int64_t start = j * kHop - kN;
            for (int c = 0; c < 2; ++c) {
                for (std::int32_t i = 0; i < kN; ++i) {
                    const std::int64_t t = start + i;
                    in[i] = window[i] * (t >= 0 && t < kFrames ? x[c][t] : 0.0);
                }
                fftw_execute(plan);
                for (std::int32_t k = 0; k <= kN / 2; ++k) {
                    const double m = std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]);
                    // Both channels go into the same bins, so the peak is the larger of the two
                    // and the sum covers 2 * 1407 = 2814 spectra, the divisor used below.
                    acc[k] = peak ? std::max(acc[k], m) : acc[k] + m;
                }
            }
        }
        if (!peak) {
            for (double& v : acc) v /= static_cast<double>(2 * analyses);
        }
        benchmark::DoNotOptimize(acc[1]);
    }
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
}
BENCHMARK(BM_SpectrumAnalysisFFTWLoop)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qor::bench
