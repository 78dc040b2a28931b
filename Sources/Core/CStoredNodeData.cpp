/*
 * Keeps a template's payload bytes either by pointer or as a copy, and holds one reference to the
 * string table until it is replaced or the object dies.
 */
#include "Core/CStoredNodeData.h"

#include <cstring>

#include "Core/CQorMemAllocator.h"
#include "Core/CStoredStringTable.h"

namespace qor {

CStoredNodeData::~CStoredNodeData() {
    freeCopy();
    setStringTable(nullptr);
}

void CStoredNodeData::freeCopy() {
    // Only a pool block is freed: bytes used in place belong to someone else, and the inline
    // buffer is part of this object.
    if (payload && !inPlace && payload != inlineBuffer) CQorMemAllocator::free(const_cast<unsigned char*>(payload));
    payload = nullptr;
    readPos = nullptr;
    payloadLength = 0;
}

void CStoredNodeData::setPayload(const unsigned char* bytes, std::uint32_t length, bool keepInPlace) {
    // Must run before inPlace changes, because freeCopy reads the old flag. It also means `bytes`
    // must not point into the copy held so far.
    freeCopy();
    inPlace = keepInPlace ? 1 : 0;
    payloadLength = length;
    if (keepInPlace) {
        payload = bytes;
    } else if (length <= kInlineBytes) {
        if (length) std::memcpy(inlineBuffer, bytes, length);
        payload = inlineBuffer;
    } else {
        auto* copy = static_cast<unsigned char*>(CQorMemAllocator::alloc(length));
        std::memcpy(copy, bytes, length);
        payload = copy;
    }
    readPos = payload;
}

void CStoredNodeData::setStringTable(CStoredStringTable* table) {
    // The new reference is taken before the old one is dropped, so setting the same table again
    // cannot delete it in between.
    if (table) table->addRef();
    if (stringTable) stringTable->release();
    stringTable = table;
}

}  // namespace qor
