#include "UI/CWindowSharedData.h"

#include "Core/Application.h"
#include "Core/CAttrMap.h"
#include "Platform/MonotonicClock.h"
#include "Platform/WindowSystem.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CView.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowRenderer.h"

namespace qor {

namespace {

CObject* rootViewOf(CWindowRenderer* window) { return window->getParent(); }

}  // namespace

CWindowSharedData::CWindowSharedData() : keyFocusHolder(this) {}

CObject* CWindowSharedData::create() { return new CWindowSharedData(); }

CError* CWindowSharedData::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

CError* CWindowSharedData::initChilds() {
    if (CError* error = CObject::initChilds()) return located(error);
    windowCloser.bind(this, ".window-closer");
    updateUiTime();
    return nullptr;
}

double CWindowSharedData::updateUiTime() {
    const auto now = static_cast<std::int64_t>(platform::monotonicNanos());
    uiTime = static_cast<double>(now - getStartTime()) * 1e-9;
    return uiTime;
}

platform::WindowSystem* CWindowSharedData::getWindowSystem() {
    CObject* root = getRoot();
    return root ? static_cast<platform::WindowSystem*>(root->getAttrPointer("WindowSystemPtr")) : nullptr;
}

bool CWindowSharedData::runModalEvents(bool block, std::int32_t n) {
    if (isModalDispatching) return true;
    platform::WindowSystem* system = getWindowSystem();
    if (n > 0 && system) {
        std::int32_t dispatched = 0;
        // A blocking pump waits for its first event, but never without end:
        // the operation that pumps has work of its own to go back to.
        double wait = block ? kModalWaitSeconds : 0.0;
        while (dispatched < n) {
            isModalDispatching = true;
            const bool ran = system->dispatchNext(wait);
            isModalDispatching = false;
            if (!ran) break;
            ++dispatched;
            wait = 0.0;
        }
        runPutOffCloses();
        if (block && dispatched == 0) return false;
    }
    for (const CString* name : windowList) {
        if (findWindow(*name)) return true;
    }
    return false;
}

// ---- update timers

CUpdateTimerGroup* CWindowSharedData::findTimerGroup(std::int32_t periodMs) {
    auto* node = updateTimerGroups.find(periodMs);
    return node ? node->value : nullptr;
}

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
    return path.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(findObject(path));
}

CError* CWindowSharedData::resolveWindows(CPoolList<CWindowRenderer*>& windows) {
    for (const CString* name : windowList) {
        CWindowRenderer* window = nullptr;
        if (CError* error = findObjectChecked(*name, window)) return located(error);
        windows.append(window);
    }
    return nullptr;
}

CError* CWindowSharedData::registerWindow(CWindowRenderer* window) {
    windowList.append(window->getFullName());
    if (CError* error = updateWindowBlocking()) return located(error);
    return nullptr;
}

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
        if (rootViewOf(windows[i])->getAttrBool("is-modal-window")) modal = i;
    }
    const CString modalRoot = modal >= 0 ? rootViewOf(windows[modal])->getFullName() : CString();
    for (std::int32_t i = 0; i < windows.count; ++i) {
        CObject* root = rootViewOf(windows[i]);
        const bool free = modal < 0 || i == modal || root->isDescendantOf(modalRoot);
        const std::int32_t blocked = free ? 0 : 1;
        // The input paths read the renderer's value, the views their root's.
        if (CError* error = root->setAttrInt("is-blocked", blocked, true)) return located(error);
        if (CError* error = windows[i]->setAttrInt("is-blocked", blocked, true)) return located(error);
    }
    return nullptr;
}

void CWindowSharedData::runPutOffCloses() {
    CStringList closes;
    closes.assign(putOffCloses);
    putOffCloses.clear();
    for (const CString* name : closes) {
        // The caller of the pump cannot take an error; the log gets it.
        if (CWindowRenderer* window = findWindow(*name)) CError::printAndDestroy(closeWindow(window));
    }
}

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

void CWindowSharedData::setPopup(CObject* opener, CWindowRenderer* popup) {
    popupOpenerPath = opener ? opener->getFullName() : CString();
    popupWindowPath = popup ? popup->getFullName() : CString();
}

void CWindowSharedData::setLastPressedWindow(CWindowRenderer* window) {
    lastPressedWindowPath = window ? window->getFullName() : CString();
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
        if (window && rootViewOf(window)->getAttrString("unique-name") == name) return window;
    }
    return nullptr;
}

}  // namespace qor
