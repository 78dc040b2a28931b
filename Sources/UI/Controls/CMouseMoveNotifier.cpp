/*
 * Relays the mouse events this view receives to as many as two other views. The onMouse overrides
 * only pick an index and hand it to forward, which runs the event under its own name on the parent
 * and then under a configured name on the target. init must run first: it decides whether there is
 * a parent to send to, reads the configured names and binds the target. The overrides do not call
 * CView's versions, so what CView does for these events does not happen here.
 */
#include "UI/Controls/CMouseMoveNotifier.h"

#include "Core/CError.h"

namespace qor {

namespace {

// The values index both kNames and mEventNames, so their order must match the rows of kNames:
// kMove is 6, and row 6 is "mouse-move". A new event needs a value and a row at the same position,
// and kEvents raised; a row left out would hold null pointers that init passes on as an attribute
// name.
enum Event : std::int32_t {
    kCancel, kCancelR, kEnter, kEnterTop, kExit, kExitTop, kMove, kPress, kPressR, kRelease, kReleaseR, kTopExit,
    kWheel, kXPress, kXRelease
};

// The mouse event and the attribute naming what it becomes on the target.
constexpr const char* kNames[CMouseMoveNotifier::kEvents][2] = {
    {"mouse-cancel", "mouse-cancel-event"},
    {"mouse-cancel-r", "mouse-cancel-r-event"},
    {"mouse-enter", "mouse-enter-event"},
    {"mouse-enter-top", "mouse-enter-top-event"},
    {"mouse-exit", "mouse-exit-event"},
    {"mouse-exit-top", "mouse-exit-top-event"},
    {"mouse-move", "mouse-move-event"},
    {"mouse-press", "mouse-press-event"},
    {"mouse-press-r", "mouse-press-r-event"},
    {"mouse-release", "mouse-release-event"},
    {"mouse-release-r", "mouse-release-r-event"},
    {"mouse-top-exit", "mouse-top-exit-event"},
    {"mouse-wheel", "mouse-wheel-event"},
    {"mouse-xbutton-press", "mouse-xbutton-press-event"},
    {"mouse-xbutton-release", "mouse-xbutton-release-event"},
};

}  // namespace

// Unbinds in the destructor body, while the CView part that the target was bound to still exists.
CMouseMoveNotifier::~CMouseMoveNotifier() { mTarget.unbind(); }

CObject* CMouseMoveNotifier::create() { return new CMouseMoveNotifier(); }

CError* CMouseMoveNotifier::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Read once here, so a later change of these attributes does not reach forward until init runs
    // again.
    for (std::int32_t i = 0; i < kEvents; ++i) mEventNames[i] = getAttrString(kNames[i][1]);
    mParent = getAttrBool("is-send-to-parent") ? getParentCView() : nullptr;
    mTarget.bind(this, CString::empty, CString::empty, nullptr, "target-view");
    return nullptr;
}

// The parent goes first, and an error from it ends the call before the target hears of the event.
// An event without a configured name, or a target that is not found, counts as success.
CError* CMouseMoveNotifier::forward(std::int32_t event, CAttrMap* args) {
    const CString name(kNames[event][0]);
    if (mParent) {
        CError* error = args ? mParent->runEvent(name, *args) : mParent->runEvent(name);
        if (error) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (mEventNames[event].isEmpty()) return nullptr;
    CView* target = mTarget.find();
    if (!target) return nullptr;
    CError* error = args ? target->runEvent(mEventNames[event], *args) : target->runEvent(mEventNames[event]);
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

CError* CMouseMoveNotifier::onMouseCancel() { return forward(kCancel, nullptr); }
CError* CMouseMoveNotifier::onMouseCancelR() { return forward(kCancelR, nullptr); }
CError* CMouseMoveNotifier::onMouseEnter() { return forward(kEnter, nullptr); }
CError* CMouseMoveNotifier::onMouseEnterTop() { return forward(kEnterTop, nullptr); }
CError* CMouseMoveNotifier::onMouseExit() { return forward(kExit, nullptr); }
CError* CMouseMoveNotifier::onMouseExitTop() { return forward(kExitTop, nullptr); }
// Distinct from onMouseExitTop: this one goes out as "mouse-top-exit" (row 11), the other as
// "mouse-exit-top" (row 5).
CError* CMouseMoveNotifier::onMouseTopExit() { return forward(kTopExit, nullptr); }
CError* CMouseMoveNotifier::onMouseMove(CAttrMap& args) { return forward(kMove, &args); }
CError* CMouseMoveNotifier::onMousePress(CAttrMap& args) { return forward(kPress, &args); }
CError* CMouseMoveNotifier::onMousePressR(CAttrMap& args) { return forward(kPressR, &args); }
CError* CMouseMoveNotifier::onMouseRelease(CAttrMap& args) { return forward(kRelease, &args); }
CError* CMouseMoveNotifier::onMouseReleaseR(CAttrMap& args) { return forward(kReleaseR, &args); }
CError* CMouseMoveNotifier::onMouseWheel(CAttrMap& args) { return forward(kWheel, &args); }
CError* CMouseMoveNotifier::onMouseXButtonPress(CAttrMap& args) { return forward(kXPress, &args); }
CError* CMouseMoveNotifier::onMouseXButtonRelease(CAttrMap& args) { return forward(kXRelease, &args); }

}  // namespace qor
