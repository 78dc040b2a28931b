#include "UI/CWindowRenderer.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/CAudioWrapper.h"
#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CAttrMap.h"
#include "Core/CByteBuffer.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Other/CParamInterface.h"
#include "Other/CParamInterfaceClient.h"
#include "Platform/MonotonicClock.h"
#include "UI/CIntervalTimer.h"
#include "UI/CLayoutContext.h"
#include "UI/CRenderJob.h"
#include "UI/Controls/CTextView.h"
#include "UI/CSectorMap.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CWindowContentView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRendererThread.h"
#include "UI/CWindowSharedData.h"
#include "UI/LayoutMath.h"
#include "UI/StdUtf8.h"

namespace qor {

CWindowRenderer::CWindowRenderer() = default;

CWindowRenderer::~CWindowRenderer() = default;

CObject* CWindowRenderer::create() { return new CWindowRenderer(); }

void CWindowRenderer::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "is-retina-mode", CWindowRenderer, attrIsRetinaMode);
    QOR_ATTR_HANDLER(table, "x", CWindowRenderer, attrXY);
    QOR_ATTR_HANDLER(table, "y", CWindowRenderer, attrXY);
    QOR_EVENT_HANDLER(table, "activate-window", CWindowRenderer, onActivateWindow);
    QOR_EVENT_HANDLER(table, "auto-click-timer", CWindowRenderer, onAutoClickTimer);
    QOR_EVENT_HANDLER_ARGS(table, "change-key-focus", CWindowRenderer, onChangeKeyFocus);
    QOR_EVENT_HANDLER(table, "close-app", CWindowRenderer, onCloseApp);
    QOR_EVENT_HANDLER(table, "close-window", CWindowRenderer, onCloseWindow);
    QOR_EVENT_HANDLER(table, "constrain-window", CWindowRenderer, onConstrainWindow);
    QOR_EVENT_HANDLER(table, "content-ready", CWindowRenderer, onContentReady);
    QOR_EVENT_HANDLER(table, "deactivate-timer", CWindowRenderer, onDeactivateTimer);
    QOR_EVENT_HANDLER(table, "deactivate-window", CWindowRenderer, onDeactivateWindow);
    QOR_EVENT_HANDLER_ARGS(table, "drop-files", CWindowRenderer, onDropFiles);
    QOR_EVENT_HANDLER(table, "focus-lost", CWindowRenderer, onFocusLost);
    QOR_EVENT_HANDLER_ARGS(table, "key-press", CWindowRenderer, onKeyPress);
    QOR_EVENT_HANDLER_ARGS(table, "key-release", CWindowRenderer, onKeyRelease);
    QOR_EVENT_HANDLER(table, "minimize-window", CWindowRenderer, onMinimizeWindow);
    QOR_EVENT_HANDLER_ARGS(table, "mouse-button", CWindowRenderer, onMouseButton);
    QOR_EVENT_HANDLER(table, "mouse-exit", CWindowRenderer, onMouseExit);
    QOR_EVENT_HANDLER_ARGS(table, "mouse-move", CWindowRenderer, onMouseMove);
    QOR_EVENT_HANDLER_ARGS(table, "mouse-wheel", CWindowRenderer, onMouseWheel);
    QOR_EVENT_HANDLER_ARGS(table, "mouse-xbutton", CWindowRenderer, onMouseXbutton);
    QOR_EVENT_HANDLER_ARGS(table, "move-mouse-cursor", CWindowRenderer, onMoveMouseCursor);
    QOR_EVENT_HANDLER_ARGS(table, "paint", CWindowRenderer, onPaint);
    QOR_EVENT_HANDLER(table, "perform-close-window", CWindowRenderer, onPerformCloseWindow);
    QOR_EVENT_HANDLER_ARGS(table, "popup-changed", CWindowRenderer, onPopupChanged);
    QOR_EVENT_HANDLER(table, "popup-close", CWindowRenderer, onPopupClose);
    QOR_EVENT_HANDLER(table, "popup-position-timer", CWindowRenderer, onPopupPositionTimer);
    QOR_EVENT_HANDLER(table, "render-timer", CWindowRenderer, onRenderTimer);
    QOR_EVENT_HANDLER(table, "reset-auto-click", CWindowRenderer, onResetAutoClick);
    QOR_EVENT_HANDLER(table, "update-actual-pos-timer", CWindowRenderer, onUpdateActualPosTimer);
    QOR_EVENT_HANDLER(table, "update-pixel-size", CWindowRenderer, onUpdatePixelSize);
    QOR_EVENT_HANDLER_ARGS(table, "update-window-bounds", CWindowRenderer, onUpdateWindowBounds);
    QOR_EVENT_HANDLER(table, "update-window-origin", CWindowRenderer, onUpdateWindowOrigin);
    QOR_EVENT_HANDLER_ARGS(table, "update-window-scale", CWindowRenderer, onUpdateWindowScale);
    QOR_EVENT_HANDLER(table, "wrap-around-mouse-cursor", CWindowRenderer, onWrapAroundMouseCursor);
}

CError* CWindowRenderer::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

CError* CWindowRenderer::runOnWindow(CWindowRenderer* window, const char* event) {
    CError* error = window->runEvent(event);
    return error ? located(error) : nullptr;
}

// ---------------------------------------------------------------- life

CError* CWindowRenderer::init() {
    if (CError* error = CObject::init()) return located(error);
    const double seconds = static_cast<double>(static_cast<std::int64_t>(platform::monotonicNanos()) - getStartTime()) * 1e-9;
    CConsole::printLineAbout(getFullName(), "Open window on: %.4f s", seconds);

    sharedData.bind(this, "ui.window-shared-data");
    isMainWindow = getAttrBool("is-main-window");
    rootView = dynamic_cast<CView*>(getParent());
    if (!rootView) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_CWindow_init_NoRootView Unable to find root view.");
    }
    if (CError* error = rootView->setAttribute("window", getFullName(), true)) return located(error);
    if (CError* error = updateVisualScale(true)) return located(error);
    sectorMap = rootView->getSectorMap();
    if (!sectorMap) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CWindow_init_NoSectorMap Unable to find sector map.");
    }
    uniqueName = rootView->getAttrString("unique-name");
    CWindowSharedData* shared = getSharedData();
    if (shared) {
        if (CError* error = shared->registerWindow(this)) return located(error);
    }

    pthread_t owner{};
    if (!getEventThreadOwner(&owner, nullptr) || !pthread_equal(owner, pthread_self())) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CWindow_init_NoEventBridge Unable to locate a suitable event bridge.");
    }

    requestedX = rootView->getAttrInt("window-x");
    requestedY = rootView->getAttrInt("window-y");
    if (CError* error = setAttrDouble("x", requestedX, false)) return located(error);
    if (CError* error = setAttrDouble("y", requestedY, false)) return located(error);
    isHelperWindow = rootView->getAttrBool("is-helper-window");
    isPopupWindow = rootView->getAttrBool("is-popup-window");
    if (isPopupWindow && shared) {
        const CString& openerPath = rootView->getAttrString("opener");
        shared->setPopup(openerPath.isEmpty() ? nullptr : findObject(openerPath), this);
    }
    isPositionStored = rootView->getAttrBool("is-window-position-stored");
    isPositionStoredGlobally = rootView->getAttrBool("is-window-position-stored-globally");

    if (isMainWindow) {
        auto* client = dynamic_cast<CParamInterfaceClient*>(findObject("ui.interface-client"));
        if (client && client->getConnector()) {
            if (CError* error = client->getConnector()->processQueue()) return located(error);
        }
    }
    return nullptr;
}

CError* CWindowRenderer::initContent() {
    if (CError* error = CObject::initContent()) return located(error);
    if (isMainWindow) {
        if (CWindowSharedData* shared = getSharedData()) shared->setMainWindow(this);
    }
    return nullptr;
}

CError* CWindowRenderer::initChilds() {
    if (CError* error = CObject::initChilds()) return located(error);
    const bool autoClick = rootView && rootView->getAttrDouble("auto-click-timeout") > 0.0;
    autoClickTimer = nullptr;
    deactivateTimer = nullptr;
    if (autoClick) {
        if (CError* error = findObjectChecked(".auto-click-timer", autoClickTimer)) return located(error);
    }
    if (isPopupWindow) {
        if (CError* error = findObjectChecked(".deactivate-timer", deactivateTimer)) return located(error);
    }
    if (CError* error = findObjectChecked(".render-timer", renderTimer)) return located(error);
    if (CError* error = findObjectChecked(".update-actual-pos-timer", updateActualPosTimer)) return located(error);
    return nullptr;
}

void CWindowRenderer::detachFromParent() {
    storeWindowPosition();
    if (rootView) {
        const CString& tag = rootView->getAttrString("window-tag");
        if (!tag.isEmpty()) {
            CWindowRenderer* main = getMainWindow();
            if (main && main->rootView) main->rootView->getPopupWindows().erase(tag);
        }
    }
    if (CWindowSharedData* shared = getSharedData()) CError::printAndDestroy(shared->unregisterWindow(this));
    closePlatformWindow(false);
    CObject::detachFromParent();
}

// ---------------------------------------------------------------- small operations

CWindowSharedData* CWindowRenderer::getSharedData() { return sharedData.getOwner() ? sharedData.find() : nullptr; }

platform::WindowSystem* CWindowRenderer::getWindowSystem() {
    CWindowSharedData* shared = getSharedData();
    return shared ? shared->getWindowSystem() : nullptr;
}

CWindowRenderer* CWindowRenderer::getOpenerWindow() {
    CObject* root = rootView ? rootView : getParent();
    auto* parent = root ? dynamic_cast<CView*>(root->getParent()) : nullptr;
    return parent ? parent->getWindow() : nullptr;
}

CWindowRenderer* CWindowRenderer::getMainWindow() {
    CWindowRenderer* window = this;
    // A chain cannot be longer than the windows that exist; the bound only
    // guards against a tree whose "window" paths loop.
    for (std::int32_t steps = 0; steps < 1000; ++steps) {
        CWindowRenderer* opener = window->getOpenerWindow();
        if (!opener || opener == window) break;
        window = opener;
    }
    return window;
}

