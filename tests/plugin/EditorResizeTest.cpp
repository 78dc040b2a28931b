// The product's editor resized through its view as a host resizes it: the
// rows keep their heights and the graph row takes the rest, docked views
// never overlap their siblings, no size goes negative however small the
// request, and a round trip comes back to the same layout and the same
// pixels.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CObject.h"
#include "Platform/X11/X11ProbeSupport.h"
#include "Platform/X11/X11WindowSystem.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorHeadlessSupport.h"
#include "ProductEditorSupport.h"
#include "SanitizedBuild.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"

namespace qor {
namespace {

using namespace std::chrono_literals;

struct Box {
    std::string path;
    std::string placement;
    double x, y, w, h;
    bool shown;
};

// Every view of the tree under `object`, parents before their children;
// `parents` holds the index of each box's parent box (-1 at the top).
void collect(CObject* object, std::int32_t parent, std::vector<Box>& boxes, std::vector<std::int32_t>& parents) {
    std::int32_t self = parent;
    if (auto* view = dynamic_cast<CView*>(object); view && view->getArea()) {
        const CViewRect& r = view->getArea()->totalRect;
        boxes.push_back({view->getFullName().c_str(), view->getAttrString("placement").c_str(), r.x, r.y, r.w, r.h,
                         view->getArea()->isVisible && !view->getAttrBool("is-hidden")});
        parents.push_back(parent);
        self = static_cast<std::int32_t>(boxes.size()) - 1;
    }
    for (std::int32_t i = 0; i < object->getChildCount(); ++i) collect(object->getChild(i), self, boxes, parents);
}

bool docked(const std::string& placement) {
    return placement == "left" || placement == "right" || placement == "top" || placement == "bottom";
}

double overlap(const Box& a, const Box& b) {
    const double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0.0 && h > 0.0 ? w * h : 0.0;
}

class EditorResize : public test::CProductEditorFixture {
protected:
    void resize(std::int32_t width, std::int32_t height) {
        Steinberg::ViewRect r(0, 0, width, height);
        ASSERT_EQ(editor->onSize(&r), Steinberg::kResultTrue) << width << "x" << height;
        run(400ms);
    }
    std::vector<Box> layout(std::vector<std::int32_t>* parents = nullptr) {
        std::vector<Box> boxes;
        std::vector<std::int32_t> up;
        CObject* top = ui("main-window");
        EXPECT_NE(top, nullptr);
        if (top) collect(top, -1, boxes, up);
        if (parents) *parents = up;
        return boxes;
    }
    // Docked siblings (rows, meter columns, knob slots) that share pixels
    // with another shown sibling that is not an overlay.
    std::vector<std::string> overlaps() {
        std::vector<std::int32_t> parents;
        const std::vector<Box> boxes = layout(&parents);
        std::vector<std::string> found;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Box& a = boxes[i];
            if (!a.shown || !docked(a.placement)) continue;
            for (std::size_t j = 0; j < boxes.size(); ++j) {
                const Box& b = boxes[j];
                if (j == i || parents[j] != parents[i] || !b.shown || b.placement == "overlay") continue;
                if (docked(b.placement) && j < i) continue;  // each docked pair once
                if (overlap(a, b) > 1e-6) found.push_back(a.path + " / " + b.path);
            }
        }
        return found;
    }
    std::vector<std::uint8_t> frame(test::CX11Probe& probe, std::int32_t width, std::int32_t height) {
        probe.sync();
        return probe.image(hostWindow.id(), width, height);
    }
    // Heights of the fixed rows, and the graph row's.
    std::vector<double> rowHeights() {
        std::vector<double> heights;
        for (const char* row : {"top", "groups", "comp", "sidechain", "status", "graph"}) {
            CView* v = view(std::string("main-window.") + row);
            EXPECT_NE(v, nullptr) << row;
            heights.push_back(v && !v->getAttrBool("is-hidden") ? v->getArea()->get(CViewArea::kAreaHeight) : 0.0);
        }
        return heights;
    }
};

// Minimum to 1400 x 900 and back: the fixed rows keep their heights, the
// graph row takes what they leave, nothing docked overlaps, and the layout
// and the window's pixels come back exactly.
TEST_F(EditorResize, RoundTripFromTheMinimumKeepsRowsAndComesBackExactly) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(openAtScaleOne());
    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    struct Size {
        std::int32_t width, height;
    } const sizes[] = {{860, 560}, {1400, 900}, {860, 560}};
    std::vector<double> fixedRows;
    std::vector<Box> before;
    std::vector<std::uint8_t> pixelsBefore;
    for (std::size_t step = 0; step < std::size(sizes); ++step) {
        const Size& s = sizes[step];
        SCOPED_TRACE(testing::Message() << "step " << step << ": " << s.width << "x" << s.height);
        ASSERT_NO_FATAL_FAILURE(resize(s.width, s.height));
        CView* top = view("main-window");
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->getArea()->get(CViewArea::kAreaWidth), s.width);
        EXPECT_EQ(top->getArea()->get(CViewArea::kAreaHeight), s.height);
        const std::vector<double> rows = rowHeights();
        double fixed = 0.0;
        for (std::size_t r = 0; r + 1 < rows.size(); ++r) fixed += rows[r];
        EXPECT_EQ(rows.back(), s.height - fixed) << "the graph row takes the rest";
        if (step == 0) {
            fixedRows.assign(rows.begin(), rows.end() - 1);
        } else {
            EXPECT_EQ(std::vector<double>(rows.begin(), rows.end() - 1), fixedRows)
                << "the fixed rows keep their heights";
        }
        EXPECT_EQ(overlaps(), std::vector<std::string>{});
        const std::vector<Box> boxes = layout();
        if (step == 1) continue;
        const std::vector<std::uint8_t> pixels = frame(probe, s.width, s.height);
        ASSERT_FALSE(pixels.empty());
        if (step == 0) {
            before = boxes;
            pixelsBefore = pixels;
        } else if (step == 2) {
            ASSERT_EQ(boxes.size(), before.size());
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                const Box& a = before[i];
                const Box& b = boxes[i];
                EXPECT_TRUE(a.path == b.path && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h &&
                            a.shown == b.shown)
                    << b.path << ": " << a.x << "," << a.y << " " << a.w << "x" << a.h << " became " << b.x << ","
                    << b.y << " " << b.w << "x" << b.h;
            }
            std::size_t differing = 0;
            std::int32_t x0 = s.width, y0 = s.height, x1 = -1, y1 = -1;
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                if (pixels[i] == pixelsBefore[i]) continue;
                ++differing;
                const auto p = static_cast<std::int32_t>(i / 4);
                x0 = std::min(x0, p % s.width);
                x1 = std::max(x1, p % s.width);
                y0 = std::min(y0, p / s.width);
                y1 = std::max(y1, p / s.width);
            }
            EXPECT_EQ(differing, 0u) << "bytes of the frame that differ after the round trip, within x " << x0
                                     << ".." << x1 << ", y " << y0 << ".." << y1;
        }
    }
    EXPECT_EQ(faults(), "");
}

// Requests far below the minimum, as a host may send them without asking
// first: no view gets a negative width or height, and the editor comes back
// to the minimum's layout.
TEST_F(EditorResize, TinySizesLeaveNoNegativeSizeAndComeBack) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(openAtScaleOne());
    ASSERT_NO_FATAL_FAILURE(resize(860, 560));
    const std::vector<Box> before = layout();
    struct Size {
        std::int32_t width, height;
    } const sizes[] = {{400, 300}, {100, 60}, {1, 1}, {0, 0}, {860, 20}, {20, 560}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        ASSERT_NO_FATAL_FAILURE(resize(s.width, s.height));
        std::vector<std::string> negative;
        for (const Box& b : layout()) {
            if (b.w < 0.0 || b.h < 0.0) {
                negative.push_back(b.path + " " + std::to_string(b.w) + "x" + std::to_string(b.h));
            }
        }
        EXPECT_EQ(negative, std::vector<std::string>{});
    }
    ASSERT_NO_FATAL_FAILURE(resize(860, 560));
    const std::vector<Box> after = layout();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_TRUE(after[i].x == before[i].x && after[i].y == before[i].y && after[i].w == before[i].w &&
                    after[i].h == before[i].h)
            << after[i].path;
    }
    EXPECT_EQ(faults(), "");
}

