// The curve editor's drawing on small scenes whose point records are set
// directly: the plot rectangle, the drawn points, the slider table and
// the draw list, item by item.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Core/CResourceReader.h"
#include "Other/CBrush.h"
#include "Other/ColorConversion.h"
#include "Other/ImageSetTestSupport.h"
#include "UI/CColorSwatch.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/ControlSurfaceDrawSupport.h"
#include "UI/Controls/ControllerTestSupport.h"
#include "UI/Resources/CImageSetObject.h"

namespace qor {
namespace {

using test::SurfacePoint;

using Pair = CControlSurfaceStructs::CPointPair;
using Item = CControlSurfaceVisual::CDrawItem;

// Masks of distinct sizes, so that a size names its image.
const std::string& surfaceImageSet() {
    // The lambda runs once, on the first call. It builds and registers the set, and later calls
    // just return the name, so a second test does not register it again.
    static const std::string name = [] {
        // One raw layer of w · h bytes, all 255. The tests read back the size, not the content.
        auto mask = [](std::int16_t w, std::int16_t h) {
            return test::image({test::rawLayer(0, 1.0, w, h, 1, test::Bytes(static_cast<std::size_t>(w * h), 255))});
        };
        // Ids that the tests expect by number: 0, 30, 300 and 400 are points, and their marks
        // follow in the same ranges. 50 and 60 are the rubber band's edges. 100 and 200 are the
        // vertical and horizontal thumbs, with the vertical track pieces at 102 to 104. Changing a
        // size moves expected margins, hit widths and track widths.
        const std::vector<std::pair<std::uint32_t, test::Bytes>> images = {
            {0, mask(10, 10)},   {10, mask(14, 14)},  {20, mask(16, 16)},  {30, mask(8, 8)},    {40, mask(12, 12)},
            {50, mask(4, 1)},    {60, mask(1, 4)},    {70, mask(18, 18)},  {100, mask(20, 8)},  {101, mask(20, 8)},
            {102, mask(6, 4)},   {103, mask(6, 8)},   {104, mask(6, 2)},   {105, mask(20, 8)},  {200, mask(8, 20)},
            {201, mask(8, 20)},  {202, mask(4, 6)},   {203, mask(8, 6)},   {204, mask(2, 6)},   {205, mask(8, 20)},
            {300, mask(10, 10)}, {310, mask(14, 14)}, {320, mask(16, 16)}, {400, mask(10, 10)}, {410, mask(14, 14)},
            {420, mask(16, 16)}};
        test::ByteWriter payload;
        // The second number is the count of id and image records that follow, so it is taken from
        // the table and stays right when a mask is added.
        payload.u32(0).u32(static_cast<std::uint32_t>(images.size()));
        for (const auto& [id, bytes] : images) payload.u32(id).raw(bytes);
        // Static, because registerResource() gets a bare pointer and length: the bytes stay at
        // that address after the lambda has returned.
        static const test::Bytes file = test::imageSetFile(payload.bytes);
        CResourceReader::registerResource(CString("surface-test.is"), file.data(), static_cast<std::int32_t>(file.size()));
        return std::string("surface-test.is");
    }();
    return name;
}

// Counts the "slider-count-changed" events of the surface it listens to.
class CSliderCountListener : public CObject {
public:
    static CObject* create() { return new CSliderCountListener(); }
    // The base handlers go in first, then the name "heard" is tied to onHeard(). openSurfaces()
    // names that same handler when it connects the listener, so the two strings must agree.
    static void initHandlerTable(CHandlerTable* table) {
        CObject::initHandlerTable(table);
        QOR_EVENT_HANDLER(table, "heard", CSliderCountListener, onHeard);
    }
    // Returning null reports no error to the sender of the event. The count is never reset, so a
    // test compares running totals: 1 after the first change, 2 after the next.
    CError* onHeard() {
        ++heard;
        return nullptr;
    }
    std::int32_t heard = 0;
};


// A test opens surfaces, adds layers, runs relayout() for the geometry and then calls prepare() to
// build the draw list it inspects. The helpers act on whatever `cs` points to, so a test with
// several surfaces must set `cs` before it calls them.
class CControlSurfaceDrawTest : public test::CControllerFixture {
protected:
    // The tag names used in the window text of openSurfaces() have to be registered before that
    // window is opened. The base fixture is set up first.
    void SetUp() override {
        CControllerFixture::SetUp();
        test::registerCreator("ui:control-surface", &CControlSurface::create, &CControlSurface::initHandlerTable);
        test::registerCreator("test:imageset", &CImageSetObject::create, &CImageSetObject::initHandlerTable);
        // The swatch gets CObject's handler table, so it answers to the base handlers and none of
        // its own.
        test::registerCreator("ui:color-swatch", &CColorSwatch::create, &CObject::initHandlerTable);
        test::registerCreator("test:cs-listener", &CSliderCountListener::create, &CSliderCountListener::initHandlerTable);
    }

