#include "Audio/VST/CAudioWrapperVST3Editor.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/WrapperTestSupport.h"
#include "CHostComponentHandler.h"
#include "CHostContext.h"
#include "CHostPlugFrame.h"
#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "DocumentCompiler.h"
#include "Platform/MainLoop.h"
#include "Platform/X11/X11Window.h"
#include "Platform/X11/X11WindowSystem.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

void* windowHandle(std::uint32_t id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }

// A component made in this program over the product document, and the
// host's top-level window the views attach to.
class CVST3EditorTest : public test::CWrapperFixture {
protected:
    void TearDown() override {
        if (view) view->release();
        if (wrapper) {
            wrapper->setComponentHandler(nullptr);
            wrapper->terminate();
            wrapper->release();
        }
        hostWindow.close();
        test::CWrapperFixture::TearDown();
    }

    // An initialised component with the project attributes changed, at UI
    // scale `scale`.
    // `context`: the host context given to initialize (the one without a run
    // loop when null).
    void makeWrapper(const test::CProjectAttrs& project = {}, const char* scale = "1.0", FUnknown* context = nullptr) {
        ASSERT_EQ(CAppData::saveString(getAppDataLocal(), "ui-scale", scale, nullptr), nullptr);
        ASSERT_TRUE(loadShared(test::productDocument(project)));
        FUnknown* made = CAudioWrapperVST3::createInstance(nullptr);
        ASSERT_NE(made, nullptr);
        wrapper = static_cast<CAudioWrapperVST3*>(static_cast<IAudioProcessor*>(made));
        // No run loop in the context: only the view's timer delivers reports.
        ASSERT_EQ(wrapper->initialize(context ? context : static_cast<FUnknown*>(&hostApp)), kResultOk);
        wrapper->setComponentHandler(&handler);
    }
    // The minimum 500 x 300 at scale 1.5.
    void makeScaledWrapper(const char* resizing = "1") {
        makeWrapper({{"min-window-width", "500"}, {"min-window-height", "300"}, {"use-window-resizing", resizing}},
                    "1.5");
    }
    // A view in a frame offering the host's run loop.
    void makeView() {
        IPlugView* made = wrapper->createView(ViewType::kEditor);
        ASSERT_NE(made, nullptr);
        view = static_cast<CAudioWrapperVST3Editor*>(made);
        ASSERT_EQ(view->setFrame(&hostFrame), kResultOk);
    }
    void openHostWindow() {
        std::string error;
        ASSERT_TRUE(hostWindow.openTopLevel(1000, 800, "host", error)) << error;
    }
    tresult attach() { return view->attached(windowHandle(hostWindow.id()), kPlatformTypeX11EmbedWindowID); }
    std::vector<std::uint32_t> hostChildren() { return hostWindow.children(hostWindow.id()); }
    double storedSize(std::int32_t element) {
        CAudioParam* p = wrapper->getParamCollector()->getParam(CString("plugin.modMain.main-window-size"));
        CAudioParamLock lock(p);
        return p->getValues().readValue(0, element, 0, -1.0);
    }
    static std::string sizeOf(const ViewRect& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.getWidth()) + "x" +
               std::to_string(r.getHeight());
    }

    HostApplication hostApp;
    qorhost::CHostComponentHandler handler;
    CAudioWrapperVST3* wrapper = nullptr;
    CAudioWrapperVST3Editor* view = nullptr;
    platform::X11Window hostWindow;
    qorhost::CHostContext hostLoop;
    qorhost::CHostPlugFrame hostFrame{&hostLoop};
};

