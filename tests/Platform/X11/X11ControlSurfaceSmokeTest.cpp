// The curve editor on a real X server, bound to a running plug-in instance:
// a band dragged and a band's bandwidth wheeled through XTest reach the
// audio side's parameters, the hidden pointer comes back on the moved band,
// and the window shows what the headless renderer draws.
#include <xcb/xcb.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Core/CQueuedEventBridge.h"
#include "Platform/MonotonicClock.h"
#include "Platform/X11/X11PollLoop.h"
#include "Platform/X11/X11Surface.h"
#include "Platform/X11/X11WindowSystem.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "UI/CLinearBitmap.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/CRenderJob.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"
#include "UI/Headless/EditorImageSetsSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "X11ProbeSupport.h"
#include "X11SceneSupport.h"

namespace qor {
namespace {

// Each frame gives a drawn band a hit box of 8 pixels whatever its image,
// as the headless gesture tests do.
class CHitBoxSurface : public CControlSurface {
public:
    static CObject* create() { return new CHitBoxSurface(); }
    bool prepare() override {
        const bool prepared = CControlSurface::prepare();
        for (CControlSurfaceStructs::CDrawnPointRecord& drawn : drawnPoints) {
            drawn.hitX = drawn.x - 4.0;
            drawn.hitY = drawn.y - 4.0;
            drawn.hitWidth = drawn.hitHeight = 8.0;
        }
        return prepared;
    }
};

// At precision 0 a wheel step is 0.2 of the bandwidth's range.
constexpr double kWheelStep = 0.2;

class X11ControlSurfaceSmokeTest : public test::CControlSurfaceFixture {
protected:
    void SetUp() override {
        QOR_REQUIRE_X_DISPLAY();
        CControlSurfaceFixture::SetUp();
        isSetUp = true;
        // The desktop's timers (frames, the client's drain) run on real time.
        platform::useFakeMainLoopClock(false);
        test::registerSceneCreators();
        test::registerCreator("test:imageset", &CImageSetObject::create, &CImageSetObject::initHandlerTable);
        test::registerCreator("test:hit-box-surface", &CHitBoxSurface::create, &CControlSurface::initHandlerTable);
        rootAttrs = "window-alignment=\"center\"";
        windowObject =
            "<ui:window-renderer name=\"window\" is-main-window=\"true\"><ui:update-timer name=\"render-timer\" "
            "fps=\"60\"/><ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.25\"/></ui:window-renderer>";
        probe = std::make_unique<test::CX11Probe>();
        std::string error;
        system = platform::X11WindowSystem::open(loop, error);
        ASSERT_NE(system, nullptr) << error;
    }
    void TearDown() override {
        if (!isSetUp) return;  // skipped without a display
        CControlSurfaceFixture::TearDown();
        // The closed window's release reaches its view before the desktop goes.
        loop.runFor(0.05);
        system.reset();
    }
    void prepareEditor() override {
        CError* error = editor->setAttrPointer("WindowSystemPtr", system.get(), true);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }

    // The desktop's loop and the editor's queued calls, for `seconds`.
    void run(double seconds) {
        const std::uint64_t end = platform::monotonicNanos() + static_cast<std::uint64_t>(seconds * 1e9);
        while (platform::monotonicNanos() < end) {
            loop.runOnce(0.01);
            static_cast<CQueuedEventBridge*>(editor->getEventBridge())->pumpAll();
        }
    }
    bool runUntil(const std::function<bool()>& done) {
        const std::uint64_t end = platform::monotonicNanos() + 3'000'000'000ull;
        while (!done()) {
            if (platform::monotonicNanos() >= end) return false;
            run(0.02);
        }
        return true;
    }
    // Root-window pixel of the surface's view point (x, y).
    void rootPoint(double x, double y, std::int32_t& rootX, std::int32_t& rootY) {
        CWindowRenderer* window = cs->getWindow();
        const double scale = window->getPixelScale() > 0.0 ? window->getPixelScale() : 1.0;
        std::int32_t ox = 0, oy = 0;
        probe->rootOrigin(surfaceWindow, ox, oy);
        rootX = ox + static_cast<std::int32_t>(std::lround((cs->getArea()->totalRect.x + x) / scale));
        rootY = oy + static_cast<std::int32_t>(std::lround((cs->getArea()->totalRect.y + y) / scale));
    }
    // Where the server has the pointer, on the root window.
    void pointerAt(std::int32_t& rootX, std::int32_t& rootY) {
        xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(
            probe->connection(), xcb_query_pointer(probe->connection(), probe->root()), nullptr);
        ASSERT_NE(reply, nullptr);
        rootX = reply->root_x;
        rootY = reply->root_y;
        std::free(reply);
    }
    const CControlSurfaceStructs::CDrawnPointRecord* drawn(std::int32_t point) {
        for (const auto& d : cs->drawnPoints) {
            if (d.layer == 0 && d.point == point) return &d;
        }
        ADD_FAILURE() << "band " << point << " not drawn";
        return nullptr;
    }

