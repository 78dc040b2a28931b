/*
 * Keeps a set of child controls, one per object, in step with a title list, a value list and up to
 * three params. The number of objects comes from the title list, the count param or an attribute
 * and goes through setObjectCount(), which creates or releases controls; updateObjectValues()
 * writes value and title into those that exist. Popup results and toggles go the other way and
 * write the values param. The param holds the minimum plus an item's value while controls show a
 * list index, so getObjectValue() and onPopupResult() convert in opposite directions.
 */
#include "UI/CControlArray.h"

#include <cmath>

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CStringList.h"
#include "UI/CDynListValueList.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/ListItemMarkup.h"

namespace qor {

namespace {

constexpr std::int32_t kNotAvailableLength = 5;  // "[N/A]"

}  // namespace

CControlArray::~CControlArray() {
    // The links go first, since the list events they bring end in handlers that walk mControls.
    mInterfaceClient.unbind();
    mTitleList.unbind();
    mValueList.unbind();
    mControls.clear();
    mControls.array.release();
    mToggleMemory.destroy();
}

CObject* CControlArray::create() { return new CControlArray; }

void CControlArray::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "element", CControlArray, attrElement);
    QOR_ATTR_HANDLER(table, "selected-object", CControlArray, attrSelectedObject);
    // These two names must match the ones initChilds() and bindObjectValueList() give to the list
    // links, or list changes no longer reach the controls.
    QOR_EVENT_HANDLER(table, "object-title-list-update", CControlArray, onObjectTitleListUpdate);
    QOR_EVENT_HANDLER(table, "object-value-list-update", CControlArray, onObjectValueListUpdate);
    QOR_EVENT_HANDLER_ARGS(table, "set-object-value-by-string", CControlArray, onSetObjectValueByString);
    QOR_EVENT_HANDLER_ARGS(table, "toggle-default-value", CControlArray, onToggleDefaultValue);
}

CError* CControlArray::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

// ---------------------------------------------------------------------------
// Building

CError* CControlArray::init() {
    if (CError* error = CView::init()) return located(error);
    mInterfaceClient.bind(this, CString::empty, CString::empty, nullptr, "interface-client");
    // The undo group needs a client to record with. mUndoGroupStarted remembers whether there was
    // one, and onPopupResult() falls back to a plain edit of the param when there was not.
    if (CAudioInterfaceClient* client = mInterfaceClient.find()) {
        mUndoGroup.start(client);
        mUndoGroupStarted = true;
    }
    // Copied at init: the update and edit paths test these members and do not look at the
    // attributes again.
    mAttrMode = getAttrBool("is-attr-mode");
    mCallPopupResult = getAttrBool("is-call-popup-result");
    mValuesUpdateDisabled = getAttrBool("is-disable-values-update");
    mIgnoreInactiveValues = getAttrBool("is-ignore-inactive-values");
    mUniqueValuesOnly = getAttrBool("is-unique-values-only");
    mPlaceholder = getAttrString("unknown-value-char");
    mValueSeparator = getAttrString("value-separator-char");
    mObjectTag = getAttrString("object-tag");
    // setObjectCount() creates each control from this tag, so an array without one cannot hold any
    // objects.
    if (mObjectTag.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_CControlArray_init_NoTag Object tag not defined.");
    }
    return nullptr;
}

CError* CControlArray::initChilds() {
    if (CError* error = CView::initChilds()) return located(error);
    mTitleList.bind(this, CString::empty, CString::empty, nullptr, "object-title-list");
    mTitleList.listen("values-changed", "object-title-list-update");
    // The title list decides the first count when it is bound. Otherwise a registered count param
    // is left to set it through onUIParamChanged(), and only without either does the attribute
    // count, where -1 creates nothing.
    if (CValueList* titles = mTitleList.find()) {
        if (CError* error = setObjectCount(titles->texts.count())) return located(error);
    } else if (!mCountParam) {
        const std::int32_t count = getAttrInt("object-count");
        if (count != -1) {
            if (CError* error = setObjectCount(count)) return located(error);
        }
    }
    // Sent after the first count is applied, so that a listener already finds the controls which
    // the title list or the attribute asked for.
    if (CError* error = emitEvent("control-array-ready", false)) return located(error);
    return nullptr;
}

// Forgets the child wherever this class keeps a bare pointer to it, before the base class takes it
// out. A param pointer left behind would still pass the null tests that guard its use.
void CControlArray::removeChild(CObject* child) {
    for (CUIParam** param : {&mCountParam, &mSelectedObjectParam, &mValuesParam}) {
        if (*param == child) *param = nullptr;
    }
    if (auto* view = dynamic_cast<CView*>(child)) mControls.removeAt(mControls.indexOf(view));
    CView::removeChild(child);
}

