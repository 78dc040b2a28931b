#pragma once
// View trees drawn through the headless render driver, for golden images,
// thread tests and benchmarks (no gtest here): a palette of fixed RGB
// colours, a drawing view whose attributes say what it draws with the
// view's drawing services, a procedural image set, and a scene that loads
// a document whose window shows on a headless desktop and renders frames
// of it.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/CObject.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/CCurveDrawInfo.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLayerBlitList.h"
#include "UI/CView.h"

namespace qor {

class CDynamicColor;
class CHandlerTable;
class CHeadlessRenderDriver;
class CLinearBitmap;
class CRenderJob;
class CWindowRenderer;

namespace platform {
class HeadlessSurface;
}  // namespace platform

namespace test {

// "test:rgb-palette": "colors" lists "Name r g b [opacity]" entries
// separated by "," (linear ramps, opacity 1 unless given); other names get
// the grey fallback.
class CScenePalette : public CDynamicPalette {
public:
    static CObject* create() { return new CScenePalette(); }
    ~CScenePalette() override;
    CError* init() override;
    CError* initChilds() override { return CObject::initChilds(); }
    void detachFromParent() override { CObject::detachFromParent(); }

private:
    std::vector<CDynamicColor*> mOwned;
};

// "test:draw-view": in prepare it reads what to draw, in layout units
// relative to the view:
//   "fill"        ramp entry of the view's colour (slot 0) over sub-area 1
//   "image"       image id of the view's image set, at "image-x"/"image-y"
//                 or aligned by "image-align" ("h v"), tiled by "tile-h",
//                 "tile-v"
//   "lines"       groups "x0 y0 x1 y1" drawn in the view's colour
//   "curve"       a wave drawn by the renderer its flags select: "thin",
//                 "columns", "fill", "brush" (a 3-unit brush)
//   "invert"      a sub-area index to invert
//   "fill-ramp-start"  the first value of its fill's ramp, read by the
//                 cover rule of frame views: above 0.99 the view claims to
//                 cover its opaque rectangle ("opaque-border") even where
//                 it draws nothing, so what it hides shows as gaps
// It counts the times it was drawn (any drawing thread).
class CSceneView : public CView {
public:
    static CObject* create() { return new CSceneView(); }
    bool prepare() override;
    void render(CRenderJob* job) override;
    double getCoverValue(CRenderJob* job, const CViewRect& opaque, double a, double b, double c) override;

    std::int32_t renderCount() const { return mRenderCount.load(); }

private:
    std::int32_t units(double v) const;

    std::atomic<std::int32_t> mRenderCount{0};
    bool mFillOpaque = false;
    std::int32_t mFill = -1;
    std::int32_t mInvert = -1;
    bool mHasImage = false;
    bool mTileH = false;
    bool mTileV = false;
    std::int32_t mImageX = 0;
    std::int32_t mImageY = 0;
    CLayerBlitList mLayers;
    std::vector<std::int32_t> mLines;
    std::vector<double> mCurvePoints;
    CCurveDrawInfo mCurve;
};

// Registers the tags of scene documents once (the two above, "imageset",
// the window services and "ui:view-state").
void registerSceneCreators();
// Registers one more tag for scene documents (nothing when it exists).
void registerSceneCreator(const char* tag, CObject* (*create)(), void (*initHandlerTable)(CHandlerTable*));

// A render job over a tile of `view`'s whole area, for drawing one view
// alone outside a frame; `tile` is resized to it.
[[nodiscard]] CError* tileJobOver(const CView& view, CLinearBitmap& tile, CRenderJob& job);

// Registered image-set resource: image 0 a 30 × 20 stripe (depth 4), image
// 1 a disc in three layers of depths 1, 2 and 4 (colour slots 0, 1, 2),
// image 2 four layers of depths 1, 2, 4, 1, image 3 two layers of depths 2
// and 4; all at scale 1.
const std::string& sceneImageSetResource();

// R, G, B of the palette's "Back", the root view's fill unless a scene
// document names another.
inline constexpr std::array<std::uint8_t, 3> kBackPixel{30, 60, 90};

// A scene document: under the UI thread's event bridge "ui" the shared
// data with its window closer, a palette of "Back", "Red", "Blue", "Gold",
// "Teal", "Green", "White", "White_Hover", "Disabled", "DisabledText",
// "Red_hover" (gold, for the state "hover" of a red view), a scroll bar's
// "TealEdge" (magenta), "Teal_Hilite" (pale yellow) and "TealEdge_Hover"
// (orange), and the spectrum opacities "SpectrumFillOpacity" (0.3) and
// "SpectrumSecondaryOpacity" (0.5), the image set
// at "ui.images", the root view "win" of `width` × `height` units filled
// with `rootColor` around `body`, whose window renderer (of `windowTag`)
// has its timers, then `extra`.
std::string sceneDocument(const std::string& body, double width, double height,
                          const std::string& rootColor = "Back", const std::string& windowTag = "ui:window-renderer",
                          const std::string& extra = "");

// A document loaded on a headless desktop of its own: its root view
// "win" shows its window there, `width` × `height` points. Released at the
// end of the scope. Only one scene of the virtual clock may live at a time.
class CViewScene {
public:
    CViewScene(const std::string& xml, double width, double height,
               platform::HeadlessWindowSystem::ClockMode clock = platform::HeadlessWindowSystem::ClockMode::kVirtual);
    // The same document on another desktop (a real one; not owned, it
    // outlives the scene), its window embedded in `parentWindow` when that
    // is not 0. No render driver: the desktop asks for the paints.
    CViewScene(const std::string& xml, double width, double height, platform::WindowSystem& desktop,
               std::uintptr_t parentWindow = 0);
    ~CViewScene();
    CViewScene(const CViewScene&) = delete;
    CViewScene& operator=(const CViewScene&) = delete;

    // Paths below "ui".
    CView* view(const char* path) const;
    CObject* object(const char* path) const;
    CView* root() const { return view("win"); }
    CWindowRenderer* window() const;
    platform::HeadlessWindowSystem& system() const { return *mSystem; }
    // One frame at `scale` device pixels per point, drawn by the pass and
    // `workers` render threads (−1: as many as the pass's rule picks); ""
    // or the error text.
    std::string render(double scale, std::int32_t workers);
    // Every view invalidated, so the next frame draws the whole window.
    void invalidateAll();
    const std::vector<std::uint8_t>& pixels() const;
    // R, G, B of the device pixel (x, y) of the last frame.
    std::array<std::uint8_t, 3> pixelAt(std::int32_t x, std::int32_t y) const;
    platform::HeadlessSurface& surface() const { return *mSurface; }
    // The window's surface on any desktop.
    platform::Surface* contentSurface() const;
    CHeadlessRenderDriver& driver() const { return *mDriver; }

    std::string loadError;

private:
    void load(const std::string& xml, platform::WindowSystem& desktop, std::uintptr_t parentWindow);

    std::unique_ptr<platform::HeadlessWindowSystem> mSystem;
    platform::HeadlessSurface* mSurface = nullptr;
    std::unique_ptr<CHeadlessRenderDriver> mDriver;
    CObject* mRoot = nullptr;
    CObject* mShared = nullptr;
    CObject* mPreviousShared = nullptr;
};

}  // namespace test
}  // namespace qor
