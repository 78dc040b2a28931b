/*
 * Drives an X11 user interface from a run loop owned by someone else, through the connection's
 * descriptor, an eventfd and one timer. Their callbacks raise mDepth, do their work and finish in
 * endTurn, which handles the events xcb already holds, delivers pending paints, frees released
 * surfaces and sets the next timer beat. An event passes the filters first, then goes to the
 * surface whose window it names. Calls posted from elsewhere wait in a locked queue until the
 * eventfd wakes the loop. Positions become points through the host's scale or, without one, the
 * desktop's.
 */
#include "Platform/X11/X11WindowSystem.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
// The XKB header names a field "explicit".
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "Platform/Clipboard.h"
#include "Platform/DesktopLauncher.h"
#include "Platform/MainLoop.h"
#include "Platform/MonotonicClock.h"
#include "Platform/X11/X11Clipboard.h"
#include "Platform/X11/X11Side.h"
#include "Platform/X11/X11EventLoop.h"
#include "Platform/X11/X11Library.h"
#include "Platform/X11/X11Surface.h"
#include "Platform/X11/X11Window.h"

namespace qor::platform {

namespace {

// Interned at start in one round trip; others on first use.
const char* const kWindowSystemAtomNames[] = {
    "WM_PROTOCOLS",         "WM_DELETE_WINDOW",     "WM_CHANGE_STATE", "_XEMBED_INFO",
    "_NET_WM_NAME",         "UTF8_STRING",          "_NET_WORKAREA",   "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_STATE",  "_NET_WM_STATE_MODAL",
};

void onConnectionReadable(void* context) {
    auto* system = static_cast<X11WindowSystem*>(context);
    system->readEvents();
}

void onWakeReadable(void* context) { static_cast<X11WindowSystem*>(context)->runPosted(); }

void onLoopTimer(void* context) { static_cast<X11WindowSystem*>(context)->onBeat(); }

// The next event to handle (free it), or null. What a clipboard read took
// off the connection came before the rest. `read` also reads the
// connection, else only what xcb already holds.
xcb_generic_event_t* nextEvent(xcb_connection_t* connection, X11Clipboard* clipboard, bool read) {
    if (clipboard) {
        if (xcb_generic_event_t* event = clipboard->takeQueuedEvent()) return event;
    }
    return read ? xcb_poll_for_event(connection) : xcb_poll_for_queued_event(connection);
}

// The first character of well-formed UTF-8 text (libxkbcommon's own), 0 when empty.
char32_t firstCharacter(const char* text) {
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    if (b[0] < 0x80) return b[0];
    // The lead byte tells how many bytes follow and how many of its own bits count. For E2 82 AC
    // extra is 2 and the lead gives 2; the next byte makes 0x82 and the last 0x20AC.
    const int extra = b[0] >= 0xF0 ? 3 : b[0] >= 0xE0 ? 2 : 1;
    char32_t c = b[0] & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        // Text cut short ends in its terminator, which is no continuation byte, so the loop stops
        // there and does not read past it.
        if ((b[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b[i] & 0x3F);
    }
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening and closing

std::unique_ptr<X11WindowSystem> X11WindowSystem::open(X11EventLoop& loop, std::string& error, const char* display) {
    int screen = 0;
    xcb_connection_t* connection = X11Window::openConnection(display, error, &screen);
    if (!connection) return nullptr;
    std::unique_ptr<X11WindowSystem> system(new X11WindowSystem(loop, connection, screen));
    // The object already owns the connection here, so a failed start is cleaned up by the
    // destructor, which therefore has to cope with members that were never set.
    if (!system->start(error)) return nullptr;
    return system;
}

X11WindowSystem::X11WindowSystem(X11EventLoop& loop, xcb_connection_t* connection, int screenNumber)
    : mLoop(loop), mConnection(connection), mScreenNumber(screenNumber) {}

// The order counts: extensions and atoms come first because later steps use them, and the loop's
// watches come last, so callbacks find a finished object.
bool X11WindowSystem::start(std::string& error) {
    // Non-blocking, so that drainWake returns at once when nobody has called wake.
    mWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (mWakeFd < 0) {
        error = std::string("no eventfd: ") + std::strerror(errno);
        return false;
    }
    // Extension queries go out together; their replies are cached by xcb.
    xcb_prefetch_extension_data(mConnection, X11Library::shmId());
    xcb_prefetch_extension_data(mConnection, X11Library::xfixesId());
    xcb_prefetch_extension_data(mConnection, X11Library::randrId());
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char* name : kWindowSystemAtomNames)
        cookies.push_back(xcb_intern_atom(mConnection, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        // A name without a reply is left out of the map, and atom() asks for it again when it is
        // needed.
        if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(mConnection, cookies[i], nullptr)) {
            mAtoms[kWindowSystemAtomNames[i]] = reply->atom;
            std::free(reply);
        }
    }
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(mConnection, X11Library::xfixesId());
    if (fixes && fixes->present) {
        // XFixes answers HideCursor only to clients that said their version.
        std::free(xcb_xfixes_query_version_reply(mConnection, xcb_xfixes_query_version(mConnection, 4, 0), nullptr));
        mHasXFixes = true;
    }
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(mConnection, X11Library::randrId());
    if (randr && randr->present) {
        if (auto* version =
                xcb_randr_query_version_reply(mConnection, xcb_randr_query_version(mConnection, 1, 5), nullptr)) {
            // The monitor list that readScreens asks for came with RandR 1.5. A server that
            // answers 1.4 leaves this false, and the whole X screen then counts as one monitor.
            mHasRandr = version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5);
            std::free(version);
        }
    }
    loadKeymap();
    readDesktopScale();
    mClipboard = std::make_unique<X11Clipboard>(mConnection, rootWindow());
    mClipboard->attach(this);
    // Filters run in the order they were added, so the clipboard sees an event before any filter
    // added after this point.
    addEventFilter([this](const void* event) {
        return mClipboard->handleEvent(static_cast<const xcb_generic_event_t*>(event));
    });
    installClipboardBackend(mClipboard.get());
    // A new "Xft.dpi" arrives as a change of the root's resource database.
    const std::uint32_t rootMask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    // This sets the connection's whole event mask on the root, not one bit of it: another call
    // with a different mask would end the property events. Other clients' masks are not touched.
    xcb_change_window_attributes(mConnection, rootWindow(), XCB_CW_EVENT_MASK, rootMask);
    if (!mLoop.watch(xcb_get_file_descriptor(mConnection), &onConnectionReadable, this) ||
        !mLoop.watch(mWakeFd, &onWakeReadable, this) ||
        !mLoop.startTimer(kTimerMilliseconds, &onLoopTimer, this)) {
        error = "the run loop refused to watch the X connection";
        return false;
    }
    mTimerBeat = kTimerMilliseconds;
    mBeatStart = static_cast<std::int64_t>(monotonicNanos());
    mLastActivity = mBeatStart;
    return true;
}

// Sets the loop's one timer to fit the next due main loop timer; endTurn calls it last, when the
// turn's work may have added timers. With nothing due, the beat is kTimerMilliseconds while a file
// dialog is pending, as dialogs are polled on it, and kIdleTimerMilliseconds otherwise.
void X11WindowSystem::pickTimerBeat() {
    constexpr std::int64_t kMillisecond = 1'000'000;
    const auto now = static_cast<std::int64_t>(monotonicNanos());
    std::int32_t beat = mDialogs.pendingCount() > 0 ? kTimerMilliseconds : kIdleTimerMilliseconds;
    // Timers due within a few milliseconds of each other (the frame timer
    // and the interface clients' drain) share one wake-up.
    // Idle, the wake-up waits kIdleGatherMilliseconds past the next due
    // timer, and every timer due by then fires in that one pump.
    const std::int64_t next = isIdle() ? nextTimerDueNanos() : -1;
    const std::int64_t due = next >= 0 ? next + kIdleGatherMilliseconds * kMillisecond
                                       : gatheredTimerDueNanos(kGatherMilliseconds * kMillisecond);
    if (due >= 0) {
        // Woken when the next timer is due, not on a fixed beat: an idle
        // editor's frame timer wakes the host's loop once a frame.
        const std::int64_t untilDue = std::max<std::int64_t>(0, due - mainLoopNanos());
        // What is left of the running beat. A 16 ms beat begun 10 ms ago has 6 ms left; for a
        // timer due in 5 ms that lies between 5 and 7, so the beat stays and the loop's timer is
        // not restarted.
        const std::int64_t untilBeat = mBeatStart + mTimerBeat * kMillisecond - now;
        // A running beat that falls due up to 2 ms late is kept.
        if (untilBeat >= untilDue && untilBeat <= untilDue + 2 * kMillisecond) return;
        // Rounded up, so the wake-up does not come just before the timer is due: 3.2 ms becomes 4.
        // An overdue timer gives 0 here, which the next line lifts to kMinTimerMilliseconds.
        const auto ms = static_cast<std::int32_t>(
            std::min<std::int64_t>((untilDue + kMillisecond - 1) / kMillisecond, kIdleTimerMilliseconds));
        beat = std::min(beat, std::max(ms, kMinTimerMilliseconds));
    } else if (beat == mTimerBeat) {
        return;
    }
    // A loop that refuses the new beat keeps the old one.
    mLoop.stopTimer();
    if (mLoop.startTimer(beat, &onLoopTimer, this)) {
        mTimerBeat = beat;
    } else {
        mLoop.startTimer(mTimerBeat, &onLoopTimer, this);
    }
    // The timer was just restarted, so its period counts from now; untilBeat above depends on
    // this.
    mBeatStart = now;
}

// Handled events and delivered paints renew mLastActivity. A timer or a posted call that causes
// neither does not, so an editor whose timers merely tick still turns idle.
bool X11WindowSystem::isIdle() const {
    const auto now = static_cast<std::int64_t>(monotonicNanos());
    return now - mLastActivity >= static_cast<std::int64_t>(kIdleAfterMilliseconds) * 1'000'000;
}

// The loop's timer repeats, so a new period starts at this moment; without the note pickTimerBeat
// would measure from the old one.
void X11WindowSystem::onBeat() {
    mBeatStart = static_cast<std::int64_t>(monotonicNanos());
    onTimer();
}

// The watches end first, so the loop cannot call into an object that is being taken apart.
// Surfaces and clipboard go next, while the connection they use is still open, and the connection
// goes last. It also runs after a start that failed half way, hence the checks for members that
// may be unset.
X11WindowSystem::~X11WindowSystem() {
    mLoop.stopTimer();
    if (mWakeFd >= 0) mLoop.unwatch(mWakeFd);
    mLoop.unwatch(xcb_get_file_descriptor(mConnection));
    for (int fd : mDialogFds) mLoop.unwatch(fd);
    // A closed surface's release still queued reaches its sink (a window's
    // platform view may free itself on it).
    for (const auto& surface : mSurfaces) {
        if (surface->isClosed() && !surface->isReleased()) releaseSurface(*surface);
    }
    // However deep the hides were nested, the server was asked to hide once, so one show undoes
    // them.
    if (mCursorHides > 0 && mHasXFixes) xcb_xfixes_show_cursor(mConnection, rootWindow());
    mSurfaces.clear();
    if (mFillWindow) xcb_destroy_window(mConnection, mFillWindow);
    if (mClipboard) {
        // What was copied in the editor outlives it where a clipboard
        // manager runs.
        if (!mConnectionLost) {
            mClipboard->startHandOver();
            mClipboard->finishHandOver();
        }
        // Reads other threads wait for end now, not at their time out.
        mClipboard->shutDown();
        removeClipboardBackend(mClipboard.get());
        mClipboard.reset();
    }
    // Other clients (the host) see our windows gone once this returns.
    if (!mConnectionLost) sync();
    if (mComposeState) xkb_compose_state_unref(mComposeState);
    if (mComposeTable) xkb_compose_table_unref(mComposeTable);
    if (mXkbState) xkb_state_unref(mXkbState);
    if (mXkbKeymap) xkb_keymap_unref(mXkbKeymap);
    if (mXkbContext) xkb_context_unref(mXkbContext);
    xcb_flush(mConnection);
    xcb_disconnect(mConnection);
    if (mWakeFd >= 0) ::close(mWakeFd);
}

// Runs at start and again from keysymOf once the keymap is stale. An existing mXkbContext marks
// the one-time setup (extension, device, event selection, compose table) as done, so later calls
// rebuild just the keymap and its state. Where a step fails mXkbState stays null, and keysymOf
// then answers 0.
void X11WindowSystem::loadKeymap() {
    mKeymapStale = false;
    if (mXkbState) xkb_state_unref(mXkbState);
    if (mXkbKeymap) xkb_keymap_unref(mXkbKeymap);
    mXkbState = nullptr;
    mXkbKeymap = nullptr;
    if (!mXkbContext) {
        // mXkbFirstEvent receives the event code the server gave the extension; handleEvent
        // recognises XKB events by it.
        if (!xkb_x11_setup_xkb_extension(mConnection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &mXkbFirstEvent,
                                         nullptr)) {
            return;
        }
        mXkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!mXkbContext) return;
        mKeyboardDevice = xkb_x11_get_core_keyboard_device_id(mConnection);
        if (mKeyboardDevice < 0) return;
        // setxkbmap and a new keyboard announce themselves so.
        constexpr std::uint16_t kEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        constexpr std::uint16_t kMapParts =
            XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
            XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
            XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        xcb_xkb_select_events_details_t details{};
        details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
        details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
        xcb_xkb_select_events_aux(mConnection, static_cast<xcb_xkb_device_spec_t>(mKeyboardDevice), kEvents, 0, 0,
                                  kMapParts, kMapParts, &details);
        loadCompose();
    }
    // The context outlives a failed device lookup, so a later call skips the setup and has to stop
    // here.
    if (mKeyboardDevice < 0) return;
    mXkbKeymap =
        xkb_x11_keymap_new_from_device(mXkbContext, mConnection, mKeyboardDevice, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (mXkbKeymap) mXkbState = xkb_x11_state_new_from_device(mXkbKeymap, mConnection, mKeyboardDevice);
    // A sequence begun on the old keys means nothing on the new ones.
    if (mComposeState) xkb_compose_state_reset(mComposeState);
}

void X11WindowSystem::loadCompose() {
    const char* locale = nullptr;
    // The C library's order of precedence for character handling. A variable that is set but empty
    // counts as unset: with LC_ALL empty and LANG de_DE.UTF-8, LANG decides.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    mComposeTable = xkb_compose_table_new_from_locale(mXkbContext, locale ? locale : "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
    // A locale without compose sequences of its own still has the common ones.
    if (!mComposeTable && locale) {
        mComposeTable = xkb_compose_table_new_from_locale(mXkbContext, "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
    }
    if (mComposeTable) mComposeState = xkb_compose_state_new(mComposeTable, XKB_COMPOSE_STATE_NO_FLAGS);
}

// Marks the keymap stale and leaves the reload to the next key in keysymOf, so a burst of notices
// costs one reload.
void X11WindowSystem::handleXkbEvent(const void* raw) {
    // Every XKB event shares the header: its kind and the device.
    const auto* event = static_cast<const xcb_xkb_new_keyboard_notify_event_t*>(raw);
    if (event->deviceID != mKeyboardDevice) return;
    if (event->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || event->xkbType == XCB_XKB_MAP_NOTIFY) mKeymapStale = true;
}

// Returns the keysym to act on, or 0 when a compose sequence swallowed the key. Dead acute
// followed by e gives 0 for the first key; the second returns eacute and sets composed to U+00E9.
// For a key outside any sequence composed stays 0 and the keysym comes back unchanged.
std::uint32_t X11WindowSystem::composeKey(std::uint32_t keysym, std::uint32_t modifiers, char32_t& composed) {
    composed = 0;
    // Shortcuts never compose.
    if (!mComposeState || keysym == 0 || (modifiers & (kModControl | kModAlt | kModCommand)) != 0) return keysym;
    // The compose state ignores modifier keys, so pressing Shift in the middle of a sequence
    // passes through here and does not break it.
    if (xkb_compose_state_feed(mComposeState, keysym) != XKB_COMPOSE_FEED_ACCEPTED) return keysym;
    switch (xkb_compose_state_get_status(mComposeState)) {
        case XKB_COMPOSE_NOTHING:
            return keysym;
        case XKB_COMPOSE_COMPOSING:
            return 0;
        case XKB_COMPOSE_COMPOSED: {
            const xkb_keysym_t result = xkb_compose_state_get_one_sym(mComposeState);
            if (result != XKB_KEY_NoSymbol) {
                composed = characterOf(result);
            } else {
                // Sequences may give text of no single keysym.
                char text[64] = {};
                if (xkb_compose_state_get_utf8(mComposeState, text, sizeof text) > 0) composed = firstCharacter(text);
            }
            xkb_compose_state_reset(mComposeState);
            // This is 0 when the sequence gave text without a single keysym, so a caller must look
            // at composed before it takes 0 for a swallowed key.
            return result;
        }
        case XKB_COMPOSE_CANCELLED:
            // The key that breaks a sequence is swallowed with it; after the reset the next key
            // starts afresh.
            xkb_compose_state_reset(mComposeState);
            return 0;
    }
    return keysym;
}

// The low eight bits of state are the modifiers, and bits 13 and 14 hold the keyboard group:
// 0x2001 means Shift in group 1. The state is overwritten for each key, so it need not follow
// modifier presses. Returns 0 while there is no keymap.
std::uint32_t X11WindowSystem::keysymOf(std::uint8_t keycode, std::uint16_t state) {
    if (mKeymapStale) loadKeymap();
    if (!mXkbState) return 0;
    // The event's state says which modifiers and group were active for it.
    xkb_state_update_mask(mXkbState, state & 0xff, 0, 0, 0, 0, (state >> 13) & 3);
    return xkb_state_key_get_one_sym(mXkbState, keycode);
}

char32_t X11WindowSystem::characterOf(std::uint32_t keysym) {
    // Not xkb_state_key_get_utf32: with Control it types control codes, and
    // shortcuts need the letter.
    return static_cast<char32_t>(xkb_keysym_to_utf32(keysym));
}

namespace {

// The monitors of `root` (the primary first) with the desktop's work area,
// in points of `scale`.
std::vector<Screen> readScreens(xcb_connection_t* connection, xcb_window_t root, int screenNumber, bool hasRandr,
                                xcb_atom_t workAreaAtom, double scale) {
    std::vector<PixelRect> monitors;
    if (hasRandr) {
        if (auto* reply = xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root, 1),
                                                       nullptr)) {
            // The primary monitor first: it is the main screen.
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it)) {
                const PixelRect rect{it.data->x, it.data->y, it.data->width, it.data->height};
                // A monitor without an area would give a screen that nothing can be placed on.
                if (rect.w <= 0 || rect.h <= 0) continue;
                if (it.data->primary) {
                    monitors.insert(monitors.begin(), rect);
                } else {
                    monitors.push_back(rect);
                }
            }
            std::free(reply);
        }
    }
    // Reached without RandR 1.5, and also when its reply failed or named no usable monitor. The
    // list stays empty if the screen number does not exist.
    if (monitors.empty()) {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        if (it.data) monitors.push_back({0, 0, it.data->width_in_pixels, it.data->height_in_pixels});
    }
    PixelRect workArea{0, 0, 0, 0};
    auto* reply = workAreaAtom == XCB_ATOM_NONE
                      ? nullptr
                      : xcb_get_property_reply(
                            connection, xcb_get_property(connection, 0, root, workAreaAtom, XCB_ATOM_CARDINAL, 0, 4),
                            nullptr);
    if (reply) {
        // The property holds four 32-bit numbers for each desktop, and the first four are read. A
        // shorter or differently formatted value leaves workArea empty, and each monitor then
        // counts as wholly visible.
        if (reply->format == 32 && xcb_get_property_value_length(reply) >= 16) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            workArea = {static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]),
                        static_cast<std::int32_t>(v[2]), static_cast<std::int32_t>(v[3])};
        }
        std::free(reply);
    }
    std::vector<Screen> list;
    for (const PixelRect& m : monitors) {
        PixelRect visible = m;
        if (workArea.w > 0 && workArea.h > 0) {
            // The work area spans the whole desktop, so it is cut to the monitor. A monitor of
            // 1920x1080 at (0, 0) and a work area of 3840x1053 at (0, 27) give 1920x1053 at (0,
            // 27). If the two do not overlap, the monitor's full frame stays.
            const std::int32_t x0 = std::max(m.x, workArea.x);
            const std::int32_t y0 = std::max(m.y, workArea.y);
            const std::int32_t x1 = std::min(m.x + m.w, workArea.x + workArea.w);
            const std::int32_t y1 = std::min(m.y + m.h, workArea.y + workArea.h);
            if (x1 > x0 && y1 > y0) visible = {x0, y0, x1 - x0, y1 - y0};
        }
        Screen screen;
        // Origins are divided as well as sizes, so neighbouring monitors still touch in points: at
        // scale 2 a monitor starting at pixel 3840 starts at point 1920.
        screen.frame = {m.x / scale, m.y / scale, m.w / scale, m.h / scale};
        screen.visible = {visible.x / scale, visible.y / scale, visible.w / scale, visible.h / scale};
        screen.backingScale = scale;
        list.push_back(screen);
    }
    return list;
}

