#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <string>

#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/CWindowRenderer.h"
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
// (the UI thread and a fixed number of render threads).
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

// The same redraw with the render threads the paint pass picks on a
// machine of 1, 4, 8 or 22 processors.
void BM_PaintPassFullRepaint(benchmark::State& state) {
    test::CViewScene scene(benchScene(), 1000, 600);
    scene.system().setProcessorCount(static_cast<std::int32_t>(state.range(0)));
    if (!scene.loadError.empty() || !scene.render(1.0, -1).empty()) {
        state.SkipWithError("the scene does not load");
        return;
    }
    for (auto _ : state) {
        scene.invalidateAll();
        if (!scene.render(1.0, -1).empty()) state.SkipWithError("a frame failed");
    }
    state.counters["workers"] = scene.window()->lastPaintWorkers;
}
BENCHMARK(BM_PaintPassFullRepaint)->Arg(1)->Arg(4)->Arg(8)->Arg(22)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame after a change of scale, where every layer of the tree is
// rescaled once (the prepare stage gets no worker with 1 processor, up to
// 2 with 8). Each iteration uses a scale never seen before.
void BM_ViewTreeFrameAfterScaleChange(benchmark::State& state) {
    test::CViewScene scene(benchScene(), 1000, 600);
    scene.system().setProcessorCount(static_cast<std::int32_t>(state.range(0)));
    if (!scene.loadError.empty() || !scene.render(1.5, -1).empty()) {
        state.SkipWithError("the scene does not load");
        return;
    }
    double scale = 1.5;
    for (auto _ : state) {
        scale += 1.0 / 1024;
        if (!scene.render(scale, -1).empty()) state.SkipWithError("a frame failed");
    }
}
BENCHMARK(BM_ViewTreeFrameAfterScaleChange)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(40)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The editor left alone for 10 s of real time: its render timer ticks at
// 60 fps and finds nothing to draw. Reports the process's CPU time over
// the wall time, in percent of one core.
void BM_PaintPassIdleEditor(benchmark::State& state) {
    test::CViewScene scene(benchScene(), 1000, 600, platform::HeadlessWindowSystem::ClockMode::kReal);
    if (!scene.loadError.empty() || !scene.render(1.0, -1).empty()) {
        state.SkipWithError("the scene does not load");
        return;
    }
    const std::int32_t paints = scene.window()->paintCount;
    double cpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processSeconds();
        scene.system().advance(10000.0);
        cpu = processSeconds() - cpuStart;
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
    }
    state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
    state.counters["paints"] = scene.window()->paintCount - paints;
}
BENCHMARK(BM_PaintPassIdleEditor)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace qor