bool CWindowRenderer::getRootPixelSize(double& width, double& height) {
    CViewArea* area = rootView ? rootView->getArea() : nullptr;
    if (!area) return false;
    width = area->get(CViewArea::kAreaWidth);
    height = area->get(CViewArea::kAreaHeight);
    return true;
}

double CWindowRenderer::getPixelScale() {
    CViewArea* area = rootView ? rootView->getArea() : nullptr;
    return area && area->scaleRecord ? area->scaleRecord->pixelScale : 1.0;
}

void CWindowRenderer::getContentSize(platform::PointRect& rect) {
    double width = 0.0;
    double height = 0.0;
    if (!getRootPixelSize(width, height)) return;
    const double scale = getPixelScale();
    rect.w = width / scale;
    rect.h = height / scale;
}

void CWindowRenderer::getScreenRect(platform::PointRect& rect) {
    CError::printAndDestroy(updateActualPos(true));
    rect.x = actualX;
    rect.y = actualY;
    getContentSize(rect);
}

const double* CWindowRenderer::getActualPos() {
    CError::printAndDestroy(updateActualPos(true));
    mActualPos[0] = actualX;
    mActualPos[1] = actualY;
    return mActualPos;
}

bool CWindowRenderer::runHostMouseWheel(bool negative) {
    CWindowSharedData* shared = getSharedData();
    if (!shared) return true;
    CHIDInfo& hid = shared->hidInfo;
    hid.readSystemState(getWindowSystem(), false, false);
    CAttrMap args;
    args.setInt("delta", negative ? -1 : 1);
    args.setDouble("x", hid.pointer.x);
    args.setDouble("y", hid.pointer.y);
    args.setInt("is-button-l", hid.isButtonL ? 1 : 0);
    args.setInt("is-button-r", hid.isButtonR ? 1 : 0);
    args.setInt("is-alt", hid.isAlt ? 1 : 0);
    args.setInt("is-ctrl", hid.isCtrl ? 1 : 0);
    args.setInt("is-shift", hid.isShift ? 1 : 0);
    if (CError* error = runEvent("mouse-wheel", args)) CError::printAndDestroy(located(error));
    return true;
}

bool CWindowRenderer::isObjectWithin(CObject* object, CObject* container) {
    if (!object || !container) return false;
    return object == container || object->isSelfOrDescendantOf(container->getFullName());
}

void CWindowRenderer::closeIfDeactivatedPopup() {
    if (rootView && rootView->getAttrBool("is-close-on-deact-disabled")) return;
    CWindowSharedData* shared = getSharedData();
    if (!shared || shared->findPopupWindow() != this) return;
    if (CError* error = runEvent("close-window")) CError::printAndDestroy(located(error));
}

std::int32_t CWindowRenderer::comparePoints(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
    if (ay != by) return ay < by ? 1 : -1;
    if (ax != bx) return ax < bx ? 1 : -1;
    return 0;
}

// ---------------------------------------------------------------- scale and geometry

namespace {

constexpr double kMinVisualScale = 0.25;
constexpr double kMaxVisualScale = 4.0;

// Within a relative 2.2204461e-16 of each other.
bool nearlyEqual(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * layout::kEpsilon; }

// The area two point rectangles share; 0 when apart.
double overlapArea(const platform::PointRect& a, const platform::PointRect& b) {
    const double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0.0;
}

}  // namespace

CError* CWindowRenderer::updateVisualScale(bool initial) {
    CObject* uiRoot = getRoot();
    double visual = uiRoot ? uiRoot->getAttrDouble("VisualScale") : 0.0;
    // 0, infinite and not-a-number all fail this test.
    if (!(std::fabs(visual) > layout::kEpsilon * std::fabs(visual))) visual = CAudioWrapper::getUIScale();
    // A stored scale far outside what a screen can show would make the
    // layout useless or its bitmaps huge.
    visual = std::clamp(visual, kMinVisualScale, kMaxVisualScale);

    double pixel = 1.0;
    if (!initial && contentSurface) {
        const double backing = contentSurface->backingScale();
        pixel = backing > 0.01 ? backing : 1.0;
    }
    CWindowSharedData* shared = getSharedData();
    CWindowRenderer* main = shared ? shared->findMainWindow() : nullptr;
    bool retina = false;
    if (main) {
        retina = main->getAttrBool("is-retina-mode");
    } else if (isMainWindow) {
        retina = getAttrBool("is-retina-mode");
    }
    if (retina) pixel = 2.0;
    const double total = visual * pixel;

    CViewArea* area = rootView ? rootView->getArea() : nullptr;
    if (!area || !area->scaleRecord) return nullptr;
    const CViewArea::ScaleRecord& record = *area->scaleRecord;
    if (!initial && !layout::differs(record.pixelScale, pixel) && !layout::differs(record.windowScale, total)) {
        return nullptr;
    }
    area->setWindowScale(total, pixel);
    if (initial) return nullptr;
    if (CError* error = restoreWindowPosition()) return located(error);
    if (CError* error = rootView->updateArea()) return located(error);
    if (CError* error = updateWindowFrame()) return located(error);
    rootView->invalidate();
    return nullptr;
}

CError* CWindowRenderer::attrIsRetinaMode(CAttrValue& value) {
    const bool on = value.getBool(false);
    CWindowSharedData* shared = getSharedData();
    if (shared && shared->findMainWindow() == this) {
        CStringList names;
        names.assign(shared->windowList);
        for (const CString* name : names) {
            auto* window = dynamic_cast<CWindowRenderer*>(findObject(*name));
            if (!window || window == this) continue;
            if (CError* error = window->setAttrInt("is-retina-mode", on ? 1 : 0, true)) return located(error);
        }
    }
    if (CError* error = updateVisualScale(false)) return located(error);
    return nullptr;
}

CError* CWindowRenderer::attrXY(CAttrValue&) {
    posX = getAttrInt("x");
    posY = getAttrInt("y");
    if (CError* error = updateWindowFrame()) return located(error);
    return nullptr;
}

CError* CWindowRenderer::updateWindowFrame() {
    if (getState() < kComplete) return nullptr;
    double width = 0.0;
    double height = 0.0;
    if (!getRootPixelSize(width, height) || !(width >= 1.0) || !(height >= 1.0)) return nullptr;
    const double scale = getPixelScale();
    sectorMap->resize(rootView, width, height, scale);
    if (!isEmbedded) {
        CWindowRenderer* opener = getOpenerWindow();
        if (opener && rootView->getAttrBool("is-window-centered-at-parent")) {
            CError::printAndDestroy(opener->updateActualPos(true));
            platform::PointRect openerSize;
            platform::PointRect ownSize;
            opener->getContentSize(openerSize);
            getContentSize(ownSize);
            posX = (openerSize.w - ownSize.w) * 0.5 + opener->actualX;
            posY = (openerSize.h - ownSize.h) * 0.5 + opener->actualY;
            if (CError* error = setAttrDouble("x", posX, false)) return located(error);
            if (CError* error = setAttrDouble("y", posY, false)) return located(error);
        } else if (rootView->getAttrBool("is-window-alignment-auto")) {
            if (CError* error = alignWindow()) return located(error);
        } else {
            if (CError* error = flipPopupAbove()) return located(error);
        }
    }
    if (!isShown) return nullptr;
    if (paintCount == 0) {
        applyFrameSize();
        return nullptr;
    }
    const CRect frame = getFrameRect();
    const bool moved = frame.x != frameX || frame.y != frameY;
    const bool resized = frame.w != frameWidth || frame.h != frameHeight;
    if (resized) {
        isFrameSizePending = true;
    } else if (moved) {
        applyFrameSize();
    }
    return nullptr;
}

bool CWindowRenderer::getScreenAndContentRects(platform::PointRect& screen, platform::PointRect& content) {
    if (!contentSurface) return false;
    content = contentSurface->frame();
    screen = platform::PointRect();
    platform::WindowSystem* system = getWindowSystem();
    if (!system) return true;
    // The window's screen: the one that shows most of it.
    double best = 0.0;
    for (const platform::Screen& candidate : system->screens()) {
        const double shared = overlapArea(candidate.frame, content);
        if (shared > best) {
            best = shared;
            screen = candidate.visible;
        }
    }
    return true;
}

CError* CWindowRenderer::constrainToScreen() {
    if (isEmbedded) return nullptr;
    platform::PointRect s;
    platform::PointRect c;
    if (!getScreenAndContentRects(s, c)) return nullptr;
    if (!(c.w <= 0.8 * s.w && c.h <= 0.8 * s.h && c.w >= 1.0 && c.h >= 1.0)) return nullptr;
    const double third = 2.0 / 3.0;
    if (c.y >= s.y && (c.x + c.w) - (s.x + s.w) <= third * c.w && (c.y + c.h) - (s.y + s.h) <= third * c.h &&
        c.x - s.x >= -third * c.w) {
        return nullptr;
    }
    const double x = std::max(std::min(s.x + s.w - c.w, c.x), s.x);
    const double y = std::max(std::min(s.y + s.h - c.h, c.y), s.y);
    if (nearlyEqual(x, c.x) && nearlyEqual(y, c.y)) return nullptr;
    if (CError* error = setAttrDouble("x", x, false)) return located(error);
    if (CError* error = setAttrDouble("y", y, true)) return located(error);
    return nullptr;
}

CError* CWindowRenderer::updateActualPos(bool actualOnly) {
    if (contentSurface) {
        const platform::PointRect frame = contentSurface->frame();
        actualX = frame.x;
        actualY = frame.y;
        if (!actualOnly) {
            posX = actualX;
            posY = actualY;
        }
    }
    if (actualOnly) return nullptr;
    if (CError* error = setAttrDouble("actual-x", actualX, false)) return located(error);
    if (CError* error = setAttrDouble("actual-y", actualY, false)) return located(error);
    if (CError* error = setAttrDouble("x", posX, false)) return located(error);
    if (CError* error = setAttrDouble("y", posY, false)) return located(error);
    return nullptr;
}

CString CWindowRenderer::getPositionItemName(CWindowRenderer* openerWindow) {
    CString name("winpos-");
    if (openerWindow && openerWindow->rootView) {
        name += openerWindow->rootView->getAttrString("window-position-id");
        name += "-";
    }
    if (rootView) name += rootView->getAttrString("window-position-id");
    return name;
}

