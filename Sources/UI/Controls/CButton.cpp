/*
 * Turns pointer, wheel and popup input into a button's states, and can draw a picture in place of
 * the frame. Press and release run the configured commands around one held flag, while hovering
 * adds or removes the look without ending the hold. The active flag is kept in step with the
 * "is-active" attribute and with a registered UI parameter, and guards on unchanged values stop
 * the two from chasing each other. With an item list bound, wheel, extra buttons and short-list
 * clicks pick a new item and report it as a "popup-result" event instead of writing the selection
 * here. Layers for a picture are collected in prepare() and drawn by render().
 */
#include "UI/Controls/CButton.h"

#include "Core/CError.h"
#include "Core/CStringList.h"
#include "UI/CDynListValueList.h"
#include "UI/CUIParam.h"
#include "UI/ListItemMarkup.h"

namespace qor {

namespace {

std::int32_t itemCount(CDynList* list) {
    CStringList texts;
    list->getItemTexts(0, texts);
    return texts.count();
}

// Starts at the view itself and climbs the parents, so one disabled container is enough to silence
// hovering on a button that is enabled on its own.
bool isDisabledWithAncestors(CView* view) {
    for (CView* v = view; v; v = v->getParentCView()) {
        if (v->isDisabled()) return true;
    }
    return false;
}

}  // namespace

CButton::CButton() = default;

CButton::~CButton() {
    mSharedAttribute.unbind();
    mItemList.unbind();
    mPictureLayers.layers.array.release();
    mGlobalSettings.unbind();
}

CObject* CButton::create() { return new CButton; }

void CButton::initHandlerTable(CHandlerTable* table) {
    CFrame::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "image-set-index", CButton, attrImageSetIndex);
    QOR_ATTR_HANDLER(table, "is-active", CButton, attrIsActive);
    QOR_ATTR_HANDLER(table, "is-item-list-empty", CButton, attrIsItemListEmpty);
    QOR_ATTR_HANDLER(table, "is-temp-pushed", CButton, attrIsTempPushed);
    QOR_ATTR_HANDLER(table, "selected-item", CButton, attrSelectedItem);
    QOR_ATTR_HANDLER(table, "title", CButton, attrTitle);
    QOR_ATTR_HANDLER(table, "ui-style-shadow-hidden", CButton, attrUiStyleShadowHidden);
    QOR_EVENT_HANDLER(table, "item-list-updated", CButton, onItemListUpdated);
    QOR_EVENT_HANDLER_ARGS(table, "popup-toggle-check-press", CButton, onPopupToggleCheckPress);
    QOR_EVENT_HANDLER(table, "popup-toggle-check-release", CButton, onPopupToggleCheckRelease);
    QOR_EVENT_HANDLER(table, "shared-attr-toggle", CButton, onSharedAttrToggle);
}

