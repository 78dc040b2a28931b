/*
 * Ties a view in the UI tree to its window, geometry, colours and pixels. init comes first: it
 * makes the colour set, the root link and the first two sub-areas that the rest relies on. Layout
 * arrives through handleViewAreaUpdate, which refreshes the sub-areas, the root's sector map and
 * the scroll ratios. For a frame, prepareForFrame settles colour states and morph progress, and
 * renderIntoJob then calls render for a tile, where the drawing helpers turn window pixels into
 * tile pixels. Windows, popups and other views are mostly driven by named events, and errors
 * travel up as CError pointers, null meaning success.
 */
#include "UI/CView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Core/CAttrMap.h"
#include "Core/CConsole.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Platform/WindowSystem.h"
#include "UI/CCurveDrawInfo.h"
#include "UI/Controls/CTextView.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLayerBlit.h"
#include "UI/CLayerBlitList.h"
#include "UI/CLinearBitmap.h"
#include "UI/CRenderJob.h"
#include "UI/CSectorMap.h"
#include "UI/CViewStateData.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/LayoutMath.h"
#include "UI/Resources/CImageSetObject.h"

namespace qor {

CObject* CView::create() { return new CView(); }

// Sub-areas were placed in memory from CQorMemAllocator by addSubArea, so they go back to that
// allocator and must not be deleted. The colour set is not released here: detachFromParent does
// that.
CView::~CView() {
    setLocalPopupName(nullptr);
    for (CViewSubArea* s : mSubAreas) CQorMemAllocator::free(s);
    mSubAreas.clear();
    delete mSectorMap;
    mSectorMap = nullptr;
}

// Adds this view's name to an error on its way up. Call it only with a real error: CError::add
// with null starts a new error, as init does for its own failures, so a success passed through
// here would turn into a failure.
CError* CView::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

// ---------------------------------------------------------------- life

CError* CView::init() {
    if (CError* error = CViewBaseCtlEvents::init()) return located(error);
    const bool isRoot = getParentView() == nullptr;
    if (isRoot) {
        // Only a view without a parent view holds a sector map; the others reach it through
        // getSectorMap. Deleting first keeps a repeated init from leaking the old map.
        delete mSectorMap;
        mSectorMap = new CSectorMap();
    }
    if (CError* error = findObjectChecked("ui.window-shared-data", mWindowSharedData)) return located(error);
    mIsAutoRatioX = getAttrBool("is-auto-ratio-x");
    mIsAutoRatioY = getAttrBool("is-auto-ratio-y");
    mDebugArea = false;

    const CString& sharedPath = getAttrString("shared-color");
    // A root cannot borrow colours. The owner must have been through init already, because its
    // colour set is created there; an owner without one is reported as an error.
    if (!isRoot && !sharedPath.isEmpty()) {
        auto* owner = dynamic_cast<CView*>(findObject(sharedPath));
        if (!owner || !owner->mColorSet) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CView_init_NoSharedColor Unable to find shared color.");
        }
        mColorSet = owner->mColorSet;
        // Marks the set as borrowed: detachFromParent then leaves it alive for its owner, and
        // attrColor and prepareForFrame leave its name and state alone.
        mIsColorSetShared = true;
    } else {
        mColorSet = new CViewColorSet(getFullName());
        mIsColorSetShared = false;
    }
    // This runs for a borrowed set too, so the disabled names given here then hold for the owner
    // and for the other views that share the set.
    if (const CString& disabled = getAttrString("disabled-color"); !disabled.isEmpty()) {
        mColorSet->setDisabledNames(disabled);
    }

    // Must be set before the colour set is linked further down, since that step reads the root's
    // own mColorSet.
    mRootView = dynamic_cast<CView*>(getRootView());
    if (!mRootView) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CView_init_NoRootView Unable to find root view.");
    }
    if (isRoot) {
        CDynamicPalette* palette = nullptr;
        if (CError* error = findObjectChecked("ui.palette", palette)) return located(error);
        mColorSet->setPalette(palette);
        // A palette change reaches onDynamicPaletteUpdated through this subscription, which marks
        // the root's set dirty so that its colours are worked out again.
        listenObject(palette->getFullName(), "dynamic-palette-updated", "dynamic-palette-updated");
        mParentView = nullptr;
    } else {
        mParentView = dynamic_cast<CView*>(getParent());
        if (!mParentView) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CView_init_NoSectorMap Unable to find sector map.");
        }
    }
    // Index 0 becomes the visible clip and index 1 the whole view; handleViewAreaUpdate fills
    // both. Sub-areas added later start at index 2, the lowest index setSubArea and clearSubArea
    // accept.
    addSubArea();
    addSubArea();

    if (!mIsColorSetShared) {
        mColorSet->rootColors = mRootView->mColorSet;
        mColorSet->setColorName("Panel");
        // The view-state record comes with the state layer; until then every
        // view starts in the unnamed colour state.
        mColorSet->setColorState(CString());
        CStringList pieces;
        getAttrString("color-slots").split(pieces, '|', true, true);
        // The position in the list is the slot number, and a dot keeps a place without naming it:
        // "A|.|B" names slot 0 A, leaves slot 1 empty and names slot 2 B.
        for (std::int32_t i = 0; i < pieces.count(); ++i) {
            mColorSet->setLayerSlotName(i, *pieces[i] == "." ? CString() : *pieces[i]);
        }
    }
    return nullptr;
}

CError* CView::initContent() {
    if (CError* error = CViewBaseCtlEvents::initContent()) return located(error);
    if (CError* error = handlePostLayout()) return located(error);
    return nullptr;
}

CError* CView::initChilds() {
    if (CError* error = CViewBaseCtlEvents::initChilds()) return located(error);
    // Only the root starts the area update, and it does so after the base class has handled the
    // children and before the window hears "content-ready", so the window finds areas already
    // computed.
    if (getParentView() == nullptr) {
        if (CError* error = updateArea()) return located(error);
        if (CWindowRenderer* window = getWindow()) {
            if (CError* error = window->runEvent("content-ready")) return located(error);
        }
    }
    if (CError* error = emitEvent("view-ready", false)) return located(error);
    return nullptr;
}

void CView::detachFromParent() {
    // An owned set is deleted, a borrowed one just let go. The pointer is null from here on, which
    // is one reason why handlers and drawing methods test mColorSet before using it.
    if (!mIsColorSetShared) delete mColorSet;
    mColorSet = nullptr;
    if (getArea()) {
        // The map files a view by its clip rectangle, as the moveView call in handleViewAreaUpdate
        // shows, so the same rectangle is given to take it out.
        if (CSectorMap* map = getSectorMap()) map->removeView(this, getArea()->clipRect);
    }
    CViewBase::detachFromParent();
}

// ---------------------------------------------------------------- links

CView* CView::rootViewObject() const {
    // Before init has checked the root link it may be no view at all.
    return mRootView ? mRootView : dynamic_cast<CView*>(getRootView());
}

CSectorMap* CView::getSectorMap() const {
    CView* root = rootViewObject();
    return root ? root->mSectorMap : nullptr;
}

// The window is looked up by name from the root's "window" attribute on each call and is not
// cached. The result can be null, so callers test it and keep it in a local while they work.
CWindowRenderer* CView::getWindow() {
    CView* root = rootViewObject();
    if (!root) return nullptr;
    return dynamic_cast<CWindowRenderer*>(root->findObject(root->getAttrString("window")));
}

double CView::getCurrentTime() { return mWindowSharedData ? mWindowSharedData->uiTime : 0.0; }

CError* CView::updateScroller() {
    CError* error = emitEvent("update-scroller", false);
    return error ? located(error) : nullptr;
}

void CView::invalidateSectors(const CViewRect&, CViewBasePlacement* view) {
    // Takes effect only on the view that holds the sector map, the root. The rectangle passed in
    // is not used: the root's whole area is handed over together with the view that asked.
    if (mSectorMap && getArea()) mSectorMap->invalidateView(getArea()->totalRect, dynamic_cast<CView*>(view));
}

CError* CView::refreshHover() {
    if (CError* error = updateArea()) return located(error);
    // A view that moved under the resting pointer is hovered without a move.
    CWindowRenderer* window = getWindow();
    if (mWindowSharedData && window && mWindowSharedData->findViewUnderMouse(window, false, false) == this) {
        if (CError* error = mWindowSharedData->setTopView(this)) return located(error);
    }
    return nullptr;
}

void CView::showCursor(bool show) {
    if (mWindowSharedData) mWindowSharedData->showCursor(show);
}

void CView::setLocalPopupName(const CString* name) {
    // The old name is deleted before the new one is copied, so the argument must not be
    // mLocalPopupName itself. Null means that no local popup is known.
    delete mLocalPopupName;
    mLocalPopupName = name ? new CString(*name) : nullptr;
}

// ---------------------------------------------------------------- sub-areas

std::int32_t CView::addSubArea() {
    auto* s = static_cast<CViewSubArea*>(CQorMemAllocator::alloc(sizeof(CViewSubArea)));
    new (s) CViewSubArea();
    // Sub-area 0 has no parent. Later ones get it as theirs, which is what clipToParent cuts them
    // against, so the visible clip has to be the first one added.
    if (mSubAreas.count > 0) s->parent = mSubAreas[0];
    mSubAreas.append(s);
    return mSubAreas.count - 1;
}

void CView::setSubArea(std::int32_t index, const CViewRect& r) {
    // The rectangle is relative to the view's top left corner. Size and origin are snapped
    // separately, so a sub-area keeps its pixel size when the view moves by a fraction. The stored
    // result is in window pixels, so it has to be set again after the view has moved.
    if (index < 2 || index >= mSubAreas.count) return;
    CRect snapped = CViewSubArea::snapRect(r);
    if (CViewArea* area = getArea()) {
        snapped.x += CViewSubArea::snapCoord(area->totalRect.x);
        snapped.y += CViewSubArea::snapCoord(area->totalRect.y);
    }
    mSubAreas[index]->set(snapped);
}

void CView::clearSubArea(std::int32_t index) {
    if (index < 2 || index >= mSubAreas.count) return;
    // The sub-area is emptied rather than removed, so the indices of the others stay valid.
    mSubAreas[index]->set({});
}

bool CView::clipSubAreaToTile(const CViewSubArea& area, const CRenderJob& job, CRect& out) {
    // Moves the sub-area from window pixels to tile pixels and cuts it to the job's clip, which is
    // already in tile pixels. With a.x 100, a.w 50, an origin of 64 and a clip from 0 to 64, the
    // local start is 36 and the width min(86, 64) - 36 = 28. When nothing is left, out keeps its
    // old value.
    const CRect& a = area.clipped;
    const CRect& clip = job.renderClip;
    const std::int32_t lx = a.x - job.originX;
    const std::int32_t ly = a.y - job.originY;
    const std::int32_t x0 = std::max(lx, clip.x);
    const std::int32_t w = std::min(lx + a.w, clip.x + clip.w) - x0;
    if (w <= 0) return false;
    const std::int32_t y0 = std::max(ly, clip.y);
    const std::int32_t h = std::min(ly + a.h, clip.y + clip.h) - y0;
    if (h <= 0) return false;
    out = {x0, y0, w, h};
    return true;
}

bool CView::getSubAreaOffset(const CViewSubArea& area, const CRenderJob& job, CRect& out) {
    // Unlike clipSubAreaToTile this only shifts the opaque rectangle to tile pixels; it is not cut
    // to the job's clip and may reach beyond the tile.
    if (!area.isOpaque) return false;
    out = {area.opaqueRect.x - job.originX, area.opaqueRect.y - job.originY, area.opaqueRect.w, area.opaqueRect.h};
    return true;
}

// ---------------------------------------------------------------- area updates

CError* CView::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CViewBase::handleViewAreaUpdate(total, clip)) return located(error);
    if (mSubAreas.count >= 2) {
        CViewSubArea* s0 = mSubAreas[0];
        // Assigned directly, since sub-area 0 has no parent to be clipped to. It must come first
        // because the sub-areas below are clipped against it.
        s0->raw = s0->clipped = CViewSubArea::snapRect(clip);
        CViewSubArea* s1 = mSubAreas[1];
        s1->set(CViewSubArea::snapRect(total));
        s1->isOpaque = 0;
        // With an opaque border the view notes which visible part is fully covered: the total
        // rectangle after the border is applied, cut to the clip. A start of 10.4 and a width of
        // 20.2 become 10 and 21.
        if (CViewArea* area = getArea(); area && area->hasOpaqueBorder) {
            const CViewRect r = area->applyOpaqueBorder(total);
            if (!r.isEmpty()) {
                const double x0 = std::max(r.x, clip.x);
                const double y0 = std::max(r.y, clip.y);
                const double w = std::min(clip.x + clip.w, r.x + r.w) - x0;
                const double h = std::min(clip.y + clip.h, r.y + r.h) - y0;
                if (w > 0 && h > 0 && !layout::isEmptyExtent(w, h)) {
                    s1->isOpaque = 1;
                    s1->opaqueRect = {static_cast<std::int32_t>(std::floor(x0)),
                                      static_cast<std::int32_t>(std::floor(y0)),
                                      static_cast<std::int32_t>(std::ceil(w)), static_cast<std::int32_t>(std::ceil(h))};
                }
            }
        }
        for (std::int32_t i = 2; i < mSubAreas.count; ++i) {
            // Starts again from the uncut rectangle. Clipping the previous result instead would
            // only ever shrink it, and a part scrolled out of sight would not come back.
            mSubAreas[i]->clipped = mSubAreas[i]->raw;
            mSubAreas[i]->clipToParent();
        }
    }
    // The map needs the rectangle the view was filed under until now, so this call and the
    // comparison after it must run before mLastClipRect and mLastTotalRect are overwritten.
    if (CSectorMap* map = getSectorMap()) map->moveView(this, mLastClipRect, clip);
    const bool changed = !clip.sameAs(mLastClipRect) || !total.sameAs(mLastTotalRect);
    mLastClipRect = clip;
    mLastTotalRect = total;
    if (getParentView() == nullptr) {
        if (CWindowRenderer* window = getWindow()) {
            if (CError* error = window->runEvent("update-window-bounds")) return located(error);
        }
    }
    // Sent only to those who asked through "request-view-area-updates", and only when a rectangle
    // really differs, so a layout pass that moves nothing stays silent.
    if (changed && mWantsViewAreaUpdates) {
        if (CError* error = emitEvent("view-area-update", false)) return located(error);
    }
    // Comes after mLastClipRect is stored, because updateAutoRatio takes the visible size from it,
    // and before the scroller update, so the scroller sees the new ratio and offset.
    if (isScrollable()) {
        if (CError* error = updateAutoRatio(false)) return located(error);
        if (CError* error = updateAutoRatio(true)) return located(error);
        if (CError* error = updateScroller()) return located(error);
    }
    return nullptr;
}

