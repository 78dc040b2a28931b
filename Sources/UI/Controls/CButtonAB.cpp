/*
 * Two-state switch on top of CButton in which every change of state goes through setABState. A
 * mouse release flips the state with notify set, while parameter changes, the end of initChilds
 * and a copy button becoming ready pass it clear. The look is the "b-state" view state on this
 * button and its copy, plus the colours of two labels. init stores the parameter index that
 * updateActivity compares against, and the label pointers stay null until initChilds has run, so
 * the methods test them first.
 */
#include "UI/Controls/CButtonAB.h"

#include "Core/CError.h"
#include "UI/CUIParam.h"

namespace qor {

CButtonAB::~CButtonAB() { mCopyButton.unbind(); }

CObject* CButtonAB::create() { return new CButtonAB; }

void CButtonAB::initHandlerTable(CHandlerTable* table) {
    CButton::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "copy-button-ready", CButtonAB, onCopyButtonReady);
}

CError* CButtonAB::init() {
    if (CError* error = CButton::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The button stays usable without its parameter.
    isAbsentAllowed = true;
    mABIndex = registerUIParam(".ui-param-ab-state", true);
    mCopyButton.bind(this, CString::empty, CString::empty, this, "copy-button-path");
    // A copy button made later gets the state when its view is ready.
    if (!mCopyButton.find()) mCopyButton.listen("view-ready", "copy-button-ready");
    if (CError* error = findObjectChecked("ui.plugin-control", mPluginControl))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CButtonAB::initChilds() {
    if (CError* error = CButton::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectChecked(".labels", mLabels)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectChecked(".labels.a", mLabelA)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectChecked(".labels.b", mLabelB)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Passing the held state changes nothing in mIsA, but it still applies the colours to the
    // labels just found.
    if (CError* error = setABState(mIsA, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// The first half runs only on a real change, the second half on every call, so a call with the
// current state serves as a refresh.
CError* CButtonAB::setABState(bool isA, bool notify) {
    if (isA != mIsA) {
        // Stored before the parameter is written, so a report of that write coming back through
        // updateActivity compares equal and stops there.
        mIsA = isA;
        if (notify) {
            CUIParam* param = isRegistrationMode() && isUIParamHandlerActive() ? getRegisteredUIParam(mABIndex) : nullptr;
            if (param) {
                CUIParamValues values;
                values[0] = isA ? 0.0 : 1.0;
                param->setValue(0, -1, values);
            }
            // Runs after the parameter write, and also when the parameter could not be had.
            if (mPluginControl) {
                if (CError* error = mPluginControl->runEvent("on-ab")) return CError::add(error, QOR_ERR_LOC, getFullName());
            }
        }
    }
    // Looked up on each call and possibly null, which the loop skips; the casts give both pointers
    // one type.
    CButton* copy = mCopyButton.find();
    for (CViewBaseState* view : {static_cast<CViewBaseState*>(this), static_cast<CViewBaseState*>(copy)}) {
        if (!view) continue;
        CError* error = isA ? view->unsetState("b-state", false) : view->setState("b-state", false);
        if (error) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (mLabelA && mLabelB) {
        if (CError* error = mLabelA->setAttribute("color", isA ? "Selection" : "ButtonAB", true))
            return CError::add(error, QOR_ERR_LOC, getFullName());
        if (CError* error = mLabelB->setAttribute("color", isA ? "ButtonAB" : "Selection", true))
            return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

CError* CButtonAB::onMouseRelease(CAttrMap& args) {
    // Flipped ahead of the base handling, so whatever that runs already finds the new state.
    if (CError* error = setABState(!mIsA, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = CButton::onMouseRelease(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CButtonAB::updateActivity(const CUIParamUpdateInfo& info) {
    if (CError* error = CButton::updateActivity(info)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (info.index != mABIndex || !info.param) return nullptr;
    // A change from elsewhere (preset, undo, host) never asks for another exchange.
    const bool isA = CUIParam::roundedInt(info.param->getValues(0, -1)[0]) == 0;
    // Only a value that rounds to 0 selects A: 0.2 gives A, 1.0 gives B.
    if (CError* error = setABState(isA, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CButtonAB::onCopyButtonReady() {
    if (CError* error = setABState(mIsA, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CButtonAB::onPushChanged(bool pushed) {
    // The pushed look can change before the labels exist; that is no error.
    if (!mLabels || !mLabelA || !mLabelB) return nullptr;
    const char* border = pushed ? "LT1 BR-1" : "";
    if (CError* error = mLabelA->setAttribute("outer-border", border, true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = mLabelB->setAttribute("outer-border", border, true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor
