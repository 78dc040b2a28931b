#pragma once
// One step of the undo history: per parameter and group, the values before
// the step's first change and after its latest one. Changes made with the
// step in their context record into it under the changed parameter's lock;
// the history that owns the step reads and replays it under its own mutex.
#include <cstdint>

#include "Audio/CAudioParamData.h"
#include "Core/CCheckedObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CAudioParam;
class CAudioParamStorage;

class CAudioParamUndoData : public CCheckedObject {
public:
    // Elements changed within the step, as group | (element << 8), each
    // mapped to its parameter; filled by the editor's change handler.
    using KeySet = COrderedMap<std::int32_t, CAudioParam*>;

    // One group of one parameter: its layout when first captured, and the
    // values before and after the step. String and raw values are indices of
    // the record's own copies of the items.
    struct CRecord : CCheckedObject {
        CRecord() = default;
        CRecord(const CRecord& other);
        CRecord& operator=(const CRecord&) = delete;

        bool sameLayout(const CAudioParamStorage& values) const;
        bool sameLayout(const CRecord& other) const {
            return elementSize == other.elementSize && dataType == other.dataType &&
                   singleGroup == other.singleGroup && singleElement == other.singleElement;
        }
        bool hasItems() const;

        std::int32_t group = 0;
        std::int32_t elementSize = 0;
        std::int32_t dataType = 0;
        bool singleGroup = false;
        bool singleElement = false;
        std::int32_t beforeCount = 0;
        std::int32_t afterCount = 0;
        CPoolArray<double> before;
        CPoolArray<double> after;
        CAudioParamData data;
    };

    // What the step holds for one parameter: its groups in the order they
    // were first captured, and the changed element keys.
    struct CEntry {
        CEntry() = default;
        CEntry(const CEntry& other);
        CEntry& operator=(const CEntry&) = delete;
        ~CEntry();

        CRecord* findRecord(std::int32_t group) const;

        CPoolList<CRecord*> records;
        KeySet changedKeys;
    };

    using EntryMap = COrderedMap<CString, CEntry>;

    CAudioParamUndoData(const CString& name, bool mergeable, std::int32_t id);
    // Deep: entries, records, items and key sets.
    CAudioParamUndoData(const CAudioParamUndoData& other);
    CAudioParamUndoData& operator=(const CAudioParamUndoData&) = delete;
    ~CAudioParamUndoData();

    // Records the group's values before the step touched them (once per step
    // and group); `absent` records the group as not existing.
    static void captureBefore(CAudioParamUndoData* undo, const CString& paramName, std::int32_t group,
                              const CAudioParamStorage& values, bool absent);
    // Records the group's values as they are now (after each change); only
    // groups captured before, and only while the layout is the one they were
    // captured with.
    static void captureAfter(CAudioParamUndoData* undo, const CString& paramName, std::int32_t group,
                             const CAudioParamStorage& values, bool absent);
    // When `next` touched exactly the parameters and groups `previous` did,
    // with the same after counts and layouts, `previous` takes over its
    // after-values and the result is true; otherwise nothing changes.
    static bool mergeAfter(CAudioParamUndoData* previous, const CAudioParamUndoData* next);
    // One pointer per entry, in name order, to its changed element keys.
    static void getEntries(CAudioParamUndoData* undo, CPoolList<KeySet*>& out);

    // The entry of a parameter, inserted empty when there is none.
    CEntry* getEntry(const CString& paramName);
    const CEntry* findEntry(const CString& paramName) const;
    const EntryMap& getEntryMap() const { return mEntries; }
    // Group records over all entries: 0 means the step recorded nothing.
    std::int32_t getRecordCount() const;

    const CString& getName() const { return mName; }
    void setName(const CString& name) { mName = name; }
    bool isMergeable() const { return mMergeable; }
    std::int32_t getId() const { return mId; }

private:
    CString mName;
    bool mMergeable = false;
    std::int32_t mId = -1;
    EntryMap mEntries;
};

}  // namespace qor
