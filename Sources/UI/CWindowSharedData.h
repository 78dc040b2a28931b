#pragma once
// The object "ui.window-shared-data" that all windows of one editor share:
// the window registry with modal blocking, the input record, the dispatch
// and popup bookkeeping, the UI clock, the update-timer groups, the link to
// its window closer and the key-focus holder. It keeps full names, never
// pointers, of views and windows. A tree object on the UI thread, owned by
// the document tree.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/CStringList.h"
#include "Core/CTarget.h"
#include "UI/CHIDInfo.h"
#include "UI/CKeyFocusHolder.h"
#include "UI/CWindowCloser.h"

namespace qor {

namespace platform {
class WindowSystem;
}

class CUpdateTimer;
class CUpdateTimerGroup;
class CView;
class CWindowRenderer;

class CWindowSharedData : public CObject {
public:
    CWindowSharedData();
    static CObject* create();

    // ---- windows, clock and timers ----

    // Binds the closer link and starts the UI clock.
    [[nodiscard]] CError* initChilds() override;
    // Seconds of the monotonic clock since the module was loaded; kept in
    // uiTime.
    double updateUiTime();
    // Runs up to `n` of the desktop's queued events; `block` waits a bounded
    // time for the first. True while some registered window is open; true at
    // once from inside an event it runs.
    bool runModalEvents(bool block, std::int32_t n);

    // Files the timer in the group of its period, making the group when
    // there is none.
    [[nodiscard]] CError* addUpdateTimer(CUpdateTimer* timer);
    // Releases a group that empties (after its tick pass, when one runs).
    void removeUpdateTimer(CUpdateTimer* timer);
    CUpdateTimerGroup* findTimerGroup(std::int32_t periodMs);

    [[nodiscard]] CError* registerWindow(CWindowRenderer* window);
    // Takes the window off the list and ends its main-window record; the
    // process is never terminated from here.
    [[nodiscard]] CError* unregisterWindow(CWindowRenderer* window);
    // Every window but the last modal one and those inside it refuses
    // input: "is-blocked" on each root view and on each renderer.
    [[nodiscard]] CError* updateWindowBlocking();
    // Asks the affected windows through a close queue, modal ones first.
    // Asked while the modal pump runs an event, the close waits until the
    // pump is done and then runs once.
    [[nodiscard]] CError* closeWindow(CWindowRenderer* window);

    void setMainWindow(CWindowRenderer* window);
    void setPopup(CObject* opener, CWindowRenderer* popup);
    void setLastPressedWindow(CWindowRenderer* window);
    CWindowRenderer* findMainWindow();
    CWindowRenderer* findPopupWindow();
    CView* findPopupRootView();
    CWindowRenderer* findLastPressedWindow();
    // The first registered window whose root view has this "unique-name".
    CWindowRenderer* findWindowByUniqueName(const CString& name);

    // The desktop of this editor, from the root's "WindowSystemPtr"; null
    // without one.
    platform::WindowSystem* getWindowSystem();

    // The longest wait of a blocking modal pump for its first event.
    static constexpr double kModalWaitSeconds = 0.1;

    double frameTime = 0.0;
    CString pressedViewPath;
    CString keyFocusViewPath;
    CString keyFocusWindowPath;
    COrderedMap<std::int32_t, CUpdateTimerGroup*> updateTimerGroups;  // children; the map only points
    CHIDInfo hidInfo;
    CString hintViewPath;
    CString hintWindowPath;
    CStringList hoverChain;  // top view first
    CString captureViewPath;
    bool isTopViewDispatching = false;
    bool isTopViewPending = false;
    bool isModalDispatching = false;
    bool isRightClickSimulated = false;
    std::int32_t heldButton = 63;  // '?': none
    CString mainWindowPath;
    std::int32_t popupCounter = 0;
    CString popupOpenerPath;
    CString popupWindowPath;
    CString pendingTopViewPath;
    CString lastPressedWindowPath;
    double uiTime = 0.0;
    CTarget<CWindowCloser*> windowCloser;
    CStringList windowList;  // registration order
    CStringList putOffCloses;  // windows to close once the modal pump is done
    CKeyFocusHolder keyFocusHolder;

private:
    [[nodiscard]] CError* located(CError* error);
    // The registered windows in list order, resolved; fails at the first
    // name that is no window renderer.
    [[nodiscard]] CError* resolveWindows(CPoolList<CWindowRenderer*>& windows);
    CWindowRenderer* findWindow(const CString& path);
    void runPutOffCloses();
};

}  // namespace qor
