// The product's editor resized through its view as a host resizes it: the
// rows keep their heights and the graph row takes the rest, docked views
// never overlap their siblings, no size goes negative however small the
// request, and a round trip comes back to the same layout and the same
// pixels.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CObject.h"
#include "Platform/X11/X11ProbeSupport.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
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
            EXPECT_EQ(std::vector<double>(rows.begin(), rows.end() - 1), fixedRows) << "the fixed rows keep their heights";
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
                EXPECT_TRUE(a.path == b.path && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.shown == b.shown)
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
            if (b.w < 0.0 || b.h < 0.0) negative.push_back(b.path + " " + std::to_string(b.w) + "x" + std::to_string(b.h));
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

}  // namespace
}  // namespace qor
