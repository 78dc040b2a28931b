// The text view in a headless window: a frame (prepare and render) of a
// scrollable list showing 40 lines, with 40 and with 2,000 paragraphs (the
// cost should follow the visible lines), and one keystroke into a field of
// 200 characters: key, layout, prepare and render of what it dirtied.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "UI/CTextWrapper.h"
#include "UI/Controls/CTextView.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/TextTestSupport.h"

namespace {

using qor::CTextView;
using qor::test::CViewScene;

std::unique_ptr<CViewScene> textScene(const std::string& attrs, const std::string& body, double height) {
    qor::test::registerSceneCreator("ui:textview", &CTextView::create, &CTextView::initHandlerTable);
    qor::test::registerSceneCreator("ui:textview-p", &qor::CApplication::createPlainObject,
                                    &qor::CObject::initHandlerTable);
    const std::string xml = qor::test::sceneDocument(
        "<ui:textview name=\"t\" placement=\"overlay\" width=\"200\" height=\"" + std::to_string(height) +
            "\" text-color=\"/White\" text-alignment=\"left\" " + attrs + ">" + body + "</ui:textview>",
        220, height + 20);
    auto scene = std::make_unique<CViewScene>(xml, 220, height + 20);
    if (!scene->loadError.empty() || !qor::test::loadTextResources().empty()) std::abort();
    qor::CError* error = scene->view("win.t")->setAttribute("font-name", "shared::text-font", true);
    if (error) std::abort();
    if (!scene->render(1.0, 0).empty()) std::abort();
    return scene;
}

void BM_TextViewScrolledListFrame(benchmark::State& state) {
    std::string body;
    for (int p = 0; p < state.range(0); ++p) body += "<ui:textview-p content=\"item number " + std::to_string(p) + "\"/>";
    // 40 lines of 9 units each are visible.
    auto scene = textScene("is-scrollable=\"true\" offset-y=\"0.5\"", body, 360);
    // The list alone is repainted, as when its content or scroll position
    // changes; walking every object of the scene would time the harness.
    qor::CView* list = scene->view("win.t");
    for (auto _ : state) {
        list->invalidate();
        if (!scene->render(1.0, 0).empty()) std::abort();
    }
    state.SetLabel(std::to_string(state.range(0)) + " paragraphs, 40 shown");
}
BENCHMARK(BM_TextViewScrolledListFrame)->Arg(40)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_TextViewKeystroke(benchmark::State& state) {
    auto scene = textScene("", "<ui:textview-p content=\"" + std::string(200, 'x') + "\"/>", 20);
    auto* view = dynamic_cast<CTextView*>(scene->view("win.t"));
    qor::CAttrMap focus;
    if (view->runEvent("focus", focus)) std::abort();
    bool type = true;
    for (auto _ : state) {
        qor::CAttrMap key;
        key.setInt("keycode", type ? 'y' : 0xE004);
        key.setInt("is-special-key", type ? 0 : 1);
        type = !type;
        if (view->runEvent("key-press", key)) std::abort();
        if (!scene->render(1.0, 0).empty()) std::abort();
    }
    state.SetLabel("goal: 2% of a 60 Hz frame, 333 us");
}
BENCHMARK(BM_TextViewKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace
