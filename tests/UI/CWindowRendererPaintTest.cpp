/*
 * Checks two rectangle calculations used for painting, without loading a document: cutting a
 * covered area out of a piece, and widening a dirty area to whole points. Both tests run a table
 * of inputs and expected rectangles.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Core/CPoolArray.h"
#include "UI/CRect.h"
#include "UI/CSectorMap.h"
#include "UI/CViewRect.h"
#include "UI/CWindowRenderer.h"

namespace qor {
namespace {

// Left and right parts keep the full height, and the parts above and below fill the gap between
// them, so no two overlap. With the piece at x 10..110, y 10..60 and the cover at x 40..60, y
// 20..30, the left part is 30 wide, the right one 50, and the other two are 20 wide.
TEST(CWindowRendererPaint, SubtractRectKeepsThePartsOfThePieceOutsideTheCoverInOrder) {
    const CRect piece{10, 10, 100, 50};
    const struct {
        const char* what;
        CRect cover;
        std::vector<CRect> parts;
    } cases[] = {
        {"apart", {200, 10, 10, 10}, {piece}},
        {"touching its right edge", {110, 10, 10, 50}, {piece}},
        {"inside: left, right, above, below",
         {40, 20, 20, 10},
         {{10, 10, 30, 50}, {60, 10, 50, 50}, {40, 10, 20, 10}, {40, 30, 20, 30}}},
        {"over the left half", {0, 0, 60, 100}, {{60, 10, 50, 50}}},
        {"over the top rows", {0, 0, 200, 20}, {{10, 20, 100, 40}}},
        {"over all of it", {0, 0, 200, 100}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPoolList<CRect> out;
        const CRect earlier{-1, -1, 1, 1};
        out.append(earlier);
        CWindowRenderer::subtractRect(piece, c.cover, out);
        ASSERT_EQ(out.count, static_cast<std::int32_t>(c.parts.size()) + 1);
        EXPECT_EQ(out[0], earlier) << "parts are appended";
        for (std::size_t i = 0; i < c.parts.size(); ++i) EXPECT_EQ(out[static_cast<std::int32_t>(i) + 1], c.parts[i]) << i;
    }
}

// A renderer alone with a sector map of its own, released at the end of
// the scope.
struct Renderer {
    CWindowRenderer* window = static_cast<CWindowRenderer*>(CWindowRenderer::create());
    CSectorMap map;
    Renderer(double width, double height, double scale) {
        map.resize(nullptr, width, height, scale);
        window->sectorMap = &map;
    }
    ~Renderer() {
        // The map is a member of this struct and not the window's, so the pointer is cleared
        // before the window is released.
        window->sectorMap = nullptr;
        window->release();
    }
};

// Edges are divided by the scale, rounded outward and multiplied back. At scale 2, y 5.5..6.5 is
// points 2.75..3.25, widened to 2..4, which is pixels 4..8.
TEST(CWindowRendererPaint, DirtyPixelRectSnapsOutwardToWholePointsInsideTheWindow) {
    const struct {
        double scale;
        CViewRect dirty;
        CRect want;
    } cases[] = {
        {2.0, {3, 10, 5, 4}, {2, 10, 6, 4}},  // x 3..8 at scale 2: 2..8
        {1.0, {3, 10, 5, 4}, {3, 10, 5, 4}},
        {2.0, {3.5, 5.5, 0.25, 1}, {2, 4, 2, 4}},
        {1.5, {4, 4, 1, 1}, {3, 3, 3, 3}},  // points 2..3.33 of 1.5 pixels: pixels 3..6
        {2.0, {950, 580, 100, 100}, {950, 580, 10, 20}},  // cut to the 960 × 600 pixels
        {2.0, {-9, -9, 4, 4}, {0, 0, 0, 0}},              // outside
        {2.0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        Renderer r(960, 600, c.scale);
        r.map.dirtyRect = c.dirty;
        EXPECT_EQ(r.window->getDirtyPixelRect(), c.want);
    }
}

}  // namespace
}  // namespace qor
