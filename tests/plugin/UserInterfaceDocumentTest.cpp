// The product's editor document, opened as a host opens it: through the
// VST 3 adapter, with the document and resources the module embeds.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Core/CObject.h"
#include "Core/CSharedAttribute.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "Core/CAttrMap.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParamValues.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/Controls/CCaption.h"
#include "UI/CWindowSharedData.h"
#include "UI/CWindowRenderer.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using Steinberg::kResultOk;

class UserInterfaceDocument : public test::CProductEditorFixture {
protected:
    // The editor attached and shown at UI scale `scale`.
    void open(const char* scale = "1.0") {
        makeEditor(scale);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(attach(), kResultOk) << faults();
        run(300ms);
    }
    static std::string frameOf(const CView* v) {
        if (!v) return "missing";
        const CViewRect& r = v->getLastTotalRect();
        return std::to_string(static_cast<int>(r.x)) + "," + std::to_string(static_cast<int>(r.y)) + " " +
               std::to_string(static_cast<int>(r.w)) + "x" + std::to_string(static_cast<int>(r.h));
    }
};

TEST_F(UserInterfaceDocument, OpensItsMainWindowWithoutAFault) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NE(editor->getWindowRenderer(), nullptr);
    EXPECT_NE(dynamic_cast<CWindowRenderer*>(editor->getWindowRenderer()), nullptr);
    EXPECT_EQ(faults(), "") << "nothing the document names is missing, no step fails";
    EXPECT_EQ(frameOf(view("main-window")), "0,0 980x640");
}

// Fixed rows keep their heights; the graph row takes what is left, so a
// larger window gives all its extra room to the graph.
TEST_F(UserInterfaceDocument, RowsAtScaleOneKeepTheirHeightsAndTheGraphTakesTheRest) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    struct Row {
        const char* path;
        const char* frame;
    };
    const Row rows[] = {
        {"main-window.top", "0,0 980x36"},         {"main-window.graph", "0,36 980x330"},
        {"main-window.comp", "0,366 980x132"},
        {"main-window.sidechain", "0,498 980x120"}, {"main-window.status", "0,618 980x22"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(frameOf(view(row.path)), row.frame);
    }
    EXPECT_TRUE(view("main-window.groups")->getAttrBool("is-hidden")) << "one channel group: the graph takes its height";

    Steinberg::ViewRect larger(0, 0, 1200, 800);
    ASSERT_EQ(editor->onSize(&larger), Steinberg::kResultTrue);
    run(300ms);
    EXPECT_EQ(frameOf(view("main-window")), "0,0 1200x800");
    EXPECT_EQ(frameOf(view("main-window.graph")), "0,36 1200x490");
    EXPECT_EQ(frameOf(view("main-window.status")), "0,778 1200x22");
    EXPECT_EQ(faults(), "");
}

// The stored size (980 x 640 unscaled by default) sizes the view and the
// main window; the host cannot make it smaller than 860 x 560.
TEST_F(UserInterfaceDocument, MainWindowTakesTheStoredSizeAndKeepsItsMinimum) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(makeEditor("1.25"));
    Steinberg::ViewRect size;
    ASSERT_EQ(editor->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 1225);
    EXPECT_EQ(size.getHeight(), 800);
    EXPECT_EQ(editor->canResize(), Steinberg::kResultTrue);
    Steinberg::ViewRect small(0, 0, 500, 400);
    ASSERT_EQ(editor->checkSizeConstraint(&small), kResultOk);
    EXPECT_EQ(small.getWidth(), 1075) << "860 at scale 1.25";
    EXPECT_EQ(small.getHeight(), 700) << "560 at scale 1.25";

    ASSERT_EQ(attach(), kResultOk) << faults();
    run(300ms);
    CObject* window = ui("main-window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getAttrInt("width"), 980);
    EXPECT_EQ(window->getAttrInt("height"), 640);
    EXPECT_EQ(window->getAttrInt("min-width"), 860);
    EXPECT_EQ(window->getAttrInt("min-height"), 560);
    EXPECT_EQ(faults(), "");
}

// A size the host gave an earlier editor comes back with the next one: the
// stored size reaches the main window and the window in the host.
TEST_F(UserInterfaceDocument, ANewEditorOpensAtTheSizeTheHostLastGave) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(makeEditor());
    Steinberg::ViewRect given(0, 0, 1100, 700);
    ASSERT_EQ(editor->onSize(&given), Steinberg::kResultTrue);
    ASSERT_EQ(attach(), kResultOk) << faults();
    run(300ms);
    EXPECT_EQ(frameOf(view("main-window")), "0,0 1100x700");
    const std::vector<std::uint32_t> children = hostWindow.children(hostWindow.id());
    ASSERT_EQ(children.size(), 1u);
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(hostWindow.geometry(children[0], w, h));
    EXPECT_EQ(std::to_string(w) + "x" + std::to_string(h), "1100x700");
    EXPECT_EQ(hostFrame.resizeRequests(), 0) << "the host already gave that size";
    EXPECT_EQ(faults(), "");
}

// The hint of the control under the mouse shows in the status row.
TEST_F(UserInterfaceDocument, HintsShowInTheStatusLine) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    auto* shared = dynamic_cast<CWindowSharedData*>(ui("window-shared-data"));
    auto* window = dynamic_cast<CWindowRenderer*>(editor->getWindowRenderer());
    CObject* status = ui("main-window.status.line.hint");
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(status, nullptr);
    for (const char* path : {"main-window.top.bypass", "main-window.top.reset", "main-window.top.scale-button",
                             "main-window.status.line.oversampling"}) {
        SCOPED_TRACE(path);
        CView* v = view(path);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(shared->changeHintView(v, window), nullptr);
        EXPECT_FALSE(v->getAttrString("hint").isEmpty());
        EXPECT_STREQ(status->getAttrString("title").c_str(), v->getAttrString("hint").c_str());
    }
    ASSERT_EQ(shared->changeHintView(nullptr, window), nullptr);
    EXPECT_STREQ(status->getAttrString("title").c_str(), "") << "no view, no hint";
}

// Reset asks the audio side for the default preset: a changed parameter
// comes back to its default, and the editor's image of it with it.
// Every hint of the editor's window shows whole in the status row at
// the default size and scale.
TEST_F(UserInterfaceDocument, EveryHintFitsTheStatusRowAtTheDefaultSize) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    auto* shared = dynamic_cast<CWindowSharedData*>(ui("window-shared-data"));
    auto* window = dynamic_cast<CWindowRenderer*>(editor->getWindowRenderer());
    auto* status = dynamic_cast<CCaption*>(view("main-window.status.line.hint"));
    ASSERT_TRUE(shared && window && status && status->getArea());
    std::vector<CView*> hinted;
    const std::function<void(CObject*)> collect = [&](CObject* o) {
        auto* v = dynamic_cast<CView*>(o);
        if (v && !v->getAttrString("hint").isEmpty()) hinted.push_back(v);
        for (std::int32_t i = 0; i < o->getChildCount(); ++i) collect(o->getChild(i));
    };
    collect(ui("main-window"));
    EXPECT_GT(hinted.size(), 30u);
    const double room = status->getArea()->totalRect.w;
    for (CView* v : hinted) {
        SCOPED_TRACE(v->getFullName().c_str());
        ASSERT_EQ(shared->changeHintView(v, window), nullptr);
        double w = 0, h = 0;
        status->getTextSize(w, h, true);
        EXPECT_GT(w, 0.0);
        EXPECT_LE(w, room) << v->getAttrString("hint").c_str();
    }
    ASSERT_EQ(shared->changeHintView(nullptr, window), nullptr);
    EXPECT_EQ(faults(), "");
}

// The audio side writes the oversampling level Auto uses (negated when
// forced on every setting); the status row shows the factor that runs:
// Oversmp's own unless it is Auto or forced, never the bare level.
TEST_F(UserInterfaceDocument, TheStatusRowShowsTheOversamplingInUseAsAFactor) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CAudioParam* level = wrapper->getParamCollector()->getParam(CString("plugin.modMain.host-oversampling-mode"));
    CAudioParam* oversmp = wrapper->getParamCollector()->getParam(CString("plugin.modMain.oversmp"));
    CObject* shown = ui("main-window.status.line.oversampling");
    ASSERT_TRUE(shown && oversmp);
    EXPECT_STREQ(shown->getAttrString("title").c_str(), "1x") << "Oversmp's default in a real-time host";
    enum { kAuto, k1x, k2x, k4x, k8x };
    const struct {
        double oversmp;
        double level;
        const char* text;
    } kCases[] = {{kAuto, 2, "4x"},  {kAuto, 3, "8x"},  {kAuto, 1, "2x"}, {kAuto, 0, "1x"},
                  {k1x, 2, "1x"},    {k4x, 0, "4x"},    {k8x, 1, "8x"},   {k2x, 3, "2x"},
                  {k1x, -1, "2x (forced)"},              {k4x, -3, "8x (forced)"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "Oversmp " << c.oversmp << ", level " << c.level);
        oversmp->setValue(0, this, nullptr, c.oversmp);
        level->setValue(0, this, nullptr, c.level);
        run(200ms);
        EXPECT_STREQ(shown->getAttrString("title").c_str(), c.text);
    }
    EXPECT_EQ(faults(), "");
}

TEST_F(UserInterfaceDocument, ResetBringsParametersBackToTheirDefaults) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    auto* bridge = dynamic_cast<CParamBridge*>(ui("thresh-bridge"));
    ASSERT_NE(bridge, nullptr);
    ASSERT_TRUE(bridge->hasInfo());
    const double initial = bridge->getDefaultValue(0, 0);
    CUIParamValues v;
    v[0] = 0.1;
    bridge->setNormalizedValue(0, 0, v);
    run(200ms);
    CUIParamValues now;
    bridge->getValues(0, 0, now);
    ASSERT_NE(now[0], initial);

    CView* reset = view("main-window.top.reset");
    ASSERT_NE(reset, nullptr);
    CAttrMap args;
    ASSERT_EQ(reset->runEvent("mouse-release", args), nullptr);
    run(300ms);
    bridge->getValues(0, 0, now);
    EXPECT_EQ(now[0], initial);
    EXPECT_EQ(faults(), "");
}

