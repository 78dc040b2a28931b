/*
 * Keeps what the windows of one tree share: the list of registered windows and which are blocked
 * by a modal one, the hover chain, hint, key focus and cursor state, update timers grouped by
 * period, and the image layers scaled for drawing. Windows and views are recorded by full name and
 * looked up again when needed, so a released one comes back as null. Closes requested while the
 * modal pump dispatches an event are queued and run after it. For images, drawImageLayer() fills
 * or queues records, and prepareImageLayers() must follow to scale the queued layers and recycle
 * the records.
 */
#include "UI/CWindowSharedData.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Core/Application.h"
#include "Core/CAttrMap.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Platform/MonotonicClock.h"
#include "Platform/WindowSystem.h"
#include "UI/CLayerBlit.h"
#include "UI/CSectorMap.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowOpener.h"
#include "UI/CWindowRenderer.h"

namespace qor {

namespace {

// Callers use the result without a null check, so a window passed here must still hang under its
// root view.
CObject* rootViewOf(CWindowRenderer* window) { return window->getParent(); }

}  // namespace

CWindowSharedData::CWindowSharedData() : keyFocusHolder(this) {}

CObject* CWindowSharedData::create() { return new CWindowSharedData(); }

CError* CWindowSharedData::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

CError* CWindowSharedData::initChilds() {
    if (CError* error = CObject::initChilds()) return located(error);
    // Bound by path here and fetched with get() at each close; closeWindow() reports an error when
    // it finds no closer.
    windowCloser.bind(this, ".window-closer");
    updateUiTime();
    return nullptr;
}

double CWindowSharedData::updateUiTime() {
    const auto now = static_cast<std::int64_t>(platform::monotonicNanos());
    // Nanoseconds since the start time become seconds: a difference of 1500000000 gives 1.5.
    uiTime = static_cast<double>(now - getStartTime()) * 1e-9;
    return uiTime;
}

// The desktop is published as a pointer attribute of the tree's root. The result is null without a
// root, and callers here check it before use.
platform::WindowSystem* CWindowSharedData::getWindowSystem() {
    CObject* root = getRoot();
    return root ? static_cast<platform::WindowSystem*>(root->getAttrPointer("WindowSystemPtr")) : nullptr;
}

// Dispatches up to `n` events, then runs the closes put off meanwhile. The result tells whether a
// registered window is still open and not closing; a blocking call that dispatched nothing returns
// false whatever is open. A nested call from a handler dispatches nothing and returns true. With
// `n` at 0 or without a desktop, just the window check is made.
bool CWindowSharedData::runModalEvents(bool block, std::int32_t n) {
    if (isModalDispatching) return true;
    platform::WindowSystem* system = getWindowSystem();
    if (n > 0 && system) {
        std::int32_t dispatched = 0;
        // A blocking pump waits for its first event, but never without end:
        // the operation that pumps has work of its own to go back to.
        double wait = block ? kModalWaitSeconds : 0.0;
        while (dispatched < n) {
            // While this is set, closeWindow() queues its window instead of closing it under the
            // handler that is running. It must be cleared again before runPutOffCloses(), or the
            // closes run there would go straight back into the queue.
            isModalDispatching = true;
            const bool ran = system->dispatchNext(wait);
            isModalDispatching = false;
            if (!ran) break;
            ++dispatched;
            // The first call alone may wait: a blocking pump with n = 3 waits for one event, then
            // takes up to two more that are already there.
            wait = 0.0;
        }
        runPutOffCloses();
        if (block && dispatched == 0) return false;
    }
    for (const CString* name : windowList) {
        // A window whose close waits for the pump is as good as closed.
        if (CWindowRenderer* window = findWindow(*name); window && !window->isClosing) return true;
    }
    return false;
}

// ---- update timers

CUpdateTimerGroup* CWindowSharedData::findTimerGroup(std::int32_t periodMs) {
    auto* node = updateTimerGroups.find(periodMs);
    return node ? node->value : nullptr;
}

// Timers of the same period share one group, made as a child when the first of them arrives. A
// timer must keep its period while it is added, because removeUpdateTimer() finds the group by
// asking for the period again.
CError* CWindowSharedData::addUpdateTimer(CUpdateTimer* timer) {
    const std::int32_t period = timer->getPeriod();
    CUpdateTimerGroup* group = findTimerGroup(period);
    if (!group) {
        CAttrMap attrs;
        attrs.setInt("interval", period);
        CUpdateTimerGroup* made = nullptr;
        if (CError* error = createChild(made, "ui:update-timer-group", "group-timer", true, nullptr, &attrs)) {
            return located(error);
        }
        group = made;
        updateTimerGroups.findOrInsert(period)->value = group;
    }
    group->addTimer(timer);
    return nullptr;
}

void CWindowSharedData::removeUpdateTimer(CUpdateTimer* timer) {
    auto* node = updateTimerGroups.find(timer->getPeriod());
    if (!node) return;
    CUpdateTimerGroup* group = node->value;
    group->removeTimer(timer);
    if (group->timerCount() > 0) return;
    // The group leaves the map before it is released, so a timer of this period added from now on
    // gets a new group rather than the dying one.
    updateTimerGroups.erase(node);
    // A group is not freed under its own running tick pass.
    if (group->isTicking()) {
        group->postReleaseChild();
    } else {
        group->release();
    }
}

// ---- windows

CWindowRenderer* CWindowSharedData::findWindow(const CString& path) {
    // The cast turns an object of another type into null, so a name that no longer leads to a
    // window is treated like an empty one.
    return path.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(findObject(path));
}

// Stricter than findWindow(): the first name that fails the lookup ends the call with an error.
// The output keeps the order of the window list, on which the choice of the modal window and the
// order of closing depend.
CError* CWindowSharedData::resolveWindows(CPoolList<CWindowRenderer*>& windows) {
    for (const CString* name : windowList) {
        CWindowRenderer* window = nullptr;
        if (CError* error = findObjectChecked(*name, window)) return located(error);
        windows.append(window);
    }
    return nullptr;
}

// Appending keeps the list in order of registration. The window must already be findable by its
// full name, since the blocking update resolves the whole list including this entry.
CError* CWindowSharedData::registerWindow(CWindowRenderer* window) {
    windowList.append(window->getFullName());
    if (CError* error = updateWindowBlocking()) return located(error);
    return nullptr;
}

// Call this while the window still has its name and place in the tree: the list entry is matched
// by name, and the main window record by looking the window up. Blocking is worked out anew after
// the removal, so windows that a closing modal window held blocked get their input back.
CError* CWindowSharedData::unregisterWindow(CWindowRenderer* window) {
    const CString& name = window->getFullName();
    for (std::int32_t i = 0; i < windowList.count(); ++i) {
        if (*windowList[i] == name) {
            windowList.removeItem(i);
            break;
        }
    }
    if (CError* error = updateWindowBlocking()) return located(error);
    // The window that ends the process is the host's to close: neither an
    // embedded editor nor the test host's own window may take it down.
    if (findWindow(mainWindowPath) == window) mainWindowPath = CString();
    return nullptr;
}

CError* CWindowSharedData::updateWindowBlocking() {
    CPoolList<CWindowRenderer*> windows;
    if (CError* error = resolveWindows(windows)) return located(error);
    std::int32_t modal = -1;
    for (std::int32_t i = 0; i < windows.count; ++i) {
        // The loop runs on to the end, so with several modal windows the one registered last
        // decides.
        if (rootViewOf(windows[i])->getAttrBool("is-modal-window")) modal = i;
    }
    const CString modalRoot = modal >= 0 ? rootViewOf(windows[modal])->getFullName() : CString();
    for (std::int32_t i = 0; i < windows.count; ++i) {
        CObject* root = rootViewOf(windows[i]);
        // Free are the modal window itself and windows opened from below its root. With windows A,
        // B (modal) and C under B, A gets 1 while B and C get 0. Without a modal window
        // `modalRoot` is empty and is never compared.
        const bool free = modal < 0 || i == modal || root->isDescendantOf(modalRoot);
        const std::int32_t blocked = free ? 0 : 1;
        // The input paths read the renderer's value, the views their root's.
        if (CError* error = root->setAttrInt("is-blocked", blocked, true)) return located(error);
        if (CError* error = windows[i]->setAttrInt("is-blocked", blocked, true)) return located(error);
    }
    // The hint and the hovered views may lie in a window that just lost its
    // input; the next pointer move finds them again.
    if (CError* error = changeHintView(nullptr, nullptr)) return located(error);
    if (CError* error = setTopView(nullptr)) return located(error);
    return nullptr;
}

void CWindowSharedData::runPutOffCloses() {
    CStringList closes;
    // The queue is copied and emptied first, because a close run below may append to it; such an
    // entry stays for a later run instead of changing the list being walked.
    closes.assign(putOffCloses);
    putOffCloses.clear();
    for (const CString* name : closes) {
        // The caller of the pump cannot take an error; the log gets it.
        if (CWindowRenderer* window = findWindow(*name)) CError::printAndDestroy(closeWindow(window));
    }
    // Taken after the loop above, so window closes that loop puts off are still run in this call.
    closes.assign(putOffWindowCloses);
    putOffWindowCloses.clear();
    for (const CString* name : closes) {
        if (CWindowRenderer* window = findWindow(*name)) {
            CError::printAndDestroy(window->runEvent("perform-close-window"));
        }
    }
}

void CWindowSharedData::putOffWindowClose(CWindowRenderer* window) {
    const CString& name = window->getFullName();
    for (const CString* waiting : putOffWindowCloses) {
        // One entry per window is enough; a second would send "perform-close-window" again if the
        // window were still there.
        if (*waiting == name) return;
    }
    putOffWindowCloses.append(name);
}

CError* CWindowSharedData::requestPopup(const CString& ownerPath, const CString& tag, const CString& name,
                                        const CAttrMap& params, const CString& closedName, bool showErrors) {
    CWindowOpener* opener = nullptr;
    if (CError* error = findObjectChecked(CString(".window-opener"), opener)) return located(error);
    CError* error = opener->requestOpen(ownerPath, tag, name, params, closedName, showErrors);
    return error ? located(error) : nullptr;
}

// Closes a window together with the windows opened from below its root, by handing them to the
// closer as one queue. During a modal dispatch the request is just noted and null returned, so a
// null result does not mean that the window has gone.
CError* CWindowSharedData::closeWindow(CWindowRenderer* window) {
    if (isModalDispatching) {
        // Once, however often it is asked meanwhile.
        const CString& name = window->getFullName();
        for (const CString* waiting : putOffCloses) {
            if (*waiting == name) return nullptr;
        }
        putOffCloses.append(name);
        return nullptr;
    }
    CWindowCloser* closer = windowCloser.get();
    if (!closer) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CWindowSharedData_closeWindow_NoCloser No window closer to close '%1'.",
                           window->getFullName());
    }
    const std::int32_t queueId = closer->newCloseQueue(window->getFullName());
    const CString closingRoot = rootViewOf(window)->getFullName();
    CPoolList<CWindowRenderer*> windows;
    if (CError* error = resolveWindows(windows)) return located(error);
    // Modal windows answer first, the newest first; then the others.
    for (const bool modalPass : {true, false}) {
        for (std::int32_t i = windows.count - 1; i >= 0; --i) {
            CObject* root = rootViewOf(windows[i]);
            if (!root->isSelfOrDescendantOf(closingRoot)) continue;
            // For a list of W, a modal M and a plain P, both under W, closing W queues M in the
            // first pass, then P and W in the second. Walking backwards puts a window behind those
            // opened from it later.
            if (root->getAttrBool("is-modal-window") != modalPass) continue;
            closer->addWindowToQueue(queueId, root->getFullName());
        }
    }
    if (CError* error = closer->startClose(queueId)) return located(error);
    return nullptr;
}

