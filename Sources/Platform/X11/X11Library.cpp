/*
 * Lets the layer call the X client libraries without linking them. One table of functions is
 * expanded three times: into the pointer members of a struct, into the lookups that fill them, and
 * into definitions under the libraries' own names that call through those pointers. The first
 * forward or class accessor to run triggers the loading, and its outcome, success or failure, is
 * kept in one shared static that every later call reads. Adding a function takes one new table
 * line, plus a new entry in the library list if none of the listed libraries provides it.
 */
#include "Platform/X11/X11Library.h"

#include <dlfcn.h>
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

#include <cstddef>
#include <iterator>

// Every X function the layer calls: result, name, parameters, arguments.
// The forwards below are defined under the libraries' own names in a unit
// that includes their headers, so the compiler holds each line to the
// library's declaration.
#define QOR_X11_FUNCTIONS(X)                                                                                           \
    X(xcb_void_cookie_t, xcb_change_property,                                                                          \
      (xcb_connection_t* c, uint8_t mode, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format,   \
       uint32_t data_len, const void* data),                                                                           \
      (c, mode, window, property, type, format, data_len, data))                                                       \
    X(xcb_void_cookie_t, xcb_change_window_attributes,                                                                 \
      (xcb_connection_t* c, xcb_window_t window, uint32_t value_mask, const void* value_list),                         \
      (c, window, value_mask, value_list))                                                                             \
    X(xcb_void_cookie_t, xcb_clear_area,                                                                               \
      (xcb_connection_t* c, uint8_t exposures, xcb_window_t window, int16_t x, int16_t y, uint16_t width,              \
       uint16_t height),                                                                                               \
      (c, exposures, window, x, y, width, height))                                                                     \
    X(xcb_void_cookie_t, xcb_configure_window,                                                                         \
      (xcb_connection_t* c, xcb_window_t window, uint16_t value_mask, const void* value_list),                         \
      (c, window, value_mask, value_list))                                                                             \
    X(xcb_connection_t*, xcb_connect, (const char* displayname, int* screenp), (displayname, screenp))                 \
    X(int, xcb_connection_has_error, (xcb_connection_t* c), (c))                                                       \
    X(xcb_void_cookie_t, xcb_convert_selection,                                                                        \
      (xcb_connection_t* c, xcb_window_t requestor, xcb_atom_t selection, xcb_atom_t target, xcb_atom_t property,      \
       xcb_timestamp_t time),                                                                                          \
      (c, requestor, selection, target, property, time))                                                               \
    X(xcb_void_cookie_t, xcb_create_gc,                                                                                \
      (xcb_connection_t* c, xcb_gcontext_t cid, xcb_drawable_t drawable, uint32_t value_mask,                          \
       const void* value_list),                                                                                        \
      (c, cid, drawable, value_mask, value_list))                                                                      \
    X(xcb_void_cookie_t, xcb_create_window,                                                                            \
      (xcb_connection_t* c, uint8_t depth, xcb_window_t wid, xcb_window_t parent, int16_t x, int16_t y,                \
       uint16_t width, uint16_t height, uint16_t border_width, uint16_t _class, xcb_visualid_t visual,                 \
       uint32_t value_mask, const void* value_list),                                                                   \
      (c, depth, wid, parent, x, y, width, height, border_width, _class, visual, value_mask, value_list))              \
    X(xcb_void_cookie_t, xcb_create_window_checked,                                                                    \
      (xcb_connection_t* c, uint8_t depth, xcb_window_t wid, xcb_window_t parent, int16_t x, int16_t y,                \
       uint16_t width, uint16_t height, uint16_t border_width, uint16_t _class, xcb_visualid_t visual,                 \
       uint32_t value_mask, const void* value_list),                                                                   \
      (c, depth, wid, parent, x, y, width, height, border_width, _class, visual, value_mask, value_list))              \
    X(xcb_void_cookie_t, xcb_delete_property, (xcb_connection_t* c, xcb_window_t window, xcb_atom_t property),         \
      (c, window, property))                                                                                           \
    X(void, xcb_depth_next, (xcb_depth_iterator_t* i), (i))                                                            \
    X(xcb_visualtype_iterator_t, xcb_depth_visuals_iterator, (const xcb_depth_t* R), (R))                              \
    X(xcb_void_cookie_t, xcb_destroy_window, (xcb_connection_t* c, xcb_window_t window), (c, window))                  \
    X(void, xcb_discard_reply, (xcb_connection_t* c, unsigned int sequence), (c, sequence))                            \
    X(void, xcb_disconnect, (xcb_connection_t* c), (c))                                                                \
    X(int, xcb_flush, (xcb_connection_t* c), (c))                                                                      \
    X(xcb_void_cookie_t, xcb_free_gc, (xcb_connection_t* c, xcb_gcontext_t gc), (c, gc))                               \
    X(uint32_t, xcb_generate_id, (xcb_connection_t* c), (c))                                                           \
    X(const struct xcb_query_extension_reply_t*, xcb_get_extension_data,                                               \
      (xcb_connection_t* c, xcb_extension_t* ext), (c, ext))                                                           \
    X(int, xcb_get_file_descriptor, (xcb_connection_t* c), (c))                                                        \
    X(xcb_get_geometry_cookie_t, xcb_get_geometry, (xcb_connection_t* c, xcb_drawable_t drawable), (c, drawable))      \
    X(xcb_get_geometry_reply_t*, xcb_get_geometry_reply,                                                               \
      (xcb_connection_t* c, xcb_get_geometry_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))                \
    X(xcb_get_input_focus_cookie_t, xcb_get_input_focus, (xcb_connection_t* c), (c))                                   \
    X(xcb_get_input_focus_reply_t*, xcb_get_input_focus_reply,                                                         \
      (xcb_connection_t* c, xcb_get_input_focus_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))             \
    X(uint32_t, xcb_get_maximum_request_length, (xcb_connection_t* c), (c))                                            \
    X(xcb_get_property_cookie_t, xcb_get_property,                                                                     \
      (xcb_connection_t* c, uint8_t _delete, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,                \
       uint32_t long_offset, uint32_t long_length),                                                                    \
      (c, _delete, window, property, type, long_offset, long_length))                                                  \
    X(xcb_get_property_reply_t*, xcb_get_property_reply,                                                               \
      (xcb_connection_t* c, xcb_get_property_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))                \
    X(void*, xcb_get_property_value, (const xcb_get_property_reply_t* R), (R))                                         \
    X(int, xcb_get_property_value_length, (const xcb_get_property_reply_t* R), (R))                                    \
    X(xcb_get_selection_owner_cookie_t, xcb_get_selection_owner, (xcb_connection_t* c, xcb_atom_t selection),          \
      (c, selection))                                                                                                  \
    X(xcb_get_selection_owner_reply_t*, xcb_get_selection_owner_reply,                                                 \
      (xcb_connection_t* c, xcb_get_selection_owner_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))         \
    X(const struct xcb_setup_t*, xcb_get_setup, (xcb_connection_t* c), (c))                                            \
    X(xcb_get_window_attributes_cookie_t, xcb_get_window_attributes, (xcb_connection_t* c, xcb_window_t window),       \
      (c, window))                                                                                                     \
    X(xcb_get_window_attributes_reply_t*, xcb_get_window_attributes_reply,                                             \
      (xcb_connection_t* c, xcb_get_window_attributes_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))       \
    X(xcb_grab_keyboard_cookie_t, xcb_grab_keyboard,                                                                   \
      (xcb_connection_t* c, uint8_t owner_events, xcb_window_t grab_window, xcb_timestamp_t time,                      \
       uint8_t pointer_mode, uint8_t keyboard_mode),                                                                   \
      (c, owner_events, grab_window, time, pointer_mode, keyboard_mode))                                               \
    X(xcb_grab_keyboard_reply_t*, xcb_grab_keyboard_reply,                                                             \
      (xcb_connection_t* c, xcb_grab_keyboard_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))               \
    X(xcb_intern_atom_cookie_t, xcb_intern_atom,                                                                       \
      (xcb_connection_t* c, uint8_t only_if_exists, uint16_t name_len, const char* name),                              \
      (c, only_if_exists, name_len, name))                                                                             \
    X(xcb_intern_atom_reply_t*, xcb_intern_atom_reply,                                                                 \
      (xcb_connection_t* c, xcb_intern_atom_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))                 \
    X(xcb_void_cookie_t, xcb_map_window, (xcb_connection_t* c, xcb_window_t window), (c, window))                      \
    X(xcb_generic_event_t*, xcb_poll_for_event, (xcb_connection_t* c), (c))                                            \
    X(xcb_generic_event_t*, xcb_poll_for_queued_event, (xcb_connection_t* c), (c))                                     \
    X(void, xcb_prefetch_extension_data, (xcb_connection_t* c, xcb_extension_t* ext), (c, ext))                        \
    X(xcb_void_cookie_t, xcb_put_image,                                                                                \
      (xcb_connection_t* c, uint8_t format, xcb_drawable_t drawable, xcb_gcontext_t gc, uint16_t width,                \
       uint16_t height, int16_t dst_x, int16_t dst_y, uint8_t left_pad, uint8_t depth, uint32_t data_len,              \
       const uint8_t* data),                                                                                           \
      (c, format, drawable, gc, width, height, dst_x, dst_y, left_pad, depth, data_len, data))                         \
    X(xcb_query_pointer_cookie_t, xcb_query_pointer, (xcb_connection_t* c, xcb_window_t window), (c, window))          \
    X(xcb_query_pointer_reply_t*, xcb_query_pointer_reply,                                                             \
      (xcb_connection_t* c, xcb_query_pointer_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))               \
    X(xcb_query_tree_cookie_t, xcb_query_tree, (xcb_connection_t* c, xcb_window_t window), (c, window))                \
    X(xcb_window_t*, xcb_query_tree_children, (const xcb_query_tree_reply_t* R), (R))                                  \
    X(int, xcb_query_tree_children_length, (const xcb_query_tree_reply_t* R), (R))                                     \
    X(xcb_query_tree_reply_t*, xcb_query_tree_reply,                                                                   \
      (xcb_connection_t* c, xcb_query_tree_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))                  \
    X(xcb_randr_get_monitors_cookie_t, xcb_randr_get_monitors,                                                         \
      (xcb_connection_t* c, xcb_window_t window, uint8_t get_active), (c, window, get_active))                         \
    X(xcb_randr_monitor_info_iterator_t, xcb_randr_get_monitors_monitors_iterator,                                     \
      (const xcb_randr_get_monitors_reply_t* R), (R))                                                                  \
    X(xcb_randr_get_monitors_reply_t*, xcb_randr_get_monitors_reply,                                                   \
      (xcb_connection_t* c, xcb_randr_get_monitors_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))          \
    X(void, xcb_randr_monitor_info_next, (xcb_randr_monitor_info_iterator_t* i), (i))                                  \
    X(xcb_randr_query_version_cookie_t, xcb_randr_query_version,                                                       \
      (xcb_connection_t* c, uint32_t major_version, uint32_t minor_version), (c, major_version, minor_version))        \
    X(xcb_randr_query_version_reply_t*, xcb_randr_query_version_reply,                                                 \
      (xcb_connection_t* c, xcb_randr_query_version_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))         \
    X(xcb_generic_error_t*, xcb_request_check, (xcb_connection_t* c, xcb_void_cookie_t cookie), (c, cookie))           \
    X(xcb_depth_iterator_t, xcb_screen_allowed_depths_iterator, (const xcb_screen_t* R), (R))                          \
    X(void, xcb_screen_next, (xcb_screen_iterator_t* i), (i))                                                          \
    X(xcb_void_cookie_t, xcb_send_event,                                                                               \
      (xcb_connection_t* c, uint8_t propagate, xcb_window_t destination, uint32_t event_mask, const char* event),      \
      (c, propagate, destination, event_mask, event))                                                                  \
    X(xcb_void_cookie_t, xcb_set_input_focus,                                                                          \
      (xcb_connection_t* c, uint8_t revert_to, xcb_window_t focus, xcb_timestamp_t time),                              \
      (c, revert_to, focus, time))                                                                                     \
    X(xcb_void_cookie_t, xcb_set_selection_owner,                                                                      \
      (xcb_connection_t* c, xcb_window_t owner, xcb_atom_t selection, xcb_timestamp_t time),                           \
      (c, owner, selection, time))                                                                                     \
    X(xcb_screen_iterator_t, xcb_setup_roots_iterator, (const xcb_setup_t* R), (R))                                    \
    X(xcb_void_cookie_t, xcb_shm_attach_checked,                                                                       \
      (xcb_connection_t* c, xcb_shm_seg_t shmseg, uint32_t shmid, uint8_t read_only), (c, shmseg, shmid, read_only))   \
    X(xcb_void_cookie_t, xcb_shm_detach, (xcb_connection_t* c, xcb_shm_seg_t shmseg), (c, shmseg))                     \
    X(xcb_void_cookie_t, xcb_shm_put_image,                                                                            \
      (xcb_connection_t* c, xcb_drawable_t drawable, xcb_gcontext_t gc, uint16_t total_width, uint16_t total_height,   \
       uint16_t src_x, uint16_t src_y, uint16_t src_width, uint16_t src_height, int16_t dst_x, int16_t dst_y,          \
       uint8_t depth, uint8_t format, uint8_t send_event, xcb_shm_seg_t shmseg, uint32_t offset),                      \
      (c, drawable, gc, total_width, total_height, src_x, src_y, src_width, src_height, dst_x, dst_y, depth, format,   \
       send_event, shmseg, offset))                                                                                    \
    X(xcb_translate_coordinates_cookie_t, xcb_translate_coordinates,                                                   \
      (xcb_connection_t* c, xcb_window_t src_window, xcb_window_t dst_window, int16_t src_x, int16_t src_y),           \
      (c, src_window, dst_window, src_x, src_y))                                                                       \
    X(xcb_translate_coordinates_reply_t*, xcb_translate_coordinates_reply,                                             \
      (xcb_connection_t* c, xcb_translate_coordinates_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))       \
    X(xcb_void_cookie_t, xcb_ungrab_keyboard, (xcb_connection_t* c, xcb_timestamp_t time), (c, time))                  \
    X(xcb_void_cookie_t, xcb_unmap_window, (xcb_connection_t* c, xcb_window_t window), (c, window))                    \
    X(void, xcb_visualtype_next, (xcb_visualtype_iterator_t* i), (i))                                                  \
    X(xcb_void_cookie_t, xcb_warp_pointer,                                                                             \
      (xcb_connection_t* c, xcb_window_t src_window, xcb_window_t dst_window, int16_t src_x, int16_t src_y,            \
       uint16_t src_width, uint16_t src_height, int16_t dst_x, int16_t dst_y),                                         \
      (c, src_window, dst_window, src_x, src_y, src_width, src_height, dst_x, dst_y))                                  \
    X(xcb_void_cookie_t, xcb_xfixes_hide_cursor, (xcb_connection_t* c, xcb_window_t window), (c, window))              \
    X(xcb_xfixes_query_version_cookie_t, xcb_xfixes_query_version,                                                     \
      (xcb_connection_t* c, uint32_t client_major_version, uint32_t client_minor_version),                             \
      (c, client_major_version, client_minor_version))                                                                 \
    X(xcb_xfixes_query_version_reply_t*, xcb_xfixes_query_version_reply,                                               \
      (xcb_connection_t* c, xcb_xfixes_query_version_cookie_t cookie, xcb_generic_error_t** e), (c, cookie, e))        \
    X(xcb_void_cookie_t, xcb_xfixes_show_cursor, (xcb_connection_t* c, xcb_window_t window), (c, window))              \
    X(xcb_void_cookie_t, xcb_xkb_select_events_aux,                                                                    \
      (xcb_connection_t* c, xcb_xkb_device_spec_t deviceSpec, uint16_t affectWhich, uint16_t clear,                    \
       uint16_t selectAll, uint16_t affectMap, uint16_t map, const xcb_xkb_select_events_details_t* details),          \
      (c, deviceSpec, affectWhich, clear, selectAll, affectMap, map, details))                                         \
    X(enum xkb_compose_feed_result, xkb_compose_state_feed, (struct xkb_compose_state* state, xkb_keysym_t keysym),    \
      (state, keysym))                                                                                                 \
    X(xkb_keysym_t, xkb_compose_state_get_one_sym, (struct xkb_compose_state* state), (state))                         \
    X(enum xkb_compose_status, xkb_compose_state_get_status, (struct xkb_compose_state* state), (state))               \
    X(int, xkb_compose_state_get_utf8, (struct xkb_compose_state* state, char* buffer, size_t size),                   \
      (state, buffer, size))                                                                                           \
    X(struct xkb_compose_state*, xkb_compose_state_new,                                                                \
      (struct xkb_compose_table* table, enum xkb_compose_state_flags flags), (table, flags))                           \
    X(void, xkb_compose_state_reset, (struct xkb_compose_state* state), (state))                                       \
    X(void, xkb_compose_state_unref, (struct xkb_compose_state* state), (state))                                       \
    X(struct xkb_compose_table*, xkb_compose_table_new_from_locale,                                                    \
      (struct xkb_context* context, const char* locale, enum xkb_compose_compile_flags flags),                         \
      (context, locale, flags))                                                                                        \
    X(void, xkb_compose_table_unref, (struct xkb_compose_table* table), (table))                                       \
    X(struct xkb_context*, xkb_context_new, (enum xkb_context_flags flags), (flags))                                   \
    X(void, xkb_context_unref, (struct xkb_context* context), (context))                                               \
    X(void, xkb_keymap_unref, (struct xkb_keymap* keymap), (keymap))                                                   \
    X(uint32_t, xkb_keysym_to_utf32, (xkb_keysym_t keysym), (keysym))                                                  \
    X(xkb_keysym_t, xkb_state_key_get_one_sym, (struct xkb_state* state, xkb_keycode_t key), (state, key))             \
    X(void, xkb_state_unref, (struct xkb_state* state), (state))                                                       \
    X(enum xkb_state_component, xkb_state_update_mask,                                                                 \
      (struct xkb_state* state, xkb_mod_mask_t depressed_mods, xkb_mod_mask_t latched_mods,                            \
       xkb_mod_mask_t locked_mods, xkb_layout_index_t depressed_layout, xkb_layout_index_t latched_layout,             \
       xkb_layout_index_t locked_layout),                                                                              \
      (state, depressed_mods, latched_mods, locked_mods, depressed_layout, latched_layout, locked_layout))             \
    X(int32_t, xkb_x11_get_core_keyboard_device_id, (xcb_connection_t* connection), (connection))                      \
    X(struct xkb_keymap*, xkb_x11_keymap_new_from_device,                                                              \
      (struct xkb_context* context, xcb_connection_t* connection, int32_t device_id,                                   \
       enum xkb_keymap_compile_flags flags),                                                                           \
      (context, connection, device_id, flags))                                                                         \
    X(int, xkb_x11_setup_xkb_extension,                                                                                \
      (xcb_connection_t* connection, uint16_t major_xkb_version, uint16_t minor_xkb_version,                           \
       enum xkb_x11_setup_xkb_extension_flags flags, uint16_t* major_xkb_version_out,                                  \
       uint16_t* minor_xkb_version_out, uint8_t* base_event_out, uint8_t* base_error_out),                             \
      (connection, major_xkb_version, minor_xkb_version, flags, major_xkb_version_out, minor_xkb_version_out,          \
       base_event_out, base_error_out))                                                                                \
    X(struct xkb_state*, xkb_x11_state_new_from_device,                                                                \
      (struct xkb_keymap* keymap, xcb_connection_t* connection, int32_t device_id), (keymap, connection, device_id))

