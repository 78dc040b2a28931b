#pragma once
// A surface of the X11 window system: one X window, a child of the host's
// window (kEmbedded) or a window of its own, and the image presenter that
// copies finished pixels into it. It turns the window's events into facts
// for its sink. Owned by its window system; UI thread only.
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/WindowSystem.h"
#include "Platform/X11/X11DropTarget.h"
#include "Platform/X11/X11InputMapping.h"

namespace qor::platform {

class X11ImagePresenter;
class X11WindowSystem;

class X11Surface : public Surface, private DropSink {
public:
    X11Surface(X11WindowSystem& system, const SurfaceOptions& options, SurfaceSink* sink);
    X11Surface(const X11Surface&) = delete;
    X11Surface& operator=(const X11Surface&) = delete;
    ~X11Surface() override;

    // Makes the window; false when the server refuses (a parent that is gone).
    bool create();

    // An embedded surface's origin is where its window lies on the root, so
    // that its points share one space with the pointer, the screens and the
    // popups it opens, wherever the host puts it.
    PointRect frame() override;
    void setFrame(const PointRect& frame) override;
    void setVisible(bool visible) override;
    double backingScale() override { return mScale; }
    bool isOnScreen() override { return mViewable && !mObscured; }
    void invalidate(const PixelRect& rect) override;
    void present(const PresentedPixels& pixels) override;
    void raise() override;
    bool isCovered() override;
    void minimise() override;
    void setChildOf(Surface* parent) override;
    void takeKeyFocus() override;
    void returnKeyFocus() override;
    void passKeyOn(const SurfaceFact& fact) override;
    void close() override;

    xcb_window_t window() const { return mWindow; }
    const SurfaceOptions& options() const { return mOptions; }
    bool isClosed() const { return mClosed; }
    bool isReleased() const { return mReleased; }
    std::int32_t pixelWidth() const { return mPixelWidth; }
    std::int32_t pixelHeight() const { return mPixelHeight; }
    // Presents that reached the server since the surface was made.
    std::int64_t presentCount() const { return mPresents; }
    // Bytes its presenter holds for copying pixels to the server.
    std::size_t presenterBytes() const;
    // WM_CLASS's bytes for a class name: "corvel-didoravovo\0Corvel Didoravovo\0".
    static std::string wmClassValue(const std::string& windowClass);

private:
    friend class X11WindowSystem;

    // An event for this window; the window system found the surface.
    void handleEvent(const xcb_generic_event_t* event);
    // The top-level window that holds this one: the nearest ancestor a
    // window manager manages (it has WM_STATE), else the root's child; the
    // window itself when it is a top-level one.
    xcb_window_t topLevelWindow();
    // The root's child that holds this window (a window manager's frame).
    xcb_window_t rootChild() const { return mAncestors.empty() ? mWindow : mAncestors.back(); }
    void handleButton(const xcb_button_press_event_t* event, bool pressed);
    // The window with the key focus; `known` false when the server did not say.
    xcb_window_t currentFocus(bool& known);
    void handleKey(const xcb_key_press_event_t* event, bool pressed);
    void handleClientMessage(const xcb_client_message_event_t* event);
    void handleConfigure(const xcb_configure_notify_event_t* event);
    // Whether a map, unmap or reparent of `window` concerns this surface:
    // its own window's or one it lives in.
    bool watchesStructureOf(xcb_window_t window) const;
    // A map, unmap or reparent of its window or of a window it lives in.
    void handleStructure(const xcb_generic_event_t* event);
    // Hears of maps and unmaps of every window between its own and the root.
    void watchAncestors();
    // Asks the server whether the window is viewable; a surface that turns
    // visible asks for a paint of all of it.
    void updateViewable();
    void setObscured(bool obscured);
    // Whether another window overlaps it now (asked of the server); noted
    // for the next press.
    bool coveredNow();
    void noteCovered();
    void onFilesDropped(std::int32_t x, std::int32_t y, const std::vector<std::string>& paths) override;
    void addPaint(const PixelRect& rect);
    // The pending paint as a fact; false when none waits.
    bool takePaint(SurfaceFact& fact);
    void setScale(double scale);
    void deliver(const SurfaceFact& fact);
    void applyGeometry();
    void setXEmbedInfo();
    // A popup holds the display's keyboard while it shows.
    void grabKeyboard();
    void releaseKeyboard();

    X11WindowSystem& mSystem;
    xcb_connection_t* mConnection;
    const SurfaceOptions mOptions;
    SurfaceSink* mSink;
    xcb_window_t mWindow = 0;
    PointRect mFrame;
    double mScale = 1.0;
    std::int32_t mPixelWidth = 1;
    std::int32_t mPixelHeight = 1;
    // The size the window was last asked to take; a host may give more.
    std::int32_t mAskedWidth = 1;
    std::int32_t mAskedHeight = 1;
    bool mVisible = false;
    bool mViewable = false;  // it and every window it lives in are mapped
    bool mObscured = false;  // fully covered by other windows
    std::vector<xcb_window_t> mAncestors;  // parent first, the root left out
    std::int64_t mPresents = 0;
    bool mClosed = false;
    bool mReleased = false;
    PixelRect mPendingPaint;  // empty when none waits
    std::unique_ptr<X11ImagePresenter> mPresenter;
    std::unique_ptr<X11DropTarget> mDropTarget;  // with acceptsDrops only
    X11ClickCounter mClicks;
    std::int32_t mLastClickCount = 1;
    // The server's press stamps, carried on past their 32-bit wrap.
    std::uint32_t mLastPressStamp = 0;
    std::int64_t mPressMillis = 0;
    bool mPressStamped = false;
    // The key event being delivered, for passKeyOn.
    const xcb_key_press_event_t* mCurrentKey = nullptr;
    // The focus before takeKeyFocus (a window, None or PointerRoot).
    xcb_window_t mFocusBefore = 0;
    bool mHasFocusBefore = false;
    bool mKeyboardGrabbed = false;
    bool mCoverNoted = false;
    bool mCoveredBeforePress = false;
};

}  // namespace qor::platform