// ---- records

void CWindowSharedData::setMainWindow(CWindowRenderer* window) {
    mainWindowPath = window ? window->getFullName() : CString();
}

// Null for both arguments ends the record, after which findViewUnderMouse() looks at nothing but
// the window it is given.
void CWindowSharedData::setPopup(CObject* opener, CWindowRenderer* popup) {
    popupOpenerPath = opener ? opener->getFullName() : CString();
    popupWindowPath = popup ? popup->getFullName() : CString();
}

void CWindowSharedData::setLastPressedWindow(CWindowRenderer* window) {
    lastPressedWindowPath = window ? window->getFullName() : CString();
}

// Takes a snapshot that wasCoveredAtPress() answers from, so a window raised after the press still
// counts as covered. The main window, popups and windows without a surface of their own are left
// out and thus report false.
void CWindowSharedData::noteCoveredAtPress() {
    coveredAtPress.clear();
    for (const CString* path : windowList) {
        CWindowRenderer* window = findWindow(*path);
        if (!window || window->isMainWindow || window->isPopupWindow || !window->platformWindow) continue;
        if (window->platformWindow->isCovered()) coveredAtPress.append(*path);
    }
}

bool CWindowSharedData::wasCoveredAtPress(CWindowRenderer* window) const {
    for (const CString* path : coveredAtPress) {
        if (*path == window->getFullName()) return true;
    }
    return false;
}

