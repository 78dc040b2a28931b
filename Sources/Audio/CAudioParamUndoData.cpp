/*
 * Records what one undo step did to each parameter group and lets a later step be folded into it.
 * captureBefore creates the record of a group at its first change, and captureAfter overwrites the
 * after side following each change. mergeAfter later moves the after side of a following step into
 * an earlier one. Both sides of a record index one shared item set, so for string and raw data the
 * old after items are released before new ones are copied in.
 */
#include "Audio/CAudioParamUndoData.h"

#include <algorithm>
#include <cstring>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamStorage.h"

namespace qor {

namespace {

// Makes room for `n` doubles, keeping nothing.
void makeRoom(CPoolArray<double>& values, std::int32_t n) {
    // Arrays only grow here, so the capacity says nothing about how many values are live; that is
    // the element count of the record times its element size. At least one slot is requested even
    // for n = 0.
    if (!values.data || values.capacity < n) values.reserve(std::max(n, 1));
}

// Copies `n` doubles into the array; item indices become copies of
// `source`'s items in `items`.
void copyValues(CPoolArray<double>& out, CAudioParamData& items, const double* values, std::int32_t n,
                const CAudioParamData& source, std::int32_t dataType, bool withItems) {
    makeRoom(out, n);
    // Returning before the values are read lets callers pass the null pointer that an empty group
    // yields.
    if (n <= 0) return;
    if (withItems) {
        // A copied item gets its own index in the new set, so the number stored may differ from
        // the one read; a plain memory copy would leave indices that refer to the wrong set.
        for (std::int32_t i = 0; i < n; ++i)
            out.data[i] = items.copyItem(source, CAudioParamData::indexOf(values[i]), dataType);
    } else {
        std::memcpy(out.data, values, static_cast<std::size_t>(n) * sizeof(double));
    }
}

// The index numbers stay in the array after their items are gone, so the caller must overwrite
// them or lower the count before anyone reads them.
void releaseItems(CAudioParamData& items, const CPoolArray<double>& values, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) items.removeItem(CAudioParamData::indexOf(values.data[i]));
}

// Elements of the group as the capture sees them.
std::int32_t capturedCount(std::int32_t group, const CAudioParamStorage& values, bool absent) {
    // An absent group, an unset layout and a group out of range all count as 0 elements, which a
    // replay writes back as an empty group.
    if (absent || !values.isLayoutSet() || group == CAudioParamChange::kLayoutGroup) return 0;
    if (group < 0 || group >= values.getGroupCount()) return 0;
    return values.getElementCount(group);
}

bool itemType(std::int32_t dataType) {
    return dataType == CAudioParamChange::kString || dataType == CAudioParamChange::kRaw;
}

}  // namespace

// ---- Records and entries ----

CAudioParamUndoData::CRecord::CRecord(const CRecord& other)
    : CCheckedObject(),
      group(other.group),
      elementSize(other.elementSize),
      dataType(other.dataType),
      singleGroup(other.singleGroup),
      singleElement(other.singleElement),
      beforeCount(other.beforeCount),
      afterCount(other.afterCount),
      data(other.data) {
    // The items keep their indices in the copied set, so the values copy as
    // they are.
    const std::int32_t nb = beforeCount * elementSize;
    // Counts are in elements, the arrays in doubles: 3 elements of size 2 take 6 doubles.
    const std::int32_t na = afterCount * elementSize;
    makeRoom(before, nb);
    makeRoom(after, na);
    if (nb > 0) std::memcpy(before.data, other.before.data, static_cast<std::size_t>(nb) * sizeof(double));
    if (na > 0) std::memcpy(after.data, other.after.data, static_cast<std::size_t>(na) * sizeof(double));
}

// Whether the layout is set is not compared here; capturedCount turns an unset layout into 0
// elements.
bool CAudioParamUndoData::CRecord::sameLayout(const CAudioParamStorage& values) const {
    return elementSize == values.getElementSize() && dataType == values.getDataType() &&
           singleGroup == values.isSingleGroup() && singleElement == values.isSingleElement();
}

bool CAudioParamUndoData::CRecord::hasItems() const { return itemType(dataType); }

// Each record is cloned, since both entries delete their own. The keys still map to the same
// parameter objects.
CAudioParamUndoData::CEntry::CEntry(const CEntry& other) : changedKeys(other.changedKeys) {
    records.array.reserve(std::max(other.records.count, 1));
    for (std::int32_t i = 0; i < other.records.count; ++i) records.append(new CRecord(*other.records[i]));
}

CAudioParamUndoData::CEntry::~CEntry() {
    for (std::int32_t i = 0; i < records.count; ++i) delete records[i];
}

CAudioParamUndoData::CRecord* CAudioParamUndoData::CEntry::findRecord(std::int32_t group) const {
    for (std::int32_t i = 0; i < records.count; ++i)
        if (records[i]->group == group) return records[i];
    return nullptr;
}

// ---- The step ----

CAudioParamUndoData::CAudioParamUndoData(const CString& name, bool mergeable, std::int32_t id)
    : mName(name), mMergeable(mergeable), mId(id) {}

CAudioParamUndoData::CAudioParamUndoData(const CAudioParamUndoData& other)
    : CCheckedObject(), mName(other.mName), mMergeable(other.mMergeable), mId(other.mId), mEntries(other.mEntries) {}

