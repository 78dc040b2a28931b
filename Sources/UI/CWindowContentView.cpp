#include "UI/CWindowContentView.h"

#include <cmath>
#include <string>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qor {

using platform::Key;
using platform::SurfaceFact;

CWindowContentView::CWindowContentView(platform::WindowSystem* system, bool acceptsDrops)
    : mSystem(system), mAcceptsDrops(acceptsDrops) {}

CWindowContentView::~CWindowContentView() = default;

void CWindowContentView::bind(CWindowRenderer* window) {
    mWindow = window;
    mNeedDestroyWindow = window != nullptr;
}

void CWindowContentView::release() {
    mWindow = nullptr;
    mNeedDestroyWindow = false;
    mReleased = true;
    if (!mSurface) {
        // Inside the release's own "close-window" the release frees it.
        if (!mInReleaseEvent) delete this;
        return;
    }
    // Its release comes later, from the desktop's queue.
    mSurface->close();
}

void CWindowContentView::runEvent(const char* name) {
    if (mWindow) CError::printAndDestroy(mWindow->runEvent(name));
}

void CWindowContentView::runEvent(const char* name, CAttrMap& params) {
    if (mWindow) CError::printAndDestroy(mWindow->runEvent(name, params));
}

void CWindowContentView::onSurfaceFact(platform::Surface& surface, const SurfaceFact& fact) {
    switch (fact.kind) {
        case SurfaceFact::Kind::kPaint:
            sendPaint(surface, fact);
            break;
        case SurfaceFact::Kind::kMouseButton:
        case SurfaceFact::Kind::kMouseMove:
        case SurfaceFact::Kind::kWheel:
            sendMouse(fact);
            break;
        case SurfaceFact::Kind::kKey:
            if (fact.pressed) {
                keyDown(fact);
            } else {
                keyUp(fact);
            }
            break;
        case SurfaceFact::Kind::kMouseExit:
            runEvent("mouse-exit");
            break;
        case SurfaceFact::Kind::kDrop:
            if (mAcceptsDrops) sendDrop(fact);
            break;
        case SurfaceFact::Kind::kScaleChange:
            runEvent("update-pixel-size");
            break;
        case SurfaceFact::Kind::kRelease:
            mSurface = nullptr;
            // The desktop took the surface away: the renderer must not reach it.
            if (mWindow) {
                if (mWindow->contentSurface == &surface) mWindow->contentSurface = nullptr;
                if (mWindow->platformWindow == &surface) mWindow->platformWindow = nullptr;
            }
            if (mNeedDestroyWindow) {
                mNeedDestroyWindow = false;
                mInReleaseEvent = true;
                runEvent("close-window");
                mInReleaseEvent = false;
            }
            if (mReleased) delete this;
            break;
    }
}

void CWindowContentView::sendPaint(platform::Surface& surface, const SurfaceFact& fact) {
    const double scale = surface.backingScale();
    const double perPixel = scale > 0.01 ? 1.0 / scale : 1.0;
    CAttrMap params;
    params.setDouble("x", fact.rect.x * perPixel);
    params.setDouble("y", fact.rect.y * perPixel);
    params.setDouble("width", fact.rect.w * perPixel);
    params.setDouble("height", fact.rect.h * perPixel);
    runEvent("paint", params);
}

platform::InputSnapshot CWindowContentView::pointer(const SurfaceFact& fact) {
    if (mSystem) return mSystem->inputSnapshot();
    platform::InputSnapshot snapshot;
    snapshot.x = fact.x;
    snapshot.y = fact.y;
    snapshot.modifiers = fact.modifiers;
    return snapshot;
}

void CWindowContentView::addModifiers(CAttrMap& params, std::uint32_t modifiers) {
    params.setInt("is-alt", (modifiers & platform::kModAlt) ? 1 : 0);
    params.setInt("is-ctrl", (modifiers & platform::kModControl) ? 1 : 0);
    params.setInt("is-shift", (modifiers & platform::kModShift) ? 1 : 0);
}