CWindowRenderer* CWindowSharedData::findMainWindow() { return findWindow(mainWindowPath); }

CWindowRenderer* CWindowSharedData::findPopupWindow() { return findWindow(popupWindowPath); }

CView* CWindowSharedData::findPopupRootView() {
    CWindowRenderer* popup = findPopupWindow();
    return popup ? dynamic_cast<CView*>(rootViewOf(popup)) : nullptr;
}

CWindowRenderer* CWindowSharedData::findLastPressedWindow() { return findWindow(lastPressedWindowPath); }

CWindowRenderer* CWindowSharedData::findWindowByUniqueName(const CString& name) {
    for (const CString* path : windowList) {
        CWindowRenderer* window = findWindow(*path);
        // Compares the attribute of the root view, not the renderer's own `uniqueName` field. The
        // first match in registration order wins.
        if (window && rootViewOf(window)->getAttrString("unique-name") == name) return window;
    }
    return nullptr;
}

// ---- hover, hint, key focus and cursor

namespace {

// Neither the view nor a view above it is disabled.
bool isEnabledView(CView* view) {
    // A null view would count as enabled, so callers test for null themselves.
    for (CView* v = view; v; v = v->getParentCView()) {
        if (v->isDisabled()) return false;
    }
    return true;
}

// Null becomes the empty name, which findView() and findWindow() turn back into null; the path
// records can thus hold "nothing" without a separate flag.
CString nameOf(CObject* object) { return object ? object->getFullName() : CString(); }

}  // namespace