CAudioParamUndoData::~CAudioParamUndoData() = default;

CAudioParamUndoData::CEntry* CAudioParamUndoData::getEntry(const CString& paramName) {
    return &mEntries.findOrInsert(paramName)->value;
}

const CAudioParamUndoData::CEntry* CAudioParamUndoData::findEntry(const CString& paramName) const {
    const EntryMap::Node* node = mEntries.find(paramName);
    return node ? &node->value : nullptr;
}

// Counts records, not entries, because getEntry can leave an entry that has none; addUndoData
// discards a step whose sum is 0.
std::int32_t CAudioParamUndoData::getRecordCount() const {
    std::int32_t n = 0;
    for (const auto& node : mEntries) n += node.value.records.count;
    return n;
}

// The after count of a new record stays 0 until captureAfter runs, so a capture needs that second
// call once the change is made; a redo would otherwise write an empty group.
void CAudioParamUndoData::captureBefore(CAudioParamUndoData* undo, const CString& paramName, std::int32_t group,
                                        const CAudioParamStorage& values, bool absent) {
    if (!undo) return;
    CEntry* entry = undo->getEntry(paramName);
    // The values before the step are those before its first change.
    if (entry->findRecord(group)) return;
    auto* record = new CRecord;
    record->group = group;
    record->elementSize = values.getElementSize();
    record->dataType = values.getDataType();
    record->singleGroup = values.isSingleGroup();
    record->singleElement = values.isSingleElement();
    record->beforeCount = capturedCount(group, values, absent);
    const std::int32_t n = record->beforeCount * record->elementSize;
    copyValues(record->before, record->data, values.getGroupValues(group), n, values.getData(), record->dataType,
               record->hasItems());
    entry->records.append(record);
}

void CAudioParamUndoData::captureAfter(CAudioParamUndoData* undo, const CString& paramName, std::int32_t group,
                                       const CAudioParamStorage& values, bool absent) {
    if (!undo) return;
    // A plain lookup is used so that a parameter never captured before does not gain an empty
    // entry.
    EntryMap::Node* node = undo->mEntries.find(paramName);
    if (!node) return;
    CRecord* record = node->value.findRecord(group);
    // Values of another layout (the parameter was rebound meanwhile) could
    // not be written back with the record's layout: keep the old ones.
    if (!record || !record->sameLayout(values)) return;
    // The release has to use the old after count. If it was 4 and is now 2, with element size 1,
    // all 4 old items must go before the count is replaced.
    if (record->hasItems()) releaseItems(record->data, record->after, record->afterCount * record->elementSize);
    record->afterCount = capturedCount(group, values, absent);
    const std::int32_t n = record->afterCount * record->elementSize;
    copyValues(record->after, record->data, values.getGroupValues(group), n, values.getData(), record->dataType,
               record->hasItems());
}

bool CAudioParamUndoData::mergeAfter(CAudioParamUndoData* previous, const CAudioParamUndoData* next) {
    if (!previous || !next || previous == next) return false;
    if (previous->mEntries.count() != next->mEntries.count()) return false;
    // Both maps walk in name order, so equal name sets pair up node by node.
    const EntryMap::Node* a = previous->mEntries.first();
    const EntryMap::Node* b = next->mEntries.first();
    for (; a && b; a = EntryMap::next(a), b = EntryMap::next(b)) {
        if (a->key.compare(b->key) != 0) return false;
        const CEntry& ea = a->value;
        const CEntry& eb = b->value;
        if (ea.records.count != eb.records.count) return false;
        // Records are paired by their place in the list, so steps that captured the same groups in
        // a different order, such as 0, 1 and 1, 0, do not merge.
        for (std::int32_t i = 0; i < ea.records.count; ++i) {
            const CRecord& ra = *ea.records[i];
            const CRecord& rb = *eb.records[i];
            if (ra.group != rb.group || ra.afterCount != rb.afterCount || !ra.sameLayout(rb)) return false;
        }
    }

    for (EntryMap::Node* node = previous->mEntries.first(); node; node = EntryMap::next(node)) {
        // The lookup cannot fail, because the first pass matched every name.
        const CEntry* from = next->findEntry(node->key);
        for (std::int32_t i = 0; i < node->value.records.count; ++i) {
            CRecord& ra = *node->value.records[i];
            const CRecord& rb = *from->records[i];
            const std::int32_t n = rb.afterCount * rb.elementSize;
            if (ra.hasItems()) releaseItems(ra.data, ra.after, ra.afterCount * ra.elementSize);
            copyValues(ra.after, ra.data, rb.after.data, n, rb.data, ra.dataType, ra.hasItems());
            ra.afterCount = rb.afterCount;
        }
    }
    return true;
}

// The pointers lead into the entries of the step itself and are valid only while those exist. A
// null step gives an empty list.
void CAudioParamUndoData::getEntries(CAudioParamUndoData* undo, CPoolList<KeySet*>& out) {
    out.clear();
    if (!undo) return;
    out.array.ensure(0, undo->mEntries.count());
    for (EntryMap::Node* node = undo->mEntries.first(); node; node = EntryMap::next(node))
        out.append(&node->value.changedKeys);
}

}  // namespace qor