void CWindowContentView::sendMouse(const SurfaceFact& fact) {
    const bool isWheel = fact.kind == SurfaceFact::Kind::kWheel;
    const bool isMove = fact.kind == SurfaceFact::Kind::kMouseMove;
    if (isWheel && std::fabs(fact.wheelY) < kMinWheelDelta) return;
    const platform::InputSnapshot now = pointer(fact);
    const bool leftHeld = (now.buttons & (1u << platform::kButtonLeft)) != 0;
    const bool rightHeld = (now.buttons & (1u << platform::kButtonRight)) != 0;

    std::int32_t button = kButtonCodeNone;
    bool isDown = false;
    if (isMove) {
        // A move with a button held is that button's drag.
        if (leftHeld) {
            button = kButtonCodeLeft;
            isDown = true;
        } else if (rightHeld) {
            button = kButtonCodeRight;
            isDown = true;
        }
    } else if (!isWheel) {
        isDown = fact.pressed;
        button = fact.button == platform::kButtonLeft    ? kButtonCodeLeft
                 : fact.button == platform::kButtonRight ? kButtonCodeRight
                                                         : fact.button;
    }

    CAttrMap params;
    if (isControlRightClick && button == kButtonCodeLeft && isDown && (fact.modifiers & platform::kModControl)) {
        params.setInt("is-right-click-simulated", 1);
        button = kButtonCodeRight;
    }
    if (isWheel) {
        params.setInt("delta", fact.wheelY > 0 ? 1 : -1);
    } else if (!isMove) {
        params.setInt("button", button);
        params.setInt("is-button-down", isDown ? 1 : 0);
        // A triple click is no double click, and neither is a count of 0.
        params.setInt("is-double-click", fact.clickCount == 2 ? 1 : 0);
    }
    params.setInt("is-button-l", leftHeld ? 1 : 0);
    params.setInt("is-button-r", rightHeld ? 1 : 0);
    addModifiers(params, fact.modifiers);
    params.setDouble("x", now.x);
    params.setDouble("y", now.y);

    if (!isWheel && !isMove && (button == platform::kButtonExtra1 || button == platform::kButtonExtra2)) {
        params.setInt("xbutton", button == platform::kButtonExtra2 ? 1 : 2);
        runEvent("mouse-xbutton", params);
    } else {
        runEvent(isWheel ? "mouse-wheel" : isMove ? "mouse-move" : "mouse-button", params);
    }
}

void CWindowContentView::sendDrop(const SurfaceFact& fact) {
    CAttrMap params;
    std::int32_t count = 0;
    for (const std::string& path : fact.paths) {
        CString text;
        text.assignUTF8(path.data(), static_cast<std::int32_t>(path.size()));
        params.setString(std::to_string(count).c_str(), text);
        ++count;
    }
    params.setInt("count", count);
    const platform::InputSnapshot now = pointer(fact);
    params.setDouble("x", now.x);
    params.setDouble("y", now.y);
    runEvent("drop-files", params);
}

std::int32_t CWindowContentView::keyCode(const SurfaceFact& fact) {
    switch (fact.key) {
        case Key::kBackspace:
            return kKeyBackspace;
        case Key::kTab:
            return kKeyTab;
        case Key::kReturn:
        case Key::kEnter:
            return kKeyReturn;
        case Key::kEscape:
            return kKeyEscape;
        case Key::kDelete:
            return kKeyDelete;
        case Key::kHome:
            return kKeyHome;
        case Key::kEnd:
            return kKeyEnd;
        case Key::kPageUp:
            return kKeyPageUp;
        case Key::kPageDown:
            return kKeyPageDown;
        case Key::kLeft:
            return kKeyLeft;
        case Key::kRight:
            return kKeyRight;
        case Key::kUp:
            return kKeyUp;
        case Key::kDown:
            return kKeyDown;
        default:
            break;
    }
    // Keys beyond the table (function keys) and dead keys type nothing.
    return fact.key == Key::kNone ? static_cast<std::int32_t>(fact.character) : 0;
}

void CWindowContentView::keyDown(const SurfaceFact& fact) {
    if (!mWindow) return;
    CWindowSharedData* shared = mWindow->getSharedData();
    CWindowRenderer* holder = shared ? shared->keyFocusHolder.getHolder() : nullptr;
    if (!holder) {
        if (closeOnEscape(fact)) return;
        if (mSurface) mSurface->passKeyOn(fact);
        return;
    }
    if (holder != mWindow) {
        // The key belongs to the window that holds the keyboard.
        CWindowContentView* other = holder->contentView;
        if (other && other != this) other->keyDown(fact);
        return;
    }
    const std::int32_t code = keyCode(fact);
    if (code == 0) return;
    CAttrMap params;
    addModifiers(params, fact.modifiers);
    params.setInt("keycode", code);
    // Text from the private-use area must not pass for a special key.
    params.setInt("is-special-key", fact.key != Key::kNone ? 1 : 0);
    runEvent("key-press", params);
}

bool CWindowContentView::closeOnEscape(const SurfaceFact& fact) {
    using namespace platform;
    if (fact.key != Key::kEscape || (fact.modifiers & (kModShift | kModControl | kModAlt | kModCommand)) != 0)
        return false;
    CWindowSharedData* shared = mWindow->getSharedData();
    // An open list goes first, whichever of our windows has the keyboard.
    if (shared && shared->findPopupWindow()) {
        runEvent("popup-close");
        return true;
    }
    // A dialog that says so (Presets, Settings) closes as dialogs do; the
    // editor itself, progress and a question that waits for its answer stay.
    if (!mWindow->rootView || !mWindow->rootView->getAttrBool("is-close-on-escape")) return false;
    runEvent("close-window");
    return true;
}

void CWindowContentView::keyUp(const SurfaceFact& fact) {
    if (!mWindow) return;
    CWindowSharedData* shared = mWindow->getSharedData();
    // Releases are never reported; with a holder they are swallowed.
    if (shared && shared->keyFocusHolder.getHolder()) return;
    if (mSurface) mSurface->passKeyOn(fact);
}

}  // namespace qor
