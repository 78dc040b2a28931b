#include "UI/CView.h"

#include "UI/CSectorMap.h"

namespace qor {

CObject* CView::create() { return new CView(); }

CView::~CView() { delete mSectorMap; }

CError* CView::init() {
    CError* error = CViewBaseCtlEvents::init();
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

void CView::detachFromParent() {
    if (CSectorMap* map = getSectorMap(); map && getRootView() != this) map->removeView(this, mClip);
    CViewBase::detachFromParent();
}

CSectorMap* CView::getSectorMap() const {
    auto* root = static_cast<CView*>(getRootView());
    return root ? root->mSectorMap : nullptr;
}

CSectorMap* CView::createSectorMap() {
    if (!mSectorMap) mSectorMap = new CSectorMap();
    return mSectorMap;
}

void CView::invalidateSectors(const CViewRect& rect, CViewBasePlacement* view) {
    if (mSectorMap) mSectorMap->invalidateView(rect, dynamic_cast<CView*>(view));
}

CError* CView::refreshHover() { return nullptr; }

CError* CView::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CSectorMap* map = getSectorMap()) map->moveView(this, mClip, clip);
    mClip = clip;
    CError* error = CViewBase::handleViewAreaUpdate(total, clip);
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

void CView::setColorSlotText(std::int32_t index, const CString& text) {
    if (index < 0) return;
    while (mColorSlots.count() <= index) mColorSlots.appendNew();
    if (*mColorSlots[index] == text) return;
    *mColorSlots[index] = text;
    mColorSetDirty = true;
}

void CView::dumpXML() {}
CError* CView::attrColor(CAttrValue&) { return nullptr; }
CError* CView::attrDebugArea(CAttrValue&) { return nullptr; }
CError* CView::attrImageSet(CAttrValue&) { return nullptr; }
CError* CView::attrImageSetRange(CAttrValue&) { return nullptr; }
CError* CView::attrIsGradientAnimated(CAttrValue&) { return nullptr; }
CError* CView::onCloseWindow() { return nullptr; }
CError* CView::onDropFiles(CAttrMap&) { return nullptr; }
CError* CView::onDynamicPaletteUpdated() { return nullptr; }
CError* CView::onGradientTimer() { return nullptr; }
CError* CView::onMinimizeWindow() { return nullptr; }
CError* CView::onPreCloseWindow(CAttrMap&) { return nullptr; }
CError* CView::onPopupClosed() { return nullptr; }
CError* CView::onPopupCreated(CAttrMap&) { return nullptr; }
CError* CView::onPopupToggle(CAttrMap&) { return nullptr; }
CError* CView::onPopupResult(CAttrMap&) { return nullptr; }
CError* CView::onRequestViewAreaUpdates() { return nullptr; }
void CView::render(CRenderJob*) {}
bool CView::prepare() { return true; }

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