    // Surfaces "cs", "cs1", ... of 200 × 100 at (10, 20) in the window, one
    // per attribute text, drawing from the masks above, their swatch naming
    // index 0 "Off", 1 "Red" and 2 "Blue"; `cs` is the first.
    void openSurfaces(const std::vector<std::string>& attrs, const std::string& win = "") {
        // The markup of all surfaces is gathered first, because they share one window, one image
        // set and one swatch.
        std::string views;
        for (std::size_t i = 0; i < attrs.size(); ++i) {
            // Each case's own attributes come last in the tag, after the shared placement and
            // size. The numbers L10, T20, 200 and 100 are what the expected pixel values in the
            // tests are built on.
            views += "<ui:control-surface name=\"" + surfaceName(i) + "\" placement=\"overlay\" outer-border=\"L10 T20\" "
                     "width=\"200\" height=\"100\" image-set=\"is\" color-swatch=\"swatch\" " + attrs[i] + "/>";
        }
        // A fatal assertion inside openWin() only leaves openWin(). The wrapper makes this helper
        // stop as well, and callers wrap the helper in the same way.
        ASSERT_NO_FATAL_FAILURE(openWin(
            views + win,
            "<test:imageset name=\"is\" file=\"" + surfaceImageSet() + "\"/>"
            "<ui:color-swatch name=\"swatch\"><content name=\"c0\" is-color=\"true\" index=\"0\" color=\"Off\"/>"
            "<content name=\"c1\" is-color=\"true\" index=\"1\" color=\"Red\"/>"
            "<content name=\"c2\" is-color=\"true\" index=\"2\" color=\"Blue\"/></ui:color-swatch>"
            "<test:cs-listener name=\"ears\"/>"));
        // Pointers from a window opened earlier are dropped before the new ones are collected.
        surfaces.clear();
        for (std::size_t i = 0; i < attrs.size(); ++i) {
            auto* s = dynamic_cast<CControlSurface*>(object(("win." + surfaceName(i)).c_str()));
            // The cast yields null both for a path that finds nothing and for an object of another
            // type, so this one check covers both.
            ASSERT_NE(s, nullptr);
            // relayout() reads the area without a check of its own.
            ASSERT_NE(s->getArea(), nullptr);
            surfaces.push_back(s);
        }
        // The attribute list must hold at least one entry, since the first surface is taken
        // without a test for an empty list.
        cs = surfaces[0];
        // Just the first surface is connected, so heard() says nothing about the others when a
        // test opens several.
        object("ears")->listenObject(cs->getFullName(), CString("slider-count-changed"), CString("heard"));
    }
    void openSurface(const std::string& attrs = "", const std::string& win = "") {
        ASSERT_NO_FATAL_FAILURE(openSurfaces({attrs}, win));
    }
    // Index 0 gives "cs" without a digit, so paths such as "^.cs" work in tests with one surface;
    // index 1 gives "cs1".
    static std::string surfaceName(std::size_t i) { return i ? "cs" + std::to_string(i) : std::string("cs"); }

    // Returns the layer's index, which tests pass to getLayer() and use as the first half of a
    // Pair. The layer goes to the surface `cs` points to at that moment, and its points have no
    // drawn position until relayout() runs.
    std::int32_t addLayer(const std::vector<SurfacePoint>& points, bool vertical = false, bool editable = true) {
        return test::addDrawnLayer(*cs, points, vertical, editable);
    }

    // The geometry pass, as a layout change runs it.
    void relayout() {
        // The area's present rectangles are passed back unchanged, so the pass recomputes points,
        // sliders and views from the layer records without resizing anything.
        const CViewArea* area = cs->getArea();
        ASSERT_EQ(test::takeMessage(cs->handleViewAreaUpdate(area->totalRect, area->clipRect)), "");
    }

    // The entries point into the surface's own draw list, which prepare() fills, so collect them
    // again after each prepare().
    std::vector<const Item*> items() const {
        std::vector<const Item*> out;
        for (std::int32_t i = 0; i < cs->drawItemCount(); ++i) out.push_back(&cs->drawItem(i));
        return out;
    }
    std::int32_t heard() const { return dynamic_cast<CSliderCountListener*>(object("ears"))->heard; }
    // The base lookup is not const, hence the cast, which lets const helpers such as heard() use
    // it. The qualified name matters: this method hides the base's, and a plain object(path) here
    // would call itself without end.
    CObject* object(const char* path) const { return const_cast<CControlSurfaceDrawTest*>(this)->CControllerFixture::object(path); }

    // Null until openSurfaces() has run. Tests with several surfaces point it at another one as
    // they go.
    CControlSurface* cs = nullptr;
    // In the order of the attribute texts, so surfaces[i] belongs to case i. The pointers do not
    // own the surfaces.
    std::vector<CControlSurface*> surfaces;
};

// The view is at (10, 20) in the window; its box 200 × 100.
constexpr double kViewX = 10, kViewY = 20;

// The margin across a thumb's travel appears with a single point, the other one needs a second
// point. Each case has its own surface, so no layer carries over from one case to the next.
TEST_F(CControlSurfaceDrawTest, SliderModeMarginsFollowTheLayersThumbs) {
    struct Case {
        const char* what;
        bool sliderMode;
        std::vector<std::pair<bool, std::int32_t>> layers;  // vertical, point count
        // Expected margins. Right and bottom are not listed because they equal left and top.
        double left, top;
    };
    // Thumbs: vertical 20 × 8, horizontal 8 × 20.
    const Case cases[] = {
        {"not slider mode", false, {{false, 3}}, 0, 0},
        {"one horizontal point: half its width left and right only", true, {{false, 1}}, 4, 0},
        {"two horizontal points: half the thumb height above and below too", true, {{false, 2}}, 4, 10},
        {"one vertical point: half its height above and below only", true, {{true, 1}}, 0, 4},
        {"two vertical points", true, {{true, 2}}, 10, 4},
        {"a layer without points adds nothing", true, {{false, 0}}, 0, 0},
    };
    std::vector<std::string> attrs;
    for (const Case& c : cases) attrs.push_back(c.sliderMode ? "is-slider-mode=\"1\"" : "");
    ASSERT_NO_FATAL_FAILURE(openSurfaces(attrs));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        cs = surfaces[i];
        // All points of a layer share one position, since the margins depend on their number and
        // direction and not on where they lie.
        for (const auto& [vertical, n] : c.layers) addLayer(std::vector<SurfacePoint>(n, SurfacePoint{0.5, 0.5}), vertical);
        ASSERT_NO_FATAL_FAILURE(relayout());
        EXPECT_DOUBLE_EQ(cs->plotRect.x, c.left);
        EXPECT_DOUBLE_EQ(cs->plotRect.y, c.top);
        // Both sides are taken off. For two horizontal points the margins are 4 and 10, which
        // leaves 200 − 8 = 192 by 100 − 20 = 80.
        EXPECT_DOUBLE_EQ(cs->plotRect.w, 200 - 2 * c.left);
        EXPECT_DOUBLE_EQ(cs->plotRect.h, 100 - 2 * c.top);
    }
}

TEST_F(CControlSurfaceDrawTest, LinkedRulersSpanThePlotInsideItsMargins) {
    // The ruler tag is needed by this test alone, so it is registered here, before the window that
    // uses it is opened.
    test::registerCreator("ui:ruler", &CRuler::create, &CRuler::initHandlerTable);
    ASSERT_NO_FATAL_FAILURE(openSurface(
        "ruler=\"  win.vr   win.hr \" is-slider-mode=\"1\"",
        "<ui:ruler name=\"vr\" placement=\"left\" ruled-view=\"^.cs\" hairline-lengths=\"4 6 8 10\"/>"
        "<ui:ruler name=\"hr\" placement=\"bottom\" ruled-view=\"^.cs\" hairline-lengths=\"4 6 8 10\"/>"));
    ASSERT_EQ(cs->rulers.count, 2) << "blanks around and between the paths";
    auto* vertical = dynamic_cast<CRuler*>(object("win.vr"));
    auto* horizontal = dynamic_cast<CRuler*>(object("win.hr"));
    ASSERT_NE(vertical, nullptr);
    ASSERT_NE(horizontal, nullptr);
    // The direction comes from the placement: left gives a vertical ruler, bottom a horizontal
    // one. The scale checks below rely on it.
    ASSERT_TRUE(vertical->isVertical());
    ASSERT_FALSE(horizontal->isVertical());
    // Two horizontal thumbs of 8 × 20: margins 4 left and right, 10 above and below.
    addLayer({{0.2, 0.5}, {0.7, 0.5}});
    ASSERT_NO_FATAL_FAILURE(relayout());
    EXPECT_TRUE(vertical->isFixedExtent);
    EXPECT_DOUBLE_EQ(vertical->scale.start, 10) << "the top";
    // The end is the last pixel inside the plot, not the first one beyond it: 10 + 80 − 1 = 89.
    EXPECT_DOUBLE_EQ(vertical->scale.end, 10 + 80 - 1);
    EXPECT_TRUE(horizontal->isFixedExtent);
    EXPECT_DOUBLE_EQ(horizontal->scale.start, 4 + 192 - 1) << "the right end: a horizontal scale starts at its maximum";
    EXPECT_DOUBLE_EQ(horizontal->scale.end, 4);
}

// Drawn x is left + x · (width − 1) and drawn y is (1 − y) · height. So x 0.25 gives 0.25 · 199 =
// 49.75, and y 0.5 gives 50. The two axes differ by that one pixel, and both results stay
// unrounded.
TEST_F(CControlSurfaceDrawTest, PointsMapOntoThePlotAndKeepTheirRecordsAndFlags) {
    ASSERT_NO_FATAL_FAILURE(openSurface());
    // Index 3 is an anchor fixed in y; the order names point 5 of four records.
    const std::int32_t layer = addLayer({{1.0, 0.0}, {0.0, 1.0}, {0.25, 0.5}, {0.5, 0.9, 3}});
    // With this flag the record's y of 0.9, which would be drawn at 10, is ignored and the anchor
    // goes to 100 − 15 = 85.
    cs->getLayer(layer)->points[3]->isFixedY = true;
    // The lookup value decides the in-range flag alone. The point is still drawn from its x of
    // 0.25.
    cs->getLayer(layer)->points[2]->lookupX = 1.2;
    cs->getLayer(layer)->pointTemplate.color = 2;
    cs->getLayer(layer)->pointTemplate.x = 0.75;
    // The order now reads 0, 1, 2, 3, 5. The layout pass must create records up to index 5, but
    // draws one point per entry of the order, so record 4 exists and is not drawn.
    cs->getLayer(layer)->sortOrder.append(5);
    ASSERT_NO_FATAL_FAILURE(relayout());
    ASSERT_EQ(cs->getLayer(layer)->points.count, 6) << "records 4 and 5 made from the template";
    ASSERT_EQ(cs->drawnPoints.size(), 5u);
    struct Expect {
        double x, y;
        const char* color;
        bool anchor, inRange;
        double w;
    };
    // One row per entry of the order. The hit width is the image's width times 0.85, here 10 ·
    // 0.85 = 8.5, and an anchor's 8 pixel image is reduced by a further 0.7 to 4.76.
    const Expect expect[] = {
        {199, 100, "Red", false, true, 10 * 0.85},  // x 1 at left + width - 1, y 0 at the plot's bottom
        {0, 0, "Red", false, true, 10 * 0.85},
        {49.75, 50, "Red", false, false, 10 * 0.85},  // lookup x beyond the plot
        {99.5, 85, "Red", true, true, 8 * 0.85 * 0.7},  // fixed anchor: 15 pixels over the bottom
        {149.25, 100, "Blue", false, true, 10 * 0.85},  // the template's point
    };
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto& d = cs->drawnPoints[i];
        EXPECT_DOUBLE_EQ(d.x, expect[i].x);
        EXPECT_DOUBLE_EQ(d.y, expect[i].y);
        EXPECT_EQ(std::string(d.colorName.c_str()), expect[i].color);
        EXPECT_EQ(d.isAnchor, expect[i].anchor);
        EXPECT_EQ(d.isInRange, expect[i].inRange);
        EXPECT_EQ(d.layer, layer);
        // Pixels are in window coordinates. X is rounded to nearest, so 49.75 + 10 gives 60, while
        // y is cut off to a whole number.
        EXPECT_EQ(d.pixelX, static_cast<std::int32_t>(std::floor(expect[i].x + kViewX + 0.5)));
        EXPECT_EQ(d.pixelY, static_cast<std::int32_t>(expect[i].y + kViewY));
        EXPECT_DOUBLE_EQ(d.hitWidth, expect[i].w);
        // The hit box is centred on the unrounded x: for the first point 199 − 8.5 / 2 = 194.75.
        EXPECT_DOUBLE_EQ(d.hitX, expect[i].x - expect[i].w / 2);
    }
    EXPECT_EQ(cs->drawnPoints[4].point, 5);
}

// The first and last points of the layer count as end points, and their hit width grows by 1.3:
// 8.5 becomes 11.05, while the middle point keeps 8.5.
TEST_F(CControlSurfaceDrawTest, EndPointsOfASimpleXYLayerAreFlaggedAndGrow) {
    ASSERT_NO_FATAL_FAILURE(openSurface("is-simple-xy-param-mode=\"1\""));
    addLayer({{0.1, 0.5}, {0.5, 0.5}, {0.9, 0.5}});
    ASSERT_NO_FATAL_FAILURE(relayout());
    ASSERT_EQ(cs->drawnPoints.size(), 3u);
    const bool ends[] = {true, false, true};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cs->drawnPoints[i].isEndPoint, ends[i]);
        EXPECT_DOUBLE_EQ(cs->drawnPoints[i].hitWidth, 10 * 0.85 * (ends[i] ? 1.3 : 1.0));
    }
}

// prepare() returns false when there is nothing to render. Turning on the crosshair is enough to
// change the answer, without another layout pass.
TEST_F(CControlSurfaceDrawTest, NothingToDrawMeansNoRendering) {
    ASSERT_NO_FATAL_FAILURE(openSurface());
    ASSERT_NO_FATAL_FAILURE(relayout());
    EXPECT_FALSE(cs->prepare()) << "no layers, no crosshair, not slider or simple-xy mode";
    cs->isCrosshairShown = true;
    EXPECT_TRUE(cs->prepare());
    ASSERT_EQ(cs->drawItemCount(), 2) << "the two crosshair lines";
    EXPECT_EQ(cs->drawItem(0).kind, Item::kFill);
    EXPECT_EQ(cs->drawItem(0).subArea, cs->crosshairHSubArea);
    EXPECT_EQ(cs->drawItem(1).subArea, cs->crosshairVSubArea);
}

// The counted layer: point 1 current, point 2 selected, point 0 neither.
TEST_F(CControlSurfaceDrawTest, ACountedLayerDrawsItsPointsThenTheirMarks) {
    // Two brush sizes that differ, so the brush found on a curve tells whether it was drawn as a
    // plain or a hovered segment.
    ASSERT_NO_FATAL_FAILURE(openSurface("is-draw-segments=\"1\" brush-size-segment=\"1.5\" brush-size-hovered-segment=\"3\""));
    const std::int32_t layer = addLayer({{0.0, 0.5}, {0.5, 0.5}, {1.0, 0.5, 0, 2}});
    cs->getLayer(layer)->isDragSegments = true;
    ASSERT_NO_FATAL_FAILURE(relayout());
    cs->currentPoint = Pair{layer, 1};
    cs->selection->selected.append(Pair{layer, 2});
    // Segments count from 0. Three points give two segments, and this is the one between points 1
    // and 2.
    cs->hoveredSegment = 1;
    ASSERT_TRUE(cs->prepare());
    struct Expect {
        std::int32_t kind, image;
        const char* group;
        std::int32_t x;
        double opacity;
    };
    // The list runs from back to front: segments, then point images, then marks. The current
    // point's mark is opaque and the selected one's half faded. Image, group, x and opacity of the
    // two curve rows are fillers that the loop skips.
    const Expect expect[] = {
        {Item::kCurve, -1, "", 0, 1.0},
        {Item::kCurve, -1, "", 0, 1.0},
        {Item::kImage, 0, "Red", 10, 1.0},
        {Item::kImage, 0, "Red", 110, 1.0},  // 10 + 0.5 · 199 = 109.5, away from zero
        {Item::kImage, 0, "Blue", 209, 1.0},
        {Item::kImage, 20, "CSSelectLine", 110, 1.0},  // the current point
        {Item::kImage, 10, "CSSelectLine", 209, 0.5},  // a selected one
    };
    ASSERT_EQ(cs->drawItemCount(), 7);
    for (std::int32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const Item& item = cs->drawItem(i);
        EXPECT_EQ(item.kind, expect[i].kind);
        if (item.kind != Item::kImage) continue;
        EXPECT_EQ(item.image, expect[i].image);
        EXPECT_EQ(std::string(item.colorGroup.c_str()), expect[i].group);
        EXPECT_EQ(item.x, expect[i].x);
        // All three points have y 0.5, so 20 + 0.5 · 100 = 70.
        EXPECT_EQ(item.y, 70);
        EXPECT_DOUBLE_EQ(item.opacity, expect[i].opacity);
        // A whole-number halving: the 10 pixel image at x 110 starts at 105.
        EXPECT_EQ(item.cornerX, item.x - item.layers.width / 2) << "centred on the point";
    }
    EXPECT_EQ(cs->drawItem(0).curve.brush, CBrush::getCached(1.5));
    EXPECT_EQ(cs->drawItem(1).curve.brush, CBrush::getCached(3)) << "the hovered segment";
    // Curve points are stored as x, y, x, y in window coordinates and are not rounded: the segment
    // ends at 109.5, where the point's image sits at 110.
    EXPECT_DOUBLE_EQ(cs->drawItem(0).points[0], 10);
    EXPECT_DOUBLE_EQ(cs->drawItem(0).points[2], 109.5);
    // The hovered index is still 1 here. The flag alone makes prepare() pass over it.
    cs->isPointOrderChanged = true;
    ASSERT_TRUE(cs->prepare());
    EXPECT_EQ(cs->drawItem(1).curve.brush, CBrush::getCached(1.5)) << "no hovered segment while the order changed";
}

TEST_F(CControlSurfaceDrawTest, MarkImagesFollowKindStateBandHidingAndEndPoints) {
    struct Case {
        std::int32_t kind;
        bool current, bandHiding, simpleXY;
        std::int32_t point, mark;
        double opacity;
    };
    // For kinds drawn with 0, 300 or 400 the selected mark is the point's image plus 10 and the
    // current mark plus 20. The anchor breaks the pattern: 30 goes with 40 and 70.
    const Case cases[] = {
        {0, false, false, false, 0, 10, 0.5}, {0, true, false, false, 0, 20, 1.0},
        {3, false, false, false, 30, 40, 0.5}, {3, true, false, false, 30, 70, 1.0},
        {0, false, true, false, 300, 310, 0.5}, {0, true, true, false, 300, 320, 1.0},
        {3, true, true, false, 30, 70, 1.0},  // anchors have no hidden variants
        {0, true, false, true, 400, 420, 1.0}, {0, false, false, true, 400, 410, 0.5},
    };
    std::vector<std::string> attrs;
    for (const Case& c : cases) {
        attrs.push_back(std::string(c.simpleXY ? "is-simple-xy-param-mode=\"1\" " : "") +
                        (c.bandHiding ? "is-band-hiding-enabled=\"1\"" : ""));
    }
    ASSERT_NO_FATAL_FAILURE(openSurfaces(attrs));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " current " << c.current << " hiding "
                                        << c.bandHiding << " simple-xy " << c.simpleXY);
        cs = surfaces[i];
        const std::int32_t layer = addLayer({{0.5, 0.5, c.kind}});
        ASSERT_NO_FATAL_FAILURE(relayout());
        // The point is made either current or selected, never both, so exactly one mark is
        // expected beside its image.
        if (c.current) cs->currentPoint = Pair{layer, 0};
        else cs->selection->selected.append(Pair{layer, 0});
        ASSERT_TRUE(cs->prepare());
        std::vector<const Item*> images;
        // The checks compare images alone, so items of another kind are left out before counting.
        for (const Item* item : items())
            if (item->kind == Item::kImage) images.push_back(item);
        ASSERT_EQ(images.size(), 2u);
        EXPECT_EQ(images[0]->image, c.point);
        EXPECT_EQ(images[1]->image, c.mark);
        EXPECT_DOUBLE_EQ(images[1]->opacity, c.opacity);
    }
}

