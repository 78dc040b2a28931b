#pragma once
// What a view asks of a file dialog: the mode, where it starts, the file
// types, and the event that brings the answer back. Filled by the caller on
// the UI thread and copied into the dialog's request.
#include <cstdint>

#include "Core/CAttrMap.h"
#include "Core/CString.h"
#include "Core/CStringMap.h"

namespace qor {

struct CFileDialogSettings {
    enum Mode : std::int32_t { kOpen = 0, kSave = 1, kFolder = 2 };

    std::int32_t mode = kOpen;  // any other value fails when the dialog is due
    CString folder = ".";
    CString fileName;
    // Added to a chosen name without an extension; empty: the first type.
    CString defaultType;
    CStringMap fileTypes;  // extension -> description, the only types offered
    std::uint8_t allowMultiple = 0;
    CString eventName;
    CAttrMap eventArgs;
    // The item remembering the last folder: a leading "/" picks the global
    // store; empty remembers nothing.
    CString folderItemName;
};

}  // namespace qor