CError* CView::updateAutoRatio(bool vertical) {
    if (!(vertical ? mIsAutoRatioY : mIsAutoRatioX)) return nullptr;
    CViewArea* area = getArea();
    const double content = area->get(vertical ? CViewArea::kCompactHeight : CViewArea::kCompactWidth);
    const double visible = vertical ? mLastClipRect.h : mLastClipRect.w;
    // The ratio is the visible share of the content: 300 visible of 1200 gives 0.25. Content under
    // one pixel counts as fully visible, and anything above 0.99 becomes 1, so 298 of 300 leaves
    // nothing to scroll.
    double ratio = content < 1.0 ? 1.0 : std::max(std::min(visible / content, 1.0), 0.0);
    if (ratio > 0.99) ratio = 1.0;
    const char* offsetName = vertical ? "offset-y" : "offset-x";
    const double offset = getAttrDouble(offsetName);
    if (CError* error = setAttrDouble(vertical ? "ratio-y" : "ratio-x", ratio, true)) return error;
    // The offset is a share of the content too and may reach at most 1 - ratio. With a ratio of
    // 0.25 an offset of 0.9 is pulled back to 0.75, or the view would show space past the end.
    if (offset > 1.0 - ratio) {
        if (CError* error = setAttrDouble(offsetName, 1.0 - ratio, true)) return error;
    }
    return nullptr;
}

// ---------------------------------------------------------------- handlers

CError* CView::attrColor(CAttrValue& value) {
    // A view with borrowed colours ignores its own colour name, since setting it would recolour
    // the owner and the other views on the same set.
    if (mIsColorSetShared || !mColorSet) return nullptr;
    mColorSet->setColorName(value.getString());
    invalidate();
    return nullptr;
}

CError* CView::attrDebugArea(CAttrValue& value) {
    const bool on = value.getBool(false);
    if (on == mDebugArea) return nullptr;
    mDebugArea = on;
    invalidate();
    return nullptr;
}

CError* CView::attrImageSet(CAttrValue&) {
    CImageSetObject* object = nullptr;
    if (CError* error = findObjectByAttr("image-set", object, true)) return located(error);
    mImageSet = object ? object->getImageSet() : nullptr;
    invalidate();
    return nullptr;
}

CError* CView::attrImageSetRange(CAttrValue&) {
    if (CError* error = handlePostLayout()) return located(error);
    invalidate();
    return nullptr;
}

CError* CView::attrIsGradientAnimated(CAttrValue& value) {
    const bool on = value.getBool(false);
    if (on == mIsGradientAnimated) return nullptr;
    mIsGradientAnimated = on;
    // Switching off does not stop the ticking here. mGradientTicking stays set so that the next
    // tick can put the phase back to 0 and then end the subscription.
    if (on) {
        mGradientStartTime = getCurrentTime();
        mGradientTicking = true;
        listenToWindow();
    }
    // Passing the attribute on lets each child view run this same handler, so the setting travels
    // down through the views below.
    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        auto* child = dynamic_cast<CView*>(getChild(i));
        if (!child) continue;
        if (CError* error = child->setAttrInt("is-gradient-animated", on ? 1 : 0, true)) return located(error);
    }
    return nullptr;
}

CError* CView::onGradientTimer() {
    if (mIsGradientAnimated) {
        const double t = getCurrentTime() - mGradientStartTime;
        // The shift by a quarter turn makes the phase start at 0, and the rest maps the sine to
        // the range 0 to 1. At this speed a full cycle lasts about 0.987 units of the UI time,
        // with the peak at about 0.49.
        const double phase = (std::sin(t * 6.366197723675814 - M_PI / 2) + 1.0) / 2.0;
        if (mColorSet) mColorSet->setGradientPhase(phase);
    } else {
        if (mColorSet) mColorSet->setGradientPhase(0.0);
        mGradientTicking = false;
        // The state animation runs on the same tick, so listening ends only when it has nothing
        // left to animate.
        if (!getStateData() || !getStateData()->isAnimating()) stopListening();
    }
    invalidate();
    return nullptr;
}

CError* CView::onTimer() {
    // One tick serves both animations: the base class advances the state first, and the gradient
    // follows only while mGradientTicking is set.
    if (CError* error = CViewBaseState::onTimer()) return error;
    return mGradientTicking ? onGradientTimer() : nullptr;
}

CError* CView::onDynamicPaletteUpdated() {
    if (mColorSet) mColorSet->markDirty();
    invalidate();
    return nullptr;
}

CError* CView::onRequestViewAreaUpdates() {
    mWantsViewAreaUpdates = true;
    return nullptr;
}

CError* CView::onCloseWindow() {
    CWindowRenderer* window = getWindow();
    if (!window) return nullptr;
    CError* error = window->runEvent("close-window");
    return error ? located(error) : nullptr;
}

CError* CView::onDropFiles(CAttrMap&) { return nullptr; }

CError* CView::onMinimizeWindow() {
    CWindowRenderer* window = getWindow();
    if (!window) return nullptr;
    CError* error = window->runEvent("minimize-window");
    return error ? located(error) : nullptr;
}

CError* CView::onPreCloseWindow(CAttrMap& args) {
    // The plain view has no objection to closing and confirms at once.
    CError* error = answerCloseRequest(args, true);
    return error ? located(error) : nullptr;
}

CError* CView::onPopupClosed() { return nullptr; }