// Four layers, each with one point and one reason to look different. The points are far apart in x
// and share y, so no other difference affects the result.
TEST_F(CControlSurfaceDrawTest, InactiveLayersFadeAndHiddenOrFreehandLayersDrawNoPoints) {
    ASSERT_NO_FATAL_FAILURE(openSurface());
    const std::int32_t inactive = addLayer({{0.2, 0.5}});
    const std::int32_t outside = addLayer({{0.4, 0.5}});
    const std::int32_t hidden = addLayer({{0.6, 0.5}});
    const std::int32_t freehand = addLayer({{0.8, 0.5}});
    cs->getLayer(inactive)->isInactive = true;
    // Set before the layout pass, which tests the lookup values and stores the in-range flag that
    // later fades the point.
    cs->getLayer(outside)->points[0]->lookupY = -0.5;
    cs->getLayer(hidden)->isPointsHidden = true;
    cs->getLayer(freehand)->isFreeformDrawing = true;
    ASSERT_NO_FATAL_FAILURE(relayout());
    // Both layers without drawn points get a selected one. The hidden layer still shows its mark,
    // the freehand layer does not, so one mark is expected and not two.
    cs->selection->selected.append(Pair{hidden, 0});
    cs->selection->selected.append(Pair{freehand, 0});
    ASSERT_TRUE(cs->prepare());
    // Layers are visited last first.
    std::vector<std::pair<std::int32_t, double>> got;
    // The out-of-range point comes first with 0.5, as its layer has the higher index. The inactive
    // layer's point follows with 0.25, and the mark comes after all points.
    for (const Item* item : items()) got.emplace_back(item->image, item->opacity);
    EXPECT_EQ(got, (std::vector<std::pair<std::int32_t, double>>{{0, 0.5}, {0, 0.25}, {10, 0.5}}))
        << "faded points, and the hidden layer's selected point keeps its mark";
}

TEST_F(CControlSurfaceDrawTest, ColorizedBandsTintByPositionExceptBandsThatAreOff) {
    ASSERT_NO_FATAL_FAILURE(openSurface("colorized-bands-enable=\"1\"",
                                        "<test:ui-param-view name=\"holder\" is-keep-enabled=\"1\"><ui:ui-param name=\"mode\" "
                                        "is-simple-attr=\"1\" simple-min-value=\"0\" simple-max-value=\"4\" "
                                        "shared-attribute-value=\"0\"/></test:ui-param-view>"));
    addLayer({{0.0, 0.5}, {0.5, 0.5}});
    const std::int32_t off = addLayer({{0.25, 0.5}});
    // The bound parameter has the value 0, which is what makes this layer's band count as off. The
    // other layer has no such parameter and is tinted.
    cs->getLayer(off)->uiParamFilterMode = dynamic_cast<CUIParam*>(object("win.holder.mode"));
    ASSERT_NE(cs->getLayer(off)->uiParamFilterMode, nullptr);
    ASSERT_NO_FATAL_FAILURE(relayout());
    ASSERT_TRUE(cs->prepare());
    ASSERT_EQ(cs->colorStates.count, 3) << "one state per drawn point";
    ASSERT_EQ(cs->drawItemCount(), 3);
    // The layer that is off was added last and is visited first, so its point has index 0 and the
    // two tinted points are 1 and 2.
    EXPECT_TRUE(cs->drawnPoints[0].isOff);
    EXPECT_EQ(std::string(cs->drawItem(0).colorGroup.c_str()), "Off");
    EXPECT_EQ(cs->drawItem(0).color, nullptr) << "a band that is off keeps its swatch colour";
    for (std::int32_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The item refers to the colour inside the state of the same index and holds no copy, so
        // the states have to outlive the draw list.
        EXPECT_EQ(cs->drawItem(i).color, &cs->colorStates[i]->color);
        // The hue is the point's pixel position as a part of the view's width: for x 0.5 the pixel
        // is 110, and (110 − 10) / 200 = 0.5.
        const double hue = (cs->drawnPoints[i].pixelX - kViewX) / 200;
        double rgb[3];
        hueToRgb(hue, rgb);
        EXPECT_DOUBLE_EQ(cs->colorStates[i]->input[0], rgb[0]);
        EXPECT_DOUBLE_EQ(cs->colorStates[i]->input[1], rgb[1]);
    }
}

TEST_F(CControlSurfaceDrawTest, TheSnapMarkerShowsHalfFadedUnlessTheButtonIsDown) {
    ASSERT_NO_FATAL_FAILURE(openSurface("is-snap-add-band=\"1\""));
    addLayer({{0.5, 0.5}});
    ASSERT_NO_FATAL_FAILURE(relayout());
    struct Case {
        double nx, ny;
        bool down, armed, shown;
    };
    // A marker at 0, 0 stands for no marker. With the button down the marker disappears, unless
    // adding by dragging is armed.
    const Case cases[] = {{0.25, 0.5, false, false, true}, {0.0, 0.0, false, false, false},
                          {0.25, 0.5, true, false, false}, {0.25, 0.5, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.nx << " " << c.down << " " << c.armed);
        // These fields are read by prepare(), so all cases can share one surface and one layout
        // pass.
        cs->snapMarker[0] = c.nx;
        cs->snapMarker[1] = c.ny;
        cs->isLeftButtonDown = c.down;
        cs->isAddOnDragArmed = c.armed;
        ASSERT_TRUE(cs->prepare());
        // One item is the layer's point, which is drawn in each case. The second is the marker.
        ASSERT_EQ(cs->drawItemCount(), c.shown ? 2 : 1);
        // Without a marker there is no item 1 to read.
        if (!c.shown) continue;
        const Item& marker = cs->drawItem(1);
        EXPECT_EQ(std::string(marker.colorGroup.c_str()), "CSPoint");
        EXPECT_DOUBLE_EQ(marker.opacity, 0.5);
        EXPECT_EQ(marker.x, 60) << "10 + 0.25 · 199 = 59.75";
        EXPECT_EQ(marker.y, 70);
    }
}

