#include "UI/Headless/CHeadlessRenderDriver.h"

#include <chrono>
#include <cstring>
#include <string>
#include <type_traits>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CWorkerThreadPool.h"
#include "Platform/Headless/HeadlessSurface.h"
#include "UI/CLayoutContext.h"
#include "UI/CRenderJob.h"
#include "UI/CSectorMap.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"

namespace qor {

class CHeadlessRenderDriver::CTileJob : public CWorkerThread {
public:
    explicit CTileJob(CHeadlessRenderDriver* driver) : mDriver(driver) {}
    CError* run() override { return mDriver->drawTiles(); }

private:
    CHeadlessRenderDriver* mDriver;
};

class CHeadlessRenderDriver::CSectorJob : public CWorkerThread {
public:
    explicit CSectorJob(CHeadlessRenderDriver* driver) : mDriver(driver) {}
    CError* run() override {
        mDriver->drawSectors();
        return nullptr;
    }

private:
    CHeadlessRenderDriver* mDriver;
};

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
        const std::int32_t index = mNextTile < tileCount() ? mNextTile++ : -1;
        os_unfair_lock_unlock(&mLock);
        if (index < 0) return nullptr;
        const CRect area = mGrid.tileRect(index % mGrid.columns, index / mGrid.columns);
        if (CError* error = mDraw(mContext, *mTiles[static_cast<std::size_t>(index)], area)) {
            return CError::add(error, QOR_ERR_LOC);
        }
    }
}

template <class Job>
CError* CHeadlessRenderDriver::runOnWorkers(std::int32_t workerThreads) {
    mNextTile = 0;
    CError* error = nullptr;
    CWorkerThreadPool pool;
    for (std::int32_t i = 0; i < workerThreads && !error; ++i) {
        auto* job = new Job(this);
        if (CError* failed = pool.addWorkerThread(job)) {
            delete job;
            error = CError::add(failed, QOR_ERR_LOC);
        }
    }
    pool.wakeAll();
    CError* own = nullptr;
    if constexpr (std::is_same_v<Job, CTileJob>) {
        own = drawTiles();
    } else {
        drawSectors();
    }
    CError* theirs = pool.waitForAll(true);
    if (!error) error = own ? own : theirs;
    if (error != own) CError::destroy(own);
    if (error != theirs) CError::destroy(theirs);
    return error;
}

CError* CHeadlessRenderDriver::renderFrame(DrawTileFn draw, void* context, std::int32_t workerThreads) {
    mDraw = draw;
    mContext = context;
    CError* error = runOnWorkers<CTileJob>(workerThreads);
    const CRect window{0, 0, mGrid.windowWidth, mGrid.windowHeight};
    for (auto& tile : mTiles) tile->presentRect(&mSurface, window);
    return error;
}

// ---- view-tree mode ----

void CHeadlessRenderDriver::collectSector(CRenderJob* job) {
    CSectorDraw sector{job, {}};
    job->renderClip = job->tileRect;
    for (auto& node : job->zViews) {
        for (CView* view : *node.value) {
            const CViewArea* area = view->getArea();
            if (!area || !area->isVisible || !area->isActive || view->getEffectiveOpacity() < 0.005) continue;
            if (!(area->totalRect.w > 0.1 && area->totalRect.h > 0.1) || view->subAreaCount() < 2) continue;
            CRect clip;
            if (!CView::clipSubAreaToTile(*view->getSubArea(1), *job, clip)) continue;
            if (view->getFrameStamp() < mPaintCount) {
                view->setFrameStamp(-1);
                view->prepareForFrame();
                view->setFrameStamp(mPaintCount);
                ++mPreparedViews;
            }
            if (view->isPrepared()) sector.views.push_back({view, clip});
        }
    }
    mSectors.push_back(std::move(sector));
}

void CHeadlessRenderDriver::drawSectors() {
    for (;;) {
        os_unfair_lock_lock(&mLock);
        const std::int32_t index = mNextTile < lastSectorCount() ? mNextTile++ : -1;
        os_unfair_lock_unlock(&mLock);
        if (index < 0) return;
        CSectorDraw& sector = mSectors[static_cast<std::size_t>(index)];
        CRenderJob* job = sector.job;
        CLinearBitmapDC& tile = *job->tile;
        for (std::int32_t y = 0; y < tile.height; ++y) {
            std::memset(tile.row(y), 0, static_cast<std::size_t>(tile.stride));
        }
        job->target = &tile;
        for (const CViewDraw& draw : sector.views) {
            job->renderClip = draw.clip;
            draw.view->renderIntoJob(job);
        }
        job->renderClip = job->tileRect;
        job->dirtyRect = {};
    }
}

CError* CHeadlessRenderDriver::renderViewTree(CView* root, double scale, std::int32_t workerThreads) {
    CSectorMap* map = root->getSectorMap();
    if (!map || !root->getArea()) {
        return CError::add(nullptr, QOR_ERR_LOC, root->getFullName(),
                           CString("@qorstr_CHeadlessRenderDriver_renderViewTree_NoMap The view is not a root view."));
    }
    if (mSurface.backingScale() != scale) mSurface.setBackingScale(scale);
    root->getArea()->setWindowScale(scale, scale);
    map->resize(root, mSurface.pixelWidth(), mSurface.pixelHeight(), scale);
    if (CError* error = root->updateArea()) return CError::add(error, QOR_ERR_LOC);
    CLayoutContext* context = root->getArea()->context;
    if (CAreaQueue* queue = context->takeRepaintQueue()) {
        for (CViewArea* area : *queue) {
            auto* view = dynamic_cast<CView*>(area->updateHandler);
            if (!view) continue;
            if (view->isWholeViewDirty() || view->pendingRects().count == 0) {
                map->addDirtyRect(area->clipRect, view);
            } else {
                for (const CViewRect& r : view->pendingRects()) map->addDirtyRect(r, view);
            }
            view->clearPending();
        }
        CLayoutContext::freeQueue(queue);
    }

    ++mPaintCount;
    mPreparedViews = 0;
    mSectors.clear();
    for (const auto& node : map->dirtySectors) collectSector(map->sector(node.key & 0xFFFF, node.key >> 16));
    map->dirtySectors.destroy();
    const auto prepareStart = std::chrono::steady_clock::now();
    if (CWindowSharedData* shared = root->getWindowSharedData()) shared->prepareImageLayers(workerThreads);
    mPrepareSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - prepareStart).count();
    CError* error = runOnWorkers<CSectorJob>(workerThreads);
    for (const CSectorDraw& sector : mSectors) {
        const CRenderJob& job = *sector.job;
        sector.job->tile->presentRect(&mSurface, {job.originX, job.originY, job.tileRect.w, job.tileRect.h});
    }
    map->dirtyRect = {};
    return error;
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
