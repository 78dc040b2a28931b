#pragma once
// Definition of "audio:modLatencyUniformer" in the stored documents, with
// its table of target latencies from "latencies"; makes one
// CModLatencyUniformer per process. Read-only after loading.
#include "Audio/Processes/CLatencyDef.h"
#include "Audio/Processes/CModLatencyUniformer.h"
#include "Audio/Processes/CModProcessDef.h"

namespace qor {

class CModLatencyUniformerDef : public CModProcessDef<CModLatencyUniformer>, public CLatencyDef {
public:
    // Both bases route memory through the pool; one route is enough.
    using CAudioProcessDefBase::operator new;
    using CAudioProcessDefBase::operator delete;

    static CObject* create() { return new CModLatencyUniformerDef; }

    [[nodiscard]] CError* init() override;
};

}  // namespace qor
