#pragma once
// Plain-text access to the system clipboard for edit boxes and copy
// commands. Stateless; called on the UI thread.
#include "Core/CString.h"

namespace qor {

class CClipboard {
public:
    CClipboard() = delete;

    // The first text the clipboard offers, or the empty text. Per item, the
    // first flavour that is UTF-16, UTF-8 or plain text (tested in that
    // order) is taken; one that cannot be delivered gives way to the next.
    static void getText(CString& text);
    // Replaces the clipboard's content by the text as UTF-8.
    static void setText(const CString& text);
};

}  // namespace qor
