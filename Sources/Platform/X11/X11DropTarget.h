#pragma once
// Files dropped on a window from other programs, through the XDND protocol
// (version 5, text/uri-list of local file URIs). Lives on the thread that
// reads the connection's events; the window system makes one per window
// that takes drops and feeds it every event.
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qor::platform {

// Receives the paths of a finished drop, at window coordinates (pixels).
class DropSink {
public:
    virtual ~DropSink();
    virtual void onFilesDropped(std::int32_t x, std::int32_t y, const std::vector<std::string>& paths) = 0;
};

class X11DropTarget {
public:
    static constexpr std::uint32_t kVersion = 5;

    // Interns its atoms; the window takes no drops until setAccepting(true).
    X11DropTarget(xcb_connection_t* connection, std::uint32_t window);
    X11DropTarget(const X11DropTarget&) = delete;
    X11DropTarget& operator=(const X11DropTarget&) = delete;

    // Announces the window to drag sources (XdndAware) or withdraws it.
    void setAccepting(bool accepting);
    bool isAccepting() const { return mAccepting; }

    // True when `event` belonged to a drag on the window; a drop that brings
    // at least one file path reaches `sink` before the source is told.
    bool handleEvent(const xcb_generic_event_t* event, DropSink& sink);

private:
    enum Atom : std::size_t {
        kAware,
        kEnter,
        kPosition,
        kStatus,
        kLeave,
        kDrop,
        kFinished,
        kSelection,
        kTypeList,
        kActionCopy,
        kUriList,
        kProperty,
        kAtomCount
    };

    void onClientMessage(const xcb_client_message_event_t& message);
    void onSelectionNotify(const xcb_selection_notify_event_t& notify, DropSink& sink);
    bool offersUriList(const xcb_client_message_event_t& enter);
    void sendStatus(bool accept);
    void finish(bool accepted);
    void sendToSource(xcb_atom_t type, std::uint32_t flags, std::uint32_t data2, std::uint32_t data4);
    bool accepts() const { return mAccepting && mOffersUriList; }

    xcb_connection_t* mConnection;
    xcb_window_t mWindow;
    xcb_window_t mRoot = XCB_NONE;
    xcb_atom_t mAtoms[kAtomCount] = {};
    bool mAccepting = false;

    // The drag now over the window (source XCB_NONE: none).
    xcb_window_t mSource = XCB_NONE;
    bool mOffersUriList = false;
    bool mDropPending = false;
    std::int16_t mRootX = 0;
    std::int16_t mRootY = 0;
};

}  // namespace qor::platform
