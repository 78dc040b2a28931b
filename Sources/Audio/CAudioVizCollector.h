#pragma once
// The per-instance hub of visualisation data ("audio:viz-collector"):
// modules register named sources and hand it records on the audio thread;
// the editor's requests (through the audio interface base, on the UI
// thread) listen to sources and collect the queued records; up to eight
// channel groups take part in the process-wide export bus of the slot
// manager. Listener counts switch each source's "<name>-enable" parameter.
// A tree object owned by the instance's root; notifies its listeners (null
// key) when the process's export slot names changed.
#include <pthread.h>

#include <cstdint>

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioVizSlotManager.h"
#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/COwnedUpdateListener.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"
#include "Platform/UnfairLock.h"

namespace qor {

class CAudioEnv;
class CAudioParam;
class CAudioParamDef;
class CAudioVizData;
class CAudioVizDataSpectrum;
class CAudioVizValueRecycler;
class COutputStream;

class CAudioVizCollector : public CObject,
                           public CUpdateNotifier,
                           public CAudioParamCollector::CDeferredTarget {
public:
    static constexpr std::int32_t kGroupCount = 8;
    // Records kept per source for the editor; the oldest goes first.
    static constexpr std::int32_t kQueueLimit = 1024;

    // A named source. Stable in memory for the collector's life; its counts
    // change on the audio thread only.
    struct CSource {
        CAudioVizCollector* owner = nullptr;
        std::int32_t totalListeners = 0;
        std::int32_t exportListeners = 0;
        std::int32_t groupListeners[kGroupCount] = {};
        const CString* name = nullptr;
    };
    // Listener changes from the editor, waiting for the next block.
    struct CListenChange {
        CSource* source;
        std::int32_t delta;
    };
    using CListenChangeList = CPoolList<CListenChange>;

    class CExportSlotParamListener : public COwnedUpdateListener<CAudioVizCollector> {
    public:
        void update(const CUpdateRecord* record) override;
    };
    class CNameParamListener : public COwnedUpdateListener<CAudioVizCollector> {
    public:
        void update(const CUpdateRecord* record) override;
    };

    CAudioVizCollector();
    ~CAudioVizCollector() override;

    static CObject* create();

    // Binds the enable definition "audio.param-enable-viz" of the shared
    // root, "env" and "param-collector" (required); with "export-slot-param"
    // joins the slot manager and watches the export parameters.
    [[nodiscard]] CError* init() override;
    // Detaches the listeners, drops this instance's export names and frees
    // its bound slots.
    CError* unbindAll() override;

    // ---- Modules (audio thread) ----

    // The source of `name`, made on first use.
    CSource* getVizSource(const CString& name);
    // Takes over `record`: exported to the slot of its group, queued for the
    // instance's editor, or deleted when nobody listens.
    void submitVizData(CSource* source, CAudioVizData* record);
    // A spectrum record whose large value arrays come from this collector's
    // recycler, so a warm instance makes it without system memory.
    CAudioVizDataSpectrum* makeSpectrumRecord(std::int32_t valueCount);

    // ---- Plug-in core (audio thread) ----

    // At the block swap, with the environment's lock held: moves the
    // pending listener changes into `into` (emptied first) and returns and
    // clears the export-settings-changed flag.
    bool takePendingLocked(CListenChangeList& into);
    // Once per host block, with what takePendingLocked gave.
    void blockUpdate(const CListenChangeList& pending, bool settingsChanged);
    // Processing set up or restarted: drops every queued and exported record.
    void clear();

    // ---- Editor requests (UI thread) ----

    void listenSource(CSource* source);
    void unlistenSource(CSource* source);
    // A source of that name exported through slot `slot` (0..47; other
    // numbers are refused).
    void listenExport(std::int32_t slot, const CString& name);
    void unlistenExport(std::int32_t slot, const CString& name);
    // The "viz-data" body: f64 stream time; per source with queued records
    // i32 n, name and n framed records; per exported record i32 1, name and
    // the framed record; i32 0. `fps` goes to the modules as the editor's
    // frame rate.
    [[nodiscard]] CError* writeVizData(COutputStream& stream, double fps);
    // The "export-slot-names" body (a single i32 0 without export).
    [[nodiscard]] CError* writeExportSlotNames(COutputStream& stream);

    // ---- Any thread ----

    // Publishes this instance's display names of the slots its groups want:
    // "<slot+1>: <instance> (<group>)`opt1=<v>`opt2=<v>".
    void publishExportNames();
    void onDeferredCall(std::int32_t value, double number) override;

    // Queries for tests and the core.
    CAudioVizSlotManager* getSlotManager() const { return mSlotManager; }
    std::int32_t getOwnerId() const { return mOwnerId; }
    // Audio thread: the slot group `group` is bound to, or -1.
    std::int32_t getExportSlot(std::int32_t group) const;
    bool isRebindPending() const { return mRebindPending; }
    CAudioVizValueRecycler* getRecycler() const { return mRecycler; }

private:
    // A source's records, oldest first from `first` on (those before it
    // were dropped as the oldest); taken out of the map whole.
    struct CRecordQueue : CCheckedObject {
        CPoolList<CAudioVizData*> records;
        std::int32_t first = 0;
        std::int32_t count() const { return records.count - first; }
        CAudioVizData* const* begin() const { return records.begin() + first; }
        CAudioVizData* const* end() const { return records.end(); }
    };
    using CQueueMap = COrderedMap<CSource*, CRecordQueue*>;
    struct CSlotCount {
        std::int32_t slot;
        std::int32_t count;
    };
    using CExportListenMap = COrderedMap<CString, CPoolList<CSlotCount>>;

    // Audio thread.
    void rebindExportSlots();
    void changeListeners(CSource* source, std::int32_t delta, std::int32_t group);
    void unbindGroup(std::int32_t group);
    // The slot number group i wants (round(v) − 1), -1 for none or a value
    // that names no slot.
    std::int32_t wantedSlot(std::int32_t group);

    // UI thread, under the export mutex: takes the records of the slots
    // this instance listens to, writes them unless `err` (the error so far)
    // is set, and releases them; the last references go to `dead`. Returns
    // the first error.
    [[nodiscard]] CError* writeExportedRecords(COutputStream& stream, CError* err, CPoolList<CAudioVizData*>& dead);
    void changePendingListen(CSource* source, std::int32_t delta);
    void changeExportListen(std::int32_t slot, const CString& name, std::int32_t delta);
    void deleteQueues(CQueueMap& queues);

    CAudioVizSlotManager* mSlotManager = nullptr;
    pthread_mutex_t mExportMutex;  // recursive; UI-side export gathering
    std::int32_t mNamesVersionSeenByWrite = -1;
    std::int32_t mNamesVersionSeenByBlock = -1;
    CAudioParamDef* mEnableDef = nullptr;
    std::int32_t mExportSlotNumbers[kGroupCount];
    CAudioVizSlotManager::CSlot* mExportSlots[kGroupCount] = {};
    std::int32_t mBoundSlotCount = 0;
    bool mExportSettingsChanged = true;  // environment lock
    std::int32_t mOwnerId = 0;
    bool mRebindPending = false;
    CAudioEnv* mEnv = nullptr;
    CAudioParamCollector* mParamCollector = nullptr;
    std::uint64_t mParamCollectorSerial = 0;  // tells whether it is still there at unbinding
    CListenChangeList mPendingListenChanges;  // environment lock
    os_unfair_lock mSourcesLock;
    COrderedMap<CString, CSource> mSources;
    os_unfair_lock mRecordsLock;
    CQueueMap mQueues;
    os_unfair_lock mExportListenLock;
    CExportListenMap mExportListenChanges;
    CExportListenMap mExportListenSet;  // export mutex
    CExportSlotParamListener mExportSlotListener;
    CAudioParam* mExportSlotParam = nullptr;
    // Group names, instance name, host track name, option 1, option 2.
    CAudioParam* mNameParams[5] = {};
    CNameParamListener mNameListeners[5];
    CAudioVizValueRecycler* mRecycler;
};

}  // namespace qor
