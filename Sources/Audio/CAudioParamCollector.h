#pragma once
// Owns every live parameter of one plug-in instance ("plugin.param-collector")
// and is where their threads meet: parameters by name and their renames, the
// registries that adopt them, the pending changes the audio thread applies
// each block, the change sections of parameter locks with their deferred
// calls, the host automation the audio thread hands back, the watch records
// and the notifier of every parameter change.
// A tree object owned by its parent; callable from any thread unless a
// method says otherwise. The audio thread (between beginAudioBlock and
// endAudioBlock) only ever takes spin locks here: it never runs deferred
// calls and never waits on a parameter's lock.
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "Audio/CAudioParam.h"
#include "Core/CMutexGuard.h"
#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"
#include "Platform/MainLoop.h"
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
    // change section has ended, on the thread that ended it; never on the
    // audio thread: calls met there wait for the next section another thread
    // closes, or for the main loop (drainAudioHandOff).
    class CDeferredTarget {
    public:
        virtual ~CDeferredTarget() = default;
        virtual void onDeferredCall(std::int32_t value, double number) = 0;
    };

    // Where host automation the audio thread wrote into an audio copy is
    // folded into the main values (a host-visible parameter). The collector
    // holds the one value that found the hand-off queue full.
    class CAutomationTarget {
    public:
        virtual ~CAutomationTarget() = default;
        // A thread other than the audio thread, no lock held: writes `value`
        // into the main values. `stamp` is the parameter's audio stamp when
        // the audio thread wrote it (CAudioParam::isAudioCopyCurrent);
        // `overtaken`: the audio thread has written a later value of this
        // target since, whose own fold follows.
        virtual void foldAutomation(double value, std::uint32_t stamp, bool overtaken) = 0;

    private:
        friend class CAudioParamCollector;
        os_unfair_lock mSlotLock;
        // Written under mSlotLock; the audio thread, the only one that fills
        // the slot, reads it first without the lock.
        std::atomic<bool> mSlotFull{false};
        double mSlotValue = 0.0;
        std::uint32_t mSlotStamp = 0;
        std::uint64_t mSlotSerial = 0;
        std::uint32_t mSlotWrites = 0;
        std::uint64_t mFoldedSerial = 0;  // the draining thread's
        // The values the audio thread wrote so far (it alone writes).
        std::atomic<std::uint32_t> mWrites{0};
        // The audio thread's alone: the block's latest value, handed off
        // once at the block's end, in the order of the targets' last values.
        bool mHeld = false;
        double mHeldValue = 0.0;
        std::uint32_t mHeldStamp = 0;
        CAutomationTarget* mHeldPrev = nullptr;
        CAutomationTarget* mHeldNext = nullptr;
    };

    class CSharedParam;

    // Watch records come in blocks of this many.
    static constexpr std::int32_t kWatchBlock = 256;
    // Hand-off room per automation target: two blocks of a host's thinned
    // automation (32 points each) between two drains.
    static constexpr std::int32_t kAutomationPerTarget = 64;
    // How often the main loop drains what the audio thread handed over.
    static constexpr double kDrainIntervalSeconds = 0.02;

    CAudioParamCollector();
    ~CAudioParamCollector() override;

    static CObject* create();

    // Binds the environment named by "env" (required) and starts the
    // main-loop timer that drains the audio thread's hand-off.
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
    // parameter lock. Ending the outermost section runs the deferred calls
    // and drains the audio thread's hand-off (not on the audio thread).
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
    // Audio thread: a filter's value derived from audio copies goes into the
    // destination's audio copy (watches raised, further filters run).
    void applyDerivedToAudio(CAudioParam* param, const CAudioParamChange& change);

    // ---- The audio thread -------------------------------------------------
    // The plug-in core brackets each block (and each silent sample) with
    // these on the host's audio thread; in between that thread is this
    // instance's audio thread.
    void beginAudioBlock();
    void endAudioBlock();
    // True on the audio thread inside a block (inline: asked for every
    // automation point). Only the marked thread can find its own token here.
    bool isAudioThread() const {
        return mAudioThread.load(std::memory_order_relaxed) == static_cast<std::uintptr_t>(pthread_self());
    }
    // Audio thread: takes the pending list, writes it into the audio copies
    // and frees it (the hand-over at the start of a block).
    void applyPendingChanges();

    // ---- Host automation --------------------------------------------------
    // Set-up, before processing starts (the hand-off queue is sized here and
    // never grows later). Targets get kAutomationPerTarget entries each.
    void addAutomationTarget(CAutomationTarget* target);
    // The target leaves (teardown): values queued for it are dropped, the
    // others' folded first.
    void removeAutomationTarget(CAutomationTarget* target);
    // Room for `capacity` values between two drains (at least the targets'
    // share); set-up only.
    void reserveAutomation(std::int32_t capacity);
    std::int32_t getAutomationCapacity() const { return mAutoCapacity; }
    // Audio thread, around a run of host automation points of one
    // sub-block: the pending changes (made before them) go into the audio
    // copies first, and the watch lock is taken once for the whole run
    // instead of once per point. Inside the run the thread takes no other
    // lock of this collector's.
    void beginAutomationRun();
    void endAutomationRun();
    // Audio thread, host automation of `param` (inside a run): returns the
    // stamp to send.
    std::uint32_t beginAutomation(CAudioParam* param);
    // Audio thread: writes `change` into the audio copy at once (watches
    // raised) and hands `value` to `target`, to be folded into the main
    // values by drainAudioHandOff: a target's last value in a block goes
    // into the queue at the block's end (endAudioBlock). With the queue full
    // the value waits in the target's slot (the latest one wins) for the
    // next drain.
    void sendAutomation(CAutomationTarget* target, CAudioParam* param, const CAudioParamChange& change, double value,
                        std::uint32_t stamp);
    // Any thread but the audio thread (the main-loop timer, the end of an
    // outermost change section): folds the automation the audio thread sent,
    // in order, then runs the deferred calls the audio thread left once no
    // change section is open. Nothing on the audio thread; a second thread
    // arriving while one drains returns at once.
    void drainAudioHandOff();

    // Watch records from the pool, under the watch lock.
    CAudioParamWatch* allocWatch();
    void freeWatch(CAudioParamWatch* watch);
    // Skipped on the audio thread while it holds them for a run of points.
    void lockWatches() {
        if (!isAudioThread() || !mAudioHoldsWatches) os_unfair_lock_lock(&mWatchLock);
    }
    void unlockWatches() {
        if (!isAudioThread() || !mAudioHoldsWatches) os_unfair_lock_unlock(&mWatchLock);
    }

    // The lock every parameter tied to a filter takes before its own, so
    // that filters, which lock several parameters at once, always lock in
    // one order. Recursive.
    void lockFilterOrder() { lockMutex(&mFilterMutex); }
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
    struct CAutomation {
        CAutomationTarget* target;
        double value;
        std::uint32_t stamp;
        std::uint32_t writes;  // the target's count of writes with this value
        std::uint64_t serial;
    };
    struct CAutomationRing : CCheckedObject {
        explicit CAutomationRing(std::int32_t n) { entries.reserve(n); }
        CPoolArray<CAutomation> entries;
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
    // The draining thread: folds one handed-over value unless a later one of
    // its target was folded already.
    static void fold(CAutomationTarget* target, double value, std::uint32_t stamp, std::uint32_t writes,
                     std::uint64_t serial);
    // Audio thread: `value` into the hand-off queue, or the slot when full.
    void handOff(CAutomationTarget* target, double value, std::uint32_t stamp);
    // The draining thread: the queue, then the values that found it full.
    void foldAutomation();
    // foldAutomation unless another thread (or an outer call) drains.
    void foldIfFree();
    bool hasAutomation() const;
    static void onDrainTimer(EventLoopTimerRef timer, void* collector);

    bool mRegistriesBound = false;
    CAudioEnv* mEnv = nullptr;
    CAudioParamChangeList* mPending = nullptr;
    // Whether mPending holds a list: written under the pending lock, read
    // first without it, so the audio thread's hand-overs (one per sub-block
    // and one per automation point) take the lock only when there is a list.
    std::atomic<bool> mPendingWaiting{false};
    pthread_mutex_t mNameMutex;  // recursive; names, renames and registries
    COrderedMap<CString, CAudioParam> mParams;
    COrderedMap<std::int32_t, CRegistryArray*> mRegistryMap;
    CPoolList<CAudioParamRegistry*> mRegistries;
    os_unfair_lock mWatchLock;
    bool mAudioHoldsWatches = false;  // the audio thread's alone: inside an automation run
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

    // The audio thread's token while it is inside a block, else 0.
    std::atomic<std::uintptr_t> mAudioThread{0};
    // Host automation hand-off: one producer (the audio thread), one
    // consumer at a time (whoever set mDraining).
    CAutomationRing* mAutoRing = nullptr;
    std::int32_t mAutoCapacity = 0;
    std::atomic<std::uint32_t> mAutoHead{0};  // consumer's
    std::atomic<std::uint32_t> mAutoTail{0};  // producer's
    std::uint64_t mAutoSerial = 0;            // audio thread
    // Audio thread: the targets with a value this block, the one sent last at the end.
    CAutomationTarget* mHeldFirst = nullptr;
    CAutomationTarget* mHeldLast = nullptr;
    std::atomic<bool> mAutoOverflow{false};   // a target's slot holds a value
    std::atomic<bool> mDraining{false};
    pthread_mutex_t mTargetsMutex;
    CPoolList<CAutomationTarget*> mAutoTargets;
    EventLoopTimerRef mDrainTimer = nullptr;
};

}  // namespace qor
