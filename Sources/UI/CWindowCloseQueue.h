#pragma once
// One pending close: the root views that must agree before the window
// renderer `windowName` closes, with their answers so far. Held by value in
// the window closer; UI thread.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringList.h"

namespace qor {

class CWindowCloseQueue {
public:
    CWindowCloseQueue() = default;
    CWindowCloseQueue(const CWindowCloseQueue&) = delete;
    CWindowCloseQueue& operator=(const CWindowCloseQueue&) = delete;

    void addWindow(const CString& rootViewName);
    // The first entry named `rootViewName` answers; other names change
    // nothing. False when no entry has the name.
    bool recordAnswer(const CString& rootViewName, bool confirmed);
    bool allConfirmed() const;

    CStringList windows;
    CPoolList<std::uint8_t> answered;
    CPoolList<std::uint8_t> confirmed;
    CString windowName;
};

}  // namespace qor
