/*
 * Drives a window's paint pass on a headless surface and checks which pixels reach it, which
 * sectors stay dirty, and when the render event goes out. Scenes are built from XML; a change is
 * then made with invalidate or setAttribute, and painting follows either from render or from a
 * surface request whose posts are drained. The sector map, the recorded frames and the views'
 * render counts show the outcome. A renderer subclass, put in place of the window through its
 * element name, makes thread adds fail on demand and counts allocations, and its pictures are
 * compared with those of an ordinary window.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CWorkerThreadPool.h"
#include "Platform/Headless/HeadlessSurface.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/CRenderJob.h"
#include "UI/CSectorMap.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowRendererThread.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

using test::CSceneView;
using test::CViewScene;

// A 480 × 288 window at scale 1: four sectors of 240 × 144, a box in the
// second one.
const char* const kTwoSectors =
    R"(<test:draw-view name="right" placement="overlay" outer-border="L300 T20" width="100" height="80" color="Red"
                      fill="255"/>)";

TEST(PaintPass, OnlySectorsInsideThePaintRectanglePresentIt) {
    CViewScene scene(test::sceneDocument(kTwoSectors, 480, 288), 480, 288);
    ASSERT_EQ(scene.loadError, "");
    ASSERT_EQ(scene.render(1.0, 0), "");
    // Drops the frames of the first full render, so that indexes 0 and 1 below belong to the
    // partial paint.
    scene.surface().clearFrames();
    // The box of the second sector is dirty; the desktop asks for the first.
    scene.view("win.right")->invalidate();
    // Moves the box's change into the sector map before the desktop asks, so the pass starts with
    // a dirty rectangle that reaches beyond the request.
    ASSERT_EQ(scene.window()->updateLayoutAndDirtyAreas(), nullptr);
    scene.surface().invalidate({0, 0, 240, 144});
    // The request waits in the desktop's queue, and the paint runs only when the posts are
    // drained.
    scene.system().drainPosts();
    ASSERT_EQ(scene.surface().frames().size(), 2u);
    const platform::PixelRect r = scene.surface().frames()[0].rect;
    EXPECT_EQ((std::vector<std::int32_t>{r.x, r.y, r.w, r.h}), (std::vector<std::int32_t>{0, 0, 240, 144}))
        << "the first sector's part of the paint and dirty rectangles";
    EXPECT_TRUE(scene.root()->getSectorMap()->dirtyRect.isEmpty()) << "cleared by the presentation";
    // The second sector was drawn but lay outside the paint: the same pass
    // presents its part of the dirty rectangle.
    const platform::PixelRect next = scene.surface().frames()[1].rect;
    // The request covers x 0 to 240 and y 0 to 144, the box x 300 to 400 and y 20 to 100. The
    // rectangle around both is 400 × 144, and the second sector's part of it starts at x 240 and
    // is 400 − 240 = 160 wide.
    EXPECT_EQ((std::vector<std::int32_t>{next.x, next.y, next.w, next.h}),
              (std::vector<std::int32_t>{240, 0, 160, 144}));
    EXPECT_EQ(scene.root()->getSectorMap()->dirtySectors.count(), 0);

    scene.surface().clearFrames();
    CAttrMap empty;
    // All four values are set, so the event carries a complete rectangle of zero size rather than
    // one with attributes left out.
    for (const char* name : {"x", "y", "width", "height"}) empty.setDouble(name, 0.0);
    ASSERT_EQ(scene.window()->runEvent(CString("paint"), empty), nullptr);
    EXPECT_TRUE(scene.surface().frames().empty()) << "an empty paint rectangle presents nothing";
}

// A view that changes after the desktop asked for a paint dirties sectors
// outside that paint: the pass draws them, and their new pixels must still
// reach the screen, else they show the old frame until the view changes
// again (an idle meter: for good). Both a colour change and a hidden view.
TEST(PaintPass, ChangesOutsideTheAskedPaintStillReachTheSurface) {
    const struct {
        const char* what;
        const char* attribute;
        const char* value;
        // Read only for the recoloured case. The hidden case expects the background, which is
        // known only once the scene has been drawn.
        std::array<std::uint8_t, 3> want;
    } cases[] = {
        {"recoloured", "fill", "0", {0, 0, 0}},
        {"hidden", "is-hidden", "true", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CViewScene scene(test::sceneDocument(kTwoSectors, 480, 288), 480, 288);
        ASSERT_EQ(scene.loadError, "");
        ASSERT_EQ(scene.render(1.0, 0), "");
        // The box covers x 300 to 400 and y 20 to 100, so (350, 60) lies inside it and (450, 200)
        // shows the plain background.
        const std::array<std::uint8_t, 3> red = scene.pixelAt(350, 60);
        const std::array<std::uint8_t, 3> back = scene.pixelAt(450, 200);
        // If both colours were equal, the hidden case could not tell a box that went away from one
        // that stayed.
        ASSERT_NE(red, back);
        CError* error = scene.view("win.right")->setAttribute(c.attribute, c.value, true);
        ASSERT_EQ(error, nullptr) << test::errorText(error);
        scene.view("win.right")->invalidate();
        // The desktop's request for the first sector only, taken after the
        // change was queued: the pass sees the second sector dirty too.
        scene.surface().invalidate({0, 0, 240, 144});
        scene.system().drainPosts();
        const std::array<std::uint8_t, 3> want = std::string(c.attribute) == "is-hidden" ? back : c.want;
        EXPECT_EQ(scene.pixelAt(350, 60), want);
        EXPECT_NE(scene.pixelAt(350, 60), red);
    }
}

// Counts the "render" events of the window it listens to.
class CRenderListener : public CObject {
public:
    static CObject* create() { return new CRenderListener(); }
    static void initHandlerTable(CHandlerTable* table) {
        // The base class fills the table first, and this class then adds its own entry to it.
        CObject::initHandlerTable(table);
        QOR_EVENT_HANDLER(table, "on-render", CRenderListener, onRender);
    }
    CError* initChilds() override {
        if (CError* error = CObject::initChilds()) return error;
        // The handler name must be the one entered in initHandlerTable, since it is what ties the
        // window's event to onRender.
        listenObject(CString("ui.win.window-renderer"), "render", "on-render");
        return nullptr;
    }
    CError* onRender() {
        ++renders;
        return nullptr;
    }
    std::int32_t renders = 0;
};

TEST(PaintPass, TheRenderTimerWaitsForTheFirstPaintThenEmitsRenderOnEveryTick) {
    // The document below names this element, so its creator has to be known before the scene
    // loads.
    test::registerSceneCreator("test:render-listener", &CRenderListener::create, &CRenderListener::initHandlerTable);
    CViewScene scene(test::sceneDocument(kTwoSectors, 480, 288, "Back", "ui:window-renderer",
                                         "<test:render-listener name=\"listener\"/>"),
                     480, 288);
    ASSERT_EQ(scene.loadError, "");
    auto* listener = dynamic_cast<CRenderListener*>(scene.object("listener"));
    ASSERT_NE(listener, nullptr);
    CWindowRenderer* window = scene.window();
    // Listeners hear the window's events through the event bridge, one
    // turn of the desktop's queue later.
    const auto tick = [&] {
        scene.surface().clearFrames();
        EXPECT_EQ(window->runEvent(CString("render-timer")), nullptr);
        scene.system().drainPosts();
    };
    tick();
    EXPECT_EQ(listener->renders, 0) << "nothing before the first paint";
    EXPECT_EQ(window->paintCount, 0);
    ASSERT_EQ(scene.render(1.0, 0), "");
    EXPECT_EQ(listener->renders, 1) << "the first paint emits it";
    // The first paint has already counted 1, so the two idle ticks must bring the count to 2 and
    // then 3.
    for (int n = 2; n <= 3; ++n) {
        tick();
        EXPECT_EQ(listener->renders, n) << "also with nothing dirty";
        EXPECT_TRUE(scene.surface().frames().empty()) << "and nothing to redraw";
    }
    scene.view("win.right")->invalidate();
    tick();
    EXPECT_EQ(listener->renders, 4);
    ASSERT_EQ(scene.surface().frames().size(), 1u) << "the dirty area was asked for and painted";
    const platform::PixelRect r = scene.surface().frames()[0].rect;
    // Just the box's own rectangle is presented, not the whole 240 × 144 sector around it.
    EXPECT_EQ((std::vector<std::int32_t>{r.x, r.y, r.w, r.h}), (std::vector<std::int32_t>{300, 20, 100, 80}));
}

// A window whose render threads fail to be added from the `failAt`-th on
// (−1: never) and whose threads count their allocations.
class CTestRenderer : public CWindowRenderer {
public:
    static CObject* create() { return new CTestRenderer(); }

    // Wraps the normal thread run to measure it, and reports to the renderer that made it. The
    // renderer must therefore outlive the run.
    class CCountingThread : public CWindowRendererThread {
    public:
        CCountingThread(CTestRenderer* owner) : CWindowRendererThread(owner), mOwner(owner) {}
        CError* run() override {
            // Created at the start of the run and read right after the base run, so the count
            // spans exactly the work of the pass.
            test::CAllocationCounter counter;
            CError* error = CWindowRendererThread::run();
            mOwner->threadAllocations.fetch_add(counter.count());
            mOwner->threadRuns.fetch_add(1);
            return error;
        }

    private:
        CTestRenderer* mOwner;
    };

    CError* addRenderThread(CWorkerThreadPool& pool) override {
        // The counter moves only while failAt is not negative, because the left test
        // short-circuits. With failAt 1 the first add compares 0 with 1 and succeeds, the second
        // compares 1 with 1 and fails. The counter is not reset here, so later adds keep failing
        // until failAt is negative again.
        if (failAt >= 0 && adds++ >= failAt) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               CString("@qorstr_CTestRenderer_addRenderThread_Failed No thread for the pass."));
        }
        auto* thread = new CCountingThread(this);
        if (CError* error = pool.addWorkerThread(thread)) {
            // A thread the pool did not take still belongs to this method. After a successful add
            // it must not be deleted here.
            delete thread;
            return error;
        }
        return nullptr;
    }

    std::int32_t failAt = -1;
    std::int32_t adds = 0;
    // Atomic because several render threads may finish and add their counts at the same time.
    std::atomic<std::int64_t> threadAllocations{0};
    std::atomic<std::int32_t> threadRuns{0};
};

struct TestRendererScene {
    CViewScene scene;
    CTestRenderer* window = nullptr;
    // The comma expression registers the creator before it yields the document, since the scene
    // member loads that document while it is being constructed and already needs the element. The
    // base class's handler table is enough, as the test renderer adds no handlers of its own.
    explicit TestRendererScene(const std::string& body, double w = 480, double h = 288)
        : scene((test::registerSceneCreator("test:window-renderer", &CTestRenderer::create,
                                            &CWindowRenderer::initHandlerTable),
                 test::sceneDocument(body, w, h, "Back", "test:window-renderer")),
                w, h) {
        EXPECT_EQ(scene.loadError, "");
        window = dynamic_cast<CTestRenderer*>(scene.window());
        EXPECT_NE(window, nullptr);
    }
};

// Reference pixels from a separate scene with the ordinary window class, so a comparison also
// shows that the test renderer's threads draw the same picture.
std::vector<std::uint8_t> freshSceneFrame(const std::string& body) {
    CViewScene fresh(test::sceneDocument(body, 480, 288), 480, 288);
    EXPECT_EQ(fresh.render(1.0, 0), "");
    return fresh.pixels();
}

TEST(PaintPass, AFailedPassPutsTheSectorsItDidNotDrawBackForTheNext) {
    const std::vector<std::uint8_t> want = freshSceneFrame(kTwoSectors);
    TestRendererScene s(kTwoSectors);
    // With 0 the very first add fails, so no thread is there to draw anything.
    s.window->failAt = 0;
    const std::string error = s.scene.render(1.0, 2);
    EXPECT_NE(error.find("No thread for the pass."), std::string::npos) << error;
    CSectorMap* map = s.scene.root()->getSectorMap();
    // The 480 × 288 window has 2 × 2 sectors of 240 × 144, and sector (1, 0) below is the one that
    // holds the box.
    EXPECT_EQ(map->dirtySectors.count(), 4) << "every sector waits again";
    EXPECT_FALSE(map->sector(1, 0)->dirtyRect.isEmpty()) << "with its dirty rectangle";
    EXPECT_EQ(dynamic_cast<CSceneView*>(s.scene.view("win.right"))->renderCount(), 0);

    // The test invalidates nothing itself before rendering again; the sectors put back by the
    // failed pass are waiting to be drawn.
    s.window->failAt = -1;
    ASSERT_EQ(s.scene.render(1.0, 2), "");
    EXPECT_TRUE(s.scene.pixels() == want);
}

// Over a window that paints no background of its own, a view that goes
// away leaves no trace: a pass draws on a cleared tile, not on the last
// frame.
TEST(PaintPass, PixelsNoViewDrawsAreClearedNotLeftFromTheLastFrame) {
    std::string xml = test::sceneDocument(
        R"(<test:draw-view name="box" placement="overlay" outer-border="L20 T20" width="40" height="40" color="Red"
                          fill="255"/>)",
        480, 288);
    const std::string rootFill = "color=\"Back\" fill=\"255\">";
    // The text is cut out of a document built elsewhere. Should its wording change, the test stops
    // here instead of calling replace with npos, which would throw.
    ASSERT_NE(xml.find(rootFill), std::string::npos);
    xml.replace(xml.find(rootFill), rootFill.size(), ">");
    CViewScene scene(xml, 480, 288);
    ASSERT_EQ(scene.loadError, "");
    ASSERT_EQ(scene.render(1.0, 0), "");
    EXPECT_EQ(scene.pixelAt(30, 30), (std::array<std::uint8_t, 3>{255, 0, 0}));
    // No view covers this point, so it gives the colour of a cleared tile to compare with later.
    const std::array<std::uint8_t, 3> empty = scene.pixelAt(200, 200);
    CError* error = scene.view("win.box")->setAttribute("is-hidden", "true", true);
    ASSERT_EQ(error, nullptr) << test::errorText(error);
    ASSERT_EQ(scene.render(1.0, 0), "");
    EXPECT_EQ(scene.pixelAt(30, 30), empty) << "where the box was";
}

TEST(PaintPassThreads, AFailedThreadAddStillWakesTheThreadsAddedBeforeAndTheyDrainTheJobs) {
    const std::vector<std::uint8_t> want = freshSceneFrame(kTwoSectors);
    TestRendererScene s(kTwoSectors);
    // The first add succeeds and the second fails, which leaves one thread to do the work of the
    // whole pass.
    s.window->failAt = 1;
    const std::string error = s.scene.render(1.0, 3);
    EXPECT_NE(error.find("No thread for the pass."), std::string::npos) << error;
    EXPECT_EQ(s.window->threadRuns.load(), 1) << "the one thread added ran";
    CSectorMap* map = s.scene.root()->getSectorMap();
    EXPECT_EQ(map->jobs.count, 0);
    EXPECT_EQ(map->dirtySectors.count(), 0) << "it drew every job";
    EXPECT_GT(dynamic_cast<CSceneView*>(s.scene.view("win.right"))->renderCount(), 0);
    // The count is asked of the class and not of this window, so threads left idle by other passes
    // may be included and only a lower bound can be checked.
    EXPECT_GE(CWorkerThreadPool::getIdleThreadCount(), 1) << "and went back to the idle threads";

    s.window->failAt = -1;
    ASSERT_EQ(s.scene.render(1.0, 3), "");
    EXPECT_TRUE(s.scene.pixels() == want) << "the drawn tiles are presented by the next paint";
}

TEST(PaintPassThreads, ASteadyFrameAllocatesNothingOnTheRenderThreads) {
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counting in this build";
    const std::string body =
        std::string(kTwoSectors) +
        R"(<test:draw-view name="spin" placement="overlay" outer-border="L20 T20" width="400" height="200" color="Blue"
                          fill="200" opacity="0.6" is-dynamic="true"/>
           <test:draw-view name="img" placement="overlay" outer-border="L200 T150" width="100" height="100"
                          image-set="ui.images" image="1" image-align="0 0" color-slots="/Gold|/Teal|/Red"/>)";
    TestRendererScene s(body);
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        s.window->threadAllocations = 0;
        s.scene.view("win.spin")->invalidate();
        ASSERT_EQ(s.scene.render(1.0, 3), "");
        // The first two frames may allocate while buffers grow to their size; from the third on
        // the count, set to zero before each frame, must stay there.
        if (frame >= 2) {
            EXPECT_EQ(s.window->threadAllocations.load(), 0) << "frame " << frame;
        }
    }
    // This count is not reset between frames. It proves that render threads really ran, without
    // which zero allocations would mean nothing.
    EXPECT_GE(s.window->threadRuns.load(), 3);
}

}  // namespace
}  // namespace qor
