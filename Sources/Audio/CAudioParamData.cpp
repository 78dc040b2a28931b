/*
 * Stores strings and raw blocks under integer indices, so that a parameter value, which is a plain
 * number, can refer to one of them. The set owns its items: copying clones them, and removing,
 * replacing or clearing deletes them. New items get their index from a counter and are stored
 * through putItem, which keeps the counter at or above the highest index used. save writes the
 * count and then index, kind and content of each item; load empties the set and reads the same
 * order back. Lookups that find no item, or one of the other kind, return a shared empty object.
 */
#include "Audio/CAudioParamData.h"

#include <climits>
#include <cmath>
#include <utility>

#include "Audio/CAudioParamDataItem.h"
#include "Audio/CAudioParamDataItemRaw.h"
#include "Audio/CAudioParamDataItemString.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CPosStream.h"
#include "Core/CString.h"

namespace qor {

namespace {

// Smallest stored item: index, kind and an empty string or block.
constexpr std::int64_t kMinItemBytes = 12;

}  // namespace

CAudioParamData::CAudioParamData(const CAudioParamData& other) { assign(other); }

CAudioParamData& CAudioParamData::operator=(const CAudioParamData& other) {
    if (this != &other) assign(other);
    return *this;
}

CAudioParamData::CAudioParamData(CAudioParamData&& other) noexcept { swap(other); }

CAudioParamData& CAudioParamData::operator=(CAudioParamData&& other) noexcept {
    if (this != &other) {
        // Frees the old items now; swapping alone would hand them to the other set and keep them
        // alive as long as it lives.
        clear();
        swap(other);
    }
    return *this;
}

CAudioParamData::~CAudioParamData() { clear(); }

void CAudioParamData::swap(CAudioParamData& other) noexcept {
    std::swap(mCounter, other.mCounter);
    mItems.swap(other.mItems);
}

// Indices normally only go up, so a removed one is not given out again and an old value cannot
// point at a newer item: after adding 1 and 2 and removing 2, the next is 3.
std::int32_t CAudioParamData::nextIndex() {
    if (mCounter < INT_MAX) return ++mCounter;
    // Only a stored record can push the counter this far; hand out the
    // lowest free index rather than overflow.
    std::int32_t candidate = 1;
    // Relies on the map running in ascending key order. With keys 1, 2, 4 and INT_MAX the
    // candidate moves to 2, then 3, and stops at 4, giving 3. Keys below 1 match neither test and
    // are passed over.
    for (const auto& node : mItems) {
        if (node.key > candidate) break;
        if (node.key == candidate) ++candidate;
    }
    return candidate;
}

std::int32_t CAudioParamData::addItem(CAudioParamDataItem* item) {
    const std::int32_t index = nextIndex();
    putItem(index, item);
    return index;
}

std::int32_t CAudioParamData::addString(const CString& text) { return addItem(new CAudioParamDataItemString(text)); }

std::int32_t CAudioParamData::addRaw(CByteBuffer& bytes) {
    auto* item = new CAudioParamDataItemRaw();
    item->takeBytes(bytes);
    return addItem(item);
}

std::int32_t CAudioParamData::addRawCopy(const CByteBuffer& bytes) {
    auto* item = new CAudioParamDataItemRaw();
    item->getBytes() = bytes;
    return addItem(item);
}

std::int32_t CAudioParamData::addEmptyRaw() { return addItem(new CAudioParamDataItemRaw()); }

CAudioParamDataItem* CAudioParamData::findItem(std::int32_t index) const {
    const ItemMap::Node* node = mItems.find(index);
    return node ? node->value : nullptr;
}

// The reference points into the stored item, so it holds only until that item is removed or
// replaced or the set is cleared. The kind is checked first because the static cast does not check
// it.
const CString& CAudioParamData::getString(std::int32_t index) const {
    const CAudioParamDataItem* item = findItem(index);
    if (!item || item->getKind() != CAudioParamDataItem::kString) return CString::empty;
    return static_cast<const CAudioParamDataItemString*>(item)->getText();
}

const CByteBuffer& CAudioParamData::getRaw(std::int32_t index) const {
    static const CByteBuffer kEmpty{};
    const CAudioParamDataItem* item = findItem(index);
    if (!item || item->getKind() != CAudioParamDataItem::kRaw) return kEmpty;
    return static_cast<const CAudioParamDataItemRaw*>(item)->getBytes();
}

// A missing source item still yields a new index, holding a fresh item of the given kind, so the
// caller's value has something to refer to.
std::int32_t CAudioParamData::copyItem(const CAudioParamData& source, std::int32_t index, std::int32_t kindIfMissing) {
    // Clone before inserting: the source may be this set.
    const CAudioParamDataItem* item = source.findItem(index);
    return addItem(item ? item->clone() : CAudioParamDataItem::create(kindIfMissing));
}

void CAudioParamData::removeItem(std::int32_t index) {
    ItemMap::Node* node = mItems.find(index);
    if (!node) return;
    delete node->value;
    mItems.erase(node);
}

// Takes ownership of the item and deletes the one it replaces, unless both are the same object.
// Putting index 9 while the counter is 4 raises it to 9, so the next added item gets 10 and cannot
// collide.
void CAudioParamData::putItem(std::int32_t index, CAudioParamDataItem* item) {
    ItemMap::Node* node = mItems.findOrInsert(index);
    if (node->value != item) delete node->value;
    node->value = item;
    if (index > mCounter) mCounter = index;
}

void CAudioParamData::assign(const CAudioParamData& other) {
    if (this == &other) return;
    clear();
    for (const auto& node : other.mItems) mItems.findOrInsert(node.key)->value = node.value->clone();
    // Copied as well, not worked out from the keys: if the source held 1 to 3 and lost 3, the copy
    // also continues with 4.
    mCounter = other.mCounter;
}

void CAudioParamData::clear() {
    for (auto& node : mItems) delete node.value;
    mItems.destroy();
    mCounter = 0;
}

CError* CAudioParamData::save(COutputStream& stream) const {
    if (CError* err = stream.writeInt32(mItems.count())) return CError::add(err, QOR_ERR_LOC);
    for (const auto& node : mItems) {
        if (CError* err = stream.writeInt32(node.key)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = stream.writeInt32(node.value->getKind())) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = node.value->save(stream)) return CError::add(err, QOR_ERR_LOC);
    }
    return nullptr;
}

