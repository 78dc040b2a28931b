// The compressor through the test host's library: stereo pink noise at
// −10 dBFS RMS, 48 kHz, 512-sample blocks of 64-bit samples, −20 dB at 4:1,
// for each oversampling setting. "x real time" is audio time over CPU time
// of the calling thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "CHostPlugin.h"
#include "CPinkNoise.h"
#include "CVST3Module.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr std::int32_t kBlock = 512;
constexpr double kRate = 48000.0;
constexpr std::int32_t kNoiseBlocks = 94;  // one second, cycled

ParamID findParam(IEditController* controller, const char* title) {
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        std::int32_t c = 0;
        while (title[c] && info.title[c] == static_cast<TChar>(title[c])) ++c;
        if (!title[c] && !info.title[c]) return info.id;
    }
    return kNoParamId;
}

bool queueText(qorhost::CHostPlugin& plugin, const char* title, const char* text) {
    const ParamID id = findParam(plugin.controller(), title);
    TChar wide[64] = {};
    for (std::int32_t i = 0; text[i] && i < 63; ++i) wide[i] = static_cast<TChar>(text[i]);
    ParamValue value = 0.0;
    if (id == kNoParamId || plugin.controller()->getParamValueByString(id, wide, value) != kResultOk) return false;
    int32 index = 0;
    return plugin.changes().queueFor(id)->addPoint(0, value, index) == kResultOk;
}

// One setting of the compressor: the oversampling text and, where given, one
// more parameter set by its text.
struct CSetting {
    const char* label;
    const char* oversampling;
    const char* title;
    const char* text;
};

void runCompressor(benchmark::State& state, const CSetting& setting) {
    qorhost::CVST3Module module;
    std::string error;
    if (!module.load(QOR_VST3_PRODUCT, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        qorhost::CHostPlugin plugin;
        if (!plugin.create(module.factory(), error) ||
            (plugin.arrange({SpeakerArr::kStereo}, {SpeakerArr::kStereo}),
             !plugin.start(kRate, kBlock, true, false, error))) {
            state.SkipWithError(error.c_str());
            return;
        }
        if (!queueText(plugin, "Thresh", "-20") || !queueText(plugin, "Ratio", "4") ||
            !queueText(plugin, "Oversmp", setting.oversampling) ||
            (setting.title && !queueText(plugin, setting.title, setting.text))) {
            state.SkipWithError("parameters");
            return;
        }
        // The values derived from these (slope, oversampling) follow on the
        // main thread's next timer.
        plugin.process(kBlock);
        plugin.host().runFor(std::chrono::milliseconds(50));
        qorhost::CPinkNoise noise;
        const std::vector<double> samples = noise.take(static_cast<std::size_t>(kNoiseBlocks) * kBlock * 2, -10.0);
        std::int32_t block = 0;
        auto feed = [&] {
            const double* at = samples.data() + static_cast<std::size_t>(block) * kBlock * 2;
            plugin.setInput(0, 0, at, kBlock);
            plugin.setInput(0, 1, at + kBlock, kBlock);
            block = (block + 1) % kNoiseBlocks;
        };
        for (std::int32_t warm = 0; warm < 2 * kNoiseBlocks; ++warm) {
            feed();
            plugin.process(kBlock);
        }
        for (auto _ : state) {
            feed();
            plugin.process(kBlock);
        }
        state.counters["x real time"] = benchmark::Counter(
            static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
        state.SetLabel(setting.label);
        plugin.stop();
    }
    std::string ignored;
    (void)module.unload(ignored);
}

void BM_CompressorProcess(benchmark::State& state) {
    static const char* const kOversampling[] = {"Auto", "1x", "2x", "4x", "8x"};
    const char* text = kOversampling[state.range(0)];
    runCompressor(state, {text, text, nullptr, nullptr});
}

// The settings whose cost is held against plain 1x processing: automatic
// makeup (its second gain computer), and Bypass once its crossfade is over
// (the warm-up is far longer), each at 1x and 4x.
void BM_CompressorModes(benchmark::State& state) {
    static const CSetting kSettings[] = {
        {"1x", "1x", nullptr, nullptr},          {"1x Auto", "1x", "Auto", "On"},
        {"1x Bypass", "1x", "Bypass", "On"},     {"4x", "4x", nullptr, nullptr},
        {"4x Auto", "4x", "Auto", "On"},         {"4x Bypass", "4x", "Bypass", "On"},
    };
    runCompressor(state, kSettings[state.range(0)]);
}

BENCHMARK(BM_CompressorProcess)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_CompressorModes)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
