#include "Platform/X11/X11Surface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Platform/SelectionText.h"
#include "Platform/X11/X11ImagePresenter.h"
#include "Platform/X11/X11Side.h"
#include "Platform/X11/X11WindowSystem.h"

namespace qor::platform {

namespace {

constexpr std::uint32_t kEventMask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                     XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                     XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_LEAVE_WINDOW |
                                     XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                     XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_VISIBILITY_CHANGE;
constexpr std::uint32_t kXEmbedMapped = 1;
constexpr std::uint32_t kIconicState = 3;

std::int32_t toPixels(double points, double scale) {
    return static_cast<std::int32_t>(std::lround(points * scale));
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    if (a.w <= 0 || a.h <= 0) return b;
    if (b.w <= 0 || b.h <= 0) return a;
    const std::int32_t x0 = std::min(a.x, b.x);
    const std::int32_t y0 = std::min(a.y, b.y);
    const std::int32_t x1 = std::max(a.x + a.w, b.x + b.w);
    const std::int32_t y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::string X11Surface::wmClassValue(const std::string& windowClass) {
    // ICCCM: the instance name, then the class, each ended by a zero byte.
    // The instance is the class as a program name: lower case, no spaces.
    const std::string name = SelectionText::utf8ToLatin1(windowClass);
    std::string instance;
    for (const char c : name) {
        if (c == ' ') {
            instance += '-';
        } else {
            instance += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return instance + '\0' + name + '\0';
}

X11Surface::X11Surface(X11WindowSystem& system, const SurfaceOptions& options, SurfaceSink* sink)
    : mSystem(system), mConnection(system.connection()), mOptions(options), mSink(sink), mFrame(options.frame) {
    mScale = system.backingScaleFor(options);
}

X11Surface::~X11Surface() {
    mPresenter.reset();
    if (mWindow) xcb_destroy_window(mConnection, mWindow);
}

bool X11Surface::create() {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data;
    if (!screen) return false;
    const bool embedded = mOptions.kind == SurfaceKind::kEmbedded;
    if (embedded && mOptions.parentHandle == 0) return false;
    const xcb_window_t parent = embedded ? static_cast<xcb_window_t>(mOptions.parentHandle) : screen->root;
    if (embedded && mSystem.isOwnWindow(parent)) return false;
    mPixelWidth = std::max(1, toPixels(mFrame.w, mScale));
    mPixelHeight = std::max(1, toPixels(mFrame.h, mScale));
    mAskedWidth = mPixelWidth;
    mAskedHeight = mPixelHeight;
    const xcb_window_t window = xcb_generate_id(mConnection);
    // No background: the server leaves exposed areas alone until we paint.
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_GRAVITY_NORTH_WEST,
                                    mOptions.kind == SurfaceKind::kPopup ? 1u : 0u, kEventMask};
    xcb_generic_error_t* failure = xcb_request_check(
        mConnection,
        xcb_create_window_checked(mConnection, XCB_COPY_FROM_PARENT, window, parent,
                                  static_cast<std::int16_t>(toPixels(mFrame.x, mScale)),
                                  static_cast<std::int16_t>(toPixels(mFrame.y, mScale)), x11Side(mPixelWidth),
                                  x11Side(mPixelHeight), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                                  XCB_CW_BACK_PIXMAP | XCB_CW_BIT_GRAVITY | XCB_CW_OVERRIDE_REDIRECT |
                                      XCB_CW_EVENT_MASK,
                                  values));
    if (failure) {
        std::free(failure);
        return false;
    }
    mWindow = window;
    if (!mOptions.title.empty()) {
        // WM_NAME of type STRING is Latin-1; window managers of this century read the UTF-8 one.
        const std::string latin1 = SelectionText::utf8ToLatin1(mOptions.title);
        xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, mWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(latin1.size()), latin1.data());
        xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, mWindow, mSystem.atom("_NET_WM_NAME"),
                            mSystem.atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(mOptions.title.size()),
                            mOptions.title.data());
    }
    if (!mOptions.windowClass.empty()) {
        const std::string value = wmClassValue(mOptions.windowClass);
        xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, mWindow, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(value.size()), value.data());
    }
    if (embedded) {
        setXEmbedInfo();
    } else if (mOptions.kind != SurfaceKind::kPopup) {
        const std::uint32_t protocols[] = {mSystem.atom("WM_DELETE_WINDOW")};
        xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, mWindow, mSystem.atom("WM_PROTOCOLS"),
                            XCB_ATOM_ATOM, 32, 1, protocols);
        if (mOptions.kind == SurfaceKind::kHelper || mOptions.kind == SurfaceKind::kModal) {
            const std::uint32_t type[] = {mSystem.atom("_NET_WM_WINDOW_TYPE_DIALOG")};
            xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, mWindow, mSystem.atom("_NET_WM_WINDOW_TYPE"),
                                XCB_ATOM_ATOM, 32, 1, type);
        }
        if (mOptions.kind == SurfaceKind::kModal) {
            const std::uint32_t state[] = {mSystem.atom("_NET_WM_STATE_MODAL")};
            xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, mWindow, mSystem.atom("_NET_WM_STATE"),
                                XCB_ATOM_ATOM, 32, 1, state);
        }
    }
    if (mOptions.kind == SurfaceKind::kPopup) {
        // WM_HINTS with the input field false: never given the key focus (it
        // grabs the keyboard while it shows instead).
        const std::uint32_t hints[9] = {1u, 0u};
        xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, mWindow, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                            hints);
    }
    watchAncestors();
    mPresenter = std::make_unique<X11ImagePresenter>(mConnection, mWindow);
    if (mOptions.acceptsDrops) {
        mDropTarget = std::make_unique<X11DropTarget>(mConnection, mWindow);
        mDropTarget->setAccepting(true);
    }
    return true;
}