// With band hiding on, a drag leaves the current point as the single item. It is drawn with the
// hidden variant 300, at 10 + 0.8 · 199 = 169.2, so pixel 169.
TEST_F(CControlSurfaceDrawTest, BandHidingDuringAPointDragDrawsOnlyMarkedPointsAndNoMarks) {
    ASSERT_NO_FATAL_FAILURE(openSurface("is-band-hiding-enabled=\"1\""));
    const std::int32_t layer = addLayer({{0.2, 0.5}, {0.8, 0.5}});
    ASSERT_NO_FATAL_FAILURE(relayout());
    cs->currentPoint = Pair{layer, 1};
    cs->dragInfo.isDragging = true;
    ASSERT_TRUE(cs->prepare());
    ASSERT_EQ(cs->drawItemCount(), 1);
    EXPECT_EQ(cs->drawItem(0).image, 300);
    EXPECT_EQ(cs->drawItem(0).x, 169);
}

TEST_F(CControlSurfaceDrawTest, TheRubberBandMarksThePointsInsideIt) {
    ASSERT_NO_FATAL_FAILURE(openSurface());
    addLayer({{0.1, 0.5}, {0.9, 0.5}});
    // The last argument makes the layer not editable. Its points lie inside the band too, so the
    // test can tell a mark from selection apart from one made by the band.
    const std::int32_t fixed = addLayer({{0.12, 0.5}, {0.14, 0.5}}, false, false);
    ASSERT_NO_FATAL_FAILURE(relayout());
    cs->selection->selected.append(Pair{fixed, 1});
    cs->isRectDragActive = true;
    // 30 × 20 around x 20..50: grown by 7 it reaches the points at 19.9,
    // 23.9 and 27.9 of the view, not the one at 179.1.
    cs->selectionRect = CViewRect{20, 40, 30, 20};
    // The rectangle alone feeds the hit test. The fill item refers to the sub-area, so that is set
    // to the same rectangle.
    cs->setSubArea(cs->selectionSubArea, cs->selectionRect);
    ASSERT_TRUE(cs->prepare());
    std::vector<std::int32_t> marks;
    for (const Item* item : items())
        if (item->kind == Item::kImage && item->image == 10) marks.push_back(item->x);
    // The fixed layer is visited first: 10 + 0.14 · 199 = 37.86 gives 38. The editable point
    // follows with 10 + 0.1 · 199 = 29.9, so 30. The unmarked point would have shown up as 34.
    EXPECT_EQ(marks, (std::vector<std::int32_t>{38, 30}))
        << "the fixed layer's selected point and the editable one; the fixed layer's other point stays unmarked";
    // Keeps the index n − 5 below from going negative.
    ASSERT_GE(cs->drawItemCount(), 5);
    const std::int32_t n = cs->drawItemCount();
    EXPECT_EQ(cs->drawItem(n - 5).kind, Item::kFill);
    EXPECT_EQ(cs->drawItem(n - 5).subArea, cs->selectionSubArea);
    // The band's frame closes the list: two edges of image 50 repeated across, then two of image
    // 60 repeated downwards.
    for (std::int32_t i = n - 4; i < n; ++i) {
        EXPECT_EQ(cs->drawItem(i).image, i < n - 2 ? 50 : 60);
        EXPECT_EQ(cs->drawItem(i).tileH, i < n - 2);
        EXPECT_EQ(cs->drawItem(i).tileV, i >= n - 2);
    }
}

// The slider table follows the points of editable layers, and the event goes out when their number
// changes, not on each layout pass.
TEST_F(CControlSurfaceDrawTest, SlidersTakeTheirTracksFromThePlotAndGrowPastThirty) {
    ASSERT_NO_FATAL_FAILURE(openSurface("is-slider-mode=\"1\""));
    addLayer(std::vector<SurfacePoint>(40, SurfacePoint{0.5, 0.25}), true);
    addLayer({{0.5, 0.5}}, false, false);
    ASSERT_NO_FATAL_FAILURE(relayout());
    EXPECT_EQ(cs->sliderCount, 40) << "one slider per editable point, beyond any fixed table";
    // The table may be longer than the number in use, so sliderCount and not the table's length
    // says how many sliders are valid.
    ASSERT_GE(cs->sliders.count, 40);
    EXPECT_EQ(heard(), 1);
    std::vector<std::int32_t> bodies;
    for (std::int32_t i = 0; i < 40; ++i) bodies.push_back(cs->sliders[i].bodySubArea);
    // Sorting brings equal ids together, so unique() returns the end exactly when no id occurs
    // twice.
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(std::unique(bodies.begin(), bodies.end()), bodies.end()) << "a body sub-area each";
    // The vertical layer's thumbs (20 × 8) put the plot at x 10 (two
    // points), y 4 (the horizontal thumb is 20 high: 10).
    const auto& s = cs->sliders[0];
    EXPECT_EQ(s.baseImage, 100);
    EXPECT_DOUBLE_EQ(s.trackY, cs->plotRect.y);
    EXPECT_DOUBLE_EQ(s.trackHeight, cs->plotRect.h);
    // The track is as wide as its piece images 102 to 104, which are 6 pixels wide.
    EXPECT_DOUBLE_EQ(s.trackWidth, 6);
    // Start and end are whole pixels in window coordinates, while trackY and trackHeight are
    // relative to the view.
    EXPECT_EQ(s.startY, static_cast<std::int32_t>(kViewY + cs->plotRect.y));
    EXPECT_EQ(s.endY, static_cast<std::int32_t>(kViewY + cs->plotRect.y + cs->plotRect.h));
    ASSERT_NO_FATAL_FAILURE(relayout());
    EXPECT_EQ(heard(), 1) << "an unchanged count says nothing";
    // Shortens the order and leaves the 40 records alone. The order decides how many points, and
    // so how many sliders, there are.
    cs->getLayer(0)->sortOrder.count = 39;
    ASSERT_NO_FATAL_FAILURE(relayout());
    EXPECT_EQ(heard(), 2);

    ASSERT_TRUE(cs->prepare());
    // Three track pieces per slider, then the thumbs with their shadows
    // (the fixed layer has no slider but its thumb).
    ASSERT_GE(cs->drawItemCount(), 3 * 39);
    // The first slider's pieces in drawing order are the two ends with the body between them. The
    // body alone is checked for its own sub-area, the one collected from the table above.
    EXPECT_EQ(cs->drawItem(0).image, 102);
    EXPECT_EQ(std::string(cs->drawItem(0).colorGroup.c_str()), "CSSliderBarPit");
    EXPECT_EQ(cs->drawItem(1).image, 103);
    EXPECT_EQ(cs->drawItem(1).subArea, cs->sliders[0].bodySubArea);
    EXPECT_EQ(cs->drawItem(2).image, 104);
}

// One hairline view belongs to each slider and carries two ruler links. The views are brought in
// line with the slider count during the layout pass, and just in slider mode.
TEST_F(CControlSurfaceDrawTest, HairlineViewsFollowTheSliderCountOnlyInSliderMode) {
    ASSERT_NO_FATAL_FAILURE(openSurface(
        "is-slider-mode=\"1\" hairlines-tag=\"test:view\" min-max=\"range\" ruler-stepping=\"1/2\""));
    const std::int32_t layer = addLayer({{0.2, 0.5}, {0.5, 0.5}, {0.8, 0.5}}, true);
    ASSERT_NO_FATAL_FAILURE(relayout());
    ASSERT_EQ(cs->hairlineViewCount(), 3);
    EXPECT_EQ(cs->rulers.count, 6) << "two ruler links per hairline view";
    // Kept for the last check, which shows that this very view survives and is not made anew.
    CView* first = cs->hairlineView(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getParent(), cs);
    // Both attributes are set on the surface and handed down to the views it creates.
    EXPECT_EQ(std::string(first->getAttrString("min-max").c_str()), "range");
    EXPECT_EQ(std::string(first->getAttrString("ruler-stepping").c_str()), "1/2");
    EXPECT_DOUBLE_EQ(first->getAttrDouble("width"), cs->sliders[0].trackWidth);

    cs->isSliderMode = false;
    // The order shrinks while slider mode is off, so the count of views and the count of points
    // disagree until the mode returns.
    cs->getLayer(layer)->sortOrder.count = 1;
    ASSERT_NO_FATAL_FAILURE(relayout());
    EXPECT_EQ(cs->hairlineViewCount(), 3) << "kept outside slider mode";
    cs->isSliderMode = true;
    ASSERT_NO_FATAL_FAILURE(relayout());
    EXPECT_EQ(cs->hairlineViewCount(), 1) << "the surplus goes once slider mode is back";
    EXPECT_EQ(cs->rulers.count, 2);
    // The surplus is taken from the end, so the views that remain keep their index.
    EXPECT_EQ(cs->hairlineView(0), first);
}

// Drawing the horizon takes a bound pair parameter and a layer without segments of its own. The
// test first shows the case without the parameter, then binds it, then turns on segments.
TEST_F(CControlSurfaceDrawTest, ASimpleXYLayerOnABridgeWithoutSegmentsDrawsTheHorizon) {
    ASSERT_NO_FATAL_FAILURE(openSurface("is-simple-xy-param-mode=\"1\" is-draw-segments=\"1\" brush-size-horizon-segment=\"2\"",
                                        "<test:ui-param-view name=\"holder\" is-keep-enabled=\"1\"><ui:ui-param "
                                        "name=\"xy\" bridge=\"pair\" group-selector=\"0\"/></test:ui-param-view>"));
    const std::int32_t layer = addLayer({{0.25, 0.5}, {0.75, 0.5}});
    ASSERT_NO_FATAL_FAILURE(relayout());
    ASSERT_TRUE(cs->prepare());
    for (const Item* item : items()) EXPECT_NE(item->kind, Item::kCurve) << "no parameter bound: no horizon";
    cs->getLayer(layer)->uiParamXY = dynamic_cast<CUIParam*>(object("win.holder.xy"));
    ASSERT_NE(cs->getLayer(layer)->uiParamXY, nullptr);
    // No layout pass is needed after binding the parameter, because prepare() decides about the
    // horizon.
    ASSERT_TRUE(cs->prepare());
    ASSERT_GE(cs->drawItemCount(), 1);
    const Item& horizon = cs->drawItem(0);
    ASSERT_EQ(horizon.kind, Item::kCurve);
    // The line covers the whole width, 10 to 10 + 200 = 210, and not the 199 pixels over which
    // points are spread. Its y is 20 + 50 = 70.
    EXPECT_EQ(std::vector<double>(horizon.points, horizon.points + 4), (std::vector<double>{10, 70, 210, 70}));
    EXPECT_EQ(horizon.curve.brush, CBrush::getCached(2));
    EXPECT_EQ(horizon.curve.points, horizon.points) << "the item draws its own copy";
    EXPECT_NE(horizon.curve.renderer, nullptr);
    // Segments are built by the layout pass, so unlike the binding above this change needs
    // relayout() before prepare().
    cs->getLayer(layer)->isDragSegments = true;
    ASSERT_NO_FATAL_FAILURE(relayout());
    ASSERT_TRUE(cs->prepare());
    ASSERT_EQ(cs->segments.size(), 1u);
    EXPECT_EQ(cs->drawItem(0).points[0], 10 + 0.25 * 199) << "the segment in place of the horizon";
    EXPECT_NE(cs->drawItem(1).kind, Item::kCurve);
}

TEST_F(CControlSurfaceDrawTest, PointNumberLabelsShowTheNumbersOfTheFirstPointsOnly) {
    ASSERT_NO_FATAL_FAILURE(openSurface(
        "max-point-number-shown=\"2\" max-point-number-shown-groups=\"1\" point-num-tag=\"test:view\"",
        "<test:ui-param-view name=\"holder\" is-keep-enabled=\"1\"><ui:ui-param name=\"x\" bridge=\"bands\" "
        "group-selector=\"0\"/></test:ui-param-view>"));
    const std::int32_t layer = addLayer({{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}});
    // Bound before the layout pass, since that pass creates the label views and sets their titles.
    cs->getLayer(layer)->uiParamX = dynamic_cast<CUIParam*>(object("win.holder.x"));
    ASSERT_NE(cs->getLayer(layer)->uiParamX, nullptr);
    ASSERT_NO_FATAL_FAILURE(relayout());
    ASSERT_EQ(cs->labelViewCount(), 3) << "one label view per drawn point";
    // Numbers start at 1 for point 0. Null stands for a label that must be hidden, whose title is
    // then not checked.
    const char* titles[] = {"1", "2", nullptr};
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CView* label = cs->labelView(i);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getParent(), cs);
        EXPECT_EQ(label->getAttrBool("is-hidden"), titles[i] == nullptr) << "only points below the shown count";
        if (titles[i]) {
            EXPECT_EQ(std::string(label->getAttrString("title").c_str()), titles[i]);
        }
    }
    // One point is left in the order. The three label views remain, and those without a point are
    // hidden rather than removed.
    cs->getLayer(layer)->sortOrder.count = 1;
    ASSERT_NO_FATAL_FAILURE(relayout());
    EXPECT_EQ(cs->labelViewCount(), 3) << "kept for later";
    EXPECT_FALSE(cs->labelView(0)->getAttrBool("is-hidden"));
    EXPECT_TRUE(cs->labelView(1)->getAttrBool("is-hidden")) << "beyond the drawn points";
}

