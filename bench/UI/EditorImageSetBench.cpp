// The editor's generated image sets: loading all of them as the module's
// start does, and making the knobs' scaled copies.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Core/CError.h"
#include "Core/CString.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "UI/Headless/EditorImageSetsSupport.h"

namespace {

using namespace qor;

using Sets = std::vector<std::unique_ptr<CImageSet>>;

bool loadAll(const std::vector<std::string>& names, Sets& sets) {
    sets.clear();
    for (const std::string& name : names) {
        sets.emplace_back(new CImageSet);
        if (CError* error = sets.back()->load(CString(test::editorImageSetResource(name).c_str()))) {
            CError::destroy(error);
            return false;
        }
    }
    return true;
}

double residentMegabytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// All 27 sets from their embedded bytes: decompression and the layer
// records (pixels stay in place in the payloads).
void BM_LoadAllEditorImageSets(benchmark::State& state) {
    const std::vector<std::string>& names = test::editorImageSetNames();
    // Measured at the first run only: later runs reuse the memory freed before.
    struct Footprint {
        bool loaded;
        double residentMB, payloadMB;
    };
    static const Footprint footprint = [&names] {
        Sets first;
        const double before = residentMegabytes();
        const bool loaded = loadAll(names, first);
        double payload = 0;
        for (const auto& set : first) payload += set->payload.size();
        return Footprint{loaded, residentMegabytes() - before, payload / (1024.0 * 1024.0)};
    }();
    if (!footprint.loaded) {
        state.SkipWithError("an image set does not load");
        return;
    }
    state.counters["resident_MB"] = footprint.residentMB;
    state.counters["payload_MB"] = footprint.payloadMB;
    Sets sets;
    for (auto _ : state) {
        state.PauseTiming();
        sets.clear();
        state.ResumeTiming();
        loadAll(names, sets);
        benchmark::DoNotOptimize(sets.data());
    }
}
BENCHMARK(BM_LoadAllEditorImageSets)->Unit(benchmark::kMillisecond);

// Every layer of both knob sets copied to the argument / 100, as the first
// frame of an editor at that scale asks for them (fresh sets each time:
// copies are kept once made).
void BM_RescaleKnobSets(benchmark::State& state) {
    const double scale = state.range(0) / 100.0;
    const std::vector<std::string> names = {"knob3", "knob4"};
    test::editorImageSetNames();
    Sets sets;
    std::int64_t layers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!loadAll(names, sets)) {
            state.SkipWithError("a knob set does not load");
            return;
        }
        state.ResumeTiming();
        for (const auto& set : sets) {
            for (std::int32_t id = 0; id < set->imageCount(); ++id) {
                CImage* image = set->getImage(id);
                if (!image) continue;
                for (CImageLayer* layer : image->layers) {
                    benchmark::DoNotOptimize(layer->getScaled(scale));
                    ++layers;
                }
            }
        }
    }
    state.counters["layers"] = benchmark::Counter(static_cast<double>(layers), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RescaleKnobSets)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

}  // namespace
