/*
 * Opens windows from small XML documents on a headless desktop and checks where they stand, what
 * kind of surface they get and which surface is their parent. Loading a document already opens its
 * windows; after that a test changes attributes and calls one placement step directly, or sends
 * "content-ready" to open a window again. Results are read from posX and posY or from the frame of
 * the headless surface. Size changes need a layout pass before the step that uses them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppDataTestSupport.h"
#include "CWindowRendererTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "LayoutTestSupport.h"
#include "UI/CViewArea.h"
#include "UI/CWindowContentView.h"
#include "UI/CWindowRenderer.h"

namespace qor {
namespace {

using platform::HeadlessSurface;
using platform::PointRect;
using platform::SurfaceKind;
using test::CRendererTree;
using test::errorText;
using test::rendererXml;

using test::contains;

// The cast is unchecked and relies on the test system making headless surfaces. A window without a
// surface gives null.
HeadlessSurface* surfaceOf(CWindowRenderer* window) { return static_cast<HeadlessSurface*>(window->contentSurface); }

// Shows a window of the loaded tree again, as if it opened now: windows of
// a document open before the window they lie in.
std::string reopen(CWindowRenderer* window) {
    window->closePlatformWindow(true);
    // The timer of the earlier opening has to go, so that one found afterwards was made by this
    // opening.
    if (CObject* timer = window->findChild("popup-position-timer")) timer->release();
    return errorText(window->runEvent("content-ready"));
}

// A window "main" at (0, 30) holding the opener view "b" and a popup "pop"
// of 200 × 100 requested at (300, 400) that "b" opened.
class CPopupTree : public CRendererTree {
public:
    explicit CPopupTree(const std::string& popupAttrs = "")
        : CRendererTree(rendererXml("main", "window-y=\"30\"",
                                    "<test:view name=\"b\"/>" +
                                        rendererXml("pop",
                                                    "width=\"200\" height=\"100\" is-popup-window=\"true\" "
                                                    "opener=\"ui.main.b\" window-x=\"300\" window-y=\"400\" " +
                                                        popupAttrs))) {
        EXPECT_EQ(loadText(), "");
        main = window("main");
        pop = window("main.pop");
    }
    // Puts the opener view at `rect` (window pixels of "main").
    void placeOpener(const CViewRect& rect) { dynamic_cast<CView*>(object("main.b"))->getArea()->totalRect = rect; }
    // Sets the attribute and nothing more; the position changes when alignWindow is called next.
    std::string setAlignment(const char* alignment) {
        return tree.set("ui.main.pop", "window-alignment", alignment);
    }
    CWindowRenderer* main = nullptr;
    CWindowRenderer* pop = nullptr;
};

// The requested point (300, 400) counts as the lower left corner of the opener view, which puts
// the opener window at (300 - 60, 400 - 20 - 50) = (240, 330). "center" then gives 240 + (400 -
// 200) / 2 = 340 and 330 + (300 - 100) / 2 = 430, and "left" gives 240 - 200 = 40.
// "center-overlay" works from the view: 300 + (80 - 200) / 2 = 240 and 400 + (20 - 100) / 2 = 360.
// "cursor" is the pointer plus (5, 3).
TEST(CWindowRendererPlacement, AlignmentPlacesAPopupAgainstItsOpener) {
    {
        CPopupTree t;
        t.placeOpener({60, 50, 80, 20});
        t.sharedData()->hidInfo.pointer = {700, 500};
        struct Case {
            const char* alignment;
            double x;
            double y;
        };
        // Opener window 400 × 300, opener view at (60, 50, 80, 20), popup
        // 200 × 100 requested at (300, 400).
        const Case cases[] = {
            {"bottom", 300, 400},
            {"bottom-center", 340, 400},
            {"center", 340, 430},
            {"bottom-local-center", 240, 400},
            {"center-overlay", 240, 360},
            {"left", 40, 330},
            {"right", 640, 330},  // the popup's left edge on the opener window's right edge
            {"cursor", 705, 503},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.alignment);
            ASSERT_EQ(t.setAlignment(c.alignment), "");
            EXPECT_EQ(errorText(t.pop->alignWindow()), "");
            EXPECT_EQ(t.pop->posX, c.x);
            EXPECT_EQ(t.pop->posY, c.y);
        }

        for (const char* bad : {"sideways", ""}) {
            ASSERT_EQ(t.setAlignment(bad), "");
            EXPECT_TRUE(contains(errorText(t.pop->alignWindow()), "Invalid window alignment '" + std::string(bad) + "'"));
        }
        // Without a size there is nothing to place, whatever the alignment says.
        ASSERT_EQ(t.tree.set("ui.main.pop", "width", "0"), "");
        // The zero width takes effect through the layout. The alignment is still the empty one
        // rejected above, so the missing error shows that the size is looked at first.
        ASSERT_EQ(errorText(dynamic_cast<CView*>(t.object("main.pop"))->updateArea()), "");
        EXPECT_EQ(errorText(t.pop->alignWindow()), "");
    }
    // An opener that cannot be found leaves the requested position.
    CPopupTree lost("opener=\"ui.nowhere\" window-alignment=\"center\"");
    EXPECT_EQ(lost.pop->posX, 300);
    EXPECT_EQ(lost.pop->posY, 400);
}

// Centring uses the visible frame: x is (1440 - 400) / 2 = 520 and y is 25 + (875 - 300) / 2 =
// 312.5, and the requested x of 5 is ignored. The renderer keeps the half point, while the surface
// stands at 313.
TEST(CWindowRendererPlacement, TheMainWindowOpensCentredOnTheMainScreenUnlessAtTheCursor) {
    CRendererTree t(rendererXml("main", "window-alignment=\"center\" window-x=\"5\"", "", "is-main-window=\"true\""));
    ASSERT_EQ(t.loadText(), "");
    CWindowRenderer* main = t.window("main");
    // Visible frame (0, 25, 1440, 875), window 400 × 300.
    EXPECT_EQ(main->posX, 520);
    EXPECT_EQ(main->posY, 312.5);
    const PointRect frame = surfaceOf(main)->frame();
    EXPECT_EQ(frame.x, 520);
    EXPECT_EQ(frame.y, 313);
    EXPECT_EQ(frame.w, 400);
    EXPECT_EQ(frame.h, 300);

    t.sharedData()->hidInfo.pointer = {10, 20};
    ASSERT_EQ(t.tree.set("ui.main", "window-alignment", "cursor"), "");
    EXPECT_EQ(errorText(main->alignWindow()), "");
    EXPECT_EQ(main->posX, 15);
    EXPECT_EQ(main->posY, 23);
}

// Above the opener means its top on the desktop less the popup's height: with the opener at y 150
// that is 30 + 150 - 100 = 80. An opener at 200 of 300 flips to 130 although 400 + 100 would fit.
// At 90 the result would be 20, so the popup stays at 800. Manual coordinates ignore the opener's
// place and flip from the request, 800 - 100 = 700.
TEST(CWindowRendererPlacement, APopupThatDoesNotFitBelowItsOpenerOpensAboveIt) {
    struct Case {
        const char* name;
        std::string attrs;
        CViewRect opener;
        double requestedY;
        double y;  // after the flip rule
    };
    // Screen bottom limit 25 + 875 − 50 = 850; the opener window's content
    // starts at y = 30; the popup is 100 high.
    const Case cases[] = {
        {"fits below", "", {60, 50, 80, 20}, 400, 400},
        {"would end below the limit", "", {60, 150, 80, 20}, 800, 80},
        {"opener in the lower half of its window", "", {60, 200, 80, 20}, 400, 130},
        {"above would start too close to the top", "", {60, 90, 80, 20}, 800, 800},
        {"manual coordinates fit", "is-manual-coords=\"true\"", {60, 200, 80, 20}, 700, 700},
        {"manual coordinates flip from the requested y", "is-manual-coords=\"true\"", {60, 50, 80, 20}, 800, 700},
        {"a centred popup never flips", "window-alignment=\"center\"", {60, 50, 80, 20}, 800, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPopupTree t(c.attrs);
        t.placeOpener(c.opener);
        t.pop->requestedY = c.requestedY;
        // Starting from the requested y makes a case without a flip visible as an unchanged
        // position.
        t.pop->posY = c.requestedY;
        EXPECT_EQ(errorText(t.pop->flipPopupAbove()), "");
        EXPECT_EQ(t.pop->posY, c.y);
    }
}

// A stored point on a screen is pulled in until the window fits: x is at most 1440 - 300 = 1140
// and y at most 25 + 875 - 200 = 700. A point on no screen is dropped and not pulled in, and so is
// text that does not split into two pieces. The double blank in "abc  200" still counts as one
// separator.
TEST(CWindowRendererPlacement, AStoredPositionIsRestoredInsideItsScreen) {
    struct Case {
        const char* name;
        const char* stored;  // null: nothing stored
        double x;
        double y;
    };
    // 300 × 200 requested at (33, 44); visible frame (0, 25, 1440, 875).
    const Case cases[] = {
        {"kept inside the screen", "1300 800", 1140, 700},
        {"inside already", "100 200", 100, 200},
        {"nothing stored", nullptr, 33, 44},
        {"one piece", "100", 33, 44},
        {"three pieces", "1 2 3", 33, 44},
        {"not a number counts as 0", "abc  200", 0, 200},
        {"on no screen", "5000 5000", 33, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, as the one with nothing stored must not find an earlier value.
        // The position is saved before the tree is built because loading the document restores it.
        test::CScopedAppData appData;
        if (c.stored) {
            ASSERT_EQ(errorText(CAppData::saveString(getAppDataLocal(), "winpos-w", c.stored, nullptr)), "");
        }
        CRendererTree t(rendererXml("main",
                                    "width=\"300\" height=\"200\" window-x=\"33\" window-y=\"44\" "
                                    "is-window-position-stored=\"true\" is-window-position-storing-enabled=\"true\" "
                                    "window-position-id=\"w\""));
        ASSERT_EQ(t.loadText(), "");
        CWindowRenderer* window = t.window("main");
        EXPECT_EQ(window->posX, c.x);
        EXPECT_EQ(window->posY, c.y);
        EXPECT_EQ(surfaceOf(window)->frame().x, c.x) << "the window opens there";
        EXPECT_EQ(surfaceOf(window)->frame().y, c.y);
    }
}

// The key joins both ids, "winpos-main-pop", and the stored point is an offset from the parent's
// content: (0 + 10, 30 + 20) = (10, 50).
TEST(CWindowRendererPlacement, PositionsUnderAParentWindowAreRelativeAndNeedBothIds) {
    test::CScopedAppData appData;
    ASSERT_EQ(errorText(CAppData::saveString(getAppDataLocal(), "winpos-main-pop", "10 20", nullptr)), "");
    const std::string stored = "is-window-position-stored=\"true\" is-window-position-storing-enabled=\"true\" ";
    {
        CRendererTree t(rendererXml("main", "window-position-id=\"main\" window-y=\"30\"",
                                    rendererXml("pop", stored + "window-position-id=\"pop\"")));
        ASSERT_EQ(t.loadText(), "");
        CWindowRenderer* pop = t.window("main.pop");
        // Restored again by hand, since the popup opened before the parent it is measured from.
        ASSERT_EQ(errorText(pop->restoreWindowPosition()), "");
        // The parent's content stands at (0, 30).
        EXPECT_EQ(pop->posX, 10);
        EXPECT_EQ(pop->posY, 50);
    }
    {
        // Has to exist before the tree, as the message is logged while the document loads.
        test::CLogCapture log;
        CRendererTree t(rendererXml("main", "window-y=\"30\"",
                                    rendererXml("pop", stored + "window-position-id=\"pop\" window-x=\"7\"")));
        ASSERT_EQ(t.loadText(), "");
        EXPECT_EQ(t.window("main.pop")->posX, 7) << "not restored";
        EXPECT_EQ(log.countContaining("Parent window position ID is empty. // ui.main.pop.window"), 1);
    }
    // A missing id of the window itself fails the load, whereas the missing parent id above was
    // logged and the window kept its requested x.
    CRendererTree t(rendererXml("main", stored), {}, false);
    EXPECT_TRUE(contains(t.loadText(), "Window position ID is empty.")) << t.loadText();
}

// "modal" is marked both modal and popup: modal decides the kind, and it still gets the position
// timer. "plain" has no mark and gets neither a special kind nor a timer.
TEST(CWindowRendererPlacement, OwnWindowsAreStackedByKindAndAttachedToTheirOpener) {
    CRendererTree t(rendererXml("main", "", rendererXml("modal", "is-modal-window=\"true\" is-popup-window=\"true\"") +
                                                rendererXml("pop", "is-popup-window=\"true\"") +
                                                rendererXml("help", "is-helper-window=\"true\"") +
                                                rendererXml("plain"),
                                "is-main-window=\"true\""));
    ASSERT_EQ(t.loadText(), "");
    struct Case {
        const char* view;
        SurfaceKind kind;
        bool timer;
    };
    const Case cases[] = {
        {"main", SurfaceKind::kMain, false},          {"main.modal", SurfaceKind::kModal, true},
        {"main.pop", SurfaceKind::kPopup, true},      {"main.help", SurfaceKind::kHelper, true},
        {"main.plain", SurfaceKind::kOther, false},
    };
    HeadlessSurface* mainSurface = surfaceOf(t.window("main"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        CWindowRenderer* window = t.window(c.view);
        // The inner windows opened before main had a surface to attach to, so they are opened
        // again here. Main itself keeps its first surface.
        if (window != t.window("main")) {
            ASSERT_EQ(reopen(window), "");
        }
        HeadlessSurface* surface = surfaceOf(window);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->options().kind, c.kind);
        EXPECT_EQ(window->platformWindow, surface);
        EXPECT_FALSE(window->isEmbedded);
        EXPECT_EQ(surface->parent(), window == t.window("main") ? nullptr : mainSurface);
        EXPECT_EQ(window->findChild("popup-position-timer") != nullptr, c.timer);
    }
}

TEST(CWindowRendererPlacement, InsideTheHostTheEditorIsAChildSurfaceAndItsPopupsStayAboveIt) {
    CRendererTree t(rendererXml("main", "width=\"0\" height=\"0\"", rendererXml("pop", "is-popup-window=\"true\""),
                                "is-main-window=\"true\""));
    ASSERT_EQ(t.loadText(), "");
    CWindowRenderer* main = t.window("main");
    // A window of size 0 is not shown on loading, which leaves time to set the host's handle
    // before the first surface is made.
    EXPECT_FALSE(main->isShown);
    ASSERT_EQ(t.tree.root->setAttrPointer("ParentWindow", reinterpret_cast<void*>(std::uintptr_t{0x4200007}), true),
              nullptr);
    EXPECT_EQ(t.tree.set("ui.main", "width", "300"), "");
    EXPECT_EQ(t.tree.set("ui.main", "height", "200"), "");
    // The new size has to pass through the layout before "content-ready" opens the window with it.
    ASSERT_EQ(errorText(dynamic_cast<CView*>(t.object("main"))->updateArea()), "");
    ASSERT_EQ(errorText(main->runEvent("content-ready")), "");

    HeadlessSurface* surface = surfaceOf(main);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->options().kind, SurfaceKind::kEmbedded);
    EXPECT_EQ(surface->options().parentHandle, 0x4200007u);
    EXPECT_FALSE(surface->options().acceptsDrops);
    EXPECT_EQ(surface->frame().x, 0);
    EXPECT_EQ(surface->frame().y, 0);
    EXPECT_EQ(surface->frame().w, 300);
    EXPECT_EQ(surface->frame().h, 200);
    EXPECT_TRUE(main->isEmbedded);
    EXPECT_EQ(main->hostView, 0x4200007u);
    // The surface is a child inside the host's window, so there is no platform window of its own,
    // unlike the separate windows above, where both pointers are the same surface.
    EXPECT_EQ(main->platformWindow, nullptr);

    // The popup opened before the editor was embedded; opened again now it
    // is a child of the embedded surface, which the desktop turns into the
    // host's window that holds it.
    CWindowRenderer* pop = t.window("main.pop");
    ASSERT_EQ(reopen(pop), "");
    EXPECT_EQ(surfaceOf(pop)->parent(), surface);
}

TEST(CWindowRendererPlacement, AContentViewGivenByTheEmbeddingOnlyGetsItsFrame) {
    CRendererTree t(rendererXml("main", "width=\"0\" height=\"0\"", "", "is-main-window=\"true\""));
    ASSERT_EQ(t.loadText(), "");
    platform::SurfaceOptions options;
    options.kind = SurfaceKind::kEmbedded;
    // Differs from the expected (0, 0, 300, 200) in position and size, so the checks at the end
    // show that the renderer set the frame.
    options.frame = {7, 8, 1, 1};
    auto* given = new CWindowContentView(&t.system, false);
    auto* surface = static_cast<HeadlessSurface*>(t.system.createSurface(options, given));
    // The surface was created with the view as its content; this gives the view the way back to
    // the surface.
    given->setSurface(surface);
    given->isControlRightClick = true;
    ASSERT_EQ(t.tree.root->setAttrPointer("ContentView", given, true), nullptr);
    // Counted after the given surface was made, so an equal count later means that opening the
    // window added none.
    const std::size_t surfaces = t.system.surfaces().size();

    CWindowRenderer* main = t.window("main");
    EXPECT_EQ(t.tree.set("ui.main", "width", "300"), "");
    EXPECT_EQ(t.tree.set("ui.main", "height", "200"), "");
    ASSERT_EQ(errorText(dynamic_cast<CView*>(t.object("main"))->updateArea()), "");
    ASSERT_EQ(errorText(main->runEvent("content-ready")), "");
    EXPECT_EQ(t.system.surfaces().size(), surfaces) << "no surface of its own";
    EXPECT_EQ(main->contentView, given);
    EXPECT_EQ(main->contentSurface, surface);
    EXPECT_EQ(given->getWindow(), main);
    EXPECT_TRUE(given->isControlRightClick) << "kept as the embedding set it up";
    EXPECT_TRUE(main->isEmbedded);
    EXPECT_EQ(surface->frame().x, 0);
    EXPECT_EQ(surface->frame().w, 300);
    EXPECT_EQ(surface->frame().h, 200);
}

}  // namespace
}  // namespace qor