// Finds the view at the recorded pointer position. An open popup under the pointer comes first,
// even when `window` is null or blocked; elsewhere `window` is searched unless it is blocked. Null
// also covers a window without a root area or sector map.
CView* CWindowSharedData::findViewUnderMouse(CWindowRenderer* window, bool hintMode, bool skipClickThrough) {
    const double x = hidInfo.pointer.x;
    const double y = hidInfo.pointer.y;
    platform::PointRect rect;
    CWindowRenderer* searched = findPopupWindow();
    if (searched) {
        searched->getScreenRect(rect);
        // Left and top edges belong to the popup, right and bottom do not: at x = 100 with width
        // 50, 100 is inside and 150 outside.
        const bool onPopup = rect.x <= x && x < rect.x + rect.w && rect.y <= y && y < rect.y + rect.h;
        if (!onPopup) searched = nullptr;
    }
    if (!searched) {
        if (!window || window->getAttrBool("is-blocked")) return nullptr;
        searched = window;
        searched->getScreenRect(rect);
    }
    CView* root = searched->rootView;
    CViewArea* area = root ? root->getArea() : nullptr;
    if (!area || !searched->sectorMap) return nullptr;
    const double scale = searched->getPixelScale();
    // The pointer and `rect` are in points, the borders and the sector map in pixels. At scale 2 a
    // border of 4 pixels is 2 points wide, and a pointer 30 points into the window is looked up at
    // pixel 60.
    const double perPixel = 1.0 / scale;
    // On the inner border line is outside.
    if (!(x > rect.x + area->get(CViewArea::kInnerBorderLeft) * perPixel &&
          y > rect.y + area->get(CViewArea::kInnerBorderTop) * perPixel &&
          x < rect.x + rect.w - area->get(CViewArea::kInnerBorderRight) * perPixel &&
          y < rect.y + rect.h - area->get(CViewArea::kInnerBorderBottom) * perPixel)) {
        return nullptr;
    }
    return searched->sectorMap->findViewAt(hintMode, skipClickThrough, (x - rect.x) * scale, (y - rect.y) * scale);
}

CView* CWindowSharedData::findView(const CString& path) {
    return path.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(path));
}

// Moves the hover to `view`, or away from all views for null. A call made by a handler during a
// pass is kept by name, the latest replacing earlier ones, and runs when the pass is over. If both
// fail, the first pass's error is returned and the later one logged.
CError* CWindowSharedData::setTopView(CView* view) {
    if (isTopViewDispatching) {
        isTopViewPending = true;
        pendingTopViewPath = nameOf(view);
        return nullptr;
    }
    if (hoverChain.count() == 0 && !view) return nullptr;
    CError* error = runTopViewPass(view);
    // A failed handler must not leave hover stuck: the pass is over either
    // way, and what was asked during it still applies.
    isTopViewDispatching = false;
    if (isTopViewPending) {
        isTopViewPending = false;
        CError* pending = setTopView(findView(pendingTopViewPath));
        if (error) {
            CError::printAndDestroy(pending);
        } else {
            error = pending;
        }
    }
    return error ? located(error) : nullptr;
}

// Compares the old chain, from top view up to root, with the new one and sends the difference.
// From [A, P, R] to B under P: A gets "mouse-exit", B "mouse-enter", P and R "mouse-top-exit",
// then A "mouse-exit-top" and B "mouse-enter-top".
CError* CWindowSharedData::runTopViewPass(CView* view) {
    CView* oldTop = hoverChain.count() > 0 ? findView(*hoverChain[0]) : nullptr;
    if (hoverChain.count() > 0 && oldTop == view) return nullptr;
    // Cleared by setTopView(), not here, so that the early error returns below need no clean-up.
    isTopViewDispatching = true;
    const CString oldTopName = nameOf(oldTop);
    const CString topName = nameOf(view);

    CStringList oldChain;
    oldChain.assign(hoverChain);
    CStringList newChain;
    CStringList entered;
    for (CView* v = view; v; v = v->getParentCView()) {
        const CString& name = v->getFullName();
        newChain.append(name);
        bool stays = false;
        for (std::int32_t i = 0; i < oldChain.count(); ++i) {
            if (*oldChain[i] == name) {
                oldChain.removeItem(i);
                stays = true;
                break;
            }
        }
        // A disabled view joins the chain but gets no "mouse-enter".
        if (!stays && isEnabledView(v)) entered.append(name);
    }
    CStringList exited;
    for (const CString* name : oldChain) {
        if (!findView(*name)) continue;
        bool wasEntered = false;
        for (std::int32_t i = 0; i < entered.count(); ++i) {
            if (*entered[i] == *name) {
                entered.removeItem(i);
                wasEntered = true;
                break;
            }
        }
        if (!wasEntered) exited.append(*name);
    }
    // Stored before the first event goes out, so after a failing handler the next pass compares
    // against the new chain, not the old one.
    hoverChain.assign(newChain);

    // Names are resolved at each step: a handler may release views.
    auto send = [this](const CString& name, const char* event) -> CError* {
        CView* v = findView(name);
        CError* error = v ? v->runEvent(event) : nullptr;
        return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
    };
    for (const CString* name : exited) {
        if (CError* error = send(*name, "mouse-exit")) return error;
    }
    for (const CString* name : entered) {
        if (CError* error = send(*name, "mouse-enter")) return error;
    }
    // Index 0 is the new top view itself; the views above it learn that they are not on top,
    // including those that were in the chain before.
    for (std::int32_t i = 1; i < newChain.count(); ++i) {
        if (CError* error = send(*newChain[i], "mouse-top-exit")) return error;
    }
    // The pointers are just compared, never followed, since a handler above may have released
    // either view; the events go by name.
    if (oldTop != view) {
        if (CError* error = send(oldTopName, "mouse-exit-top")) return error;
        if (CError* error = send(topName, "mouse-enter-top")) return error;
    }
    return nullptr;
}

// Records the view whose hint is shown and updates the status text. With a null view and no
// window, the window of the last hint is used, so that its text is emptied.
CError* CWindowSharedData::changeHintView(CView* view, CWindowRenderer* window) {
    if (findView(hintViewPath) == view) return nullptr;
    hintViewPath = nameOf(view);
    if (view && !window) window = view->getWindow();
    if (!window) window = findWindow(hintWindowPath);
    if (!window) return nullptr;
    hintWindowPath = window->getFullName();
    if (CError* error = setHintView()) return located(error);
    return nullptr;
}

