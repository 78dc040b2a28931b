#pragma once
// The object "ui.window-shared-data" that all windows of one editor share:
// the window registry with modal blocking, the input record, the dispatch
// and popup bookkeeping, the UI clock, the update-timer groups, the link to
// its window closer and the key-focus holder. It keeps full names, never
// pointers, of views and windows. A tree object on the UI thread, owned by
// the document tree; only the image-layer preparation at its end lets
// worker threads in, under its own lock.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CStringList.h"
#include "Core/CTarget.h"
#include "Core/CWorkerThreadPool.h"
#include "Platform/UnfairLock.h"
#include "UI/CHIDInfo.h"
#include "UI/CKeyFocusHolder.h"
#include "UI/CWindowCloser.h"

namespace qor {

namespace platform {
class WindowSystem;
}

class CColor;
class CImageLayer;
class CImageLayerData;
class CUpdateTimer;
class CUpdateTimerGroup;
class CView;
class CWindowRenderer;
struct CLayerBlit;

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
    // A window's last close step asked while the modal pump runs an event:
    // "perform-close-window" runs once on it after the pump.
    void putOffWindowClose(CWindowRenderer* window);
    // Hands a popup request to the child ".window-opener": the window
    // `name` of `tag` under the view `ownerPath`, made once `closedName`
    // (empty: none) is gone.
    [[nodiscard]] CError* requestPopup(const CString& ownerPath, const CString& tag, const CString& name,
                                       const CAttrMap& params, const CString& closedName, bool showErrors);

    void setMainWindow(CWindowRenderer* window);
    void setPopup(CObject* opener, CWindowRenderer* popup);
    void setLastPressedWindow(CWindowRenderer* window);
    CWindowRenderer* findMainWindow();
    CWindowRenderer* findPopupWindow();
    CView* findPopupRootView();
    CWindowRenderer* findLastPressedWindow();
    // The windows of their own (not the editor's, not lists) that other
    // windows covered when the button went down: a desktop may raise them
    // with the press, and a click decides on what the user saw.
    void noteCoveredAtPress();
    bool wasCoveredAtPress(CWindowRenderer* window) const;
    // The first registered window whose root view has this "unique-name".
    CWindowRenderer* findWindowByUniqueName(const CString& name);

    // The desktop of this editor, from the root's "WindowSystemPtr"; null
    // without one.
    platform::WindowSystem* getWindowSystem();

    // ---- hover, hint, key focus and cursor ----

    // The view under the pointer: in the popup when the pointer is on it,
    // else in `window` unless that one refuses input; null outside the root
    // view's inner area. Hint mode gives the nearest view with a "hint".
    CView* findViewUnderMouse(CWindowRenderer* window, bool hintMode, bool skipClickThrough);
    // Makes `view` (null: none) the top of the hover chain and tells the
    // views that gained or lost the pointer. Asked while its own pass runs,
    // the change waits for the pass and only the last one asked is made;
    // it is made even when a handler of the pass failed.
    [[nodiscard]] CError* setTopView(CView* view);
    // Records the view whose hint shows and the window that shows it.
    [[nodiscard]] CError* changeHintView(CView* view, CWindowRenderer* window);
    // Writes the recorded view's hint into its window's status object.
    [[nodiscard]] CError* setHintView();
    [[nodiscard]] CError* setKeyFocus(CView* view, bool isTab);
    // Counted: the cursor is hidden while hides outnumber shows.
    void showCursor(bool show);
    // Shows a hidden cursor at once and forgets the count.
    void showCursorForced();

    // The longest wait of a blocking modal pump for its first event.
    static constexpr double kModalWaitSeconds = 0.1;