// "Xft.dpi" ÷ 96 of `root`'s resource database; 1 without one.
double resourceScale(xcb_connection_t* connection, xcb_window_t root) {
    double scale = 1.0;
    // The length is counted in units of four bytes, so up to 256 KiB of the database are read.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16),
        nullptr);
    if (!reply) return scale;
    const int length = xcb_get_property_value_length(reply);
    if (reply->format == 8 && length > 0) {
        const std::string resources(static_cast<const char*>(xcb_get_property_value(reply)),
                                    static_cast<std::size_t>(length));
        scale = X11WindowSystem::desktopScaleFromResources(resources);
    }
    std::free(reply);
    return scale;
}

}  // namespace

void X11WindowSystem::readDesktopScale() { mDesktopScale = resourceScale(mConnection, rootWindow()); }

// Answers before any window system exists, over a short connection of its own. If the display
// cannot be opened the scale is 1 and the caller's screens stay as they were.
double X11WindowSystem::displayScale(const char* display, std::vector<Screen>* screens) {
    int screenNumber = 0;
    std::string error;
    xcb_connection_t* connection = X11Window::openConnection(display, error, &screenNumber);
    if (!connection) return 1.0;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    const double scale = it.data ? resourceScale(connection, it.data->root) : 1.0;
    if (screens && it.data) {
        bool hasRandr = false;
        const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, X11Library::randrId());
        if (randr && randr->present) {
            if (auto* version =
                    xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr)) {
                hasRandr = version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5);
                std::free(version);
            }
        }
        static const char kWorkArea[] = "_NET_WORKAREA";
        xcb_atom_t workArea = XCB_ATOM_NONE;
        // Asks with only-if-exists, so a desktop without the property gets no new atom. The answer
        // is then XCB_ATOM_NONE, for which readScreens skips the work area.
        if (auto* reply = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 1, sizeof kWorkArea - 1, kWorkArea), nullptr)) {
            workArea = reply->atom;
            std::free(reply);
        }
        *screens = readScreens(connection, it.data->root, screenNumber, hasRandr, workArea, scale);
    }
    xcb_disconnect(connection);
    return scale;
}

