/*
 * Binds a text view to one element of a parameter: init creates up to two parameter children and
 * an optional controller, and initChilds then picks the element. The children reach the view
 * through onUIParamRegistered, which has to happen before setElement can take effect. Parameter
 * changes pass through onUIParamChanged, which chooses the text and writes it to the title, while
 * emitTextChanged carries typed text the other way. Press, move, release and wheel go to the
 * controller first and then to the base class. Errors travel up with the view's name added, except
 * in the void activation callbacks, which print them.
 */
#include "UI/Controls/CReadOut.h"

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CUIParamController.h"

namespace qor {

CReadOut::CReadOut() = default;

CReadOut::~CReadOut() = default;

CObject* CReadOut::create() { return new CReadOut; }

void CReadOut::initHandlerTable(CHandlerTable* table) {
    CTextView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "element", CReadOut, attrElement);
}

CError* CReadOut::init() {
    if (CError* error = CTextView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The member starts at 0, so it is set to -1 here; otherwise a request for element 0 in
    // initChilds would look like no change to setElement and no text would be fetched.
    mElement = -1;
    const CString bridge = getAttrString("bridge");
    const CString bridgeDef = getAttrString("bridge-def");
    const CString groupSelector = getAttrString("group-selector");
    const CString shared = getAttrString("shared-attribute");
    mDragDisabled = getAttrBool("is-ui-param-controller-drag-disabled");
    mSharedAttribute = !shared.isEmpty();
    const CString paramTag = getAttrString("ui-param-tag");

    if (!bridge.isEmpty() || !shared.isEmpty()) {
        CAttrMap attrs;
        attrs.setString("bridge", bridge);
        attrs.setString("group-selector", groupSelector);
        attrs.setString("shared-attribute", shared);
        const CString& sharedName = getAttrString("shared-attribute-name");
        if (!sharedName.isEmpty()) {
            // A live reference: the ui-param follows the attribute's changes.
            CString reference("{*/");
            reference += shared;
            reference += " ";
            reference += sharedName;
            reference += "}";
            attrs.setString("shared-attribute-value", reference);
        }
        CObject* param = nullptr;
        if (CError* error = createChild(param, paramTag, "ui-param", true, nullptr, &attrs)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
        if (getAttrBool("needs-ui-param-controller")) {
            CAttrMap controllerAttrs;
            controllerAttrs.setInt("is-vertical", getAttrBool("is-vertical-controller") ? 1 : 0);
            controllerAttrs.setString("ui-param", param->getFullName());
            controllerAttrs.setDouble("update-fps", getAttrDouble("update-fps"));
            CObject* controller = nullptr;
            if (CError* error = createChild(controller, getAttrString("ui-param-controller-tag"), "ui-param-controller",
                                            true, nullptr, &controllerAttrs)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
            // The cast gives null when the template's object is of another class; the mouse
            // handlers test for that and then only run the base class.
            mController = dynamic_cast<CUIParamController*>(controller);
        }
    }
    // This depends on its own attribute alone, so a definition can exist without a main parameter.
    if (!bridgeDef.isEmpty()) {
        CAttrMap attrs;
        attrs.setString("bridge", bridgeDef);
        attrs.setString("group-selector", groupSelector);
        CObject* param = nullptr;
        if (CError* error = createChild(param, paramTag, "ui-param-def", true, nullptr, &attrs)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    return nullptr;
}

CError* CReadOut::initChilds() {
    if (CError* error = CTextView::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = setElement(getAttrInt("element"))) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Without a main parameter the index is dropped, not kept for later. It is stored before the two
// calls below because both read mElement.
CError* CReadOut::setElement(std::int32_t element) {
    if (!mUIParam || element == mElement) return nullptr;
    mElement = element;
    if (CError* error = updateEnabledState()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = onUIParamChanged(mUIParam, 0, 0)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CReadOut::attrElement(CAttrValue& value) {
    if (CError* error = setElement(value.getInt(0))) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// A negative element disables the view even while the parameter is active.
CError* CReadOut::updateEnabledState() {
    const bool inactive = mUIParam && !mUIParam->checkActive();
    if (CError* error = setDisabled(inactive || mElement < 0)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// ---------------------------------------------------------------- ui-params

void CReadOut::onUIParamRegistered(CUIParam* param) {
    const CString name = param->getShortName();
    // These are the names init passes to createChild; a parameter with another short name is
    // ignored.
    if (name == "ui-param") mUIParam = param;
    else if (name == "ui-param-def") mDefinitionParam = param;
}

void CReadOut::onUIParamActivated(CUIParam* param) {
    // The definition parameter only supplies text, so its state has no effect on the enabled
    // state.
    if (param != mUIParam) return;
    if (CError* error = updateEnabledState()) CError::printAndDestroy(error);
}

void CReadOut::onUIParamDeactivated(CUIParam* param) {
    if (param != mUIParam) return;
    if (CError* error = updateEnabledState()) CError::printAndDestroy(error);
}

CString CReadOut::currentValueText() {
    CString text;
    if (mUIParam && mElement != -1) mUIParam->getValueText(mElement, text, 0, -1, 0);
    return text;
}

// The arguments are ignored and the text is fetched anew, so one call serves a change of either
// parameter as well as setElement. The first text that is not empty wins: main parameter,
// "default-value", definition parameter. If the first two are empty and the definition gives "50",
// the title becomes "50".
CError* CReadOut::onUIParamChanged(CUIParam* /*param*/, std::int32_t /*firstElement*/, std::int32_t /*elementCount*/) {
    mValueText = currentValueText();
    if (mValueText.isEmpty()) mValueText = getAttrString("default-value");
    if (mValueText.isEmpty() && mElement != -1 && mDefinitionParam) {
        mDefinitionParam->getValueText(mElement, mValueText, 0, -1, 0);
    }
    if (CError* error = setAttrText("title", mValueText, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CReadOut::emitTextChanged() {
    CString typed;
    if (CTextWrapper* wrapper = getWrapper()) {
        wrapper->layout();
        // Only the first paragraph counts; the layout call before it brings the wrapper's
        // paragraphs up to date.
        typed = wrapper->paragraphAt(0).text;
    }
    if (typed.isEmpty()) typed = getAttrString("default-value");
    if (mUIParam) {
        const CString current = currentValueText();
        // Until the change notice comes back, the title shows the value as it is.
        CString shown = current;
        if (mDefinitionParam && current.isEmpty() && mElement != -1) {
            mDefinitionParam->getValueText(mElement, shown, 0, -1, 0);
        }
        if (CError* error = setAttrText("title", shown, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
        // The comparison is with the parameter's own text, not with the one shown. If that is
        // empty and the title shows "50" from the definition, typing "50" still writes it.
        if (typed.length() != current.length() || typed != current) {
            mUIParam->beginEdit(false, -1, nullptr, false);
            mUIParam->setValueText(mElement, typed, 0);
            mUIParam->endEdit(false);
        }
    } else if (!mSharedAttribute) {
        if (CError* error = setAttrText("title", typed, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = CTextView::emitTextChanged()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// ---------------------------------------------------------------- pointer

CError* CReadOut::onMousePress(CAttrMap& args) {
    // The drag switch guards press, move and release alike, so a drag that is not begun is not
    // stepped or ended either. The wheel does not look at it.
    if (mController && !mDragDisabled) mController->beginDrag(1, mElement, 1, nullptr, false, false);
    if (CError* error = CTextView::onMousePress(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CReadOut::onMouseMove(CAttrMap& args) {
    if (mController && !mDragDisabled) mController->dragStep(args.getBool("is-shift"), false, true);
    if (CError* error = CTextView::onMouseMove(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CReadOut::onMouseRelease(CAttrMap& args) {
    if (mController && !mDragDisabled) mController->endDrag();
    if (CError* error = CTextView::onMouseRelease(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CReadOut::onMouseWheel(CAttrMap& args) {
    if (mController) mController->applyWheel(mElement, 1, args.getBool("is-shift"), args.getDouble("delta"));
    if (CError* error = CTextView::onMouseWheel(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor
