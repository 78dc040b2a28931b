#pragma once
// What listens to the input record for pointer moves the program makes
// (warps), so it can rebase its own measure of the pointer. Registered in
// `CHIDInfo::updateHandlers` by its owner (drag trackers while they drag);
// UI thread; the record never owns its handlers.
#include "Core/CCheckedObject.h"

namespace qor {

class CHIDInfoUpdateHandler : public CCheckedObject {
public:
    virtual ~CHIDInfoUpdateHandler();
    virtual void onHIDInfoUpdate() = 0;
};

}  // namespace qor