CError* CButton::init() {
    if (CError* error = CFrame::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The empty names leave this link without a fixed target; onSharedAttrToggle() therefore has
    // to cope with finding nothing.
    mSharedAttribute.bind(this, CString::empty, CString::empty, this, "shared-attribute");
    mGlobalSettings.bind(this, "ui.global-settings");
    mGlobalSettings.setRequired(true);
    // The index is kept because activityParam() looks the parameter up by it and updateActivity()
    // uses it to tell this parameter's changes from those of others.
    mActivityIndex = registerUIParam(".ui-param-activity", false);
    mMouseWheelDisabled = getAttrBool("is-mouse-wheel-disabled");
    mIsPicture = getAttrBool("is-picture");
    mXButtonAllowed = getAttrBool("is-x-button-allowed");
    if (mIsPicture) {
        const CString& h = getAttrString("pic-alignment-h");
        const CString& v = getAttrString("pic-alignment-v");
        // Both axes use the same code: 0 is centred, 1 is right or bottom, and -1 is left or top.
        // Any other text, an empty one included, falls to -1.
        mPictureAlignH = h == "center" ? 0 : h == "right" ? 1 : -1;
        mPictureAlignV = v == "center" ? 0 : v == "bottom" ? 1 : -1;
    }
    mIsInverse = getAttrBool("is-inverse");
    mIsCheckbox = getAttrBool("is-checkbox");
    mRightClickAllowed = getAttrBool("is-right-click-allowed");
    // The list announces itself with "dynamic-list-updated", which reaches
    // the button as its own "item-list-updated".
    if (CError* error = CDynListValueList::bindDynList(this, mItemList, "item-list", "item-list-updated", false))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    // Has to follow the binding of the list, since it looks at the items to derive the first
    // "is-value-undefined" and "is-item-list-empty".
    if (CError* error = updateUndefined()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// ---- active state, disabled rule and derived flags ----

CUIParam* CButton::activityParam() {
    // Null is a normal answer here: callers then skip the parameter and work from the attributes
    // alone.
    if (!isRegistrationMode() || !isUIParamHandlerActive()) return nullptr;
    return getRegisteredUIParam(mActivityIndex);
}

// The button ends up disabled when any of three sources says so: the request, an empty item list,
// or an inactive parameter. Asking to enable it, with `disabled` false, therefore has no effect
// while the list is still empty.
CError* CButton::applyDisabled(bool disabled) {
    bool result = disabled || getAttrBool("is-item-list-empty");
    if (CUIParam* param = activityParam()) {
        if (!param->checkActive()) result = true;
    }
    if (CError* error = CFrame::setDisabled(result)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CButton::setDisabled(bool disabled) { return applyDisabled(disabled); }

CError* CButton::attrIsDisabled(CAttrValue& value) { return applyDisabled(value.getBool(false)); }

// The passed value is ignored because applyDisabled() reads "is-item-list-empty" itself; this
// relies on the attribute being stored before its handler runs. Passing "is-disabled" along keeps
// an explicit disable in force when the list fills again.
CError* CButton::attrIsItemListEmpty(CAttrValue& /*value*/) { return applyDisabled(getAttrBool("is-disabled")); }

// `writeParam` is true when the change comes from the attribute and false when it comes from the
// parameter, which already holds the value.
CError* CButton::setActive(bool active, bool writeParam) {
    if (active == mActive) return nullptr;
    // Set before anything else runs: updateShadowHidden() reads it, and if the edit below comes
    // back as a parameter update, updateActivity() finds the value equal and stops.
    mActive = active;
    if (CError* error = updateShadowHidden(mPushed)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (writeParam) {
        if (CUIParam* param = activityParam()) {
            CUIParamValues values;
            values[0] = active ? 1.0 : 0.0;
            param->beginEdit(false, -1, nullptr, false);
            param->setValue(0, -1, values);
            param->endEdit(false);
        }
    }
    // An inverse button shows the "active" state while it is off. With mIsInverse true, active =
    // true gives true != true, so the state is removed; active = false sets it.
    CError* error = active != mIsInverse ? setState("active", false) : unsetState("active", false);
    if (error) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = emitEvent("state-changed", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CButton::attrIsActive(CAttrValue& value) { return setActive(value.getBool(false), true); }

CError* CButton::onRegisteredUIParamChanged(const CUIParamUpdateInfo& info) { return updateActivity(info); }

CError* CButton::updateActivity(const CUIParamUpdateInfo& info) {
    // Updates for other registered parameters arrive here as well and are passed over.
    if (info.index != mActivityIndex || !info.param) return nullptr;
    // The value is rounded before the test, so what counts is the nearest whole number, and
    // anything but 0 means active.
    const bool active = CUIParam::roundedInt(info.param->getValues(0, -1)[0]) != 0;
    if (active == mActive) return nullptr;
    // Stored without its handler: a value from the parameter is never written back.
    if (CError* error = setAttrInt("is-active", active ? 1 : 0, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = setActive(active, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Derives two flags from the title and the list. A list with no items, or with "---" as its single
// item, counts as empty; a button without a list does not. A title of "---" or "?" marks the value
// undefined but leaves the button usable, whereas an empty list also disables it through the
// handler of "is-item-list-empty".
CError* CButton::updateUndefined() {
    bool listEmpty = false;
    if (CDynListObject* list = mItemList.find()) {
        CStringList texts;
        list->getItemTexts(0, texts);
        listEmpty = texts.count() == 0 || (texts.count() == 1 && *texts[0] == "---");
    }
    const CString& title = getAttrString("title");
    const bool undefined = title == "---" || title == "?" || listEmpty;
    if (CError* error = setAttrInt("is-value-undefined", undefined ? 1 : 0, true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = setAttrInt("is-item-list-empty", listEmpty ? 1 : 0, true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// `pushed` is passed in rather than read from mPushed because the two can differ: when the pointer
// leaves during a hold, mPushed stays true but the look is dropped and the shadow may return. An
// active checkbox keeps its shadow; other active buttons lose it.
CError* CButton::updateShadowHidden(bool pushed) {
    const bool hidden = getAttrBool("ui-style-shadow-hidden") || pushed || (mActive && !mIsCheckbox);
    if (CError* error = setAttrInt("is-shadow-hidden", hidden ? 1 : 0, true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CButton::attrImageSetIndex(CAttrValue& value) {
    mImageSetIndex = value.getInt(0);
    // The new image needs no placing here, as prepare() places it again before drawing.
    if (mIsPicture) invalidate();
    return nullptr;
}

// A state of its own beside "pushed": mPushed, the shadow and the commands are left alone.
CError* CButton::attrIsTempPushed(CAttrValue& value) {
    const bool on = value.getBool(false);
    if (on == mTempPushed) return nullptr;
    mTempPushed = on;
    CError* error = on ? setState("temp-pushed", false) : unsetState("temp-pushed", false);
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

CError* CButton::attrSelectedItem(CAttrValue& /*value*/) { return updateUndefined(); }

CError* CButton::attrTitle(CAttrValue& /*value*/) { return updateUndefined(); }

CError* CButton::attrUiStyleShadowHidden(CAttrValue& /*value*/) { return updateShadowHidden(mPushed); }

CError* CButton::onItemListUpdated() { return updateUndefined(); }

// ---- mouse, wheel, popup and list stepping ----

CError* CButton::onPushChanged(bool /*pushed*/) { return nullptr; }

// Changes the look and leaves mPushed to the callers. `states` may name several states separated
// by spaces, as "hover pushed" does when the pointer returns during a hold.
CError* CButton::enterPushedLook(const char* states) {
    if (CError* error = setState(states, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = onPushChanged(true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = updateShadowHidden(true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Counterpart of enterPushedLook(). The shadow does not necessarily come back: an active button
// that is no checkbox, or a style that hides it, still keeps it hidden.
CError* CButton::leavePushedLook(const char* states) {
    if (CError* error = unsetState(states, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = onPushChanged(false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = updateShadowHidden(false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CButton::press(const char* commands, CAttrMap& args) {
    // Set before the commands run, so that one of them can clear it again, as onPopupToggle()
    // does; setting it afterwards would undo that.
    mPushed = true;
    if (CError* error = runCommand(commands, &args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The commands may have ended the press.
    if (!mPushed) return nullptr;
    return enterPushedLook("pushed");
}

CError* CButton::release(const char* commands, CAttrMap* args) {
    // Cleared before the commands run, so whatever they trigger already sees the button as
    // released. If they fail, the function returns before the pushed look is removed.
    mPushed = false;
    if (CError* error = runCommand(commands, args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return leavePushedLook("pushed");
}

CError* CButton::onMousePress(CAttrMap& args) { return press("mouse-press", args); }

CError* CButton::onMousePressR(CAttrMap& args) {
    if (!mRightClickAllowed) return nullptr;
    return press("mouse-press-r", args);
}

CError* CButton::onMouseRelease(CAttrMap& args) { return release("mouse-release", &args); }

CError* CButton::onMouseReleaseR(CAttrMap& args) {
    if (!mRightClickAllowed) return nullptr;
    return release("mouse-release-r", &args);
}

// A cancelled press ends like a release but runs its own command, without arguments, so a command
// tied to "mouse-release" is not triggered.
CError* CButton::onMouseCancel() { return release("mouse-cancel", nullptr); }

CError* CButton::onMouseCancelR() {
    if (!mRightClickAllowed) return nullptr;
    return release("mouse-cancel-r", nullptr);
}

CError* CButton::onMouseEnterTop() {
    if (isDisabledWithAncestors(this)) return nullptr;
    // The button is still held from a press that began here, so coming back restores the pushed
    // look together with the hover state.
    if (mPushed) {
        if (CError* error = enterPushedLook("hover pushed")) return error;
    } else if (CError* error = setState("hover", false)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = runCommand("mouse-enter", nullptr)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CButton::onMouseExitTop() {
    if (isDisabledWithAncestors(this)) return nullptr;
    // Drops the look but keeps mPushed, which lets onMouseEnterTop() bring the look back if the
    // pointer returns before the release.
    if (mPushed) {
        if (CError* error = leavePushedLook("hover pushed")) return error;
    } else if (CError* error = unsetState("hover", false)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = runCommand("mouse-exit", nullptr)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CButton::onMouseWheel(CAttrMap& args) {
    if (mMouseWheelDisabled) return nullptr;
    // Without a global settings object the wheel setting counts as off.
    CGlobalSettings* settings = mGlobalSettings.get();
    if (!settings || !settings->isMouseWheelOnLists) return nullptr;
    CAttrValue* delta = args.find("delta");
    const double d = delta ? delta->getDouble(0.0) : 0.0;
    CAttrMap xbutton;
    // The wheel is translated into an extra mouse button so both share one path. A delta of -1.0
    // gives button 1, which steps to the next item; a positive, zero or missing delta gives button
    // 2, which steps to the previous one.
    xbutton.setInt("xbutton", d < 0.0 ? 1 : 2);
    if (CError* error = onMouseXButtonRelease(xbutton)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CButton::onMouseXButtonRelease(CAttrMap& args) {
    // The wheel flag switches off the extra buttons too, not just the wheel.
    if (mMouseWheelDisabled) return nullptr;
    if (CError* error = runCommand("mouse-xbutton-release", &args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The command has already run by now; this flag governs only the stepping through the list.
    if (!mXButtonAllowed) return nullptr;
    const std::int32_t button = args.getInt("xbutton", 0);
    CError* error = button == 1 ? stepItem(1, true) : button == 2 ? stepItem(-1, true) : nullptr;
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

// Looks for the next item that is available and selectable, going round at both ends, and reports
// it as "popup-result". "selected-item" is not written here; that is left to whoever handles the
// event.
CError* CButton::stepItem(std::int32_t step, bool combine) {
    CDynListObject* list = mItemList.find();
    if (!list) return nullptr;
    const std::int32_t start = getAttrInt("selected-item");
    CStringList texts;
    list->getItemTexts(0, texts);
    const std::int32_t count = texts.count();
    std::int32_t n = start;
    bool accepted = false;
    // Bounded by the item count, so a list without a usable item ends the search after one round,
    // and an empty list never enters it. With 4 items, start 3 and step 1, n becomes 4 and wraps
    // to 0; with start 0 and step -1 it wraps to 3.
    for (std::int32_t tries = 0; tries < count; ++tries) {
        n += step;
        if (n < 0) n = count - 1;
        if (n >= count) n = 0;
        if (!list->isItemUnavailable(0, n) && isSelectableItem(*texts[n])) {
            accepted = true;
            break;
        }
    }
    // A full round can come back to the item it started from, when that is the only usable one; no
    // event is sent then, as nothing would change.
    if (!accepted || n == start) return nullptr;
    CAttrMap args;
    args.setInt("combine-changes", combine ? 1 : 0);
    args.setInt("index", n);
    args.setString("text", *texts[n]);
    if (CError* error = runEvent("popup-result", args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CButton::onPopupToggle(CAttrMap& args) {
    if (CError* error = CFrame::onPopupToggle(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    const CString* popup = getLocalPopupName();
    // Goes on only when the popup really exists after the base class handled the toggle; otherwise
    // the button must not be marked active.
    if (!hasLocalPopup() || !popup || !findObject(*popup)) return nullptr;
    if (CError* error = setAttrInt("is-active", 1, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The open popup takes over from the press. When a press command led here, press() finds the
    // flag cleared and does not put the pushed look back.
    mPushed = false;
    return leavePushedLook("pushed");
}

CError* CButton::onPopupClosed() {
    if (CError* error = CFrame::onPopupClosed()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Stored with its handler, so setActive() also clears the state and writes 0 to the parameter.
    if (CError* error = setAttrInt("is-active", 0, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Opens the popup on the press, but only for lists of three or more items or for buttons without a
// list. Shorter lists wait for onPopupToggleCheckRelease(), which switches the item directly; the
// two limits must stay matched, or a click would do both or neither.
CError* CButton::onPopupToggleCheckPress(CAttrMap& args) {
    if (CDynListObject* list = mItemList.find()) {
        if (itemCount(list) < 3) return nullptr;
    }
    const CString* popup = getLocalPopupName();
    // A popup that is already open is left as it is, so this event does not toggle it shut.
    if (popup && findObject(*popup)) return nullptr;
    if (CError* error = runEvent("popup-toggle", args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CButton::onPopupToggleCheckRelease() {
    CDynListObject* list = mItemList.find();
    if (!list) return nullptr;
    CStringList texts;
    list->getItemTexts(0, texts);
    const std::int32_t count = texts.count();
    if (count > 2) return nullptr;
    std::int32_t next = getAttrInt("selected-item") + 1;
    // With two items this flips between them: selected 0 gives 1, and selected 1 gives 2, which
    // wraps to 0.
    if (next >= count) next = 0;
    // After the wrap, next can still reach count only when the list is empty; testing that first
    // keeps texts[0] from being read.
    if (next >= count || !isSelectableItem(*texts[next])) return nullptr;
    CAttrMap args;
    args.setInt("index", next);
    if (CError* error = runEvent("popup-result", args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CButton::onSharedAttrToggle() {
    CSharedAttribute* shared = mSharedAttribute.find();
    if (!shared) return nullptr;
    CAttrValue* value = shared->attributes().find(shared->getAttributeName());
    // A missing value counts as off, so the first toggle stores "true".
    const bool on = value && value->getBool(false);
    if (CError* error = shared->storeValue(on ? "false" : "true")) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// ---- drawing ----

std::int32_t CButton::pictureImage() { return mImageSetIndex; }

CError* CButton::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    // The base class goes first so that the picture is aligned within the updated area.
    if (CError* error = CFrame::handleViewAreaUpdate(total, clip)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (mIsPicture) placePicture();
    return nullptr;
}

void CButton::placePicture() {
    getAlignedImageCoords(pictureImage(), true, mPictureAlignH, mPictureAlignV, 1, mPicturePosition[0],
                          mPicturePosition[1]);
}

CError* CButton::handlePostLayout() {
    if (CError* error = CFrame::handlePostLayout()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return updateCompactSize();
}

// Publishes the picture's own size as "compact-width" and "compact-height"; buttons without a
// picture leave both attributes untouched.
CError* CButton::updateCompactSize() {
    if (!mIsPicture) return nullptr;
    double w = 0.0, h = 0.0;
    getImageSize(pictureImage(), true, w, h, false);
    if (CError* error = setAttrDouble("compact-width", w, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = setAttrDouble("compact-height", h, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Must run before render(), which draws the layers and the position gathered here without checking
// them again.
bool CButton::prepare() {
    if (!mIsPicture) return CFrame::prepare();
    // A state may have switched the range to an image of another size.
    placePicture();
    getImageLayers(mPictureLayers, pictureImage(), true, false, nullptr, 1.0);
    return true;
}

void CButton::render(CRenderJob* job) {
    // A picture button skips the base drawing altogether, so no frame appears behind the image.
    if (!mIsPicture) {
        CFrame::render(job);
        return;
    }
    drawImageLayers(job, mPictureLayers, mPicturePosition[0], mPicturePosition[1], 1, false, false);
}

}  // namespace qor