TEST_F(CVST3EditorTest, OnlyTheEditorNameMakesAViewOfTheCoreSize) {
    makeScaledWrapper();
    for (const char* name : {"inspector", "Editor", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(wrapper->createView(name), nullptr);
    }
    EXPECT_EQ(wrapper->createView(nullptr), nullptr);

    makeView();
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    // The product's stored 980 x 640 at scale 1.5.
    EXPECT_EQ(sizeOf(size), "0,0 1470x960");

    IPlugViewContentScaleSupport* scaling = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scaling)), kResultOk);
    EXPECT_EQ(scaling->setContentScaleFactor(2.0f), kResultTrue);
    EXPECT_EQ(scaling->setContentScaleFactor(0.0f), kInvalidArgument);
    scaling->release();
    EXPECT_EQ(view->onWheel(-1.0f), kResultOk) << "before attach it does nothing";
    EXPECT_EQ(view->onKeyDown('a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onKeyUp('a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onFocus(true), kResultFalse);

    struct Case {
        const char* type;
        tresult result;
    };
    const Case types[] = {{"X11EmbedWindowID", kResultTrue}, {"NSView", kResultFalse}, {"HWND", kResultFalse},
                          {"X11EmbedWindowIDs", kResultFalse}, {"", kResultFalse}};
    for (const Case& c : types) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(view->isPlatformTypeSupported(c.type), c.result);
    }
}

TEST_F(CVST3EditorTest, SizeConstraintWidensToTheScaledMinimum) {
    makeScaledWrapper();
    makeView();
    struct Case {
        ViewRect asked;
        const char* given;
    };
    const Case cases[] = {
        {ViewRect(0, 0, 600, 400), "0,0 750x450"},
        {ViewRect(0, 0, 800, 500), "0,0 800x500"},
        {ViewRect(0, 0, 900, 100), "0,0 900x450"},
        {ViewRect(10, 20, 610, 420), "10,20 750x450"},  // right and bottom edges move
    };
    for (const Case& c : cases) {
        ViewRect r = c.asked;
        SCOPED_TRACE(sizeOf(c.asked));
        EXPECT_EQ(view->checkSizeConstraint(&r), kResultOk);
        EXPECT_EQ(sizeOf(r), c.given);
    }
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
}

TEST_F(CVST3EditorTest, SizeConstraintWithoutMinimumLeavesTheRectangle) {
    makeWrapper({{"min-window-width", "0"}, {"min-window-height", "300"}});
    makeView();
    ViewRect r(0, 0, 10, 10);
    EXPECT_EQ(view->checkSizeConstraint(&r), kResultFalse);
    EXPECT_EQ(sizeOf(r), "0,0 10x10");
    // The maximum holds all the same.
    r = ViewRect(0, 0, 20000, 20000);
    EXPECT_EQ(view->checkSizeConstraint(&r), kResultOk);
    EXPECT_EQ(sizeOf(r), "0,0 1960x1280");
}

// Whatever a host asks, asked first or not: the view takes a size within
// the minimum (860 x 560) and the maximum (the default at 200 %, 1960 x
// 1280, with no screen known), reports it and stores it.
TEST_F(CVST3EditorTest, EverySizeAHostGivesIsKeptWithinTheLimits) {
    makeWrapper();
    makeView();
    constexpr std::int32_t kLow = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kHigh = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* what;
        ViewRect asked;
        std::string given;
    };
    const Case cases[] = {
        {"0 x 0", ViewRect(0, 0, 0, 0), "0,0 860x560"},
        {"1 x 1", ViewRect(0, 0, 1, 1), "0,0 860x560"},
        {"-5 x -5", ViewRect(0, 0, -5, -5), "0,0 860x560"},
        {"edges crossed", ViewRect(300, 200, 100, 100), "300,200 860x560"},
        {"default", ViewRect(0, 0, 980, 640), "0,0 980x640"},
        {"maximum", ViewRect(0, 0, 1960, 1280), "0,0 1960x1280"},
        {"20000 x 20000", ViewRect(0, 0, 20000, 20000), "0,0 1960x1280"},
        {"wide and low", ViewRect(0, 0, 4000, 300), "0,0 1960x560"},
        {"the widest edges", ViewRect(kLow, kLow, kHigh, kHigh), std::to_string(kLow) + "," + std::to_string(kLow) +
                                                                      " 1960x1280"},
        {"near the end of the range", ViewRect(kHigh - 10, 0, kHigh, 10),
         std::to_string(kHigh - 860) + ",0 860x560"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewRect checked = c.asked;
        EXPECT_EQ(view->checkSizeConstraint(&checked), kResultOk);
        EXPECT_EQ(sizeOf(checked), c.given);

        ViewRect asked = c.asked;
        EXPECT_EQ(view->onSize(&asked), kResultTrue);
        ViewRect now;
        ASSERT_EQ(view->getSize(&now), kResultOk);
        EXPECT_EQ(sizeOf(now), c.given) << "getSize reports the size taken";
        EXPECT_EQ(storedSize(0), now.getWidth());
        EXPECT_EQ(storedSize(1), now.getHeight());
    }
    // A stored size beyond the maximum (a restored state) is cut back as
    // it arrives.
    for (const auto& [width, height] : std::vector<std::pair<std::int32_t, std::int32_t>>{{20000, 20000}, {3000, 900}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        wrapper->setWindowSize(width, height);
        EXPECT_EQ(storedSize(0), std::min(width, 1960));
        EXPECT_EQ(storedSize(1), std::min(height, 1280));
    }
}

TEST_F(CVST3EditorTest, HostResizeIsStoredUnscaledOnlyWithResizingOn) {
    for (const char* resizing : {"1", "0"}) {
        SCOPED_TRACE(std::string("use-window-resizing ") + resizing);
        const bool on = resizing[0] == '1';
        makeScaledWrapper(resizing);
        makeView();
        const double before[2] = {storedSize(0), storedSize(1)};
        EXPECT_EQ(view->canResize(), on ? kResultTrue : kResultFalse);

        ViewRect r(0, 0, 1200, 750);
        EXPECT_EQ(view->onSize(&r), kResultTrue);
        EXPECT_EQ(storedSize(0), on ? 800.0 : before[0]);
        EXPECT_EQ(storedSize(1), on ? 500.0 : before[1]);
        ViewRect now;
        view->getSize(&now);
        EXPECT_EQ(sizeOf(now), "0,0 1200x750") << "the view keeps what the host gave it";
        EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);

        view->release();
        view = nullptr;
        wrapper->terminate();
        wrapper->release();
        wrapper = nullptr;
    }
}

TEST_F(CVST3EditorTest, AttachEmbedsAChildWindowAndBuildsTheEditorTree) {
    QOR_REQUIRE_X_DISPLAY();
    makeScaledWrapper();
    makeView();
    openHostWindow();

    ASSERT_EQ(attach(), kResultOk);
    const std::vector<std::uint32_t> children = hostChildren();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0], view->getChildWindow());
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(hostWindow.geometry(children[0], w, h));
    // The default 1470 x 960, cut to the 1280 x 1024 test screen less
    // 16 x 72 for a host's frame.
    EXPECT_EQ(w, 1264);
    EXPECT_EQ(h, 952);

    CObject* root = view->getUIRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getAttrInt("IsVST3"), 1);
    auto* audioRoot = static_cast<CObject**>(root->getAttrPointer("BaseConnectorRootPtr"));
    ASSERT_NE(audioRoot, nullptr);
    EXPECT_EQ(*audioRoot, wrapper->getRoot()) << "the connector finds the instance through it";
    EXPECT_EQ(root->getAttrPointer("ParentWindow"), windowHandle(hostWindow.id()));
    ASSERT_NE(view->getWindowSystem(), nullptr);
    EXPECT_EQ(root->getAttrPointer("WindowSystemPtr"), view->getWindowSystem()) << "the renderer finds it there";
    // The stored scale is the user's, not a host's: the windows read it
    // themselves, and the size picker may change it.
    EXPECT_FALSE(root->hasAttr("VisualScale"));
    EXPECT_STREQ(root->getAttrString("plugin-tech").c_str(), "VST3 PlugIn Technology by Steinberg");

    // The host resizes its window and then the view: the child follows.
    ViewRect r(0, 0, 900, 600);
    ASSERT_EQ(view->onSize(&r), kResultTrue);
    ASSERT_TRUE(hostWindow.geometry(children[0], w, h));
    EXPECT_EQ(w, 900);
    EXPECT_EQ(h, 600);

    // A second attach without removed leaves the first tree and window alone.
    ASSERT_EQ(root->setAttrInt(CString("first-tree"), 1, true), nullptr);
    EXPECT_EQ(attach(), kResultFalse);
    EXPECT_EQ(view->getUIRoot(), root);
    EXPECT_EQ(hostChildren(), children);

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->getUIRoot(), nullptr);
    EXPECT_EQ(view->getChildWindow(), 0u);
    EXPECT_TRUE(hostChildren().empty()) << "removed destroys the child window";

    ASSERT_EQ(attach(), kResultOk);
    ASSERT_NE(view->getUIRoot(), nullptr);
    EXPECT_FALSE(view->getUIRoot()->hasAttr("first-tree")) << "a fresh tree";
    ASSERT_EQ(hostChildren().size(), 1u);
    ASSERT_TRUE(hostWindow.geometry(hostChildren()[0], w, h));
    EXPECT_EQ(w, 900) << "the new window has the view's size";
}

