#include "UI/CView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "Core/CConsole.h"
#include "UI/CDynamicPalette.h"
#include "UI/CRenderJob.h"
#include "UI/CSectorMap.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/LayoutMath.h"
#include "UI/Resources/CImageSetObject.h"

namespace qor {

CObject* CView::create() { return new CView(); }

CView::~CView() {
    setLocalPopupName(nullptr);
    for (CViewSubArea* s : mSubAreas) CQorMemAllocator::free(s);
    mSubAreas.clear();
    delete mSectorMap;
    mSectorMap = nullptr;
}

CError* CView::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

// ---------------------------------------------------------------- life

CError* CView::init() {
    if (CError* error = CViewBaseCtlEvents::init()) return located(error);
    const bool isRoot = getParentView() == nullptr;
    if (isRoot) {
        delete mSectorMap;
        mSectorMap = new CSectorMap();
    }
    if (CError* error = findObjectChecked("ui.window-shared-data", mWindowSharedData)) return located(error);
    mIsAutoRatioX = getAttrBool("is-auto-ratio-x");
    mIsAutoRatioY = getAttrBool("is-auto-ratio-y");
    mDebugArea = false;

    const CString& sharedPath = getAttrString("shared-color");
    if (!isRoot && !sharedPath.isEmpty()) {
        auto* owner = dynamic_cast<CView*>(findObject(sharedPath));
        if (!owner || !owner->mColorSet) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CView_init_NoSharedColor Unable to find shared color.");
        }
        mColorSet = owner->mColorSet;
        mIsColorSetShared = true;
    } else {
        mColorSet = new CViewColorSet(getFullName());
        mIsColorSetShared = false;
    }
    if (const CString& disabled = getAttrString("disabled-color"); !disabled.isEmpty()) {
        mColorSet->setDisabledNames(disabled);
    }

    mRootView = dynamic_cast<CView*>(getRootView());
    if (!mRootView) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_CView_init_NoRootView Unable to find root view.");
    }
    if (isRoot) {
        CDynamicPalette* palette = nullptr;
        if (CError* error = findObjectChecked("ui.palette", palette)) return located(error);
        mColorSet->setPalette(palette);
        listenObject(palette->getFullName(), "dynamic-palette-updated", "dynamic-palette-updated");
        mParentView = nullptr;
    } else {
        mParentView = dynamic_cast<CView*>(getParent());
        if (!mParentView) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CView_init_NoSectorMap Unable to find sector map.");
        }
    }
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
    if (!mIsColorSetShared) delete mColorSet;
    mColorSet = nullptr;
    if (getArea()) {
        if (CSectorMap* map = getSectorMap()) map->removeView(this, getArea()->clipRect);
    }
    CViewBase::detachFromParent();
}

// ---------------------------------------------------------------- links

CSectorMap* CView::getSectorMap() const {
    auto* root = static_cast<CView*>(getRootView());
    return root ? root->mSectorMap : nullptr;
}

CWindowRenderer* CView::getWindow() {
    auto* root = static_cast<CView*>(getRootView());
    if (!root) return nullptr;
    return dynamic_cast<CWindowRenderer*>(root->findObject(root->getAttrString("window")));
}

double CView::getCurrentTime() { return mWindowSharedData ? mWindowSharedData->uiTime : 0.0; }

CError* CView::updateScroller() {
    CError* error = emitEvent("update-scroller", false);
    return error ? located(error) : nullptr;
}

void CView::invalidateSectors(const CViewRect&, CViewBasePlacement* view) {
    if (mSectorMap && getArea()) mSectorMap->invalidateView(getArea()->totalRect, dynamic_cast<CView*>(view));
}

CError* CView::refreshHover() {
    CError* error = updateArea();
    return error ? located(error) : nullptr;
}

void CView::setLocalPopupName(const CString* name) {
    delete mLocalPopupName;
    mLocalPopupName = name ? new CString(*name) : nullptr;
}

// ---------------------------------------------------------------- sub-areas

std::int32_t CView::addSubArea() {
    auto* s = static_cast<CViewSubArea*>(CQorMemAllocator::alloc(sizeof(CViewSubArea)));
    new (s) CViewSubArea();
    if (mSubAreas.count > 0) s->parent = mSubAreas[0];
    mSubAreas.append(s);
    return mSubAreas.count - 1;
}

void CView::setSubArea(std::int32_t index, const CViewRect& r) {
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
    mSubAreas[index]->set({});
}

bool CView::clipSubAreaToTile(const CViewSubArea& area, const CRenderJob& job, CRect& out) {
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
    if (!area.isOpaque) return false;
    out = {area.opaqueRect.x - job.originX, area.opaqueRect.y - job.originY, area.opaqueRect.w, area.opaqueRect.h};
    return true;
}