// Turns a line such as "Xft.dpi:" followed by 144 into 144 / 96 = 1.5. The first line with the key
// decides: a bad value there gives 1, and no later line is tried. The accepted range of 24 to 960
// keeps the scale between 0.25 and 10.
double X11WindowSystem::desktopScaleFromResources(const std::string& resources) {
    std::size_t at = 0;
    while (at < resources.size()) {
        std::size_t end = resources.find('\n', at);
        if (end == std::string::npos) end = resources.size();
        const std::string line = resources.substr(at, end - at);
        at = end + 1;
        if (line.compare(0, 8, "Xft.dpi:") != 0) continue;
        // The number as the C locale writes it, whatever the host's locale.
        const char* from = line.c_str() + 8;
        const char* const last = line.c_str() + line.size();
        while (from < last && (*from == ' ' || *from == '\t')) ++from;
        double dpi = 0.0;
        // from_chars skips no leading blanks, which is why the loop above does. It stops at the
        // first character that does not belong to the number, so text after the number is ignored.
        const std::from_chars_result read = std::from_chars(from, last, dpi);
        // Anything but a sane number is no setting.
        if (read.ec != std::errc() || !std::isfinite(dpi) || dpi < 24 || dpi > 960) return 1.0;
        return dpi / 96.0;
    }
    return 1.0;
}