TEST_F(CVST3EditorTest, AHostWithoutARunLoopIsRefused) {
    QOR_REQUIRE_X_DISPLAY();
    makeWrapper();
    makeView();
    openHostWindow();
    qorhost::CHostPlugFrame bare(nullptr);
    ASSERT_EQ(view->setFrame(&bare), kResultOk);
    EXPECT_EQ(attach(), kResultFalse);
    EXPECT_EQ(view->getUIRoot(), nullptr);
    EXPECT_EQ(view->getWindowSystem(), nullptr);
    EXPECT_TRUE(hostChildren().empty());
    ASSERT_EQ(view->setFrame(&hostFrame), kResultOk);
    EXPECT_EQ(attach(), kResultOk) << "a frame with a loop later works";
}

TEST_F(CVST3EditorTest, ContentScaleSetsTheBackingScaleBeforeAndWhileAttached) {
    QOR_REQUIRE_X_DISPLAY();
    makeWrapper();
    makeView();
    openHostWindow();
    ASSERT_EQ(view->setContentScaleFactor(2.0f), kResultTrue);
    ASSERT_EQ(attach(), kResultOk);
    ASSERT_NE(view->getWindowSystem(), nullptr);
    platform::SurfaceOptions options;
    options.kind = platform::SurfaceKind::kEmbedded;
    EXPECT_EQ(view->getWindowSystem()->backingScaleFor(options), 2.0);
    ASSERT_EQ(view->setContentScaleFactor(1.25f), kResultTrue);
    EXPECT_EQ(view->getWindowSystem()->backingScaleFor(options), 1.25);
    ViewRect size;
    view->getSize(&size);
    std::int32_t w = 0, h = 0;
    ASSERT_EQ(hostChildren().size(), 1u);
    ASSERT_TRUE(hostWindow.geometry(hostChildren()[0], w, h));
    EXPECT_EQ(w, size.getWidth()) << "the child keeps the view's pixel size at a new scale";
}

