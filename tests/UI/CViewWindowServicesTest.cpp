#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CWindowRendererTestSupport.h"
#include "LayoutTestSupport.h"
#include "WindowOpenerTestSupport.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CTextView.h"

namespace qor {
namespace {

using test::CLogCapture;
using test::CRendererTree;
using test::errorText;
using test::rendererXml;

// "test:pointer-renderer": notes each "move-mouse-cursor" it is asked for.
class CPointerRenderer : public CWindowRenderer {
public:
    static CObject* create() { return new CPointerRenderer(); }
    CError* onMoveMouseCursor(CAttrMap& args) override {
        moves.emplace_back(args.getDouble("x", -1), args.getDouble("y", -1));
        return nullptr;
    }
    std::vector<std::pair<double, double>> moves;
};

// "test:event-view": counts wheel steps and popup results, keeping the
// last result's "source".
class CEventView : public CView {
public:
    static CObject* create() { return new CEventView(); }
    static void initHandlerTable(CHandlerTable* table) {
        CView::initHandlerTable(table);
        QOR_EVENT_HANDLER(table, "on-render", CEventView, onRender);
    }
    CError* onRender() {
        ++renders;
        return nullptr;
    }
    std::int32_t renders = 0;
    CError* onMouseWheel(CAttrMap& args) override {
        wheelDeltas.push_back(args.getInt("delta"));
        return nullptr;
    }
    CError* onPopupResult(CAttrMap& args) override {
        ++results;
        lastSource = test::narrow(args.getString("source"));
        return nullptr;
    }
    std::vector<std::int32_t> wheelDeltas;
    std::int32_t results = 0;
    std::string lastSource;
};

void registerServiceCreators() {
    static bool done = false;
    if (done) return;
    done = true;
    test::registerCreator("test:pointer-renderer", &CPointerRenderer::create, &CWindowRenderer::initHandlerTable);
    test::registerCreator("test:event-view", &CEventView::create, &CEventView::initHandlerTable);
    test::registerCreator("test:plain-view", &CView::create, &CView::initHandlerTable);
    test::registerCreator("test:text-view", &CTextView::create, &CView::initHandlerTable);
}

// "main" at pixel scale 2 (800 × 600 pixels) standing at (100, 50) on the
// screen, with a bar of 60 pixels on top and under it the 40-pixel
// "button"; "side" is a second window a popup entry can name.
struct CServicesFixture {
    CServicesFixture()
        : tree((registerServiceCreators(),
                test::openerTemplatesXml() +
                    rendererXml("main", "",
                                "<test:plain-view name=\"bar\" placement=\"top\" width=\"400\" height=\"30\"/>"
                                "<test:plain-view name=\"button\" placement=\"top\" width=\"400\" height=\"20\" "
                                "popup-result-target=\"ui.main.target\"/>"
                                "<test:event-view name=\"target\" placement=\"top\" height=\"20\"/>",
                                "is-main-window=\"true\" is-retina-mode=\"true\"", "test:pointer-renderer") +
                    rendererXml("side"))) {
        window = dynamic_cast<CPointerRenderer*>(tree.window("main"));
        button = dynamic_cast<CView*>(tree.object("main.button"));
        EXPECT_TRUE(window && button);
        if (!window || !button) return;
        EXPECT_EQ(window->getPixelScale(), 2.0);
        EXPECT_EQ(errorText(window->rootView->updateArea()), "");
        EXPECT_TRUE(window->contentSurface);
        if (window->contentSurface) window->contentSurface->setFrame({100, 50, 400, 300});
        EXPECT_EQ(errorText(window->runEvent("update-window-origin")), "");
        opener = test::addWindowOpener(tree.sharedData(), 60.0);
    }
    CRendererTree tree;
    CPointerRenderer* window = nullptr;
    CView* button = nullptr;
    CWindowOpener* opener = nullptr;
};

TEST(CViewWindowServicesTest, CursorMovesAndPointerPositionsConvertBetweenPixelsAndPoints) {
    CServicesFixture f;
    ASSERT_TRUE(f.window);
    f.button->moveMouseCursor(40, 20);
    // The box starts 60 pixels down.
    f.button->moveMouseCursorBy(40, 20);
    const std::vector<std::pair<double, double>> expected = {{120, 60}, {120, 90}};
    EXPECT_EQ(f.window->moves, expected);

    // Not shown: neutral values.
    f.window->isShown = false;
    double x = 0;
    double y = 0;
    EXPECT_FALSE(f.button->getMousePosition(x, y, true, true));
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    f.button->getWindowOrigin(x, y);
    EXPECT_EQ(x, 0);

    f.window->isShown = true;
    f.window->isMouseInside = true;
    f.button->getWindowOrigin(x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    CHIDInfo& hid = *f.button->getSharedMouseState();
    struct Case {
        double pointerX;
        double pointerY;
        bool relative;
        double x, y;
        bool inside;
    };
    // The button's box is (0, 60, 800, 40) in window pixels.
    const Case cases[] = {
        {110, 90, false, 20, 80, true},            // window pixels, the window's flag
        {110, 90, true, 20, 20, true},             // the button's coordinates
        {100 - 0.0025, 90, true, -0.005, 20, true},  // 0.005 px left of the box: inside
        {100 - 0.01, 90, true, -0.02, 20, false},    // 0.02 px left: outside
        {110, 80.005, true, 20, 60.01 - 60, true},
        {110, 100.1, true, 20, 40.2, false},         // below the box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pointerX << "," << c.pointerY << " relative " << c.relative);
        hid.pointer = {c.pointerX, c.pointerY};
        EXPECT_EQ(f.button->getMousePosition(x, y, true, c.relative), c.inside);
        EXPECT_NEAR(x, c.x, 1e-9);
        EXPECT_NEAR(y, c.y, 1e-9);
    }
    f.window->isMouseInside = false;
    hid.pointer = {110, 90};
    EXPECT_FALSE(f.button->getMousePosition(x, y, true, false));
}

TEST(CViewWindowServicesTest, PopupToggleOpensBelowTheViewAndReplacesARegisteredPopup) {
    CServicesFixture f;
    ASSERT_TRUE(f.window && f.opener);
    CAttrMap args;
    args.setString("popup-tag", CString("test-window"));
    args.setInt("is-same-width", 1);
    args.setInt("shift-x", 5);
    args.setString("tag", CString("dropped"));
    ASSERT_EQ(errorText(f.button->runEvent("popup-toggle", args)), "");
    CObject* popup = f.tree.object("main.button.popup-1");
    ASSERT_TRUE(popup);
    // Below the box (pixel 100 = 50 points), 5 units (10 px, 5 points) right.
    EXPECT_EQ(popup->getAttrDouble("window-x"), 105);
    EXPECT_EQ(popup->getAttrDouble("window-y"), 100);
    EXPECT_EQ(popup->getAttrDouble("popup-width"), 400);
    EXPECT_EQ(test::narrow(popup->getAttrString("window-tag")), "test-window");
    EXPECT_EQ(test::narrow(popup->getAttrString("opener")), "ui.main.button");
    EXPECT_FALSE(popup->hasAttr("tag"));
    EXPECT_FALSE(popup->hasAttr("is-same-width"));
    EXPECT_EQ(f.tree.sharedData()->popupCounter, 1);

    // What the opener announces lands in the main root view's registry.
    CAttrMap created;
    created.setBool("is-local-popup", false);
    created.setString("window", CString("ui.side.window"));
    created.setString("window-tag", CString("test-window"));
    ASSERT_EQ(errorText(f.button->runEvent("popup-created", created)), "");
    const auto* entry = f.window->rootView->getPopupWindows().find(CString("test-window"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(test::narrow(entry->value), "ui.side.window");

    // Always-create closes the registered window and asks for "popup-2",
    // which waits until that window is gone.
    test::serviceJournal().clear();
    args.setInt("is-popup-toggle-always-create", 1);
    ASSERT_EQ(errorText(f.button->runEvent("popup-toggle", args)), "");
    EXPECT_EQ(test::serviceJournal(), std::vector<std::string>{"ask:side"});
    ASSERT_EQ(f.opener->pendingCount(), 1);
    EXPECT_EQ(test::narrow(f.opener->pending(0)->name), "popup-2");
    EXPECT_EQ(test::narrow(f.opener->pending(0)->waitForPath), "ui.side.window");

    // Without always-create the open popup is only closed.
    args.setInt("is-popup-toggle-always-create", 0);
    ASSERT_EQ(errorText(f.button->runEvent("popup-toggle", args)), "");
    EXPECT_EQ(f.tree.sharedData()->popupCounter, 2);
}

TEST(CViewWindowServicesTest, ToggleWithoutTagOrWithAGoneLocalPopupOpensNothingExtra) {
    CServicesFixture f;
    ASSERT_TRUE(f.window && f.opener);
    CAttrMap empty;
    ASSERT_EQ(errorText(f.button->runEvent("popup-toggle", empty)), "");
    EXPECT_EQ(f.tree.sharedData()->popupCounter, 0);

    // A local popup that is gone is forgotten; the toggle then opens anew.
    CAttrMap created;
    created.setBool("is-local-popup", true);
    created.setString("window", CString("ui.nothing-here"));
    ASSERT_EQ(errorText(f.button->runEvent("popup-created", created)), "");
    EXPECT_TRUE(f.button->hasLocalPopup());
    CAttrMap args;
    args.setString("popup-tag", CString("test-window"));
    ASSERT_EQ(errorText(f.button->runEvent("popup-toggle", args)), "");
    EXPECT_FALSE(f.button->hasLocalPopup());
    EXPECT_TRUE(f.tree.object("main.button.popup-1"));

    // An open local popup is closed and not replaced.
    created.setString("window", CString("ui.side.window"));
    ASSERT_EQ(errorText(f.button->runEvent("popup-created", created)), "");
    test::serviceJournal().clear();
    ASSERT_EQ(errorText(f.button->runEvent("popup-toggle", args)), "");
    EXPECT_EQ(test::serviceJournal(), std::vector<std::string>{"ask:side"});
    EXPECT_FALSE(f.button->getLocalPopupName());
    EXPECT_EQ(f.tree.sharedData()->popupCounter, 1);
}

TEST(CViewWindowServicesTest, PopupResultIsForwardedOnceAndNeverBackToItsSender) {
    CServicesFixture f;
    ASSERT_TRUE(f.window);
    auto* target = dynamic_cast<CEventView*>(f.tree.object("main.target"));
    ASSERT_TRUE(target);
    CLogCapture log;
    CAttrMap looped;
    looped.setString("source", CString("ui.main.button"));
    ASSERT_EQ(errorText(f.button->runEvent("popup-result", looped)), "");
    EXPECT_EQ(target->results, 0);
    EXPECT_EQ(log.countContaining("Infinite loop caused by popup-result-target // ui.main.button"), 1);

    CAttrMap result;
    result.setInt("value", 3);
    ASSERT_EQ(errorText(f.button->runEvent("popup-result", result)), "");
    EXPECT_EQ(target->results, 1);
    EXPECT_EQ(target->lastSource, "ui.main.button");
}

TEST(CViewWindowServicesTest, ErrorMessageOpensTheErrorPopupTrimmed) {
    CServicesFixture f;
    ASSERT_TRUE(f.window && f.opener);
    ASSERT_EQ(f.button->setAttribute("win-error-message-tag", "test-window", true), nullptr);
    EXPECT_FALSE(f.button->showErrorMessage(nullptr, CString("Title"), true));
    CError* error = CError::add(nullptr, QOR_ERR_LOC, CString::empty, CString("@qorstr_Test_x_Y  Disk full \t"));
    EXPECT_TRUE(f.button->showErrorMessage(error, CString(" Saving\r\n"), false));
    CObject* popup = f.tree.object("main.button.popup-1");
    ASSERT_TRUE(popup);
    EXPECT_EQ(test::narrow(popup->getAttrString("title-message")), "Disk full");
    EXPECT_EQ(test::narrow(popup->getAttrString("title")), "Saving");
    EXPECT_EQ(popup->getAttrInt("is-copy-to-clipboard-hidden"), 1);
    EXPECT_EQ(test::narrow(popup->getAttrString("owner-window")), "ui.main");
    EXPECT_FALSE(popup->hasAttr("do-showerror"));
}

TEST(CViewWindowServicesTest, WheelStepsOfAScrollingTextViewGoToItsBar) {
    registerServiceCreators();
    CRendererTree tree(rendererXml(
        "main", "",
        "<test:text-view name=\"text\" is-scrollable=\"true\"><test:plain-view name=\"scroller-v\">"
        "<test:event-view name=\"bar\"/></test:plain-view></test:text-view>"
        "<test:text-view name=\"fixed\"><test:plain-view name=\"scroller-v\"><test:event-view name=\"bar\"/>"
        "</test:plain-view></test:text-view>"
        "<test:plain-view name=\"plain\" is-scrollable=\"true\"><test:plain-view name=\"scroller-v\">"
        "<test:event-view name=\"bar\"/></test:plain-view></test:plain-view>"));
    struct Case {
        const char* view;
        bool forwarded;
    };
    for (const Case& c : {Case{"text", true}, Case{"fixed", false}, Case{"plain", false}}) {
        SCOPED_TRACE(c.view);
        auto* view = dynamic_cast<CView*>(tree.object(std::string("main.") + c.view));
        auto* bar = dynamic_cast<CEventView*>(tree.object(std::string("main.") + c.view + ".scroller-v.bar"));
        ASSERT_TRUE(view && bar);
        CAttrMap args;
        args.setInt("delta", -1);
        ASSERT_EQ(errorText(view->forwardMouseWheel(args)), "");
        EXPECT_EQ(bar->wheelDeltas, c.forwarded ? std::vector<std::int32_t>{-1} : std::vector<std::int32_t>{});
    }
}

TEST(CViewWindowServicesTest, AViewListensToItsWindowsRender) {
    CServicesFixture f;
    ASSERT_TRUE(f.window);
    auto* target = dynamic_cast<CEventView*>(f.tree.object("main.target"));
    ASSERT_TRUE(target);
    target->listenWindowRender(CString("on-render"));
    ASSERT_EQ(errorText(f.window->emitEvent("render", false)), "");
    EXPECT_EQ(target->renders, 1);
}

TEST(CViewWindowServicesTest, CloseRequestAnswersTheNamedCloserOrFails) {
    CServicesFixture f;
    ASSERT_TRUE(f.window);
    CAttrMap args;
    args.setInt("queue-id", 7);
    args.setString("window-closer", CString("ui.nowhere"));
    EXPECT_NE(errorText(f.button->runEvent("pre-close-window", args)), "");
}

}  // namespace
}  // namespace qor