// Walks the setup data xcb received on connecting, so it costs no round trip. Returns 0 when the
// screen number is beyond the server's list.
std::uint32_t X11WindowSystem::rootWindow() const {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(mConnection));
    for (int i = 0; i < mScreenNumber && it.rem; ++i) xcb_screen_next(&it);
    return it.data ? it.data->root : 0;
}

// The first use of a name waits for the server; later ones come from the map. A failure returns 0
// and is not stored, so the next call tries again.
std::uint32_t X11WindowSystem::atom(const char* name) {
    const auto found = mAtoms.find(name);
    if (found != mAtoms.end()) return found->second;
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        mConnection, xcb_intern_atom(mConnection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const std::uint32_t value = reply ? reply->atom : 0;
    std::free(reply);
    if (value) mAtoms[name] = value;
    return value;
}

// ---------------------------------------------------------------------------
// Clock, processors, posted calls

std::uint64_t X11WindowSystem::nanos() { return monotonicNanos(); }

std::int32_t X11WindowSystem::processorCount() {
    // Asked by every paint pass; the library reads it from /sys each time.
    static const unsigned n = std::thread::hardware_concurrency();
    // The library answers 0 when it cannot tell the number.
    return n > 0 ? static_cast<std::int32_t>(n) : 1;
}

// The task is queued before the wake, so the loop finds it once it wakes. The lock is gone by
// then, and a loop that wakes at once does not have to wait for it. A task without a function is
// dropped.
void X11WindowSystem::post(const PostedTask& task) {
    if (!task.run) return;
    {
        std::lock_guard<std::mutex> guard(mPostLock);
        mPosted.push_back(task);
    }
    wake();
}

void X11WindowSystem::wake() {
    const std::uint64_t one = 1;
    // A full counter already wakes the loop.
    [[maybe_unused]] const ssize_t written = ::write(mWakeFd, &one, sizeof one);
}

// One read sets the counter back to 0 however many wakes it gathered, so many posts can end in a
// single turn.
void X11WindowSystem::drainWake() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(mWakeFd, &count, sizeof count);
}

