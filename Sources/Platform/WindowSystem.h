#pragma once
// What the editor asks of the desktop: a clock, the processor count, a queue
// of calls for the UI thread, screens, pointer and cursor, surfaces to draw
// into (own windows or children of a host's window), URL opening and file
// dialogs. One window system per editor, made by whoever opens the editor
// and handed to its UI root; the UI code never talks to X11 or any other
// desktop itself. Calls run on the UI thread unless they say otherwise. The
// main loop's timers (Platform/MainLoop.h) are pumped by the window system.
#include <cstdint>
#include <string>
#include <vector>

namespace qor::platform {

class ClipboardBackend;

// Device pixels of a surface, y down, origin top-left.
struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
};

// Points: global coordinates of the desktop (y down, origin at the top-left
// of the first screen), or a surface's own (y down, origin at its content's
// top-left).
struct PointRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};

struct Screen {
    PointRect frame;
    PointRect visible;  // without panels and docks
    double backingScale = 1.0;  // device pixels per point
};

enum MouseButton : std::int32_t { kButtonLeft = 0, kButtonRight = 1, kButtonMiddle = 2, kButtonExtra1 = 3, kButtonExtra2 = 4 };

// Modifier bits of input facts and of the input snapshot.
enum Modifier : std::uint32_t {
    kModShift = 1u << 0,
    kModControl = 1u << 1,
    kModAlt = 1u << 2,
    kModCommand = 1u << 3,  // the Super key here
    kModCapsLock = 1u << 4,
};

// Keys without a character of their own; every other key arrives as the
// character it types.
enum class Key : std::int32_t {
    kNone = 0,
    kReturn,
    kEnter,
    kEscape,
    kTab,
    kBackspace,
    kDelete,
    kLeft,
    kRight,
    kUp,
    kDown,
    kHome,
    kEnd,
    kPageUp,
    kPageDown,
    kF1,
    kF2,
    kF3,
    kF4,
    kF5,
    kF6,
    kF7,
    kF8,
    kF9,
    kF10,
    kF11,
    kF12,
};

// Where the pointer and modifiers stand now (drag tracking, hover, the
// modal pump): global points, pressed buttons as bits (1 << MouseButton).
struct InputSnapshot {
    double x = 0;
    double y = 0;
    std::uint32_t buttons = 0;
    std::uint32_t modifiers = 0;
};

// One raw fact a surface reports to its sink. Positions are the surface's
// points; which fields count depends on the kind.
struct SurfaceFact {
    enum class Kind : std::int32_t {
        kPaint,        // `rect`: device pixels to draw and present again
        kMouseButton,  // `button`, `pressed`, `clickCount` (1 single, 2 double, ...)
        kMouseMove,
        kWheel,        // `wheelX`, `wheelY`: lines, positive up and right
        kKey,          // `key`, or `character` when `key` is kNone; `pressed`, `repeat`
        kMouseExit,    // the pointer left the surface
        kDrop,         // `paths` dropped at (x, y)
        kScaleChange,  // `scale`: the new backing scale
        kRelease,      // the surface is gone; the sink's last fact
    };
    Kind kind = Kind::kPaint;
    PixelRect rect;
    double x = 0;
    double y = 0;
    std::uint32_t modifiers = 0;
    std::int32_t button = kButtonLeft;
    bool pressed = false;
    bool repeat = false;
    std::int32_t clickCount = 0;
    double wheelX = 0;
    double wheelY = 0;
    Key key = Key::kNone;
    char32_t character = 0;
    std::vector<std::string> paths;
    double scale = 1.0;
};

class Surface;

// Receives a surface's facts on the UI thread, one at a time, never from
// inside a call into the window system (the window renderer's platform view).
class SurfaceSink {
public:
    virtual ~SurfaceSink();
    virtual void onSurfaceFact(Surface& surface, const SurfaceFact& fact) = 0;
};

// Finished pixels for a surface: a rectangle of R, G, B, X bytes.
struct PresentedPixels {
    const std::uint8_t* pixels = nullptr;  // the first pixel of `rect`
    std::int32_t stride = 0;               // bytes from one source row to the next
    PixelRect rect;                        // where they go, device pixels of the surface
    PointRect points;                      // the same area in the surface's points
};

enum class SurfaceKind : std::int32_t { kEmbedded, kMain, kPopup, kHelper, kModal, kOther };

struct SurfaceOptions {
    SurfaceKind kind = SurfaceKind::kMain;
    // kEmbedded: the host's window the surface lives in (an X11 window id).
    std::uintptr_t parentHandle = 0;
    // Global points; for kEmbedded relative to the parent.
    PointRect frame;
    // UTF-8; what a window manager lists. Empty: no name.
    std::string title;
    // The program's class for window managers to group windows by ("Corvel
    // Didoravovo"); empty: none.
    std::string windowClass;
    // Whether files may be dropped on it (kDrop facts).
    bool acceptsDrops = false;
};

// A window or an embedded child window the renderer presents into. Owned
// by its window system; after close() it reports kRelease and must not be
// used once that fact has arrived.
class Surface {
public:
    virtual ~Surface();

    // Placement and showing (window placement, geometry, popups).
    virtual PointRect frame() = 0;
    virtual void setFrame(const PointRect& frame) = 0;
    virtual void setVisible(bool visible) = 0;
    // Device pixels per point; a change also arrives as kScaleChange.
    virtual double backingScale() = 0;