// ---------------------------------------------------------------- area updates

CError* CView::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CViewBase::handleViewAreaUpdate(total, clip)) return located(error);
    if (mSubAreas.count >= 2) {
        CViewSubArea* s0 = mSubAreas[0];
        s0->raw = s0->clipped = CViewSubArea::snapRect(clip);
        CViewSubArea* s1 = mSubAreas[1];
        s1->set(CViewSubArea::snapRect(total));
        s1->isOpaque = 0;
        if (CViewArea* area = getArea(); area && area->hasOpaqueBorder) {
            const CViewRect r = area->applyOpaqueBorder(total);
            if (!r.isEmpty()) {
                const double x0 = std::max(r.x, clip.x);
                const double y0 = std::max(r.y, clip.y);
                const double w = std::min(clip.x + clip.w, r.x + r.w) - x0;
                const double h = std::min(clip.y + clip.h, r.y + r.h) - y0;
                if (w > 0 && h > 0 && !layout::isEmptyExtent(w, h)) {
                    s1->isOpaque = 1;
                    s1->opaqueRect = {static_cast<std::int32_t>(std::floor(x0)), static_cast<std::int32_t>(std::floor(y0)),
                                      static_cast<std::int32_t>(std::ceil(w)), static_cast<std::int32_t>(std::ceil(h))};
                }
            }
        }
        for (std::int32_t i = 2; i < mSubAreas.count; ++i) {
            mSubAreas[i]->clipped = mSubAreas[i]->raw;
            mSubAreas[i]->clipToParent();
        }
    }
    if (CSectorMap* map = getSectorMap()) map->moveView(this, mLastClipRect, clip);
    const bool changed = !clip.sameAs(mLastClipRect) || !total.sameAs(mLastTotalRect);
    mLastClipRect = clip;
    mLastTotalRect = total;
    if (getParentView() == nullptr) {
        if (CWindowRenderer* window = getWindow()) {
            if (CError* error = window->runEvent("update-window-bounds")) return located(error);
        }
    }
    if (changed && mWantsViewAreaUpdates) {
        if (CError* error = emitEvent("view-area-update", false)) return located(error);
    }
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
    double ratio = content < 1.0 ? 1.0 : std::max(std::min(visible / content, 1.0), 0.0);
    if (ratio > 0.99) ratio = 1.0;
    const char* offsetName = vertical ? "offset-y" : "offset-x";
    const double offset = getAttrDouble(offsetName);
    if (CError* error = setAttrDouble(vertical ? "ratio-y" : "ratio-x", ratio, true)) return error;
    if (offset > 1.0 - ratio) {
        if (CError* error = setAttrDouble(offsetName, 1.0 - ratio, true)) return error;
    }
    return nullptr;
}

// ---------------------------------------------------------------- handlers

CError* CView::attrColor(CAttrValue& value) {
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
    mImageSet = object ? object->imageSet : nullptr;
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
    if (on) {
        mGradientStartTime = getCurrentTime();
        if (CWindowRenderer* window = getWindow()) listenObject(window->getFullName(), "render", "gradient-timer");
    }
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
        const double phase = (std::sin(t * 6.366197723675814 - M_PI / 2) + 1.0) / 2.0;
        if (mColorSet) mColorSet->setGradientPhase(phase);
    } else {
        if (mColorSet) mColorSet->setGradientPhase(0.0);
        if (CWindowRenderer* window = getWindow()) unlistenObject(window->getFullName(), "render");
    }
    invalidate();
    return nullptr;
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

CError* CView::onCloseWindow() { return nullptr; }
CError* CView::onDropFiles(CAttrMap&) { return nullptr; }
CError* CView::onMinimizeWindow() { return nullptr; }
CError* CView::onPreCloseWindow(CAttrMap&) { return nullptr; }
CError* CView::onPopupClosed() { return nullptr; }
CError* CView::onPopupCreated(CAttrMap&) { return nullptr; }
CError* CView::onPopupToggle(CAttrMap&) { return nullptr; }
CError* CView::onPopupResult(CAttrMap&) { return nullptr; }
void CView::render(CRenderJob*) {}
bool CView::prepare() { return true; }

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
        CError* error = childView ? childView->dumpXML(nullptr, depth + 1, nullptr) : dumpObject(child, depth + 1, nullptr);
        if (error) return error;
        dumpLine("%s</%s>    ", prefix.c_str(), childName.c_str());
    }
    if (depth == 0) dumpLine("</%s>", name.c_str());
    return nullptr;
}

void CView::initHandlerTable(CHandlerTable* table) {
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

}  // namespace qor
