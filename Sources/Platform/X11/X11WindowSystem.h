#pragma once
// The window system of an editor on an X server: one xcb connection of its
// own, surfaces as X windows (children of a host's window or windows of
// their own), input through xkbcommon, screens through RandR, cursor
// hiding through XFixes. It runs on the thread of the X11EventLoop it was
// opened with, the UI thread: the loop watches its connection, an eventfd
// that post() writes and the file dialogs' pipes, and its timer pumps the
// main loop. No other thread touches the connection. Owned by whoever opens
// the editor; it must outlive every surface's kRelease.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/DesktopFileDialogs.h"
#include "Platform/WindowSystem.h"

struct xcb_connection_t;
struct xkb_compose_state;
struct xkb_compose_table;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace qor::platform {

class X11Clipboard;
class X11EventLoop;
class X11Surface;

class X11WindowSystem : public WindowSystem {
public:
    // Between two main-loop pumps: the loop's timer wakes when the next
    // main-loop timer is due (never sooner than kMinTimerMilliseconds
    // apart), about 60 a second while dialogs run, else at a slow beat that
    // costs nothing worth naming.
    static constexpr std::int32_t kMinTimerMilliseconds = 4;
    // How late a main-loop timer may fire to share a wake-up with the next.
    static constexpr std::int32_t kGatherMilliseconds = 8;
    // An editor that has had no event from the server and painted nothing
    // for kIdleAfterMilliseconds is idle: its main-loop timers (frame ticks,
    // the interface clients' and the parameters' drains) then share one
    // wake-up every kIdleGatherMilliseconds. The next event or paint ends
    // that at once; data or a parameter change that arrives meanwhile waits
    // at most that long.
    static constexpr std::int32_t kIdleAfterMilliseconds = 2000;
    static constexpr std::int32_t kIdleGatherMilliseconds = 100;
    static constexpr std::int32_t kTimerMilliseconds = 16;
    static constexpr std::int32_t kIdleTimerMilliseconds = 250;

    // Connects to `display` (null: $DISPLAY) and registers with `loop`;
    // null with the reason in `error` when either fails.
    static std::unique_ptr<X11WindowSystem> open(X11EventLoop& loop, std::string& error,
                                                 const char* display = nullptr);
    ~X11WindowSystem() override;

    std::uint64_t nanos() override;
    std::int32_t processorCount() override;
    void post(const PostedTask& task) override;
    bool dispatchNext(double waitSeconds) override;
    // No server event and no paint for kIdleAfterMilliseconds (UI thread).
    bool isIdle() const;
    std::vector<Screen> screens() override;
    InputSnapshot inputSnapshot() override;
    void warpPointer(double x, double y) override;
    void hideCursor() override;
    void unhideCursor() override;
    Surface* createSurface(const SurfaceOptions& options, SurfaceSink* sink) override;
    void runFileDialog(const FileDialogRequest& request, FileDialogDone done, void* context) override;
    std::string fileDialogsUnavailable() override;
    // The display's CLIPBOARD; installed as the process's clipboard while
    // this window system is open.
    ClipboardBackend* clipboardBackend() override;
    // Asks a clipboard manager to save what we copied now, so that it
    // answers while the caller closes the rest; closing waits only for
    // what is left of the hand-over's limit.
    void startClipboardHandOver();

    // The desktop's pixels per point: "Xft.dpi" ÷ 96, 1 when it is not set.
    double desktopScale() const { return mDesktopScale; }
    // The same from the text of the root's resource database.
    static double desktopScaleFromResources(const std::string& resources);
    // The desktop's scale of `display` (null: $DISPLAY) through a short
    // connection of its own, for sizes asked before a window system opens;
    // 1 without a display. `screens`, when given, gets the screens as
    // screens() gives them.
    static double displayScale(const char* display = nullptr, std::vector<Screen>* screens = nullptr);
    // The host's scale for every surface (a kScaleChange each); 0 goes
    // back to the desktop's.
    void setBackingScale(double scale);
    double backingScaleFor(const SurfaceOptions& options) const;

