#pragma once
// The values of one parameter (groups × elements × components; item indices
// for string and raw data) with their layout, items, default list and stored
// form. Embedded by value in parameters, parameter information and editor
// mirrors; the owner's lock guards it (the audio copy: the audio thread only).
#include <cstdint>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamData.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioParamInfo;
class CError;
class CInputStream;
class COutputStream;
class CString;

class CAudioParamStorage {
public:
    static constexpr std::int32_t kFloat = CAudioParamChange::kFloat;
    static constexpr std::int32_t kString = CAudioParamChange::kString;
    static constexpr std::int32_t kRaw = CAudioParamChange::kRaw;
    // Version field of the storage record.
    static constexpr std::int32_t kRecordVersion = 1;
    // Range of item indices (string and raw values) when clamping.
    static constexpr double kMaxItemIndex = 8388608.0;

    // The default list: count doubles, element-major like a group.
    using ValueList = CPoolList<double>;

    CAudioParamStorage() = default;
    // Copies are deep (values, defaults and items); moves swap.
    CAudioParamStorage(const CAudioParamStorage& other);
    CAudioParamStorage& operator=(const CAudioParamStorage& other);
    CAudioParamStorage(CAudioParamStorage&& other) noexcept;
    CAudioParamStorage& operator=(CAudioParamStorage&& other) noexcept;
    ~CAudioParamStorage();

    // Exchanges everything, layout included.
    void swap(CAudioParamStorage& other) noexcept;
    void assign(const CAudioParamStorage& other);

    // Writes a change. A change of another layout (or any change before the
    // layout is set) is ignored, except group 9999, which sets the layout and
    // the default list from the change and then writes group 0.
    void applyChange(const CAudioParamChange& change);
    // True when applyChange would write the change rather than ignore it.
    bool acceptsChange(const CAudioParamChange& change) const;
    // clear(), then takes the layout.
    void setLayout(std::int32_t elementSize, std::int32_t dataType, bool singleGroup, bool singleElement);
    // Copies the layout of `other` (set or not) after clear().
    void setLayoutOf(const CAudioParamStorage& other);
    // Replaces the default list by `count` doubles; for string and raw data
    // each entry becomes a copy, in this set, of `source`'s item it names.
    void setDefaults(const double* values, std::int32_t count, const CAudioParamData* source);
    void setDefaultsFromList(const ValueList& list, const CAudioParamData* source);
    // Adds empty groups or drops groups (with their items) from the end.
    void setGroupCount(std::int32_t n);
    // Drops every group, item and default; the layout stays.
    void clear();
    // Clamps every component into its bounds of `info` (0..8388608 for item
    // indices).
    void clampToRange(const CAudioParamInfo& info);

    // The storage record of every group (group −1) or of one group, which
    // then reads back as group 0.
    [[nodiscard]] CError* save(COutputStream& stream, std::int32_t group) const;
    // Reads a storage record; the layout must be set and match the record's.
    [[nodiscard]] CError* load(CInputStream& stream);
    // Builds the values from a definition's default-value text.
    [[nodiscard]] CError* parseDefValues(const CString& text, const CAudioParamInfo& info);
    // Takes the layout and defaults of `info` and writes its default values
    // into every group (−1) or one group, all elements (−1) or up to one.
    void resetFromDef(const CAudioParamInfo& info, std::int32_t group, std::int32_t element);

    // The stream form of a change record: a 32-byte head, then the values,
    // or the item indices followed by their data set.
    [[nodiscard]] static CError* saveChange(const CAudioParamChange& change, COutputStream& stream);
    // Reads a change record into `change`, whose values and data set then
    // live in `holder`; its source becomes `source`. After a failure the
    // change is incomplete and must not be applied.
    [[nodiscard]] static CError* loadChange(CAudioParamChange::Holder& holder, CInputStream& stream,
                                            CAudioParamChange& change, void* source);