void CWindowRenderer::storeWindowPosition() {
    if (!isPositionStored || !isMouseMoved) return;
    CWindowRenderer* opener = getOpenerWindow();
    const CString name = getPositionItemName(opener);
    CError::printAndDestroy(updateActualPos(true));
    double x = actualX;
    double y = actualY;
    if (opener) {
        CError::printAndDestroy(opener->updateActualPos(true));
        CViewArea* area = opener->rootView ? opener->rootView->getArea() : nullptr;
        const double total = area && area->scaleRecord ? area->scaleRecord->windowScale : 1.0;
        const double factor = total != 0.0 ? opener->getPixelScale() / total : 1.0;
        x = (x - opener->actualX) * factor;
        y = (y - opener->actualY) * factor;
    }
    CString value = CString::fromInt(static_cast<std::int32_t>(layout::roundHalfAway(x)));
    value += " ";
    value += CString::fromInt(static_cast<std::int32_t>(layout::roundHalfAway(y)));
    CAppData* store = isPositionStoredGlobally ? static_cast<CAppData*>(getAppDataGlobal())
                                               : static_cast<CAppData*>(getAppDataLocal());
    CError::printAndDestroy(CAppData::saveString(store, name, value, this));
}

CError* CWindowRenderer::onConstrainWindow() {
    if (CError* error = constrainToScreen()) return located(error);
    return nullptr;
}

CError* CWindowRenderer::onUpdateActualPosTimer() {
    if (CError* error = updateActualPos(true)) return located(error);
    return nullptr;
}