    // Called when the editor gives its embedded surface a new size in
    // device pixels, so the host can follow (IPlugFrame::resizeView).
    void setEmbeddedResizeHandler(std::function<void(std::int32_t width, std::int32_t height)> handler);
    // The host gave its window a new size: the embedded surface follows.
    void resizeEmbedded(std::int32_t width, std::int32_t height);
    // The host's window is `width` x `height` device pixels, larger than the
    // embedded surface may be: what lies beyond the surface shows `rgb`
    // (0xRRGGBB), painted by the server (a window under the surface, which
    // costs no memory of ours). A size the surface covers removes it.
    void fillBeyondEmbedded(std::int32_t width, std::int32_t height, std::uint32_t rgb);
    // That window, 0 while there is none.
    std::uint32_t fillWindow() const { return mFillWindow; }
    // The host made the embedded surface's own window larger than the
    // editor (as a GTK socket sizes its plug to itself): what lies beyond
    // the editor shows that colour too, through strips inside the window.
    void coverBeyondEmbedded();
    // The colour (0xRRGGBB) shown beyond the editor either way.
    void setFillColour(std::uint32_t rgb);
    // Sends every request and waits until the server handled them, so
    // other clients see the windows as they now are (a bounded wait).
    void sync();
    // Whether the server knows the window as another client's (a host's
    // window that may be gone).
    bool windowExists(std::uint32_t window);
    // A window's size in pixels; false when the server does not know it.
    bool windowSize(std::uint32_t window, std::int32_t& width, std::int32_t& height);
    // The embedded surface's X window, 0 when there is none.
    std::uint32_t embeddedWindow() const;
    // Bytes the embedded surface holds for presenting, 0 without one.
    std::size_t embeddedPresenterBytes() const;

    // Raw events of this connection go to `filter` before the surfaces see
    // them; it answers true for those it consumed. The event is an
    // xcb_generic_event_t.
    void addEventFilter(std::function<bool(const void* event)> filter);
    xcb_connection_t* connection() const { return mConnection; }
    std::int32_t surfaceCount() const { return static_cast<std::int32_t>(mSurfaces.size()); }
    std::int32_t cursorHideCount() const { return mCursorHides; }

    // ---- Loop callbacks (the UI thread) ----

    // Reads and handles every event waiting on the connection.
    void readEvents();
    // Runs the posted calls queued so far.
    void runPosted();
    void onTimer();
    // Inside a loop callback or a modal pump: its turn's end comes.
    bool isInTurn() const { return mDepth > 0 || mInTurn; }
    // The loop's timer fired.
    void onBeat();

protected:
    bool launchUrl(const std::string& url) override;

private:
    friend class X11Surface;