void X11Surface::setXEmbedInfo() {
    const std::uint32_t info[] = {0, mVisible ? kXEmbedMapped : 0};
    const std::uint32_t type = mSystem.atom("_XEMBED_INFO");
    xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, mWindow, type, type, 32, 2, info);
}

void X11Surface::applyGeometry() {
    if (!mWindow) return;
    mPixelWidth = std::max(1, toPixels(mFrame.w, mScale));
    mPixelHeight = std::max(1, toPixels(mFrame.h, mScale));
    mAskedWidth = mPixelWidth;
    mAskedHeight = mPixelHeight;
    const std::uint32_t values[] = {static_cast<std::uint32_t>(toPixels(mFrame.x, mScale)),
                                    static_cast<std::uint32_t>(toPixels(mFrame.y, mScale)), x11Side(mPixelWidth),
                                    x11Side(mPixelHeight)};
    xcb_configure_window(mConnection, mWindow,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    if (mPresenter) mPresenter->fitDrawable(mPixelWidth, mPixelHeight);
}

std::size_t X11Surface::presenterBytes() const { return mPresenter ? mPresenter->heldBytes() : 0; }

PointRect X11Surface::frame() {
    if (mOptions.kind != SurfaceKind::kEmbedded || !mWindow || mClosed) return mFrame;
    PointRect onRoot = mFrame;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data->root;
    if (xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
            mConnection, xcb_translate_coordinates(mConnection, mWindow, root, 0, 0), nullptr)) {
        onRoot.x = reply->dst_x / mScale;
        onRoot.y = reply->dst_y / mScale;
        std::free(reply);
    }
    return onRoot;
}

void X11Surface::setFrame(const PointRect& frame) {
    if (mClosed) return;
    const std::int32_t width = mPixelWidth;
    const std::int32_t height = mPixelHeight;
    if (mOptions.kind == SurfaceKind::kEmbedded) {
        // Its place in the host's window is the host's; only the size is ours.
        mFrame.w = frame.w;
        mFrame.h = frame.h;
    } else {
        mFrame = frame;
    }
    applyGeometry();
    // The host's window decides an embedded editor's size: it hears of it.
    if (mOptions.kind == SurfaceKind::kEmbedded && (width != mPixelWidth || height != mPixelHeight) &&
        mSystem.mEmbeddedResize) {
        mSystem.mEmbeddedResize(mPixelWidth, mPixelHeight);
    }
}

void X11Surface::setVisible(bool visible) {
    if (mClosed || !mWindow || visible == mVisible) return;
    mVisible = visible;
    if (mOptions.kind == SurfaceKind::kEmbedded) setXEmbedInfo();
    if (visible) {
        xcb_map_window(mConnection, mWindow);
        if (mOptions.kind == SurfaceKind::kPopup) grabKeyboard();
    } else {
        releaseKeyboard();
        xcb_unmap_window(mConnection, mWindow);
    }
}

void X11Surface::grabKeyboard() {
    // A list takes the keys while it is open, as menus do: a host that keeps
    // the key focus on a window of its own would get the Escape meant for
    // it. Keys for our own focused windows still go there.
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
        mConnection,
        xcb_grab_keyboard(mConnection, 1, mWindow, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    // Another client's grab (a host's own menu) keeps the keys where they are.
    mKeyboardGrabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
}

void X11Surface::releaseKeyboard() {
    if (!mKeyboardGrabbed) return;
    mKeyboardGrabbed = false;
    xcb_ungrab_keyboard(mConnection, XCB_CURRENT_TIME);
    xcb_flush(mConnection);
}

void X11Surface::setScale(double scale) {
    if (!(scale > 0) || scale == mScale) return;
    mScale = scale;
    if (mOptions.kind == SurfaceKind::kEmbedded) {
        // The host's window sets an embedded surface's pixels; its points follow.
        mFrame = {mFrame.x, mFrame.y, mPixelWidth / scale, mPixelHeight / scale};
    } else {
        applyGeometry();
    }
    SurfaceFact fact;
    fact.kind = SurfaceFact::Kind::kScaleChange;
    fact.scale = scale;
    deliver(fact);
}

void X11Surface::invalidate(const PixelRect& rect) {
    if (mClosed) return;
    addPaint(rect);
    // The paint goes out at the end of this turn or, outside one, of the
    // next; never inside this call.
    if (!mSystem.isInTurn()) mSystem.wake();
}

void X11Surface::addPaint(const PixelRect& rect) {
    const std::int32_t x0 = std::max(0, rect.x);
    const std::int32_t y0 = std::max(0, rect.y);
    const std::int32_t x1 = std::min(mPixelWidth, rect.x + rect.w);
    const std::int32_t y1 = std::min(mPixelHeight, rect.y + rect.h);
    if (x1 <= x0 || y1 <= y0) return;
    mPendingPaint = unite(mPendingPaint, {x0, y0, x1 - x0, y1 - y0});
}

bool X11Surface::takePaint(SurfaceFact& fact) {
    // A hidden window keeps its paint until it shows.
    if (mClosed || !isOnScreen() || mPendingPaint.w <= 0 || mPendingPaint.h <= 0) return false;
    fact = SurfaceFact();
    fact.kind = SurfaceFact::Kind::kPaint;
    fact.rect = mPendingPaint;
    mPendingPaint = PixelRect();
    return true;
}

void X11Surface::present(const PresentedPixels& pixels) {
    if (mClosed || !mPresenter || !pixels.pixels) return;
    // Only what lies inside the window.
    std::int32_t x = pixels.rect.x;
    std::int32_t y = pixels.rect.y;
    std::int32_t w = pixels.rect.w;
    std::int32_t h = pixels.rect.h;
    const std::uint8_t* first = pixels.pixels;
    if (x < 0) {
        first += static_cast<std::ptrdiff_t>(-x) * 4;
        w += x;
        x = 0;
    }
    if (y < 0) {
        first += static_cast<std::ptrdiff_t>(-y) * pixels.stride;
        h += y;
        y = 0;
    }
    w = std::min(w, mPixelWidth - x);
    h = std::min(h, mPixelHeight - y);
    if (w <= 0 || h <= 0 || !isOnScreen()) return;
    mPresenter->put(first, pixels.stride, x, y, w, h);
    ++mPresents;
    xcb_flush(mConnection);
}

void X11Surface::raise() {
    if (mClosed || !mWindow) return;
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(mConnection, mWindow, XCB_CONFIG_WINDOW_STACK_MODE, above);
    if (mOptions.kind == SurfaceKind::kEmbedded || mOptions.kind == SurfaceKind::kPopup || !mVisible) return;
    // A managed window is raised and focused by its window manager, which
    // may turn a plain restack down; a minimised one comes back mapped.
    xcb_map_window(mConnection, mWindow);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = mWindow;
    message.type = mSystem.atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 1;  // from an application
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(mConnection, 0, mSystem.rootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(mConnection);
}

bool X11Surface::isCovered() {
    // A window manager may raise windows with the press before we hear of
    // it: what counts then is what the user saw as the pointer came.
    if (mSystem.mInPress && mCoverNoted) return mCoveredBeforePress;
    return coveredNow();
}

void X11Surface::noteCovered() {
    mCoveredBeforePress = coveredNow();
    mCoverNoted = true;
}

bool X11Surface::coveredNow() {
    if (mClosed || !mWindow || mOptions.kind == SurfaceKind::kEmbedded || mOptions.kind == SurfaceKind::kPopup) {
        return false;
    }
    if (!mVisible) return false;
    // Asked of the server now: the events that tell it may still be on
    // their way just after a raise.
    xcb_get_window_attributes_reply_t* state =
        xcb_get_window_attributes_reply(mConnection, xcb_get_window_attributes(mConnection, mWindow), nullptr);
    const bool viewable = state && state->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(state);
    if (!viewable) return true;
    // A window stacked above the one that holds this window that overlaps
    // it. Menus and tooltips (override-redirect) pass.
    const xcb_window_t root = mSystem.rootWindow();
    const xcb_window_t mine = rootChild();
    const auto box = [this](xcb_window_t window, xcb_rectangle_t& rect) {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(mConnection, xcb_get_geometry(mConnection, window), nullptr);
        if (!geometry) return false;
        const std::int32_t border = geometry->border_width;
        rect = {geometry->x, geometry->y, static_cast<std::uint16_t>(geometry->width + 2 * border),
                static_cast<std::uint16_t>(geometry->height + 2 * border)};
        std::free(geometry);
        return true;
    };
    xcb_rectangle_t own{};
    if (!box(mine, own)) return false;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(mConnection, xcb_query_tree(mConnection, root), nullptr);
    if (!tree) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    bool covered = false;
    bool above = false;  // children come bottom first
    for (int i = 0; i < count && !covered; ++i) {
        if (children[i] == mine) {
            above = true;
            continue;
        }
        if (!above) continue;
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            mConnection, xcb_get_window_attributes(mConnection, children[i]), nullptr);
        const bool counts = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                            !attributes->override_redirect && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(attributes);
        xcb_rectangle_t other{};
        if (!counts || !box(children[i], other)) continue;
        covered = other.x < own.x + own.width && own.x < other.x + other.width && other.y < own.y + own.height &&
                  own.y < other.y + other.height;
    }
    std::free(tree);
    return covered;
}

xcb_window_t X11Surface::topLevelWindow() {
    if (mAncestors.empty()) return mWindow;
    const xcb_atom_t wmState = mSystem.atom("WM_STATE");
    for (const xcb_window_t ancestor : mAncestors) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            mConnection, xcb_get_property(mConnection, 0, ancestor, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
            nullptr);
        const bool managed = reply && reply->type != XCB_NONE;
        std::free(reply);
        if (managed) return ancestor;
    }
    return mAncestors.back();
}