    bool isSetUp = false;
    platform::X11PollLoop loop;
    std::unique_ptr<platform::X11WindowSystem> system;
    // Made once the display is up.
    std::unique_ptr<test::CX11Probe> probe;
    CControlSurface* cs = nullptr;
    xcb_window_t surfaceWindow = 0;
};

TEST_F(X11ControlSurfaceSmokeTest, DragsAndAWheelStepReachTheAudioSidePutThePointerBackAndShowTheHeadlessDrawing) {
    ASSERT_TRUE(probe->ok());
    // Intercepting: a release off the surface must still end its drag.
    ASSERT_NO_FATAL_FAILURE(
        openSurface(R"(image-set="csurface" image-set-range="Surface" is-intercepting="1")",
                    bandLayer("L", R"(is-editable="1")"),
                    "<test:imageset name=\"csurface\" file=\"" + test::editorImageSetResource("csurface") + "\"/>",
                    "test:hit-box-surface"));
    cs = surface();
    ASSERT_NE(cs, nullptr);
    auto* shown = dynamic_cast<platform::X11Surface*>(cs->getWindow()->contentSurface);
    ASSERT_NE(shown, nullptr) << "the editor's window is on the X desktop";
    surfaceWindow = shown->window();
    ASSERT_TRUE(runUntil([&] { return probe->isMapped(surfaceWindow) && cs->drawnPoints.size() == 3; }));
    // Apart: at their default frequencies the bands share pixels. The
    // editor's first answers come on real time: only values both sides
    // hold, and a frame that draws them, are a start.
    const double apart[] = {std::log(40.0 / 20.0) / std::log(1000.0), std::log(4000.0 / 20.0) / std::log(1000.0)};
    ASSERT_TRUE(runUntil([&] {
        preset("win.cs.L.ui-param-x", 0, apart[0]);
        preset("win.cs.L.ui-param-x", 2, apart[1]);
        run(0.05);
        const auto* first = drawn(0);
        return std::fabs(audio("csFreq", 0) - 40.0) < 1e-6 && std::fabs(audio("csFreq", 2) - 4000.0) < 1e-6 &&
               first && std::fabs(first->x - (cs->plotRect.x + apart[0] * (cs->plotRect.w - 1.0))) < 1e-6;
    }));
    const auto* band = drawn(1);
    ASSERT_NE(band, nullptr);
    const double w = cs->plotRect.w;
    const double h = cs->plotRect.h;
    std::int32_t x = 0, y = 0;
    rootPoint(band->x, band->y, x, y);

    const test::Lines history0 = history();

    // Thirty pixels right and up, in three steps.
    probe->moveTo(x, y);
    run(0.05);
    probe->button(1, true);
    run(0.05);
    for (std::int32_t step = 1; step <= 3; ++step) {
        probe->moveTo(x + 10 * step, y - 10 * step);
        run(0.05);
    }
    probe->button(1, false);
    run(0.1);
    drain();
    run(0.1);
    {
        // Pressed on the band's centre, so the grab spot is the moved band's centre.
        const auto* moved = drawn(1);
        ASSERT_NE(moved, nullptr);
        std::int32_t wantX = 0, wantY = 0, atX = 0, atY = 0;
        rootPoint(moved->x, moved->y, wantX, wantY);
        ASSERT_NO_FATAL_FAILURE(pointerAt(atX, atY));
        EXPECT_LE(std::abs(atX - wantX), 1) << "pointer x " << atX << ", band at " << wantX;
        EXPECT_LE(std::abs(atY - wantY), 1) << "pointer y " << atY << ", band at " << wantY;
        EXPECT_LE(std::abs(atX - (x + 30)), 1) << "thirty pixels right of the press";
        EXPECT_LE(std::abs(atY - (y - 30)), 1) << "thirty pixels above the press";
    }
    // Within a pixel of 30 on the log frequency range and on ±24 dB.
    EXPECT_NEAR(std::log(audio("csFreq", 1) / 200.0) / std::log(1000.0) * w, 30.0, 1.0);
    EXPECT_NEAR(audio("csGain", 1) / 48.0 * h, 30.0, 1.0);
    EXPECT_NEAR(audio("csFreq", 0), 40.0, 1e-6) << "the other bands stay";
    EXPECT_NEAR(audio("csGain", 2), 0.0, 1e-9);
    const test::Lines history1 = history();
    ASSERT_EQ(history1.size(), history0.size() + 1) << "the whole drag is one undo step";
    EXPECT_EQ(history1.back().rfind("Control point position change", 0), 0u) << history1.back();

    {
        // Past the plot's bottom (still in the window) the band stops at
        // -24 dB while the pointer goes on: the release puts the pointer
        // back on the band.
        const auto* moved = drawn(1);
        ASSERT_NE(moved, nullptr);
        std::int32_t fromX = 0, fromY = 0;
        rootPoint(moved->x, moved->y, fromX, fromY);
        const std::int32_t past = static_cast<std::int32_t>(cs->plotRect.y + cs->plotRect.h - moved->y) + 40;
        // Off and back on, so that the band is hovered again.
        probe->moveTo(fromX + 20, fromY + 20);
        run(0.05);
        probe->moveTo(fromX, fromY);
        run(0.1);
        ASSERT_EQ(cs->hoveredPoint, (CControlSurfaceStructs::CPointPair{0, 1}));
        probe->button(1, true);
        run(0.05);
        for (std::int32_t step = 1; step <= 4; ++step) {
            probe->moveTo(fromX, fromY + past * step / 4);
            run(0.05);
        }
        probe->button(1, false);
        run(0.1);
        drain();
        run(0.1);
        EXPECT_NEAR(audio("csGain", 1), -24.0, 1e-9);
        const auto* top = drawn(1);
        ASSERT_NE(top, nullptr);
        std::int32_t wantX = 0, wantY = 0, atX = 0, atY = 0;
        rootPoint(top->x, top->y, wantX, wantY);
        ASSERT_NO_FATAL_FAILURE(pointerAt(atX, atY));
        EXPECT_LE(std::abs(atX - wantX), 1) << "pointer x " << atX << ", band at " << wantX;
        EXPECT_LE(std::abs(atY - wantY), 1) << "pointer y " << atY << ", band at " << wantY << ", released at "
                                            << fromY + past;
    }

    const auto* other = drawn(2);
    ASSERT_NE(other, nullptr);
    rootPoint(other->x, other->y, x, y);
    probe->moveTo(x, y);
    run(0.1);
    ASSERT_EQ(cs->hoveredPoint, (CControlSurfaceStructs::CPointPair{0, 2}));
    probe->click(4);
    run(0.1);
    drain();
    EXPECT_NEAR(audio("csBw", 2), 0.5 + kWheelStep, 1e-9) << "button 4: one step up";
    EXPECT_NEAR(audio("csBw", 1), 0.5, 1e-9) << "only the hovered band";

    // The surface drawn by the headless renderer on black is what the server
    // shows wherever it draws, once the window has presented its frame.
    // Elsewhere the window may keep earlier frames' band images: nothing in
    // this document paints a background that would cover them.
    const CViewRect box = cs->getArea()->totalRect;
    const auto left = static_cast<std::int32_t>(box.x);
    const auto top = static_cast<std::int32_t>(box.y);
    const auto width = static_cast<std::int32_t>(box.w);
    const auto height = static_cast<std::int32_t>(box.h);
    CLinearBitmap tile;
    CRenderJob job;
    ASSERT_EQ(test::tileJobOver(*cs, tile, job), nullptr);
    ASSERT_EQ(tile.width, width);
    ASSERT_EQ(tile.height, height);
    std::int32_t drawnPixels = 0;
    std::int32_t differing = -1;
    runUntil([&] {
        for (std::int32_t row = 0; row < height; ++row) {
            std::memset(tile.row(row), 0, static_cast<std::size_t>(width) * 4);
        }
        cs->prepare();
        cs->render(&job);
        const std::vector<std::uint8_t> window = probe->image(surfaceWindow, left + width, top + height);
        if (window.size() != static_cast<std::size_t>((left + width) * (top + height) * 4)) return false;
        drawnPixels = 0;
        differing = 0;
        for (std::int32_t row = 0; row < height; ++row) {
            const std::uint8_t* shown = &window[(static_cast<std::size_t>(top + row) * (left + width) + left) * 4];
            const std::uint8_t* rendered = tile.row(row);
            for (std::int32_t i = 0; i < width * 4; i += 4) {
                // The fourth byte means nothing on screen.
                if (rendered[i] == 0 && rendered[i + 1] == 0 && rendered[i + 2] == 0) continue;
                ++drawnPixels;
                differing += std::memcmp(rendered + i, shown + i, 3) != 0;
            }
        }
        return differing == 0;
    });
    EXPECT_GT(drawnPixels, 0) << "the bands' images are drawn";
    EXPECT_EQ(differing, 0) << "pixels where the window differs from the headless rendering";
}

}  // namespace
}  // namespace qor
