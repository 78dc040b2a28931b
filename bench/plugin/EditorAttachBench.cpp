// The product's editor from the host's attach call to its first drawn frame,
// in process, with the real document and resources, at UI scale 1. Run it
// pinned to one core (taskset -c 0) for the single-core figure; the host
// window is opened and the view removed outside the timed span.
#include <benchmark/benchmark.h>

#include <chrono>

#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CWindowRenderer.h"

namespace {

using Clock = std::chrono::steady_clock;

class CAttachRun : public qor::test::CProductEditorFixture {
public:
    void TestBody() override {}
    void setUp() { SetUp(); }
    void tearDown() { TearDown(); }
    bool make() {
        makeEditor("1.0");
        return editor != nullptr;
    }
    // Seconds from attach to the first frame; negative when none came.
    double attachToFirstFrame() {
        std::string error;
        if (!hostWindow.openTopLevel(1400, 1000, "host", error)) return -1.0;
        const auto parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(hostWindow.id()));
        const auto start = Clock::now();
        if (editor->attached(parent, Steinberg::kPlatformTypeX11EmbedWindowID) != Steinberg::kResultOk) return -1.0;
        auto* window = dynamic_cast<qor::CWindowRenderer*>(editor->getWindowRenderer());
        const auto deadline = start + std::chrono::seconds(5);
        while (window && window->paintCount == 0 && Clock::now() < deadline) run(std::chrono::milliseconds(0));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const bool drawn = window && window->paintCount > 0;
        editor->removed();
        hostWindow.close();
        return drawn ? seconds : -1.0;
    }
};

void BM_EditorAttachToFirstFrame(benchmark::State& state) {
    if (qor::test::testDisplay().empty()) {
        state.SkipWithError("no X display (Xvfb)");
        return;
    }
    CAttachRun run;
    run.setUp();
    if (!run.make()) {
        state.SkipWithError("the editor could not be made");
        run.tearDown();
        return;
    }
    for (auto _ : state) {
        const double seconds = run.attachToFirstFrame();
        if (seconds < 0) {
            state.SkipWithError("no first frame");
            break;
        }
        state.SetIterationTime(seconds);
    }
    run.tearDown();
}

BENCHMARK(BM_EditorAttachToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
