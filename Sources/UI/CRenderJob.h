#pragma once
// One sector of a window's tile grid: its place, its tile bitmap, the views
// that touch it grouped by z value, its background cache and what of it is
// dirty. Owned by the sector map; changed on the UI thread, read by the
// render job that draws the tile.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "UI/CLinearBitmap.h"
#include "UI/CLinearBitmapDC.h"
#include "UI/CRect.h"
#include "UI/CViewRect.h"

namespace qor {

class CView;

using CViewList = CPoolList<CView*>;

class CRenderJob : public CCheckedObject {
public:
    CRenderJob() = default;
    CRenderJob(const CRenderJob&) = delete;
    CRenderJob& operator=(const CRenderJob&) = delete;
    ~CRenderJob();

    // The views of one z value, made on first use.
    CViewList* zEntry(std::int32_t z);
    CViewList* findZ(std::int32_t z);
    void clearZViews();
    bool holdsCached(const CView* view) const { return cachedViews.indexOf(const_cast<CView*>(view)) >= 0; }

    std::int32_t nominalWidth = 0;
    std::int32_t nominalHeight = 0;
    std::int32_t column = 0;
    std::int32_t row = 0;
    CRect tileRect;  // 0, 0, width, height
    std::int32_t originX = 0;
    std::int32_t originY = 0;
    CRect renderClip;
    CLinearBitmapDC* tile = nullptr;
    // Where the view being drawn draws: the tile or a scratch bitmap.
    CLinearBitmap* target = nullptr;
    // The colour-set row the view being drawn uses.
    std::int32_t colorState = 0;
    CLinearBitmap work[3];
    COrderedMap<std::int32_t, CViewList*> zViews;
    CLinearBitmap backgroundCache;
    CViewList cachedViews;
    CViewRect dirtyRect;

    // Of the paint pass, rebuilt each pass on the UI thread and read by the
    // thread that draws the job: the views to draw, each one's clip and the
    // part of the tile it covers completely (empty when none), all in tile
    // coordinates; then two scratch lists for cutting covered pieces away.
    // They keep their storage from pass to pass.
    CViewList drawViews;
    CPoolList<CRect> drawClips;
    CPoolList<CRect> coverRects;
    CPoolList<CRect> pieces[2];
};

}  // namespace qor
