/*
 * Holds the values of one parameter as groups of elements, each element a fixed number of doubles,
 * and moves them in and out of streams. For string and raw parameters the double is an index into
 * mData, and each slot owns its own item there: it is copied when the slot is written and released
 * when the slot is replaced or cut off. The layout has to be set before values can be written or
 * loaded. Changes are checked first, then either replace the layout or write into one group.
 * Elements that a group lacks are read from the defaults, which own separate items.
 */
#include "Audio/CAudioParamStorage.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CQorMemAllocator.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {

namespace {

// Doubles one group may hold: its array stays below 2 GB.
constexpr std::int64_t kMaxGroupDoubles = INT_MAX / static_cast<std::int64_t>(sizeof(double));
// Groups a change may create. Groups stand for bands and channel copies;
// a change far beyond that comes from damaged data and would only allocate.
constexpr std::int32_t kMaxChangeGroups = 65536;
// Elements read per step when a stream cannot tell how much it holds.
constexpr std::int32_t kUntrustedElements = 4096;
// Doubles a stored change may ask to be filled with defaults before its
// first element. No stored byte backs that gap, so without a bound a few
// bytes of damaged data could demand gigabytes.
constexpr std::int64_t kMaxStoredGapDoubles = std::int64_t{1} << 20;

// Item types allow a single double per element, because that one slot holds the item's index.
bool validLayout(std::int32_t elementSize, std::int32_t dataType) {
    if (dataType == CAudioParamChange::kFloat) return elementSize >= 1;
    if (dataType == CAudioParamChange::kString || dataType == CAudioParamChange::kRaw) return elementSize == 1;
    return false;
}

// Exchanges the contents of two pool arrays, inline rooms included.
template <class T>
void swapArrays(CPoolArray<T>& a, CPoolArray<T>& b) noexcept {
    // An array whose data lies in its own inline room cannot just trade pointers, since the
    // pointer would then lead into the other object. If a is inline and b is on the heap, a takes
    // b's heap pointer, while b is pointed at its own room, which by then holds a's bytes. Both
    // flags are read before anything moves, because the pointers they depend on change below.
    const bool aInline = a.isInline();
    const bool bInline = b.isInline();
    T* aData = a.data;
    T* bData = b.data;
    unsigned char room[sizeof a.inlineRoom];
    std::memcpy(room, a.inlineRoom, sizeof room);
    std::memcpy(a.inlineRoom, b.inlineRoom, sizeof room);
    std::memcpy(b.inlineRoom, room, sizeof room);
    a.data = bInline ? a.inlineData() : bData;
    b.data = aInline ? b.inlineData() : aData;
    std::swap(a.capacity, b.capacity);
}

// Reads `count` doubles into `out`.
CError* readDoubles(CInputStream& stream, double* out, std::int32_t count) {
    if (count <= 0) return nullptr;
    // The stream format is little-endian, so on such a machine the whole block is read in one
    // call; elsewhere each double is converted by the stream.
    if constexpr (std::endian::native == std::endian::little) {
        // The byte count is an int32. Callers hold count to kMaxGroupDoubles, 268435455, which
        // makes 2147483640 bytes and still fits.
        return stream.read(out, count * static_cast<std::int32_t>(sizeof(double)));
    } else {
        for (std::int32_t i = 0; i < count; ++i)
            if (CError* err = stream.readDouble(out[i])) return err;
        return nullptr;
    }
}

CError* writeDoubles(COutputStream& stream, const double* values, std::int64_t count) {
    if (count <= 0) return nullptr;
    if constexpr (std::endian::native == std::endian::little) {
        return stream.write(values, static_cast<std::int32_t>(count * static_cast<std::int64_t>(sizeof(double))));
    } else {
        for (std::int64_t i = 0; i < count; ++i)
            if (CError* err = stream.writeDouble(values[i])) return err;
        return nullptr;
    }
}

// File and line are parameters so that QOR_ERR_LOC, expanded at the call, reports the place where
// the count was found and not this helper.
CError* countError(const char* file, std::int32_t line, std::int64_t count) {
    return CError::add(nullptr, file, line, CString::empty,
                       "@qorstr_CAudioParamStorage_load_CountError Invalid count %1 encountered in storage record.",
                       CString::fromInt64(count));
}

CError* noRoomError(const char* file, std::int32_t line, std::int64_t values) {
    return CError::add(nullptr, file, line, CString::empty,
                       "@qorstr_CAudioParamStorage_reserveElements_NoMemory Not enough memory for %1 values.",
                       CString::fromInt64(values));
}

}  // namespace

// ---- Construction and copying ----

CAudioParamStorage::CAudioParamStorage(const CAudioParamStorage& other) { assign(other); }

CAudioParamStorage& CAudioParamStorage::operator=(const CAudioParamStorage& other) {
    assign(other);
    return *this;
}

// Swapping with the newly constructed members leaves the other storage empty and without a layout.
CAudioParamStorage::CAudioParamStorage(CAudioParamStorage&& other) noexcept { swap(other); }

CAudioParamStorage& CAudioParamStorage::operator=(CAudioParamStorage&& other) noexcept {
    // Without this test a self-move would hand the contents to old and lose them when old is
    // destroyed.
    if (this != &other) {
        // The previous contents go into old and are freed at the end of the block, so the
        // moved-from storage ends up empty instead of holding them.
        CAudioParamStorage old;
        swap(old);
        swap(other);
    }
    return *this;
}

CAudioParamStorage::~CAudioParamStorage() {
    // Clearing frees the value array of every group but keeps the arrays that list the groups;
    // those are released afterwards.
    clear();
    mGroupValues.release();
    mGroupSizes.release();
    mGroupRoom.release();
    mDefaults.array.release();
}