namespace qor::platform {

namespace {

// In the order they need each other.
constexpr const char* kLibraries[] = {"libxcb.so.1",          "libxcb-shm.so.0",    "libxcb-xkb.so.1",
                                      "libxcb-randr.so.0",    "libxcb-xfixes.so.0", "libxkbcommon.so.0",
                                      "libxkbcommon-x11.so.0"};

// The outcome of the single load, in one of two states: failure is empty and all pointers are set,
// or failure holds a message and all pointers are null. Code that reads it can rely on there being
// no mixture, because resolve() hands out either the fully filled struct or a fresh one carrying
// only the message.
struct Entries {
// Takes the pointer type from the header's declaration, so a table line cannot give a member
// another signature. For xcb_flush this yields a member xcb_flush of type int
// (*)(xcb_connection_t*). The leading :: is needed because the member has the same name as the
// function and would otherwise clash with it inside the struct. decltype does not evaluate its
// operand, so no address is taken here.
#define QOR_X11_POINTER(R, name, params, args) decltype(&::name) name = nullptr;
    // One member for each table line, starting out null. The null is what a forward tests before
    // it calls, so the initializer must stay.
    QOR_X11_FUNCTIONS(QOR_X11_POINTER)
#undef QOR_X11_POINTER
    xcb_extension_t* shm = nullptr;
    // Points at the object inside the loaded library, so it is usable just as long as that library
    // stays mapped.
    xcb_extension_t* randr = nullptr;
    // Null under the same condition as the function pointers: one failed lookup anywhere in the
    // load clears the ids as well.
    xcb_extension_t* xfixes = nullptr;
    // Serves both as the message and as the state flag: empty means that nothing has gone wrong so
    // far. During the load each step checks it before going on, so it keeps the first cause and
    // not a later consequence of it.
    std::string failure;
};

// The libraries stay loaded for the rest of the process: nothing tells when
// the last connection is gone, and a module loaded again finds them there.
Entries resolve() {
    // Filled step by step, and possibly left half filled when something is missing. That is why it
    // is returned on the success path alone.
    Entries e;
    // Starts as all nulls, one slot for each library name. When the loop below stops early, the
    // slots it never reached stay null, which is how the cleanup at the end tells them from opened
    // libraries.
    void* handles[std::size(kLibraries)] = {};
    // The second condition ends the loop at the first library that does not load. If the fourth
    // name fails, slots 0 to 2 hold handles, slot 3 is null from the failed dlopen, and slots 4 to
    // 6 were never tried.
    for (std::size_t i = 0; i < std::size(kLibraries) && e.failure.empty(); ++i) {
        // RTLD_NOW binds the library's own undefined symbols here, so an incompatible set of
        // libraries shows up as a failed load that can be reported, not as an abort in the middle
        // of a later call. RTLD_LOCAL keeps the symbols out of the process's global scope, away
        // from whatever else the host has loaded. As a result they can be found only through the
        // handles, which is why these are kept until the lookups are done.
        handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
        // A null handle must set a non-empty failure, since that alone stops the loop and keeps
        // the lookups below from running.
        if (!handles[i]) {
            // Has to come straight after the failed dlopen: dlerror reports the latest error of
            // the dl functions and clears it on reading, so a second call would return null.
            const char* why = dlerror();
            // The text belongs to the dl library and may be overwritten by its next call, so it is
            // copied into the string here. The fallback names the library in case dlerror has
            // nothing to say. Wrapping its first part in std::string makes the + a string
            // concatenation and gives both branches of the conditional a common type.
            e.failure = why ? why : std::string("cannot load ") + kLibraries[i];
        }
    }
    // Looks a name up across all the opened libraries, so the table need not say which one a
    // function lives in. It reports a miss through e.failure as well as by returning null, which
    // lets the expanded lookups below run as plain assignments with no check after each.
    auto find = [&](const char* name) -> void* {
        // After a failed load some handles are null, and glibc takes a null handle as
        // RTLD_DEFAULT, which searches the whole process: a lookup could then succeed with a
        // symbol from a library that was not opened here. Leaving early prevents that. It also
        // keeps the first message, since otherwise every further miss would replace it.
        if (!e.failure.empty()) return nullptr;
        // The first library that knows the name wins. xcb_flush is found through the first handle,
        // while xkb_x11_keymap_new_from_device misses on the six before it and is found through
        // the last. A miss on one handle is therefore normal and becomes a failure only after the
        // whole list has been tried.
        for (void* handle : handles)
            if (void* symbol = dlsym(handle, name)) return symbol;
        // Reached with all libraries loaded but the name in none of them, as with an installed
        // version older than the function. The message names the missing symbol, and it turns the
        // remaining lookups into immediate nulls.
        e.failure = std::string("the X libraries lack ") + name;
        // This null is stored in e like any result, but it never reaches a forward, because the
        // failure set above makes resolve() discard e.
        return nullptr;
    };
// The table line for xcb_flush becomes e.xcb_flush = reinterpret_cast<...>(find("xcb_flush")). The
// cast is needed because dlsym returns an object pointer, and POSIX systems allow its conversion
// to a function pointer. Nothing at run time compares the signature with the library; the type
// comes from the headers this was compiled with.
#define QOR_X11_RESOLVE(R, name, params, args) e.name = reinterpret_cast<decltype(e.name)>(find(#name));
    // Runs one lookup per table line, in table order. If a name in the middle is missing, the
    // members before it already point into the libraries and those after it are null, which is the
    // mixed state that must not leave this function.
    QOR_X11_FUNCTIONS(QOR_X11_RESOLVE)
#undef QOR_X11_RESOLVE
    e.shm = static_cast<xcb_extension_t*>(find("xcb_shm_id"));
    // The extension ids are variables exported by the libraries, not functions, so dlsym gives the
    // address of the object itself and a static_cast from void* is enough. xcb keeps its
    // per-extension bookkeeping by way of that object, so the pointer has to be passed on as it is
    // and the struct not copied.
    e.randr = static_cast<xcb_extension_t*>(find("xcb_randr_id"));
    // The ids go through the same lookup as the functions, ahead of the check below, so a library
    // that lacks one of them counts as unavailable too.
    e.xfixes = static_cast<xcb_extension_t*>(find("xcb_xfixes_id"));
    // Leaves without a dlclose on the handles and without storing them. The references they stand
    // for are never given back, and this is what keeps every pointer in e valid.
    if (e.failure.empty()) return e;
    // All or nothing: no forward calls a library that came without the rest.
    Entries none;
    // Only the message moves over. The pointers in e may lead into libraries that the loop below
    // is about to release, so none of them may be copied along.
    none.failure = e.failure;
    // Null slots are skipped because dlclose expects a handle that dlopen returned. Closing from
    // front to back is fine although later libraries need earlier ones: each dlclose gives back
    // one reference, and a library stays mapped while another loaded one depends on it or the host
    // holds it open itself.
    for (void* handle : handles)
        if (handle) dlclose(handle);
    // With all pointers null, each forward takes its zero branch, and the accessors report the
    // message and null ids.
    return none;
}

// The one way to the loaded functions, shared by the class and by every forward. Code that runs
// inside resolve() must not call a forward or an X11Library method: that would enter the
// initialization of the static below a second time while it is still running, which C++ leaves
// undefined.
const Entries& x11Entries() {
    // A local static is initialized at the first call and not when the module is loaded, which is
    // what delays the dlopen work. Should several threads arrive together, one runs resolve() and
    // the others wait for it. A failure is kept just like a success, so libraries installed later
    // are not noticed until the module is loaded anew.
    static const Entries entries = resolve();
    // Past the first call this costs a check that the static is initialized, so the forwards can
    // afford to come through here each time.
    return entries;
}

}  // namespace

// Not a plain query: if nothing has used the libraries yet, this call does the whole load and may
// take correspondingly long. Later calls only test the stored string.
bool X11Library::available() { return x11Entries().failure.empty(); }
// Also triggers the load when it comes first, so it may be asked without calling available()
// before. The reference is to the stored string, which does not change once the load is over, so
// it can be read from several threads without a lock.
const std::string& X11Library::failure() { return x11Entries().failure; }
// Callers have to expect null here: the pointer is passed on unchecked, and it is null whenever
// available() is false, even if the SHM library itself could be loaded and only some other one was
// missing.
xcb_extension_t* X11Library::shmId() { return x11Entries().shm; }
// Having this id means that the client library is present. Whether the X server supports RandR is
// a separate question, which xcb_get_extension_data answers for each connection.
xcb_extension_t* X11Library::randrId() { return x11Entries().randr; }
// The same holds for XFixes: a non-null id says nothing about the server at the other end of a
// connection.
xcb_extension_t* X11Library::xfixesId() { return x11Entries().xfixes; }

}  // namespace qor::platform

// Hidden: the module exports none of them, and a program that links the real
// libraries as well (a test's own client) reaches them through these, which
// call the same loaded copies. Without the libraries a forward returns zero
// (openConnection refuses before any would be reached).
#define QOR_X11_FORWARD(R, name, params, args)                       \
    extern "C" __attribute__((visibility("hidden"))) R name params { \
        using Result = R;                                            \
        const auto function = qor::platform::x11Entries().name;      \
        return function ? function args : Result();                  \
    }
// Defines one global function per table line. For xcb_flush(c) it fetches the pointer from the
// entries and returns function(c), or 0 if the pointer is null. The alias Result is needed because
// a type such as const struct xcb_setup_t* cannot be written directly before (), and because
// Result() also works for void, where both branches are then void expressions. Check
// X11Library::available() before relying on a result, since zero need not read as an error:
// xcb_connection_has_error would return 0, which in xcb means a working connection.
QOR_X11_FUNCTIONS(QOR_X11_FORWARD)
#undef QOR_X11_FORWARD
