#include <benchmark/benchmark.h>

#include <string>

#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

// One 800 × 400 view on an 800 × 400 window, redrawn whole at scale 1 on
// the UI thread alone; the root's fill under it is part of every frame.
const char* const kBodies[] = {
    // 0: the root's fill alone, which every other row includes
    "",
    // 1: the yardstick, a fill of the same area (fillSubArea)
    R"(<test:draw-view name="v" placement="overlay" width="800" height="400" color="Teal" fill="255"/>)",
    // 2: a nine-piece frame with a filled centre
    R"(<ui:frame-base name="v" placement="overlay" width="800" height="400" image-set="ui.frames" color="Teal"
                      has-borders="true" has-center="true"/>)",
    // 3: a multiplier gradient over what lies below
    R"(<ui:gradient-base name="v" placement="overlay" width="800" height="400" mult-top="1" mult-center="1.6"
                         mult-bottom="0.7"/>)",
    // 4: a spotlight
    R"(<ui:spotlight-base name="v" placement="overlay" width="800" height="400" color="White" brightness="0.8"
                          center-x="50%" center-y="50%" radius="300"/>)",
    // 5: the same off the half-pixel grid, where no row or column mirrors another
    R"(<ui:spotlight-base name="v" placement="overlay" width="800" height="400" color="White" brightness="0.8"
                          center-x="400.25" center-y="200.25" radius="300"/>)",
};

void BM_ControlRedraw(benchmark::State& state) {
    test::registerControlCreators();
    const auto body = kBodies[state.range(0)];
    test::CViewScene scene(test::controlDocument(body, 800, 400), 800, 400);
    if (!scene.loadError.empty() || !scene.render(1.0, 0).empty()) {
        state.SkipWithError("the scene does not load");
        return;
    }
    for (auto _ : state) {
        scene.invalidateAll();
        if (!scene.render(1.0, 0).empty()) state.SkipWithError("a frame failed");
    }
}
BENCHMARK(BM_ControlRedraw)
    ->ArgName("root0-fill1-frame2-gradient3-spot4-offgrid5")
    ->DenseRange(0, 5)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qor
