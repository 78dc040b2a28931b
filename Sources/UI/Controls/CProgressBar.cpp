/*
 * Opens the progress window under its opener and lets a running operation move its bars. Close,
 * pause and teardown events only set flags in the counted state, and setCurrentProgress pumps the
 * events that lead to them. The pump can run this window's own teardown, so that method holds its
 * own reference to the state and touches no member once pumping has begun. A null return therefore
 * does not mean that the window still exists or that the operation may go on.
 */
#include "UI/Controls/CProgressBar.h"

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/LayoutMath.h"

namespace qor {

CProgressBar::CProgressBar() : mState(CProgressState::create()) {}

CProgressBar::~CProgressBar() {
    mOverallBarFill.unbind();
    mCurrentBarFill.unbind();
    if (mState) mState->release();
}

CObject* CProgressBar::create() { return new CProgressBar(); }

void CProgressBar::initHandlerTable(CHandlerTable* table) {
    CFrame::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "close-request", CProgressBar, onCloseRequest);
    QOR_EVENT_HANDLER(table, "pause-toggle", CProgressBar, onPauseToggle);
}

CError* CProgressBar::openWindow(CView* opener, CProgressBar*& bar, const CString& title, bool doShowPauseButton,
                                 bool doShowOverallProgress) {
    bar = nullptr;
    CAttrMap params;
    params.setString("title", title);
    params.setString("opener", opener->getFullName());
    // An opener without a root view serves as its own root for the window search.
    CView* root = opener->getRootCView() ? opener->getRootCView() : opener;
    CWindowRenderer* window = nullptr;
    if (CError* error = root->findObjectByAttr("window", window, true)) {
        return CError::add(error, QOR_ERR_LOC, opener->getFullName());
    }
    params.setDouble("window-x", window->getAttrDouble("actual-x"));
    params.setDouble("window-y", window->getAttrDouble("actual-y"));
    params.setInt("do-show-overall-progress", doShowOverallProgress ? 1 : 0);
    params.setInt("do-show-pause-button", doShowPauseButton ? 1 : 0);
    if (CError* error = opener->createChild(bar, "ui:progress-bar", "progress-bar", true, nullptr, &params)) {
        return CError::add(error, QOR_ERR_LOC, opener->getFullName());
    }
    return nullptr;
}

CString CProgressBar::widthText(double fraction) {
    // Four decimals are kept by rounding to ten-thousandths of a percent: 1/3 becomes 333333 and
    // then "33.3333%", while 1.2 gives "120.0000%".
    const auto k = static_cast<std::int64_t>(layout::roundHalfAway(fraction * 100.0 * 10000.0));
    CString text = CString::fromFixedPoint(k, 4);
    text += "%";
    return text;
}

CError* CProgressBar::init() {
    if (CError* error = CWinDrag::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (mState) {
        mState->isClosed = false;
        mState->isPaused = false;
    }
    return nullptr;
}

CError* CProgressBar::initChilds() {
    if (CError* error = CWinDrag::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mCurrentBarFill.bind(this, CString::empty, CString::empty, nullptr, "path-current-bar-fill");
    mCurrentBarFill.setRequired(true);
    mOverallBarFill.bind(this, CString::empty, CString::empty, nullptr, "path-overall-bar-fill");
    mOverallBarFill.setRequired(true);
    return nullptr;
}

CError* CProgressBar::unbindAll() {
    // The flags are set before the base class unbinds. Clearing the pause matters as much as the
    // teardown mark: an operation waiting in setCurrentProgress must find its loop condition
    // false.
    if (mState) {
        mState->isTornDown = true;
        mState->isClosed = true;
        mState->isPaused = false;
    }
    return CWinDrag::unbindAll();
}

CError* CProgressBar::onCloseRequest() {
    // This handler only asks the operation to stop. Clearing the pause ends the wait in
    // setCurrentProgress, so a paused operation can see the request.
    if (mState) {
        mState->isClosed = true;
        mState->isPaused = false;
    }
    return nullptr;
}

CError* CProgressBar::onPauseToggle() {
    if (mState) mState->isPaused = !mState->isPaused;
    return nullptr;
}

CError* CProgressBar::setBarWidth(CTarget<CView*>& bar, double fraction) {
    CView* fill = bar.get();
    // Without a fill view the update is dropped and no error is reported.
    if (!fill) return nullptr;
    if (CError* error = fill->setAttribute("width", widthText(fraction), true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

CError* CProgressBar::setCurrentProgress(double fraction) {
    if (CError* error = setBarWidth(mCurrentBarFill, fraction)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CWindowSharedData* shared = getWindowSharedData();
    // A nested update (from an event the pump runs) never pumps, nor waits.
    if (!shared || !mState || shared->isModalDispatching) return nullptr;
    // The pump may run the window's release: from here on only the state.
    CProgressState* state = mState->retain();
    bool allClosed = false;
    // Each round first waits for events, then asks without waiting whether the windows are closed;
    // the first call's result is ignored because it may only mean a timeout. Resuming, closing or
    // teardown ends the loop.
    while (state->isPaused && !state->isTornDown) {
        // The pump's wait is bounded: no event in time is not a closed window.
        shared->runModalEvents(true, kEventsPerUpdate);
        allClosed = !shared->runModalEvents(false, 0);
        if (allClosed) {
            state->isClosed = true;
            state->isPaused = false;
        }
    }
    // An update that was not paused does its only pumping here, at most ten events without
    // waiting. It is skipped once the loop has seen everything closed or the window is torn down.
    if (!allClosed && !state->isTornDown && !shared->runModalEvents(false, kEventsPerUpdate)) {
        state->isClosed = true;
        state->isPaused = false;
    }
    state->release();
    return nullptr;
}

CError* CProgressBar::setOverallProgress(double fraction) {
    if (CError* error = setBarWidth(mOverallBarFill, fraction)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CProgressBar::setCurrentCaption(const CString& text) {
    if (CError* error = setAttribute("current-caption", text, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CProgressBar::closeWindow() {
    if (CError* error = runEvent("close-window")) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor
