#include <benchmark/benchmark.h>

#include <string>

#include "UI/Headless/CHeadlessRenderDriver.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

// 200 views on a 1000 × 600 window: fills, images of 2 to 4 layers
// (depths 1, 2 and 4), lines, every fifth view at opacity 0.5.
std::string benchScene() {
    std::string body;
    for (int i = 0; i < 200; ++i) {
        const int x = 10 + (i % 20) * 49;
        const int y = 10 + (i / 20) * 58;
        std::string attrs = "placement=\"overlay\" outer-border=\"L" + std::to_string(x) + " T" + std::to_string(y) +
                            "\" width=\"46\" height=\"54\" color-slots=\"/Gold|/Teal|/Red\" image-set=\"ui.images\"";
        switch (i % 4) {
            case 0: attrs += " color=\"Teal\" fill=\"220\""; break;
            case 1: attrs += " image=\"" + std::to_string(1 + i / 4 % 3) + "\" image-align=\"0 0\""; break;
            case 2: attrs += " color=\"Gold\" lines=\"2 2 44 2 2 2 2 50 2 50 44 50 44 2 44 50 4 27 42 27\""; break;
            default:
                attrs += " color=\"Blue\" fill=\"255\" image=\"" + std::to_string(1 + i / 4 % 3) +
                         "\" image-align=\"1 1\"";
        }
        if (i % 5 == 0) attrs += " opacity=\"0.5\"";
        body += "<test:draw-view name=\"v" + std::to_string(i) + "\" " + attrs + "/>";
    }
    return test::sceneDocument(body, 1000, 600);
}

// A whole redraw of the window at scale 1 by 1, 2, 4 or 8 drawing threads
// (the caller and its workers).
void BM_ViewTreeFullRedraw(benchmark::State& state) {
    const auto threads = static_cast<std::int32_t>(state.range(0));
    test::CViewScene scene(benchScene(), 1000, 600);
    if (!scene.loadError.empty() || !scene.render(1.0, threads - 1).empty()) {
        state.SkipWithError("the scene does not load");
        return;
    }
    for (auto _ : state) {
        scene.invalidateAll();
        if (!scene.render(1.0, threads - 1).empty()) state.SkipWithError("a frame failed");
    }
    state.counters["sectors"] = scene.driver().lastSectorCount();
}
BENCHMARK(BM_ViewTreeFullRedraw)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The image-layer prepare stage of the frame after a change of scale: every
// layer of the tree is rescaled once, by the UI thread and up to 0 or 3
// workers (1 or 4 threads). Each iteration uses a scale never seen before.
void BM_ViewTreePrepareAfterScaleChange(benchmark::State& state) {
    const auto threads = static_cast<std::int32_t>(state.range(0));
    test::CViewScene scene(benchScene(), 1000, 600);
    if (!scene.loadError.empty() || !scene.render(1.5, threads - 1).empty()) {
        state.SkipWithError("the scene does not load");
        return;
    }
    double scale = 1.5;
    for (auto _ : state) {
        scale += 1.0 / 1024;
        if (!scene.render(scale, threads - 1).empty()) state.SkipWithError("a frame failed");
        state.SetIterationTime(scene.driver().lastPrepareSeconds());
    }
}
BENCHMARK(BM_ViewTreePrepareAfterScaleChange)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qor