TEST_F(CVST3EditorTest, RefusedAttachLeavesTheViewReadyForAnother) {
    QOR_REQUIRE_X_DISPLAY();
    makeWrapper();
    makeView();
    // The host's window first: a later connection may be given the ids of
    // a closed one.
    openHostWindow();
    platform::X11Window gone;
    std::string error;
    ASSERT_TRUE(gone.openTopLevel(100, 100, "gone", error)) << error;
    const std::uint32_t goneId = gone.id();
    gone.close();

    struct Case {
        const char* what;
        void* parent;
        const char* type;
    };
    const Case cases[] = {
        {"NSView", windowHandle(hostWindow.id()), "NSView"},
        {"no parent", nullptr, kPlatformTypeX11EmbedWindowID},
        {"a destroyed parent window", windowHandle(goneId), kPlatformTypeX11EmbedWindowID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(view->attached(c.parent, c.type), kResultFalse);
        EXPECT_EQ(view->getUIRoot(), nullptr);
        EXPECT_EQ(view->getChildWindow(), 0u);
    }
    EXPECT_TRUE(hostChildren().empty());
    EXPECT_EQ(attach(), kResultOk);
    EXPECT_EQ(hostChildren().size(), 1u);
}

TEST_F(CVST3EditorTest, WithAnEditorDocumentAttachNeedsItsWindowRenderer) {
    QOR_REQUIRE_X_DISPLAY();
    makeWrapper();
    makeView();
    openHostWindow();
    auto compiled = [](const char* xml) {
        const tools::DocumentResult r = tools::compileDocument(xml, "UserInterface.xml");
        EXPECT_TRUE(r.ok) << r.error;
        return r.bytes;
    };
    // The module carries no editor document yet: these stand in for it, the
    // last staying registered for the rest of the program (as embedded bytes do).
    static std::deque<std::vector<std::uint8_t>> kept;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        tresult result;
    };
    const Case cases[] = {
        {"a damaged document", {'n', 'o', 'n', 'e'}, kResultFalse},
        {"no renderer",
         compiled("<document><core:object name=\"ui\"><core:object name=\"main-window\"/></core:object></document>"),
         kResultFalse},
        {"a renderer",
         compiled("<document><core:object name=\"ui\"><core:object name=\"main-window\">"
                  "<core:object name=\"window-renderer\"/></core:object></core:object></document>"),
         kResultOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kept.push_back(c.bytes);
        CResourceReader::registerResource(CString("UserInterface.xml"), kept.back().data(),
                                          static_cast<std::int32_t>(kept.back().size()));
        ASSERT_EQ(attach(), c.result);
        if (c.result != kResultOk) {
            EXPECT_EQ(view->getUIRoot(), nullptr);
            EXPECT_EQ(view->getChildWindow(), 0u);
            EXPECT_TRUE(hostChildren().empty()) << "a refused attach leaves no window";
            continue;
        }
        ASSERT_NE(view->getWindowRenderer(), nullptr);
        EXPECT_EQ(view->getWindowRenderer(), view->getUIRoot()->findObject(CString("ui.main-window.window-renderer")));
        EXPECT_EQ(view->getUIRoot()->getAttrInt("IsVST3"), 1) << "set before the document loads";
        EXPECT_TRUE(hostChildren().empty())
            << "the renderer makes the child window once its view shows; the view keeps no blank one";
        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(view->getWindowRenderer(), nullptr);
    }
}

// The host's loops (the frame's and the component's context's) hold a
// reference to each handler around every call, as reference-counting hosts
// do; the window system restarts its timer from inside that timer's call.
// Under AddressSanitizer a handler freed while the host holds it shows.
TEST_F(CVST3EditorTest, HandlersStayValidWhileTheHostsLoopsHoldThem) {
    QOR_REQUIRE_X_DISPLAY();
    qorhost::CHostContext context;
    makeWrapper({}, "1.0", static_cast<HostApplication*>(&context));
    ASSERT_EQ(context.timerCount(), 1u) << "the component's report timer";
    openHostWindow();
    for (std::int32_t round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        makeView();
        ASSERT_EQ(attach(), kResultOk);
        hostLoop.runFor(std::chrono::milliseconds(40));
        context.runFor(std::chrono::milliseconds(25));
        ViewRect size(0, 0, 900 + 20 * round, 600 + 10 * round);
        EXPECT_EQ(view->onSize(&size), kResultTrue);
        hostLoop.runFor(std::chrono::milliseconds(40));
        ASSERT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(hostLoop.timerCount(), 0u);
        EXPECT_EQ(hostLoop.eventHandlerCount(), 0u);
        view->release();
        view = nullptr;
    }
    // Before the context goes: the component unregisters its timer there.
    wrapper->setComponentHandler(nullptr);
    wrapper->terminate();
    wrapper->release();
    wrapper = nullptr;
    EXPECT_EQ(context.timerCount(), 0u);
}

TEST_F(CVST3EditorTest, RunLoopTimerPumpsTheMainLoopAndDeliversReportsFromTheAudioThread) {
    QOR_REQUIRE_X_DISPLAY();
    makeWrapper();
    makeView();
    openHostWindow();
    qorhost::CHostContext loop;
    qorhost::CHostPlugFrame frame(&loop);
    ASSERT_EQ(view->setFrame(&frame), kResultOk);

    platform::useFakeMainLoopClock(true);
    std::int32_t ticks = 0;
    EventLoopTimerRef timer = nullptr;
    ASSERT_EQ(InstallEventLoopTimer(
                  GetMainEventLoop(), 0.01, 0.01, [](EventLoopTimerRef, void* count) { ++*static_cast<int*>(count); },
                  &ticks, &timer),
              noErr);
    // Due once, the next due time still ahead.
    platform::advanceMainLoopClock(0.015);
    // Nothing pumps the main loop before the view is attached.
    loop.runFor(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks, 0);

    ASSERT_EQ(attach(), kResultOk);
    EXPECT_EQ(loop.timerCount(), 2u) << "the view's and its window system's";
    EXPECT_EQ(loop.eventHandlerCount(), 2u) << "the X connection and the window system's wake-up are watched";
    std::thread([&] { wrapper->latencyChanged(); }).join();
    loop.runFor(std::chrono::milliseconds(60));
    EXPECT_EQ(ticks, 1) << "one due main-loop timer, fired on the host's thread";
    std::int32_t restarts = 0;
    for (const auto& call : handler.calls()) restarts += call.kind == qorhost::CHostComponentHandler::Kind::restart;
    EXPECT_EQ(restarts, 1) << "the audio thread's report reached the host through the view's timer";
    EXPECT_EQ(handler.offThreadCount(), 0);

    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_EQ(loop.eventHandlerCount(), 0u);
    platform::advanceMainLoopClock(0.02);
    loop.runFor(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks, 1) << "removed stops the pump";

    // A view released while attached lets go of the loop and the window too.
    ASSERT_EQ(attach(), kResultOk);
    EXPECT_EQ(loop.timerCount(), 2u);
    view->release();
    view = nullptr;
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_EQ(loop.eventHandlerCount(), 0u);
    EXPECT_TRUE(hostChildren().empty());

    EXPECT_EQ(RemoveEventLoopTimer(timer), noErr);
    platform::useFakeMainLoopClock(false);
}


// A host that closes the editor inside a report the view's own timer
// delivers: the view stays until its timer callback returns.
TEST_F(CVST3EditorTest, AViewTheHostClosesInsideItsOwnTimerLastsUntilTheCallReturns) {
    QOR_REQUIRE_X_DISPLAY();
    struct CClosingHandler : IComponentHandler {
        tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
        tresult PLUGIN_API performEdit(ParamID, ParamValue) override {
            if (!*view) return kResultOk;
            ++closes;
            (*view)->removed();
            (*view)->release();
            *view = nullptr;
            return kResultOk;
        }
        tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
        tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
        tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
        CAudioWrapperVST3Editor** view = nullptr;
        std::int32_t closes = 0;
    } closing;
    closing.view = &view;
    makeWrapper();
    wrapper->setComponentHandler(&closing);
    makeView();
    openHostWindow();
    ASSERT_EQ(attach(), kResultOk);
    // An edit from another thread waits for the view's timer.
    std::thread([&] {
        wrapper->beginEdit(0);
        wrapper->extParamChanged(0, 0.25);
        wrapper->endEdit(0);
    }).join();
    hostLoop.runFor(std::chrono::milliseconds(60));
    EXPECT_EQ(closing.closes, 1);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(hostLoop.timerCount(), 0u);
    wrapper->setComponentHandler(nullptr);
}

}  // namespace
}  // namespace qor