// The lock is released before the call, since the task may post again and would otherwise block on
// it.
bool X11WindowSystem::runOnePosted() {
    PostedTask task;
    {
        std::lock_guard<std::mutex> guard(mPostLock);
        if (mPosted.empty()) return false;
        task = mPosted.front();
        mPosted.pop_front();
    }
    task.run(task.context, task.value);
    return true;
}

// The wake is drained before the queue is taken. A post that lands between the two is taken along
// and costs one needless wake-up; in the opposite order its wake would be wiped out while the task
// stayed in the queue.
void X11WindowSystem::runPostedBatch() {
    drainWake();
    std::deque<PostedTask> batch;
    {
        std::lock_guard<std::mutex> guard(mPostLock);
        batch.swap(mPosted);
    }
    // Calls posted meanwhile wait for the next turn.
    for (const PostedTask& task : batch) task.run(task.context, task.value);
}

void X11WindowSystem::runPosted() {
    // While mDepth is above zero endTurn frees no surface, so one that is still on the call stack
    // survives whatever the posted calls do.
    ++mDepth;
    runPostedBatch();
    if (mDialogs.pendingCount() > 0) {
        mDialogs.poll(0);
        watchDialogs();
    }
    --mDepth;
    endTurn();
}

// Serves both the loop's timer, through onBeat, and a dialog's readable descriptor, since both
// need the dialogs polled.
void X11WindowSystem::onTimer() {
    ++mDepth;
    pumpMainLoop();
    if (mDialogs.pendingCount() > 0) {
        mDialogs.poll(0);
        watchDialogs();
    }
    --mDepth;
    endTurn();
}

// Reads until nothing waits. Handlers that wait for a reply can make xcb read further events;
// endTurn picks up those it holds.
void X11WindowSystem::readEvents() {
    ++mDepth;
    while (xcb_generic_event_t* event = nextEvent(mConnection, mClipboard.get(), true)) {
        handleEvent(event);
        std::free(event);
    }
    if (xcb_connection_has_error(mConnection) && !mConnectionLost) {
        // A dead connection stays readable: stop watching it.
        mConnectionLost = true;
        mLoop.unwatch(xcb_get_file_descriptor(mConnection));
        std::fprintf(stderr, "X11WindowSystem: the connection to the X server broke\n");
    }
    --mDepth;
    endTurn();
}

// Ends a turn. A call from inside another endTurn returns at once, because the outer one keeps
// looping until no work is left. dispatchNext passes false so that it keeps to one posted call at
// a time.
void X11WindowSystem::endTurn(bool runPosted) {
    if (mInTurn) return;
    mInTurn = true;
    // What the turn posted (a timer's queued tick) runs now, not a wake-up later.
    if (runPosted) runPostedBatch();
    for (;;) {
        // Replies waited for during the turn may have read events that the
        // descriptor will never announce again.
        bool handled = false;
        while (xcb_generic_event_t* event = nextEvent(mConnection, mClipboard.get(), false)) {
            handleEvent(event);
            std::free(event);
            handled = true;
        }
        const bool painted = flushPaints();
        // An event can ask for a paint, and a paint can wait for a reply that brings in events, so
        // the loop ends after a round that had neither.
        if (!handled && !painted) break;
    }
    // Released surfaces are freed here and not where they were closed. A sink may run dispatchNext
    // from inside a surface's own delivery, and at that depth the surface must stay alive.
    if (mDepth == 0) {
        mSurfaces.erase(std::remove_if(mSurfaces.begin(), mSurfaces.end(),
                                       [](const std::unique_ptr<X11Surface>& s) { return s->isReleased(); }),
                        mSurfaces.end());
    }
    xcb_flush(mConnection);
    pickTimerBeat();
    mInTurn = false;
}

bool X11WindowSystem::flushPaints() {
    bool any = false;
    // A paint may open or close surfaces: walk by index over a snapshot.
    std::vector<X11Surface*> list;
    // The raw pointers hold during the walk: endTurn frees surfaces at depth zero, outside any
    // turn, and this runs either inside a turn or with mDepth raised.
    for (const auto& surface : mSurfaces) list.push_back(surface.get());
    for (X11Surface* surface : list) {
        SurfaceFact fact;
        if (!surface->takePaint(fact)) continue;
        surface->deliver(fact);
        any = true;
    }
    if (any) mLastActivity = static_cast<std::int64_t>(monotonicNanos());
    return any;
}

// Runs one piece of work and returns true, or waits up to waitSeconds and returns false if none
// came. Posted calls go first, then events, paints and dialogs. Main loop timers are pumped in
// every round but do not count as work, so a ticking timer alone does not end the wait.
bool X11WindowSystem::dispatchNext(double waitSeconds) {
    ++mDepth;
    const std::int64_t deadline = static_cast<std::int64_t>(monotonicNanos()) +
                                  static_cast<std::int64_t>(std::max(0.0, waitSeconds) * 1e9);
    bool ran = false;
    for (;;) {
        pumpMainLoop();
        // Drained before the queue is looked at, so a task posted afterwards still ends the poll
        // below.
        drainWake();
        if (runOnePosted()) {
            ran = true;
            break;
        }
        if (xcb_generic_event_t* event = nextEvent(mConnection, mClipboard.get(), true)) {
            handleEvent(event);
            std::free(event);
            ran = true;
            break;
        }
        if (flushPaints()) {
            ran = true;
            break;
        }
        if (mDialogs.pendingCount() > 0 && mDialogs.poll(0) > 0) {
            watchDialogs();
            ran = true;
            break;
        }
        const std::int64_t now = static_cast<std::int64_t>(monotonicNanos());
        if (now >= deadline) break;
        std::int64_t wakeAt = deadline;
        const std::int64_t due = nextTimerDueNanos();
        // The wait ends at the deadline or the next timer, whichever is sooner: with 50 ms left
        // and a timer due in 10, poll sleeps 10 ms and the next round pumps the timer. An overdue
        // timer counts as due now, so the wait is never negative. The poll time is rounded up to
        // whole milliseconds, which keeps the loop from spinning through the last fraction.
        if (due >= 0) wakeAt = std::min(wakeAt, std::max(due, now));
        std::vector<pollfd> fds{{xcb_get_file_descriptor(mConnection), POLLIN, 0}, {mWakeFd, POLLIN, 0}};
        // The host's loop does not watch anything while this call blocks, so the dialogs'
        // descriptors have to be polled here as well.
        for (int fd : mDialogFds) fds.push_back({fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), static_cast<int>((wakeAt - now + 999999) / 1000000));
    }
    --mDepth;
    endTurn(false);
    return ran;
}

// ---------------------------------------------------------------------------
// Surfaces and events

Surface* X11WindowSystem::createSurface(const SurfaceOptions& options, SurfaceSink* sink) {
    // The system keeps ownership; the caller gets a plain pointer, or null when the connection is
    // lost or the server refused the window.
    if (mConnectionLost) return nullptr;
    auto surface = std::make_unique<X11Surface>(*this, options, sink);
    if (!surface->create()) return nullptr;
    mSurfaces.push_back(std::move(surface));
    xcb_flush(mConnection);
    return mSurfaces.back().get();
}