CError* CWindowSharedData::setHintView() {
    CWindowRenderer* window = findWindow(hintWindowPath);
    if (!window) return nullptr;
    CObject* root = rootViewOf(window);
    CString statusPath(".");
    statusPath += root->getAttrString("window-status-path");
    CObject* status = root->findObject(statusPath);
    if (!status) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CWindowSharedData_setHintView_NoWinStatus Unable to find window status object.");
    }
    CString text;
    // The nearest hint up the chain is shown, so a view without one shows that of the view around
    // it. With none at all the title is set to empty text.
    for (CView* v = findView(hintViewPath); v; v = v->getParentCView()) {
        const CString& hint = v->getAttrString("hint");
        if (!hint.isEmpty()) {
            text = hint;
            break;
        }
    }
    if (CError* error = status->setAttribute("title", text, true)) return located(error);
    return nullptr;
}

// Moves the key focus, or clears it for null. Records and the holder change first, then "blur" and
// "focus" run, so a handler that asks for the focus already sees the new state, and asking again
// for the same view ends at once.
CError* CWindowSharedData::setKeyFocus(CView* view, bool isTab) {
    CView* old = findView(keyFocusViewPath);
    if (view == old) return nullptr;
    CWindowRenderer* oldWindow = old ? old->getWindow() : nullptr;
    CWindowRenderer* newWindow = view ? view->getWindow() : nullptr;

    bool blur = false;
    bool registered = false;
    for (const CString* name : windowList) {
        // Blur and release apply just when the window that had the focus is still in the list;
        // otherwise the old record is simply replaced.
        if (!keyFocusWindowPath.isEmpty() && *name == keyFocusWindowPath) registered = true;
    }
    if (registered && old) {
        blur = isEnabledView(old);
        keyFocusHolder.release(oldWindow);
    }
    bool accepted = false;
    if (view && view->isFocusable() && isEnabledView(view)) {
        keyFocusViewPath = view->getFullName();
        if (newWindow) keyFocusHolder.acquire(newWindow, newWindow->contentSurface);
        accepted = true;
    } else {
        // A view that is disabled, lies under a disabled one or takes no focus still costs the old
        // view its focus; nobody holds it afterwards.
        keyFocusViewPath = CString();
    }
    keyFocusWindowPath = nameOf(newWindow);

    if (blur) {
        if (CError* error = old->runEvent("blur")) return located(error);
    }
    if (accepted) {
        CAttrMap args;
        args.setInt("is-tab", isTab ? 1 : 0);
        if (CError* error = view->runEvent("focus", args)) return located(error);
    }
    return nullptr;
}

// Hides are counted, so nested callers need not know of each other: hide, hide, show, show gives
// 1, 2, 1, 0. The desktop is called at the first and the last step, because `isCursorHidden` lets
// through changes of state alone.
void CWindowSharedData::showCursor(bool show) {
    CHIDInfo& hid = hidInfo;
    if (show) {
        if (hid.cursorHideCount <= 0) {
            CConsole::printAboutObject("ERROR: Number of cursor hide/show calls mismatch", getFullName());
        }
        --hid.cursorHideCount;
    } else {
        ++hid.cursorHideCount;
    }
    platform::WindowSystem* system = getWindowSystem();
    if (hid.cursorHideCount == 0 && hid.isCursorHidden) {
        if (system) system->unhideCursor();
        hid.isCursorHidden = false;
    } else if (hid.cursorHideCount > 0 && !hid.isCursorHidden) {
        if (system) system->hideCursor();
        hid.isCursorHidden = true;
    }
}

// Drops however many hides are outstanding in one step, where showCursor(true) takes back one.
void CWindowSharedData::showCursorForced() {
    CHIDInfo& hid = hidInfo;
    if (hid.cursorHideCount <= 0) return;
    CConsole::printAboutObject("Cursor is hidden in showCursorForced()", getFullName());
    if (hid.isCursorHidden) {
        if (platform::WindowSystem* system = getWindowSystem()) system->unhideCursor();
    }
    hid.cursorHideCount = 0;
    hid.isCursorHidden = false;
}

// ---- image-layer preparation ----

CWindowSharedData::~CWindowSharedData() { releaseImageLayerCaches(); }

namespace {

// A missing colour draws the layer white, as a colour without a ramp does.
const CColor& colorOrWhite(const CColor* color) {
    // Pool threads get here too; C++ builds a local static once even when several arrive together.
    static const CColor white;
    return color ? *color : white;
}

}  // namespace

CError* CWindowSharedData::CPrepareThread::run() {
    while (mOwner->prepareNextLayer(mCache)) {
    }
    return nullptr;
}

