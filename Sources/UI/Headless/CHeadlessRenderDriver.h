#pragma once
// Renders frames of a headless window the way the window renderer will: the
// window is cut into the sector map's tile grid, each tile a presentation
// bitmap; a frame draws every tile through a callback (on the calling
// thread in row-major order, or on worker threads of the pool with the
// caller helping), presents the tiles into the surface and can write it as
// PNG. In view-tree mode it draws a loaded view tree into the sectors of
// the root view's sector map instead. For tests, golden images and
// benchmarks; never part of the plug-in. Owned and driven by one thread
// (the test's UI thread); drawing runs on any of the drawing threads, one
// tile at a time per thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/UnfairLock.h"
#include "UI/CLinearBitmapDC.h"
#include "UI/CSectorGrid.h"

namespace qor {

class CError;
class CRenderJob;
class CString;
class CView;

namespace platform {
class HeadlessSurface;
}

class CHeadlessRenderDriver {
public:
    // Draws the part `area` (window pixels) of the window into `tile`, whose
    // pixel (0, 0) is the window pixel (area.x, area.y).
    using DrawTileFn = CError* (*)(void* context, CLinearBitmapDC& tile, const CRect& area);

    explicit CHeadlessRenderDriver(platform::HeadlessSurface& surface);
    CHeadlessRenderDriver(const CHeadlessRenderDriver&) = delete;
    CHeadlessRenderDriver& operator=(const CHeadlessRenderDriver&) = delete;
    ~CHeadlessRenderDriver();

    // Lays the tiles out for the surface's framebuffer size and backing
    // scale; tiles are made again only when the grid changed.
    void layout();
    // Draws every tile, `workerThreads` pool threads helping the caller (0:
    // the caller alone, in row-major order), then presents the window. The
    // first error of a tile is returned; the frame is presented anyway.
    [[nodiscard]] CError* renderFrame(DrawTileFn draw, void* context, std::int32_t workerThreads);
    // The surface's framebuffer as an RGB PNG file.
    [[nodiscard]] CError* writePng(const CString& path);

    // ---- view-tree mode ----
    // One frame of the window whose root view is `root` at `scale` device
    // pixels per point (visual scale 1): the surface and the layout take
    // the scale, the sector map the surface's size, the layout runs and its
    // repaint requests mark sectors dirty; each view meeting a dirty sector
    // is prepared once, the shared data rescales the image layers queued,
    // and every dirty sector is drawn from a cleared tile, views in z order,
    // by the caller and `workerThreads` pool threads, then presented.
    [[nodiscard]] CError* renderViewTree(CView* root, double scale, std::int32_t workerThreads);
    // Of the last view-tree frame: sectors drawn, views prepared, and the
    // wall time of its image-layer prepare stage.
    std::int32_t lastSectorCount() const { return static_cast<std::int32_t>(mSectors.size()); }
    std::int32_t lastPreparedViews() const { return mPreparedViews; }
    double lastPrepareSeconds() const { return mPrepareSeconds; }

    const CSectorGrid& grid() const { return mGrid; }
    std::int32_t tileCount() const { return static_cast<std::int32_t>(mTiles.size()); }
    CLinearBitmapDC& tile(std::int32_t index) { return *mTiles[static_cast<std::size_t>(index)]; }

private:
    class CTileJob;
    class CSectorJob;

    struct CViewDraw {
        CView* view;
        CRect clip;  // tile coordinates
    };
    struct CSectorDraw {
        CRenderJob* job;
        std::vector<CViewDraw> views;
    };

    // Takes tiles from the shared counter until none is left.
    [[nodiscard]] CError* drawTiles();
    // The same for the sectors of a view-tree frame.
    void drawSectors();
    // Draws the tiles (CTileJob) or sectors (CSectorJob) of the frame on the
    // caller and `workerThreads` pool threads; the first error is returned.
    template <class Job>
    [[nodiscard]] CError* runOnWorkers(std::int32_t workerThreads);
    void collectSector(CRenderJob* job);

    platform::HeadlessSurface& mSurface;
    CSectorGrid mGrid;
    std::vector<std::unique_ptr<CLinearBitmapDC>> mTiles;  // row-major

    // The frame being drawn.
    os_unfair_lock mLock;       // guards mNextTile
    std::int32_t mNextTile = 0;
    DrawTileFn mDraw = nullptr;
    void* mContext = nullptr;

    // The view-tree frame being drawn.
    std::int32_t mPaintCount = 0;
    std::int32_t mPreparedViews = 0;
    double mPrepareSeconds = 0.0;
    std::vector<CSectorDraw> mSectors;
};

}  // namespace qor
