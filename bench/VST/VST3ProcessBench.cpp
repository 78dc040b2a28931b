// process through the test host's library, the way a host's audio thread
// calls it: stereo pink noise at 48 kHz in 512-sample blocks, 32-bit. The
// counter "x real time" is the block's duration over its processing time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "CHostPlugin.h"
#include "CPinkNoise.h"
#include "CVST3Module.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace {

constexpr std::int32_t kBlock = 512;
constexpr double kRate = 48000.0;

// Host automation on every parameter but the program: per block a ramp of
// kRampPoints points, a small swing around each default that crosses no
// step of a switch (the factor, a toggle), so the graph itself stays the one
// the plain run measures.
constexpr std::int32_t kRampPoints = 100;
constexpr double kSwing = 0.02;

struct CRamp {
    Steinberg::Vst::ParamID id;
    double centre;
    double swing;
};

std::vector<CRamp> rampsOf(qorhost::CHostPlugin& plugin) {
    using namespace Steinberg::Vst;
    std::vector<CRamp> ramps;
    IEditController* controller = plugin.controller();
    for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != Steinberg::kResultOk) continue;
        if (info.flags & ParameterInfo::kIsProgramChange) continue;
        const double centre = info.defaultNormalizedValue;
        // Switches and the ends of a range keep their value: the points still
        // arrive, but nothing switches.
        const bool free = info.stepCount == 0 && centre >= kSwing && centre <= 1.0 - kSwing;
        ramps.push_back({info.id, centre, free ? kSwing : 0.0});
    }
    return ramps;
}

void queueRamps(qorhost::CHostPlugin& plugin, const std::vector<CRamp>& ramps, std::int64_t block) {
    plugin.changes().clear();
    for (const CRamp& r : ramps) {
        auto* queue = plugin.changes().queueFor(r.id);
        if (!queue) continue;
        for (std::int32_t k = 0; k < kRampPoints; ++k) {
            // Up on even blocks, down on odd ones.
            const double x = static_cast<double>(k) / (kRampPoints - 1);
            const double t = block % 2 == 0 ? x : 1.0 - x;
            Steinberg::int32 index = 0;
            queue->addPoint(k * kBlock / kRampPoints, r.centre + r.swing * (2.0 * t - 1.0), index);
        }
    }
}

void processBlocks(benchmark::State& state, const char* bundle, bool automated = false) {
    qorhost::CVST3Module module;
    std::string error;
    if (!module.load(bundle, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        qorhost::CHostPlugin plugin;
        if (!plugin.create(module.factory(), error) ||
            (plugin.arrange({Steinberg::Vst::SpeakerArr::kStereo}, {Steinberg::Vst::SpeakerArr::kStereo}),
             !plugin.start(kRate, kBlock, false, false, error))) {
            state.SkipWithError(error.c_str());
            return;
        }
        qorhost::CPinkNoise noise;
        std::vector<double> samples(kBlock);
        for (std::int32_t c = 0; c < plugin.inputChannels(0); ++c) {
            for (double& s : samples) s = 0.5 * noise.next();
            plugin.setInput(0, c, samples.data(), kBlock);
        }
        const std::vector<CRamp> ramps = automated ? rampsOf(plugin) : std::vector<CRamp>{};
        std::int64_t block = 0;
        for (std::int32_t warm = 0; warm < 16; ++warm) {
            if (automated) queueRamps(plugin, ramps, block++);
            plugin.process(kBlock);
        }
        if (automated) {
            // Filling the host's queues is the host's cost, kept out of the timing.
            for (auto _ : state) {
                state.PauseTiming();
                queueRamps(plugin, ramps, block++);
                state.ResumeTiming();
                plugin.process(kBlock);
            }
        } else {
            for (auto _ : state) plugin.process(kBlock);
        }
        state.counters["x real time"] = benchmark::Counter(
            static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
        plugin.stop();
    }
    std::string ignored;
    (void)module.unload(ignored);
}

void BM_VST3ProcessFixture(benchmark::State& state) { processBlocks(state, QOR_VST3_FIXTURE); }
void BM_VST3ProcessProduct(benchmark::State& state) { processBlocks(state, QOR_VST3_PRODUCT); }

// Every host parameter automated with 100-point ramps per block.
void BM_VST3ProcessProductAutomated(benchmark::State& state) { processBlocks(state, QOR_VST3_PRODUCT, true); }

BENCHMARK(BM_VST3ProcessFixture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VST3ProcessProduct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VST3ProcessProductAutomated)->Unit(benchmark::kMicrosecond);

}  // namespace