TEST_F(CControlSurfaceDrawTest, DraggedPointsAndAFreehandStrokeDrawUnderTheHoverGroup) {
    struct Case {
        const char* what;
        bool dragged, freehand, editable, inactive;
        const char* group;
    };
    // A dragged point takes the hover group even on a fixed layer. A freehand stroke asks for
    // more: the layer must be editable and not inactive.
    const Case cases[] = {
        {"plain", false, false, true, false, "Red"},
        {"dragged", true, false, true, false, "Red_Hover"},
        {"dragged on a fixed layer", true, false, false, false, "Red_Hover"},
        {"freehand stroke", false, true, true, false, "Red_Hover"},
        {"freehand stroke, fixed layer", false, true, false, false, "Red"},
        {"freehand stroke, inactive layer", false, true, true, true, "Red"},
    };
    ASSERT_NO_FATAL_FAILURE(openSurfaces(std::vector<std::string>(std::size(cases))));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        cs = surfaces[i];
        const std::int32_t layer = addLayer({{0.5, 0.5}}, false, c.editable);
        cs->getLayer(layer)->isInactive = c.inactive;
        ASSERT_NO_FATAL_FAILURE(relayout());
        // Drag list and freehand flag are set after the layout pass, as prepare() picks the colour
        // group from them.
        if (c.dragged) cs->draggedPoints.append(Pair{layer, 0});
        cs->isFreehandActive = c.freehand;
        ASSERT_NE(cs->getColorSet(), nullptr);
        // Copied into a string of its own, so the comparison after prepare() does not read a name
        // that has changed in the meantime.
        const std::string before = cs->getColorSet()->colorName.c_str();
        ASSERT_TRUE(cs->prepare());
        ASSERT_EQ(cs->drawItemCount(), 1);
        EXPECT_EQ(std::string(cs->drawItem(0).colorGroup.c_str()), c.group);
        EXPECT_EQ(std::string(cs->getColorSet()->colorName.c_str()), before) << "the set's base name is put back";
    }
}

TEST_F(CControlSurfaceDrawTest, GluedPointsSitOnTheCurveButTheirSegmentsDoNot) {
    ASSERT_NO_FATAL_FAILURE(openSurface());
    // Both records have y 0.75, which is drawn at 25. The glued values differ from it, so each
    // check shows which of the two was used.
    const std::int32_t layer = addLayer({{0.0, 0.75}, {1.0, 0.75}});
    cs->getLayer(layer)->isDragSegments = true;
    cs->getLayer(layer)->points[0]->gluedY = 0.25;
    cs->getLayer(layer)->points[1]->gluedY = 1.2;  // the curve above the plot
    cs->isGlued = true;
    ASSERT_NO_FATAL_FAILURE(relayout());
    ASSERT_EQ(cs->drawnPoints.size(), 2u);
    // (1 − 0.25) · 100 = 75.
    EXPECT_DOUBLE_EQ(cs->drawnPoints[0].y, 75) << "drawn at the glued value";
    EXPECT_TRUE(cs->drawnPoints[0].isInRange);
    // A value of 1.2 would give −20, above the plot, so the position is held at 0 while the
    // in-range flag still records the overshoot.
    EXPECT_DOUBLE_EQ(cs->drawnPoints[1].y, 0) << "clamped to the plot";
    EXPECT_FALSE(cs->drawnPoints[1].isInRange) << "tested on the glued value, not on y";
    ASSERT_EQ(cs->segments.size(), 1u);
    // Entries 1 and 3 are the y values of the two ends, in window coordinates: 20 + 25 = 45.
    EXPECT_DOUBLE_EQ(cs->segments[0].points[1], kViewY + 25) << "segments follow y";
    EXPECT_DOUBLE_EQ(cs->segments[0].points[3], kViewY + 25);
    cs->isGlued = false;
    ASSERT_NO_FATAL_FAILURE(relayout());
    // With gluing off, the same records are drawn from y again: (1 − 0.75) · 100 = 25. The glued
    // value of 1.2 no longer counts for the range.
    EXPECT_DOUBLE_EQ(cs->drawnPoints[0].y, 25);
    EXPECT_TRUE(cs->drawnPoints[1].isInRange);
}

TEST_F(CControlSurfaceDrawTest, TheSweptPointIsNotDrawnAndASimpleXYSweepDrawsNothing) {
    // Both surfaces get the same layer and the same sweep, so the difference in the result comes
    // from the mode alone.
    ASSERT_NO_FATAL_FAILURE(openSurfaces({"", "is-simple-xy-param-mode=\"1\""}));
    for (CControlSurface* surface : surfaces) {
        cs = surface;
        const std::int32_t layer = addLayer({{0.2, 0.5}, {0.8, 0.5}});
        ASSERT_NO_FATAL_FAILURE(relayout());
        // The swept point is also made current. That would normally add a mark, so the single item
        // expected below shows that the mark is dropped as well.
        cs->currentPoint = Pair{layer, 1};
        cs->sweep.currentTempPoint = Pair{layer, 1};
        cs->sweep.tempPoints.findOrInsert(0)->value = Pair{layer, 1};
    }
    cs = surfaces[0];
    ASSERT_TRUE(cs->prepare());
    ASSERT_EQ(cs->drawItemCount(), 1) << "neither the swept point nor its mark";
    // What remains is point 0, at 10 + 0.2 · 199 = 49.8, so pixel 50.
    EXPECT_EQ(cs->drawItem(0).x, 50);
    // In simple-xy mode the sweep suppresses the other point too, which leaves nothing to render.
    EXPECT_FALSE(surfaces[1]->prepare());
}

}  // namespace
}  // namespace qor