CError* CWindowRenderer::onUpdatePixelSize() {
    isLayerSetupPending = true;
    if (CError* error = updateVisualScale(false)) return located(error);
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowBounds(CAttrMap& args) {
    if (CError* error = updateWindowFrame()) return located(error);
    if (args["is-winsize"].getBool(false)) {
        if (CError* error = constrainToScreen()) return located(error);
    }
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowOrigin() {
    if (CError* error = updateActualPos(false)) return located(error);
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowScale(CAttrMap& args) {
    const std::int32_t value = args["mode"].getInt(0);
    if (value == 2) {
        if (CError* error = updateVisualScale(false)) return located(error);
        return nullptr;
    }
    if (value == 1) {
        storeWindowPosition();
        return nullptr;
    }
    return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                       "@qorstr_CWindowRenderer_onUpdateWindowScale_InvalidMode Invalid mode.");
}

// ---------------------------------------------------------------- showing, popups and closing

void CWindowRenderer::connectTimers() {
    const struct {
        CObject* timer;
        const char* event;
    } timers[] = {
        {autoClickTimer, "auto-click-timer"},
        {deactivateTimer, "deactivate-timer"},
        {renderTimer, "render-timer"},
        {updateActualPosTimer, "update-actual-pos-timer"},
    };
    for (const auto& t : timers) {
        if (t.timer) listenObject(t.timer->getFullName(), "tick", t.event);
    }
}

void CWindowRenderer::disconnectTimer(CUpdateTimer*& timer) {
    if (timer) unlistenObject(timer->getFullName(), "tick");
    timer = nullptr;
}

CError* CWindowRenderer::show() {
    if (getState() < kComplete) return nullptr;
    double width = 0.0;
    double height = 0.0;
    if (!getRootPixelSize(width, height) || !(width >= 1.0) || !(height >= 1.0)) return nullptr;
    if (isShown) {
        if (CError* error = updateWindowFrame()) return located(error);
        return nullptr;
    }
    if (isPopupWindow) {
        if (CWindowSharedData* shared = getSharedData()) {
            if (CError* error = shared->setKeyFocus(nullptr, false)) return located(error);
        }
    }
    if (CError* error = alignWindow()) return located(error);
    if (CError* error = restoreWindowPosition()) return located(error);
    sectorMap->resize(rootView, width, height, getPixelScale());
    const CRect frame = getFrameRect();
    frameX = frame.x;
    frameY = frame.y;
    frameWidth = frame.w;
    frameHeight = frame.h;
    if (CError* error = openPlatformWindow()) return located(error);
    // Inside the host's window the content shows with it; an own window
    // waits for its content.
    if (isEmbedded && contentSurface) contentSurface->setVisible(true);
    connectTimers();
    isShown = true;
    return nullptr;
}

void CWindowRenderer::closePlatformWindow(bool stopTimers) {
    if (!isShown) return;
    CWindowSharedData* shared = getSharedData();
    if (shared && shared->hidInfo.isCursorHidden) shared->showCursorForced();
    if (stopTimers) {
        disconnectTimer(autoClickTimer);
        disconnectTimer(deactivateTimer);
        disconnectTimer(renderTimer);
    }
    if (!isHelperWindow && shared) shared->keyFocusHolder.release(this);
    if (contentView) {
        releaseContentView();
    } else if (platformWindow) {
        platformWindow->close();
    }
    hostView = 0;
    platformWindow = nullptr;
    contentView = nullptr;
    contentSurface = nullptr;
    isShown = false;
    isFrameSizePending = false;
    paintCount = 0;
}

CError* CWindowRenderer::onContentReady() {
    if (CError* error = show()) return located(error);
    if (!isEmbedded && platformWindow) {
        platformWindow->setVisible(true);
        platformWindow->raise();
    }
    if (CError* error = constrainToScreen()) return located(error);
    CAttrMap args;
    if (CWindowSharedData* shared = getSharedData()) {
        args.setDouble("x", shared->hidInfo.pointer.x);
        args.setDouble("y", shared->hidInfo.pointer.y);
    }
    if (CError* error = onMouseMove(args)) return located(error);
    return nullptr;
}

CError* CWindowRenderer::onActivateWindow() {
    CWindowSharedData* shared = getSharedData();
    CWindowRenderer* popup = shared ? shared->findPopupWindow() : nullptr;
    if (!popup) return nullptr;
    CView* popupRoot = shared->findPopupRootView();
    if (!popupRoot || !rootView || !rootView->isSelfOrDescendantOf(popupRoot->getFullName())) return nullptr;
    if (CError* error = popup->setAttrInt("popup-deactivated", 0, true)) return located(error);
    return nullptr;
}

CError* CWindowRenderer::onDeactivateWindow() {
    CWindowSharedData* shared = getSharedData();
    if (!shared || shared->findPopupWindow() != this) return nullptr;
    if (CError* error = setAttrInt("popup-deactivated", 1, true)) return located(error);
    return nullptr;
}

CError* CWindowRenderer::onDeactivateTimer() {
    if (!getAttrBool("popup-deactivated")) return nullptr;
    return runOnWindow(this, "close-window");
}

CError* CWindowRenderer::onFocusLost() {
    CWindowSharedData* shared = getSharedData();
    if (!shared || !(shared->uiTime > keyFocusHoldUntil)) return nullptr;
    if (CError* error = shared->setKeyFocus(nullptr, false)) return located(error);
    return nullptr;
}

CError* CWindowRenderer::onPopupChanged(CAttrMap& args) {
    CWindowSharedData* shared = getSharedData();
    if (!shared) return nullptr;
    const CString& openerPath = args["opener"].getString();
    CObject* opener = openerPath.isEmpty() ? nullptr : findObject(openerPath);
    const CString& popupPath = args["popup"].getString();
    CObject* popupObject = popupPath.isEmpty() ? nullptr : findObject(popupPath);
    CWindowRenderer* popup = nullptr;
    if (popupObject) {
        const CString& windowPath = popupObject->getAttrString("window");
        if (!windowPath.isEmpty()) popup = dynamic_cast<CWindowRenderer*>(popupObject->findObject(windowPath));
    }
    shared->setPopup(opener, popup);
    return nullptr;
}

CError* CWindowRenderer::onPopupClose() {
    CWindowSharedData* shared = getSharedData();
    CWindowRenderer* popup = shared ? shared->findPopupWindow() : nullptr;
    if (!popup) return nullptr;
    return runOnWindow(popup, "close-window");
}

CError* CWindowRenderer::onPopupPositionTimer() {
    CWindowRenderer* opener = nullptr;
    if (isPopupWindow) {
        CWindowSharedData* shared = getSharedData();
        auto* view = shared && !shared->popupOpenerPath.isEmpty()
                         ? dynamic_cast<CView*>(findObject(shared->popupOpenerPath))
                         : nullptr;
        opener = view ? view->getWindow() : nullptr;
    } else if (isHelperWindow) {
        opener = getOpenerWindow();
    } else {
        return nullptr;
    }
    if (!opener || !opener->isShown || !opener->contentSurface) return nullptr;
    const platform::PointRect frame = opener->contentSurface->frame();
    if (!isOpenerOriginRecorded) {
        openerOriginX = frame.x;
        openerOriginY = frame.y;
        isOpenerOriginRecorded = true;
    }
    if (frame.x == openerOriginX && frame.y == openerOriginY) return nullptr;
    if (isHelperWindow) {
        if (CError* error = runOnWindow(opener, "focus-lost")) return error;
    }
    return runOnWindow(this, "close-window");
}

CError* CWindowRenderer::onDropFiles(CAttrMap& args) {
    CWindowSharedData* shared = getSharedData();
    if (!shared) return nullptr;
    shared->hidInfo.readEventParams(args, true);
    if (CError* error = updateActualPos(false)) return located(error);
    CView* view = shared->findViewUnderMouse(this, false, false);
    while (view && !view->getAttrBool("is-drop-files-enabled")) view = view->getParentCView();
    if (!view) return nullptr;
    // The drop is the view's business; its trouble goes to the log.
    if (CError* error = view->runEvent("drop-files", args)) CError::printAndDestroy(located(error));
    return nullptr;
}

CError* CWindowRenderer::onCloseApp() {
    CWindowSharedData* shared = getSharedData();
    CWindowRenderer* main = shared ? shared->findMainWindow() : nullptr;
    if (!main || main->isEmbedded || !main->rootView) return nullptr;
    if (CError* error = main->rootView->runEvent("close-window")) return located(error);
    return nullptr;
}

CError* CWindowRenderer::onCloseWindow() {
    CWindowSharedData* shared = getSharedData();
    if (!shared) return nullptr;
    if (CError* error = shared->closeWindow(this)) return located(error);
    return nullptr;
}

CError* CWindowRenderer::onMinimizeWindow() {
    if (platformWindow) platformWindow->minimise();
    return nullptr;
}

CError* CWindowRenderer::onPerformCloseWindow() {
    if (isShown && !isEmbedded && platformWindow) platformWindow->setVisible(false);
    CWindowSharedData* shared = getSharedData();
    if (shared && shared->isModalDispatching) {
        // The pump runs the close once when it is done; posting it again
        // from here would only come back while the pump still runs.
        isClosing = true;
        shared->putOffWindowClose(this);
        return nullptr;
    }
    if (isPopupWindow && shared) {
        if (CObject* opener = shared->popupOpenerPath.isEmpty() ? nullptr : findObject(shared->popupOpenerPath)) {
            // The opener's trouble must not keep the popup on the screen.
            if (CError* error = opener->runEvent("popup-closed")) CError::printAndDestroy(located(error));
        }
        shared->setPopup(nullptr, nullptr);
    }
    closePlatformWindow(true);
    if (rootView) rootView->postReleaseChild();
    return nullptr;
}

// ---- painting ----

namespace {

CRect unite(const CRect& a, const CRect& b) {
    const std::int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const std::int32_t x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

CRect intersect(const CRect& a, const CRect& b) {
    const std::int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const std::int32_t x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

CError* CWindowRenderer::onPaint(CAttrMap& args) {
    const auto start = static_cast<std::int64_t>(platform::monotonicNanos());
    if (CWindowSharedData* shared = getSharedData()) {
        shared->frameTime = shared->updateUiTime();
        shared->hidInfo.currentPointer = shared->hidInfo.pointer;
    }
    if (!rootView || !sectorMap) return nullptr;
    if (paintCount++ == 0) {
        if (CError* error = updateVisualScale(false)) return located(error);
        if (CError* error = emitEvent(CString("render"), false)) return located(error);
    }
    if (CError* error = updateLayoutAndDirtyAreas()) return located(error);
    if (paintCount == 1) applyFrameSize();
    if (CError* error = drawDirtySectors()) return located(error);
    presentSectors(args.getDouble("x"), args.getDouble("y"), args.getDouble("width"), args.getDouble("height"));
    if (paintCount == 1) {
        const auto now = static_cast<std::int64_t>(platform::monotonicNanos());
        CConsole::printLineAbout(getFullName(), "First render time: %.4f s @ %.4f s",
                                 static_cast<double>(now - start) * 1e-9,
                                 static_cast<double>(now - getStartTime()) * 1e-9);
    }
    // A surface takes finished bitmaps as they are: there is no layer to
    // set up.
    isLayerSetupPending = false;
    return nullptr;
}

CError* CWindowRenderer::drawDirtySectors() {
    CSectorMap& map = *sectorMap;
    map.jobs.clear();
    map.workEstimate = 0;
    map.viewDrawCount = 0;
    for (const auto& node : map.dirtySectors) {
        CRenderJob* job = map.sector(node.key & 0xFFFF, node.key >> 16);
        prepareJob(job);
        if (job->drawViews.count == 0) continue;
        map.jobs.append(job);
        map.viewDrawCount += job->drawViews.count;
        const CRect tile{job->originX, job->originY, job->tileRect.w, job->tileRect.h};
        drawnPixelRect = drawnPixelRect.isEmpty() ? tile : unite(drawnPixelRect, tile);
    }
    map.dirtySectors.destroy();
    lastPaintWorkers = 0;
    if (map.jobs.count == 0) return nullptr;

    platform::WindowSystem* system = getWindowSystem();
    const std::int32_t limit = CWindowRendererThread::workerLimit(system ? system->processorCount() : 1);
    if (CWindowSharedData* shared = getSharedData()) shared->prepareImageLayers(limit);
    map.workEstimate += 400 * static_cast<std::int64_t>(map.viewDrawCount);
    const std::int32_t n =
        forcedWorkerCount >= 0 ? forcedWorkerCount : CWindowRendererThread::workerCount(limit, map.workEstimate);
    if (n < 1) {
        while (map.jobs.count > 0) renderJob(map.jobs[--map.jobs.count]);
        return nullptr;
    }
    CWorkerThreadPool pool;
    CError* addError = nullptr;
    for (std::int32_t i = 0; i < n && !addError; ++i) addError = addRenderThread(pool);
    lastPaintWorkers = pool.getThreadCount();
    // The threads added before a failed add hold this pass's jobs: they are
    // woken and drain the list before the pass ends.
    pool.wakeAll();
    if (!addError) {
        while (renderNextJob()) {
        }
    }
    CError* jobError = pool.waitForAll(true);
    pool.finish();
    if (!addError) return jobError ? located(jobError) : nullptr;
    CError::destroy(jobError);
    // Jobs nobody drew keep their dirty rectangles; their sectors wait for
    // the next pass.
    for (CRenderJob* job : map.jobs) map.dirtySectors.findOrInsert(CSectorMap::sectorKey(job->column, job->row))->value = 1;
    map.jobs.clear();
    return located(addError);
}

CError* CWindowRenderer::addRenderThread(CWorkerThreadPool& pool) {
    auto* thread = new CWindowRendererThread(this);
    if (!thread) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CWindowRenderer_addRenderThread_NoMemory Not enough memory for a render thread.");
    }
    if (CError* error = pool.addWorkerThread(thread)) {
        delete thread;
        return located(error);
    }
    return nullptr;
}

void CWindowRenderer::presentSectors(double x, double y, double width, double height) {
    CSectorMap& map = *sectorMap;
    const double s = map.pixelScale;
    CRect present{layout::roundToInt(x * s), layout::roundToInt(y * s), layout::roundToInt(width * s),
                  layout::roundToInt(height * s)};
    const CRect dirty = getDirtyPixelRect();
    if (!dirty.isEmpty()) present = present.w != 0 || present.h != 0 ? unite(present, dirty) : dirty;
    map.dirtyRect = {};
    const CSectorMap::Range range = map.getSectorBounds({x * s, y * s, width * s, height * s});
    for (std::int32_t r = range.firstRow; r <= range.lastRow; ++r) {
        for (std::int32_t c = range.firstColumn; c <= range.lastColumn; ++c) {
            map.sector(c, r)->tile->presentRect(contentSurface, present);
        }
    }
    // Views invalidated after the desktop asked for this paint dirty sectors
    // outside it; drawn but not shown, they would stay stale on screen until
    // they change again, so they are shown now (asking for another paint
    // would draw them twice).
    const CRect drawn = drawnPixelRect;
    drawnPixelRect = {};
    if (drawn.isEmpty()) return;
    const CSectorMap::Range drawnRange =
        map.getSectorBounds({double(drawn.x), double(drawn.y), double(drawn.w), double(drawn.h)});
    for (std::int32_t r = drawnRange.firstRow; r <= drawnRange.lastRow; ++r) {
        for (std::int32_t c = drawnRange.firstColumn; c <= drawnRange.lastColumn; ++c) {
            if (!range.contains(c, r)) map.sector(c, r)->tile->presentRect(contentSurface, present);
        }
    }
}

CError* CWindowRenderer::onRenderTimer() {
    if (CWindowSharedData* shared = getSharedData()) shared->updateUiTime();
    if (paintCount == 0) return nullptr;
    // A hidden window draws nothing; the paint that shows it again catches up.
    if (contentSurface && !contentSurface->isOnScreen()) return nullptr;
    if (CError* error = emitEvent(CString("render"), false)) return located(error);
    if (CError* error = updateLayoutAndDirtyAreas()) return located(error);
    if (isFrameSizePending) {
        applyFrameSize();
    } else if (sectorMap && sectorMap->dirtySectors.count() > 0) {
        invalidatePixelRect(getDirtyPixelRect());
    }
    return nullptr;
}

CError* CWindowRenderer::updateLayoutAndDirtyAreas() {
    if (!rootView || !sectorMap) return nullptr;
    if (CError* error = rootView->updateArea()) return located(error);
    CViewArea* rootArea = rootView->getArea();
    CAreaQueue* queue = rootArea ? rootArea->context->takeRepaintQueue() : nullptr;
    if (!queue) return nullptr;
    for (CViewArea* area : *queue) {
        auto* view = dynamic_cast<CView*>(area->updateHandler);
        if (!view) continue;
        if (view->isWholeViewDirty() || view->pendingRects().count == 0) {
            sectorMap->addDirtyRect(area->clipRect, view);
        } else {
            for (const CViewRect& r : view->pendingRects()) sectorMap->addDirtyRect(r, view);
        }
        view->clearPending();
    }
    CLayoutContext::freeQueue(queue);
    return nullptr;
}

void CWindowRenderer::applyFrameSize() {
    isFrameSizePending = false;
    double width = 0.0;
    double height = 0.0;
    if (!getRootPixelSize(width, height)) return;
    const double k = 1.0 / getPixelScale();
    const std::int32_t w = layout::roundToInt(width * k);
    const std::int32_t h = layout::roundToInt(height * k);
    const std::int32_t x = isEmbedded ? 0 : layout::roundToInt(posX);
    const std::int32_t y = isEmbedded ? 0 : layout::roundToInt(posY);
    if (x == frameX && y == frameY && w == frameWidth && h == frameHeight) return;
    frameX = x;
    frameY = y;
    frameWidth = w;
    frameHeight = h;
    if (!contentSurface) return;
    platform::PointRect frame = contentSurface->frame();
    if (!isEmbedded) {
        frame.x = x;
        frame.y = y;
    }
    frame.w = w;
    frame.h = h;
    // A size the desktop refuses is its own to settle: one request only.
    contentSurface->setFrame(frame);
    if (isEmbedded) {
        const double s = getPixelScale();
        contentSurface->invalidate({0, 0, layout::roundToInt(w * s), layout::roundToInt(h * s)});
    }
}

CRect CWindowRenderer::getDirtyPixelRect() {
    if (!sectorMap) return {};
    const CSectorMap& map = *sectorMap;
    const double s = map.pixelScale;
    const CViewRect& d = map.dirtyRect;
    if (d.isEmpty()) return {};
    const std::int32_t x0 = layout::roundToInt(std::floor(d.x / s) * s),
                       y0 = layout::roundToInt(std::floor(d.y / s) * s);
    const std::int32_t x1 = layout::roundToInt(std::ceil((d.x + d.w) / s) * s);
    const std::int32_t y1 = layout::roundToInt(std::ceil((d.y + d.h) / s) * s);
    const CRect r = intersect({x0, y0, x1 - x0, y1 - y0}, map.pixelExtent);
    return r.isEmpty() ? CRect{} : r;
}

void CWindowRenderer::invalidatePixelRect(const CRect& rect) {
    const double k = 1.0 / getPixelScale();
    const std::int32_t w = layout::roundToInt(rect.w * k), h = layout::roundToInt(rect.h * k);
    if (w < 1 || h < 1 || !contentSurface) return;
    const double s = getPixelScale();
    const std::int32_t x = layout::roundToInt(rect.x * k), y = layout::roundToInt(rect.y * k);
    contentSurface->invalidate(
        {layout::roundToInt(x * s), layout::roundToInt(y * s), layout::roundToInt(w * s), layout::roundToInt(h * s)});
}

void CWindowRenderer::prepareJob(CRenderJob* job) {
    CSectorMap& map = *sectorMap;
    if (job->cachedViews.count > 0) {
        // Only the dirty part is drawn over the cached background.
        const CViewRect& d = job->dirtyRect;
        const std::int32_t x0 = static_cast<std::int32_t>(std::floor(d.x)) - job->originX;
        const std::int32_t y0 = static_cast<std::int32_t>(std::floor(d.y)) - job->originY;
        const std::int32_t x1 = static_cast<std::int32_t>(std::ceil(d.x + d.w)) - job->originX;
        const std::int32_t y1 = static_cast<std::int32_t>(std::ceil(d.y + d.h)) - job->originY;
        const CRect clip = intersect({x0, y0, x1 - x0, y1 - y0}, job->tileRect);
        job->renderClip = clip.isEmpty() ? CRect{x0, y0, 0, 0} : clip;
    } else {
        job->renderClip = job->tileRect;
    }
    job->drawViews.clear();
    job->drawClips.clear();
    job->coverRects.clear();
    for (auto& node : job->zViews) {
        for (CView* view : *node.value) {
            const CViewArea* area = view->getArea();
            const double opacity = view->getEffectiveOpacity();
            if (!area || !area->isVisible || !area->isActive || opacity < 0.005) continue;
            if (!(area->totalRect.w > 0.1 && area->totalRect.h > 0.1) || view->subAreaCount() < 2) continue;
            CRect clip;
            if (!CView::clipSubAreaToTile(*view->getSubArea(1), *job, clip)) continue;
            if (view->getFrameStamp() < paintCount) {
                view->setFrameStamp(-1);
                view->prepareForFrame();
                view->setFrameStamp(paintCount);
            }
            if (!view->isPrepared()) continue;
            CRect cover;
            CRect opaque;
            const double drawOpacity = view->getEffectiveDrawOpacity();
            if (opacity >= 0.99 && drawOpacity >= 0.99 && CView::getSubAreaOffset(*view->getSubArea(1), *job, opaque)) {
                const CViewRect r{double(opaque.x), double(opaque.y), double(opaque.w), double(opaque.h)};
                if (view->getCoverValue(job, r, opacity, drawOpacity, map.pixelScale) >= 0.99) cover = opaque;
            }
            map.workEstimate += static_cast<std::int64_t>(clip.w) * clip.h;
            job->drawViews.append(view);
            job->drawClips.append(clip);
            job->coverRects.append(cover);
        }
    }
}

void CWindowRenderer::renderJob(CRenderJob* job) {
    const CRect saved = job->renderClip;
    job->target = job->tile;
    const bool valid = job->cachedViews.count > 0;
    // The cache already holds what it should for this pass.
    bool snapshot = valid;
    bool checkBackground = valid;
    if (valid) {
        job->tile->copyRectFrom(job->backgroundCache, saved);
    } else {
        // Where no view draws, the last frame's pixels must not show through:
        // after a resize they belong to views that have moved away.
        const CRect clip = intersect(saved, {0, 0, job->tile->width, job->tile->height});
        if (job->tile->pixels) {
            for (std::int32_t y = clip.y; y < clip.y + clip.h; ++y) {
                std::memset(job->tile->row(y) + static_cast<std::ptrdiff_t>(clip.x) * 4, 0,
                            static_cast<std::size_t>(clip.w) * 4);
            }
        }
    }
    const std::int32_t count = job->drawViews.count;
    for (std::int32_t i = 0; i < count; ++i) {
        CView* view = job->drawViews[i];
        if (view->isDynamic()) {
            if (!snapshot) {
                job->backgroundCache.copyFrom(*job->tile);
                snapshot = true;
            }
            job->renderClip = job->drawClips[i];
            view->renderIntoJob(job);
            checkBackground = false;
            continue;
        }
        if (checkBackground && job->holdsCached(view)) continue;
        if (!snapshot) job->cachedViews.append(view);
        // The parts of the view's clip that no later static view covers.
        CPoolList<CRect>* pieces = &job->pieces[0];
        CPoolList<CRect>* rest = &job->pieces[1];
        pieces->clear();
        pieces->append(job->drawClips[i]);
        for (std::int32_t j = i + 1; j < count && pieces->count > 0 && !job->drawViews[j]->isDynamic(); ++j) {
            const CRect& cover = job->coverRects[j];
            if (cover.isEmpty()) continue;
            rest->clear();
            for (const CRect& piece : *pieces) subtractRect(piece, cover, *rest);
            std::swap(pieces, rest);
        }
        for (const CRect& piece : *pieces) {
            job->renderClip = piece;
            view->renderIntoJob(job);
        }
    }
    if (!snapshot && job->cachedViews.count > 0) job->backgroundCache.copyFrom(*job->tile);
    job->renderClip = saved;
    job->dirtyRect = {};
}

bool CWindowRenderer::renderNextJob() {
    CSectorMap& map = *sectorMap;
    os_unfair_lock_lock(&map.jobLock);
    if (map.jobs.count == 0) {
        os_unfair_lock_unlock(&map.jobLock);
        return false;
    }
    const bool more = map.jobs.count >= 2;
    CRenderJob* job = map.jobs[--map.jobs.count];
    os_unfair_lock_unlock(&map.jobLock);
    renderJob(job);
    return more;
}

void CWindowRenderer::subtractRect(const CRect& piece, const CRect& cover, CPoolList<CRect>& out) {
    const std::int32_t pr = piece.x + piece.w, pb = piece.y + piece.h;
    const std::int32_t kr = cover.x + cover.w, kb = cover.y + cover.h;
    if (!(pr > cover.x && pb > cover.y && kr > piece.x && kb > piece.y)) {
        out.append(piece);
        return;
    }
    const std::int32_t left = std::max(piece.x, cover.x), right = std::min(pr, kr);
    const std::int32_t top = std::max(piece.y, cover.y), bottom = std::min(pb, kb);
    const CRect parts[4] = {
        {piece.x, piece.y, cover.x - piece.x, piece.h},
        {kr, piece.y, pr - kr, piece.h},
        {left, piece.y, right - left, top - piece.y},
        {left, bottom, right - left, pb - bottom},
    };
    for (const CRect& part : parts) {
        if (!part.isEmpty()) out.append(part);
    }
}

// ---- placement and hosting ----

namespace {

enum class Alignment { kBottom, kBottomCenter, kBottomLocalCenter, kCenter, kCenterOverlay, kLeft, kRight, kCursor };

bool parseAlignment(const CString& text, Alignment& out) {
    static const struct {
        const char* name;
        Alignment alignment;
    } kNames[] = {
        {"bottom", Alignment::kBottom},       {"bottom-center", Alignment::kBottomCenter},
        {"bottom-local-center", Alignment::kBottomLocalCenter},
        {"center", Alignment::kCenter},       {"center-overlay", Alignment::kCenterOverlay},
        {"left", Alignment::kLeft},           {"right", Alignment::kRight},
        {"cursor", Alignment::kCursor},
    };
    for (const auto& entry : kNames) {
        if (text.equals(entry.name)) {
            out = entry.alignment;
            return true;
        }
    }
    return false;
}

// Popups keep this many points off the screen's top and bottom edges.
constexpr double kPopupScreenMargin = 50.0;
// How far (points) the pointer must travel from a press on an opener before
// the release picks the popup item under it: a popup that opens under the
// pointer must not take the release of a plain click, nor of a click that
// wobbled by a pixel or two.
constexpr double kPopupPickDistance = 4.0;

// Not zero within a relative 2.2204461e-16.

bool containsPoint(const platform::PointRect& r, double x, double y) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// The visible frame of the first screen whose frame holds the point.
bool findScreenAt(platform::WindowSystem* system, double x, double y, platform::PointRect& visible) {
    if (!system) return false;
    for (const platform::Screen& screen : system->screens()) {
        if (containsPoint(screen.frame, x, y)) {
            visible = screen.visible;
            return true;
        }
    }
    return false;
}

double totalScaleOf(CWindowRenderer* window) {
    CViewArea* area = window->rootView ? window->rootView->getArea() : nullptr;
    return area && area->scaleRecord ? area->scaleRecord->windowScale : 1.0;
}

CView* openerViewOf(CView* root) {
    return dynamic_cast<CView*>(root->findObject(root->getAttrString("opener")));
}

}  // namespace

void CWindowRenderer::getMainScreenFrame(platform::PointRect& rect) {
    rect = platform::PointRect();
    platform::WindowSystem* system = getWindowSystem();
    if (!system) return;
    const std::vector<platform::Screen> screens = system->screens();
    if (!screens.empty()) rect = screens.front().visible;
}

CError* CWindowRenderer::alignWindow() {
    double width = 0.0;
    double height = 0.0;
    if (!getRootPixelSize(width, height) || !(width >= 1.0) || !(height >= 1.0)) return nullptr;
    const CString& text = rootView->getAttrString("window-alignment");
    Alignment alignment = Alignment::kBottom;
    if (!parseAlignment(text, alignment)) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CWindow_createWindow_InvalidWinAlign Invalid window alignment '%1'", text);
    }
    posX = requestedX;
    posY = requestedY;
    if (alignment == Alignment::kCursor) {
        CWindowSharedData* shared = getSharedData();
        if (shared) {
            posX = shared->hidInfo.pointer.x + 5.0;
            posY = shared->hidInfo.pointer.y + 3.0;
        }
        if (CError* error = setAttrDouble("x", posX, false)) return located(error);
        if (CError* error = setAttrDouble("y", posY, false)) return located(error);
        return nullptr;
    }
    CView* opener = alignment == Alignment::kBottom ? nullptr : openerViewOf(rootView);
    CWindowRenderer* openerWindow = opener ? opener->getWindow() : nullptr;
    if (openerWindow && openerWindow->rootView && opener->getArea() && openerWindow->rootView->getArea()) {
        const CViewRect& o = opener->getArea()->totalRect;
        const CViewRect& r = openerWindow->rootView->getArea()->totalRect;
        const CViewRect& w = rootView->getArea()->totalRect;
        double dx = 0.0, dy = 0.0, ox = 0.0, oy = 0.0;
        switch (alignment) {
            case Alignment::kBottomCenter:
                dx = r.w / 2 - o.x;
                ox = -w.w / 2;
                break;
            case Alignment::kCenter:
                dx = r.w / 2 - o.x;
                dy = r.h / 2 - (o.y + o.h);
                ox = -w.w / 2;
                oy = -w.h / 2;
                break;
            case Alignment::kBottomLocalCenter:
                dx = o.w / 2;
                ox = -w.w / 2;
                break;
            case Alignment::kCenterOverlay:
                dx = o.w / 2;
                dy = o.h / 2;
                ox = -w.w / 2;
                oy = -w.h / 2;
                break;
            case Alignment::kLeft:
                dx = -o.x;
                dy = -(o.y + o.h);
                ox = -w.w;
                break;
            case Alignment::kRight:
                dx = r.w - o.x;
                dy = -(o.y + o.h);
                break;
            default:
                break;
        }
        const double ratio = totalScaleOf(this) / totalScaleOf(openerWindow);
        const double pixel = getPixelScale();
        const double u = dx * ratio + ox;
        if (layout::isNonZero(u)) {
            posX = requestedX + u / pixel;
            if (CError* error = setAttrDouble("x", posX, false)) return located(error);
        }
        const double v = dy * ratio + oy;
        if (layout::isNonZero(v)) {
            posY = requestedY + v / pixel;
            if (CError* error = setAttrDouble("y", posY, false)) return located(error);
        }
    }
    if (CError* error = flipPopupAbove()) return located(error);
    if (!isMainWindow || isEmbedded) return nullptr;
    platform::PointRect screen;
    getMainScreenFrame(screen);
    platform::PointRect size;
    getContentSize(size);
    posX = screen.x + (screen.w - size.w) / 2;
    posY = screen.y + (screen.h - size.h) / 2;
    if (CError* error = setAttrDouble("x", posX, false)) return located(error);
    if (CError* error = setAttrDouble("y", posY, false)) return located(error);
    return nullptr;
}

CError* CWindowRenderer::flipPopupAbove() {
    if (!isPopupWindow || !rootView) return nullptr;
    const CString& alignment = rootView->getAttrString("window-alignment");
    if (!alignment.equals("bottom") && !alignment.equals("bottom-local-center")) return nullptr;
    platform::PointRect size;
    getContentSize(size);
    if (!(size.w >= 1.0) || !(size.h >= 1.0)) return nullptr;
    CView* opener = openerViewOf(rootView);
    CWindowRenderer* openerWindow = opener ? opener->getWindow() : nullptr;
    if (!openerWindow) return nullptr;
    platform::PointRect screen;
    platform::PointRect content;
    if (!openerWindow->getScreenAndContentRects(screen, content)) return nullptr;
    const double bottom = screen.y + screen.h - kPopupScreenMargin;
    double top = 0.0;
    bool flip = false;
    if (rootView->getAttrBool("is-manual-coords")) {
        top = requestedY;
        flip = requestedY + size.h > bottom;
    } else {
        if (!opener->getArea() || !openerWindow->rootView || !openerWindow->rootView->getArea()) return nullptr;
        const CViewRect& o = opener->getArea()->totalRect;
        const CViewRect& r = openerWindow->rootView->getArea()->totalRect;
        // Opener pixels to own points.
        const double toPoints = totalScaleOf(this) / getPixelScale() / totalScaleOf(openerWindow);
        top = o.y * toPoints;
        flip = posY + size.h > bottom || (o.y + o.h / 2) * toPoints > (r.h / 2) * toPoints;
        if (flip) top += content.y;
    }
    if (!flip) return nullptr;
    const double y = top - size.h;
    // Above the opener it would leave the screen's top: it stays below.
    if (y < screen.y + kPopupScreenMargin) return nullptr;
    posY = y;
    if (CError* error = setAttrDouble("y", posY, false)) return located(error);
    return nullptr;
}

CError* CWindowRenderer::restoreWindowPosition() {
    if (!isPositionStored || !rootView || !rootView->getAttrBool("is-window-position-storing-enabled")) return nullptr;
    CWindowRenderer* parent = getOpenerWindow();
    if (parent && parent->rootView && parent->rootView->getAttrString("window-position-id").isEmpty()) {
        CConsole::printAboutObject("Parent window position ID is empty.", getFullName());
        return nullptr;
    }
    if (rootView->getAttrString("window-position-id").isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CWindowRenderer_restoreWindowPosition_NoWinPosId Window position ID is empty.");
    }
    CAppData* store = isPositionStoredGlobally ? static_cast<CAppData*>(getAppDataGlobal())
                                               : static_cast<CAppData*>(getAppDataLocal());
    const CString value = CAppData::loadString(store, getPositionItemName(parent), CString());
    if (value.isEmpty()) return nullptr;
    platform::WindowSystem* system = getWindowSystem();
    platform::PointRect screen;
    if (parent) {
        CError::printAndDestroy(parent->updateActualPos(true));
        if (!findScreenAt(system, parent->actualX, parent->actualY, screen)) return nullptr;
    }
    CStringList pieces;
    value.split(pieces, ' ', true, true);
    if (pieces.count() != 2) return nullptr;
    double x = pieces[0]->toInt(0);
    double y = pieces[1]->toInt(0);
    if (parent) {
        // Stored in the parent's unscaled units.
        const double scale = totalScaleOf(parent) / parent->getPixelScale();
        x = parent->actualX + x * scale;
        y = parent->actualY + y * scale;
    } else if (!findScreenAt(system, x, y, screen)) {
        return nullptr;
    }
    platform::PointRect size;
    getContentSize(size);
    // The top-left corner wins when the window is larger than the screen.
    x = std::max(screen.x, std::min(x, screen.x + screen.w - size.w));
    y = std::max(screen.y, std::min(y, screen.y + screen.h - size.h));
    if (CError* error = setAttrDouble("x", x, false)) return located(error);
    if (CError* error = setAttrDouble("y", y, true)) return located(error);
    return nullptr;
}

CRect CWindowRenderer::getFrameRect() {
    CRect frame;
    double width = 0.0;
    double height = 0.0;
    if (!getRootPixelSize(width, height)) return frame;
    const double scale = getPixelScale();
    if (!isEmbedded) {
        frame.x = static_cast<std::int32_t>(layout::roundHalfAway(posX));
        frame.y = static_cast<std::int32_t>(layout::roundHalfAway(posY));
    }
    frame.w = static_cast<std::int32_t>(layout::roundHalfAway(width / scale));
    frame.h = static_cast<std::int32_t>(layout::roundHalfAway(height / scale));
    return frame;
}

CError* CWindowRenderer::openPlatformWindow() {
    CObject* uiRoot = getRoot();
    void* parentWindow = isMainWindow && uiRoot ? uiRoot->getAttrPointer("ParentWindow") : nullptr;
    hostView = reinterpret_cast<std::uintptr_t>(parentWindow);
    if (parentWindow) {
        isEmbedded = true;
        attachToHostView();
    } else {
        createOwnWindow();
    }
    if (!contentSurface && getWindowSystem()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CWindowRenderer_openPlatformWindow_NoSurface The desktop refused a window.");
    }
    if (!isPopupWindow && !isHelperWindow) return nullptr;
    CAttrMap attrs;
    attrs.setString("fps", "{*/^ fps}");
    CObject* timer = nullptr;
    if (CError* error = createChild(timer, getAttrString("timer-tag"), "popup-position-timer", true, nullptr, &attrs)) {
        return located(error);
    }
    listenObject(timer->getFullName(), "tick", "popup-position-timer");
    if (CError* error = runEvent("popup-position-timer")) return located(error);
    return nullptr;
}

bool CWindowRenderer::openSurface(const platform::SurfaceOptions& options) {
    platform::WindowSystem* system = getWindowSystem();
    if (!system) return false;
    auto* view = new CWindowContentView(system, options.acceptsDrops);
    platform::Surface* surface = system->createSurface(options, view);
    if (!surface) {
        view->release();
        return false;
    }
    view->setSurface(surface);
    view->bind(this);
    contentView = view;
    contentSurface = surface;
    return true;
}

void CWindowRenderer::attachToHostView() {
    platform::SurfaceOptions options;
    options.kind = platform::SurfaceKind::kEmbedded;
    options.parentHandle = hostView;
    options.frame = {0.0, 0.0, static_cast<double>(frameWidth), static_cast<double>(frameHeight)};
    openSurface(options);
}

void CWindowRenderer::createOwnWindow() {
    CObject* uiRoot = getRoot();
    auto* given = isMainWindow && uiRoot ? static_cast<CWindowContentView*>(uiRoot->getAttrPointer("ContentView"))
                                         : nullptr;
    if (given) {
        // The embedding code made it and its surface: it only gets its frame.
        contentView = given;
        isEmbedded = true;
        contentSurface = given->getSurface();
        if (contentSurface) {
            contentSurface->setFrame({0.0, 0.0, static_cast<double>(frameWidth), static_cast<double>(frameHeight)});
        } else {
            CConsole::printAboutObject("Content view without a surface", getFullName());
        }
        given->bind(this);
        return;
    }
    contentView = nullptr;
    isEmbedded = false;
    platform::SurfaceOptions options;
    if (isMainWindow) {
        options.kind = platform::SurfaceKind::kMain;
    } else if (rootView && rootView->getAttrBool("is-modal-window")) {
        options.kind = platform::SurfaceKind::kModal;
    } else if (isPopupWindow) {
        options.kind = platform::SurfaceKind::kPopup;
    } else if (isHelperWindow) {
        options.kind = platform::SurfaceKind::kHelper;
    } else {
        options.kind = platform::SurfaceKind::kOther;
    }
    options.frame = {static_cast<double>(frameX), static_cast<double>(frameY), static_cast<double>(frameWidth),
                     static_cast<double>(frameHeight)};
    options.acceptsDrops = getAttrBool("is-drop-files-enabled");
    nameWindow(options);
    if (!openSurface(options)) return;
    platformWindow = contentSurface;
    if (isMainWindow) return;
    // Inside a host too: the windows stay above the host's window that
    // holds the editor, so a click on the editor does not bury them.
    CWindowRenderer* opener = getOpenerWindow();
    if (opener && opener->contentSurface) platformWindow->setChildOf(opener->contentSurface);
}

void CWindowRenderer::nameWindow(platform::SurfaceOptions& options) {
    // The product's name, then what the window shows, so a window manager
    // can list the windows apart.
    CObject* project = findObject(CString("shared::project"));
    const std::string product = project ? utf8Of(project->getAttrString("app-name")) : std::string();
    const std::string shows = rootView ? utf8Of(rootView->getAttrString("title")) : std::string();
    options.windowClass = product;
    if (options.kind == platform::SurfaceKind::kPopup) return;
    options.title = product.empty() ? shows : shows.empty() ? product : product + " \xE2\x80\x93 " + shows;
}

void CWindowRenderer::releaseContentView() {
    if (contentView) contentView->release();
    contentView = nullptr;
    contentSurface = nullptr;
    platformWindow = nullptr;
}

// ---- input ----

namespace {

constexpr std::int32_t kButtonNone = 63;
// How close to a visible edge the pointer may come before it is wrapped.
constexpr double kWrapMargin = 70.0;

// Neither the view nor an ancestor is disabled.
bool isEnabled(CView* view) {
    for (CView* v = view; v; v = v->getParentCView()) {
        if (v->isDisabled()) return false;
    }
    return view != nullptr;
}

CView* firstNonDecorative(CView* view) {
    while (view && view->isDecorative()) view = view->getParentCView();
    return view;
}

bool isTextView(CView* view) { return dynamic_cast<CTextView*>(view) != nullptr; }

void copyValue(CAttrMap& to, CAttrMap& from, const char* name) {
    if (const CAttrValue* value = from.find(name)) to.findOrInsert(name) = *value;
}

// A record for `view` of window `window`: the pointer in the view's
// coordinates.
void setViewPosition(CAttrMap& record, CView* view, CWindowRenderer* window, const CHIDPoint& pointer) {
    const double* origin = window->getActualPos();
    const double scale = window->getPixelScale();
    CViewArea* area = view->getArea();
    const double left = area ? area->totalRect.x : 0.0;
    const double top = area ? area->totalRect.y : 0.0;
    record.setDouble("x", (pointer.x - origin[0]) * scale - left);
    record.setDouble("y", (pointer.y - origin[1]) * scale - top);
}

}  // namespace

CView* CWindowRenderer::findViewAt(const CString& path) {
    return path.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(path));
}

CError* CWindowRenderer::onMouseButton(CAttrMap& args) {
    CWindowSharedData* shared = getSharedData();
    if (!shared) return nullptr;
    shared->hidInfo.readEventParams(args, false);
    std::int32_t button = args["button"].getInt(0);
    const bool down = args["is-button-down"].getBool(false);
    // What was covered before the click counts until its release is handled.
    struct ForgetCovered {
        CWindowSharedData* shared;
        bool release;
        ~ForgetCovered() {
            if (release) shared->coveredAtPress.clear();
        }
    } forget{shared, !down};
    if (down) {
        shared->isRightClickSimulated = args["is-right-click-simulated"].getBool(false);
        if (CError* error = updateActualPos(true)) return located(error);
        if (shared->heldButton == button) shared->heldButton = kButtonNone;
        // A second button pressed meanwhile is ignored, and so its release.
        if (shared->heldButton != kButtonNone) return nullptr;
        shared->heldButton = button;
        shared->pressPointer = shared->hidInfo.pointer;
        shared->noteCoveredAtPress();
    } else {
        if (button == CWindowContentView::kButtonCodeLeft)
            button = shared->isRightClickSimulated ? CWindowContentView::kButtonCodeRight
                                                   : CWindowContentView::kButtonCodeLeft;
        if (CError* error = updateActualPos(true)) return located(error);
        if (shared->heldButton != button) {
            if (shared->heldButton == kButtonNone) shared->captureViewPath = CString();
            return nullptr;
        }
        shared->heldButton = kButtonNone;
    }

    CView* under = shared->findViewUnderMouse(this, false, true);
    CView* capture = findViewAt(shared->captureViewPath);
    CView* pressed = findViewAt(shared->pressedViewPath);
    CObject* opener = shared->popupOpenerPath.isEmpty() ? nullptr : findObject(shared->popupOpenerPath);
    CView* popupRoot = shared->findPopupRootView();

    CView* target = nullptr;
    if (capture) {
        target = capture;
        if (capture->isInterceptingAllowChilds()) {
            if (!under) {
                target = nullptr;
            } else if (isObjectWithin(under, capture)) {
                target = under;
            }
        }
        if (!down) shared->captureViewPath = CString();
    } else {
        if (down && args["is-double-click"].getBool(false)) {
            CView* clicked = shared->findViewUnderMouse(this, false, false);
            const CString& shotPath = clicked ? clicked->getAttrString("is-screenshot-on-double-click") : CString::empty;
            // A path that names nothing takes no screenshot.
            if (CObject* shooter = shotPath.isEmpty() ? nullptr : clicked->findObject(shotPath)) {
                if (CError* error = shooter->runEvent("take-screenshot")) return located(error);
            }
        }
        target = under;
        if (down && !target && popupRoot) {
            if (CError* error = popupRoot->runEvent("close-window")) return located(error);
        }
    }

    // A local popup lives under its opener: a press inside it is no press
    // on the opener.
    const bool releasedOverPopupOfPress = !down && popupRoot && opener && pressed && target &&
                                          isObjectWithin(pressed, opener) && !isObjectWithin(pressed, popupRoot) &&
                                          isObjectWithin(target, popupRoot);
    if (!down && pressed) {
        const bool releasedInOpenedPopup = opener == pressed && target && isObjectWithin(target, popupRoot);
        if (target != pressed && !releasedInOpenedPopup && isEnabled(pressed)) {
            CError* error =
                pressed->runEvent(button == CWindowContentView::kButtonCodeLeft ? "mouse-cancel" : "mouse-cancel-r");
            if (error) return located(error);
        }
        shared->pressedViewPath = CString();
    }
    // A release over a drop-down's opener leaves its popup open.
    if (!down && popupRoot && opener && target == opener && !opener->getAttrBool("is-drop-down-behavior-disabled")) {
        return nullptr;
    }
    // Press, drag and release picks an item; a release where the press was
    // is the end of a click on the opener, even when its popup opened under
    // the pointer, and leaves the popup open for a click inside it.
    if (releasedOverPopupOfPress &&
        std::hypot(shared->hidInfo.pointer.x - shared->pressPointer.x,
                   shared->hidInfo.pointer.y - shared->pressPointer.y) < kPopupPickDistance) {
        return nullptr;
    }
    if (!target) return nullptr;
    if (!down && !popupRoot && pressed && target != pressed && target->isDescendantOf(pressed->getFullName())) {
        CView* targetRoot = target->getRootCView();
        CView* pressedRoot = pressed->getRootCView();
        if (targetRoot && pressedRoot &&
            targetRoot->getAttrString("window").equals(pressedRoot->getAttrString("window"))) {
            target = pressed;
        }
    }
    if (down && popupRoot && opener && target != popupRoot && !isObjectWithin(target, popupRoot)) {
        if (CError* error = popupRoot->runEvent("close-window")) return located(error);
    }
    const bool deliver = down || target == pressed ||
                         (popupRoot && opener && pressed && isObjectWithin(pressed, opener) &&
                          isObjectWithin(target, popupRoot));
    if (!deliver) return nullptr;

    CWindowRenderer* window = target->getWindow();
    if (!window || window->getAttrBool("is-blocked")) return nullptr;
    CAttrMap record;
    setViewPosition(record, target, window, shared->hidInfo.pointer);
    copyValue(record, args, "is-alt");
    copyValue(record, args, "is-ctrl");
    copyValue(record, args, "is-shift");
    const char* event = nullptr;
    if (down) {
        shared->pressedViewPath = target->getFullName();
        if (button == CWindowContentView::kButtonCodeLeft ||
            (button == CWindowContentView::kButtonCodeRight && !isTextView(target))) {
            if (!isHelperWindow) {
                if (CError* error = shared->setKeyFocus(target, false)) return located(error);
            }
            shared->setLastPressedWindow(this);
        }
        if (target->isIntercepting()) shared->captureViewPath = target->getFullName();
        copyValue(record, args, "is-double-click");
        event = button == CWindowContentView::kButtonCodeLeft ? "mouse-press" : "mouse-press-r";
    } else {
        event = button == CWindowContentView::kButtonCodeLeft ? "mouse-release" : "mouse-release-r";
    }
    const std::int32_t xbutton = args["xbutton"].getInt(0);
    if (xbutton > 0) {
        record.setInt("xbutton", xbutton);
        copyValue(record, args, "is-xbutton1");
        copyValue(record, args, "is-xbutton2");
        event = args["is-button-down"].getBool(false) ? "mouse-xbutton-press" : "mouse-xbutton-release";
    }
    if (!isEnabled(target)) return nullptr;
    if (CError* error = target->runEvent(event, record)) return located(error);
    if (CError* error = target->updateArea()) return located(error);

    CView* hovered = shared->findViewUnderMouse(this, false, false);
    if (hovered != target) {
        if (CError* error = shared->setTopView(hovered)) return located(error);
    }
    CView* hinted = shared->findViewUnderMouse(this, true, false);
    if (hinted != target) {
        if (CError* error = shared->changeHintView(hinted, nullptr)) return located(error);
        window->isMouseInside = false;
    }
    return nullptr;
}

CError* CWindowRenderer::onMouseXbutton(CAttrMap& args) {
    CError* error = onMouseButton(args);
    return error ? located(error) : nullptr;
}

CError* CWindowRenderer::onMouseMove(CAttrMap& args) {
    isMouseMoved = true;
    CWindowSharedData* shared = getSharedData();
    if (!shared) return nullptr;
    CHIDInfo& hid = shared->hidInfo;
    hid.readEventParams(args, false);
    if (CError* error = updateActualPos(true)) return located(error);

    CView* capture = findViewAt(shared->captureViewPath);
    CView* under = shared->findViewUnderMouse(this, false, false);
    CView* hinted = shared->findViewUnderMouse(this, true, false);
    CView* other = nullptr;
    CView* target = nullptr;
    if (capture) {
        if (capture->isInterceptingHoverOther() && under) other = firstNonDecorative(under);
        if (capture->isInterceptingAllowChilds() && !under) {
            CError* error = onMouseExit();
            return error ? located(error) : nullptr;
        }
        if (capture->isInterceptingAllowChilds() && isObjectWithin(under, capture)) {
            target = under;
        } else {
            target = capture;
            // The hint stays with the dragged view while the pointer hides.
            if (hid.isCursorHidden) hinted = capture;
        }
    } else {
        if (!under) {
            CError* error = onMouseExit();
            return error ? located(error) : nullptr;
        }
        target = under;
    }
    target = firstNonDecorative(target);
    if (!target) return nullptr;
    CWindowRenderer* window = target->getWindow();
    if (window && window->getAttrBool("is-blocked")) return nullptr;

    CWindowRenderer* popup = shared->findPopupWindow();
    if (popup && popup != window) {
        CObject* opener = shared->popupOpenerPath.isEmpty() ? nullptr : findObject(shared->popupOpenerPath);
        if (!isObjectWithin(target, opener)) {
            if (CError* error = shared->setTopView(other ? other : target)) return located(error);
            if (CError* error = shared->changeHintView(hinted, nullptr)) return located(error);
        }
    }
    if (!window) return nullptr;
    window->isMouseInside = true;

    const std::int32_t delta = args["delta"].getInt(0);
    // A wheel step passes click-through views (a knob's scale labels over
    // the knob) as a click does; the hover stays where the pointer is.
    CView* stepped = target;
    if (delta != 0 && !capture) {
        CView* below = firstNonDecorative(shared->findViewUnderMouse(this, false, true));
        if (below && below->getWindow() == window) stepped = below;
    }
    if (isEnabled(stepped)) {
        CAttrMap record;
        setViewPosition(record, stepped, window, hid.pointer);
        record.setInt("button", shared->heldButton);
        for (const char* name : {"is-button-l", "is-button-r", "is-alt", "is-ctrl", "is-shift"}) {
            copyValue(record, args, name);
        }
        if (delta != 0) {
            // Only the direction of a wheel step is passed on.
            record.setInt("delta", delta < 0 ? -1 : 1);
            if (CError* error = stepped->runEvent("mouse-wheel", record)) return located(error);
        } else {
            if (CError* error = target->runEvent("mouse-move", record)) return located(error);
            if (other && other != target) {
                if (CError* error = other->runEvent("mouse-move", record)) return located(error);
            }
        }
    }
    if (!capture) {
        if (CError* error = shared->setTopView(target)) return located(error);
    }
    if (CError* error = shared->changeHintView(hinted, nullptr)) return located(error);
    return nullptr;
}

CError* CWindowRenderer::onMouseWheel(CAttrMap& args) {
    CError* error = onMouseMove(args);
    return error ? located(error) : nullptr;
}

CError* CWindowRenderer::onMouseExit() {
    CWindowSharedData* shared = getSharedData();
    if (!shared || !isMouseInside || getAttrBool("is-blocked") || findViewAt(shared->captureViewPath)) return nullptr;
    isMouseInside = false;
    if (CError* error = shared->setTopView(nullptr)) return located(error);
    if (CError* error = shared->changeHintView(nullptr, this)) return located(error);
    return nullptr;
}

CError* CWindowRenderer::onKeyPress(CAttrMap& args) {
    CWindowSharedData* shared = getSharedData();
    if (shared) shared->hidInfo.readEventModifiers(args);
    if (getAttrBool("is-blocked")) return nullptr;
    CError* error = dispatchKey(args, true);
    return error ? located(error) : nullptr;
}

CError* CWindowRenderer::onKeyRelease(CAttrMap& args) {
    CWindowSharedData* shared = getSharedData();
    if (shared) shared->hidInfo.readEventModifiers(args);
    if (getAttrBool("is-blocked")) return nullptr;
    CError* error = dispatchKey(args, false);
    return error ? located(error) : nullptr;
}

std::int32_t CWindowRenderer::translateKey(std::int32_t key, bool shortcut, bool shift) {
    if (shortcut) {
        switch (key) {
            case 'A': case 'a': key = 0xE014; break;
            case 'X': case 'x': key = 0xE015; break;
            case 'C': case 'c': key = 0xE016; break;
            case 'V': case 'v': key = 0xE017; break;
            case 'Z': case 'z': key = 0xE018; break;
            case 'Y': case 'y': key = 0xE019; break;
            case 0xE002: key = 0xE016; break;
            case 0xE003: case 0xE004: case 0xE007: case 0xE008: case 0xE00B: case 0xE00C: break;
            default: key = 0; break;
        }
    }
    if (shift) {
        if (key == 0xE002) {
            key = 0xE017;
        } else if (key == 0xE018) {
            key = 0xE019;
        }
    }
    if (key == 0xE00F || key == 0xE010) return 0;
    return key;
}

CError* CWindowRenderer::dispatchKey(CAttrMap& args, bool press) {
    const bool alt = args["is-alt"].getBool(false);
    const bool ctrl = args["is-ctrl"].getBool(false);
    const bool shift = args["is-shift"].getBool(false);
    const std::int32_t code = args["keycode"].getInt(0);
    const std::int32_t key = translateKey(code, ctrl, shift);
    if (key == 0) return nullptr;
    // A back end that names its special keys lets the private-use code
    // points through as characters; a shortcut is special in any case.
    CAttrValue* flagged = args.find("is-special-key");
    const bool special = key != code || (flagged ? flagged->getBool(false) : key >= 0xE001 && key <= 0xE019);
    CWindowSharedData* shared = getSharedData();
    CView* focus = shared ? findViewAt(shared->keyFocusViewPath) : nullptr;
    if (!focus) return nullptr;
    CAttrMap record;
    record.setInt("is-alt", alt ? 1 : 0);
    record.setInt("is-ctrl", ctrl ? 1 : 0);
    record.setInt("is-shift", shift ? 1 : 0);
    record.setInt("keycode", key);
    record.setInt("is-special-key", special ? 1 : 0);
    if (!isEnabled(focus)) return nullptr;
    CError* error = focus->runEvent(press ? "key-press" : "key-release", record);
    return error ? located(error) : nullptr;
}

double CWindowRenderer::getAutoClickTimeout() { return rootView ? rootView->getAttrDouble("auto-click-timeout") : 0.0; }

CError* CWindowRenderer::onAutoClickTimer() {
    CWindowSharedData* shared = getSharedData();
    if (!shared) return nullptr;
    const double now = shared->uiTime;
    if (autoClickTime < 1.0) {
        autoClickTime = now + getAutoClickTimeout();
        return nullptr;
    }
    if (now < autoClickTime) return nullptr;
    autoClickTime = now + getAutoClickTimeout();
    CView* view = shared->findViewUnderMouse(this, false, false);
    while (view && view->isClickThrough()) view = view->getParentCView();
    if (!isTextView(view) || !isEnabled(view) || view->getWindow() != this || getAttrBool("is-blocked")) {
        return nullptr;
    }
    CAttrMap record;
    setViewPosition(record, view, this, shared->hidInfo.pointer);
    CError* error = view->runEvent("auto-click", record);
    return error ? located(error) : nullptr;
}

CError* CWindowRenderer::onResetAutoClick() {
    CWindowSharedData* shared = getSharedData();
    autoClickTime = (shared ? shared->uiTime : 0.0) + getAutoClickTimeout();
    return nullptr;
}

CError* CWindowRenderer::onChangeKeyFocus(CAttrMap& args) {
    CWindowSharedData* shared = getSharedData();
    if (!shared) return nullptr;
    CView* view = findViewAt(args["key-focus-view"].getString());
    CError* error = shared->setKeyFocus(view, args["is-tab"].getBool(false));
    return error ? located(error) : nullptr;
}

CError* CWindowRenderer::onMoveMouseCursor(CAttrMap& args) {
    CWindowSharedData* shared = getSharedData();
    if (!shared) return nullptr;
    shared->hidInfo.movePointer(getWindowSystem(), args["x"].getDouble(0.0), args["y"].getDouble(0.0));
    return nullptr;
}

bool CWindowRenderer::getScreenVisibleRect(double x, double y, platform::PointRect& rect) {
    platform::WindowSystem* system = getWindowSystem();
    if (!system) return false;
    for (const platform::Screen& screen : system->screens()) {
        const platform::PointRect& f = screen.frame;
        if (x >= f.x && x < f.x + f.w && y >= f.y && y < f.y + f.h) {
            rect = screen.visible;
            return true;
        }
    }
    return false;
}

CError* CWindowRenderer::onWrapAroundMouseCursor() {
    CWindowSharedData* shared = getSharedData();
    if (!shared) return nullptr;
    const CHIDPoint p = shared->hidInfo.pointer;
    platform::PointRect visible;
    if (!getScreenVisibleRect(p.x, p.y, visible)) return nullptr;
    double x = p.x;
    if (p.x > visible.x + visible.w - kWrapMargin) x = p.x - (visible.w - 2 * kWrapMargin);
    if (x < visible.x + kWrapMargin) x += visible.w - 2 * kWrapMargin;
    double y = p.y;
    if (p.y > visible.y + visible.h - kWrapMargin) y = p.y - (visible.h - 2 * kWrapMargin);
    if (y < visible.y + kWrapMargin) y += visible.h - 2 * kWrapMargin;
    if (x == p.x && y == p.y) return nullptr;
    CAttrMap args;
    args.setDouble("x", x);
    args.setDouble("y", y);
    CError* error = runEvent("move-mouse-cursor", args);
    return error ? located(error) : nullptr;
}

}  // namespace qor