void X11WindowSystem::releaseSurface(X11Surface& surface) {
    SurfaceFact fact;
    fact.kind = SurfaceFact::Kind::kRelease;
    surface.deliver(fact);
}

void X11WindowSystem::deliverRelease(void* surface, std::int64_t) {
    releaseSurface(*static_cast<X11Surface*>(surface));
}

// Posts the release, so the sink hears of it in a later call from the loop and not inside whatever
// closed the surface. The pointer stays good until then, because endTurn keeps a surface until
// isReleased() is true.
void X11WindowSystem::queueRelease(X11Surface* surface) { post({&deliverRelease, surface, 0}); }

X11Surface* X11WindowSystem::surfaceOf(std::uint32_t window) {
    for (const auto& surface : mSurfaces) {
        // Closed surfaces are passed over, so events still on their way to one find no surface and
        // are dropped by handleEvent.
        if (!surface->isClosed() && surface->window() == window) return surface.get();
    }
    return nullptr;
}

void X11WindowSystem::addEventFilter(std::function<bool(const void* event)> filter) {
    mEventFilters.push_back(std::move(filter));
}

void X11WindowSystem::handleEvent(const void* raw) {
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    mLastActivity = static_cast<std::int64_t>(monotonicNanos());
    // The hook for the selection owner (clipboard) and the XDND drop
    // target: they see every event first and keep those they consume.
    for (const auto& filter : mEventFilters) {
        if (filter(event)) return;
    }
    std::uint32_t window = 0;
    // All XKB events share one event code; which of them it is stands in a field of its own, read
    // by handleXkbEvent. They name no window, so they end here.
    if (mXkbFirstEvent != 0 && (event->response_type & 0x7f) == mXkbFirstEvent) {
        handleXkbEvent(event);
        return;
    }
    // Comes before the dispatch, so on a motion event the cover is noted before the surface
    // handles that event.
    noteStacking(event->response_type & 0x7f);
    // The top bit marks an event another client sent. Masking it handles such events like the
    // server's own: a window manager's ConfigureNotify arrives as 0x96 and counts as 22.
    switch (event->response_type & 0x7f) {
        case 0:  // an error of a request we did not check
            return;
        case XCB_MAPPING_NOTIFY:
            mKeymapStale = true;
            return;
        case XCB_EXPOSE:
            window = reinterpret_cast<const xcb_expose_event_t*>(event)->window;
            break;
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
        case XCB_MOTION_NOTIFY:
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
            // Button, motion and key events are laid out alike up to this field, so one cast
            // serves these five cases.
            window = reinterpret_cast<const xcb_button_press_event_t*>(event)->event;
            break;
        case XCB_LEAVE_NOTIFY:
            window = reinterpret_cast<const xcb_leave_notify_event_t*>(event)->event;
            break;
        case XCB_CONFIGURE_NOTIFY:
            window = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
            break;
        case XCB_VISIBILITY_NOTIFY:
            window = reinterpret_cast<const xcb_visibility_notify_event_t*>(event)->window;
            break;
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_REPARENT_NOTIFY: {
            // The window whose structure changed: ours or one a surface lives in.
            const xcb_window_t changed = reinterpret_cast<const xcb_map_notify_event_t*>(event)->event;
            // Several surfaces may live in the same host window, so more than one can be
            // concerned. They are collected first, as handling one may change mSurfaces.
            std::vector<X11Surface*> list;
            for (const auto& surface : mSurfaces) {
                if (!surface->isClosed() && surface->watchesStructureOf(changed)) list.push_back(surface.get());
            }
            for (X11Surface* surface : list) surface->handleStructure(event);
            return;
        }
        case XCB_CLIENT_MESSAGE:
            window = reinterpret_cast<const xcb_client_message_event_t*>(event)->window;
            break;
        case XCB_SELECTION_NOTIFY:  // the data of a drop
            window = reinterpret_cast<const xcb_selection_notify_event_t*>(event)->requestor;
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (property->window == rootWindow() && property->atom == XCB_ATOM_RESOURCE_MANAGER) {
                const double before = mDesktopScale;
                readDesktopScale();
                // A scale set by the host overrides the desktop's, so a new desktop value matters
                // just without one. Passing 0 keeps the host's scale unset and hands the new
                // desktop scale to the open surfaces.
                if (before != mDesktopScale && mHostScale <= 0) setBackingScale(0);
            }
            return;
        }
        default:
            return;
    }
    X11Surface* surface = surfaceOf(window);
    if (!surface) return;
    const bool press = (event->response_type & 0x7f) == XCB_BUTTON_PRESS;
    mInPress = press;
    surface->handleEvent(event);
    mInPress = false;
}

// Asking what covers a window costs requests to the server, so it is not done on every motion.
// Stacking events raise mCoverStale, and the first motion or leave event after them asks once and
// clears it.
void X11WindowSystem::noteStacking(std::uint8_t type) {
    switch (type) {
        case XCB_VISIBILITY_NOTIFY:
        case XCB_CONFIGURE_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_REPARENT_NOTIFY:
            mCoverStale = true;
            return;
        case XCB_MOTION_NOTIFY:
        case XCB_LEAVE_NOTIFY:
            break;
        default:
            return;
    }
    if (!mCoverStale) return;
    // The pointer moves before it presses: what covers our windows now is
    // what the user sees, before a window manager restacks on the press.
    mCoverStale = false;
    for (const auto& surface : mSurfaces) {
        if (!surface->isClosed()) surface->noteCovered();
    }
}

// While the sink handles the fact, inputSnapshot() returns this snapshot. Code that asks for the
// pointer then sees the state at the event, not where the pointer has moved since.
void X11WindowSystem::deliverInputFact(X11Surface& surface, const SurfaceFact& fact, const InputSnapshot& snapshot) {
    // Root points for every surface: an embedded one's frame is its place
    // on the root too.
    mEventSnapshot = snapshot;
    mHasEventSnapshot = true;
    surface.deliver(fact);
    mHasEventSnapshot = false;
}

X11Surface* X11WindowSystem::embeddedSurface() const {
    for (const auto& surface : mSurfaces) {
        if (!surface->isClosed() && surface->options().kind == SurfaceKind::kEmbedded) return surface.get();
    }
    return nullptr;
}

// The reply itself is of no interest. The server handles requests in order, so its arrival shows
// that the earlier ones are done.
void X11WindowSystem::sync() {
    std::free(xcb_get_input_focus_reply(mConnection, xcb_get_input_focus(mConnection), nullptr));
}

