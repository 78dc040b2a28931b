#pragma once
// "ui:window-renderer": one editor window, the only child of its root view.
// It holds the window's surface, position, frame, scale and timers and
// receives every event of the window by name. A tree object on the UI
// thread, owned by its root view; it owns none of what it points to.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CPoolArray.h"
#include "Core/CTarget.h"
#include "Core/CWorkerThreadPool.h"
#include "Platform/WindowSystem.h"
#include "UI/CRect.h"
#include "UI/CWindowSharedData.h"

namespace qor {

class CIntervalTimer;
class CRenderJob;
class CSectorMap;
class CUpdateTimer;
class CView;
class CWindowContentView;

class CWindowRenderer : public CObject {
public:
    CWindowRenderer();
    ~CWindowRenderer() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // ---- life ----

    // Refuses any thread but the owner of the tree.
    [[nodiscard]] CError* init() override;
    // Runs the put-off "x"/"y" handlers, then takes the main-window record.
    [[nodiscard]] CError* initContent() override;
    // Finds the window timers.
    [[nodiscard]] CError* initChilds() override;
    // Stores the position, leaves the shared data and closes the surface.
    void detachFromParent() override;

    // ---- attribute handlers ----
    [[nodiscard]] virtual CError* attrIsRetinaMode(CAttrValue& value);
    // Both "x" and "y".
    [[nodiscard]] virtual CError* attrXY(CAttrValue& value);

    // ---- event handlers, in the order of the handler table ----
    [[nodiscard]] virtual CError* onActivateWindow();
    [[nodiscard]] virtual CError* onAutoClickTimer();
    [[nodiscard]] virtual CError* onChangeKeyFocus(CAttrMap& args);
    [[nodiscard]] virtual CError* onCloseApp();
    [[nodiscard]] virtual CError* onCloseWindow();
    [[nodiscard]] virtual CError* onConstrainWindow();
    [[nodiscard]] virtual CError* onContentReady();
    [[nodiscard]] virtual CError* onDeactivateTimer();
    [[nodiscard]] virtual CError* onDeactivateWindow();
    [[nodiscard]] virtual CError* onDropFiles(CAttrMap& args);
    [[nodiscard]] virtual CError* onFocusLost();
    [[nodiscard]] virtual CError* onKeyPress(CAttrMap& args);
    [[nodiscard]] virtual CError* onKeyRelease(CAttrMap& args);
    [[nodiscard]] virtual CError* onMinimizeWindow();
    [[nodiscard]] virtual CError* onMouseButton(CAttrMap& args);
    [[nodiscard]] virtual CError* onMouseExit();
    [[nodiscard]] virtual CError* onMouseMove(CAttrMap& args);
    [[nodiscard]] virtual CError* onMouseWheel(CAttrMap& args);
    [[nodiscard]] virtual CError* onMouseXbutton(CAttrMap& args);
    [[nodiscard]] virtual CError* onMoveMouseCursor(CAttrMap& args);
    [[nodiscard]] virtual CError* onPaint(CAttrMap& args);
    [[nodiscard]] virtual CError* onPerformCloseWindow();
    [[nodiscard]] virtual CError* onPopupChanged(CAttrMap& args);
    [[nodiscard]] virtual CError* onPopupClose();
    [[nodiscard]] virtual CError* onPopupPositionTimer();
    [[nodiscard]] virtual CError* onRenderTimer();
    [[nodiscard]] virtual CError* onResetAutoClick();
    [[nodiscard]] virtual CError* onUpdateActualPosTimer();
    [[nodiscard]] virtual CError* onUpdatePixelSize();
    [[nodiscard]] virtual CError* onUpdateWindowBounds(CAttrMap& args);
    [[nodiscard]] virtual CError* onUpdateWindowOrigin();
    [[nodiscard]] virtual CError* onUpdateWindowScale(CAttrMap& args);
    [[nodiscard]] virtual CError* onWrapAroundMouseCursor();

    // ---- small operations ----

    double getPointerScale() const { return 1.0; }
    // The window at the top of this window's chain of openers (itself for
    // the editor window).
    CWindowRenderer* getMainWindow();
    // The window of the view this window's root view hangs under, or null.
    CWindowRenderer* getOpenerWindow();
    // The window's size in points into the size half of `rect`.
    void getContentSize(platform::PointRect& rect);
    // Where the content is on the screen and its size, in points.
    void getScreenRect(platform::PointRect& rect);
    // The refreshed actual position {actualX, actualY}.
    const double* getActualPos();
    // A wheel step the host delivered: "mouse-wheel" with "delta" ±1.
    bool runHostMouseWheel(bool negative);
    static bool isObjectWithin(CObject* object, CObject* container);
    void closeIfDeactivatedPopup();
    // 1 when `a` comes before `b` (y first, then x), −1 after, 0 equal.
    static std::int32_t comparePoints(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by);
    // The root view area's size in window pixels; false without an area.
    bool getRootPixelSize(double& width, double& height);
    // The first value of the window-scale record (1 without a root area).
    double getPixelScale();
    CWindowSharedData* getSharedData();
    // The desktop of this window, through the shared data.
    platform::WindowSystem* getWindowSystem();

    // ---- scale and geometry ----

