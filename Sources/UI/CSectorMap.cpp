/*
 * Keeps one render record per tile of the window and, in each, the views that touch it, listed by
 * z value. resize lays out the grid and registers the view tree; moveView and removeView then keep
 * the lists in step with the views' rectangles. These calls also collect dirty rectangles, drop
 * cached views and mark tiles in dirtySectors. getSectorBounds is the shared link from rectangle
 * to tiles, so a view must be moved or removed with the same rectangle it was entered with.
 * findViewAt reads the same lists to resolve a point.
 */
#include "UI/CSectorMap.h"

#include <cmath>
#include <limits>

#include "Core/CError.h"
#include "Platform/FreedMemory.h"
#include "UI/CSectorGrid.h"
#include "UI/CView.h"
#include "UI/LayoutMath.h"

namespace qor {

namespace {

// Floors and ceilings of window coordinates as 32-bit integers; values far
// outside any window are held at the ends of the range.
std::int32_t toInt32(double v) {
    // Written as negated comparisons so that a NaN also ends up at the minimum instead of reaching
    // the cast, which is undefined for values out of range.
    if (!(v > -2147483648.0)) return std::numeric_limits<std::int32_t>::min();
    if (!(v < 2147483647.0)) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

// Needs a count of at least 1; getSectorBounds returns early otherwise.
std::int32_t clampSectorIndex(std::int32_t v, std::int32_t count) { return v < 0 ? 0 : v >= count ? count - 1 : v; }

}  // namespace

CSectorMap::CSectorMap() = default;

CSectorMap::~CSectorMap() { destroySectors(); }

void CSectorMap::destroySectors() {
    for (CRenderJob* s : mSectors) delete s;
    mSectors.clear();
    mSectors.array.release();
    dirtySectors.destroy();
}

// The start is floored and the end is ceiled and exclusive, hence the minus 1, done in 64 bits
// because x1 may be the smallest integer. With sectors 240 wide, x = 230.5 and w = 20 give 230 and
// 251, so columns 0 to 1. A rectangle outside the window is clamped to the border tiles, so a tile
// in the range need not overlap it.
CSectorMap::Range CSectorMap::getSectorBounds(const CViewRect& r) const {
    Range range;
    if (r.isEmpty() || columns < 1 || rows < 1) return range;
    const std::int32_t x0 = toInt32(std::floor(r.x)), x1 = toInt32(std::ceil(r.x + r.w));
    const std::int32_t y0 = toInt32(std::floor(r.y)), y1 = toInt32(std::ceil(r.y + r.h));
    range.firstColumn = clampSectorIndex(x0 / sectorWidth, columns);
    range.lastColumn =
        clampSectorIndex(static_cast<std::int32_t>((static_cast<std::int64_t>(x1) - 1) / sectorWidth), columns);
    range.firstRow = clampSectorIndex(y0 / sectorHeight, rows);
    range.lastRow =
        clampSectorIndex(static_cast<std::int32_t>((static_cast<std::int64_t>(y1) - 1) / sectorHeight), rows);
    return range;
}

void CSectorMap::mark(std::int32_t column, std::int32_t row) {
    // Marking a tile twice leaves a single entry, as the key is made of its row and column.
    dirtySectors.findOrInsert(sectorKey(column, row))->value = 1;
}

bool CSectorMap::isViewCached(CRenderJob* s, CView* view) const { return !view->isDynamic() && s->holdsCached(view); }

void CSectorMap::dropCache(CRenderJob* s, CView* view) {
    // Gives up all cached views of the tile, not just this one. A null view leaves the cache
    // alone.
    if (view && isViewCached(s, view)) s->cachedViews.clear();
}

// Two paths: if sector size, columns and rows are unchanged, only the edge tiles and the scale are
// updated in place. Otherwise the grid is rebuilt, and all views are registered again.
void CSectorMap::resize(CView* root, double width, double height, double scale) {
    const CSectorGrid grid = CSectorGrid::compute(width, height, scale);
    pixelScale = scale;
    const std::int32_t step = grid.pixelStep;
    device.scale = scale;
    device.pixelStep = step;
    device.originX = device.originY = 0;
    device.presentWidth = grid.presentWidth;
    device.presentHeight = grid.presentHeight;
    const std::int32_t W = grid.windowWidth, H = grid.windowHeight;
    pixelExtent = {0, 0, W, H};
    if (grid.sectorWidth == sectorWidth && grid.sectorHeight == sectorHeight && grid.columns == columns &&
        grid.rows == rows && columns > 0 && rows > 0) {
        const std::int32_t lastW = W - sectorWidth * (columns - 1);
        const std::int32_t lastH = H - sectorHeight * (rows - 1);
        // One tile stands for the column, since all its rows share a width. With W = 500 and three
        // columns of 240, the last is 20 wide. Only tileRect changes, because the bitmap was made
        // at the full sector size.
        if (sector(columns - 1, 0)->tileRect.w != lastW) {
            for (std::int32_t r = 0; r < rows; ++r) {
                CRenderJob* s = sector(columns - 1, r);
                s->tileRect.w = lastW;
                s->cachedViews.clear();
                if (lastW > 0 && s->tileRect.h > 0) {
                    dirtyRect.add({double(s->originX), double(s->originY), double(lastW), double(s->tileRect.h)});
                }
                mark(columns - 1, r);
            }
        }
        // Runs after the width pass, so the corner tile already has its new width when its dirty
        // rectangle is added.
        if (sector(0, rows - 1)->tileRect.h != lastH) {
            for (std::int32_t c = 0; c < columns; ++c) {
                CRenderJob* s = sector(c, rows - 1);
                s->tileRect.h = lastH;
                s->cachedViews.clear();
                if (lastH > 0 && s->tileRect.w > 0) {
                    dirtyRect.add({double(s->originX), double(s->originY), double(s->tileRect.w), double(lastH)});
                }
                mark(c, rows - 1);
            }
        }
        // Different scales can share a grid: 1 and 2 both give sectors of 240 by 144. The first
        // tile speaks for the others, as resize gives them all the same scale and step.
        CRenderJob* first = sector(0, 0);
        if (first->tile && (first->tile->scale != scale || first->tile->pixelStep != step)) {
            for (CRenderJob* s : mSectors) {
                if (!s->tile) continue;
                s->tile->scale = scale;
                s->tile->pixelStep = step;
            }
        }
        // The view lists remain valid without a new registration, because getSectorBounds depends
        // on sector size and counts, not on the exact window size.
        return;
    }
    // Rebuild, keeping the records of a grid with the same sector size.
    const bool keep = grid.sectorWidth == sectorWidth && grid.sectorHeight == sectorHeight;
    CPoolList<CRenderJob*> old;
    const std::int32_t oldColumns = columns, oldRows = rows;
    for (CRenderJob* s : mSectors) old.append(s);
    mSectors.clear();
    // Taken before the old list may be emptied below, as it decides at the end whether memory is
    // given back.
    const bool fewer = static_cast<std::int64_t>(grid.columns) * grid.rows < static_cast<std::int64_t>(old.count);
    if (!keep) {
        for (CRenderJob* s : old) delete s;
        old.clear();
    }
    sectorWidth = grid.sectorWidth;
    sectorHeight = grid.sectorHeight;
    columns = grid.columns;
    rows = grid.rows;
    dirtyRect = {0.0, 0.0, width, height};
    // Old keys may name tiles that the new grid lacks; the loop marks each new tile afresh.
    dirtySectors.destroy();
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t c = 0; c < columns; ++c) {
            CRenderJob* s = nullptr;
            if (keep && c < oldColumns && r < oldRows) {
                // Takes the record out and leaves null, so the clean-up after the loop deletes
                // only what was not reused. The index needs the old column count: with 3 old
                // columns, column 1 of row 2 is entry 7.
                std::swap(s, old[c + r * oldColumns]);
            }
            if (!s) {
                s = new CRenderJob();
                s->nominalWidth = sectorWidth;
                s->nominalHeight = sectorHeight;
                s->tile = new CLinearBitmapDC();
                if (CError* error = s->tile->resize(sectorWidth, sectorHeight)) CError::printAndDestroy(error);
            }
            s->column = c;
            s->row = r;
            s->tileRect = {0, 0, c == columns - 1 ? W - sectorWidth * (columns - 1) : sectorWidth,
                           r == rows - 1 ? H - sectorHeight * (rows - 1) : sectorHeight};
            s->originX = sectorWidth * c;
            s->originY = sectorHeight * r;
            s->nominalWidth = sectorWidth;
            s->nominalHeight = sectorHeight;
            s->tile->scale = scale;
            s->tile->pixelStep = step;
            s->tile->originX = s->originX;
            s->tile->originY = s->originY;
            s->tile->presentWidth = sectorWidth;
            s->tile->presentHeight = sectorHeight;
            s->cachedViews.clear();
            // Reused records must lose their lists too, since registerViewTree appends without
            // looking for duplicates and the clamping follows the new counts.
            s->clearZViews();
            // Appending row by row gives the order that sector() computes its index from.
            mSectors.append(s);
            if (root) registerViewTree(s, root);
            mark(c, r);
        }
    }
    for (CRenderJob* s : old) delete s;  // outside the new grid (null where reused)
    // A smaller window gives its tiles' memory back to the system.
    if (fewer) platform::returnFreedMemory();
}