// The server gives each client a range of ids: a fixed base plus the bits of the mask. With base
// 0x04200000 and mask 0x001fffff, window 0x04200007 leaves the base once the mask bits are
// cleared, so it is ours.
bool X11WindowSystem::isOwnWindow(std::uint32_t window) const {
    const xcb_setup_t* setup = xcb_get_setup(mConnection);
    return (window & ~setup->resource_id_mask) == setup->resource_id_base;
}

bool X11WindowSystem::windowExists(std::uint32_t window) {
    // Asks about windows of other clients: 0 and this connection's own windows answer false
    // without a request.
    if (window == 0 || isOwnWindow(window)) return false;
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(mConnection, xcb_get_window_attributes(mConnection, window), nullptr);
    std::free(reply);
    return reply != nullptr;
}

// The size is in pixels. When the server does not know the window, both outputs keep their old
// values.
bool X11WindowSystem::windowSize(std::uint32_t window, std::int32_t& width, std::int32_t& height) {
    if (window == 0) return false;
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(mConnection, xcb_get_geometry(mConnection, window), nullptr);
    if (!reply) return false;
    width = reply->width;
    height = reply->height;
    std::free(reply);
    return true;
}

std::uint32_t X11WindowSystem::embeddedWindow() const {
    const X11Surface* surface = embeddedSurface();
    return surface ? surface->window() : 0;
}

std::size_t X11WindowSystem::embeddedPresenterBytes() const {
    const X11Surface* surface = embeddedSurface();
    return surface ? surface->presenterBytes() : 0;
}

void X11WindowSystem::startClipboardHandOver() {
    if (mClipboard && !mConnectionLost) mClipboard->startHandOver();
}

void X11WindowSystem::setEmbeddedResizeHandler(std::function<void(std::int32_t, std::int32_t)> handler) {
    mEmbeddedResize = std::move(handler);
}

void X11WindowSystem::resizeEmbedded(std::int32_t width, std::int32_t height) {
    X11Surface* surface = embeddedSurface();
    if (!surface || width <= 0 || height <= 0) return;
    const double scale = surface->backingScale();
    // The host speaks in pixels, mFrame in points: 600 pixels at scale 1.5 are 400 points. The
    // sync at the end lets the host see the new size as soon as this returns.
    surface->mFrame.w = width / scale;
    surface->mFrame.h = height / scale;
    surface->applyGeometry();
    sync();
}

std::uint32_t X11WindowSystem::rootPixelOf(std::uint32_t rgb) const {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data;
    // Each channel's top bits at its mask in the root visual.
    std::uint32_t pixel = 0;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen->root_visual) continue;
            const std::uint32_t masks[] = {v.data->red_mask, v.data->green_mask, v.data->blue_mask};
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t mask = masks[c];
                if (!mask) continue;
                // On a 5-6-5 visual 0xFF8000 gives red 0xff >> 3 = 31 at bit 11, green 0x80 >> 2 =
                // 32 at bit 5 and blue 0, together 0xFC00.
                const std::uint32_t value = (rgb >> (16 - 8 * c)) & 0xff;
                const int bits = std::min(std::popcount(mask), 8);
                pixel |= ((value >> (8 - bits)) << std::countr_zero(mask)) & mask;
            }
        }
    }
    return pixel;
}

// Covers the part of the host's window that the editor leaves free. One plain window of the full
// width and height lies under the editor as its sibling, so just the area beyond the editor shows.
// Sizes are in pixels.
void X11WindowSystem::fillBeyondEmbedded(std::int32_t width, std::int32_t height, std::uint32_t rgb) {
    setFillColour(rgb);
    X11Surface* surface = embeddedSurface();
    const bool beyond = surface && surface->window() &&
                        (width > surface->pixelWidth() || height > surface->pixelHeight());
    // Nothing is left to cover, or there is no editor. Setting the id to 0 makes a later call
    // create the window again.
    if (!beyond) {
        if (mFillWindow) xcb_destroy_window(mConnection, mFillWindow);
        mFillWindow = 0;
        xcb_flush(mConnection);
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data;
    const std::uint32_t pixel = rootPixelOf(rgb);
    const std::uint32_t w = x11Side(width);
    const std::uint32_t h = x11Side(height);
    if (!mFillWindow) {
        mFillWindow = xcb_generate_id(mConnection);
        // No events: input there goes to the host's window as before.
        const std::uint32_t values[] = {pixel};
        xcb_create_window(mConnection, XCB_COPY_FROM_PARENT, mFillWindow,
                          static_cast<xcb_window_t>(surface->options().parentHandle), 0, 0, x11Side(width), x11Side(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        // Stacked under the editor before it is mapped, so it does not appear on top even for a
        // moment. The server accepts a sibling only with the same parent, which is why the window
        // was made in the editor's parentHandle.
        const std::uint32_t below[] = {surface->window(), XCB_STACK_MODE_BELOW};
        xcb_configure_window(mConnection, mFillWindow, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below);
        xcb_map_window(mConnection, mFillWindow);
    } else {
        const std::uint32_t values[] = {pixel};
        xcb_change_window_attributes(mConnection, mFillWindow, XCB_CW_BACK_PIXEL, values);
        const std::uint32_t size[] = {w, h};
        xcb_configure_window(mConnection, mFillWindow, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        // A new back pixel does not repaint what is already shown; clearing does. Width and height
        // 0 reach to the window's far edges.
        xcb_clear_area(mConnection, 0, mFillWindow, 0, 0, 0, 0);
    }
    sync();
}

// The colour is kept because coverBeyondEmbedded takes none and reads it from here whenever it
// runs.
void X11WindowSystem::setFillColour(std::uint32_t rgb) {
    mFillRgb = rgb;
    coverBeyondEmbedded();
}

// Covers the part of the editor's own window beyond the size it asked for, when the host made it
// larger. The two strips are children of that window and lie above its content, unlike the fill
// window, which is a sibling below it.
void X11WindowSystem::coverBeyondEmbedded() {
    X11Surface* surface = embeddedSurface();
    const xcb_window_t parent = surface ? surface->window() : 0;
    // Strips of a window that is gone went with it.
    if (parent != mBeyondParent) {
        for (std::uint32_t& strip : mBeyondStrips) strip = 0;
        mBeyondParent = parent;
    }
    if (!parent) return;
    // With 800x600 asked and 1000x700 shown, the right strip is 200x700 at (800, 0) and the lower
    // one 800x100 at (0, 600), so they do not overlap. A window no larger than asked gives sizes
    // of zero or less, and the loop removes those strips.
    const std::int32_t shownWidth = surface->pixelWidth();
    const std::int32_t shownHeight = surface->pixelHeight();
    const std::int32_t editorWidth = surface->mAskedWidth;
    const std::int32_t editorHeight = surface->mAskedHeight;
    // Right of the editor the whole height, below it the rest.
    const PixelRect strips[2] = {
        {editorWidth, 0, shownWidth - editorWidth, shownHeight},
        {0, editorHeight, std::min(editorWidth, shownWidth), shownHeight - editorHeight},
    };
    const std::uint32_t pixel = rootPixelOf(mFillRgb);
    for (int i = 0; i < 2; ++i) {
        const PixelRect& r = strips[i];
        std::uint32_t& strip = mBeyondStrips[i];
        if (r.w <= 0 || r.h <= 0) {
            if (strip) xcb_destroy_window(mConnection, strip);
            strip = 0;
            continue;
        }
        const std::uint32_t place[] = {static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y), x11Side(r.w),
                                       x11Side(r.h)};
        const std::uint32_t colour[] = {pixel};
        if (!strip) {
            strip = xcb_generate_id(mConnection);
            // No events: input there reaches the editor's window.
            xcb_create_window(mConnection, XCB_COPY_FROM_PARENT, strip, parent, static_cast<std::int16_t>(r.x),
                              static_cast<std::int16_t>(r.y), place[2], place[3], 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, colour);
            xcb_map_window(mConnection, strip);
        } else {
            xcb_change_window_attributes(mConnection, strip, XCB_CW_BACK_PIXEL, colour);
            xcb_configure_window(mConnection, strip,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                     XCB_CONFIG_WINDOW_HEIGHT,
                                 place);
            // Repaints the strip in its new colour, which the attribute change alone would not do.
            xcb_clear_area(mConnection, 0, strip, 0, 0, 0, 0);
        }
    }
    xcb_flush(mConnection);
}

void X11WindowSystem::setBackingScale(double scale) {
    // Zero, a negative number, NaN and infinity all mean that the host sets no scale, and
    // backingScaleFor then falls back to the desktop's.
    mHostScale = scale > 0 && std::isfinite(scale) ? scale : 0.0;
    std::vector<X11Surface*> list;
    for (const auto& surface : mSurfaces) list.push_back(surface.get());
    for (X11Surface* surface : list) {
        if (!surface->isClosed()) surface->setScale(backingScaleFor(surface->options()));
    }
    xcb_flush(mConnection);
}

double X11WindowSystem::backingScaleFor(const SurfaceOptions&) const {
    return mHostScale > 0 ? mHostScale : mDesktopScale;
}

// ---------------------------------------------------------------------------
// Screens, pointer, cursor

std::vector<Screen> X11WindowSystem::screens() {
    // Read from the server on each call, so a monitor or work area that changed shows up without
    // any event being watched.
    return readScreens(mConnection, rootWindow(), mScreenNumber, mHasRandr, atom("_NET_WORKAREA"), mDesktopScale);
}

InputSnapshot X11WindowSystem::inputSnapshot() {
    // Inside deliverInputFact the event's own state answers, without a round trip.
    if (mHasEventSnapshot) return mEventSnapshot;
    InputSnapshot snapshot;
    X11Surface* embedded = embeddedSurface();
    const xcb_window_t window = embedded ? embedded->window() : rootWindow();
    // One round trip, answered at once by the server.
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(mConnection, xcb_query_pointer(mConnection, window), nullptr);
    // Without a reply the caller gets a default snapshot.
    if (!reply) return snapshot;
    if (embedded) {
        // root_x and root_y count from the root whichever window the query named, so dividing by
        // the scale is enough to reach the space of surface frames.
        snapshot.x = reply->root_x / embedded->backingScale();
        snapshot.y = reply->root_y / embedded->backingScale();
    } else {
        snapshot.x = reply->root_x / mDesktopScale;
        snapshot.y = reply->root_y / mDesktopScale;
    }
    snapshot.buttons = x11Buttons(reply->mask);
    snapshot.modifiers = x11Modifiers(reply->mask);
    std::free(reply);
    return snapshot;
}

void X11WindowSystem::warpPointer(double x, double y) {
    X11Surface* embedded = embeddedSurface();
    // The reverse of inputSnapshot, so it must pick the scale the same way. Point 100.3 at scale
    // 1.5 is 150.45 and goes to pixel 150.
    const double scale = embedded ? embedded->backingScale() : mDesktopScale;
    xcb_warp_pointer(mConnection, XCB_NONE, rootWindow(), 0, 0, 0, 0, static_cast<std::int16_t>(std::lround(x * scale)),
                     static_cast<std::int16_t>(std::lround(y * scale)));
    xcb_flush(mConnection);
}

void X11WindowSystem::hideCursor() {
    // Calls nest: the first hide and the last unhide reach the server. The count also runs without
    // XFixes, so pairs stay balanced there.
    if (mCursorHides++ == 0 && mHasXFixes) {
        xcb_xfixes_hide_cursor(mConnection, rootWindow());
        xcb_flush(mConnection);
    }
}

void X11WindowSystem::unhideCursor() {
    // An unhide without a hide is ignored; a count below zero would make the next hide miss the
    // step from 0 to 1.
    if (mCursorHides <= 0) return;
    if (--mCursorHides == 0 && mHasXFixes) {
        xcb_xfixes_show_cursor(mConnection, rootWindow());
        xcb_flush(mConnection);
    }
}

// ---------------------------------------------------------------------------
// Links and file dialogs

bool X11WindowSystem::launchUrl(const std::string& url) {
    std::string error;
    if (openUrlOnDesktop(url, error)) return true;
    std::fprintf(stderr, "X11WindowSystem: the link could not be opened: %s\n", error.c_str());
    return false;
}

ClipboardBackend* X11WindowSystem::clipboardBackend() { return mClipboard.get(); }

std::string X11WindowSystem::fileDialogsUnavailable() { return DesktopFileDialogs::unavailableReason(); }

void X11WindowSystem::runFileDialog(const FileDialogRequest& request, FileDialogDone done, void* context) {
    mDialogs.start(request, done, context);
    watchDialogs();
    // A dialog that could not start answers from the next turn's poll.
    wake();
}

namespace {
// Calls onTimer and not onBeat, because no new timer period begins here and mBeatStart must stay
// as it is.
void onDialogReadable(void* context) { static_cast<X11WindowSystem*>(context)->onTimer(); }
}  // namespace

// Brings the loop's watches in line with the dialogs' current descriptors: those that are gone are
// unwatched, new ones watched, and the rest left alone so that none is watched twice. It has to
// follow whatever starts or ends a dialog.
void X11WindowSystem::watchDialogs() {
    const std::vector<int> now = mDialogs.fileDescriptors();
    for (int fd : mDialogFds) {
        if (std::find(now.begin(), now.end(), fd) == now.end()) mLoop.unwatch(fd);
    }
    for (int fd : now) {
        if (std::find(mDialogFds.begin(), mDialogFds.end(), fd) == mDialogFds.end())
            mLoop.watch(fd, &onDialogReadable, this);
    }
    // Also the list that dispatchNext polls and the destructor unwatches.
    mDialogFds = now;
}

}  // namespace qor::platform