    X11WindowSystem(X11EventLoop& loop, xcb_connection_t* connection, int screenNumber);
    bool start(std::string& error);
    void loadKeymap();
    // The compose sequences of the user's locale (LC_ALL, LC_CTYPE, LANG,
    // else "C") and their own ~/.XCompose: dead keys and the compose key.
    void loadCompose();
    // An XKB event: a new keyboard or a changed map marks the keymap stale.
    void handleXkbEvent(const void* event);
    void readDesktopScale();
    std::uint32_t atom(const char* name);
    void handleEvent(const void* event);
    // Marks what covers our windows stale on a change of the stacking, and
    // notes it again at the next pointer move.
    void noteStacking(std::uint8_t type);
    X11Surface* surfaceOf(std::uint32_t window);
    // Ends a turn of the loop: calls posted so far run (with `runPosted`;
    // dispatchNext runs one thing only), events read meanwhile, one paint
    // per surface, surfaces whose release was delivered freed, requests sent.
    void endTurn(bool runPosted = true);
    bool flushPaints();
    bool runOnePosted();
    // Runs the calls queued so far; later ones wait for the next turn.
    void runPostedBatch();
    void drainWake();
    void wake();
    void watchDialogs();
    // Sets the loop's timer to the beat the present work needs.
    void pickTimerBeat();
    void queueRelease(X11Surface* surface);
    static void deliverRelease(void* surface, std::int64_t);
    static void releaseSurface(X11Surface& surface);
    void deliverInputFact(X11Surface& surface, const SurfaceFact& fact, const InputSnapshot& snapshot);
    std::uint32_t rootWindow() const;
    // 0xRRGGBB as a pixel of the root visual.
    std::uint32_t rootPixelOf(std::uint32_t rgb) const;
    // An id of this connection's range: never a host's window, though a
    // closed client's id the server handed on may look like one.
    bool isOwnWindow(std::uint32_t window) const;
    X11Surface* embeddedSurface() const;
    // The keysym a key types with the event's modifier state.
    std::uint32_t keysymOf(std::uint8_t keycode, std::uint16_t state);
    static char32_t characterOf(std::uint32_t keysym);
    // A pressed key's keysym through the compose sequences: the keysym
    // itself outside a sequence, 0 for a key inside one or one that broke
    // it off, the composed text's first character in `composed` at its end.
    std::uint32_t composeKey(std::uint32_t keysym, std::uint32_t modifiers, char32_t& composed);

    X11EventLoop& mLoop;
    xcb_connection_t* mConnection;
    int mScreenNumber;
    int mWakeFd = -1;
    double mDesktopScale = 1.0;
    double mHostScale = 0.0;
    bool mHasXFixes = false;
    bool mHasRandr = false;
    std::int32_t mCursorHides = 0;
    bool mInTurn = false;
    bool mCoverStale = true;  // the stacking changed since the surfaces noted what covers them
    bool mInPress = false;    // a button press is being delivered
    std::int32_t mTimerBeat = 0;  // milliseconds of the running timer
    std::int64_t mLastActivity = 0;  // monotonic nanoseconds of the last event or paint
    std::int64_t mBeatStart = 0;  // monotonic nanoseconds it last started or fired
    std::int32_t mDepth = 0;       // loop callbacks and modal pumps on the stack
    bool mConnectionLost = false;
    std::map<std::string, std::uint32_t> mAtoms;

    std::mutex mPostLock;
    std::deque<PostedTask> mPosted;  // under mPostLock

    std::vector<std::unique_ptr<X11Surface>> mSurfaces;
    std::vector<std::function<bool(const void*)>> mEventFilters;
    std::function<void(std::int32_t, std::int32_t)> mEmbeddedResize;
    std::uint32_t mFillWindow = 0;
    std::uint32_t mFillRgb = 0;  // 0xRRGGBB of what lies beyond the editor
    // Right and bottom strips inside the embedded surface's window, whose
    // id is kept to tell when that window is replaced.
    std::uint32_t mBeyondStrips[2] = {0, 0};
    std::uint32_t mBeyondParent = 0;
    // While an input fact is delivered: where pointer and keys stood then.
    bool mHasEventSnapshot = false;
    InputSnapshot mEventSnapshot;

    xkb_context* mXkbContext = nullptr;
    xkb_keymap* mXkbKeymap = nullptr;
    xkb_state* mXkbState = nullptr;
    xkb_compose_table* mComposeTable = nullptr;
    xkb_compose_state* mComposeState = nullptr;
    std::int32_t mKeyboardDevice = -1;
    std::uint8_t mXkbFirstEvent = 0;  // 0: no XKB events
    bool mKeymapStale = false;        // reloaded before the next key

    std::unique_ptr<X11Clipboard> mClipboard;
    DesktopFileDialogs mDialogs;
    std::vector<int> mDialogFds;  // watched by the loop
};

}  // namespace qor::platform
