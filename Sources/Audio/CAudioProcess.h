#pragma once
// The container process: turns its definition's children, links, link
// states and bypass states into a running sub-graph. It keeps one record
// per child, creates a child's process only while an active link uses it,
// wires the active links and runs the children in a computed order. Owned
// by its parent process (the top ones by the plug-in core); the sub-graph
// is built and rebuilt on the audio thread.
#include <cstdint>

#include "Audio/CAudioChildRecord.h"
#include "Audio/CAudioProcessBase.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioParamStorage;
class CAudioProcessBypassStateDef;
class CAudioProcessDef;
class CAudioProcessLinkDef;
class CAudioProcessLinkStateDef;
class CString;

class CAudioProcess : public CAudioProcessBase {
public:
    struct CLinkStateRecord : CCheckedObject {
        std::int32_t groupIndex = 0;
        std::int32_t lastState = -99999;
        CAudioProcessLinkStateDef* def = nullptr;
        const CAudioParamStorage* values = nullptr;
        std::int32_t mask = 0;
    };
    struct CBypassStateRecord : CCheckedObject {
        std::int32_t groupIndex = 0;
        CAudioProcessBypassStateDef* def = nullptr;
        const CAudioParamStorage* values = nullptr;
        std::int32_t mask = 0;
        const CAudioParamStorage* andValues = nullptr;
        std::int32_t andMask = 0;
        // The state the last build saw (-1: none yet): a write that leaves it
        // as it was (automation of the parameter below its threshold) needs
        // no new build.
        std::int32_t lastOn = -1;
        // With a hold: whether the condition has held long enough, whether
        // its timer runs, and the flag the timer raises.
        bool held = false;
        bool holding = false;
        std::uint8_t holdDone = 0;
    };
    struct CBypassStateKey {
        std::int32_t id;
        CBypassStateRecord* record;
    };
    struct CInstance {
        CAudioChildRecord* record;  // null: the container itself
        std::int32_t count;
    };

    CAudioProcess();
    ~CAudioProcess() override;

    // The process object of `def` with its fields, renames, parameters and
    // filters, bound and initialised, put into `*slot` (whose earlier
    // process is deleted). `name` must outlive the process. On any error the
    // slot is left empty, never holding a half-made process.
    [[nodiscard]] static CError* createProcess(CAudioProcessDefBase* def, CAudioProcessBase** slot,
                                               const CString& name, CAudioProcessContext* context,
                                               std::int32_t groupIndex, std::int32_t elementIndex,
                                               CBlockBufferRow* bufferLists, bool noStack, bool noMultiband);

    [[nodiscard]] CError* init() override;
    void reset() override;
    void update() override;
    void processBlock() override;
    void disconnectAll() override;
    void prepareModules(std::int32_t channels) override;

    [[nodiscard]] CError* addProcess(CAudioProcessDefBase* childDef, const CString& shortName);
    void removeProcess(const CString& shortName);
    void addLinkState(CAudioProcessLinkStateDef* linkStateDef);
    void addBypassState(CAudioProcessBypassStateDef* bypassStateDef);
    void buildSequence();

    CAudioChildRecord* findChild(const CString& shortName) const;
    // The count of active link ends of `record` (null: the container's
    // output), or 0 when it has no instance.
    std::int32_t getInstanceCount(const CAudioChildRecord* record) const;
    // True when the last sequencing placed every instance.
    bool isSequenceComplete() const { return mSequenceComplete; }

    CPoolList<CAudioLinkEntry> outputSources;
    CPoolList<CAudioChildRecord*> children;  // by short name
    CPoolList<CAudioChildRecord*> childRecords;  // in the order they were added
    CPoolList<CLinkStateRecord*> linkStates;
    CPoolList<CBypassStateRecord*> bypassStates;
    CPoolList<CBypassStateKey> bypassStateMap;  // by id, the last record added for it
    std::int32_t pendingRemovals = 0;
    bool rebuildNeeded = true;
    CPoolList<CInstance> instances;  // the container first, then by record creation
    CPoolList<CAudioProcessBase*> sequence;

private:
    bool isBypassStateOn(std::int32_t id) const;
    // A record's state, its hold counted.
    bool isRecordOn(const CBypassStateRecord* record) const;
    // A held record's condition without its hold and inversion: at the
    // container's group, or with "groups-of" at every group of that child.
    bool recordMatches(const CBypassStateRecord* record) const;
    // Bypassed by a state, or left out because its process could not be made.
    bool isChildBypassed(const CAudioChildRecord* record) const;
    // Whether a child whose process could not be made may be gone past as a
    // bypass would: it sits in the automatic chain, and no link feeds it or
    // reads it at a port other than 0, so what reaches it is the format its
    // consumers would have had from it.
    bool canPassThrough(const CAudioChildRecord* record) const;
    bool isLinkBypassed(const CAudioProcessLinkDef* link) const;
    // The usable child of a link end: defined, not bypassed; null otherwise.
    CAudioChildRecord* linkEnd(const CString& shortName, bool& usable) const;

    void resolveLinks();
    void addEntry(CPoolList<CAudioLinkEntry>& list, CAudioChildRecord* source, std::int32_t sourcePort,
                  std::int32_t consumerPort);
    void forwardNodeSources(CAudioChildRecord* node, CAudioChildRecord* consumer, std::int32_t consumerPort,
                            std::int32_t depth);
    // Cuts off every child that is not fed from the container's input
    // through port 0; a ring of such links is reported and cut off too.
    void checkFeeding();
    void reportFeedCycle(const CAudioChildRecord* record);
    void applyLinkChanges(CAudioChildRecord* record, CPoolList<CAudioLinkEntry>& list);
    void acquireInstance(CAudioChildRecord* record);
    void releaseInstance(CAudioChildRecord* record);
    void purgeRemoved();
    void computeSequence();
    // Hands the block length to the consumers of a child that does not run,
    // so they read silence of the right length.
    static void silenceOutput(CAudioProcessBase* process, std::int32_t length);

    CPoolList<CAudioProcessBase*> mIdle;  // instances that were not placed
    std::int32_t mNextSerial = 0;
    bool mPassThroughAdded = false;  // the running build must be redone
    bool mSequenceComplete = true;
};

}  // namespace qor