// Undo and redo follow the audio side's history: a change enables undo,
// undo brings the old value back and enables redo.
TEST_F(UserInterfaceDocument, UndoAndRedoWalkTheHistory) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    auto* bridge = dynamic_cast<CParamBridge*>(ui("ratio-bridge"));
    CView* undo = view("main-window.top.history.button-undo");
    CView* redo = view("main-window.top.history.button-redo");
    ASSERT_NE(bridge, nullptr);
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    auto value = [&] {
        CUIParamValues v;
        bridge->getValues(0, 0, v);
        return v[0];
    };
    const double before = value();
    EXPECT_EQ(undo->getAttrInt("is-disabled"), 1);

    bridge->beginUndo(0, false, 0, nullptr, false);
    CUIParamValues changed;
    changed[0] = 0.8;
    bridge->setNormalizedValue(0, 0, changed);
    bridge->submitUndo();
    run(200ms);
    const double after = value();
    ASSERT_NE(after, before);
    EXPECT_EQ(undo->getAttrInt("is-disabled"), 0);
    EXPECT_EQ(redo->getAttrInt("is-disabled"), 1);

    CAttrMap args;
    ASSERT_EQ(undo->runEvent("mouse-release", args), nullptr);
    run(200ms);
    EXPECT_EQ(value(), before);
    EXPECT_EQ(redo->getAttrInt("is-disabled"), 0);
    ASSERT_EQ(redo->runEvent("mouse-release", args), nullptr);
    run(200ms);
    EXPECT_EQ(value(), after);
    EXPECT_EQ(faults(), "");
}

// The frame rate setting (30 unless the user chose another) drives the
// render timer and the visualisation exchange, in every open editor.
TEST_F(UserInterfaceDocument, RenderingAndVisualisationTickAtTheFrameRateSetting) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    auto* fps = dynamic_cast<CSharedAttribute*>(ui("settings.fps"));
    CObject* renderTimer = ui("main-window.window-renderer.render-timer");
    CObject* viz = ui("viz-exchange");
    ASSERT_NE(fps, nullptr);
    ASSERT_NE(renderTimer, nullptr);
    ASSERT_NE(viz, nullptr);
    EXPECT_EQ(renderTimer->getAttrDouble("fps"), 30.0);
    EXPECT_EQ(viz->getAttrDouble("fps"), 30.0);
    ASSERT_EQ(fps->storeValue("60"), nullptr);
    run(100ms);
    EXPECT_EQ(renderTimer->getAttrDouble("fps"), 60.0);
    EXPECT_EQ(viz->getAttrDouble("fps"), 60.0);
    EXPECT_EQ(ui("client-connector")->getAttrDouble("fps"), 60.0) << "the connector drains at its own rate";
    EXPECT_EQ(faults(), "");
}

// The bypass switch turns the host's "Bypass" on and off.
TEST_F(UserInterfaceDocument, TheBypassSwitchTogglesBypass) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    auto* bridge = dynamic_cast<CParamBridge*>(ui("bypass-bridge"));
    CView* button = view("main-window.top.bypass");
    ASSERT_NE(bridge, nullptr);
    ASSERT_NE(button, nullptr);
    for (double expected : {1.0, 0.0}) {
        SCOPED_TRACE(expected);
        CAttrMap press;
        ASSERT_EQ(button->runEvent("mouse-press", press), nullptr);
        CAttrMap release;
        ASSERT_EQ(button->runEvent("mouse-release", release), nullptr);
        run(200ms);
        CUIParamValues now;
        bridge->getValues(0, 0, now);
        EXPECT_EQ(now[0], expected);
        EXPECT_EQ(button->getAttrInt("is-active"), expected > 0.5 ? 1 : 0);
    }
    EXPECT_EQ(faults(), "");
}

// A pick of the scale list is stored for every editor, as four decimals;
// the list offers 75 % to 200 % only.
TEST_F(UserInterfaceDocument, AScalePickIsStoredForEveryEditor) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CObject* button = ui("main-window.top.scale-button");
    CObject* stored = ui("settings.ui-scale");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(button->getAttrString("title").c_str(), "100%");
    auto* list = dynamic_cast<CValueList*>(ui("main-window.top.scale.ui-scale-titles"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->items.count(), 8);

    CAttrMap args;
    // The largest scale whose editor fits the test display's screen.
    args.setInt("index", 4);
    args.setString("text", "125%;1.25");
    ASSERT_EQ(button->runEvent("popup-result", args), nullptr);
    run(100ms);
    EXPECT_STREQ(stored->getAttrString("value").c_str(), "1.2500");
    EXPECT_STREQ(button->getAttrString("title").c_str(), "125%");
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
