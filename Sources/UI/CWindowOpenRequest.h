#pragma once
// One pending window creation of the window opener: where the window goes,
// what it is made of, and the object that must be gone first. Owned by the
// opener's pending list; UI thread.
#include "Core/CAttrMap.h"
#include "Core/CString.h"

namespace qor {

struct CWindowOpenRequest {
    CString parentPath;
    CString tag;
    CString name;
    CAttrMap params;
    bool showErrors = false;
    CString waitForPath;
    double requestTime = 0.0;  // seconds since the module started
    double waitTimeout = 0.0;  // seconds
};

}  // namespace qor