void CAudioParamStorage::swap(CAudioParamStorage& other) noexcept {
    std::swap(mElementSize, other.mElementSize);
    std::swap(mDataType, other.mDataType);
    std::swap(mSingleGroup, other.mSingleGroup);
    std::swap(mSingleElement, other.mSingleElement);
    std::swap(mLayoutSet, other.mLayoutSet);
    // The items travel together with the values that index them, so no index has to be rewritten.
    mData.swap(other.mData);
    swapArrays(mGroupValues, other.mGroupValues);
    swapArrays(mGroupSizes, other.mGroupSizes);
    swapArrays(mGroupRoom, other.mGroupRoom);
    std::swap(mGroupCount, other.mGroupCount);
    swapArrays(mDefaults.array, other.mDefaults.array);
    std::swap(mDefaults.count, other.mDefaults.count);
}

void CAudioParamStorage::assign(const CAudioParamStorage& other) {
    if (this == &other) return;
    // Leaves no groups, so setGroupCount below creates every one of them with a null array and
    // size 0. A group whose room cannot be reserved keeps that size.
    clear();
    mElementSize = other.mElementSize;
    mDataType = other.mDataType;
    mSingleGroup = other.mSingleGroup;
    mSingleElement = other.mSingleElement;
    mLayoutSet = other.mLayoutSet;
    // Items keep their indices, so the values stay valid as they are.
    mData.assign(other.mData);
    setGroupCount(other.mGroupCount);
    for (std::int32_t g = 0; g < other.mGroupCount; ++g) {
        const std::int32_t n = other.mGroupSizes.data[g];
        if (!reserveElements(g, n)) continue;  // left empty
        if (n > 0)
            std::memcpy(mGroupValues.data[g], other.mGroupValues.data[g],
                        static_cast<std::size_t>(n) * static_cast<std::size_t>(mElementSize) * sizeof(double));
        mGroupSizes.data[g] = n;
    }
    mDefaults.array.ensure(0, other.mDefaults.count);
    if (other.mDefaults.count > 0)
        std::memcpy(mDefaults.array.data, other.mDefaults.array.data,
                    static_cast<std::size_t>(other.mDefaults.count) * sizeof(double));
    mDefaults.count = other.mDefaults.count;
}

// ---- Layout, groups and defaults ----

void CAudioParamStorage::setLayout(std::int32_t elementSize, std::int32_t dataType, bool singleGroup,
                                   bool singleElement) {
    // Values kept under another layout would be read with the wrong stride, or numbers would be
    // taken for item indices, so everything goes first.
    clear();
    mElementSize = elementSize;
    mDataType = dataType;
    mSingleGroup = singleGroup;
    mSingleElement = singleElement;
    mLayoutSet = true;
}

void CAudioParamStorage::setLayoutOf(const CAudioParamStorage& other) {
    clear();
    mElementSize = other.mElementSize;
    mDataType = other.mDataType;
    mSingleGroup = other.mSingleGroup;
    mSingleElement = other.mSingleElement;
    // Copied, not set to true: if the other storage has no layout yet, this one has none
    // afterwards and refuses ordinary changes.
    mLayoutSet = other.mLayoutSet;
}

// Empties groups, items and defaults but keeps the layout, so changes of that layout are still
// accepted. The items are not released slot by slot, because mData drops them all at once.
void CAudioParamStorage::clear() {
    freeGroups();
    mData.clear();
    mDefaults.count = 0;
}

// Frees the arrays without releasing items; clear empties mData right after. The stale pointers
// stay in the list beyond the count, and setGroupCount overwrites them with null before such a
// slot is used again.
void CAudioParamStorage::freeGroups() {
    for (std::int32_t g = 0; g < mGroupCount; ++g)
        if (mGroupValues.data[g]) CQorMemAllocator::free(mGroupValues.data[g]);
    mGroupCount = 0;
}

// Grows with empty groups, which read as the defaults, or shrinks from the last group down. A
// negative count is taken as 0.
void CAudioParamStorage::setGroupCount(std::int32_t n) {
    if (n < 0) n = 0;
    if (n == mGroupCount) return;
    if (n > mGroupCount) {
        // The count in use is passed along so that the entries of existing groups survive the
        // growth.
        mGroupValues.ensure(mGroupCount, n);
        mGroupSizes.ensure(mGroupCount, n);
        mGroupRoom.ensure(mGroupCount, n);
        for (std::int32_t g = mGroupCount; g < n; ++g) {
            // Has to be null, since reserveElements hands this pointer to realloc and a leftover
            // one would already be freed.
            mGroupValues.data[g] = nullptr;
            mGroupSizes.data[g] = 0;
            mGroupRoom.data[g] = 0;
        }
        mGroupCount = n;
        return;
    }
    while (mGroupCount > n) {
        const std::int32_t g = mGroupCount - 1;
        // The item indices live in the group's array, so the items must be released before that
        // array is freed.
        if (hasItems()) releaseItems(g, 0, mGroupSizes.data[g]);
        if (mGroupValues.data[g]) CQorMemAllocator::free(mGroupValues.data[g]);
        mGroupCount = g;
    }
}

// Makes room without changing the group's element count; the caller sets that once the slots are
// filled. On failure the old array and its room stay as they were. Success also means that the
// array exists: a request for 0 elements still allocates when the group has none.
bool CAudioParamStorage::reserveElements(std::int32_t group, std::int32_t elements) {
    std::int32_t room = mGroupRoom.data[group];
    if (elements <= room && mGroupValues.data[group]) return true;
    // Groups that grow an element at a time grow their arrays by the
    // framework rule, not by one.
    const std::int64_t grown = std::min<std::int64_t>(room + std::int64_t{room} * 10 / 16 + 1,
                                                      kMaxGroupDoubles / std::max(1, mElementSize));
    // A room of 16 grows to 16 + 10 + 1 = 27, so a request for 17 elements gets 27, while a
    // request for 40 gets exactly 40. The limit holds back the extra growth, not the request
    // itself.
    room = static_cast<std::int32_t>(std::max<std::int64_t>(elements, grown));
    const std::size_t bytes = static_cast<std::size_t>(room) * static_cast<std::size_t>(std::max(1, mElementSize)) * sizeof(double);
    auto* values = static_cast<double*>(CQorMemAllocator::realloc(mGroupValues.data[group], bytes));
    if (!values) return false;
    mGroupValues.data[group] = values;
    mGroupRoom.data[group] = room;
    return true;
}

// Releases the items of the elements from "from" up to but not including "to". The slots keep
// their old indices, so the caller has to overwrite them or cut the element count, or the same
// items would be released twice.
void CAudioParamStorage::releaseItems(std::int32_t group, std::int32_t from, std::int32_t to) {
    const double* values = mGroupValues.data[group];
    if (!values) return;
    for (std::int32_t e = from; e < to; ++e) mData.removeItem(CAudioParamData::indexOf(values[e]));
}

// Empties each group but keeps the groups, their arrays and the items of the defaults.
void CAudioParamStorage::releaseAllItems() {
    for (std::int32_t g = 0; g < mGroupCount; ++g) {
        releaseItems(g, 0, mGroupSizes.data[g]);
        mGroupSizes.data[g] = 0;
    }
}

// The count is in doubles, not in elements. Null values or a negative count leave the storage
// without defaults. In an item layout each default gets its own copy in mData, so that releasing a
// group's items cannot take a default away.
void CAudioParamStorage::setDefaults(const double* values, std::int32_t count, const CAudioParamData* source) {
    if (count < 0 || !values) count = 0;
    // Build the new list before the old one goes: the values or the items
    // may be this storage's own.
    ValueList fresh;
    fresh.array.ensure(0, count);
    if (hasItems()) {
        static const CAudioParamData kNoItems;
        // Without a source the indices are looked up in an empty set, not among this storage's own
        // items.
        const CAudioParamData& from = source ? *source : kNoItems;
        for (std::int32_t i = 0; i < count; ++i)
            fresh.array.data[i] = mData.copyItem(from, CAudioParamData::indexOf(values[i]), mDataType);
    } else if (count > 0) {
        std::memcpy(fresh.array.data, values, static_cast<std::size_t>(count) * sizeof(double));
    }
    fresh.count = count;
    // The old default items go only now, after the copies above were made, which may have been
    // taken from them.
    if (hasItems())
        for (std::int32_t i = 0; i < mDefaults.count; ++i)
            mData.removeItem(CAudioParamData::indexOf(mDefaults.array.data[i]));
    swapArrays(mDefaults.array, fresh.array);
    std::swap(mDefaults.count, fresh.count);
}

void CAudioParamStorage::setDefaultsFromList(const ValueList& list, const CAudioParamData* source) {
    setDefaults(list.array.data, list.count, source);
}

std::int32_t CAudioParamStorage::getDefaultElementCount() const {
    // An incomplete last element does not count: 5 doubles with an element size of 2 make 2
    // default elements.
    return mElementSize > 0 ? mDefaults.count / mElementSize : 0;
}

// An element outside the defaults gets element 0, so a single default serves a group of any
// length: with 3 default elements, element 7 reads the first. Null is returned only when there is
// no complete default element.
const double* CAudioParamStorage::getDefaultElement(std::int32_t element) const {
    const std::int32_t n = getDefaultElementCount();
    if (n <= 0) return nullptr;
    if (element < 0 || element >= n) element = 0;
    return mDefaults.array.data + static_cast<std::int64_t>(element) * mElementSize;
}

// ---- Reading values ----

double CAudioParamStorage::getValue(std::int32_t group, std::int32_t element, std::int32_t component) const {
    // The strict read: an element that is not stored gives 0.0, without the defaults and the
    // redirection to group 0 that readValue applies.
    if (element < 0 || element >= getElementCount(group) || component < 0 || component >= mElementSize) return 0.0;
    return mGroupValues.data[group][static_cast<std::int64_t>(element) * mElementSize + component];
}

// Looks first for the stored value, then for the default, and returns the fallback only when
// neither exists or the component is out of range.
double CAudioParamStorage::readValue(std::int32_t group, std::int32_t element, std::int32_t component,
                                     double fallback) const {
    if (!mLayoutSet || component < 0 || component >= mElementSize) return fallback;
    // Single-group and single-element parameters answer every index from their one copy, so a
    // request for group 3 reads group 0. This comes before the lookup so that both the stored
    // value and the default use the redirected index.
    if (mSingleGroup) group = 0;
    if (mSingleElement) element = 0;
    if (element >= 0 && element < getElementCount(group)) {
        return mGroupValues.data[group][static_cast<std::int64_t>(element) * mElementSize + component];
    }
    const double* def = getDefaultElement(element);
    return def ? def[component] : fallback;
}

// Describes one whole group as a change without copying it: values and items point into this
// storage and hold only until it is next modified. With truncate set and first at 0, the receiving
// group ends up exactly as long as this one.
CAudioParamChange CAudioParamStorage::makeGroupChange(std::int32_t group, void* source) const {
    CAudioParamChange change;
    change.group = group;
    change.first = 0;
    change.count = getElementCount(group);
    change.truncate = true;
    change.source = source;
    change.elementSize = mElementSize;
    change.dataType = mDataType;
    change.singleGroup = mSingleGroup;
    change.singleElement = mSingleElement;
    change.values = getGroupValues(group);
    change.data = &mData;
    return change;
}

// ---- Changes ----

bool CAudioParamStorage::acceptsChange(const CAudioParamChange& change) const {
    // The element size divides the limit at the end, so a layout with size 0 or an unknown type
    // has to be refused before that.
    if (!validLayout(change.elementSize, change.dataType)) return false;
    // A layout change brings its own layout and need not match, which is how a storage without one
    // gets its first. Any other change must agree in all four layout fields, because its values
    // are copied without conversion.
    if (change.group != CAudioParamChange::kLayoutGroup) {
        if (!mLayoutSet || !change.sameLayout(mElementSize, mDataType, mSingleGroup, mSingleElement)) return false;
        if (change.group < 0 || change.group >= kMaxChangeGroups) return false;
    }
    if (change.first < 0 || change.count < 0) return false;
    if (change.count > 0 && !change.values) return false;
    // Added in 64 bits, since first and count may each be close to the int32 limit. With an
    // element size of 2 the end may be at most 134217727 elements, which lets writeChange
    // calculate in int32.
    const std::int64_t end = static_cast<std::int64_t>(change.first) + change.count;
    return end <= kMaxGroupDoubles / change.elementSize;
}

void CAudioParamStorage::applyChange(const CAudioParamChange& change) {
    // A refused change is dropped without a report; a caller that needs to know asks acceptsChange
    // itself.
    if (!acceptsChange(change)) return;
    if (change.group == CAudioParamChange::kLayoutGroup)
        applyLayoutChange(change);
    else
        writeChange(change);
}

// Takes over the change's layout and uses its values twice, as the new defaults and as the content
// of group 0. Everything stored before is lost.
void CAudioParamStorage::applyLayoutChange(const CAudioParamChange& change) {
    // The layout change clears this storage first, so values and items that
    // live here are copied out before.
    const std::int32_t n = change.count * change.elementSize;
    CPoolArray<double> values;
    values.reserve(std::max(n, 1));
    if (n > 0) std::memcpy(values.data, change.values, static_cast<std::size_t>(n) * sizeof(double));
    CAudioParamData ownItems;
    const CAudioParamData* items = change.data;
    if (items == &mData) {
        // Moved out, not copied: setLayout empties mData, while both the defaults and the group
        // still have to copy their items from this set.
        ownItems.swap(mData);
        items = &ownItems;
    }
    setLayout(change.elementSize, change.dataType, change.singleGroup, change.singleElement);
    setDefaults(values.data, n, items);
    // The change's first element is kept. With first 2 and count 1 the value becomes the only
    // default element, elements 0 and 1 are filled from it, and element 2 is written, so all three
    // hold the same value.
    CAudioParamChange first = change;
    first.group = 0;
    first.values = values.data;
    first.data = items;
    writeChange(first);
}

// Expects a change that acceptsChange let through, so the sizes below fit in int32 and the layout
// matches. After the short path for values already in place, the order matters: secure the source,
// make room, fill the gap, copy new items, release old ones, then write.
void CAudioParamStorage::writeChange(const CAudioParamChange& change) {
    const std::int32_t g = change.group;
    const std::int32_t first = change.first;
    const std::int32_t count = change.count;
    const std::int32_t es = mElementSize;
    const std::int32_t end = first + count;
    const std::int32_t valueCount = count * es;

    // Elements the group holds already, the usual automation point: nothing
    // grows or moves, so values from this storage itself need no copy.
    if (!hasItems() && g < mGroupCount && end <= mGroupSizes.data[g]) {
        // In a group of 8, first 2 and count 3 leave 5 elements with truncate and all 8 without
        // it.
        if (change.truncate) mGroupSizes.data[g] = end;
        // The change may come from the same group, shifted by some elements, so the two ranges can
        // overlap and memcpy would not do.
        if (valueCount > 0)
            std::memmove(mGroupValues.data[g] + static_cast<std::int64_t>(first) * es, change.values,
                         static_cast<std::size_t>(valueCount) * sizeof(double));
        return;
    }

    // The values may point into this storage (a group written back into
    // itself), where growing arrays would move them: take a copy first.
    const double* source = change.values;
    CPoolArray<double> local;
    if (valueCount > 0) {
        // std::less orders pointers of unrelated arrays too, where the built-in comparison gives
        // no defined answer. It is enough to test where the values start.
        const auto inside = [source](const void* block, std::int64_t doubles) {
            const auto* begin = static_cast<const double*>(block);
            return block && std::less_equal<const double*>()(begin, source) &&
                   std::less<const double*>()(source, begin + doubles);
        };
        bool aliased = inside(mDefaults.array.data, mDefaults.array.capacity);
        // Tests the whole room and not just the elements in use, because growing moves the entire
        // block.
        for (std::int32_t i = 0; i < mGroupCount && !aliased; ++i)
            aliased = inside(mGroupValues.data[i], static_cast<std::int64_t>(mGroupRoom.data[i]) * es);
        if (aliased) {
            local.reserve(valueCount);
            std::memcpy(local.data, source, static_cast<std::size_t>(valueCount) * sizeof(double));
            source = local.data;
        }
    }

    // Groups skipped on the way are created empty: writing group 3 into a storage with one group
    // adds groups 1 and 2 without elements, and they read as the defaults.
    if (g >= mGroupCount) setGroupCount(g + 1);
    std::int32_t n = mGroupSizes.data[g];
    // Room first: a change the heap has no room for is dropped whole.
    if (n < end && !reserveElements(g, end)) return;

    // Elements between the group's end and the first written one take their defaults.
    if (first > n) {
        double* values = mGroupValues.data[g];
        // With 2 elements stored and first 5, elements 2, 3 and 4 are filled here.
        for (std::int32_t e = n; e < first; ++e) {
            const double* def = getDefaultElement(e);
            double* slot = values + static_cast<std::int64_t>(e) * es;
            // Each filled slot gets its own copy of the default item. If it shared the default's
            // index, replacing the element later would release the default along with it.
            if (hasItems())
                slot[0] = mData.copyItem(mData, def ? CAudioParamData::indexOf(def[0]) : 0, mDataType);
            else if (def)
                std::memcpy(slot, def, static_cast<std::size_t>(es) * sizeof(double));
            else
                std::fill(slot, slot + es, 0.0);
        }
        // The filled elements now count as stored, so the release and the size step below start
        // from the new end.
        mGroupSizes.data[g] = first;
        n = first;
    }

    // New items are copied before the replaced ones are released: the
    // change's items may be this storage's own.
    CPoolArray<double> indices;
    if (hasItems() && count > 0) {
        static const CAudioParamData kNoItems;
        const CAudioParamData& from = change.data ? *change.data : kNoItems;
        // One index per element is enough, as item layouts have an element size of 1.
        indices.reserve(count);
        for (std::int32_t i = 0; i < count; ++i)
            indices.data[i] = mData.copyItem(from, CAudioParamData::indexOf(source[i]), mDataType);
        source = indices.data;
    }
    // With 6 elements, first 2 and count 2, truncate releases elements 2 to 5, otherwise only 2
    // and 3, which are about to be overwritten. Elements beyond the old end n have no items yet.
    if (hasItems()) releaseItems(g, first, change.truncate ? n : std::min(end, n));

    // The element count grows when the change reaches past the end and shrinks only with truncate;
    // the room stays as it is for later growth.
    if (n < end) {
        mGroupSizes.data[g] = end;
    } else if (change.truncate) {
        mGroupSizes.data[g] = end;
    }
    // By now the source is outside the group's array, either in a local copy or in the caller's
    // memory, so the ranges cannot overlap.
    if (valueCount > 0)
        std::memcpy(mGroupValues.data[g] + static_cast<std::int64_t>(first) * es, source,
                    static_cast<std::size_t>(valueCount) * sizeof(double));
}

// ---- Storage record ----

CError* CAudioParamStorage::save(COutputStream& stream, std::int32_t group) const {
    // A negative group writes all groups. A single group makes a record with a group count of 1,
    // so load puts it into group 0 whatever its number was here.
    const bool all = group < 0;
    const std::int32_t written = all ? mGroupCount : 1;
    // The head holds version, element size, data type and group count; load reads them in this
    // order and compares the first three before it touches the groups.
    if (CError* err = stream.writeInt32(kRecordVersion)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.writeInt32(mElementSize)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.writeInt32(mDataType)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.writeInt32(written)) return CError::add(err, QOR_ERR_LOC);
    if (!hasItems()) {
        for (std::int32_t i = 0; i < written; ++i) {
            const std::int32_t g = all ? i : group;
            const std::int32_t n = getElementCount(g);
            if (CError* err = stream.writeInt32(n)) return CError::add(err, QOR_ERR_LOC);
            if (CError* err = writeDoubles(stream, getGroupValues(g), static_cast<std::int64_t>(n) * mElementSize))
                return CError::add(err, QOR_ERR_LOC);
        }
        return nullptr;
    }
    // The items are renumbered 1, 2, 3 ... in writing order, and their set
    // goes ahead of the groups that refer to them.
    CAudioParamData items;
    // The new indices arise while the groups are walked, but the item set must come first in the
    // stream, so the groups wait in a buffer.
    CWriteSeqBuffer groups;
    CError* bufferErr = nullptr;
    for (std::int32_t i = 0; i < written && !bufferErr; ++i) {
        const std::int32_t g = all ? i : group;
        const std::int32_t n = getElementCount(g);
        bufferErr = groups.writeInt32(n);
        const double* values = getGroupValues(g);
        for (std::int32_t e = 0; e < n && !bufferErr; ++e)
            bufferErr = groups.writeInt32(items.copyItem(mData, CAudioParamData::indexOf(values[e]), mDataType));
    }
    if (bufferErr) CError::printAndDestroy(CError::add(bufferErr, QOR_ERR_LOC));
    if (CError* err = items.save(stream)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = groups.writeTo(stream)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

// Reads a record into the layout already set; the defaults stay. Nothing is rolled back on an
// error: groups read up to that point remain changed.
CError* CAudioParamStorage::load(CInputStream& stream) {
    // The old items are released while their indices are still in the slots, because the loader
    // overwrites those slots without looking at them.
    if (hasItems()) releaseAllItems();
    std::int32_t version;
    if (CError* err = stream.readInt32(version)) return CError::add(err, QOR_ERR_LOC);
    if (version != kRecordVersion)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioParamStorage_load_VersionError Unsupported data set version %1.",
                           CString::fromInt(version));
    std::int32_t elementSize;
    std::int32_t dataType;
    if (CError* err = stream.readInt32(elementSize)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.readInt32(dataType)) return CError::add(err, QOR_ERR_LOC);
    // The record has to match the layout of this storage, since nothing converts between element
    // sizes or types.
    if (elementSize != mElementSize || dataType != mDataType || !validLayout(elementSize, dataType))
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioParamStorage_load_FormatError Unsupported storage format (esize=%1, "
                           "dtype=%2; should be: esize=%3, dtype=%4).",
                           CString::fromInt(elementSize), CString::fromInt(dataType), CString::fromInt(mElementSize),
                           CString::fromInt(mDataType));
    std::int32_t groups;
    if (CError* err = stream.readInt32(groups)) return CError::add(err, QOR_ERR_LOC);
    std::int64_t left = 0;
    // Tells whether the stream knows its remaining size. If it does, the group count is measured
    // against it: 100 bytes left allow at most 25 groups of 4 bytes each. If not, the fixed group
    // limit applies, so a damaged count cannot cause a huge allocation.
    const bool known = CAudioParamData::bytesLeft(stream, left);
    // Every group stores at least its element count.
    if (groups < 0 || (known && groups > left / 4) || (!known && groups > kMaxChangeGroups))
        return CError::add(countError(QOR_ERR_LOC, groups), QOR_ERR_LOC);
    // Groups that stay keep their arrays, which the loaders fill again without allocating when
    // there is enough room.
    setGroupCount(groups);
    CError* err = hasItems() ? loadItemGroups(stream, groups) : loadFloatGroups(stream, groups);
    if (err) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CAudioParamStorage::loadFloatGroups(CInputStream& stream, std::int32_t groups) {
    const std::int32_t es = mElementSize;
    for (std::int32_t g = 0; g < groups; ++g) {
        std::int32_t n;
        if (CError* err = stream.readInt32(n)) return CError::add(err, QOR_ERR_LOC);
        std::int64_t left = 0;
        const bool known = CAudioParamData::bytesLeft(stream, left);
        // Multiplied in 64 bits, so a damaged count cannot wrap around and slip past the checks. A
        // count of 1000 with an element size of 2 needs 16000 bytes in the stream.
        const std::int64_t doubles = static_cast<std::int64_t>(n) * es;
        if (n < 0 || doubles > kMaxGroupDoubles ||
            (known && doubles * static_cast<std::int64_t>(sizeof(double)) > left))
            return CError::add(countError(QOR_ERR_LOC, n), QOR_ERR_LOC);
        // The element count follows the data that has really been read, so an error in the middle
        // leaves no slot counted that was not filled.
        mGroupSizes.data[g] = 0;
        // Without a known size the array grows with the data that arrives.
        std::int32_t have = 0;
        while (have < n) {
            // For 10000 elements from a stream of unknown size the steps end at 4096, 8192 and
            // 10000; with a known size a single step reads them all.
            const auto next = static_cast<std::int32_t>(
                known ? n : std::min<std::int64_t>(n, std::max<std::int64_t>(std::int64_t{have} * 2, kUntrustedElements)));
            if (!reserveElements(g, next))
                return CError::add(noRoomError(QOR_ERR_LOC, std::int64_t{next} * es), QOR_ERR_LOC);
            if (CError* err = readDoubles(stream, mGroupValues.data[g] + static_cast<std::int64_t>(have) * es,
                                          (next - have) * es))
                return CError::add(err, QOR_ERR_LOC);
            have = next;
            mGroupSizes.data[g] = have;
        }
    }
    return nullptr;
}

CError* CAudioParamStorage::loadItemGroups(CInputStream& stream, std::int32_t groups) {
    // The record's items go into a separate set and are copied over one by one, because their
    // numbering starts afresh and could clash with items that mData already holds for the
    // defaults.
    CAudioParamData items;
    if (CError* err = items.load(stream)) return CError::add(err, QOR_ERR_LOC);
    for (std::int32_t g = 0; g < groups; ++g) {
        std::int32_t n;
        if (CError* err = stream.readInt32(n)) return CError::add(err, QOR_ERR_LOC);
        std::int64_t left = 0;
        const bool known = CAudioParamData::bytesLeft(stream, left);
        // Each element is stored as a 4-byte index, so the remaining bytes limit the count.
        if (n < 0 || (known && n > left / 4)) return CError::add(countError(QOR_ERR_LOC, n), QOR_ERR_LOC);
        mGroupSizes.data[g] = 0;
        for (std::int32_t e = 0; e < n; ++e) {
            std::int32_t index;
            if (CError* err = stream.readInt32(index)) return CError::add(err, QOR_ERR_LOC);
            // An index that is not in the record's item set is refused, so that every slot loaded
            // here refers to an item that exists.
            if (!items.contains(index))
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   "@qorstr_CAudioParamStorage_load_ItemError Unknown item index %1 encountered in "
                                   "storage record.",
                                   CString::fromInt(index));
            // With a known size the first element reserves the whole group. Otherwise the room
            // grows as indices arrive, by the steps of reserveElements.
            const std::int32_t want = known ? n : e + 1;
            if ((e >= mGroupRoom.data[g] || !mGroupValues.data[g]) && !reserveElements(g, want))
                return CError::add(noRoomError(QOR_ERR_LOC, want), QOR_ERR_LOC);
            mGroupValues.data[g][e] = mData.copyItem(items, index, mDataType);
            // Counted at once, so that after a later error the items copied so far still belong to
            // counted slots and are released with them.
            mGroupSizes.data[g] = e + 1;
        }
    }
    return nullptr;
}

// ---- Change record ----

CError* CAudioParamStorage::saveChange(const CAudioParamChange& change, COutputStream& stream) {
    // loadChange reads these eight fields back by position, so both functions have to change
    // together. The change's source is not stored.
    const std::int32_t head[8] = {change.group,       change.first,    change.count,
                                  change.truncate ? 1 : 0, change.elementSize, change.dataType,
                                  change.singleGroup ? 1 : 0, change.singleElement ? 1 : 0};
    for (const std::int32_t field : head)
        if (CError* err = stream.writeInt32(field)) return CError::add(err, QOR_ERR_LOC);
    // The head keeps the count as it was given; a negative one just writes no values, and
    // loadChange takes it as 0.
    const std::int32_t count = std::max(change.count, 0);
    if (!change.hasItems()) {
        const std::int64_t n = change.values ? static_cast<std::int64_t>(count) * std::max(change.elementSize, 0) : 0;
        if (CError* err = writeDoubles(stream, change.values, n)) return CError::add(err, QOR_ERR_LOC);
        return nullptr;
    }
    // Indices 1 … count in element order, then exactly those items.
    static const CAudioParamData kNoItems;
    const CAudioParamData& from = change.data ? *change.data : kNoItems;
    CAudioParamData items;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t index = change.values ? CAudioParamData::indexOf(change.values[i]) : 0;
        // Here the indices come ahead of the item set, the reverse of save, so they can go
        // straight to the stream while the set is still being built.
        if (CError* err = stream.writeInt32(items.copyItem(from, index, change.dataType)))
            return CError::add(err, QOR_ERR_LOC);
    }
    if (CError* err = items.save(stream)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

// Fills the change from a saveChange record, with the values and items kept in the holder. The
// change only points there, so the holder must outlive its use and must not be loaded again
// meanwhile. Whether the change suits a particular storage is left to acceptsChange.
CError* CAudioParamStorage::loadChange(CAudioParamChange::Holder& holder, CInputStream& stream,
                                       CAudioParamChange& change, void* source) {
    std::int32_t head[8];
    for (std::int32_t& field : head)
        if (CError* err = stream.readInt32(field)) return CError::add(err, QOR_ERR_LOC);
    change.group = head[0];
    change.first = head[1];
    change.count = head[2];
    change.truncate = head[3] != 0;
    change.elementSize = head[4];
    change.dataType = head[5];
    change.singleGroup = head[6] != 0;
    change.singleElement = head[7] != 0;
    change.source = source;
    change.values = nullptr;
    change.data = &holder.data;
    // A holder may be reused, and items from the change it held before must not mix with the new
    // ones.
    holder.data.clear();
    // Nothing writes a negative count; such a change carries no values.
    if (change.count < 0) change.count = 0;
    const bool items = change.hasItems();
    // A type other than float has to be an item type with an element size of 1. A float change
    // with element size 0 gets through without values, and acceptsChange refuses it later.
    if (change.elementSize < 0 || (change.dataType != CAudioParamChange::kFloat && (!items || change.elementSize != 1)))
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioParamStorage_loadChange_FormatError Unsupported change format (esize=%1, "
                           "dtype=%2).",
                           CString::fromInt(change.elementSize), CString::fromInt(change.dataType));
    // The limit is 1048576 doubles of gap, so with an element size of 4 the first element may be
    // at most 262144.
    if (change.first < 0 || static_cast<std::int64_t>(change.first) * change.elementSize > kMaxStoredGapDoubles)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioParamStorage_loadChange_RangeError Invalid first element %1 encountered in "
                           "change record.",
                           CString::fromInt(change.first));
    // For item types this is the number of 4-byte indices, otherwise the number of 8-byte doubles;
    // the check against the remaining bytes uses the matching size.
    const std::int64_t n = static_cast<std::int64_t>(change.count) * change.elementSize;
    std::int64_t left = 0;
    const bool known = CAudioParamData::bytesLeft(stream, left);
    if (n > kMaxGroupDoubles || (known && n * (items ? 4 : static_cast<std::int64_t>(sizeof(double))) > left))
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioParamStorage_loadChange_CountError Invalid count %1 encountered in change "
                           "record.",
                           CString::fromInt(change.count));
    const auto count = static_cast<std::int32_t>(n);
    // Even without elements an item change carries its item set, which has to be read so that the
    // stream ends up behind the record. The values stay null.
    if (count == 0) {
        if (items)
            if (CError* err = holder.data.load(stream)) return CError::add(err, QOR_ERR_LOC);
        return nullptr;
    }
    // Without a known size the buffer grows with the data that arrives.
    std::int32_t have = 0;
    while (have < count) {
        const auto next = static_cast<std::int32_t>(
            known ? count
                  : std::min<std::int64_t>(count, std::max<std::int64_t>(std::int64_t{have} * 2, kUntrustedElements)));
        // The buffer grows only when it is too small, so a holder used for one change after
        // another rarely allocates.
        if (holder.values.capacity < next) holder.values.reserve(next);
        if (items) {
            for (std::int32_t i = have; i < next; ++i) {
                std::int32_t index;
                if (CError* err = stream.readInt32(index)) return CError::add(err, QOR_ERR_LOC);
                // A double represents every int32 exactly, so the index survives being stored as a
                // value.
                holder.values.data[i] = index;
            }
        } else if (CError* err = readDoubles(stream, holder.values.data + have, next - have)) {
            return CError::add(err, QOR_ERR_LOC);
        }
        have = next;
    }
    if (items)
        if (CError* err = holder.data.load(stream)) return CError::add(err, QOR_ERR_LOC);
    // Set last, so that after an error the values are still null, and acceptsChange refuses a
    // change that has a count but no values.
    change.values = holder.values.data;
    return nullptr;
}

// ---- Definitions ----

CError* CAudioParamStorage::parseDefValues(const CString& text, const CAudioParamInfo& info) {
    // Replaces the layout with that of the definition and drops everything stored so far, even
    // when the text turns out to be empty.
    setLayout(info.elementSize, info.dataType, info.isSingleGroup, info.isSingleElement);
    const std::int32_t es = mElementSize;
    const std::int32_t length = text.length();
    // No text, no groups: the definition reports that it has no defaults.
    if (length == 0) return nullptr;
    // With an element size of 2, "1 2,3 4;5 6" gives group 0 the elements {1, 2} and {3, 4} and
    // group 1 the element {5, 6}.
    std::int32_t group = 0;
    std::int32_t element = 0;
    std::int32_t component = 0;
    std::int32_t tokenStart = 0;
    // Runs one position past the text, so the last token is closed by the same steps as the
    // others.
    for (std::int32_t pos = 0; pos <= length; ++pos) {
        const std::int32_t c = pos < length ? text[pos] : 0;
        const bool atEnd = pos == length;
        const bool endsElement = atEnd || c == ',' || c == ';';
        // A blank separates components only when an element has several. With one component it
        // stays in the token, so the string "Low Cut" remains whole.
        if (!endsElement && !(c == ' ' && es > 1)) continue;

        const CString token(text, tokenStart, pos - tokenStart);
        // Catches elements with too many components: in "1 2 3" with an element size of 2, the
        // third token would be component 2.
        if (component >= es || !validLayout(es, mDataType))
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CAudioParamStorage_parseDefValues_Error Default values parsing error.");
        double value = 0.0;
        if (mDataType == kFloat) {
            // The text is read by the converter of its component. A component without one counts
            // as a parsing error, because ok then stays false.
            const CAudioParamConverter* converter = info.getConverter(component);
            bool ok = false;
            if (converter) value = converter->textToValue(info, component, token, &ok);
            if (!ok)
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   "@qorstr_CAudioParamStorage_parseDefValues_Error Default values parsing error.");
        } else if (mDataType == kString) {
            value = mData.addString(token);
        } else {
            // Raw data has no text form here: the token only counts as an element and its text is
            // ignored.
            value = mData.addEmptyRaw();
        }
        // Group and element advance by one per separator, so a single new group or element is
        // enough for each token.
        if (group == mGroupCount) setGroupCount(group + 1);
        if (element == mGroupSizes.data[group]) {
            if (!reserveElements(group, element + 1))
                return CError::add(noRoomError(QOR_ERR_LOC, std::int64_t{element + 1} * es), QOR_ERR_LOC);
            // The whole element is zeroed as soon as its first component arrives, because the
            // count includes it before the other components are read.
            std::fill_n(mGroupValues.data[group] + static_cast<std::int64_t>(element) * es, es, 0.0);
            mGroupSizes.data[group] = element + 1;
        }
        mGroupValues.data[group][static_cast<std::int64_t>(element) * es + component] = value;

        // Catches elements with too few components: "1 2,3" with an element size of 2 fails at
        // position 5, the end of the text.
        if (endsElement && component != es - 1)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CAudioParamStorage_parseDefValues_NoElements Not enough default elements at "
                               "pos %1.",
                               CString::fromInt(pos));
        if (atEnd) break;
        if (c == ',') {
            ++element;
            component = 0;
        } else if (c == ';') {
            ++group;
            element = 0;
            component = 0;
        } else {
            ++component;
        }
        tokenStart = pos + 1;
    }
    // Group 0 also becomes the defaults, which serve groups and elements the text does not
    // mention. Source and target are the same item set; setDefaults copies the items, so group and
    // defaults do not share any.
    if (mGroupCount > 0) setDefaults(getGroupValues(0), getElementCount(0) * es, &mData);
    return nullptr;
}

// Forces the stored values of each component into its range; the defaults are left alone.
void CAudioParamStorage::clampToRange(const CAudioParamInfo& info) {
    const std::int32_t es = mElementSize;
    for (std::int32_t c = 0; c < es; ++c) {
        // For item types the values are indices, so they are kept between 0 and the highest item
        // index instead of the parameter's range.
        double lo = hasItems() ? 0.0 : info.getMinValue(c);
        double hi = hasItems() ? kMaxItemIndex : info.getMaxValue(c);
        // A definition may give its limits in descending order, and the tests below need the lower
        // one in lo.
        if (lo > hi) std::swap(lo, hi);
        for (std::int32_t g = 0; g < mGroupCount; ++g) {
            double* values = mGroupValues.data[g];
            const std::int32_t n = mGroupSizes.data[g];
            for (std::int32_t e = 0; e < n; ++e) {
                // NaN makes every comparison false, so the negated test below catches it and sets
                // lo; a plain "v < lo" would let it pass both tests.
                double& v = values[static_cast<std::int64_t>(e) * es + c];
                // A value that is no number (a damaged record) must not reach the signal path.
                if (!(v >= lo)) v = lo;
                else if (v > hi) v = hi;
            }
        }
    }
}

// Rebuilds the storage from the definition's default values. A group or element of -1 means all.
void CAudioParamStorage::resetFromDef(const CAudioParamInfo& info, std::int32_t group, std::int32_t element) {
    const CAudioParamStorage& defaults = info.defaultValues;
    // Setting the layout would empty the very values that are to be copied.
    if (&defaults == this) return;
    // Clears the whole storage even when one group is asked for, so groups that are not picked end
    // up without stored elements and read as the defaults set next.
    setLayout(info.elementSize, info.dataType, info.isSingleGroup, info.isSingleElement);
    setDefaults(defaults.getGroupValues(0), defaults.getElementCount(0) * info.elementSize, &defaults.getData());
    // Starting with the highest group lets the first write create all lower groups at once; the
    // later writes find theirs in place.
    for (std::int32_t g = defaults.getGroupCount() - 1; g >= 0; --g) {
        if (group != -1 && group != g) continue;
        const std::int32_t n = defaults.getElementCount(g);
        CAudioParamChange change;
        change.group = g;
        change.first = 0;
        change.truncate = true;
        // Element 3 of 8 stores elements 0 to 3, because the change starts at 0; the ones after it
        // read from the defaults. An element outside the group copies the whole group.
        change.count = element != -1 && element >= 0 && element < n ? element + 1 : n;
        change.elementSize = info.elementSize;
        change.dataType = info.dataType;
        change.singleGroup = info.isSingleGroup;
        change.singleElement = info.isSingleElement;
        change.values = defaults.getGroupValues(g);
        // The items are copied into this storage when the change is applied, so the definition's
        // own set stays untouched.
        change.data = &defaults.getData();
        applyChange(change);
    }
}

}  // namespace qor
