#pragma once
// The indexed items (texts, byte blocks) that string and raw parameter values
// refer to. Each storage, each change that carries items and each undo
// record owns one set; items move between sets as copies under new indices.
// No lock of its own: its owner's lock guards it.
#include <cstdint>

#include "Core/COrderedMap.h"

namespace qor {

class CAudioParamDataItem;
class CByteBuffer;
class CError;
class CInputStream;
class COutputStream;
class CString;

class CAudioParamData {
public:
    using ItemMap = COrderedMap<std::int32_t, CAudioParamDataItem*>;

    CAudioParamData() = default;
    // Copies are deep: every item is cloned under the same index.
    CAudioParamData(const CAudioParamData& other);
    CAudioParamData& operator=(const CAudioParamData& other);
    CAudioParamData(CAudioParamData&& other) noexcept;
    CAudioParamData& operator=(CAudioParamData&& other) noexcept;
    ~CAudioParamData();

    void swap(CAudioParamData& other) noexcept;

    // New items; each returns its index (counter + 1).
    std::int32_t addString(const CString& text);
    // Takes the bytes over; `bytes` is left empty.
    std::int32_t addRaw(CByteBuffer& bytes);
    std::int32_t addRawCopy(const CByteBuffer& bytes);
    std::int32_t addEmptyRaw();

    // The text of string item `index`; the empty text when there is none or
    // the item is raw. The reference lives as long as the item.
    const CString& getString(std::int32_t index) const;
    // The bytes of raw item `index`; an empty block when there is none or the
    // item is a string.
    const CByteBuffer& getRaw(std::int32_t index) const;

    // Clones `source`'s item `index` into this set under a new index and
    // returns it; `source` may be this set. An index the source does not hold
    // gives a new empty item of `kindIfMissing`.
    std::int32_t copyItem(const CAudioParamData& source, std::int32_t index,
                          std::int32_t kindIfMissing = 1);
    // Destroys item `index`; nothing when there is none.
    void removeItem(std::int32_t index);
    // Puts `item` (taken over) under `index`, destroying an item that was
    // there; the counter becomes at least `index`.
    void putItem(std::int32_t index, CAudioParamDataItem* item);
    // Replaces the content by clones of `other`'s items under the same
    // indices, and takes its counter.
    void assign(const CAudioParamData& other);
    // Destroys every item; the counter goes back to 0.
    void clear();

    CAudioParamDataItem* findItem(std::int32_t index) const;
    bool contains(std::int32_t index) const { return mItems.contains(index); }
    std::int32_t getCounter() const { return mCounter; }
    std::int32_t getCount() const { return mItems.count(); }
    const ItemMap& getItems() const { return mItems; }

    // The data set record: i32 n, then per item in ascending index order
    // i32 index, i32 kind, content. The counter is not stored.
    [[nodiscard]] CError* save(COutputStream& stream) const;
    // Replaces the content by a record. On failure the items read before the
    // failure stay.
    [[nodiscard]] CError* load(CInputStream& stream);

    // A value held as a double, as the item index it stands for: rounded
    // half away from zero; values outside the i32 range (and NaN) give 0,
    // an index the sets never hand out.
    static std::int32_t indexOf(double value);

    // Bytes left to read in `stream`, when the stream knows (memory,
    // resources, files). Readers of stored records check their counts
    // against this before they allocate.
    static bool bytesLeft(CInputStream& stream, std::int64_t& left);

private:
    std::int32_t nextIndex();
    std::int32_t addItem(CAudioParamDataItem* item);

    std::int32_t mCounter = 0;
    ItemMap mItems;
};

}  // namespace qor
