// A response graph's frame: 1000 × 400 units at scale 1 with eleven
// colorized, filled bands, the level-weighted current band and the sum
// (drawn twice in the weighted mode): 14 curves. Drawn by the UI thread
// alone; reported, no goal.
#include <benchmark/benchmark.h>

#include <string>

#include "UI/Controls/CGraph.h"
#include "UI/Headless/GraphSceneSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

constexpr double kWidth = 1000, kHeight = 400;

// Argument 0: the curves are kept (colours, draw records and drawing);
// 1: the response changed, so the curves are rebuilt first.
void BM_GraphPrepareAndRender(benchmark::State& state) {
    const bool rebuild = state.range(0) != 0;
    test::registerGraphCreators();
    const std::string body =
        test::graphServices(11) +
        test::graphElement("graph", R"(placement="overlay" width="1000" height="400")",
                           R"(is-use-weights="1" brush-size-weighted="2" weighted-color="/Gold" )"
                           R"(colorized-bands-opacity-damping="0.5")");
    test::CViewScene scene(test::sceneDocument(body, kWidth, kHeight), kWidth, kHeight);
    auto* graph = dynamic_cast<CGraph*>(scene.view("win.graph"));
    if (!scene.loadError.empty() || !graph || !scene.render(1.0, 0).empty()) {
        state.SkipWithError("the scene does not load");
        return;
    }
    for (auto _ : state) {
        if (rebuild && graph->onFilterResponseChange()) state.SkipWithError("no rebuild");
        scene.invalidateAll();
        if (!scene.render(1.0, 0).empty()) state.SkipWithError("a frame failed");
    }
    state.counters["curves"] = graph->curves().count;
    state.counters["records"] = graph->drawRecords().count;
}
BENCHMARK(BM_GraphPrepareAndRender)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qor
