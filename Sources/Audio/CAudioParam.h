#pragma once
// The live value of one named parameter (groups × elements × components),
// its group defaults and the copy only the audio thread reads. Every change
// arrives through setValues under the parameter's recursive lock, from any
// thread. Created in place and owned by the collector, for its whole life.
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CAudioParamCollector;
class CAudioParamFilter;
class CAudioParamInfo;
class CAudioParamLock;
class CAudioParamRegistry;
class CAudioParamUndoData;
class CError;
class CStringList;
struct CAudioParamChangeContext;
struct CAudioParamWatch;

class CAudioParam : public CCheckedObject {
public:
    // Group values of setValues and friends that are not groups.
    static constexpr std::int32_t kAllGroups = -1;
    static constexpr std::int32_t kAllElements = -1;
    static constexpr std::int32_t kLayoutGroup = CAudioParamChange::kLayoutGroup;

    CAudioParam();
    CAudioParam(const CAudioParam&) = delete;
    CAudioParam& operator=(const CAudioParam&) = delete;
    ~CAudioParam();

    // Called once by the collector that owns the parameter; `name` is the
    // collector's key and lives as long as the parameter.
    void setOwner(CAudioParamCollector* collector, const CString* name);

    // Applies one change: fills a gap before it from the default list,
    // writes the current values (recording undo data), forwards it towards
    // the audio thread, tells the selector registry, the listeners and the
    // filters. A change whose layout differs from the current values' is
    // not applied, forwarded or announced: the result is then false.
    bool setValues(const CAudioParamChange& change, CAudioParamLock* lock, CAudioParamChangeContext* context);
    // Float parameters with a layout: the group becomes exactly one element.
    void setValue(std::int32_t group, void* source, CAudioParamLock* lock, double value);
    // One element of a string (raw) parameter becomes a new item with the
    // text (the bytes, taken over).
    void setString(std::int32_t group, std::int32_t element, const CString& text, void* source, CAudioParamLock* lock,
                   CAudioParamChangeContext* context);
    void setRaw(std::int32_t group, std::int32_t element, CByteBuffer& bytes, void* source, CAudioParamLock* lock,
                CAudioParamChangeContext* context);
    // The text of a string parameter's element (the default list past the
    // end); takes no lock, so callers hold it.
    CString getString(std::int32_t group, std::int32_t element) const;

    // Writes the defaults into all groups (group −1), a whole group
    // (element −1) or one element.
    void reset(std::int32_t group, std::int32_t element, CAudioParamLock* lock, CAudioParamChangeContext* context,
               bool firstDefault);
    // Writes the default list: into every group (−1), one group, one
    // element, or (group 9999) the default list itself.
    void loadDefault(std::int32_t group, std::int32_t element, bool truncate, CAudioParamLock* lock,
                     CAudioParamChangeContext* context);

    // The data block of presets: the definition's full name, then the
    // storage record of one group or all (−1). Stream errors go to the log.
    void save(CByteBuffer& out, CAudioParamLock* lock, std::int32_t group);
    // Reads a block written by save into the group defaults, every group
    // (−1), one group or element, or the default list (9999). A block that
    // cannot be read leaves the parameter exactly as it was.
    [[nodiscard]] CError* load(const CByteBuffer& block, CAudioParamLock* lock, bool intoDefaults,
                               CAudioParamChangeContext* context, std::int32_t group, std::int32_t element,
                               bool truncate);
    // The error that load of the same block and target would return;
    // nothing changes.
    [[nodiscard]] CError* checkBlock(const CByteBuffer& block, CAudioParamLock* lock, bool intoDefaults,
                                     std::int32_t group);

    // Binds the parameter to a definition's information and writes its
    // defaults; nothing when it is bound to an equal definition already.
    void setInfo(const CAudioParamInfo* info, CAudioParamLock* lock, CAudioParamChangeContext* context);
    // Binds an unbound parameter through the first remapping (a name prefix
    // and the definition path that replaces it, pairwise from the two lists)
    // whose path names a definition; true when bound (or bound already).
    bool bindDef(const CStringList& namePrefixes, const CStringList& defPrefixes, CAudioParamLock* lock,
                 CAudioParamChangeContext* context);
    // Attaches a filter and replays the current state to it. Filters call
    // these while they hold the collector's filter-order lock.
    void addFilter(CAudioParamFilter* filter, CAudioParamLock* lock);
    // Detaches a filter (its first occurrence).
    void removeFilter(CAudioParamFilter* filter, CAudioParamLock* lock);
    std::int32_t getFilterCount() const { return mFilters.count; }
    CAudioParamFilter* getFilter(std::int32_t index) const { return mFilters[index]; }
    // Filters that read or write this parameter count themselves here, under
    // its lock; while the count is above 0 the parameter's lock takes the
    // collector's filter-order lock first.
    void addFilterLink() { mFilterLinks.fetch_add(1, std::memory_order_relaxed); }
    void removeFilterLink() { mFilterLinks.fetch_sub(1, std::memory_order_relaxed); }
    bool isFilterLinked() const { return mFilterLinks.load(std::memory_order_relaxed) > 0; }
    // Filters that write this parameter count themselves here as well.
    void addDerivingFilter() { mDerivingFilters.fetch_add(1, std::memory_order_relaxed); }
    void removeDerivingFilter() { mDerivingFilters.fetch_sub(1, std::memory_order_relaxed); }
    bool isDerived() const { return mDerivingFilters.load(std::memory_order_relaxed) > 0; }
    // A shared parameter keeps its value in application data, so presets
    // and saved states neither carry nor change it.
    void markSharedStorage() { mSharedStorage.store(true, std::memory_order_relaxed); }
    bool isSharedStorage() const { return mSharedStorage.load(std::memory_order_relaxed); }
    // A user changed the parameter: the preset name of its registries
    // becomes "User" at the group.
    void markPresetNameUser(CAudioParamLock* lock, std::int32_t group, CAudioParamUndoData* undo);
    // Registries whose preset name this parameter's user changes affect.
    void addPresetNameRegistry(CAudioParamRegistry* registry);
    void removePresetNameRegistry(CAudioParamRegistry* registry);

    // Audio-side listeners: the record raises *flag and sets *groupMask when
    // a change of the group (−1 any) and element (−1 any) reaches the audio
    // copy, whose address goes to `audioValues`.
    CAudioParamWatch* addListener(const CAudioParamStorage** audioValues, std::uint8_t* flag,
                                  std::int32_t* groupMask, std::int32_t group, std::int32_t element);
    void removeListener(CAudioParamWatch* watch);

    // The values lock itself, for the lock token; preceded by the
    // collector's filter-order lock while filters are linked.
    void lockValues();
    void unlockValues();

    CAudioParamCollector* getCollector() const { return mCollector; }
    const CString& getName() const { return *mName; }
    const CAudioParamInfo* getInfo() const { return mInfo; }
    // Under the lock.
    const CAudioParamStorage& getValues() const { return mValues; }
    const CAudioParamStorage& getGroupDefaults() const { return mGroupDefaults; }
    // Audio thread (or the collector writing it).
    CAudioParamStorage& getAudioCopy() { return mAudioCopy; }
    const CAudioParamStorage& getAudioCopy() const { return mAudioCopy; }
    CAudioParamRegistry* getSelectorRegistry() const { return mSelectorRegistry; }
    // The watch list; the collector's watch lock guards it.
    CAudioParamWatch* getFirstWatch() const { return mWatchHead; }

    // Host automation writes the audio copy before the values. The audio
    // thread's stamp counts the changes the audio copy has taken from the
    // pending list; the values count the ones they sent. With both equal the
    // audio copy missed no change of the values, so a value folded in from
    // the audio thread needs no second trip (under the lock).
    std::uint32_t getAudioStamp() const { return mTakenByAudio; }  // audio thread
    void noteTakenByAudio(std::uint32_t changes) { mTakenByAudio += changes; }  // audio thread
    bool isAudioCopyCurrent(std::uint32_t stamp) const { return mSentToAudio == stamp; }

private:
    // The filter-order lock, then the values lock.
    void lockOrdered();
    // setValues inside the lock.
    bool applyLocked(const CAudioParamChange& change, CAudioParamLock* lock, CAudioParamChangeContext* context);
    // Steps after the values were written: forward, selector, listeners, filters.
    void announce(const CAudioParamChange& change, CAudioParamLock* lock, CAudioParamChangeContext* context,
                  bool toSelector);
    // The block's storage record into `loaded`, laid out as load of that
    // target reads it (lock held, information bound).
    [[nodiscard]] CError* readBlock(const CByteBuffer& block, bool intoDefaults, std::int32_t group,
                                    CAudioParamStorage& loaded) const;
    // The one log line of a default element that cannot be added.
    void logUnexpectedElement(bool loading, std::int32_t element, std::int32_t expected);

    pthread_mutex_t mValuesLock;  // recursive
    CAudioParamCollector* mCollector = nullptr;
    const CAudioParamInfo* mInfo = nullptr;
    const CString* mName;
    CAudioParamStorage mValues;
    CAudioParamStorage mGroupDefaults;
    CPoolList<CAudioParamFilter*> mFilters;
    CAudioParamWatch* mWatchHead = nullptr;
    CAudioParamWatch* mWatchTail = nullptr;
    CAudioParamStorage mAudioCopy;
    CAudioParamRegistry* mSelectorRegistry = nullptr;
    pthread_mutex_t mRegistryLock;  // recursive; guards mRegistries
    CPoolList<CAudioParamRegistry*> mRegistries;
    std::atomic<std::int32_t> mFilterLinks{0};
    std::atomic<std::int32_t> mDerivingFilters{0};
    std::atomic<bool> mSharedStorage{false};
    // Holds of the values lock that also took the filter-order lock; only the
    // thread holding the values lock touches it.
    std::int32_t mFilterOrderHolds = 0;
    std::uint32_t mSentToAudio = 0;   // under the values lock
    std::uint32_t mTakenByAudio = 0;  // audio thread
};

}  // namespace qor
