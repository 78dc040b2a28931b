/*
 * Owns an ordered array of heap-allocated presets and copies, sorts, reads and writes it. The
 * slots below mCount hold live presets, and resize, append and removePreset keep the count and the
 * pointers in step. The record functions handle the bank's name and count and leave the rest to
 * the presets themselves. Loading reuses the presets already in the bank and overwrites them in
 * place.
 */
#include "Audio/CAudioPresetBank.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Audio/CAudioParamData.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputStream.h"
#include "Core/CResourceReader.h"

namespace qor {

namespace {

// Smallest stored preset: an empty name and a zero entry count.
constexpr std::int64_t kMinPresetBytes = 8;
// Presets made ahead per step when a stream cannot tell how much it holds.
constexpr std::int32_t kUntrustedPresets = 64;

}  // namespace

// mCount is still 0 here, so the resize(0) in copyPresets has nothing to delete.
CAudioPresetBank::CAudioPresetBank(const CAudioPresetBank& other) : CCheckedObject(), mName(other.mName) {
    copyPresets(other);
}

CAudioPresetBank& CAudioPresetBank::operator=(const CAudioPresetBank& other) {
    if (this != &other) {
        mName = other.mName;
        copyPresets(other);
    }
    return *this;
}

CAudioPresetBank::~CAudioPresetBank() {
    // The array holds plain pointers, so the presets must be deleted before its storage is given
    // up.
    resize(0);
    mPresets.release();
}

CAudioPreset* CAudioPresetBank::getPreset(std::int32_t index) const {
    return index >= 0 && index < mCount ? mPresets.data[index] : nullptr;
}

// Presets that stay keep their address and content. Going from 5 to 3 deletes slot 4, then slot 3.
void CAudioPresetBank::resize(std::int32_t n) {
    if (n < 0) n = 0;
    while (mCount > n) delete mPresets.data[--mCount];
    if (n > mCount) {
        mPresets.ensure(mCount, n);
        while (mCount < n) mPresets.data[mCount++] = new CAudioPreset();
    }
}

void CAudioPresetBank::append(CAudioPreset* preset) {
    // Room is made before the pointer is stored; from then on the bank deletes the preset.
    mPresets.ensure(mCount, mCount + 1);
    mPresets.data[mCount++] = preset;
}

CAudioPreset* CAudioPresetBank::appendCopy(const CAudioPreset& preset) {
    auto* copy = new CAudioPreset(preset);
    append(copy);
    return copy;
}

CAudioPreset* CAudioPresetBank::addPreset() {
    auto* preset = new CAudioPreset();
    append(preset);
    return preset;
}

void CAudioPresetBank::removePreset(std::int32_t index) {
    if (index < 0 || index >= mCount) return;
    delete mPresets.data[index];
    // Closes the gap and keeps the order: removing 1 of 4 moves slots 2 and 3 to 1 and 2.
    for (std::int32_t i = index + 1; i < mCount; ++i) mPresets.data[i - 1] = mPresets.data[i];
    --mCount;
}

void CAudioPresetBank::copyPresets(const CAudioPresetBank& other) {
    // Without this test, resize(0) would delete the very presets that are to be copied.
    if (this == &other) return;
    resize(0);
    mPresets.ensure(0, other.mCount);
    for (std::int32_t i = 0; i < other.mCount; ++i) appendCopy(*other.mPresets.data[i]);
}

// The lower-case keys are made once per preset rather than in each comparison. std::sort is not
// stable, so names that differ only in case may come out in either order.
void CAudioPresetBank::copySorted(CAudioPresetBank& destination) const {
    struct Keyed {
        CString key;
        const CAudioPreset* preset;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<std::size_t>(mCount));
    for (std::int32_t i = 0; i < mCount; ++i) keyed.push_back({mPresets.data[i]->getName().toLower(), mPresets.data[i]});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key.compare(b.key) < 0; });
    // Built aside first: the destination may be this bank.
    CAudioPresetBank sorted(mName);
    sorted.mPresets.ensure(0, mCount);
    for (const Keyed& k : keyed) sorted.appendCopy(*k.preset);
    // From here the old presets may be gone, and with them the pointers in keyed, when the
    // destination is this bank; the copies in sorted are all that is used.
    destination.resize(0);
    destination.mName = sorted.mName;
    for (std::int32_t i = 0; i < sorted.mCount; ++i) destination.append(sorted.mPresets.data[i]);
    // The destination owns the copies now; a zero count keeps the destructor of sorted from
    // deleting them.
    sorted.mCount = 0;
}

CError* CAudioPresetBank::save(COutputStream& stream) const {
    if (CError* err = stream.writeString(mName)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.writeInt32(mCount)) return CError::add(err, QOR_ERR_LOC);
    for (std::int32_t i = 0; i < mCount; ++i)
        if (CError* err = mPresets.data[i]->save(stream)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

// A failure while reading the presets leaves the new name and those read so far; later slots keep
// what they held.
CError* CAudioPresetBank::load(CInputStream& stream, bool deferEntries) {
    if (CError* err = stream.readString(mName)) return CError::add(err, QOR_ERR_LOC);
    std::int32_t n;
    if (CError* err = stream.readInt32(n)) return CError::add(err, QOR_ERR_LOC);
    std::int64_t left = 0;
    const bool known = CAudioParamData::bytesLeft(stream, left);
    if (n < 0 || (known && n > left / kMinPresetBytes))
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioPresetBank_load_CountError Invalid preset count %1 in bank record.",
                           CString::fromInt(n));
    // Without a known size the list grows with the presets that arrive.
    resize(known ? n : std::min(n, std::max(mCount, kUntrustedPresets)));
    for (std::int32_t i = 0; i < n; ++i) {
        // Grows by doubling, so a false count costs little memory before the stream runs out.
        // Starting from an empty bank with n = 200, the size goes 64, 128, 200. The 64-bit
        // arithmetic keeps the doubling from overflowing.
        if (i == mCount)
            resize(static_cast<std::int32_t>(
                std::min<std::int64_t>(n, std::max<std::int64_t>(std::int64_t{mCount} * 2, kUntrustedPresets))));
        // Slot i exists at this point, either from before or from the resize above.
        if (CError* err = mPresets.data[i]->load(stream, deferEntries)) return CError::add(err, QOR_ERR_LOC);
    }
    return nullptr;
}

CError* CAudioPresetBank::loadResource(const CString& name) {
    CResourceReader reader;
    if (CError* err = reader.open(name)) return CError::add(err, QOR_ERR_LOC);
    CByteBuffer block;
    if (CError* err = reader.readCompressedData(block, kBlockId)) return CError::add(err, QOR_ERR_LOC);
    CMemoryReader memory(block.data(), block.size());
    if (CError* err = load(memory)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor
