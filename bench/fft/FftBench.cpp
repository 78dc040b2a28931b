// Forward + inverse real transforms of the engine against FFTW (plans made
// with FFTW_MEASURE), same data and alignment, in one run; prints the time
// ratio per order at the end. The spectrum products run beside the plain
// loops an FFTW user writes for them (FFTW has none), in GFLOP/s.
// Usage: fft_bench [--level=N] [benchmark flags]
#include "fft/fft_internal.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Times in-place round trips of the engine against FFTW for orders 6 to 22, an order being the
// base-2 logarithm of the length (64 to 4194304 points), and the engine's spectrum products
// against hand-written loops. main settles the dispatch level, registers the benchmarks and runs
// them through RatioReporter. The reporter finds its tables by parsing the benchmark names, so the
// registered names and their first argument must keep matching what it looks for. printRatios
// reads those tables and so has to come after the run.
constexpr int kMinOrder = 6, kMaxOrder = 22;

std::vector<double> signal(size_t n)
{
    // The fixed seed yields the same sequence on each call, which is what gives both libraries
    // identical input.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> v(n);
    for (double& x : v)
        x = d(rng);
    return v;
}

// Both libraries get 64-byte aligned buffers.
struct Block {
    // The 64 spare bytes leave room for moving p up by at most 63. p points into this vector's
    // storage, so a copied Block would still refer to the original's buffer.
    std::vector<unsigned char> raw;
    double* p;
    explicit Block(size_t n) : raw(n * sizeof(double) + 64)
    {
        // Adding 63 and clearing the low six bits rounds up to a multiple of 64: an address ending
        // in 0x10 moves to 0x40, one ending in 0x40 stays.
        p = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(raw.data()) + 63) & ~uintptr_t(63));
    }
};

void BM_Engine(benchmark::State& state)
{
    const int order = int(state.range(0));
    const size_t N = size_t(1) << order;
    int specBytes = 0, initBytes = 0, workBytes = 0;
    if (fftGetSize(order, fftNoScale, 1, &specBytes, &initBytes, &workBytes) != fftOk) {
        state.SkipWithError("order not available");
        return;
    }
    std::vector<unsigned char> specMem(static_cast<size_t>(specBytes));
    // The extra byte keeps the vector non-empty when the reported size is 0, since data() of an
    // empty vector may be null.
    std::vector<unsigned char> initMem(static_cast<size_t>(initBytes) + 1);
    std::vector<unsigned char> work(static_cast<size_t>(workBytes) + 1);
    // The spec is placed inside specMem, so that vector has to outlive the transforms and the spec
    // needs no release of its own.
    fftSpec* spec = nullptr;
    fftInit(&spec, order, fftNoScale, 1, specMem.data(), initMem.data());
    Block data(N);
    const std::vector<double> x = signal(N);
    std::memcpy(data.p, x.data(), N * sizeof(double));
    for (auto _ : state) {
        fftForward(data.p, data.p, spec, work.data());
        fftInverse(data.p, data.p, spec, work.data());
        // Nothing reads the results, so these two calls keep the compiler from dropping work as
        // dead.
        benchmark::DoNotOptimize(data.p[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(N));
}

void BM_Fftw(benchmark::State& state)
{
    const int order = int(state.range(0));
    const size_t N = size_t(1) << order;
    // FFTW writes N/2 + 1 complex bins, hence N + 2 doubles: 33 bins or 66 doubles for N = 64.
    Block in(N), spec(N + 2);
    fftw_plan fwd = fftw_plan_dft_r2c_1d(int(N), in.p, reinterpret_cast<fftw_complex*>(spec.p), FFTW_MEASURE);
    // The inverse plan may overwrite its input spectrum; that does no harm here because the next
    // forward transform refills it.
    fftw_plan inv = fftw_plan_dft_c2r_1d(int(N), reinterpret_cast<fftw_complex*>(spec.p), in.p, FFTW_MEASURE);
    // Planning with FFTW_MEASURE overwrites the arrays, so the signal is copied in only after both
    // plans exist.
    const std::vector<double> x = signal(N);
    std::memcpy(in.p, x.data(), N * sizeof(double));
    for (auto _ : state) {
        fftw_execute(fwd);
        fftw_execute(inv);
        benchmark::DoNotOptimize(in.p[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(N));
    fftw_destroy_plan(fwd);
    fftw_destroy_plan(inv);
}

// Spectrum products on n complex pairs: 6 flops a pair for the product,
// 8 for the multiply-accumulate.
void BM_EngineMulPacked(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    Block a(2 * n), b(2 * n), d(2 * n);
    const std::vector<double> x = signal(2 * n);
    std::memcpy(a.p, x.data(), 16 * n);
    std::memcpy(b.p, x.data(), 16 * n);
    for (auto _ : state) {
        // The length here counts doubles, 2n, whereas fftMulAddComplex takes the number of complex
        // pairs.
        fftMulPacked(a.p, b.p, d.p, int(2 * n));
        benchmark::ClobberMemory();
    }
    state.counters["GFLOPs"] = benchmark::Counter(6.0 * double(n) * double(state.iterations()) * 1e-9,
                                                  benchmark::Counter::kIsRate);
}

void BM_LoopMulPacked(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    Block a(2 * n), b(2 * n), d(2 * n);
    const std::vector<double> x = signal(2 * n);
    std::memcpy(a.p, x.data(), 16 * n);
    std::memcpy(b.p, x.data(), 16 * n);
    for (auto _ : state) {
        // The first pair holds two separate real values, the DC and Nyquist bins of a packed real
        // spectrum, so each is multiplied alone and the complex loop starts at index 2.
        d.p[0] = a.p[0] * b.p[0];
        d.p[1] = a.p[1] * b.p[1];
        for (size_t i = 2; i < 2 * n; i += 2) {
            const double ar = a.p[i], ai = a.p[i + 1], br = b.p[i], bi = b.p[i + 1];
            // For example (1 + 2i)(3 + 4i) gives 3 - 8 = -5 here and 6 + 4 = 10 for the imaginary
            // part.
            d.p[i] = ar * br - ai * bi;
            d.p[i + 1] = ai * br + ar * bi;
        }
        benchmark::ClobberMemory();
    }
    state.counters["GFLOPs"] = benchmark::Counter(6.0 * double(n) * double(state.iterations()) * 1e-9,
                                                  benchmark::Counter::kIsRate);
}

void BM_EngineMulAdd(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    Block a(2 * n), b(2 * n), d(2 * n);
    const std::vector<double> x = signal(2 * n);
    std::memcpy(a.p, x.data(), 16 * n);
    std::memcpy(b.p, x.data(), 16 * n);
    // The product is added to d on each iteration, so it needs a defined starting value.
    std::memset(d.p, 0, 16 * n);
    for (auto _ : state) {
        fftMulAddComplex(a.p, b.p, d.p, int(n));
        benchmark::ClobberMemory();
    }
    state.counters["GFLOPs"] = benchmark::Counter(8.0 * double(n) * double(state.iterations()) * 1e-9,
                                                  benchmark::Counter::kIsRate);
}

void BM_LoopMulAdd(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    Block a(2 * n), b(2 * n), d(2 * n);
    const std::vector<double> x = signal(2 * n);
    std::memcpy(a.p, x.data(), 16 * n);
    std::memcpy(b.p, x.data(), 16 * n);
    std::memset(d.p, 0, 16 * n);
    for (auto _ : state) {
        for (size_t i = 0; i < 2 * n; i += 2) {
            const double ar = a.p[i], ai = a.p[i + 1], br = b.p[i], bi = b.p[i + 1];
            d.p[i] += ar * br - ai * bi;
            d.p[i + 1] += ai * br + ar * bi;
        }
        benchmark::ClobberMemory();
    }
    state.counters["GFLOPs"] = benchmark::Counter(8.0 * double(n) * double(state.iterations()) * 1e-9,
                                                  benchmark::Counter::kIsRate);
}

// Collects the per-iteration times to print the ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Aggregate rows such as mean or median are not single measurements, and failed runs
            // carry no usable time.
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            const std::string name = r.benchmark_name();
            const size_t slash = name.find('/');
            // "BM_Engine/12" yields 12, and stoi stops at any later suffix. A name without a slash
            // would make slash + 1 wrap to 0 and stoi throw, so each benchmark needs an argument.
            const int order = std::stoi(name.substr(slash + 1));
            // This test must precede the prefix test below, because "BM_EngineMulPacked" also
            // begins with "BM_Engine". For products, the parsed number is the pair count.
            if (name.find("Mul") != std::string::npos) {
                const auto it = r.counters.find("GFLOPs");
                if (it != r.counters.end()) {
                    // A new entry starts at 0.0, so the first rate replaces it and later
                    // repetitions can only raise it.
                    double& best = products_[name.substr(0, slash)][order];
                    best = std::max(best, double(it->second));
                }
                continue;
            }
            // With repetitions the fastest run counts: other load only slows.
            auto& table = name.rfind("BM_Engine", 0) == 0 ? engine_ : fftw_;
            // The value is in the run's time unit, nanoseconds by default, which the printed
            // column headings rely on.
            const double t = r.GetAdjustedRealTime();
            const auto it = table.find(order);
            if (it == table.end() || t < it->second)
                table[order] = t;
        }
    }
    void printRatios()
    {
        std::printf("\nforward + inverse, engine time / FFTW time (below 1 = engine faster), level %d\n",
                    fftGetDispatchLevel());
        std::printf("%5s %14s %14s %8s\n", "order", "engine ns", "fftw ns", "ratio");
        for (const auto& [order, t] : engine_) {
            const auto it = fftw_.find(order);
            // An order measured on one side only, for instance under a benchmark filter, has no
            // ratio and is left out.
            if (it == fftw_.end())
                continue;
            std::printf("%5d %14.1f %14.1f %8.3f\n", order, t, it->second, t / it->second);
        }
        std::printf("\nspectrum products, GFLOP/s (engine / plain loop)\n");
        std::printf("%8s %10s %10s %10s %10s\n", "pairs", "mulPacked", "loop", "mulAdd", "loop");
        // Rows follow the engine's mulPacked results; a missing entry in another column is
        // inserted as 0 and prints 0.00. Inserting other keys into a std::map leaves the one being
        // iterated valid.
        for (const auto& [n, g] : products_["BM_EngineMulPacked"])
            std::printf("%8d %10.2f %10.2f %10.2f %10.2f\n", n, g, products_["BM_LoopMulPacked"][n],
                        products_["BM_EngineMulAdd"][n], products_["BM_LoopMulAdd"][n]);
    }

private:
    std::map<int, double> engine_, fftw_;
    std::map<std::string, std::map<int, double>> products_;
};

} // namespace

