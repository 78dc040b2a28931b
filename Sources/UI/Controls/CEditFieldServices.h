#pragma once
// What the text view and the editable readout share as key-focus fields:
// membership in a tab group (a value list of full names under the root
// view), the next member that may take the focus, the on-screen keyboard's
// keys and its popup. Stateless; UI thread only.
#include "Core/CString.h"

namespace qor {

class CAttrMap;
class CError;
class CView;

class CEditFieldServices {
public:
    CEditFieldServices() = delete;

    // Appends `field`'s full name to the list of its "tab-group", made from
    // "value-list-manual-tag" under the root view when missing; `listPath`
    // becomes the list's path from the root view (empty without a group).
    [[nodiscard]] static CError* joinTabGroup(CView* field, CString& listPath);
    // Removes the first entry of `field`'s full name; an error is logged.
    static void leaveTabGroup(CView* field, const CString& listPath);
    // The member after (before) `owner` that is shown and enabled along its
    // ancestors, neither `owner` nor `skip`; null when none or when `owner`
    // is not in the list.
    static CView* nextInTabGroup(CView* owner, CView* skip, const CString& listPath, bool backwards);
    // "change-key-focus" on `field`'s window; nothing without a window.
    [[nodiscard]] static CError* requestKeyFocus(CView* field, const CString& path, bool isTab);
    // A "virtual-keyboard-press" ("key", "caps-button") as a "key-press" on
    // `field`; "CAPS" toggles the caps button instead.
    [[nodiscard]] static CError* pressVirtualKey(CView* field, CAttrMap& args);
    // Closes the window's last keyboard popup and opens `field`'s from its
    // "virtual-keyboard-tag", recorded as the window's last one.
    [[nodiscard]] static CError* openVirtualKeyboard(CView* field);
};

}  // namespace qor
