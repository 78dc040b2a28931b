#pragma once
// The X client libraries (libxcb with its SHM, XKB, RandR and XFixes
// extensions, xkbcommon and its X11 part), opened with dlopen the first time
// a connection is opened rather than linked: a host that loads the plug-in
// without ever showing an editor (a scan, a render, the file job) neither
// loads nor relocates them. The layer calls them under their own names
// through forwarding definitions of this class's file, hidden in the module;
// the forwards resolve everything at the first call, once per process, and
// either all of it or nothing.
#include <string>

struct xcb_extension_t;

namespace qor::platform {

class X11Library {
public:
    X11Library() = delete;

    // Loads the libraries and resolves every function the layer calls
    // (the first call does; thread-safe). False when a library or one of
    // the functions is missing: then no connection can be opened.
    static bool available();
    // What was missing, empty when available() is true.
    static const std::string& failure();

    // The extensions' own ids (their libraries' objects, not copies), for
    // xcb_get_extension_data and xcb_prefetch_extension_data; null when the
    // libraries are not available.
    static xcb_extension_t* shmId();
    static xcb_extension_t* randrId();
    static xcb_extension_t* xfixesId();
};

}  // namespace qor::platform