// Disabled state counts from the whole chain: the array is disabled when it or any parent view
// above it is.
bool CControlArray::isDisabledHere() const {
    for (const CViewBasePlacement* view = this; view; view = view->getParentView()) {
        if (view->isDisabled()) return true;
    }
    return false;
}

// A control may name another view that shows its error state. With an empty path, a path that
// finds nothing or an object that is no CViewBaseState, the control itself shows it.
CViewBaseState* CControlArray::stateViewOf(CView* control) {
    const CString& path = control->getAttrString("object-state-path");
    CObject* named = path.isEmpty() ? nullptr : control->findObject(path);
    auto* view = dynamic_cast<CViewBaseState*>(named);
    return view ? view : control;
}

// Drops the cached entry before asking, as it may have been built with the other `compact` setting
// or from older items. The flag stays set on the list, so texts are read through here with the
// wanted setting. Without a list `texts` is left alone, and callers passing an empty one then show
// the placeholder.
void CControlArray::readValueTexts(CDynListObject* list, bool compact, CStringList& texts) {
    if (!list) return;
    list->itemCache.erase(0);
    list->compactTexts = compact;
    list->getItemTexts(0, texts);
}

// Changes only the difference: controls below both the old and the new count stay as they are,
// with their values and titles untouched. An equal count returns before any work, so callers
// refresh values or titles themselves.
CError* CControlArray::setObjectCount(std::int32_t count) {
    if (count < 0) count = 0;
    if (count > kMaxObjects) {
        CConsole::printLineAbout(getFullName(), "Control count %d cut to %d", count, kMaxObjects);
        count = kMaxObjects;
    }
    const std::int32_t current = mControls.count;
    if (count == current) return nullptr;
    if (count > current) {
        CStringList titles;
        if (CValueList* list = mTitleList.find()) titles = list->texts;
        // Bound before the first new control is made, because its texts and the list's full name
        // go into the control's attributes.
        if (CError* error = bindObjectValueList()) return located(error);
        CDynListObject* valueList = mValueList.find();
        CStringList valueTexts;
        readValueTexts(valueList, true, valueTexts);
        const bool disabled = isDisabledHere();
        for (std::int32_t i = current; i < count; ++i) {
            const std::int32_t value = getObjectValue(i);
            CString valueTitle;
            bool marked = true;
            if (disabled) {
                // The empty title; the control is marked.
            } else if (value < 0 || value >= valueTexts.count()) {
                valueTitle = mPlaceholder;
            } else {
                valueTitle = *valueTexts[value];
                marked = false;
            }
            CAttrMap attrs;
            // The first index counts from 0, the second from 1: the fourth control is named
            // "object3" and gets 3 and 4.
            attrs.setInt("object-index", i);
            attrs.setInt("object-index-incr", i + 1);
            attrs.findOrInsert("object-title").setLiteralFromString(i < titles.count() ? *titles[i] : mPlaceholder);
            attrs.setInt("object-value", value);
            attrs.findOrInsert("object-value-title").setLiteralFromString(valueTitle);
            if (valueList) attrs.setString("object-value-list", valueList->getFullName());
            CView* control = nullptr;
            const CString name("object", CString::fromInt(i));
            if (CError* error = createChild(control, mObjectTag, name, true, nullptr, &attrs)) {
                // A half-made control would hold the name its next attempt needs.
                if (control) control->release();
                return located(error);
            }
            // Added only once it is made, so after a failure mControls.count is still the index
            // that failed, and the next call resumes there with the same name.
            mControls.append(control);
            if (marked) {
                if (CError* error = stateViewOf(control)->setState("error", true)) return located(error);
            }
        }
    } else {
        // All surplus controls are hidden first, because their release is only posted and they
        // would otherwise stay visible until it runs. The second loop runs from the end so that
        // removing one does not shift those still to go: from 5 to 3 it takes 4, then 3.
        for (std::int32_t i = count; i < current; ++i) {
            if (CError* error = mControls[i]->setAttrInt("is-hidden", 1, true)) return located(error);
        }
        for (std::int32_t i = current - 1; i >= count; --i) {
            mControls[i]->postReleaseChild();
            mControls.removeAt(i);
        }
    }
    if (CViewArea* area = getArea()) area->queueForcedUpdate();
    return nullptr;
}

