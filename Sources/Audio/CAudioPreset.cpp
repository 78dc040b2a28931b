#include "Audio/CAudioPreset.h"

#include "Audio/CAudioParamData.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputStream.h"
#include "Core/CResourceReader.h"

namespace qor {

namespace {

// Smallest stored entry: an empty name and an empty block.
constexpr std::int64_t kMinEntryBytes = 8;

}  // namespace

CAudioPreset::~CAudioPreset() = default;

const CByteBuffer* CAudioPreset::findEntry(const CString& paramName) const {
    const EntryMap::Node* node = mEntries.find(paramName);
    return node ? &node->value : nullptr;
}

CByteBuffer& CAudioPreset::setEntry(const CString& paramName) { return mEntries.findOrInsert(paramName)->value; }

CError* CAudioPreset::save(COutputStream& stream) const {
    if (CError* err = stream.writeString(mName)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.writeInt32(mEntries.count())) return CError::add(err, QOR_ERR_LOC);
    for (const auto& entry : mEntries) {
        if (CError* err = stream.writeString(entry.key)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = stream.writeDataBlock(entry.value)) return CError::add(err, QOR_ERR_LOC);
    }
    return nullptr;
}

CError* CAudioPreset::load(CInputStream& stream) {
    mEntries.destroy();
    if (CError* err = stream.readString(mName)) return CError::add(err, QOR_ERR_LOC);
    std::int32_t n;
    if (CError* err = stream.readInt32(n)) return CError::add(err, QOR_ERR_LOC);
    // Writers never store a negative count; it reads as an empty preset.
    if (n < 0) n = 0;
    std::int64_t left = 0;
    if (CAudioParamData::bytesLeft(stream, left) && n > left / kMinEntryBytes)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioPreset_load_CountError Invalid entry count %1 in preset record.",
                           CString::fromInt(n));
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
    CString head(fullName, 0, colon);
    CString tail(fullName, colon + 1, -1);
    category = head;
    namePart = tail;
}

}  // namespace qor
