/*
 * Gives input events their default effect on a view: mouse events run the command list of the same
 * name, and entering or leaving also switches the "hover" state. Keyboard, focus, wheel,
 * extra-button and topmost-view events succeed without doing anything, which leaves them to
 * overriding classes. The handler table connects event names to these methods, and init copies the
 * dispatch flags from the attributes into members that the getters return. Errors travel back to
 * the caller with the view's full name added.
 */
#include "UI/CViewBaseCtlEvents.h"

namespace qor {

CError* CViewBaseCtlEvents::init() {
    // The lower layers go first, since they build the area and the parent links; a failure there
    // leaves the flags below at false.
    if (CError* error = CViewBaseState::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mClickThrough = getAttrBool("is-click-through");
    mFocusable = getAttrBool("is-focusable");
    mIntercepting = getAttrBool("is-intercepting");
    mInterceptingAllowChilds = getAttrBool("is-intercepting-allow-childs");
    mInterceptingHoverOther = getAttrBool("is-intercepting-hover-other");
    return nullptr;
}

// Keeps the member in step when the attribute changes after init. The other four flags have no
// handler in this class, so here they are read just once, in init.
CError* CViewBaseCtlEvents::attrIsClickThrough(CAttrValue& value) {
    mClickThrough = value.getBool(false);
    return nullptr;
}

// Adds this view's location to an error, which is why the mouse handlers can return the result
// unchanged.
CError* CViewBaseCtlEvents::runCommandList(const char* event, CAttrMap* args) {
    CError* error = runCommand(event, args);
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

CError* CViewBaseCtlEvents::dropKeyFocus() {
    // The root view names its window in the "window" attribute. Without a root or a window there
    // is no focus to drop, and that counts as success.
    CViewBasePlacement* root = getRootView();
    if (!root) return nullptr;
    CObject* window = findObject(root->getAttrString("window"));
    if (!window) return nullptr;
    CError* error = window->runEvent("focus-lost");
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

CError* CViewBaseCtlEvents::onMouseEnter() {
    // The commands run before the state changes, so they still see the view without "hover". If
    // they fail, the state is not set.
    if (CError* error = runCommandList("mouse-enter", nullptr)) return error;
    CError* error = setState("hover", false);
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

CError* CViewBaseCtlEvents::onMouseExit() {
    // Mirror of onMouseEnter: the commands run while "hover" is still set, and the state is
    // cleared once they have succeeded.
    if (CError* error = runCommandList("mouse-exit", nullptr)) return error;
    CError* error = unsetState("hover", false);
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

CError* CViewBaseCtlEvents::onMouseCancel() { return runCommandList("mouse-cancel", nullptr); }
CError* CViewBaseCtlEvents::onMouseCancelR() { return runCommandList("mouse-cancel-r", nullptr); }
// Events that carry data hand their argument map on to the commands; enter, exit and cancel pass
// null because they have none.
CError* CViewBaseCtlEvents::onMouseMove(CAttrMap& args) { return runCommandList("mouse-move", &args); }
CError* CViewBaseCtlEvents::onMousePress(CAttrMap& args) { return runCommandList("mouse-press", &args); }
CError* CViewBaseCtlEvents::onMousePressR(CAttrMap& args) { return runCommandList("mouse-press-r", &args); }
CError* CViewBaseCtlEvents::onMouseRelease(CAttrMap& args) { return runCommandList("mouse-release", &args); }
CError* CViewBaseCtlEvents::onMouseReleaseR(CAttrMap& args) { return runCommandList("mouse-release-r", &args); }

CError* CViewBaseCtlEvents::onBlur() { return nullptr; }
CError* CViewBaseCtlEvents::onFocus(CAttrMap&) { return nullptr; }
CError* CViewBaseCtlEvents::onKeyPress(CAttrMap&) { return nullptr; }
CError* CViewBaseCtlEvents::onKeyRelease(CAttrMap&) { return nullptr; }
CError* CViewBaseCtlEvents::onMouseEnterTop() { return nullptr; }
CError* CViewBaseCtlEvents::onMouseExitTop() { return nullptr; }
CError* CViewBaseCtlEvents::onMouseTopExit() { return nullptr; }
CError* CViewBaseCtlEvents::onMouseWheel(CAttrMap&) { return nullptr; }
CError* CViewBaseCtlEvents::onMouseXButtonPress(CAttrMap&) { return nullptr; }
CError* CViewBaseCtlEvents::onMouseXButtonRelease(CAttrMap&) { return nullptr; }

void CViewBaseCtlEvents::initHandlerTable(CHandlerTable* table) {
    // The base layer registers its handlers in the same table. Below, the macro ending in ARGS
    // goes with methods that take an argument map and the plain one with methods that take
    // nothing, so a changed signature needs a changed macro.
    CViewBaseState::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "is-click-through", CViewBaseCtlEvents, attrIsClickThrough);
    QOR_EVENT_HANDLER(table, "blur", CViewBaseCtlEvents, onBlur);
    QOR_EVENT_HANDLER_ARGS(table, "focus", CViewBaseCtlEvents, onFocus);
    QOR_EVENT_HANDLER_ARGS(table, "key-press", CViewBaseCtlEvents, onKeyPress);
    QOR_EVENT_HANDLER_ARGS(table, "key-release", CViewBaseCtlEvents, onKeyRelease);
    QOR_EVENT_HANDLER(table, "mouse-cancel", CViewBaseCtlEvents, onMouseCancel);
    QOR_EVENT_HANDLER(table, "mouse-cancel-r", CViewBaseCtlEvents, onMouseCancelR);
    QOR_EVENT_HANDLER(table, "mouse-enter", CViewBaseCtlEvents, onMouseEnter);
    QOR_EVENT_HANDLER(table, "mouse-enter-top", CViewBaseCtlEvents, onMouseEnterTop);
    QOR_EVENT_HANDLER(table, "mouse-exit", CViewBaseCtlEvents, onMouseExit);
    QOR_EVENT_HANDLER(table, "mouse-exit-top", CViewBaseCtlEvents, onMouseExitTop);
    QOR_EVENT_HANDLER(table, "mouse-top-exit", CViewBaseCtlEvents, onMouseTopExit);
    QOR_EVENT_HANDLER_ARGS(table, "mouse-move", CViewBaseCtlEvents, onMouseMove);
    QOR_EVENT_HANDLER_ARGS(table, "mouse-press", CViewBaseCtlEvents, onMousePress);
    QOR_EVENT_HANDLER_ARGS(table, "mouse-press-r", CViewBaseCtlEvents, onMousePressR);
    QOR_EVENT_HANDLER_ARGS(table, "mouse-release", CViewBaseCtlEvents, onMouseRelease);
    QOR_EVENT_HANDLER_ARGS(table, "mouse-release-r", CViewBaseCtlEvents, onMouseReleaseR);
    QOR_EVENT_HANDLER_ARGS(table, "mouse-wheel", CViewBaseCtlEvents, onMouseWheel);
    QOR_EVENT_HANDLER_ARGS(table, "mouse-xbutton-press", CViewBaseCtlEvents, onMouseXButtonPress);
    QOR_EVENT_HANDLER_ARGS(table, "mouse-xbutton-release", CViewBaseCtlEvents, onMouseXButtonRelease);
}

}  // namespace qor
