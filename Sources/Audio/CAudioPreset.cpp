/*
 * Keeps a preset as a name and its parameter blocks, and reads and writes the preset record. The
 * blocks are held in one of two forms: decoded in the map, or packed as the record bytes they
 * arrived in. load asks takePacked to check such bytes and falls back to decoding when it refuses.
 * Looking up or changing an entry first runs unpack, which empties the packed form into the map,
 * even from const methods, while save writes whichever form is present.
 */
#include "Audio/CAudioPreset.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Audio/CAudioParamData.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputStream.h"
#include "Core/CResourceReader.h"

namespace qor {

namespace {

// Smallest stored entry: an empty name and an empty block.
constexpr std::int64_t kMinEntryBytes = 8;

// Built byte by byte, so the result depends on neither host byte order nor alignment: 05 00 00 00
// gives 5, FF FF FF FF gives -1. The caller makes sure that four bytes are there.
std::int32_t int32At(const unsigned char* at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                                     static_cast<std::uint32_t>(at[2]) << 16 |
                                     static_cast<std::uint32_t>(at[3]) << 24);
}

}  // namespace

CAudioPreset::~CAudioPreset() = default;

// The pointer leads into the map, so it must not be kept past a change that drops the entry.
const CByteBuffer* CAudioPreset::findEntry(const CString& paramName) const {
    unpack();
    const EntryMap::Node* node = mEntries.find(paramName);
    return node ? &node->value : nullptr;
}

CByteBuffer& CAudioPreset::setEntry(const CString& paramName) {
    unpack();
    return mEntries.findOrInsert(paramName)->value;
}

void CAudioPreset::unpackSlow() const {
    // The bytes and count are taken out before decoding starts, so mPacked is empty by the time
    // the map fills and a later unpack does not decode them a second time.
    CByteBuffer packed(std::move(mPacked));
    const std::int32_t n = mPackedCount;
    mPacked.alloc(0);
    mPackedCount = 0;
    CMemoryReader reader(packed.data(), packed.size());
    CString paramName;
    for (std::int32_t i = 0; i < n; ++i) {
        CError* err = reader.readString(paramName);
        if (!err) err = reader.readDataBlock(mEntries.findOrInsert(paramName)->value);
        if (err) {
            // The records were checked at load: only storage can fail here.
            CError::destroy(err);
            return;
        }
    }
}

void CAudioPreset::dropPacked() {
    mPacked.alloc(0);
    mPackedCount = 0;
}

// Checks the records with its own pointer and leaves the reader where it is, so after a refusal
// load can decode from the same place.
bool CAudioPreset::takePacked(CInputStream& stream, std::int32_t n) {
    auto* memory = dynamic_cast<CMemoryReader*>(&stream);
    if (!memory) return false;
    const unsigned char* const start = memory->data() + memory->position();
    const unsigned char* const end = memory->data() + memory->size();
    const unsigned char* at = start;
    const unsigned char* lastName = nullptr;
    std::int32_t lastLength = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        // The room left is compared as a difference, so a huge stored length cannot push the
        // pointer past the end before the test.
        if (end - at < 4) return false;
        const std::int32_t length = int32At(at);
        at += 4;
        if (length < 0 || length > CInputStream::kMaxStringBytes || end - at < length) return false;
        // ASCII without 0 reads back and writes out byte for byte, and the
        // map orders such keys as memcmp does: only then is the record
        // exactly what save would write.
        for (std::int32_t k = 0; k < length; ++k)
            if (at[k] == 0 || at[k] > 0x7F) return false;
        // Names must rise strictly, which also rules out duplicates. "gain" then "gain2" passes,
        // as the common 4 bytes are equal and 4 < 5; "gain" twice is refused, as 4 >= 4.
        if (lastName) {
            const int order = std::memcmp(lastName, at, static_cast<std::size_t>(std::min(lastLength, length)));
            if (order > 0 || (order == 0 && lastLength >= length)) return false;
        }
        lastName = at;
        lastLength = length;
        at += length;
        if (end - at < 4) return false;
        const std::int32_t size = int32At(at);
        at += 4;
        if (size < 0 || end - at < size) return false;
        at += size;
    }
    const auto bytes = static_cast<std::int32_t>(at - start);
    if (!mPacked.alloc(bytes)) return false;
    std::memcpy(mPacked.data(), start, static_cast<std::size_t>(bytes));
    // The reader moves on only once the bytes are copied.
    if (CError* err = memory->skip(bytes)) {
        CError::destroy(err);
        dropPacked();
        return false;
    }
    mPackedCount = n;
    return true;
}

