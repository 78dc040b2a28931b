// Per-block cost of the plug-in core on an instance built from the product's
// shared document (the compressor graph at its defaults): stereo, 64, 512
// and 4096 samples, 32- and 64-bit host buffers, with or without a host
// parameter event ("Makeup") in the middle of each block, near-silent noise
// on as the product has it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Core/CConsole.h"
#include "ProductInstance.h"

namespace qor::bench {
namespace {

constexpr std::int32_t kMakeupIndex = 14;

class CQuietConsole : public CConsole {
public:
    void clear() override {}
    void write(const char*) override {}
};

// The instance, made once for every benchmark of this program.
CAudioWrapper* instance() {
    static CAudioWrapper* core = [] {
        static CQuietConsole console;
        CConsole::install(&console);
        CAudioWrapper* made = product::makeInstance();
        if (!made) std::abort();
        made->setSampleRate(48000.0);
        made->setChannelCounts(2, 0, 2);
        made->startProcessing();
        made->applyInputLayout();
        return made;
    }();
    return core;
}

void WrapperBlock(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const bool is64 = state.range(1) != 0;
    const bool event = state.range(2) != 0;
    CAudioWrapper* core = instance();
    core->setInputFormat(is64, false);
    core->setOutputFormat(is64, false);
    const auto frames = static_cast<std::size_t>(n);
    std::vector<double> doubles(4 * frames, 0.25);
    std::vector<float> floats(4 * frames, 0.25f);
    void* in[2];
    void* out[2];
    for (std::size_t c = 0; c < 2; ++c) {
        in[c] = is64 ? static_cast<void*>(doubles.data() + c * frames) : static_cast<void*>(floats.data() + c * frames);
        out[c] = is64 ? static_cast<void*>(doubles.data() + (2 + c) * frames)
                      : static_cast<void*>(floats.data() + (2 + c) * frames);
    }
    double makeup = 0.5;
    for (auto _ : state) {
        if (event) core->addEvent({n / 2, CAudioWrapper::kHostParamEvent, kMakeupIndex, makeup});
        makeup = 1.0 - makeup;
        core->processBlock(in, out, n);
        benchmark::DoNotOptimize(out[0]);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(WrapperBlock)
    ->ArgNames({"samples", "64bit", "event"})
    ->ArgsProduct({{64, 512, 4096}, {0, 1}, {0, 1}});

}  // namespace
}  // namespace qor::bench
