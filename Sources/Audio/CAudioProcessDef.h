#pragma once
// The "audio:process-def" container definition: its child process
// definitions, its links grouped by link state, its link states and bypass
// states, and whether its children chain automatically. Read-only once the
// document is loaded; every container process made from it reads these
// lists on the audio thread.
#include <cstdint>

#include "Audio/CAudioProcessDefBase.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioProcessBypassStateDef;
class CAudioProcessLinkDef;
class CAudioProcessLinkStateDef;

class CAudioProcessDef : public CAudioProcessDefBase {
public:
    // The link definitions of one state id, in document order.
    using CLinkList = CPoolList<CAudioProcessLinkDef*>;
    using CLinkMap = COrderedMap<std::int32_t, CLinkList>;

    CAudioProcessDef() = default;
    ~CAudioProcessDef() override = default;

    static CObject* create();

    // Sorts the parameter children (base step), reads "is-auto-links", then
    // sorts process, link and state children.
    [[nodiscard]] CError* initChilds() override;

    // A new container process (which rebuilds its sequence at its first
    // update), owned by the caller.
    CAudioProcessBase* newProcess() override;

    bool isAutoLinks() const { return mAutoLinks; }

    std::int32_t getChildProcessCount() const { return mChildProcesses.count; }
    CAudioProcessDefBase* getChildProcess(std::int32_t i) const { return mChildProcesses[i]; }

    // Ascending by state id.
    const CLinkMap& getLinksByState() const { return mLinksByState; }
    // The links of one state id, or null.
    const CLinkList* findLinks(std::int32_t stateId) const;

    std::int32_t getLinkStateCount() const { return mLinkStates.count; }
    CAudioProcessLinkStateDef* getLinkState(std::int32_t i) const { return mLinkStates[i]; }

    std::int32_t getBypassStateCount() const { return mBypassStates.count; }
    CAudioProcessBypassStateDef* getBypassState(std::int32_t i) const { return mBypassStates[i]; }

private:
    bool mAutoLinks = false;
    CPoolList<CAudioProcessDefBase*> mChildProcesses;
    CLinkMap mLinksByState;
    CPoolList<CAudioProcessLinkStateDef*> mLinkStates;
    CPoolList<CAudioProcessBypassStateDef*> mBypassStates;
};

}  // namespace qor
