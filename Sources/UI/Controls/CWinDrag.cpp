/*
 * Moves a window by absolute offsets: a press stores the start positions of pointer and window,
 * and each move adds the pointer's whole travel to the window's start, so no error builds up from
 * move to move. mDragging links the handlers; a press sets it only once window, pointer and a
 * refreshed origin are at hand. Each handler looks the window up anew rather than keeping a
 * pointer between events.
 */
#include "UI/Controls/CWinDrag.h"

#include "Core/CError.h"
#include "UI/CHIDInfo.h"

namespace qor {

CWinDrag::~CWinDrag() { mWindow.unbind(); }

CObject* CWinDrag::create() { return new CWinDrag(); }

CError* CWinDrag::init() {
    if (CError* error = CFrame::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    CView* root = getRootCView() ? getRootCView() : this;
    mWindow.bind(root, CString::empty, CString::empty, nullptr, "window");
    mWindow.setRequired(true);
    // Read once here, so a later change of the attribute does not reach this frame.
    mWindowDraggable = root->getAttrBool("is-window-draggable");
    return nullptr;
}

// On false, x and y keep their old values.
bool CWinDrag::pointer(double& x, double& y) {
    CHIDInfo* hid = getSharedMouseState();
    if (!hid) return false;
    x = hid->pointer.x;
    y = hid->pointer.y;
    return true;
}

CError* CWinDrag::onMousePress(CAttrMap& args) {
    if (CError* error = CFrame::onMousePress(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (!mWindowDraggable) return nullptr;
    CObject* window = mWindow.find();
    if (!window || !pointer(mStartMouse[0], mStartMouse[1])) return nullptr;
    // The window's published position may be stale since the last drag.
    if (CError* error = window->runEvent("update-window-origin")) return CError::add(error, QOR_ERR_LOC, getFullName());
    mDragging = true;
    mStartWindow[0] = window->getAttrDouble("actual-x");
    mStartWindow[1] = window->getAttrDouble("actual-y");
    return nullptr;
}

CError* CWinDrag::onMouseMove(CAttrMap& args) {
    // Without a running drag the move does not reach CFrame::onMouseMove either.
    if (!mDragging || !mWindowDraggable) return nullptr;
    // The window may close under a running drag: the drag ends with it.
    CObject* window = mWindow.find();
    double x = 0.0, y = 0.0;
    if (!window || !pointer(x, y)) {
        mDragging = false;
        return nullptr;
    }
    if (CError* error = CFrame::onMouseMove(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The command list may have closed the window as well.
    window = mWindow.find();
    if (!window) {
        mDragging = false;
        return nullptr;
    }
    // With the window at 300 and the press at 1000, a pointer now at 1040 gives x = 300 + 1040 -
    // 1000 = 340.
    if (CError* error = window->setAttrDouble("x", mStartWindow[0] + x - mStartMouse[0], false)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = window->setAttrDouble("y", mStartWindow[1] + y - mStartMouse[1], true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

CError* CWinDrag::onMouseRelease(CAttrMap& args) {
    if (CError* error = CFrame::onMouseRelease(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (!mWindowDraggable) return nullptr;
    mDragging = false;
    // Runs even if the press started no drag.
    if (CObject* window = mWindow.find()) {
        if (CError* error = window->runEvent("constrain-window")) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

}  // namespace qor