void CSectorMap::registerViewTree(CRenderJob* s, CView* view) {
    const CViewArea* area = view->getArea();
    // A view that fails this test does not end the walk; its children are still tried. A parent is
    // entered before its children, so at equal z the child lies later in the list and findViewAt
    // meets it first.
    if (area && area->isActive && !area->clipRect.isEmpty() && getSectorBounds(area->clipRect).contains(s->column, s->row)) {
        s->zEntry(view->getZIndex())->append(view);
    }
    for (std::int32_t i = 0; i < view->getChildCount(); ++i) {
        auto* child = dynamic_cast<CView*>(view->getChild(i));
        if (child && child->getParentView()) registerViewTree(s, child);
    }
}

// Tiles only in the new range gain the view, tiles only in the old range lose it, and tiles in
// both keep their entry. The view's z index must still be the one it was entered under, as only
// that list is searched.
void CSectorMap::moveView(CView* view, const CViewRect& oldRect, const CViewRect& newRect) {
    dirtyRect.add(oldRect);
    dirtyRect.add(newRect);
    const Range o = getSectorBounds(oldRect), n = getSectorBounds(newRect);
    // Merely a shortcut: with the new range inside the old one, the loop would skip each tile
    // anyway.
    const bool contained = !n.isEmpty() && !o.isEmpty() && o.firstColumn <= n.firstColumn &&
                           n.lastColumn <= o.lastColumn && o.firstRow <= n.firstRow && n.lastRow <= o.lastRow;
    if (!n.isEmpty() && !contained) {
        for (std::int32_t c = n.firstColumn; c <= n.lastColumn; ++c) {
            for (std::int32_t r = n.firstRow; r <= n.lastRow; ++r) {
                if (o.contains(c, r)) continue;
                CRenderJob* s = sector(c, r);
                s->dirtyRect.add(newRect);
                CViewList* list = s->zEntry(view->getZIndex());
                // The look-up keeps a view from being listed twice in one tile.
                if (list->indexOf(view) < 0) list->append(view);
                mark(c, r);
            }
        }
    }
    // A view that had no area before was in no tile, so there is nothing to leave.
    if (o.isEmpty()) return;
    for (std::int32_t c = o.firstColumn; c <= o.lastColumn; ++c) {
        for (std::int32_t r = o.firstRow; r <= o.lastRow; ++r) {
            CRenderJob* s = sector(c, r);
            s->dirtyRect.add(oldRect);
            mark(c, r);
            if (n.contains(c, r)) continue;
            if (CViewList* list = s->findZ(view->getZIndex())) {
                dropCache(s, view);
                list->removeAt(list->indexOf(view));
            }
        }
    }
}

void CSectorMap::removeView(CView* view, const CViewRect& rect) {
    dirtyRect.add(rect);
    const Range range = getSectorBounds(rect);
    if (range.isEmpty()) return;
    for (std::int32_t c = range.firstColumn; c <= range.lastColumn; ++c) {
        for (std::int32_t r = range.firstRow; r <= range.lastRow; ++r) {
            CRenderJob* s = sector(c, r);
            CViewList* list = s->findZ(view->getZIndex());
            if (!list) continue;
            // A cached view costs the tile its whole cache, and the rectangle is then not added to
            // the tile's own dirty area; the map's dirtyRect has it in both cases.
            if (isViewCached(s, view)) {
                s->cachedViews.clear();
            } else {
                s->dirtyRect.add(rect);
            }
            mark(c, r);
            list->removeAt(list->indexOf(view));
        }
    }
}

void CSectorMap::addDirtyRect(const CViewRect& rect, CView* view) {
    if (rect.isEmpty()) return;
    dirtyRect.add(rect);
    const Range range = getSectorBounds(rect);
    for (std::int32_t c = range.firstColumn; c <= range.lastColumn; ++c) {
        for (std::int32_t r = range.firstRow; r <= range.lastRow; ++r) {
            CRenderJob* s = sector(c, r);
            dropCache(s, view);
            s->dirtyRect.add(rect);
            mark(c, r);
        }
    }
}

// Marks tiles for rendering without growing any dirty rectangle, unlike addDirtyRect. It asks
// holdsCached directly, so a dynamic view can drop the cache here too. An empty range ends at -1,
// so the loops do not run.
void CSectorMap::invalidateView(const CViewRect& rect, CView* view) {
    const Range range = getSectorBounds(rect);
    for (std::int32_t c = range.firstColumn; c <= range.lastColumn; ++c) {
        for (std::int32_t r = range.firstRow; r <= range.lastRow; ++r) {
            CRenderJob* s = sector(c, r);
            if (view && s->holdsCached(view)) s->cachedViews.clear();
            mark(c, r);
        }
    }
}

CView* CSectorMap::findViewAt(bool hintMode, bool skipClickThrough, double x, double y) {
    if (columns < 1 || rows < 1) return nullptr;
    const double rx = layout::roundHalfAway(x), ry = layout::roundHalfAway(y);
    // Keeps NaN and values beyond 32 bits away from the casts below.
    if (!(rx > -2147483648.0 && rx < 2147483647.0 && ry > -2147483648.0 && ry < 2147483647.0)) return nullptr;
    const std::int32_t c = static_cast<std::int32_t>(rx) / sectorWidth;
    const std::int32_t r = static_cast<std::int32_t>(ry) / sectorHeight;
    if (c < 0 || r < 0 || c >= columns || r >= rows) return nullptr;
    CRenderJob* s = sector(c, r);
    // Walks z entries and lists from the back, so the view entered last at the highest z is tried
    // first.
    for (auto* node = s->zViews.last(); node; node = decltype(s->zViews)::prev(node)) {
        CViewList& list = *node->value;
        for (std::int32_t i = list.count - 1; i >= 0; --i) {
            CView* v = list[i];
            const CViewArea* area = v->getArea();
            const double opacity = v->getEffectiveOpacity();
            // An opacity of zero fails this comparison, so a fully transparent view is not hit.
            if (!area->isActive || !(std::fabs(opacity) > layout::kEpsilon * std::fabs(opacity))) continue;
            // Decorative views count only in hint mode, and then only with a hint of their own.
            if (v->isDecorative() && !(hintMode && !v->getAttrString("hint").isEmpty())) continue;
            if (skipClickThrough && v->isClickThrough()) continue;
            const CViewRect& k = area->clipRect;
            // Left and top edges belong to the view, right and bottom do not, so two adjoining
            // views never both claim a point.
            if (!(k.x <= x && x < k.x + k.w && k.y <= y && y < k.y + k.h)) continue;
            if (!hintMode) return v;
            // The nearest view up the parent chain with a hint is returned. If there is none, the
            // search goes on with the views underneath.
            for (CViewBasePlacement* p = v; p; p = p->getParentView()) {
                if (!p->getAttrString("hint").isEmpty()) return static_cast<CView*>(p);
            }
        }
    }
    return nullptr;
}

}  // namespace qor