// Resident bytes of this process, shared pages it touched included.
std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Sizes a host may give, asked first or not, and one the editor asks for
// itself (a stored size far beyond the screen): the view and its window
// stay within the minimum and the maximum (the default at 200 %, or the
// screen when that is larger; for its own size the screen's work area less
// room for the host's frame), and once the window is small again the
// memory of the largest is given back.
TEST_F(EditorResize, EverySizeStaysWithinTheLimitsAndShrinkingGivesMemoryBack) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(openAtScaleOne());
    ASSERT_NO_FATAL_FAILURE(resize(980, 640));
    std::int32_t maxW = 1960, maxH = 1280, ownW = 0, ownH = 0;
    for (const platform::Screen& screen : editor->getWindowSystem()->screens()) {
        maxW = std::max(maxW, static_cast<std::int32_t>(screen.frame.w * screen.backingScale));
        maxH = std::max(maxH, static_cast<std::int32_t>(screen.frame.h * screen.backingScale));
        ownW = std::max(ownW, static_cast<std::int32_t>((screen.visible.w - 16) * screen.backingScale));
        ownH = std::max(ownH, static_cast<std::int32_t>((screen.visible.h - 72) * screen.backingScale));
    }
    ownW = std::clamp(ownW, 860, 1960);
    ownH = std::clamp(ownH, 560, 1280);
    const std::int64_t before = residentBytes();
    struct Size {
        std::int32_t width, height;
    } const sizes[] = {{0, 0}, {1, 1}, {-5, -5}, {980, 640}, {maxW, maxH}, {20000, 20000}, {maxW + 1, 600}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        ASSERT_NO_FATAL_FAILURE(resize(s.width, s.height));
        const std::int32_t wantW = std::clamp(s.width, 860, maxW), wantH = std::clamp(s.height, 560, maxH);
        Steinberg::ViewRect now;
        ASSERT_EQ(editor->getSize(&now), Steinberg::kResultOk);
        EXPECT_EQ(now.getWidth(), wantW);
        EXPECT_EQ(now.getHeight(), wantH);
        std::int32_t w = 0, h = 0;
        ASSERT_TRUE(hostWindow.geometry(editor->getChildWindow(), w, h));
        EXPECT_EQ(w, wantW) << "the editor's window";
        EXPECT_EQ(h, wantH);
        EXPECT_EQ(view("main-window")->getArea()->get(CViewArea::kAreaWidth), wantW);
        if (!QOR_TEST_SANITIZED) {
            EXPECT_LT(residentBytes() - before, std::int64_t{256} << 20) << "bytes more than at the default size";
        }
    }

    // A stored size far beyond the screen, as a host restores it: cut back
    // at once, and the editor follows.
    wrapper->setWindowSize(20000, 20000);
    const auto laidOut = [&] {
        const CViewArea* area = view("main-window")->getArea();
        return area->get(CViewArea::kAreaWidth) == ownW && area->get(CViewArea::kAreaHeight) == ownH;
    };
    run(400ms);
    for (int i = 0; i < 50 && !laidOut(); ++i) run(100ms);
    EXPECT_TRUE(laidOut()) << "the editor at the largest size of its own";
    Steinberg::ViewRect now;
    ASSERT_EQ(editor->getSize(&now), Steinberg::kResultOk);
    EXPECT_EQ(now.getWidth(), ownW);
    EXPECT_EQ(now.getHeight(), ownH);
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(hostWindow.geometry(editor->getChildWindow(), w, h));
    EXPECT_LE(w, ownW);
    EXPECT_LE(h, ownH);

    ASSERT_NO_FATAL_FAILURE(resize(980, 640));
    const std::size_t frameBytes = std::size_t{980} * 640 * 4;
    EXPECT_LE(editor->getWindowSystem()->embeddedPresenterBytes(), std::max(2 * frameBytes, std::size_t{4} << 20))
        << "what presenting a larger window took";
    // What stays is the caches the larger sizes filled (glyphs, curve
    // tables), not the window's tiles, which were 800 MB at the restored
    // size. A sanitizer's allocator keeps freed memory on purpose.
    if (!QOR_TEST_SANITIZED) {
        EXPECT_LT(residentBytes() - before, std::int64_t{64} << 20) << "bytes more than at the default size, once back";
    }
    EXPECT_EQ(faults(), "");
}

class EditorResizeHeadless : public test::CHeadlessEditorFixture {};

// A screen larger than the product's maximum raises it to the screen's
// size, at the screen's backing scale; never further.
TEST_F(EditorResizeHeadless, TheLargestScreenRaisesTheMaximumToItsSize) {
    ASSERT_NO_FATAL_FAILURE(openHeadless());
    struct Case {
        const char* what;
        double screenW, screenH, scale;
        std::int32_t maxW, maxH;
    } const cases[] = {
        {"a small screen", 1280, 1024, 1.0, 1960, 1280},
        {"a 4K screen", 3840, 2160, 1.0, 3840, 2160},
        {"a 4K screen at scale 2", 1920, 1080, 2.0, 3840, 2160},
        {"a tall screen", 1200, 1920, 1.0, 1960, 1920},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Screen screen;
        screen.frame = screen.visible = {0, 0, c.screenW, c.screenH};
        screen.backingScale = c.scale;
        desktop->setScreens({screen});
        for (const auto& [width, height] : std::vector<std::pair<std::int32_t, std::int32_t>>{
                 {c.maxW, c.maxH}, {20000, 20000}, {c.maxW + 1, c.maxH + 1}}) {
            Steinberg::ViewRect r(0, 0, width, height);
            ASSERT_EQ(editor->onSize(&r), Steinberg::kResultTrue);
            Steinberg::ViewRect now;
            ASSERT_EQ(editor->getSize(&now), Steinberg::kResultOk);
            EXPECT_EQ(now.getWidth(), c.maxW) << width << "x" << height;
            EXPECT_EQ(now.getHeight(), c.maxH) << width << "x" << height;
        }
    }
    // Drawn at the largest: the window has that size.
    desktop->advance(50);
    ASSERT_EQ(frame(), "");
    EXPECT_EQ(width(), 1960);
    EXPECT_EQ(height(), 1920);
    EXPECT_EQ(faults(), "");
}

