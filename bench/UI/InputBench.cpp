#include <benchmark/benchmark.h>

#include <string>

#include "UI/CWindowRendererTestSupport.h"

namespace qor {
namespace {

// A 1000 × 600 editor of 200 views in a 20 × 10 grid, shown on the
// headless desktop.
std::string editorXml() {
    std::string body;
    for (int i = 0; i < 200; ++i) {
        const int x = 10 + (i % 20) * 49;
        const int y = 10 + (i / 20) * 58;
        body += "<test:view name=\"v" + std::to_string(i) + "\" placement=\"overlay\" outer-border=\"L" +
                std::to_string(x) + " T" + std::to_string(y) + "\" width=\"46\" height=\"54\"/>";
    }
    return test::rendererXml("main", "width=\"1000\" height=\"600\"", body);
}

// One pointer move dispatched by the window: the view under the pointer
// found, "mouse-move" delivered, the hover chain and hint moved to it.
// Moves alternate between two views, so every one changes the hover.
void BM_DispatchMouseMoveWithHover(benchmark::State& state) {
    test::CRendererTree tree(editorXml());
    CWindowRenderer* window = tree.window("main");
    if (!window || !window->isShown) {
        state.SkipWithError("the editor does not show");
        return;
    }
    const double* origin = window->getActualPos();
    CAttrMap args[2];
    const double xs[2] = {30, 520};
    for (int i = 0; i < 2; ++i) {
        args[i].setDouble("x", origin[0] + xs[i]);
        args[i].setDouble("y", origin[1] + 300);
    }
    int n = 0;
    for (auto _ : state) {
        if (CError* error = window->runEvent("mouse-move", args[n++ & 1])) {
            CError::destroy(error);
            state.SkipWithError("a move failed");
            break;
        }
    }
    state.counters["hover"] = static_cast<double>(tree.sharedData()->hoverChain.count());
}
BENCHMARK(BM_DispatchMouseMoveWithHover)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qor