    double frameTime = 0.0;
    CString pressedViewPath;
    CString keyFocusViewPath;
    CString keyFocusWindowPath;
    COrderedMap<std::int32_t, CUpdateTimerGroup*> updateTimerGroups;  // children; the map only points
    CHIDInfo hidInfo;
    CHIDPoint pressPointer;  // root points of the last press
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
    CStringList coveredAtPress;  // until the release is handled
    double uiTime = 0.0;
    CTarget<CWindowCloser*> windowCloser;
    CStringList windowList;  // registration order
    CStringList putOffCloses;  // windows to close once the modal pump is done
    CStringList putOffWindowCloses;  // windows whose close step waits for the pump
    CKeyFocusHolder keyFocusHolder;

private:
    [[nodiscard]] CError* located(CError* error);
    // The registered windows in list order, resolved; fails at the first
    // name that is no window renderer.
    [[nodiscard]] CError* resolveWindows(CPoolList<CWindowRenderer*>& windows);
    CWindowRenderer* findWindow(const CString& path);
    CView* findView(const CString& path);
    void runPutOffCloses();
    [[nodiscard]] CError* runTopViewPass(CView* view);

    // ---- image-layer preparation: layers rescaled once per display scale ----
public:
    ~CWindowSharedData() override;

    // Records per chunk of the blit-record store.
    static constexpr std::int32_t kBlitChunkRecords = 2048;

    // The layers of one display scale: copies made, layers waiting with the
    // records that wait for them, and the cost of the waiting work.
    struct CScaleCache {
        double scale = 0.0;
        COrderedMap<const CImageLayer*, CImageLayerData*> rescaled;
        COrderedMap<const CImageLayer*, CPoolList<CLayerBlit*>> pending;
        std::int64_t outputPixels = 0;
        std::int64_t weightedPixels = 0;
    };

    // A worker of the prepare stage: rescales the layers of one cache.
    class CPrepareThread : public CWorkerThread {
    public:
        CPrepareThread(CWindowSharedData* owner, CScaleCache* cache) : mOwner(owner), mCache(cache) {}
        CError* run() override;

    private:
        CWindowSharedData* mOwner;
        CScaleCache* mCache;
    };

    // UI thread, while no prepare stage runs: a record from the pool, listed
    // as handed out until the next stage.
    CLayerBlit* takeBlitRecord();
    // Prepares `record` now when the layer is never rescaled or its copy at
    // `scale` exists; else queues it (with its request) for the stage.
    void drawImageLayer(CLayerBlit* record, CImageLayer* layer, const CColor* color, bool ignoreColorOpacity,
                        double opacity, double scale);
    // Rescales every queued layer (on up to `maxThreads` pool threads and
    // this one) and prepares the records waiting for it; synchronous. The
    // records handed out go back to the free list, keeping their content.
    void prepareImageLayers(std::int32_t maxThreads);
    // Rescales one queued layer of `cache`; true when more were queued. Any
    // thread of the stage.
    bool prepareNextLayer(CScaleCache* cache);
    // Workers for a stage of costs a, b with `pending` layers queued.
    static std::int32_t prepareWorkerCount(std::int64_t outputPixels, std::int64_t weightedPixels,
                                           std::int32_t maxThreads, std::int32_t pending);

    std::int32_t scaleCacheCount() const { return mScaleCaches.count; }
    CScaleCache* scaleCache(std::int32_t index) const { return mScaleCaches[index]; }
    std::int32_t blitRecordCapacity() const { return mBlitCapacity; }
    // Workers the last stage started (all caches together).
    std::int32_t lastPrepareWorkers() const { return mLastPrepareWorkers; }

private:
    CScaleCache* findScaleCache(double scale);
    void releaseImageLayerCaches();

    os_unfair_lock mPrepareLock;
    CPoolList<CScaleCache*> mScaleCaches;
    std::int32_t mBlitCapacity = 0;
    CPoolList<CLayerBlit*> mBlitChunks;
    CLayerBlit* mFreeBlits = nullptr;
    CLayerBlit* mUsedBlits = nullptr;
    CLayerBlit* mUsedBlitsTail = nullptr;
    std::int32_t mLastPrepareWorkers = 0;
};

}  // namespace qor