// Answers the index of the object's item in the value list, -1 for none. In attribute mode the
// array's own "object-value" serves for every control. Otherwise the param's minimum is taken off:
// with minimum 1 a stored 4 becomes 3, which is looked up as an item value, or returned as it is
// when there is no list.
std::int32_t CControlArray::getObjectValue(std::int32_t index) {
    if (mAttrMode) return getAttrInt("object-value");
    if (!mValuesParam) return -1;
    // The subtraction is done in 64 bits so that the range test below sees the true difference
    // before it is narrowed.
    const std::int64_t value = CUIParam::roundedInt(mValuesParam->getValues(index)[0]);
    const std::int64_t minimum = CUIParam::roundedInt(mValuesParam->getMinValue(0));
    const std::int64_t d = value - minimum;
    // Far outside any list; no item carries such a value.
    if (d < INT32_MIN || d > INT32_MAX) return -1;
    if (CDynListObject* list = mValueList.find()) return list->findItemByValue(0, static_cast<std::int32_t>(d));
    return static_cast<std::int32_t>(d);
}

CError* CControlArray::updateObjectValues() {
    // Attribute and disabled changes can arrive while the array is still loading; the values are
    // left for a later call.
    if (getState() < kLoaded) return nullptr;
    if (CError* error = bindObjectValueList()) return located(error);
    // With this option a missing or inactive param leaves the controls showing what they last
    // showed, instead of turning them to the placeholder.
    if (mIgnoreInactiveValues && (!mValuesParam || !mValuesParam->checkActive())) return nullptr;
    CDynListObject* list = mValueList.find();
    CStringList texts;
    readValueTexts(list, true, texts);
    const bool disabled = isDisabledHere();
    // Indexed: a handler below may change the controls.
    for (std::int32_t i = 0; i < mControls.count; ++i) {
        CView* control = mControls[i];
        const std::int32_t value = getObjectValue(i);
        if (CError* error = control->setAttrInt("object-value", value, true)) return located(error);
        CString title = mPlaceholder;
        if (value >= 0 && value < texts.count()) {
            const CString& text = *texts[value];
            // An item that cannot be chosen carries a five-character mark, which is cut off:
            // "[N/A]Piano" shows as "Piano". The separator then cuts from its last occurrence:
            // with "/" the text "Bank/Pad/3" shows as "Bank/Pad".
            title = isSelectableItem(text) ? text : CString(text, kNotAvailableLength, -1);
            const std::int32_t at = mValueSeparator.isEmpty() ? -1 : title.findLast(mValueSeparator);
            if (at >= 0) title = CString(title, 0, at);
        }
        CViewBaseState* stateView = stateViewOf(control);
        // A disabled array blanks the titles and leaves the error state as it was. Otherwise the
        // placeholder itself stands for "no value", so a list text equal to it is marked as an
        // error too.
        if (disabled) {
            title = CString();
        } else {
            CError* error = title != mPlaceholder ? stateView->unsetState("error", false)
                                                  : stateView->setState("error", false);
            if (error) return located(error);
        }
        // Literal: list texts may come from presets or users.
        if (CError* error = control->setAttrText("object-value-title", title, true)) return located(error);
    }
    return nullptr;
}

// Callers run this before they use the list. It does nothing once the list is found and tries
// again on each call until then, so a list that turns up late is still picked up.
CError* CControlArray::bindObjectValueList() {
    // Binding runs the link's change event, which comes back here.
    if (mBindingValueList || mValueList.find()) return nullptr;
    mBindingValueList = true;
    CError* error =
        CDynListValueList::bindDynList(this, mValueList, "object-value-list", "object-value-list-update", false);
    // Cleared before the error is looked at, so that a failed attempt does not block the next one.
    mBindingValueList = false;
    return error ? located(error) : nullptr;
}

CError* CControlArray::onObjectValueListUpdate() {
    if (!mAttrMode && !mValuesParam) return nullptr;
    if (CError* error = updateObjectValues()) return located(error);
    return nullptr;
}

