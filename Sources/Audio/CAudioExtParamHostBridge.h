#pragma once
// Where host-visible parameters report a change of their exported element:
// the plug-in core implements it and forwards the value to the host.
// Threads: called once the outermost change section has closed, on the
// thread that closed it (the editor's or the host's UI thread), never while a
// parameter's lock is held and never on the audio thread: a section closed
// there leaves the call to the next section another thread closes or to the
// collector's main-loop drain (CAudioParamCollector::drainAudioHandOff).
// The host's own automation is not reported back.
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