// The golden states drawn headless, at the minimum, then 1400 x 900 and a
// few sizes far below the minimum, then the minimum again with no audio in
// between: the last frame is the first one byte for byte, in each state
// the editor's goldens show.
TEST_F(EditorResizeHeadless, RoundTripFramesEqualTheFirstOnes) {
    struct Case {
        const char* state;
        const char* scale;
        Input input;
        double ms;
        std::int32_t channels;
        std::vector<std::pair<const char*, std::vector<double>>> plain;  // bridge, values
    } const cases[] = {
        {"silence", "1.0", Input::kSilence, 0.0, 2, {}},
        {"silence", "1.5", Input::kSilence, 0.0, 2, {}},
        {"silence", "2.0", Input::kSilence, 0.0, 2, {}},
        {"compressing", "1.0", Input::kNoiseAndBursts, 3000.0, 2, {}},
        {"compressing", "1.5", Input::kNoiseAndBursts, 3000.0, 2, {}},
        {"compressing", "2.0", Input::kNoiseAndBursts, 3000.0, 2, {}},
        {"bypassed", "1.0", Input::kNoiseAndBursts, 1000.0, 2, {{"bypass-bridge", {1.0}}}},
        {"auto off, SC filters on",
         "1.0",
         Input::kNoiseAndBursts,
         1000.0,
         2,
         {{"auto-bridge", {0.0}}, {"sc-hp-bridge", {120.0}}, {"sc-lp-bridge", {6000.0}}}},
        {"three groups",
         "1.0",
         Input::kNoiseAndBursts,
         1000.0,
         4,
         {{"in-routing-bridge", {1, 2, 3, 0, 0, 0, 0, 0}}, {"grouping-bridge", {0, 1, 2, 3, 3, 3, 3, 3}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " at UI scale " << c.scale);
        ASSERT_NO_FATAL_FAILURE(openHeadless(c.scale, c.channels));
        for (const auto& [bridge, values] : c.plain) ASSERT_NO_FATAL_FAILURE(setPlain(bridge, values));
        input = c.input;
        advance(c.ms);
        // The host's sizes of this scale: the minimum it is held to, and
        // 1400 x 900 in the same proportion.
        Steinberg::ViewRect least(0, 0, 1, 1);
        ASSERT_EQ(editor->checkSizeConstraint(&least), Steinberg::kResultOk);
        const std::int32_t minW = least.getWidth(), minH = least.getHeight();
        ASSERT_GE(minW, 860);
        // Far below the minimum too, as a host may ask without checking.
        const std::pair<std::int32_t, std::int32_t> sizes[] = {
            {minW, minH}, {minW * 1400 / 860, minH * 900 / 560}, {1, 1}, {100, 60}, {minW, 20}, {minW, minH}};
        std::vector<std::uint8_t> first;
        for (const auto& [width, height] : sizes) {
            SCOPED_TRACE(testing::Message() << width << "x" << height);
            Steinberg::ViewRect r(0, 0, width, height);
            ASSERT_EQ(editor->onSize(&r), Steinberg::kResultTrue);
            // The new size reaches the window on its timers; no audio runs.
            desktop->advance(50);
            ASSERT_EQ(frame(), "");
            if (width < minW || height < minH) continue;
            ASSERT_EQ(this->width(), width);
            ASSERT_EQ(this->height(), height);
            if (first.empty()) {
                first = pixels();
            } else if (width == minW) {
                std::size_t differing = 0;
                for (std::size_t i = 0; i < first.size(); ++i) differing += first[i] != pixels()[i];
                EXPECT_EQ(differing, 0u) << "bytes that differ after the round trip";
            }
        }
        EXPECT_EQ(faults(), "");
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace qor