CError* CView::onPopupCreated(CAttrMap& args) {
    if (args.getBool("is-local-popup")) {
        const CString& window = args.getString("window");
        setLocalPopupName(window.isEmpty() ? nullptr : &window);
        // A local popup is remembered by this view alone, so only its own toggle closes it again.
        mHasLocalPopup = true;
        return nullptr;
    }
    if (CView* main = getMainWindowView()) {
        // Other popups are recorded under their tag at the main window's view, where onPopupToggle
        // looks, so views in different windows can toggle the same one. A second popup with the
        // same tag replaces the entry.
        main->mPopupWindows.findOrInsert(args.getString("window-tag"))->value = args.getString("window");
    }
    return nullptr;
}

namespace {

// A window of its own (not a dropdown) that is open but lies under another
// window, or is minimised, comes to the front instead of closing: the
// click closes only a window the user could see when it began. True when
// it was raised.
bool raiseIfCovered(CObject* popup) {
    // The popup may be given as the window itself or as a view inside it; a view leads to its
    // window.
    auto* window = dynamic_cast<CWindowRenderer*>(popup);
    if (!window) {
        auto* root = dynamic_cast<CView*>(popup);
        window = root ? root->getWindow() : nullptr;
    }
    // False makes the caller go on and close the popup. That is the answer for dropdowns and for a
    // window without a platform window, which could not be raised.
    if (!window || window->isPopupWindow || !window->platformWindow) return false;
    // A desktop that raises our windows with the press shows the state
    // before the click only in the note of the press.
    CWindowSharedData* shared = window->getSharedData();
    if (!window->platformWindow->isCovered() && !(shared && shared->wasCoveredAtPress(window))) return false;
    window->platformWindow->raise();
    return true;
}

}  // namespace

CError* CView::onPopupToggle(CAttrMap& args) {
    // Looks for an open popup first in this view, then under the tag at the main window. A popup
    // that is found is raised or closed, and that ends the call. With always-create it is closed
    // instead and a new one requested, with the closed name handed along. If none is found, a new
    // one is requested.
    const CString tag = args.getString("popup-tag");
    const bool alwaysCreate = args.getBool("is-popup-toggle-always-create");
    CString closed;
    if (mLocalPopupName) {
        if (CObject* popup = findObject(*mLocalPopupName)) {
            if (!alwaysCreate && raiseIfCovered(popup)) return nullptr;
            // The name is copied before the close event, because the popup object is not touched
            // again afterwards.
            closed = popup->getFullName();
            if (CError* error = popup->runEvent("close-window")) return located(error);
            if (!alwaysCreate) {
                setLocalPopupName(nullptr);
                mHasLocalPopup = false;
                return nullptr;
            }
        } else {
            // The remembered popup no longer exists, so its name is dropped and the call goes on
            // as if none had been open.
            setLocalPopupName(nullptr);
            mHasLocalPopup = false;
        }
    }
    if (CView* main = getMainWindowView()) {
        // Closing does not remove the entry, so it may name a window that is gone. The lookup then
        // yields null and counts as not open.
        auto* entry = main->mPopupWindows.find(tag);
        auto* popup = entry ? dynamic_cast<CWindowRenderer*>(findObject(entry->value)) : nullptr;
        if (popup) {
            if (!alwaysCreate && raiseIfCovered(popup)) return nullptr;
            closed = popup->getFullName();
            if (CError* error = popup->runEvent("close-window")) return located(error);
            if (!alwaysCreate) return nullptr;
        }
    }
    CWindowRenderer* window = getWindow();
    if (tag.isEmpty() || !window || !mWindowSharedData) return nullptr;

    const bool showError = args.getBool("do-showerror");
    // Works on a copy: the erased names only steer this method, while everything else the caller
    // passed travels on to the new popup.
    CAttrMap request = args;
    for (const char* name : {"do-showerror", "is-manual-coords", "is-same-width", "shift-x", "shift-y", "tag",
                             "width-modif"}) {
        request.erase(name);
    }
    request.setString("opener", getFullName());
    const double pixelScale = window->getPixelScale();
    CViewArea* area = getArea();
    // Shifts and width changes are in layout units, so they are multiplied by the view's own scale
    // to get window pixels. The window's pixel scale is used when the view has no scale record.
    const double scale = area && area->scaleRecord ? area->scaleRecord->windowScale : pixelScale;
    const CViewRect box = area ? area->totalRect : CViewRect();
    double x = args.getDouble("shift-x") * scale;
    double y = args.getDouble("shift-y") * scale;
    if (args.getBool("is-manual-coords")) {
        request.setInt("is-manual-coords", 1);
    } else {
        // By default the popup opens at the view's lower left corner, moved by the shifts. With
        // manual coordinates the shifts count from the window's origin instead.
        x += box.x;
        y += box.y + box.h;
    }
    // Where the window is now: the position attributes follow a timer, and a
    // host may have moved its window since.
    const double* origin = window->getActualPos();
    // Dividing by the pixel scale turns window pixels into the units of the window's position.
    // With both scales 2, a view at 30, a shift of 10 and a window at 200, x is 20 + 30 = 50 and
    // the popup lands at 225.
    request.setDouble("window-x", origin[0] + x / pixelScale);
    request.setDouble("window-y", origin[1] + y / pixelScale);
    if (args.getBool("is-same-width")) {
        // The width goes out in layout units: a view 300 pixels wide at scale 2, with a width
        // change of 10, gives (20 + 300) / 2 = 160.
        request.setDouble("popup-width", (args.getDouble("width-modif") * scale + box.w) / scale);
    } else {
        request.setString("popup-width", CString("compact"));
    }
    request.setString("window-tag", tag);
    // The counter lives in the shared window data and is raised before each use, so popups opened
    // from different views get different names.
    ++mWindowSharedData->popupCounter;
    CString name("popup-");
    name += CString::fromInt64(mWindowSharedData->popupCounter);
    CView* owner = this;
    if (tag.equals("ui:spectrum-editor")) {
        // This popup belongs to the main window's view instead of the one that opened it, while
        // "opener" in the request still names this view.
        if (CView* main = getMainWindowView()) owner = main;
    }
    CError* error = mWindowSharedData->requestPopup(owner->getFullName(), tag, name, request, closed, showError);
    return error ? located(error) : nullptr;
}

CError* CView::onPopupResult(CAttrMap& args) {
    // A forwarded result carries its sender as "source". Finding its own name there means that the
    // view's target leads back to itself, and running on would never end.
    if (args.getString("source").equals(getFullName())) {
        CConsole::printLineAbout(getFullName(), "Infinite loop caused by popup-result-target");
        return nullptr;
    }
    // The view's own command sees the result first, then the target gets a copy, and only after
    // both is the window told that the popup is closed. An error on the way ends the chain.
    if (CError* error = runCommand(CString("popup-result"), &args)) return located(error);
    const CString& targetPath = getAttrString("popup-result-target");
    if (CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath)) {
        CAttrMap forwarded = args;
        forwarded.setString("source", getFullName());
        if (CError* error = target->runEvent("popup-result", forwarded)) return located(error);
    }
    if (CWindowRenderer* window = getWindow()) {
        if (CError* error = window->runEvent("popup-close")) return located(error);
    }
    return nullptr;
}

// Draws nothing until a view class supplies its own. During a morph renderIntoJob can call render
// twice for the same tile, so one call must not be taken for one frame.
void CView::render(CRenderJob*) {}
bool CView::prepare() { return true; }

// ---------------------------------------------------------------- window, popup and pointer services

CView* CView::getMainWindowView() {
    CWindowRenderer* window = getWindow();
    CWindowRenderer* main = window ? window->getMainWindow() : nullptr;
    return main ? main->rootView : nullptr;
}

void CView::getWindowOrigin(double& x, double& y) {
    x = 0.0;
    y = 0.0;
    CWindowRenderer* window = getWindow();
    if (!window || !window->isShown) return;
    const double* origin = window->getActualPos();
    x = origin[0];
    y = origin[1];
}

bool CView::getMousePosition(double& x, double& y, bool useClip, bool relative) {
    x = -1.0;
    y = -1.0;
    CWindowRenderer* window = getWindow();
    if (!window || !window->isShown || !mWindowSharedData) return false;
    const double* origin = window->getActualPos();
    const double scale = window->getPixelScale();
    // Turns the pointer into window pixels: pointer 225, window 200 and scale 2 give 50. Without
    // relative, that is the result and the return value says whether the pointer is in the window.
    // With relative, the view's corner is taken off and the return value is a hit test against the
    // clip or the whole view. Without a shown window both coordinates stay -1.
    x = (mWindowSharedData->hidInfo.pointer.x - origin[0]) * scale;
    y = (mWindowSharedData->hidInfo.pointer.y - origin[1]) * scale;
    if (!relative) return window->isMouseInside;
    CViewArea* area = getArea();
    const CViewRect r = area ? (useClip ? area->clipRect : area->totalRect) : CViewRect();
    x -= r.x;
    y -= r.y;
    // A hundredth of a pixel of slack, so an edge hit by rounding counts.
    return x > -0.01 && x < r.w + 0.01 && y > -0.01 && y < r.h + 0.01;
}

double CView::getPointerScale() {
    CWindowRenderer* window = getWindow();
    return window && window->isShown ? window->getPointerScale() : 1.0;
}

CHIDInfo* CView::getSharedMouseState() { return mWindowSharedData ? &mWindowSharedData->hidInfo : nullptr; }

void CView::moveMouseCursor(double x, double y) {
    CWindowRenderer* window = getWindow();
    if (!window) return;
    // The actual-x and actual-y attributes read below can lag behind the real window, so they are
    // refreshed first. This method returns nothing, so errors are printed and destroyed here.
    if (CError* error = window->runEvent("update-window-origin")) CError::printAndDestroy(located(error));
    const double scale = window->getPixelScale();
    CAttrMap args;
    args.setDouble("x", window->getAttrDouble("actual-x") + x / scale);
    args.setDouble("y", window->getAttrDouble("actual-y") + y / scale);
    if (CError* error = window->runEvent("move-mouse-cursor", args)) CError::printAndDestroy(located(error));
}

void CView::moveMouseCursorBy(double dx, double dy) {
    // The distance is measured from the view's top left corner, not from where the pointer is now.
    CViewArea* area = getArea();
    const CViewRect box = area ? area->totalRect : CViewRect();
    moveMouseCursor(box.x + dx, box.y + dy);
}

void CView::moveMouseCursorToScreen(double x, double y) {
    // These coordinates are already in screen units, so no window origin is added and no scale
    // applied.
    CWindowRenderer* window = getWindow();
    if (!window) return;
    CAttrMap args;
    args.setDouble("x", x);
    args.setDouble("y", y);
    if (CError* error = window->runEvent("move-mouse-cursor", args)) CError::printAndDestroy(located(error));
}

bool CView::isMouseInWindow() {
    CWindowRenderer* window = getWindow();
    return window && window->isMouseInside;
}

void CView::listenWindowRender(const CString& handler) {
    if (CWindowRenderer* window = getWindow()) listenObject(window->getFullName(), CString("render"), handler);
}

CError* CView::forwardMouseWheel(CAttrMap& args) {
    // Only a text view with a scroller bar passes the wheel on; for other views the event ends
    // here without an error.
    auto* text = dynamic_cast<CTextView*>(this);
    CView* bar = text ? text->findScrollerBar() : nullptr;
    if (!bar) return nullptr;
    CError* error = bar->runEvent("mouse-wheel", args);
    return error ? located(error) : nullptr;
}

bool CView::showErrorMessage(CError* error, const CString& title, bool allowCopy) {
    CString message;
    // Without a text to show nothing opens, and false tells the caller so.
    if (!CError::takeText(error, message, false)) return false;
    CAttrMap args;
    args.setInt("do-showerror", 0);
    // Without this the toggle would close or raise an error window that is already open instead of
    // showing the new message.
    args.setInt("is-popup-toggle-always-create", 1);
    args.setString("popup-tag", getAttrString("win-error-message-tag"));
    if (!title.isEmpty()) args.setString("title", title.trim());
    args.setInt("is-copy-to-clipboard-hidden", allowCopy ? 0 : 1);
    args.setString("title-message", message.trim());
    CView* root = rootViewObject();
    args.setString("owner-window", root ? root->getFullName() : getFullName());
    // A popup that fails to open is only printed, and the method still returns true, since the
    // error's text has been taken by then.
    if (CError* failure = runEvent("popup-toggle", args)) CError::printAndDestroy(located(failure));
    return true;
}

CError* CView::answerCloseRequest(CAttrMap& args, bool confirm) {
    // The queue id goes back unchanged with this view's name, so that the closer can tell which
    // request is answered. A closer that cannot be found is an error.
    const std::int32_t queueId = args.getInt("queue-id");
    CObject* closer = nullptr;
    if (CError* error = findObjectChecked(args.getString("window-closer"), closer)) return located(error);
    CAttrMap answer;
    answer.setInt("queue-id", queueId);
    answer.setString("window", getFullName());
    CError* error = closer->runEvent(confirm ? "confirm-close-window" : "deny-close-window", answer);
    return error ? located(error) : nullptr;
}

// ---------------------------------------------------------------- dump

namespace {

// At most 1023 characters, then the line feed, as the area's geometry lines.
void dumpLine(const char* format, const char* a, const char* b = "", const char* c = "") {
    char line[1024];
    std::snprintf(line, sizeof line, format, a, b, c);
    CConsole::print(line, false);
    CConsole::print("\n", false);
}

}  // namespace

CError* CView::dumpXML(CObject* object, std::int32_t depth, const CStringList* lines) {
    CError* error = dumpObject(object ? object : this, depth, lines);
    return error ? located(error) : nullptr;
}

CError* CView::dumpObject(CObject* o, std::int32_t depth, const CStringList* lines) {
    // Content is indented one step deeper than its tag: depth 0 gives four spaces, depth 1 eight.
    // Only the top object prints its own tags; those of a child are printed by its parent in the
    // loop below.
    const std::string prefix(static_cast<std::size_t>(4 * (depth + 1)), ' ');
    const CString name = o->getShortName().narrowCopy();
    if (depth == 0) dumpLine("<%s> // %s", name.c_str(), o->getFullName().narrowCopy().c_str());
    if (lines) {
        for (const CString* l : *lines) dumpLine("%s%s", prefix.c_str(), l->narrowCopy().c_str());
    }
    if (auto* view = dynamic_cast<CView*>(o); view && view->getArea()) view->getArea()->dumpGeometry(prefix.c_str());
    for (auto& node : o->attributes()) {
        const CString key = node.key.narrowCopy();
        const CString text = node.value.getString().narrowCopy();
        dumpLine("%s%s=\"%s\"", prefix.c_str(), key.c_str(), text.c_str());
    }
    for (std::int32_t i = 0; i < o->getChildCount(); ++i) {
        CObject* child = o->getChild(i);
        const CString childName = child->getShortName().narrowCopy();
        dumpLine("%s<%s>    ", prefix.c_str(), childName.c_str());
        auto* childView = dynamic_cast<CView*>(child);
        // A child view goes through its own dumpXML, while other objects recurse directly. The
        // extra lines belong to the top object, so children get none.
        CError* error =
            childView ? childView->dumpXML(nullptr, depth + 1, nullptr) : dumpObject(child, depth + 1, nullptr);
        if (error) return error;
        dumpLine("%s</%s>    ", prefix.c_str(), childName.c_str());
    }
    if (depth == 0) dumpLine("</%s>", name.c_str());
    return nullptr;
}

void CView::initHandlerTable(CHandlerTable* table) {
    // The names bound here are how events and attributes find these methods:
    // runEvent("popup-toggle") in showErrorMessage, for example, ends in onPopupToggle. A changed
    // name still compiles, but its senders no longer reach the method.
    CViewBaseCtlEvents::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "color", CView, attrColor);
    QOR_ATTR_HANDLER(table, "debug-area", CView, attrDebugArea);
    QOR_ATTR_HANDLER(table, "image-set", CView, attrImageSet);
    QOR_ATTR_HANDLER(table, "image-set-range", CView, attrImageSetRange);
    QOR_ATTR_HANDLER(table, "is-gradient-animated", CView, attrIsGradientAnimated);
    QOR_EVENT_HANDLER(table, "close-window", CView, onCloseWindow);
    QOR_EVENT_HANDLER_ARGS(table, "drop-files", CView, onDropFiles);
    QOR_EVENT_HANDLER(table, "dynamic-palette-updated", CView, onDynamicPaletteUpdated);
    QOR_EVENT_HANDLER(table, "gradient-timer", CView, onGradientTimer);
    QOR_EVENT_HANDLER(table, "minimize-window", CView, onMinimizeWindow);
    QOR_EVENT_HANDLER_ARGS(table, "pre-close-window", CView, onPreCloseWindow);
    QOR_EVENT_HANDLER(table, "popup-closed", CView, onPopupClosed);
    QOR_EVENT_HANDLER_ARGS(table, "popup-created", CView, onPopupCreated);
    QOR_EVENT_HANDLER_ARGS(table, "popup-result", CView, onPopupResult);
    QOR_EVENT_HANDLER_ARGS(table, "popup-toggle", CView, onPopupToggle);
    QOR_EVENT_HANDLER(table, "request-view-area-updates", CView, onRequestViewAreaUpdates);
}

// ---------------------------------------------------------------- drawing

namespace {

// Floor of a / b for b > 0, in 64 bits so far positions cannot overflow.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// An image's size at `scale` in window pixels: its first layer's extent.
void imageExtent(const CImageLayer& first, double scale, std::int32_t& width, std::int32_t& height) {
    // The cast cuts off the fraction: an inverse scale of 0.5 at scale 1.5 and a width of 101 make
    // 75.75, stored as 75.
    width = static_cast<std::int32_t>(first.invScale * scale * (first.width + first.extraWidth));
    height = static_cast<std::int32_t>(first.invScale * scale * (first.height + first.extraHeight));
}

}  // namespace

bool CView::drawRectOf(const CRenderJob& job, std::int32_t subArea, bool clipStandsForOne, CRect& out) const {
    // For the whole view the job's clip can be taken as it is, which saves the intersection.
    // Callers that pass false get the real cut of sub-area 1.
    if (clipStandsForOne && subArea == 1) {
        out = job.renderClip;
        return !out.isEmpty();
    }
    if (subArea < 0 || subArea >= mSubAreas.count) return false;
    return clipSubAreaToTile(*mSubAreas[subArea], job, out);
}

double CView::drawScale() const { return getArea() ? getArea()->windowScaleValue() : 1.0; }

CImage* CView::findDrawnImage(std::int32_t image, bool useRange) {
    if (!mImageSet) return nullptr;
    if (useRange) {
        const CViewStateData* data = getStateData();
        // The range of the state now shown wins over the attribute. The image number counts from
        // the start of the range: image 2 in a range that starts at 10 is image 12 of the set. The
        // result may be null, so callers test it.
        const CString& range = data && !data->shown.imageSetRange.isEmpty() ? data->shown.imageSetRange
                                                                            : getAttrString("image-set-range");
        image += mImageSet->findRange(range);
    }
    return mImageSet->getImage(image);
}

bool CView::prepareForFrame() {
    bool disabled = false;
    // A disabled ancestor disables the view as well, so the walk goes up until one is found or the
    // parents end.
    for (CViewBasePlacement* v = this; v && !disabled; v = v->getParentView()) disabled = v->isDisabled();
    mIsEffectivelyDisabled = disabled;
    const CViewStateData* data = getStateData();
    mMorphRunning = data && data->morphRunning;
    mMorphProgress = mMorphRunning ? data->morphFraction : 0.0;
    if (mColorSet) {
        // Every colour state the jobs draw is registered and resolved here,
        // so the render threads only read the set.
        if (mIsColorSetShared) {
            // The state of a borrowed set is its owner's business, so all three entries follow the
            // state the set is in now.
            mDrawColorStates[0] = mDrawColorStates[1] = mDrawColorStates[2] = mColorSet->stateIndex;
        } else {
            mDrawColorStates[0] = mColorSet->setColorState(data ? data->shown.colorState : CString::empty);
            mDrawColorStates[1] = mDrawColorStates[0];
            // Entry 0 is drawn without a morph, entry 1 is the state being left and entry 2 the
            // one being entered. addColorState registers the target, while the shown state stays
            // the current one.
            mDrawColorStates[2] = mMorphRunning ? mColorSet->addColorState(data->target.colorState) : mDrawColorStates[0];
        }
        mColorSet->resolve();
    }
    mIsPrepared = prepare();
    return mIsPrepared;
}

CColor* CView::getDrawColor(const CRenderJob* job, std::int32_t index) const {
    // Uses the state stored in the job and not the set's current one, because during a morph the
    // same tile is drawn in two states.
    return mColorSet ? mColorSet->colorInState(index, job->colorState) : nullptr;
}

CColor* CView::getDrawLayerSlotColor(const CRenderJob* job, std::int32_t index) const {
    return mColorSet ? mColorSet->layerSlotColorInState(index, job->colorState) : nullptr;
}

void CView::renderIntoJob(CRenderJob* job) {
    CLinearBitmap* const original = job->target;
    const CRect clip = job->renderClip;
    const double opacity = getEffectiveOpacity();
    // A faded view is drawn at full strength on a copy of the background and blended back once at
    // the end, so its overlapping parts fade as one picture. From 0.99 upwards the copy is
    // skipped.
    const bool faded = opacity < 0.99;
    if (faded) {
        job->work[0].copyRectFrom(*original, clip);
        job->target = &job->work[0];
    }
    CLinearBitmap* const base = job->target;
    if (!mMorphRunning) {
        job->colorState = mDrawColorStates[0];
        render(job);
    } else {
        const double p = mMorphProgress;
        // Each state is drawn on its own copy of the background and then blended in by its share:
        // at p = 0.25 the old one with 0.75, the new one with 0.25. A share of 0.01 or less is not
        // drawn. The second copy is taken after the first blend, so the new state is drawn over
        // the mixed picture.
        job->work[1].copyRectFrom(*base, clip);
        job->target = &job->work[1];
        if (1 - p > 0.01) {
            job->colorState = mDrawColorStates[1];
            render(job);
            base->blendRectFrom(job->work[1], clip, 1 - p);
        }
        job->work[2].copyRectFrom(*base, clip);
        job->target = &job->work[2];
        if (p > 0.01) {
            job->colorState = mDrawColorStates[2];
            render(job);
            base->blendRectFrom(job->work[2], clip, p);
        }
    }
    // The job gets its own bitmap back before the last steps, because the debug tint and the final
    // blend both write there and the caller expects its target unchanged.
    job->target = original;
    CRect area;
    if (mDebugArea && mSubAreas.count > 1 && clipSubAreaToTile(*mSubAreas[1], *job, area)) {
        original->xorRect(area, 255, 255, 255, 64);
    }
    if (faded) original->blendRectFrom(job->work[0], clip, opacity);
}

void CView::fillSubArea(CRenderJob* job, std::int32_t subArea, const CColor* color, std::int32_t k) {
    CRect r;
    if (!drawRectOf(*job, subArea, true, r)) return;
    // The disabled colour replaces whatever the caller chose, even a null colour, so this has to
    // come before the null test.
    if (mIsEffectivelyDisabled && mColorSet) color = mColorSet->disabledColor;
    if (!color) return;
    job->target->fillRect(r, *color, k, getEffectiveDrawOpacity());
}

void CView::invertSubArea(CRenderJob* job, std::int32_t subArea) {
    CRect r;
    if (drawRectOf(*job, subArea, false, r)) job->target->xorRect(r, 255, 255, 255, 64);
}

void CView::getImageLayers(CLayerBlitList& list, std::int32_t image, bool useRange, bool ignoreColorOpacity,
                           const CColor* color, double opacity) {
    list.layers.clear();
    const CImage* found = findDrawnImage(image, useRange);
    if (!found) return;
    const std::int32_t n = found->layerCount();
    list.layers.array.ensure(0, n);
    list.layers.count = n;
    if (n == 0) return;
    const bool disabled = mIsEffectivelyDisabled && mColorSet;
    if (disabled) mColorSet->resolve();
    for (std::int32_t j = 0; j < n; ++j) {
        CImageLayer* layer = found->layer(j);
        const CColor* layerColor = nullptr;
        // The disabled colour beats everything, then a colour passed in applies to the first layer
        // only, and the remaining layers take the colour of their own slot.
        if (disabled) {
            layerColor = mColorSet->disabledColor;
        } else if (j == 0 && color) {
            layerColor = color;
        } else if (mColorSet) {
            layerColor = mColorSet->getLayerSlotColor(layer->colorSlot);
        }
        getScaledLayer(&list.layers[j], layer, layerColor, false, ignoreColorOpacity, opacity);
    }
    imageExtent(*found->layer(0), drawScale(), list.width, list.height);
}

void CView::getScaledLayer(CLayerBlit** slot, CImageLayer* layer, const CColor* color, bool text,
                           bool ignoreColorOpacity, double opacity) {
    *slot = mWindowSharedData ? mWindowSharedData->takeBlitRecord() : nullptr;
    // When no record can be had the slot stays null. drawImageLayers skips such entries, so the
    // image merely lacks that layer.
    if (!*slot) return;
    if (mIsEffectivelyDisabled && mColorSet) {
        mColorSet->resolve();
        color = text ? mColorSet->disabledTextColor : mColorSet->disabledColor;
    }
    mWindowSharedData->drawImageLayer(*slot, layer, color, ignoreColorOpacity, opacity * getEffectiveDrawOpacity(),
                                      drawScale());
}

void CView::drawImageLayers(CRenderJob* job, const CLayerBlitList& list, std::int32_t x, std::int32_t y,
                            std::int32_t subArea, bool tileHorizontally, bool tileVertically) {
    CRect clip;
    if (!drawRectOf(*job, subArea, true, clip)) return;
    // A tiled direction needs a positive size, since the size is both the divisor and the loop
    // step below.
    if ((tileHorizontally && list.width <= 0) || (tileVertically && list.height <= 0)) return;
    // Without tiling the loops run exactly once, because the end is the start plus one.
    std::int64_t firstX = x, endX = std::int64_t{x} + 1, stepX = 1;
    if (tileHorizontally) {
        stepX = list.width;
        // Picks the last repeat that starts at or left of the tile. With x 10, width 32 and origin
        // 100, floorDiv(90, 32) is 2 and the start is 74. At origin 0, floorDiv(-10, 32) is -1 and
        // the start is -22; plain division would give 0 and leave the first ten pixels bare.
        firstX = x + floorDiv(std::int64_t{job->originX} - x, stepX) * stepX;
        endX = std::int64_t{job->originX} + job->tileRect.w;
    }
    std::int64_t firstY = y, endY = std::int64_t{y} + 1, stepY = 1;
    if (tileVertically) {
        stepY = list.height;
        firstY = y + floorDiv(std::int64_t{job->originY} - y, stepY) * stepY;
        endY = std::int64_t{job->originY} + job->tileRect.h;
    }
    for (std::int64_t py = firstY; py < endY; py += stepY) {
        for (std::int64_t px = firstX; px < endX; px += stepX) {
            for (const CLayerBlit* blit : list.layers) {
                if (!blit) continue;
                job->target->blitLayer(*blit, static_cast<std::int32_t>(px - job->originX),
                                       static_cast<std::int32_t>(py - job->originY), clip);
            }
        }
    }
}

void CView::getImageSize(std::int32_t image, bool useRange, double& width, double& height, bool scaled) {
    width = height = 0;
    const CImage* found = findDrawnImage(image, useRange);
    if (!found || found->layerCount() == 0) return;
    std::int32_t w = 0, h = 0;
    // Scaled gives window pixels at the view's scale; otherwise the size is taken at scale 1. Both
    // stay 0 when there is no image.
    imageExtent(*found->layer(0), scaled ? drawScale() : 1.0, w, h);
    width = w;
    height = h;
}

void CView::getImageColorRamp(std::int32_t image, bool useRange, CColor*& color, std::int32_t& representative) {
    color = nullptr;
    representative = 0;
    const CImage* found = findDrawnImage(image, useRange);
    if (!found || found->layerCount() == 0 || !mColorSet) return;
    const CImageLayer& first = *found->layer(0);
    color = mColorSet->getColor(first.colorSlot);
    representative = first.representative;
}

void CView::getAlignedImageCoords(std::int32_t image, bool useRange, std::int32_t alignH, std::int32_t alignV,
                                  std::int32_t subArea, std::int32_t& x, std::int32_t& y) {
    // Sub-area 0 is the visible clip, so an image aligned in it would shift whenever the view is
    // partly scrolled away. That is reported, but the coordinates are still computed.
    if (subArea == 0) CConsole::printLineAbout(getFullName(), "getAlignedImageCoords CLIP 0");
    const CImage* found = findDrawnImage(image, useRange);
    if (!found || found->layerCount() == 0 || subArea < 0 || subArea >= mSubAreas.count) return;
    std::int32_t w = 0, h = 0;
    imageExtent(*found->layer(0), drawScale(), w, h);
    // The uncut rectangle is used so that the image keeps its place when part of the area is
    // hidden. Without an image or a valid sub-area, x and y keep the caller's values.
    const CRect& r = mSubAreas[subArea]->raw;
    const auto align = [](std::int32_t start, std::int32_t room, std::int32_t size, std::int32_t alignment) {
        // Alignment 1 means the far edge, 0 the centre and anything else the start. For a start of
        // 20, room of 100 and size 31 that gives 89, 20 + 35 = 55 (34.5 rounded away from zero)
        // and 20.
        if (alignment == 1) return start + room - size;
        if (alignment == 0) return start + static_cast<std::int32_t>(layout::roundHalfAway((room - size) * 0.5));
        return start;
    };
    x = align(r.x, r.w, w, alignH);
    y = align(r.y, r.h, h, alignV);
}

void CView::selectCurveRenderer(CCurveDrawInfo& info, bool thin, bool perColumn, bool fill, bool alphaGradient,
                                double edgeValue, double peakValue, double peakPosition) {
    if (info.pointCount < 2) {
        info.renderer = &CLinearBitmap::drawCurveNone;
        return;
    }
    // The view's opacity is multiplied into the record itself, so call this once for each freshly
    // filled record; a second call would apply it twice.
    info.opacity *= getEffectiveDrawOpacity();
    // A thick curve needs a brush and draws nothing without one. A thin curve takes the fill into
    // account only when it is drawn per column.
    if (!thin) {
        info.renderer = !info.brush  ? &CLinearBitmap::drawCurveNone
                        : perColumn ? &CLinearBitmap::drawCurveBrushColumns
                                    : &CLinearBitmap::drawCurveBrush;
    } else if (!perColumn) {
        info.renderer = &CLinearBitmap::drawCurveThin;
    } else if (fill) {
        // The gradient is laid over the view's whole height and not the visible part, so its
        // colours stay in place while the view is clipped. This branch needs an area to exist.
        const CViewRect& total = getArea()->totalRect;
        info.gradientHeight = total.h;
        info.gradientTop = total.y;
        info.edgeValue = edgeValue;
        info.peakValue = peakValue;
        info.peakPosition = peakPosition;
        info.alphaGradient = alphaGradient;
        info.renderer = &CLinearBitmap::fillCurveGradient;
    } else {
        info.renderer = &CLinearBitmap::drawCurveColumns;
    }
}

void CView::drawCurve(CRenderJob* job, const CCurveDrawInfo& info) {
    // The renderer is a member function chosen beforehand by selectCurveRenderer, and a record
    // without one draws nothing. The negative origin moves the points from window to tile pixels.
    if (info.renderer) (job->target->*info.renderer)(info, -job->originX, -job->originY, job->renderClip);
}

void CView::drawLine(CRenderJob* job, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                     const CColor* color, std::int32_t k, double opacity) {
    const std::int32_t alpha = alphaFromOpacity(opacity * (color ? color->opacity : 1.0));
    if (alpha < 129) return;
    // White is the fallback colour. A ramp entry takes four bytes, of which the first three are
    // used, so k = 10 reads bytes 40 to 42.
    std::uint8_t rgb[3] = {255, 255, 255};
    // Only a ramp entry that exists: k above 255 or below 0 draws white.
    if (k >= 0 && k <= 255 && color && color->ramp) std::memcpy(rgb, color->ramp + 4 * k, 3);
    const CRect& clip = job->renderClip;
    // Draws only upright and level lines: with equal x values it is a column, otherwise a row at
    // y0, and y1 is then not used.
    if (x0 == x1) {
        const std::int32_t column = x0 - job->originX;
        if (column < clip.x || column >= clip.x + clip.w) return;
        const std::int32_t top = std::min(y0, y1) - job->originY;
        const std::int32_t bottom = std::max(y0, y1) - job->originY;
        if (bottom < clip.y || top >= clip.y + clip.h) return;
        // Both ends are included, so the last row allowed is clip.y + clip.h - 1: a clip from 0
        // with height 64 ends at row 63. The level line below follows the same rule.
        job->target->drawVLine(column, std::max(clip.y, top), std::min(bottom, clip.y + clip.h - 1), rgb[0], rgb[1],
                               rgb[2], alpha);
        return;
    }
    const std::int32_t row = y0 - job->originY;
    if (row < clip.y || row >= clip.y + clip.h) return;
    const std::int32_t left = std::min(x0, x1) - job->originX;
    const std::int32_t right = std::max(x0, x1) - job->originX;
    if (right < clip.x || left >= clip.x + clip.w) return;
    job->target->drawHLine(std::max(clip.x, left), std::min(right, clip.x + clip.w - 1), row, rgb[0], rgb[1], rgb[2],
                           alpha);
}

}  // namespace qor