    // Layout.
    std::int32_t getElementSize() const { return mElementSize; }
    std::int32_t getDataType() const { return mDataType; }
    bool isSingleGroup() const { return mSingleGroup; }
    bool isSingleElement() const { return mSingleElement; }
    bool isLayoutSet() const { return mLayoutSet; }
    bool hasItems() const { return mDataType == kString || mDataType == kRaw; }
    bool sameLayout(const CAudioParamStorage& other) const {
        return mElementSize == other.mElementSize && mDataType == other.mDataType &&
               mSingleGroup == other.mSingleGroup && mSingleElement == other.mSingleElement;
    }

    // Values. A group index outside 0..count−1 reads as an empty group.
    std::int32_t getGroupCount() const { return mGroupCount; }
    // Inline: automation reads these for every point on the audio thread.
    std::int32_t getElementCount(std::int32_t group) const {
        return group >= 0 && group < mGroupCount ? mGroupSizes.data[group] : 0;
    }
    // Element-major values of a group; null when it holds none.
    const double* getGroupValues(std::int32_t group) const {
        return getElementCount(group) > 0 ? mGroupValues.data[group] : nullptr;
    }
    double* getGroupValues(std::int32_t group) { return getElementCount(group) > 0 ? mGroupValues.data[group] : nullptr; }
    // Component `component` of an element; 0 when it does not exist.
    double getValue(std::int32_t group, std::int32_t element, std::int32_t component = 0) const;
    // What a reader at (group, element) sees: group 0 for single-group
    // values, element 0 for single-element ones, the default of the element
    // (or the first default) where the group holds no such element;
    // `fallback` when there is nothing to read (no layout, no values, no
    // defaults, or no such component).
    double readValue(std::int32_t group, std::int32_t element, std::int32_t component, double fallback) const;
    // True when readValue would find a value anywhere.
    bool hasValues() const { return mLayoutSet && mElementSize > 0 && (mGroupCount > 0 || mDefaults.count > 0); }

    // Defaults.
    const ValueList& getDefaultList() const { return mDefaults; }
    std::int32_t getDefaultCount() const { return mDefaults.count; }
    // Number of default elements (default count / element size).
    std::int32_t getDefaultElementCount() const;
    // The default of element j: entry j of the list when it has one, else
    // entry 0; null when the list is empty.
    const double* getDefaultElement(std::int32_t element) const;

    CAudioParamData& getData() { return mData; }
    const CAudioParamData& getData() const { return mData; }

    // A change that writes group `group` as it is here: first 0, all its
    // elements, truncate on, this layout, values and data set. It points into
    // this storage, so it is valid until the storage changes.
    CAudioParamChange makeGroupChange(std::int32_t group, void* source) const;

private:
    // Element capacity and count of one group. False when the heap has no
    // room: the group's array then stays as it was.
    bool reserveElements(std::int32_t group, std::int32_t elements);
    // Destroys the items of elements [from, to) of a group.
    void releaseItems(std::int32_t group, std::int32_t from, std::int32_t to);
    void releaseAllItems();
    void freeGroups();
    [[nodiscard]] CError* loadFloatGroups(CInputStream& stream, std::int32_t groups);
    [[nodiscard]] CError* loadItemGroups(CInputStream& stream, std::int32_t groups);
    void applyLayoutChange(const CAudioParamChange& change);
    void writeChange(const CAudioParamChange& change);

    std::int32_t mElementSize = 0;
    std::int32_t mDataType = kFloat;
    bool mSingleGroup = false;
    bool mSingleElement = false;
    bool mLayoutSet = false;
    CAudioParamData mData;
    CPoolArray<double*> mGroupValues;       // per group; null when it never held elements
    CPoolArray<std::int32_t> mGroupSizes;   // per group: element count
    CPoolArray<std::int32_t> mGroupRoom;    // per group: element capacity of its array
    std::int32_t mGroupCount = 0;
    ValueList mDefaults;
};

}  // namespace qor