CError* CAudioParamData::load(CInputStream& stream) {
    clear();
    std::int32_t n;
    if (CError* err = stream.readInt32(n)) return CError::add(err, QOR_ERR_LOC);
    std::int64_t left = 0;
    // Refuses a count the rest of the stream cannot hold before any item is made: with 120 bytes
    // left, 10 items pass and 11 do not. A stream that cannot tell its position only gets the
    // negative check.
    if (n < 0 || (bytesLeft(stream, left) && n > left / kMinItemBytes))
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioParamData_load_CountError Invalid item count %1 encountered",
                           CString::fromInt(n));
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t index;
        std::int32_t kind;
        if (CError* err = stream.readInt32(index)) return CError::add(err, QOR_ERR_LOC);
        if (index > mCounter) mCounter = index;
        if (CError* err = stream.readInt32(kind)) return CError::add(err, QOR_ERR_LOC);
        if (kind != CAudioParamDataItem::kString && kind != CAudioParamDataItem::kRaw)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CAudioParamData_load_TypeError Unknown data type %1 encountered",
                               CString::fromInt(kind));
        CAudioParamDataItem* item = CAudioParamDataItem::create(kind);
        // Stored before its content is read, so the set already owns the item if that read fails.
        // With a repeated index the later item replaces the earlier one. After an error the items
        // read so far stay in the set.
        putItem(index, item);
        if (CError* err = item->load(stream)) return CError::add(err, QOR_ERR_LOC);
    }
    return nullptr;
}

// Rounds to the nearest index, halves away from zero: 2.5 gives 3 and -2.5 gives -3. The negated
// test also catches NaN, which fails every comparison; NaN and values outside the 32-bit range
// give 0, so the cast never overflows.
std::int32_t CAudioParamData::indexOf(double value) {
    if (!(value > -2147483648.5 && value < 2147483647.5)) return 0;
    const double rounded = value >= 0 ? std::floor(value + 0.5) : -std::floor(0.5 - value);
    return static_cast<std::int32_t>(rounded);
}

bool CAudioParamData::bytesLeft(CInputStream& stream, std::int64_t& left) {
    auto* positioned = dynamic_cast<CPosStream*>(&stream);
    if (!positioned) return false;
    std::int64_t position = 0;
    std::int64_t size = 0;
    CError* err = positioned->getPosition(position);
    if (!err) err = positioned->getSize(size);
    if (err) {
        // Only a hint: the reads that follow report their own failures.
        CError::destroy(err);
        return false;
    }
    // A position outside the stream gives no usable figure, so it is treated like a stream without
    // positions.
    if (position < 0 || size < position) return false;
    left = size - position;
    return true;
}

}  // namespace qor