    // Whether any of it can be seen now: false while it or a window it lives
    // in is unmapped (a host hid its editor) or it is fully covered. Such a
    // surface gets no kPaint, and its renderer skips its frames, until it
    // shows again; a paint of the whole surface comes then.
    virtual bool isOnScreen() { return true; }
    // Asks for a kPaint of the rectangle later (repaint requests).
    virtual void invalidate(const PixelRect& rect) = 0;
    // Copies finished pixels to the screen (bitmap presentation).
    virtual void present(const PresentedPixels& pixels) = 0;

    // Window management (popups, modal windows, the window renderer).
    // Brings the window to the front and, for a window of its own, asks
    // for the focus.
    virtual void raise() = 0;
    // Whether another window lies over some of it, or it is minimised: a
    // toggle brings such a window forward rather than closing it.
    virtual bool isCovered() { return false; }
    virtual void minimise() = 0;
    // Keeps the surface above `parent` and moves it along; null detaches.
    // For an embedded `parent` that is the host's window holding it.
    virtual void setChildOf(Surface* parent) = 0;
    virtual void takeKeyFocus() = 0;
    // Gives the key focus back to the window that had it before the last
    // takeKeyFocus (the host's, for an embedded surface); nothing when the
    // surface no longer holds it.
    virtual void returnKeyFocus() = 0;
    // Hands a key fact the editor does not take on to the window the surface
    // lives in (the host's, for an embedded surface).
    virtual void passKeyOn(const SurfaceFact& fact) = 0;
    // Closes the surface; kRelease follows later.
    virtual void close() = 0;
};

enum class FileDialogKind : std::int32_t { kOpenFile, kOpenFiles, kSaveFile, kChooseFolder };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::kOpenFile;
    std::string title;
    std::string folder;                   // where it starts; empty: the dialog's choice
    std::string fileName;                 // kSaveFile: the proposed name
    std::vector<std::string> extensions;  // without dots; empty: every file
    std::vector<std::string> typeNames;   // what each extension stands for, by index
    Surface* owner = nullptr;             // the window it belongs to, or null
};

struct FileDialogAnswer {
    bool accepted = false;  // false: cancelled, or no dialog could run
    std::vector<std::string> paths;
    std::string message;  // why no dialog ran, for the log
};

// A call queued for the UI thread: run(context, value).
struct PostedTask {
    void (*run)(void* context, std::int64_t value) = nullptr;
    void* context = nullptr;
    std::int64_t value = 0;
};

using FileDialogDone = void (*)(void* context, const FileDialogAnswer& answer);

class WindowSystem {
public:
    WindowSystem() = default;
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;
    virtual ~WindowSystem();

    // Nanoseconds of the clock behind monotonicNanos() and the main loop's
    // timers (frame times, animation, double-click timing). Any thread.
    virtual std::uint64_t nanos() = 0;
    // Processors to size the render and prepare threads by. Any thread.
    virtual std::int32_t processorCount() = 0;
    // Queues `task` for the UI thread, after everything queued before it;
    // never runs it inside this call (the event bridge, deferred closes).
    // Any thread.
    virtual void post(const PostedTask& task) = 0;
    // Runs the next queued call or fact, waiting at most `waitSeconds` for
    // one while due main-loop timers fire; false when none ran in time (the
    // modal pump of long operations on the UI thread).
    virtual bool dispatchNext(double waitSeconds) = 0;

    // Screens, the first being the main one (window placement, keeping
    // windows on screen).
    virtual std::vector<Screen> screens() = 0;
    // The largest size, in device pixels, a window takes of its own accord
    // (a default, a restored size, a pick): the largest work area of
    // `screens` less room for the frame a host or window manager puts
    // around it (borders, a title bar, a host's tool row). False without
    // screens.
    static bool largestOwnSize(const std::vector<Screen>& screens, std::int32_t& width, std::int32_t& height);
    virtual InputSnapshot inputSnapshot() = 0;
    // Moves the pointer to global points (drag tracking, pointer wrapping).
    virtual void warpPointer(double x, double y) = 0;
    // Counted: the cursor shows again after as many unhides as hides
    // (drags that hide the pointer).
    virtual void hideCursor() = 0;
    virtual void unhideCursor() = 0;

    // A new surface reporting to `sink` (not owned; it must outlive the
    // surface's kRelease); null when the desktop refuses. Hidden at first.
    virtual Surface* createSurface(const SurfaceOptions& options, SurfaceSink* sink) = 0;

    // Opens a link in the desktop's browser or mail program (the URL
    // opener). Only http, https and mailto links are handed on; false for
    // any other, or when nothing could be started.
    bool openUrl(const std::string& url);
    // Shows a file dialog; `done` runs later on the UI thread with the
    // answer, never inside this call (file dialogs).
    virtual void runFileDialog(const FileDialogRequest& request, FileDialogDone done, void* context) = 0;
    // Why no file dialog can run here (no dialog program), or empty; asked
    // before one is requested, so the user hears of it at once.
    virtual std::string fileDialogsUnavailable() { return {}; }

    // The clipboard this desktop offers in place of the in-process one;
    // null keeps the in-process one.
    virtual ClipboardBackend* clipboardBackend() { return nullptr; }

    // Whether openUrl hands a link on: its scheme is http, https or mailto.
    static bool isOpenableUrl(const std::string& url);

protected:
    virtual bool launchUrl(const std::string& url) = 0;
};

}  // namespace qor::platform
