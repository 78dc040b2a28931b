/*
 * Draws a window into a headless surface in one of two ways. In tile mode, layout cuts the surface
 * into a grid of bitmaps, renderFrame lets the caller and pool threads take tiles by a shared
 * index, and the caller presents the bitmaps once the threads are done; layout has to run first,
 * and again after the surface's size or scale changes. In view-tree mode the window's own paint
 * pass draws, and a console installed for the length of the frame turns logged errors into a
 * returned one.
 */
#include "UI/Headless/CHeadlessRenderDriver.h"

#include <string>

#include "Core/CByteBuffer.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CWorkerThreadPool.h"
#include "Platform/Headless/HeadlessSurface.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/CSectorMap.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

namespace qor {

// One job per worker thread. Jobs are not tied to tiles: they share the driver's counter, so one
// that starts late may find nothing left and return at once.
class CHeadlessRenderDriver::CTileJob : public CWorkerThread {
public:
    explicit CTileJob(CHeadlessRenderDriver* driver) : mDriver(driver) {}
    CError* run() override { return mDriver->drawTiles(); }

private:
    CHeadlessRenderDriver* mDriver;
};

namespace {

// What is logged while a view-tree frame is drawn (the content view logs
// the errors of the paint pass it runs), passed on to the console that
// was installed before.
class CFrameLog : public CConsole {
public:
    explicit CFrameLog(CConsole* next) : mNext(next) {}
    void clear() override {
        if (mNext) mNext->clear();
    }
    void write(const char* text) override {
        if (mNext) mNext->write(text);
        // A text holding "CView.cpp( 12 )" sets hasError, which then stays set for the frame;
        // clear does not reset it.
        const std::string line(text);
        // Location lines, "file( line ) // context", mark a printed error.
        if (line.find(".cpp( ") != std::string::npos || line.find(".h( ") != std::string::npos) hasError = true;
        lines += line + "\n";
    }
    std::string lines;
    bool hasError = false;

private:
    CConsole* mNext;
};

// A view with another stamp adds nothing itself, but its children are still visited. A child that
// is not a CView is skipped together with everything below it.
std::int32_t countPrepared(CView* view, std::int32_t stamp) {
    std::int32_t n = view->getFrameStamp() == stamp ? 1 : 0;
    for (std::int32_t i = 0; i < view->getChildCount(); ++i) {
        if (auto* child = dynamic_cast<CView*>(view->getChild(i))) n += countPrepared(child, stamp);
    }
    return n;
}

}  // namespace

CHeadlessRenderDriver::CHeadlessRenderDriver(platform::HeadlessSurface& surface) : mSurface(surface) {}

CHeadlessRenderDriver::~CHeadlessRenderDriver() = default;

void CHeadlessRenderDriver::layout() {
    const CSectorGrid grid = CSectorGrid::compute(mSurface.pixelWidth(), mSurface.pixelHeight(), mSurface.backingScale());
    const bool sameTiles = !mTiles.empty() && grid.columns == mGrid.columns && grid.rows == mGrid.rows &&
                           grid.sectorWidth == mGrid.sectorWidth && grid.sectorHeight == mGrid.sectorHeight;
    mGrid = grid;
    if (!sameTiles) {
        mTiles.clear();
        for (std::int32_t i = 0; i < grid.columns * grid.rows; ++i) {
            auto tile = std::make_unique<CLinearBitmapDC>();
            // Sizing a tile cannot fail; its result is always null.
            CError* ignored = tile->resize(grid.sectorWidth, grid.sectorHeight);
            (void)ignored;
            mTiles.push_back(std::move(tile));
        }
    }
    // Written on each call, even when the bitmaps are kept, because the scale can change while the
    // counts and sector sizes stay the same.
    for (std::int32_t row = 0; row < grid.rows; ++row) {
        for (std::int32_t column = 0; column < grid.columns; ++column) {
            CLinearBitmapDC& t = *mTiles[static_cast<std::size_t>(row * grid.columns + column)];
            const CRect area = grid.tileRect(column, row);
            t.scale = grid.pixelScale;
            t.pixelStep = grid.pixelStep;
            t.originX = area.x;
            t.originY = area.y;
            t.presentWidth = grid.sectorWidth;
            t.presentHeight = grid.sectorHeight;
        }
    }
}

CError* CHeadlessRenderDriver::drawTiles() {
    for (;;) {
        os_unfair_lock_lock(&mLock);
        // The index is read and advanced under one lock, so no two threads draw the same tile. A
        // failing tile ends the loop of its own thread only; the others go on taking tiles.
        const std::int32_t index = mNextTile < tileCount() ? mNextTile++ : -1;
        os_unfair_lock_unlock(&mLock);
        if (index < 0) return nullptr;
        // With 3 columns, index 7 is column 1, row 2.
        const CRect area = mGrid.tileRect(index % mGrid.columns, index / mGrid.columns);
        if (CError* error = mDraw(mContext, *mTiles[static_cast<std::size_t>(index)], area)) {
            return CError::add(error, QOR_ERR_LOC);
        }
    }
}

CError* CHeadlessRenderDriver::drawTilesOnWorkers(std::int32_t workerThreads) {
    // Reset before any job exists, so no worker can read the last frame's count.
    mNextTile = 0;
    CError* error = nullptr;
    CWorkerThreadPool pool;
    for (std::int32_t i = 0; i < workerThreads && !error; ++i) {
        auto* job = new CTileJob(this);
        if (CError* failed = pool.addWorkerThread(job)) {
            // A job the pool did not accept still belongs to this method.
            delete job;
            error = CError::add(failed, QOR_ERR_LOC);
        }
    }
    pool.wakeAll();
    CError* own = drawTiles();
    CError* theirs = pool.waitForAll(true);
    // One error is returned: a failed thread start first, then the caller's own, then the
    // workers'. The others are destroyed, so if both a caller's and a worker's tile failed, own is
    // kept and theirs destroyed.
    if (!error) error = own ? own : theirs;
    if (error != own) CError::destroy(own);
    if (error != theirs) CError::destroy(theirs);
    return error;
}

CError* CHeadlessRenderDriver::renderFrame(DrawTileFn draw, void* context, std::int32_t workerThreads) {
    // Set before the jobs are made, since the drawing threads read both without the lock.
    mDraw = draw;
    mContext = context;
    CError* error = drawTilesOnWorkers(workerThreads);
    const CRect window{0, 0, mGrid.windowWidth, mGrid.windowHeight};
    for (auto& tile : mTiles) tile->presentRect(&mSurface, window);
    return error;
}

// ---- view-tree mode ----

CError* CHeadlessRenderDriver::renderViewTree(CView* root, double scale, std::int32_t workerThreads) {
    CWindowRenderer* window = root->getWindow();
    CSectorMap* map = root->getSectorMap();
    auto* system = window ? dynamic_cast<platform::HeadlessWindowSystem*>(window->getWindowSystem()) : nullptr;
    if (!map || !system || window->contentSurface != &mSurface) {
        return CError::add(nullptr, QOR_ERR_LOC, root->getFullName(),
                           CString("@qorstr_CHeadlessRenderDriver_renderViewTree_NoWindow The view's window is not "
                                   "shown on the driver's surface."));
    }
    window->forcedWorkerCount = workerThreads;
    CConsole* previous = CConsole::installed();
    CFrameLog log(previous);
    // No early return may come between here and the second install: log is a local, and the
    // installed console would dangle.
    CConsole::install(&log);
    if (mSurface.backingScale() != scale) {
        // The scale change is drained first, so that the layout and the sector count below already
        // see its effects.
        mSurface.setBackingScale(scale);
        system->drainPosts();
    }
    // The layout's repaint requests, counted before the pass draws them
    // (the pass finds them taken).
    CError* error = window->updateLayoutAndDirtyAreas();
    mSectorCount = map->dirtySectors.count();
    if (!error) {
        mSurface.invalidate({0, 0, mSurface.pixelWidth(), mSurface.pixelHeight()});
        system->drainPosts();
    }
    CConsole::install(previous);
    mLastRoot = root;
    mLastPaintStamp = window->paintCount;
    // A returned error wins over logged ones, whose text is then left out.
    if (error || !log.hasError) return error ? CError::add(error, QOR_ERR_LOC) : nullptr;
    return CError::add(nullptr, QOR_ERR_LOC, root->getFullName(),
                       CString("@qorstr_CHeadlessRenderDriver_renderViewTree_Failed The frame failed: %1"),
                       CString(log.lines.c_str()));
}

std::int32_t CHeadlessRenderDriver::lastPreparedViews() const {
    return mLastRoot ? countPrepared(mLastRoot, mLastPaintStamp) : 0;
}

CError* CHeadlessRenderDriver::writePng(const CString& path) {
    CByteBuffer utf8;
    path.toUTF8(utf8);
    std::string reason;
    if (!mSurface.writePng(reinterpret_cast<const char*>(utf8.data()), &reason)) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CHeadlessRenderDriver_writePng_Failed Unable to write the frame: %1"),
                           CString(reason.c_str()));
    }
    return nullptr;
}

}  // namespace qor
