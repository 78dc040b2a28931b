// Knobs of the editor's dial set: a panel of 24 prepared and drawn into a
// window-sized bitmap against the bare blits of the layers they pick, and
// one drag step of one of them from the window's pointer event to the next
// frame, at scales 1 and 2.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/CLinearBitmap.h"
#include "UI/CRenderJob.h"
#include "UI/CUIParam.h"
#include "UI/CWindowSharedData.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CKnob.h"
#include "UI/Headless/KnobSceneSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

constexpr std::size_t kKnobs = 24;

struct Panel {
    std::unique_ptr<test::CViewScene> scene;
    std::vector<CKnob*> knobs;
    CLinearBitmap target;
    CRenderJob job;
    bool ok = false;
};

// 24 dials at spread values, drawn once at `scale`, and a bitmap of the
// window's pixels their layers are drawn into.
void openPanel(Panel& p, double scale) {
    test::registerKnobCreators();
    std::vector<test::PanelKnob> knobs;
    for (std::size_t i = 0; i < kKnobs; ++i) knobs.push_back({"knob3", static_cast<double>(i) / (kKnobs - 1), ""});
    double width = 0, height = 0;
    const std::string xml = test::knobPanelDocument(knobs, 6, width, height);
    p.scene = std::make_unique<test::CViewScene>(xml, width, height);
    if (!p.scene->loadError.empty() || !p.scene->render(scale, 0).empty()) return;
    for (std::size_t i = 0; i < kKnobs; ++i) {
        CKnob* k = test::knobIn(*p.scene, i);
        if (!k || k->getStyle() != 2) return;
        p.knobs.push_back(k);
    }
    const auto w = static_cast<std::int32_t>(width * scale), h = static_cast<std::int32_t>(height * scale);
    CError::printAndDestroy(p.target.resize(w, h, true));
    p.job.target = &p.target;
    p.job.renderClip = {0, 0, w, h};
    p.ok = true;
}

// What the window's paint pass asks of the knobs: prepare, then render.
void BM_KnobPanelPrepareAndRender(benchmark::State& state) {
    Panel p;
    openPanel(p, static_cast<double>(state.range(0)));
    if (!p.ok) {
        state.SkipWithError("the panel does not load");
        return;
    }
    CWindowSharedData* shared = p.knobs[0]->getWindowSharedData();
    for (auto _ : state) {
        for (CKnob* k : p.knobs) k->prepare();
        // As the pass: the frame's layer records go back to be taken again next frame.
        shared->prepareImageLayers(0);
        for (CKnob* k : p.knobs) k->render(&p.job);
    }
    std::int64_t layers = 0;
    for (CKnob* k : p.knobs) layers += k->layerItemCount();
    state.counters["layers"] = static_cast<double>(layers);
}
BENCHMARK(BM_KnobPanelPrepareAndRender)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The yardstick: the same layers blitted where the knobs put them.
void BM_KnobPanelBareBlits(benchmark::State& state) {
    Panel p;
    openPanel(p, static_cast<double>(state.range(0)));
    if (!p.ok) {
        state.SkipWithError("the panel does not load");
        return;
    }
    for (CKnob* k : p.knobs) k->prepare();
    p.knobs[0]->getWindowSharedData()->prepareImageLayers(0);
    for (auto _ : state) {
        for (CKnob* k : p.knobs) {
            for (std::int32_t i = 0; i < k->layerItemCount(); ++i) {
                const CKnob::LayerItem& item = k->layerItem(i);
                p.target.blitLayer(*item.layer, item.x, item.y, p.job.renderClip);
            }
        }
    }
}
BENCHMARK(BM_KnobPanelBareBlits)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

CAttrMap pointerArgs(const double* origin, double x, double y) {
    CAttrMap args;
    args.setDouble("x", origin[0] + x);
    args.setDouble("y", origin[1] + y);
    args.setInt("is-button-l", 1);
    return args;
}

// One pointer move of an offset drag on a dial of the panel: the
// window finds the knob, the controller writes the ui-param, the knob takes
// the new value, and the frame prepares and draws what changed.
void BM_KnobDragStep(benchmark::State& state) {
    Panel p;
    const auto scale = static_cast<double>(state.range(0));
    openPanel(p, scale);
    CWindowRenderer* window = p.ok ? p.scene->window() : nullptr;
    if (!window) {
        state.SkipWithError("the panel does not load");
        return;
    }
    CKnob* knob = p.knobs[12];
    CUIParam* param = test::knobParamIn(*p.scene, 12);
    // The screen lies well around the window: the drag wraps a pointer that
    // comes near a screen edge round to the other side.
    platform::Screen screen;
    screen.frame = screen.visible = {-2000, -2000, 6000, 6000};
    p.scene->system().setScreens({screen});
    const double origin[2] = {window->getActualPos()[0], window->getActualPos()[1]};
    // Knob 12 (value 0.52) starts row 2: its centre in window points.
    const double cx = 8 + test::kKnobSize / 2, cy = 8 + 2 * test::kKnobPitch + test::kKnobSize / 2;
    CAttrMap press = pointerArgs(origin, cx, cy);
    press.setInt("button", 76);
    press.setInt("is-button-down", 1);
    CError::printAndDestroy(window->runEvent("mouse-button", press));
    if (knob->getGestureMode() != 1) {
        state.SkipWithError("the press starts no offset drag");
        return;
    }
    CAttrMap moves[2] = {pointerArgs(origin, cx + 1, cy), pointerArgs(origin, cx, cy)};
    std::int64_t n = 0, changes = 0;
    double last = knob->getValue();
    for (auto _ : state) {
        CError* error = window->runEvent("mouse-move", moves[n++ & 1]);
        if (!error) error = param->runDeferredAttrHandlers();
        const std::string frame = error ? "" : p.scene->render(scale, 0);
        if (error || !frame.empty()) {
            CError::destroy(error);
            state.SkipWithError("a step failed");
            break;
        }
        changes += knob->getValue() != last ? 1 : 0;
        last = knob->getValue();
    }
    // 1 when every step reached the knob.
    state.counters["changes-per-step"] = n > 0 ? static_cast<double>(changes) / static_cast<double>(n) : 0.0;
    CAttrMap release = pointerArgs(origin, cx, cy);
    release.setInt("button", 76);
    CError::printAndDestroy(window->runEvent("mouse-button", release));
}
BENCHMARK(BM_KnobDragStep)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qor
