#pragma once
// Turns edits of a registry's preset-name parameter (group 0, made by anyone
// but the registry) into renames of its current program. Called inside the
// parameter change, on the changing thread; embedded in its registry.
#include <pthread.h>

#include <cstdint>

#include "Audio/CAudioParamCollector.h"
#include "Core/COwnedUpdateListener.h"
#include "Core/CString.h"

namespace qor {

class CAudioParamRegistry;

class CAudioParamRegistryNameListener : public COwnedUpdateListener<CAudioParamRegistry>,
                                        public CAudioParamCollector::CDeferredTarget {
public:
    CAudioParamRegistryNameListener();
    ~CAudioParamRegistryNameListener() override;

    // A collector change record of the preset-name parameter.
    void update(const CUpdateRecord* record) override;
    // A rename that could not take the registry mutex inside the change.
    void onDeferredCall(std::int32_t value, double number) override;

private:
    // The registry mutex may be held by a thread that waits for this
    // parameter (or for the collector's notifier, which this thread holds):
    // a rename that cannot have it at once waits for the change section to
    // end instead of blocking under the parameter lock.
    void rename(const CString& fullName);

    pthread_mutex_t mPendingMutex;  // leaf lock around mPendingName
    CString mPendingName;
    bool mHasPending = false;
};

}  // namespace qor
