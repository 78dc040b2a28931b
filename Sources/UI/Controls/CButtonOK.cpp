#include "UI/Controls/CButtonOK.h"

#include "Core/CError.h"
#include "UI/CViewArea.h"

namespace qor {

CButtonOK::~CButtonOK() { mWaitTimer.unbind(); }

CObject* CButtonOK::create() { return new CButtonOK; }

void CButtonOK::initHandlerTable(CHandlerTable* table) {
    CButton::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "hide-ok-title", CButtonOK, onHideOkTitle);
    QOR_EVENT_HANDLER(table, "show-ok-title", CButtonOK, onShowOkTitle);
}

CError* CButtonOK::onShowOkTitle() {
    // A running timer is not restarted.
    if (mOkTitleShown) return nullptr;
    // The timer comes first: when it cannot be made, the title is untouched
    // and a later restore cannot take the OK title for the original.
    CAttrMap args;
    args.setDouble("interval", getAttrDouble("ok-title-timeout"));
    CObject* timer = nullptr;
    if (CError* error = createChild(timer, getAttrString("timer-tag"), "ok-wait-timer", true, nullptr, &args))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    mWaitTimer.bind(this, timer->getFullName());
    mWaitTimer.setRequired(true);
    mWaitTimer.listen("tick", "hide-ok-title");
    mOkTitleShown = true;

    mSavedTitle = getAttrString("title");
    mSavedWidth = getAttrString("width");
    CViewArea* area = getArea();
    const double scale = area ? area->windowScaleValue() : 1.0;
    const double width = area && scale > 0.0 ? area->totalRect.w / scale : 0.0;
    if (CError* error = setAttrDouble("width", width, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = setAttribute("title", getAttrString("ok-title"), true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CButtonOK::onHideOkTitle() {
    if (!mOkTitleShown) return nullptr;
    if (CIntervalTimer* timer = mWaitTimer.find()) timer->postReleaseChild();
    mWaitTimer.unbind();
    // Cleared first, so that a failing restore does not leave a stale flag.
    mOkTitleShown = false;
    if (CError* error = setAttribute("title", mSavedTitle, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = setAttribute("width", mSavedWidth, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor
