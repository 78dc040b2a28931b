#pragma once
// Where the text controls find the window's caret-blink timer: under the
// root view's window renderer.
#include "Core/CString.h"
#include "UI/CView.h"

namespace qor {

inline CString cursorTimerPath(CView* view) {
    CView* root = view->getRootCView() ? view->getRootCView() : view;
    return root->makeFullName(".window-renderer.cursor-timer");
}

}  // namespace qor
