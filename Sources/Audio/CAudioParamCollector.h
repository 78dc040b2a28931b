#pragma once
// Owns every live parameter of one plug-in instance ("plugin.param-collector")
// and is where their threads meet: parameters by name, the pending changes
// the audio thread applies each block, the change sections of parameter
// locks, the watch records and the notifier of every parameter change.
#include <pthread.h>

#include <cstdint>

#include "Audio/CAudioParam.h"
#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"
#include "Platform/UnfairLock.h"

namespace qor {

class CAudioEnv;
class CAudioParamChange;
class CAudioParamChangeList;
class CAudioParamLock;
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

    // Watch records come in blocks of this many.
    static constexpr std::int32_t kWatchBlock = 256;

    CAudioParamCollector();
    ~CAudioParamCollector() override;

    static CObject* create();

    // Binds the environment named by "env" (required).
    [[nodiscard]] CError* init() override;

    // The parameter of `name`, created on first use; never null, and valid
    // for the collector's life.
    CAudioParam* getParam(const CString& name);

    CAudioEnv* getEnvironment() const { return mEnv; }
    void setEnvironment(CAudioEnv* env) { mEnv = env; }

    // Change sections: `batch` 1 for registry-wide operations, 0 for a
    // parameter lock.
    void beginChange(std::int32_t batch);
    void endChange(std::int32_t batch);
    std::int32_t getLockDepth();
    std::int32_t getBatchDepth();

    // Hands a change of `param` to the audio thread: written into its audio
    // copy at once (`applyNow`, only while no audio thread runs), else a copy
    // is appended to the pending list.
    void queueChange(CAudioParam* param, const CAudioParamChange& change, bool applyNow);
    // Appends every node of `list` to the pending list; `list` is left empty.
    void queueChangeList(CAudioParamChangeList& list);
    // Audio thread: takes the pending list (null when empty); the caller
    // applies and deletes it.
    CAudioParamChangeList* takePendingList();
    // Audio thread: writes each change into its parameter's audio copy and
    // raises the watch records it concerns.
    void applyChangeList(CAudioParamChangeList& list);

    // Watch records from the pool, under the watch lock.
    CAudioParamWatch* allocWatch();
    void freeWatch(CAudioParamWatch* watch);
    void lockWatches() { os_unfair_lock_lock(&mWatchLock); }
    void unlockWatches() { os_unfair_lock_unlock(&mWatchLock); }

private:
    struct CWatchBlock;

    void lockPending();
    void unlockPending();
    // Writes into the audio copy and raises the watch records.
    void applyToAudio(CAudioParam* param, const CAudioParamChange& change);

    pthread_mutex_t mNameMutex;  // recursive; guards the name map
    COrderedMap<CString, CAudioParam> mParams;
    CAudioEnv* mEnv = nullptr;
    os_unfair_lock mPendingLock;  // stands in for the environment's lock when there is none
    CAudioParamChangeList* mPending = nullptr;
    os_unfair_lock mWatchLock;
    CWatchBlock* mWatchBlocks = nullptr;
    CAudioParamWatch* mFreeWatches = nullptr;
    os_unfair_lock mSectionLock;
    std::int32_t mBatchDepth = 0;
    std::int32_t mLockDepth = 0;
};

}  // namespace qor
