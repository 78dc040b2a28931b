/*
 * Checks what a view draws by running its drawing calls against small black bitmaps and against
 * scene documents rendered headlessly. Job pairs a bitmap with a render job, and its changed()
 * reduces the result to a box and a colour check, so a test compares one rectangle instead of
 * pixels. The fixture's scene is laid out and rendered once at scale 2 before each test body,
 * which is why expected positions are double the document's window points. The later tests also
 * use the driver's and the shared data's counters to see how often views and scaled layers are
 * prepared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "UI/BitmapTestSupport.h"
#include "UI/CCurveDrawInfo.h"
#include "UI/CLayerBlit.h"
#include "UI/CLayerBlitList.h"
#include "UI/CRenderJob.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/Headless/CHeadlessRenderDriver.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/LayoutTestSupport.h"

namespace qor {
namespace {

using test::CPixel;
using test::CViewScene;

// This colour means "untouched" to changed(), so black drawn over it goes unseen; the "entry 0"
// line case expects an empty box for that reason.
const CPixel kOpaqueBlack{0, 0, 0, 255};

// A job over a black target of `w` × `h` at a tile origin, clipped to `clip`.
struct Job {
    CLinearBitmap bitmap;
    CRenderJob job;
    // The job keeps a pointer to this object's own bitmap, so a Job has to stay where it was
    // built: a copy's job would still target the source's bitmap.
    Job(std::int32_t w, std::int32_t h, std::int32_t originX, std::int32_t originY, const CRect& clip) {
        CError* ignored = bitmap.resize(w, h, true);  // a plain bitmap sizes without failing
        (void)ignored;
        test::fillAll(bitmap, kOpaqueBlack);
        job.originX = originX;
        job.originY = originY;
        job.tileRect = {0, 0, w, h};
        job.renderClip = clip;
        job.target = &bitmap;
    }
    // The bounding box of the pixels no longer black, and whether they all
    // hold `p`.
    CRect changed(const CPixel& p, bool& allP) const {
        // The box starts inverted, so the first changed pixel sets all four bounds and x1 still at
        // -1 means that none was found.
        std::int32_t x0 = bitmap.width, y0 = bitmap.height, x1 = -1, y1 = -1;
        allP = true;
        for (std::int32_t y = 0; y < bitmap.height; ++y) {
            for (std::int32_t x = 0; x < bitmap.width; ++x) {
                const CPixel q = test::pixelAt(bitmap, x, y);
                if (q == kOpaqueBlack) continue;
                // Only changed pixels are judged, so an untouched bitmap reports true. Cases that
                // expect an empty box pass their colour check this way.
                allP = allP && q == p;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        }
        // The bounds are inclusive, hence the + 1: column 5 with rows 2 to 10 becomes {5, 2, 1,
        // 9}.
        return x1 < 0 ? CRect{} : CRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
};

TEST(CViewDrawing, DrawLineTable) {
    const CColor color = test::linearColor(200, 100, 50);
    // The colour that ramp entry 255 yields at opacity 1.0, which is the colour itself.
    const CPixel rampTop{200, 100, 50, 255};
    const CPixel white{255, 255, 255, 255};
    struct Case {
        const char* what;
        std::int32_t x0, y0, x1, y1, k;
        double opacity;
        std::int32_t originX;
        CRect clip, want;
        CPixel colour;
    };
    // Both ends of a line are drawn: y 10 to 2 covers 9 rows. When the ends differ in x, the line
    // runs flat in the first point's row, so (2, 4) to (8, 9) fills row 4 only. Clipping cuts the
    // span: x 0 to 19 under a clip from 3, 10 wide, leaves columns 3 to 12. A tile origin is
    // subtracted, so x 15 with origin 10 lands in column 5.
    const Case cases[] = {
        {"vertical, ends swapped", 5, 10, 5, 2, 255, 1.0, 0, {0, 0, 20, 20}, {5, 2, 1, 9}, rampTop},
        {"horizontal at p0's row", 2, 4, 8, 9, 255, 1.0, 0, {0, 0, 20, 20}, {2, 4, 7, 1}, rampTop},
        {"tile origin", 15, 2, 15, 8, 255, 1.0, 10, {0, 0, 20, 20}, {5, 2, 1, 7}, rampTop},
        {"clipped at both ends", 0, 6, 19, 6, 255, 1.0, 0, {3, 3, 10, 10}, {3, 6, 10, 1}, rampTop},
        {"row outside the clip", 0, 1, 19, 1, 255, 1.0, 0, {3, 3, 10, 10}, {}, rampTop},
        {"column left of the clip", 2, 0, 2, 19, 255, 1.0, 0, {3, 3, 10, 10}, {}, rampTop},
        {"ends before the clip", 5, 0, 5, 2, 255, 1.0, 0, {3, 3, 10, 10}, {}, rampTop},
        // Entries beyond the ramp are never read: white instead.
        {"entry 256", 1, 1, 6, 1, 256, 1.0, 0, {0, 0, 20, 20}, {1, 1, 6, 1}, white},
        {"entry -1", 1, 1, 6, 1, -1, 1.0, 0, {0, 0, 20, 20}, {1, 1, 6, 1}, white},
        {"entry 0", 1, 1, 6, 1, 0, 1.0, 0, {0, 0, 20, 20}, {}, rampTop},  // black, like the target
        {"alpha 128 draws nothing", 1, 1, 6, 1, 255, 0.0039, 0, {0, 0, 20, 20}, {}, rampTop},
    };
    // One view that belongs to no scene serves all the cases; release() after the loop pairs with
    // this create().
    CView* view = static_cast<CView*>(CView::create());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh black bitmap for each case, so that an earlier line can't widen the box of a
        // later one.
        Job job(20, 20, c.originX, 0, c.clip);
        view->drawLine(&job.job, c.x0, c.y0, c.x1, c.y1, &color, c.k, c.opacity);
        bool allColour = false;
        EXPECT_EQ(job.changed(c.colour, allColour), c.want);
        EXPECT_TRUE(allColour);
    }
    view->release();
}

// At scale 2, "far" covers x 600..700 and y 40..140, and "img" covers x 40..240 and y 40..160.
// "off" shares the image set with "img" but is disabled.
class CViewDrawingScene : public ::testing::Test {
protected:
    CViewDrawingScene()
        : scene(test::sceneDocument(
                    R"(<test:draw-view name="far" placement="overlay" outer-border="L300 T20" width="50" height="50"/>
                       <test:draw-view name="img" placement="overlay" outer-border="L20 T20" width="100" height="60"
                                       image-set="ui.images" color-slots="/Gold|/Teal|/Red" draw-opacity="0.5"/>
                       <test:draw-view name="off" placement="overlay" outer-border="L20 T90" width="100" height="40"
                                       image-set="ui.images" is-disabled="true"/>)",
                    400, 200),
                400, 200) {
        // A constructor can't use ASSERT_, which returns from the function, so a failed load is
        // reported here and the test body still runs.
        EXPECT_EQ(scene.loadError, "");
        // This frame gives the views their scale 2 geometry. The frame counters read at the start
        // of the sector test also come from it.
        EXPECT_EQ(scene.render(2.0, 0), "");
    }
    CWindowSharedData* shared() { return scene.root()->getWindowSharedData(); }
    CViewScene scene;
};

TEST_F(CViewDrawingScene, FillsDrawNothingOutsideTheTileAndSubAreaOneIsTheJobClip) {
    CView* far = scene.view("win.far");
    const CColor red = test::linearColor(255, 0, 0);
    // The first sector at scale 2: the view (x 600 on) lies right of it.
    Job job(240, 144, 0, 0, {0, 0, 240, 144});
    far->fillSubArea(&job.job, 0, &red, 255);
    // An index without a sub-area has to be ignored, not fall back to the view's whole box.
    far->fillSubArea(&job.job, 7, &red, 255);  // no such sub-area
    bool allRed = false;
    EXPECT_TRUE(job.changed({255, 0, 0, 255}, allRed).isEmpty());
    // The view still lies at x 600, far outside this tile, yet index 1 fills exactly the clip: the
    // view's own box plays no part.
    job.job.renderClip = {10, 20, 30, 40};
    far->fillSubArea(&job.job, 1, &red, 255);
    EXPECT_EQ(job.changed({255, 0, 0, 255}, allRed), (CRect{10, 20, 30, 40}));
    EXPECT_TRUE(allRed);
}

TEST_F(CViewDrawingScene, ImageLayersTakeTheirSlotColoursOrTheDisabledColour) {
    CView* img = scene.view("win.img");
    CView* off = scene.view("win.off");
    const CColor blue = test::linearColor(0, 0, 255);
    CLayerBlitList list;
    // A missing image must leave the list empty, so the same list can be filled by the next call.
    img->getImageLayers(list, 9, false, false, &blue, 1.0);
    EXPECT_EQ(list.layers.count, 0) << "no image 9";
    img->getImageLayers(list, 2, false, false, &blue, 0.8);
    ASSERT_EQ(list.layers.count, 4);
    EXPECT_EQ(list.width, 48) << "24 pixels at scale 2";
    EXPECT_EQ(list.height, 48);
    // The image size is known before this call; the blits' ramps, alpha and scaled widths are
    // checked only after it.
    shared()->prepareImageLayers(0);
    CViewColorSet* set = img->getColorSet();
    // Layer index and colour slot are separate numbers: layer 3 uses slot 0. The slots follow the
    // order of color-slots, so 0 is Gold, 1 Teal and 2 Red, while the colour passed in replaces
    // the slot colour of layer 0.
    EXPECT_EQ(list.layers[0]->ramp, blue.ramp) << "the colour given goes to layer 0";
    EXPECT_EQ(list.layers[1]->ramp, set->getLayerSlotColor(1)->ramp) << "slot 1: Teal";
    EXPECT_EQ(list.layers[3]->ramp, set->getLayerSlotColor(0)->ramp) << "slot 0: Gold";
    // The opacity passed in and the document's draw-opacity multiply before the conversion: 0.8 ×
    // 0.5 = 0.4.
    EXPECT_EQ(list.layers[0]->alpha, alphaFromOpacity(0.8 * 0.5)) << "times the view's draw opacity";
    EXPECT_EQ(list.layers[0]->width, 48);

    CLayerBlitList disabled;
    off->getImageLayers(disabled, 1, false, false, &blue, 1.0);
    shared()->prepareImageLayers(0);
    ASSERT_EQ(disabled.layers.count, 3);
    // Blue was passed here too, but on a disabled view the disabled colour wins for each layer,
    // including layer 0.
    for (const CLayerBlit* blit : disabled.layers) EXPECT_EQ(blit->ramp, off->getColorSet()->disabledColor->ramp);
}

TEST_F(CViewDrawingScene, ImageSizeAndAlignment) {
    CView* img = scene.view("win.img");
    // Starting at -1 shows that the call wrote the values. The last argument chooses scaled pixels
    // (72) or the image's own size (36).
    double w = -1, h = -1;
    img->getImageSize(1, false, w, h, true);
    EXPECT_EQ(w, 72);
    EXPECT_EQ(h, 72);
    img->getImageSize(1, false, w, h, false);
    EXPECT_EQ(w, 36);
    // An image that doesn't exist sets the size to 0, unlike getAlignedImageCoords, which leaves
    // its outputs alone.
    img->getImageSize(4, false, w, h, true);
    EXPECT_EQ(w, 0) << "no image 4";

    // Sub-area 1 at scale 2: x 40, y 40, 200 × 120; the disc is 72 × 72.
    const struct {
        // -1 aligns to the left or top, 0 centres and 1 aligns to the right or bottom. Centred: x
        // = 40 + (200 - 72) / 2 = 104 and y = 40 + (120 - 72) / 2 = 64. At the far end: x = 40 +
        // 200 - 72 = 168 and y = 40 + 120 - 72 = 88. An unknown value such as 7 acts like -1.
        std::int32_t h, v, x, y;
    } cases[] = {{-1, -1, 40, 40}, {1, 1, 168, 88}, {0, 0, 104, 64}, {7, 0, 40, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + " " + std::to_string(c.v));
        std::int32_t x = 0, y = 0;
        img->getAlignedImageCoords(1, false, c.h, c.v, 1, x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    test::CLogCapture log;
    std::int32_t x = -5, y = -5;
    // Sub-area 0 is logged once as an error, but the position is still computed from it.
    img->getAlignedImageCoords(1, false, -1, -1, 0, x, y);
    EXPECT_EQ(log.countContaining("getAlignedImageCoords CLIP 0 // ui.win.img"), 1);
    EXPECT_EQ(x, 40) << "sub-area 0 is still used";
    // Reset, because the previous call wrote 40 and the next one has to be seen leaving the values
    // untouched.
    x = y = -5;
    img->getAlignedImageCoords(9, false, -1, -1, 1, x, y);
    EXPECT_EQ(x, -5) << "no image leaves the position";
}

TEST_F(CViewDrawingScene, CurveRendererFollowsTheFlags) {
    CView* img = scene.view("win.img");
    // The thick cases hand this brush to the info; without one a thick curve has nothing to draw
    // with and gets drawCurveNone.
    const CBrush* brush = CBrush::getCached(2.0);
    // A thin curve ignores fill unless it is also drawn per column, and a curve of fewer than two
    // points draws nothing whatever its flags say.
    const struct {
        const char* what;
        std::int32_t points;
        bool thin, perColumn, fill, withBrush;
        CCurveRenderer want;
    } cases[] = {
        {"one point", 1, true, false, false, false, &CLinearBitmap::drawCurveNone},
        {"brush", 5, false, false, false, true, &CLinearBitmap::drawCurveBrush},
        {"brush columns", 5, false, true, false, true, &CLinearBitmap::drawCurveBrushColumns},
        {"thick without brush", 5, false, true, true, false, &CLinearBitmap::drawCurveNone},
        {"thin", 5, true, false, true, false, &CLinearBitmap::drawCurveThin},
        {"thin columns", 5, true, true, false, false, &CLinearBitmap::drawCurveColumns},
        {"thin columns filled", 5, true, true, true, false, &CLinearBitmap::fillCurveGradient},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CCurveDrawInfo info;
        info.pointCount = c.points;
        info.opacity = 0.8;
        info.brush = c.withBrush ? brush : nullptr;
        img->selectCurveRenderer(info, c.thin, c.perColumn, c.fill, true, 0.25, 0.75, 0.4);
        EXPECT_TRUE(info.renderer == c.want);
        // With one point the selection ends before the opacity is touched. "thick without brush"
        // also draws nothing, but its opacity has already been multiplied: 0.8 × 0.5 = 0.4.
        EXPECT_DOUBLE_EQ(info.opacity, c.points < 2 ? 0.8 : 0.4) << "times the draw opacity";
        // The gradient spans the view's height at scale 2: top 20 × 2 = 40, height 60 × 2 = 120.
        // The remaining values are the arguments passed through.
        if (c.want == &CLinearBitmap::fillCurveGradient) {
            EXPECT_EQ(info.gradientTop, 40);
            EXPECT_EQ(info.gradientHeight, 120);
            EXPECT_EQ(info.edgeValue, 0.25);
            EXPECT_EQ(info.peakValue, 0.75);
            EXPECT_EQ(info.peakPosition, 0.4);
            EXPECT_TRUE(info.alphaGradient);
        }
    }
}

TEST_F(CViewDrawingScene, EachViewIsPreparedOncePerFrameWhateverItsSectors) {
    // The root spans every sector; only the views of dirty sectors are prepared.
    EXPECT_EQ(scene.driver().lastPreparedViews(), 4);
    EXPECT_GT(scene.driver().lastSectorCount(), 4);
    scene.view("win.far")->invalidate();
    // Only "far" is dirty now. With sectors of 240 × 144, as in the fill test, it fits into
    // columns 480..719 and rows 0..143, hence one sector.
    ASSERT_EQ(scene.render(2.0, 0), "");
    EXPECT_EQ(scene.driver().lastSectorCount(), 1) << "the view at 600..700 × 40..140 lies in one sector";
    EXPECT_EQ(scene.driver().lastPreparedViews(), 2) << "the root and the view";
}

TEST(CViewDrawing, TwoViewsOfOneImageRescaleEachLayerOnce) {
    CViewScene scene(test::sceneDocument(
                         R"(<test:draw-view name="a" placement="overlay" outer-border="L10 T10" width="50" height="50"
                                            image-set="ui.images" image="3"/>
                            <test:draw-view name="b" placement="overlay" outer-border="L300 T100" width="50" height="50"
                                            image-set="ui.images" image="3"/>)",
                         400, 200),
                     400, 200);
    ASSERT_EQ(scene.loadError, "");
    // Both views need image 3 at the same scale in one frame with three workers, so a layer
    // rescaled once per view would show up as a second copy.
    ASSERT_EQ(scene.render(1.5, 3), "");
    const CImage* image = scene.view("win.a")->getImageSet()->getImage(3);
    ASSERT_NE(image, nullptr);
    for (std::int32_t i = 0; i < image->layerCount(); ++i) {
        SCOPED_TRACE(i);
        // The count is asserted first because the next line indexes the first copy.
        ASSERT_EQ(image->layer(i)->scaledCopies.count, 1);
        EXPECT_EQ(image->layer(i)->scaledCopies[0]->scale, 1.5);
    }
    CWindowSharedData* shared = scene.root()->getWindowSharedData();
    ASSERT_EQ(shared->scaleCacheCount(), 1);
    // Image 3 has two layers; four entries would mean that each view had made its own copies.
    EXPECT_EQ(shared->scaleCache(0)->rescaled.count(), 2) << "one copy per layer";
}

}  // namespace
}  // namespace qor
