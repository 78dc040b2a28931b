#pragma once
// The tile grid of one window: which views touch which sector (by z value),
// what is dirty, and which view lies under a point. Made and owned by the
// root view; every operation runs on the UI thread (render jobs read the
// sector records while the map stands still).
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Platform/UnfairLock.h"
#include "UI/CLinearBitmapDC.h"
#include "UI/CRenderJob.h"
#include "UI/CViewRect.h"

namespace qor {

class CView;

class CSectorMap : public CCheckedObject {
public:
    struct Range {
        std::int32_t firstColumn = 0;
        std::int32_t lastColumn = -1;
        std::int32_t firstRow = 0;
        std::int32_t lastRow = -1;
        bool isEmpty() const { return lastColumn < firstColumn || lastRow < firstRow; }
        bool contains(std::int32_t c, std::int32_t r) const {
            return c >= firstColumn && c <= lastColumn && r >= firstRow && r <= lastRow;
        }
    };

    CSectorMap();
    CSectorMap(const CSectorMap&) = delete;
    CSectorMap& operator=(const CSectorMap&) = delete;
    ~CSectorMap();

    void resize(CView* root, double width, double height, double pixelScale);
    void moveView(CView* view, const CViewRect& oldRect, const CViewRect& newRect);
    void removeView(CView* view, const CViewRect& rect);
    void addDirtyRect(const CViewRect& rect, CView* view);
    void invalidateView(const CViewRect& rect, CView* view);
    CView* findViewAt(bool hintMode, bool skipClickThrough, double x, double y);
    Range getSectorBounds(const CViewRect& rect) const;
    bool isViewCached(CRenderJob* sector, CView* view) const;
    void registerViewTree(CRenderJob* sector, CView* view);

    CRenderJob* sector(std::int32_t column, std::int32_t row) { return mSectors[column + row * columns]; }
    static std::int32_t sectorKey(std::int32_t column, std::int32_t row) { return row << 16 | column; }

    double pixelScale = 1.0;
    std::int32_t sectorWidth = 256;
    std::int32_t sectorHeight = 128;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    CLinearBitmapDC device;
    CViewRect dirtyRect;
    // Key row << 16 | column, flag 1 while the sector waits to be rendered.
    COrderedMap<std::int32_t, std::uint8_t> dirtySectors;
    // The window in pixels: {0, 0, width, height}.
    CRect pixelExtent;

    // The paint pass's bookkeeping: the jobs waiting to be drawn, taken
    // from the end under `jobLock` by every drawing thread, the pass's
    // work estimate (clip pixels) and its number of view draws.
    CPoolList<CRenderJob*> jobs;
    os_unfair_lock jobLock;
    std::int64_t workEstimate = 0;
    std::int32_t viewDrawCount = 0;

private:
    void mark(std::int32_t column, std::int32_t row);
    void dropCache(CRenderJob* sector, CView* view);
    void destroySectors();

    CPoolList<CRenderJob*> mSectors;
};

}  // namespace qor
