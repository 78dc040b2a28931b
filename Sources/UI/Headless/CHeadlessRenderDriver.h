#pragma once
// Renders frames of a headless window: cut into the sector map's tile grid,
// each tile a presentation bitmap, a frame draws every tile through a
// callback (on the calling thread in row-major order, or on worker threads
// of the pool with the caller helping), presents the tiles into the surface
// and can write it as PNG. In view-tree mode a shown window draws itself
// through its paint pass instead. For tests, golden images and benchmarks;
// never part of the plug-in. Owned and driven by one thread (the test's UI
// thread); drawing runs on any of the drawing threads, one tile at a time
// per thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/UnfairLock.h"
#include "UI/CLinearBitmapDC.h"
#include "UI/CSectorGrid.h"

namespace qor {

class CError;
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
    // One frame of the shown window whose root view is `root` and whose
    // surface is the driver's, drawn by the window's own paint pass the way
    // the desktop drives it: a backing scale other than `scale` (device
    // pixels per point) goes to the surface, then the whole surface is
    // invalidated and the desktop's queue drained, so the surface's paint
    // reaches the renderer through its content view. `workerThreads` ≥ 0
    // fixes the pass's render threads, −1 leaves them to the pass's rule.
    // Errors the content view logged while the frame was drawn come back
    // as the error.
    [[nodiscard]] CError* renderViewTree(CView* root, double scale, std::int32_t workerThreads);
    // Of the last view-tree frame: the sectors dirty before it, the views
    // its pass prepared.
    std::int32_t lastSectorCount() const { return mSectorCount; }
    // Walks the tree when asked, so frames of large trees are not slowed
    // by counting; the root must still be alive.
    std::int32_t lastPreparedViews() const;

    const CSectorGrid& grid() const { return mGrid; }
    std::int32_t tileCount() const { return static_cast<std::int32_t>(mTiles.size()); }
    CLinearBitmapDC& tile(std::int32_t index) { return *mTiles[static_cast<std::size_t>(index)]; }

private:
    class CTileJob;

    // Takes tiles from the shared counter until none is left.
    [[nodiscard]] CError* drawTiles();
    // Draws the frame's tiles on the caller and `workerThreads` pool
    // threads; the first error is returned.
    [[nodiscard]] CError* drawTilesOnWorkers(std::int32_t workerThreads);

    platform::HeadlessSurface& mSurface;
    CSectorGrid mGrid;
    std::vector<std::unique_ptr<CLinearBitmapDC>> mTiles;  // row-major

    // The frame being drawn.
    os_unfair_lock mLock;       // guards mNextTile
    std::int32_t mNextTile = 0;
    DrawTileFn mDraw = nullptr;
    void* mContext = nullptr;

    // The last view-tree frame.
    std::int32_t mSectorCount = 0;
    CView* mLastRoot = nullptr;
    std::int32_t mLastPaintStamp = 0;
};

}  // namespace qor
