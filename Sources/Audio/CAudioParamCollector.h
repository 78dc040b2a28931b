#pragma once
// Owns every live parameter of one plug-in instance ("plugin.param-collector")
// and is where their threads meet: parameters by name and their renames, the
// registries that adopt them, the pending changes the audio thread applies
// each block, the change sections of parameter locks with their deferred
// calls, the watch records and the notifier of every parameter change.
// A tree object owned by its parent; callable from any thread unless a
// method says otherwise.
#include <pthread.h>

#include <cstdint>

#include "Audio/CAudioParam.h"
#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"
#include "Platform/UnfairLock.h"

namespace qor {

class CAppData;
class CAudioEnv;
class CAudioParamChange;
class CAudioParamChangeList;
class CAudioParamLock;
class CAudioParamRegistry;
struct CAudioParamChangeContext;
struct CAudioParamWatch;

class CAudioParamCollector : public CObject, public CUpdateNotifier {
public:
    // What listeners of a parameter receive with each change; `key` is the
    // parameter's.
    struct CChangeRecord : CUpdateRecord {
        CAudioParam* param = nullptr;
        const CAudioParamChange* change = nullptr;
        CAudioParamLock* lock = nullptr;
        CAudioParamChangeContext* context = nullptr;
    };

    // Receives the calls queued with addDeferredCall, once the outermost
    // change section has ended, on the thread that ended it.
    class CDeferredTarget {
    public:
        virtual ~CDeferredTarget() = default;
        virtual void onDeferredCall(std::int32_t value, double number) = 0;
    };

    class CSharedParam;

    // Watch records come in blocks of this many.
    static constexpr std::int32_t kWatchBlock = 256;

    CAudioParamCollector();
    ~CAudioParamCollector() override;

    static CObject* create();

    // Binds the environment named by "env" (required).
    [[nodiscard]] CError* init() override;

    // The parameter of `name`, created on first use; never null, and valid
    // for the collector's life. Once the registries are bound a new
    // parameter is offered to them at once.
    CAudioParam* getParam(const CString& name);
    // The same after following the rename map.
    CAudioParam* getParamRemapped(const CString& name);
    // True when the rename map sends `name` to another name.
    bool isParamRemapped(const CString& name);
    // The name `name` is used under (itself when it is not renamed).
    CString getRemappedName(const CString& name);

    // Rename entries of live processes: the entry of `name` takes `newName`
    // as its target (an earlier target is replaced) and one more reference.
    // A pair that would close a cycle of renames is refused with an error and
    // leaves the map as it was.
    [[nodiscard]] CError* addRename(const CString& name, const CString& newName);
    // Drops one reference of the entry of `name`, the entry with the last.
    void removeRename(const CString& name);
    // References of the entry of `name`; 0 when there is none.
    std::int32_t getRenameRefCount(const CString& name);

    // Registries, longest name prefix first.
    void addRegistry(CAudioParamRegistry* registry);
    void removeRegistry(CAudioParamRegistry* registry);
    // The listed registry whose full name is `fullName`, or null.
    CAudioParamRegistry* findRegistry(const CString& fullName);
    std::int32_t getRegistryCount();
    CAudioParamRegistry* getRegistry(std::int32_t index);
    // Once, after the instance's objects are built: offers every parameter
    // to the registries, then lets each apply its initial preset.
    void bindRegistries();
    bool areRegistriesBound();

    // Ties element 0 of group 0 of the parameter to an item of `store`.
    void addSharedParam(const CString& paramName, CAppData* store, const CString& itemName);
    std::int32_t getSharedParamCount() const { return mSharedParams.count; }

    CAudioEnv* getEnvironment() const { return mEnv; }
    void setEnvironment(CAudioEnv* env) { mEnv = env; }