    [[nodiscard]] CError* updateVisualScale(bool initial);
    [[nodiscard]] CError* updateWindowFrame();
    [[nodiscard]] CError* constrainToScreen();
    [[nodiscard]] CError* updateActualPos(bool actualOnly);
    bool getScreenAndContentRects(platform::PointRect& screen, platform::PointRect& content);
    void storeWindowPosition();
    // "winpos-", the opener window's "window-position-id" and "-" when
    // there is an opener, then the own id (empty ids taken as they are).
    CString getPositionItemName(CWindowRenderer* openerWindow);

    // ---- showing and closing ----

    [[nodiscard]] CError* show();
    void closePlatformWindow(bool stopTimers);

    // ---- fields ----

    // Own window of a stand-alone, popup or helper window; null when embedded
    // or not shown.
    platform::Surface* platformWindow = nullptr;
    // The sink of the surface's facts; null until shown.
    CWindowContentView* contentView = nullptr;
    double openerOriginX = 0.0;
    double openerOriginY = 0.0;
    // The host's window the content was put into (an X11 window id).
    std::uintptr_t hostView = 0;
    double autoClickTime = 0.0;
    CUpdateTimer* autoClickTimer = nullptr;
    std::int32_t frameX = 0;
    std::int32_t frameY = 0;
    std::int32_t frameWidth = 0;
    std::int32_t frameHeight = 0;
    CUpdateTimer* deactivateTimer = nullptr;
    bool isLayerSetupPending = true;
    bool isFrameSizePending = false;
    double keyFocusHoldUntil = 0.0;
    bool isMouseMoved = false;
    bool isHelperWindow = false;
    bool isEmbedded = false;
    bool isMainWindow = false;
    bool isMouseInside = false;
    bool isPopupWindow = false;
    bool isClosing = false;
    bool isShown = false;
    bool isPositionStored = false;
    bool isPositionStoredGlobally = false;
    std::int32_t paintCount = 0;
    CUpdateTimer* renderTimer = nullptr;
    CView* rootView = nullptr;
    CSectorMap* sectorMap = nullptr;
    CString uniqueName;
    CIntervalTimer* updateActualPosTimer = nullptr;
    double actualX = 0.0;
    double actualY = 0.0;
    double requestedX = 0.0;
    double requestedY = 0.0;
    double posX = 0.0;
    double posY = 0.0;
    CTarget<CWindowSharedData*> sharedData;
    // The surface the content is shown in and whose facts the content view
    // gets: the own window, or the child of the host's window.
    platform::Surface* contentSurface = nullptr;
    // The opener origin was recorded (an opener may stand at (0, 0)).
    bool isOpenerOriginRecorded = false;

private:
    [[nodiscard]] CError* located(CError* error);
    [[nodiscard]] CError* runOnWindow(CWindowRenderer* window, const char* event);
    // Listens to the ticks of the timers found, or stops listening.
    void connectTimers();
    void disconnectTimer(CUpdateTimer*& timer);

    double mActualPos[2] = {0.0, 0.0};

    // ---- painting ----
public:
    [[nodiscard]] CError* updateLayoutAndDirtyAreas();
    void applyFrameSize();
    CRect getDirtyPixelRect();
    void invalidatePixelRect(const CRect& rect);
    void prepareJob(CRenderJob* job);
    // Any render thread.
    void renderJob(CRenderJob* job);
    // Any render thread; true when more jobs were waiting.
    bool renderNextJob();
    static void subtractRect(const CRect& piece, const CRect& cover, CPoolList<CRect>& out);
    // The pass's jobs: one per dirty sector with views to draw, drawn by
    // the UI thread and the render threads the pass's work calls for.
    [[nodiscard]] CError* drawDirtySectors();
    // Adds one render thread of this window to the pass's pool.
    [[nodiscard]] virtual CError* addRenderThread(CWorkerThreadPool& pool);
    // Presents the paint rectangle (points) with the dirty area from the
    // sectors it covers.
    void presentSectors(double x, double y, double width, double height);

    // −1: a pass sizes its render threads by the processors and its work;
    // else it starts exactly this many (the headless render driver's frames).
    std::int32_t forcedWorkerCount = -1;
    // Render threads of the last pass that drew (0: the UI thread alone).
    std::int32_t lastPaintWorkers = 0;
    // Pixels of the sectors the pass drew, until it presents.
    CRect drawnPixelRect;

    // ---- placement and hosting ----
public:
    [[nodiscard]] CError* alignWindow();
    [[nodiscard]] CError* restoreWindowPosition();
    CRect getFrameRect();
    [[nodiscard]] CError* openPlatformWindow();
    void createOwnWindow();
    // The title and class a window manager lists the window by.
    void nameWindow(platform::SurfaceOptions& options);
    void attachToHostView();
    void getMainScreenFrame(platform::PointRect& rect);
    [[nodiscard]] CError* flipPopupAbove();
    // Lets the content view go without its "close-window": it closes the
    // surface and is freed once the surface's release arrives.
    void releaseContentView();
    // A new content view and a surface of `options` reporting to it become
    // the window's; false without a desktop or when it refuses.
    bool openSurface(const platform::SurfaceOptions& options);

    // ---- input ----
public:
    [[nodiscard]] CError* dispatchKey(CAttrMap& args, bool press);
    bool getScreenVisibleRect(double x, double y, platform::PointRect& rect);
    // The framework code of `key`: the shortcut modifier's table, then
    // Shift's; 0 for a key that is not delivered.
    static std::int32_t translateKey(std::int32_t key, bool shortcut, bool shift);

private:
    // The view at a full name; null for an empty name or another object.
    CView* findViewAt(const CString& path);
    double getAutoClickTimeout();
};

}  // namespace qor