void X11Surface::minimise() {
    if (mClosed || !mWindow || mOptions.kind == SurfaceKind::kEmbedded) return;
    // ICCCM: the window manager iconifies on WM_CHANGE_STATE to the root.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = mWindow;
    message.type = mSystem.atom("WM_CHANGE_STATE");
    message.data.data32[0] = kIconicState;
    xcb_send_event(mConnection, 0, mSystem.rootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

void X11Surface::setChildOf(Surface* parent) {
    if (mClosed || !mWindow || mOptions.kind == SurfaceKind::kEmbedded) return;
    auto* owner = dynamic_cast<X11Surface*>(parent);
    if (owner && owner->mWindow) {
        // A window manager reads WM_TRANSIENT_FOR only off a top-level
        // window: an embedded editor's is the host's window holding it.
        const std::uint32_t id[] = {owner->mOptions.kind == SurfaceKind::kEmbedded ? owner->topLevelWindow()
                                                                                   : owner->mWindow};
        xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, mWindow, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                            32, 1, id);
    } else {
        xcb_delete_property(mConnection, mWindow, XCB_ATOM_WM_TRANSIENT_FOR);
    }
}

// An embedded window has no focus of its own to wait for from a window
// manager: it takes the focus from the host while a field is open, and
// gives it back to the window that had it after.
xcb_window_t X11Surface::currentFocus(bool& known) {
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(mConnection, xcb_get_input_focus(mConnection), nullptr);
    known = reply != nullptr;
    const xcb_window_t focus = reply ? reply->focus : 0;
    std::free(reply);
    return focus;
}

void X11Surface::takeKeyFocus() {
    if (mClosed || !mWindow || !mVisible || mOptions.kind == SurfaceKind::kPopup) return;
    bool known = false;
    const xcb_window_t before = currentFocus(known);
    if (known && before != mWindow) {
        mFocusBefore = before;
        mHasFocusBefore = true;
    }
    xcb_set_input_focus(mConnection, XCB_INPUT_FOCUS_PARENT, mWindow, XCB_CURRENT_TIME);
    xcb_flush(mConnection);
}

void X11Surface::returnKeyFocus() {
    if (mClosed || !mWindow || !mHasFocusBefore) return;
    mHasFocusBefore = false;
    bool known = false;
    // The user may have given the focus elsewhere meanwhile: leave it there.
    if (currentFocus(known) != mWindow || !known) return;
    // A window that went away meanwhile gives an error only; the server then
    // keeps the focus here, as it does when the reverting parent is gone.
    xcb_set_input_focus(mConnection, XCB_INPUT_FOCUS_PARENT, mFocusBefore, XCB_CURRENT_TIME);
    xcb_flush(mConnection);
}

void X11Surface::passKeyOn(const SurfaceFact&) {
    // Only the host's window can take a key we did not; it gets the event
    // as the server sent it to us.
    if (mClosed || !mCurrentKey || mOptions.kind != SurfaceKind::kEmbedded) return;
    xcb_key_press_event_t copy = *mCurrentKey;
    copy.event = static_cast<xcb_window_t>(mOptions.parentHandle);
    const std::uint32_t mask = (copy.response_type & 0x7f) == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS
                                                                            : XCB_EVENT_MASK_KEY_RELEASE;
    char buffer[32] = {};
    std::memcpy(buffer, &copy, sizeof copy);
    xcb_send_event(mConnection, 0, copy.event, mask, buffer);
}

void X11Surface::close() {
    if (mClosed) return;
    mClosed = true;
    releaseKeyboard();
    mPresenter.reset();
    mDropTarget.reset();
    if (mWindow) {
        xcb_destroy_window(mConnection, mWindow);
        mWindow = 0;
    }
    mSystem.queueRelease(this);
}

void X11Surface::deliver(const SurfaceFact& fact) {
    if (mReleased) return;
    if (fact.kind == SurfaceFact::Kind::kRelease) mReleased = true;
    if (mSink) mSink->onSurfaceFact(*this, fact);
}

// ---------------------------------------------------------------------------
// Events

void X11Surface::handleEvent(const xcb_generic_event_t* event) {
    if (mDropTarget && mDropTarget->handleEvent(event, *this)) return;
    switch (event->response_type & 0x7f) {
        case XCB_EXPOSE: {
            const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event);
            addPaint({expose->x, expose->y, expose->width, expose->height});
            break;
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
            handleButton(reinterpret_cast<const xcb_button_press_event_t*>(event),
                         (event->response_type & 0x7f) == XCB_BUTTON_PRESS);
            break;
        case XCB_MOTION_NOTIFY: {
            const auto* motion = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
            SurfaceFact fact;
            fact.kind = SurfaceFact::Kind::kMouseMove;
            fact.x = motion->event_x / mScale;
            fact.y = motion->event_y / mScale;
            fact.modifiers = x11Modifiers(motion->state);
            InputSnapshot snapshot{motion->root_x / mScale, motion->root_y / mScale,
                                   x11Buttons(motion->state), fact.modifiers};
            mSystem.deliverInputFact(*this, fact, snapshot);
            break;
        }
        case XCB_LEAVE_NOTIFY: {
            const auto* leave = reinterpret_cast<const xcb_leave_notify_event_t*>(event);
            // Moving into a child of ours or a grab's bookkeeping is no exit.
            if (leave->mode != XCB_NOTIFY_MODE_NORMAL || leave->detail == XCB_NOTIFY_DETAIL_INFERIOR) break;
            SurfaceFact fact;
            fact.kind = SurfaceFact::Kind::kMouseExit;
            deliver(fact);
            break;
        }
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
            handleKey(reinterpret_cast<const xcb_key_press_event_t*>(event),
                      (event->response_type & 0x7f) == XCB_KEY_PRESS);
            break;
        case XCB_CONFIGURE_NOTIFY:
            handleConfigure(reinterpret_cast<const xcb_configure_notify_event_t*>(event));
            break;
        case XCB_CLIENT_MESSAGE:
            handleClientMessage(reinterpret_cast<const xcb_client_message_event_t*>(event));
            break;
        case XCB_VISIBILITY_NOTIFY:
            setObscured(reinterpret_cast<const xcb_visibility_notify_event_t*>(event)->state ==
                        XCB_VISIBILITY_FULLY_OBSCURED);
            break;
        default:
            break;
    }
}

void X11Surface::handleButton(const xcb_button_press_event_t* event, bool pressed) {
    const X11ButtonAction action = x11ButtonAction(event->detail);
    if (action.kind == X11ButtonAction::Kind::kIgnored) return;
    // A wheel step is a press and a release; the press is the step.
    if (action.kind == X11ButtonAction::Kind::kWheel && !pressed) return;
    SurfaceFact fact;
    fact.x = event->event_x / mScale;
    fact.y = event->event_y / mScale;
    fact.modifiers = x11Modifiers(event->state);
    std::uint32_t buttons = x11Buttons(event->state);
    if (action.kind == X11ButtonAction::Kind::kWheel) {
        fact.kind = SurfaceFact::Kind::kWheel;
        fact.wheelY = action.wheelY;
    } else {
        fact.kind = SurfaceFact::Kind::kMouseButton;
        fact.button = action.button;
        fact.pressed = pressed;
        if (pressed) {
            // Timed by the server, which stamps each press as it happens: a
            // client busy drawing between the two presses of a double click
            // still counts them. Stamps are milliseconds that wrap at 32 bits.
            const std::uint32_t stamp = event->time;
            if (mPressStamped) mPressMillis += static_cast<std::uint32_t>(stamp - mLastPressStamp);
            mPressStamped = true;
            mLastPressStamp = stamp;
            mLastClickCount = mClicks.press(action.button, event->root_x, event->root_y, mPressMillis * 1'000'000);
        }
        // A release carries its press's count.
        fact.clickCount = mLastClickCount;
        // The state field is from before the event.
        const std::uint32_t bit = 1u << action.button;
        buttons = pressed ? (buttons | bit) : (buttons & ~bit);
    }
    const InputSnapshot snapshot{event->root_x / mScale, event->root_y / mScale,
                                 buttons, fact.modifiers};
    mSystem.deliverInputFact(*this, fact, snapshot);
}

void X11Surface::handleKey(const xcb_key_press_event_t* event, bool pressed) {
    SurfaceFact fact;
    fact.kind = SurfaceFact::Kind::kKey;
    fact.pressed = pressed;
    fact.modifiers = x11Modifiers(event->state);
    std::uint32_t keysym = mSystem.keysymOf(event->detail, event->state);
    char32_t composed = 0;
    // Dead keys and the compose key build a character over several presses.
    if (pressed) keysym = mSystem.composeKey(keysym, fact.modifiers, composed);
    fact.key = x11KeyForKeysym(keysym);
    if (fact.key == Key::kNone) fact.character = composed ? composed : mSystem.characterOf(keysym);
    const InputSnapshot snapshot{event->root_x / mScale, event->root_y / mScale,
                                 x11Buttons(event->state), fact.modifiers};
    mCurrentKey = event;
    mSystem.deliverInputFact(*this, fact, snapshot);
    mCurrentKey = nullptr;
}

void X11Surface::onFilesDropped(std::int32_t x, std::int32_t y, const std::vector<std::string>& paths) {
    SurfaceFact fact;
    fact.kind = SurfaceFact::Kind::kDrop;
    fact.x = x / mScale;
    fact.y = y / mScale;
    fact.paths = paths;
    deliver(fact);
}

void X11Surface::handleConfigure(const xcb_configure_notify_event_t* event) {
    if (event->window != mWindow) return;
    mPixelWidth = std::max<std::int32_t>(1, event->width);
    mPixelHeight = std::max<std::int32_t>(1, event->height);
    if (mPresenter) mPresenter->fitDrawable(mPixelWidth, mPixelHeight);
    mFrame.w = mPixelWidth / mScale;
    mFrame.h = mPixelHeight / mScale;
    // Our own windows' places are global; a reparenting window manager
    // tells them in synthetic events.
    const bool synthetic = (event->response_type & 0x80) != 0;
    if (mOptions.kind == SurfaceKind::kEmbedded || synthetic) {
        mFrame.x = event->x / mScale;
        mFrame.y = event->y / mScale;
    }
    if (mOptions.kind == SurfaceKind::kEmbedded) mSystem.coverBeyondEmbedded();
}

void X11Surface::watchAncestors() {
    // Another client's windows (a host's) take our structure mask beside
    // theirs, and beside what else we hear of them.
    mAncestors.clear();
    xcb_window_t at = mWindow;
    for (;;) {
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(mConnection, xcb_query_tree(mConnection, at), nullptr);
        if (!reply) break;
        const xcb_window_t parent = reply->parent;
        const xcb_window_t root = reply->root;
        std::free(reply);
        if (parent == XCB_NONE || parent == root) break;
        mAncestors.push_back(parent);
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(mConnection, xcb_get_window_attributes(mConnection, parent), nullptr);
        const std::uint32_t heard = attributes ? attributes->your_event_mask : 0;
        std::free(attributes);
        const std::uint32_t mask[] = {heard | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        if (mask[0] != heard) xcb_change_window_attributes(mConnection, parent, XCB_CW_EVENT_MASK, mask);
        at = parent;
    }
}

bool X11Surface::watchesStructureOf(xcb_window_t window) const {
    return window == mWindow || std::find(mAncestors.begin(), mAncestors.end(), window) != mAncestors.end();
}

void X11Surface::handleStructure(const xcb_generic_event_t* event) {
    if ((event->response_type & 0x7f) == XCB_REPARENT_NOTIFY) watchAncestors();
    updateViewable();
}

void X11Surface::updateViewable() {
    if (mClosed || !mWindow) return;
    const bool before = isOnScreen();
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(mConnection, xcb_get_window_attributes(mConnection, mWindow), nullptr);
    mViewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    // Covered or not is known anew once it shows.
    if (!mViewable) mObscured = false;
    if (!before && isOnScreen()) {
        addPaint({0, 0, mPixelWidth, mPixelHeight});
        mSystem.wake();
    }
}

void X11Surface::setObscured(bool obscured) {
    const bool before = isOnScreen();
    mObscured = obscured;
    if (!before && isOnScreen()) {
        addPaint({0, 0, mPixelWidth, mPixelHeight});
        mSystem.wake();
    }
}

void X11Surface::handleClientMessage(const xcb_client_message_event_t* event) {
    // Anyone may send a client message: only the window manager's close
    // request in its own format counts.
    if (event->window != mWindow || event->format != 32) return;
    if (event->type != mSystem.atom("WM_PROTOCOLS")) return;
    if (event->data.data32[0] != mSystem.atom("WM_DELETE_WINDOW")) return;
    if (mOptions.kind == SurfaceKind::kEmbedded || mOptions.kind == SurfaceKind::kPopup) return;
    close();
}

}  // namespace qor::platform