int main(int argc, char** argv)
{
    fftInitCpuDispatch();
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--level=", 8) == 0) {
            static const int codes[5] = {-1, 32, 33, 35, 70};
            // "--level=3" selects codes[3], which is 35. Text that is not a number becomes 0 and,
            // like other values outside 1 to 4, leaves the detected level in place.
            const int level = std::atoi(argv[i] + 8);
            if (level >= 1 && level <= 4)
                fftSelectCpuDispatch(codes[level]);
            // The option is withheld from the list handed to the benchmark library, which does not
            // know it.
            continue;
        }
        args.push_back(argv[i]);
    }
    int n = int(args.size());
    for (int order = kMinOrder; order <= kMaxOrder; ++order) {
        benchmark::RegisterBenchmark("BM_Engine", BM_Engine)->Arg(order);
        benchmark::RegisterBenchmark("BM_Fftw", BM_Fftw)->Arg(order);
    }
    // A pair takes 16 bytes, so each array ranges from 4 KiB to 16 MiB.
    for (int pairs : {256, 4096, 65536, 1 << 20}) {
        benchmark::RegisterBenchmark("BM_EngineMulPacked", BM_EngineMulPacked)->Arg(pairs);
        benchmark::RegisterBenchmark("BM_LoopMulPacked", BM_LoopMulPacked)->Arg(pairs);
        benchmark::RegisterBenchmark("BM_EngineMulAdd", BM_EngineMulAdd)->Arg(pairs);
        benchmark::RegisterBenchmark("BM_LoopMulAdd", BM_LoopMulAdd)->Arg(pairs);
    }
    // Initialize removes the flags it recognises and updates n, so it takes the filtered list
    // rather than argv.
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