    // Change sections: `batch` 1 for registry-wide operations, 0 for a
    // parameter lock. Ending the outermost section runs the deferred calls.
    void beginChange(std::int32_t batch);
    void endChange(std::int32_t batch);
    std::int32_t getLockDepth();
    std::int32_t getBatchDepth();
    // Runs target->onDeferredCall(value, number) when the last open section
    // ends (the calls queued outside any section wait for the next one).
    void addDeferredCall(CDeferredTarget* target, std::int32_t value, double number);
    // Drops the queued calls of a target that is going away.
    void removeDeferredCalls(CDeferredTarget* target);

    // Hands a change of `param` to the audio thread: written into its audio
    // copy at once (`applyNow`, only while no audio thread runs), else a copy
    // is appended to the pending list, merged into an earlier pending change
    // of the same group while the environment is inactive.
    void queueChange(CAudioParam* param, const CAudioParamChange& change, bool applyNow);
    // Appends every node of `list` to the pending list (merging them while
    // the environment is inactive); `list` is left empty.
    void queueChangeList(CAudioParamChangeList& list);
    // Audio thread: takes the pending list (null when empty); the caller
    // applies, frees and deletes it.
    CAudioParamChangeList* takePendingList();
    // Audio thread: writes each change into its parameter's audio copy and
    // raises the watch records it concerns.
    void applyChangeList(CAudioParamChangeList& list);
    // Destroys every node of the list.
    void freeChangeList(CAudioParamChangeList& list);

    // Watch records from the pool, under the watch lock.
    CAudioParamWatch* allocWatch();
    void freeWatch(CAudioParamWatch* watch);
    void lockWatches() { os_unfair_lock_lock(&mWatchLock); }
    void unlockWatches() { os_unfair_lock_unlock(&mWatchLock); }

    // The lock every parameter tied to a filter takes before its own, so
    // that filters, which lock several parameters at once, always lock in
    // one order. Recursive.
    void lockFilterOrder() { pthread_mutex_lock(&mFilterMutex); }
    void unlockFilterOrder() { pthread_mutex_unlock(&mFilterMutex); }

private:
    struct CWatchBlock;
    struct CDeferredCall {
        CDeferredTarget* target;
        std::int32_t value;
        double number;
    };
    struct CDeferredCalls : CCheckedObject {
        CPoolList<CDeferredCall> calls;
    };
    struct CRegistryArray : CCheckedObject {
        CPoolList<CAudioParamRegistry*> items;
    };
    struct CRename {
        CString newName;
        std::int32_t refs = 0;
    };

    void lockPending();
    void unlockPending();
    bool isEnvironmentActive() const;
    // Under the name mutex: the registries adopt a new parameter.
    void offerToRegistries(const CString& name, CAudioParam* param);
    void rebuildRegistryList();
    // Under the pending lock: appends `list`'s nodes, merging each into its
    // candidate when `merge`; merged nodes go to `dropped`.
    void appendPending(CAudioParamChangeList& list, bool merge, CAudioParamChangeList& dropped);
    // Writes into the audio copy and raises the watch records.
    void applyToAudio(CAudioParam* param, const CAudioParamChange& change);

    bool mRegistriesBound = false;
    CAudioEnv* mEnv = nullptr;
    CAudioParamChangeList* mPending = nullptr;
    pthread_mutex_t mNameMutex;  // recursive; names, renames and registries
    COrderedMap<CString, CAudioParam> mParams;
    COrderedMap<std::int32_t, CRegistryArray*> mRegistryMap;
    CPoolList<CAudioParamRegistry*> mRegistries;
    os_unfair_lock mWatchLock;
    CWatchBlock* mWatchBlocks = nullptr;
    CAudioParamWatch* mFreeWatches = nullptr;
    CDeferredCalls* mDeferred = nullptr;
    std::int32_t mBatchDepth = 0;
    std::int32_t mLockDepth = 0;
    os_unfair_lock mSectionLock;
    COrderedMap<CString, CRename> mRenames;
    CPoolList<CSharedParam*> mSharedParams;
    os_unfair_lock mPendingLock;  // stands in for the environment's lock when there is none
    pthread_mutex_t mFilterMutex;  // recursive
};

}  // namespace qor
