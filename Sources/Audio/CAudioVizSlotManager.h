#pragma once
// The process-wide exchange through which plug-in instances show each
// other's visualisation records: 48 export slots, each with at most one
// owner (the exporting instance's collector), the display names exporting
// instances gave it, the listen counts other instances registered, and the
// records published into it per source name. Made by the first collector
// that exports and released at unload; used from every instance's audio
// thread and from the threads serving their editors. Within its operations
// no two of its locks are held at once.
#include <pthread.h>

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CAudioVizData;
class CError;
class CInputStream;
class COutputStream;

class CAudioVizSlotManager : public CCheckedObject {
public:
    static constexpr std::int32_t kSlotCount = 48;
    // Published records older than this (stream seconds) go at the owner's next block.
    static constexpr double kExpirySeconds = 0.75;

    // One published record: the owner ids that took it and how many were expected.
    struct CEntry : CCheckedObject {
        double time = 0.0;  // stream seconds at the start of the publisher's block
        CAudioVizData* record = nullptr;  // one reference held by the entry
        CPoolList<std::int32_t> readers;
        std::int32_t expectedReaders = 0;
        CEntry* next = nullptr;
        CEntry* prev = nullptr;
    };
    struct CEntryList {
        CEntry* head = nullptr;  // oldest
        CEntry* tail = nullptr;  // newest
    };
    using CPendingMap = COrderedMap<CString, CEntryList>;
    // Source name to listener count.
    using CCountMap = COrderedMap<CString, std::int32_t>;
    // Slot number to display name.
    using CNameMap = COrderedMap<std::int32_t, CString>;

    class CSlot {
    public:
        CSlot();
        ~CSlot();
        CSlot(const CSlot&) = delete;
        CSlot& operator=(const CSlot&) = delete;
        std::int32_t getNumber() const { return mNumber; }

    private:
        friend class CAudioVizSlotManager;
        struct CNameItem : CCheckedObject {
            std::int32_t ownerId = 0;
            CString name;
        };

        pthread_mutex_t mDataLock;    // recursive: owner, pending records and their references
        pthread_mutex_t mListenLock;  // recursive: listen deltas and totals
        CCountMap mListenDeltas;      // net changes readers made that the owner has not taken; never 0
        CCountMap mListenTotals;      // what owners took over so far; kept across owners
        std::int32_t mOwnerId = -1;   // -1: free
        CPoolList<CNameItem*> mNames; // manager lock; registration order, the first names the slot
        CPendingMap mPending;
        std::int32_t mNumber = 0;
    };

    CAudioVizSlotManager();
    ~CAudioVizSlotManager();
    CAudioVizSlotManager(const CAudioVizSlotManager&) = delete;
    CAudioVizSlotManager& operator=(const CAudioVizSlotManager&) = delete;

    // The process's manager, made on first use (its release joins the
    // framework's release actions); `ownerId` gets the next owner id, from 1.
    static CAudioVizSlotManager* join(std::int32_t& ownerId);
    // The process's manager when one was made.
    static CAudioVizSlotManager* getShared();

    // Slot n, or null outside 0..47.
    CSlot* getSlot(std::int32_t n);

    // Ownership. Numbers outside 0..47 are refused (null, nothing done).
    // A claim succeeds only for a free slot.
    CSlot* claimSlot(std::int32_t n, std::int32_t ownerId);
    // Frees the slot and destroys its records when `ownerId` owns it, and
    // removes that owner's name item of the slot; an owner that does not
    // hold it changes nothing.
    void releaseSlot(std::int32_t n, std::int32_t ownerId);

    // Owner side (audio thread). The entry takes over the caller's reference.
    void publish(CSlot* slot, const CString& name, CAudioVizData* record, std::int32_t expectedReaders, double time);
    // Drops the entries older than now − 0.75 s.
    void dropExpired(CSlot* slot, double now);
    // Takes the readers' listen deltas out (into `deltas`, emptied first)
    // and adds them to the listen totals.
    void takeListenDeltas(CSlot* slot, CCountMap& deltas);
    // The listen totals as they stand (into `totals`, emptied first).
    void copyListenTotals(CSlot* slot, CCountMap& totals);
    // Drops the records of one source name, or every record of the slot.
    void dropPending(CSlot* slot, const CString& name);
    void clearPending(CSlot* slot);
    // Destroys a pending map taken out of `slot`: each record is released
    // under the slot's data lock.
    void destroyPending(CSlot* slot, CPendingMap& pending);

    // Reader side (editor threads). Numbers outside 0..47 are refused.
    void addListen(std::int32_t n, const CString& name);
    void removeListen(std::int32_t n, const CString& name);
    // Under the data lock: the entries of `name` that `readerId` has not
    // taken, newest first, each record with one more reference, appended to
    // `taken`. An entry that every expected reader has now had leaves the
    // slot; the others note the reader.
    void takeRecords(CSlot* slot, const CString& name, std::int32_t readerId, CPoolList<CAudioVizData*>& taken);
    // Gives up the references takeRecords handed out; records whose last
    // reference that was go to `dead`, for the caller to delete once it
    // holds no lock.
    void releaseRecords(CSlot* slot, CAudioVizData* const* records, std::int32_t count,
                        CPoolList<CAudioVizData*>& dead);

    // Names. Replaces the name items of `ownerId` with `names` (slots
    // outside 0..47 ignored); the version moves when a slot's first name
    // changes or its list empties or gets its first item.
    void setExportNames(const CNameMap& names, std::int32_t ownerId);
    std::int32_t getNamesVersion();
    // i32 count of named slots, then per slot in ascending order i32 slot
    // and the string of its first name.
    [[nodiscard]] CError* writeExportSlotNames(COutputStream& stream);
    // The mirror, for the editor side: a count or slot outside the slots,
    // a slot out of order or a bad string is refused.
    [[nodiscard]] static CError* readExportSlotNames(CInputStream& stream, CNameMap& names);

    // Queries for tests and diagnostics (each under its lock).
    std::int32_t getOwner(std::int32_t n);
    CString getSlotName(std::int32_t n);
    std::int32_t countPending(std::int32_t n, const CString& name);
    std::int32_t getListenDelta(std::int32_t n, const CString& name);
    std::int32_t getListenTotal(std::int32_t n, const CString& name);

private:
    // Releases each entry's record under the data lock (deleting the last
    // references after it) and frees the entries; `chain` links through next.
    void freeEntries(CSlot* slot, CEntry* chain);
    // Under the manager lock: removes the name item at `index`; true when
    // the version has to move.
    static bool removeNameItem(CSlot* slot, std::int32_t index);
    static void changeListen(CSlot* slot, const CString& name, std::int32_t delta);
    std::int32_t listenCount(std::int32_t n, const CString& name, CCountMap CSlot::*map);
    static void releaseShared();

    pthread_mutex_t mLock;  // recursive: every slot's name items and the names version
    std::int32_t mNamesVersion = 0;
    CSlot mSlots[kSlotCount];
    std::int32_t mOwnerCounter = 0;
};

}  // namespace qor