CError* CAudioPreset::save(COutputStream& stream) const {
    if (CError* err = stream.writeString(mName)) return CError::add(err, QOR_ERR_LOC);
    // Packed records go out as they came in, without decoding; takePacked accepted them only in
    // the form that the loop below would write.
    if (mPacked.size() > 0) {
        if (CError* err = stream.writeInt32(mPackedCount)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = stream.write(mPacked.data(), mPacked.size())) return CError::add(err, QOR_ERR_LOC);
        return nullptr;
    }
    if (CError* err = stream.writeInt32(mEntries.count())) return CError::add(err, QOR_ERR_LOC);
    for (const auto& entry : mEntries) {
        if (CError* err = stream.writeString(entry.key)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = stream.writeDataBlock(entry.value)) return CError::add(err, QOR_ERR_LOC);
    }
    return nullptr;
}

CError* CAudioPreset::load(CInputStream& stream, bool deferEntries) {
    dropPacked();
    mEntries.destroy();
    if (CError* err = stream.readString(mName)) return CError::add(err, QOR_ERR_LOC);
    std::int32_t n;
    if (CError* err = stream.readInt32(n)) return CError::add(err, QOR_ERR_LOC);
    // Writers never store a negative count; it reads as an empty preset.
    if (n < 0) n = 0;
    std::int64_t left = 0;
    // Stops an absurd count before the loop: with 80 bytes left, 10 entries can fit and a count of
    // 11 is refused.
    if (CAudioParamData::bytesLeft(stream, left) && n > left / kMinEntryBytes)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioPreset_load_CountError Invalid entry count %1 in preset record.",
                           CString::fromInt(n));
    // Anything else (another stream, damage, foreign order) takes the
    // reading below, which reports it as usual.
    if (deferEntries && n > 0 && takePacked(stream, n)) return nullptr;
    CString paramName;
    for (std::int32_t i = 0; i < n; ++i) {
        if (CError* err = stream.readString(paramName)) return CError::add(err, QOR_ERR_LOC);
        // A name that comes twice keeps the later block.
        if (CError* err = stream.readDataBlock(setEntry(paramName))) return CError::add(err, QOR_ERR_LOC);
    }
    return nullptr;
}

CError* CAudioPreset::loadResource(const CString& name) {
    CResourceReader reader;
    if (CError* err = reader.open(name)) return CError::add(err, QOR_ERR_LOC);
    CByteBuffer block;
    if (CError* err = reader.readCompressedData(block, kPresetBlockId)) return CError::add(err, QOR_ERR_LOC);
    // The block is complete in memory before load first touches the preset.
    CMemoryReader memory(block.data(), block.size());
    if (CError* err = load(memory)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

void CAudioPreset::splitName(const CString& fullName, CString& category, CString& namePart) {
    const std::int32_t colon = fullName.find(":");
    if (colon < 0) {
        // Copy first: namePart may be fullName itself.
        CString whole(fullName);
        category = CString::empty;
        namePart = whole;
        return;
    }
    // Both parts are cut before either output is written, since an output may be fullName itself.
    // "Bass:Sub:Deep" gives "Bass" and "Sub:Deep".
    CString head(fullName, 0, colon);
    CString tail(fullName, colon + 1, -1);
    category = head;
    namePart = tail;
}

}  // namespace qor
