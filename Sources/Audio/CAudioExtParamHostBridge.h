#pragma once
// Where host-visible parameters report a change of their exported element:
// the plug-in core implements it and forwards the value to the host. Called
// once the outermost change section has closed, on the thread that closed
// it, never while a parameter's lock is held.
#include <cstdint>

#include "Audio/CAudioParamCollector.h"
#include "Core/CCheckedObject.h"

namespace qor {

class CAudioExtParamHostBridge : public CCheckedObject, public CAudioParamCollector::CDeferredTarget {
public:
    ~CAudioExtParamHostBridge() override = default;

    // The entry at `hostIndex` of the host-visible list now stands at `normalized`.
    virtual void extParamChanged(std::int32_t hostIndex, double normalized) = 0;

private:
    // The collector's deferred calls carry the host index and the value.
    void onDeferredCall(std::int32_t value, double number) final { extParamChanged(value, number); }
};

}  // namespace qor