void CWindowSharedData::releaseImageLayerCaches() {
    for (CScaleCache* cache : mScaleCaches) {
        // Built by placement new in an allocator block, so the destructor is called first and the
        // block freed after it. The same holds for the chunks below, whose records are all
        // constructed when the chunk is made.
        cache->~CScaleCache();
        CQorMemAllocator::free(cache);
    }
    mScaleCaches.clear();
    for (CLayerBlit* chunk : mBlitChunks) {
        std::destroy_n(chunk, kBlitChunkRecords);
        CQorMemAllocator::free(chunk);
    }
    mBlitChunks.clear();
    mBlitCapacity = 0;
    // Both lists run through the freed chunks, so they must be emptied along with them; records
    // handed out earlier are invalid from here on.
    mFreeBlits = mUsedBlits = mUsedBlitsTail = nullptr;
}

// Hands out a record from the free list, adding a chunk when that is empty. The record is not
// reset and may carry values of an earlier use. Null means no memory, which drawImageLayer()
// accepts.
CLayerBlit* CWindowSharedData::takeBlitRecord() {
    if (!mFreeBlits) {
        void* block = CQorMemAllocator::alloc(sizeof(CLayerBlit) * kBlitChunkRecords);
        if (!block) return nullptr;
        auto* chunk = static_cast<CLayerBlit*>(block);
        for (std::int32_t i = 0; i < kBlitChunkRecords; ++i) {
            CLayerBlit* record = new (chunk + i) CLayerBlit();
            record->next = mFreeBlits;
            mFreeBlits = record;
        }
        mBlitChunks.append(chunk);
        mBlitCapacity += kBlitChunkRecords;
    }
    CLayerBlit* record = mFreeBlits;
    mFreeBlits = record->next;
    record->next = mUsedBlits;
    // Records go in at the front, so the first one stays the tail; prepareImageLayers() needs it
    // to return the whole list in one step.
    if (!mUsedBlits) mUsedBlitsTail = record;
    mUsedBlits = record;
    return record;
}

CWindowSharedData::CScaleCache* CWindowSharedData::findScaleCache(double scale) {
    for (CScaleCache* cache : mScaleCaches) {
        // Scales are compared exactly, so two values differing in the last bit get separate
        // caches.
        if (cache->scale == scale) return cache;
    }
    void* block = CQorMemAllocator::alloc(sizeof(CScaleCache));
    if (!block) return nullptr;
    auto* cache = new (block) CScaleCache();
    cache->scale = scale;
    mScaleCaches.append(cache);
    return cache;
}

// Encoded layers and those already scaled are bound at once; others wait for prepareImageLayers().
// The results are read without the lock, so this must not run while helpers are preparing layers.
void CWindowSharedData::drawImageLayer(CLayerBlit* record, CImageLayer* layer, const CColor* color,
                                       bool ignoreColorOpacity, double opacity, double scale) {
    if (!record || !layer) return;
    if (layer->encoded) {
        record->prepare(*layer, colorOrWhite(color), ignoreColorOpacity, opacity);
        return;
    }
    CScaleCache* cache = findScaleCache(scale);
    if (!cache) {
        record->alpha = 0;  // out of memory: this frame draws the layer nowhere
        return;
    }
    if (const auto* done = cache->rescaled.find(layer)) {
        record->prepare(*done->value, colorOrWhite(color), ignoreColorOpacity, opacity);
        return;
    }
    // Draws nothing until prepared. The colour is kept as a pointer and has to stay alive until
    // prepareImageLayers() has run.
    record->alpha = 0;
    record->pendingOpacity = opacity;
    record->pendingColor = color;
    record->pendingIgnoreColorOpacity = ignoreColorOpacity;
    // Records of the same layer share one entry, so the layer is scaled once for all of them.
    cache->pending.findOrInsert(layer)->value.append(record);

    const std::int64_t sourcePixels = std::int64_t{layer->width} * layer->height;
    // At the layer's own scale there is no resampling to estimate, so just the pixel count is
    // added.
    if (scale == layer->scale) {
        cache->outputPixels += sourcePixels;
        return;
    }
    const CImageLayerData::ScaledGeometry g = layer->computeScaledGeometry(scale);
    const std::int64_t outputPixels = std::int64_t{g.width} * g.height;
    cache->outputPixels += outputPixels;
    // The larger side sets the cost: 100 × 100 scaled to 200 × 200 with depth 4 adds 40000 × 4 =
    // 160000.
    cache->weightedPixels += std::max(sourcePixels, outputPixels) * layer->depth;
}

// Takes one layer off the queue, scales it and fills its waiting records. The lock covers the maps
// but not the scaling, so threads can scale different layers at the same time.
bool CWindowSharedData::prepareNextLayer(CScaleCache* cache) {
    os_unfair_lock_lock(&mPrepareLock);
    auto* entry = cache->pending.first();
    if (!entry) {
        os_unfair_lock_unlock(&mPrepareLock);
        return false;
    }
    CImageLayer* layer = const_cast<CImageLayer*>(entry->key);
    // Copied because erasing the entry ends the list it holds. With the entry gone, no other
    // thread can take the same layer or its records.
    CPoolList<CLayerBlit*> records;
    for (CLayerBlit* record : entry->value) records.append(record);
    // Counted before the erase: with 2 entries one remains and the caller goes on, with 1 it can
    // stop without another look.
    const bool more = cache->pending.count() >= 2;
    cache->pending.erase(entry);
    os_unfair_lock_unlock(&mPrepareLock);

    CImageLayerData* copy = layer->getScaled(cache->scale);
    if (copy) {
        os_unfair_lock_lock(&mPrepareLock);
        cache->rescaled.findOrInsert(layer)->value = copy;
        os_unfair_lock_unlock(&mPrepareLock);
    }
    // Without memory for the copy the raw layer is bound, which draws
    // nothing; the next frame asks again.
    const CImageLayerData& source = copy ? *copy : *layer;
    for (CLayerBlit* record : records) {
        record->prepare(source, colorOrWhite(record->pendingColor), record->pendingIgnoreColorOpacity,
                        record->pendingOpacity);
    }
    return more;
}

// Helpers for one scale, besides the UI thread, which takes a layer itself; hence one less than
// `pending` at most. With 20000 output and 80000 weighted pixels, 1820000 × 1.25e-6 = 2.275 rounds
// to 2, and with 2 layers pending 1 helper remains.
std::int32_t CWindowSharedData::prepareWorkerCount(std::int64_t outputPixels, std::int64_t weightedPixels,
                                                   std::int32_t maxThreads, std::int32_t pending) {
    const double estimate = static_cast<double>(35 * outputPixels + 14 * weightedPixels) * 1.25e-6;
    const double rounded = std::round(estimate);  // half away from zero
    double n = std::min(rounded, static_cast<double>(maxThreads));
    n = std::min(n, static_cast<double>(pending - 1));
    return n < 1 ? 0 : static_cast<std::int32_t>(n);
}

void CWindowSharedData::prepareImageLayers(std::int32_t maxThreads) {
    mLastPrepareWorkers = 0;
    for (CScaleCache* cache : mScaleCaches) {
        const std::int32_t k = cache->pending.count();
        if (k == 0) continue;
        const std::int32_t n = prepareWorkerCount(cache->outputPixels, cache->weightedPixels, maxThreads, k);
        // Reset for each pass, or the next one would be sized by work already done.
        cache->outputPixels = 0;
        cache->weightedPixels = 0;
        if (n < 1) {
            while (prepareNextLayer(cache)) {
            }
            continue;
        }
        CWorkerThreadPool pool;
        for (std::int32_t i = 0; i < n; ++i) {
            auto* worker = new CPrepareThread(this, cache);
            if (!worker) break;  // no memory for more helpers
            if (CError* error = pool.addWorkerThread(worker)) {
                // The UI thread still empties the queue; fewer helpers only.
                CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
                // The pool did not take the worker, so it is freed here.
                delete worker;
                continue;
            }
            ++mLastPrepareWorkers;
        }
        pool.wakeAll();
        while (prepareNextLayer(cache)) {
        }
        // An empty queue does not mean finished work: a helper may still be scaling its last
        // layer. Waiting keeps the cache and the records in place until the helpers are done with
        // them.
        if (CError* error = pool.waitForAll(true)) {
            CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
        }
    }
    // Returns the taken records by linking the used list in front of the free one. Their prepared
    // contents stay until takeBlitRecord() hands them out again, so a pass must take its records
    // before this call.
    if (mUsedBlits) {
        mUsedBlitsTail->next = mFreeBlits;
        mFreeBlits = mUsedBlits;
        mUsedBlits = mUsedBlitsTail = nullptr;
    }
}

}  // namespace qor
