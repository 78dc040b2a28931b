/*
 * Records which root views have answered a close request, using three parallel lists in which one
 * index stands for one view, so entries must be added to all of them together.
 */
#include "UI/CWindowCloseQueue.h"

namespace qor {

void CWindowCloseQueue::addWindow(const CString& rootViewName) {
    windows.append(rootViewName);
    answered.append(0);
    confirmed.append(0);
}

bool CWindowCloseQueue::recordAnswer(const CString& rootViewName, bool isConfirmed) {
    for (std::int32_t i = 0; i < windows.count(); ++i) {
        if (*windows[i] == rootViewName) {
            answered[i] = 1;
            confirmed[i] = isConfirmed ? 1 : 0;
            return true;
        }
    }
    return false;
}

// True for a queue without windows.
bool CWindowCloseQueue::allConfirmed() const {
    for (std::int32_t i = 0; i < windows.count(); ++i) {
        if (!answered[i] || !confirmed[i]) return false;
    }
    return true;
}

}  // namespace qor