CError* CControlArray::onObjectTitleListUpdate() {
    CValueList* list = mTitleList.find();
    if (!list) return nullptr;
    // The count goes first, so that the loop meets controls for the new titles, up to kMaxObjects.
    // New controls already got their title when they were made; the loop is for those that stayed.
    if (CError* error = setObjectCount(list->texts.count())) return located(error);
    for (std::int32_t i = 0; i < mControls.count; ++i) {
        const CString& title = i < list->texts.count() ? *list->texts[i] : mPlaceholder;
        if (CError* error = mControls[i]->setAttrText("object-title", title, true)) return located(error);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Disabled state

CError* CControlArray::updateDisabledFromParams(bool disabled) {
    for (CUIParam* param : {mCountParam, mSelectedObjectParam, mValuesParam}) {
        if (param && !param->checkActive()) {
            disabled = true;
            break;
        }
    }
    if (CError* error = setDisabled(disabled)) return located(error);
    return nullptr;
}

// The titles depend on the disabled state, so this and updateDisabled() both end by writing them
// again. updateObjectValues() asks isDisabledHere(), hence the base class must have taken over the
// new state first.
CError* CControlArray::setDisabled(bool disabled) {
    if (CError* error = CView::setDisabled(disabled)) return located(error);
    if (CError* error = updateObjectValues()) return located(error);
    return nullptr;
}

CError* CControlArray::updateDisabled() {
    if (CError* error = CView::updateDisabled()) return located(error);
    if (CError* error = updateObjectValues()) return located(error);
    return nullptr;
}

CError* CControlArray::attrIsDisabled(CAttrValue& value) {
    if (CError* error = updateDisabledFromParams(value.getBool(false))) return located(error);
    return nullptr;
}

// ---------------------------------------------------------------------------
// The ui-params' side

void CControlArray::onUIParamRegistered(CUIParam* param) {
    // A param's role follows from its short name alone, and other names are ignored. Only the
    // pointer is noted here; the value is taken in onUIParamChanged().
    const CString name = param->getShortName();
    if (name == "ui-param-count") {
        mCountParam = param;
    } else if (name == "ui-param-selected-object") {
        mSelectedObjectParam = param;
    } else if (name == "ui-param-values") {
        mValuesParam = param;
    }
}

void CControlArray::onUIParamActivated(CUIParam* /*param*/) {
    // Starts again from the attribute and not from the present state, so that an array disabled by
    // an inactive param is enabled once its params are active. There is no caller to hand an error
    // to, so it is printed and freed.
    CError::printAndDestroy(updateDisabledFromParams(getAttrBool("is-disabled")));
}

void CControlArray::onUIParamDeactivated(CUIParam* /*param*/) {
    CError::printAndDestroy(updateDisabledFromParams(getAttrBool("is-disabled")));
}

// The changed range is not used: a change to any element of the values param refreshes all
// controls.
CError* CControlArray::onUIParamChanged(CUIParam* param, std::int32_t /*firstElement*/,
                                        std::int32_t /*elementCount*/) {
    if (!param) return nullptr;
    if (param == mCountParam) {
        if (CError* error = setObjectCount(CUIParam::roundedInt(param->getValues()[0]))) return located(error);
    } else if (param == mSelectedObjectParam) {
        mSelectedObject = CUIParam::roundedInt(param->getValues()[0]);
    } else if (param == mValuesParam) {
        if (CError* error = updateObjectValues()) return located(error);
    }
    return nullptr;
}

CError* CControlArray::attrElement(CAttrValue& value) {
    mElement = value.getInt(0);
    return nullptr;
}

CError* CControlArray::attrSelectedObject(CAttrValue& value) {
    // Once its param is registered, the param alone sets the selected object and the attribute is
    // ignored.
    if (!mSelectedObjectParam) mSelectedObject = value.getInt(0);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Value editing

bool CControlArray::isValueElement(std::int32_t element) {
    if (!mValuesParam || element < 0) return false;
    std::int32_t count = mValuesParam->getElementCount();
    // A group that holds no values yet reads as the defaults, and a write
    // fills it from them.
    const CParamBridge* bridge = mValuesParam->getBridge();
    if (count == 0 && bridge && mValuesParam->checkActive()) count = bridge->getCache().getDefaultElementCount();
    return element < count - mValuesParam->getBaseElement();
}

// Needs a values param; callers check for one beforehand.
void CControlArray::setValueElement(std::int32_t element, double value) {
    mValuesParam->setValue(element, -1, CUIParamValues::single(value));
}

CError* CControlArray::onPopupResult(CAttrMap& args) {
    const bool combine = args.getBool("combine-changes");
    const bool writesValues = mValuesParam && !mValuesUpdateDisabled;
    std::int32_t element = 0;
    const CString& source = args.getString("source");
    // The reporting control tells which element to change. Without a source, or with one that is
    // not found, it is element 0; a reporter with a negative index ends the call.
    if (CObject* reporter = source.isEmpty() ? nullptr : findObject(source)) {
        element = reporter->getAttrInt("object-index");
        if (element < 0) return nullptr;
    }
    // An element the param does not have would be a request out of range.
    if (writesValues && !isValueElement(element)) return nullptr;
    if (CError* error = bindObjectValueList()) return located(error);
    const std::int32_t index = args.getInt("index");
    CDynListObject* list = mValueList.get();
    std::int32_t chosen = list ? list->getItemValue(0, index) : -1;
    // An item without a value of its own, or a missing list, makes the chosen index itself the
    // value.
    if (chosen == -1) chosen = index;

    if (mAttrMode) {
        if (CError* error = setAttrInt("object-value", chosen, true)) return located(error);
        if (CError* error = updateObjectValues()) return located(error);
        args.setInt("object-value", chosen);
        args.findOrInsert("object-value-string").setLiteralFromString(list ? list->getItemText(0, chosen, false)
                                                                            : CString());
        if (CError* error = runCommand("popup-result", &args)) return located(error);
    }
    if (writesValues) {
        // The reverse of getObjectValue(): with minimum 1 an item value of 3 is stored as 4.
        const double value = static_cast<double>(static_cast<std::int64_t>(chosen) +
                                                 CUIParam::roundedInt(mValuesParam->getMinValue(0)));
        // Without a client the group has nobody to record with.
        const bool grouped = combine && mUndoGroupStarted;
        // Both ways enclose all writes below, including the clearing of duplicates, so these
        // belong to the same edit. The param must join the restarted group before its first write.
        if (grouped) {
            mUndoGroup.restart();
            mUndoGroup.addParam(mValuesParam);
        } else {
            mValuesParam->beginEdit(false, -1, nullptr, false);
        }
        setValueElement(element, value);
        if (mUniqueValuesOnly) {
            // Takes the value away from the other objects: if element 0 holds 4 and element 2 is
            // given 4, element 0 is set to 0.
            for (std::int32_t i = 0; i < mControls.count; ++i) {
                if (i == element) continue;
                if (CMinMax::nearlyEqual(mValuesParam->getValues(i)[0], value)) setValueElement(i, 0.0);
            }
        }
        if (grouped) {
            mUndoGroup.submit(CString());
        } else {
            mValuesParam->endEdit(false);
        }
    }
    if (mCallPopupResult) {
        if (CError* error = runCommand("popup-result", &args)) return located(error);
    }
    return nullptr;
}

CError* CControlArray::onSetObjectValueByString(CAttrMap& args) {
    const CString text = args.getString("string");
    if (!mValueList.find()) {
        if (CError* error = bindObjectValueList()) return located(error);
    }
    CDynListObject* list = mValueList.find();
    if (!list) return nullptr;
    CStringList texts;
    // Compares with the full texts, not the compact ones the controls show. The first exact match
    // wins; without one the value stays and the controls are only refreshed, which reads the list
    // in compact form again.
    readValueTexts(list, false, texts);
    for (std::int32_t i = 0; i < texts.count(); ++i) {
        if (*texts[i] != text) continue;
        if (CError* error = setAttrInt("object-value", i, true)) return located(error);
        break;
    }
    if (CError* error = updateObjectValues()) return located(error);
    return nullptr;
}

CError* CControlArray::onToggleDefaultValue(CAttrMap& args) {
    const std::int32_t element = args.getInt("object-index");
    // The memory is filled up to the element: only elements the param has.
    if (!isValueElement(element)) return nullptr;
    const double current = mValuesParam->getValues(element)[0];
    // Remembered values are kept per "element" attribute and, within that, per object index, so
    // switching the element does not mix them.
    COrderedMap<std::int32_t, double>& memory = mToggleMemory.findOrInsert(mElement)->value;
    // Filled from index 0 without gaps, which is what lets count() serve as the next index to add.
    // An object that was never toggled therefore remembers its default.
    for (std::int32_t j = memory.count(); j <= element; ++j) {
        memory.findOrInsert(j)->value = mValuesParam->getDefaultValue(j, 0);
    }
    const double defaultValue = mValuesParam->getDefaultValue(element, 0);
    // With default 0 and current 5, the first toggle remembers 5 and writes 0; the next finds the
    // default and writes 5 back.
    if (CMinMax::nearlyEqual(current, defaultValue)) {
        setValueElement(element, memory.findOrInsert(element)->value);
    } else {
        memory.findOrInsert(element)->value = current;
        setValueElement(element, defaultValue);
    }
    return nullptr;
}

}  // namespace qor
