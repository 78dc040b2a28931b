/*
 * Gives one stream interface over two sources: bytes registered in a process-wide map, or a file
 * when the map has no such name. Opening picks the source and stores it as the inner stream, to
 * which the reading and positioning calls are then forwarded, with errors passed up through this
 * class. The map is made by the first registration if it was not set up before, and holds pointers
 * to the registered bytes, not copies.
 */
#include "Core/CResourceReader.h"

#include <cstring>

#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CMemoryReader.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"

namespace qor {

namespace {

using CResourceMap = COrderedMap<CString, CResourceReader::CResource>;

CResourceMap* sResources = nullptr;

}  // namespace

CResourceReader::~CResourceReader() { dropInner(); }

void CResourceReader::dropInner() {
    delete mInner;
    // Cleared because open() calls this before it has a new stream; a stale pointer would be
    // deleted again later.
    mInner = nullptr;
}

CError* CResourceReader::open(const CString& name) {
    dropInner();
    CResource resource;
    if (findResource(name, resource)) {
        mInner = new CMemoryReaderStatic(resource.data, resource.size);
        return nullptr;
    }
    auto* file = new CFileReader;
    // Stored before the file is opened, so a failed open leaks nothing: the next open() or the
    // destructor deletes it. Until then mInner is not null, and calls go to that file reader
    // instead of reporting notOpen().
    mInner = file;
    if (CError* err = file->open(name, false)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

// A reader that was never opened has nothing to forward to.
CError* CResourceReader::notOpen() const {
    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                       "@qorstr_CResourceReader_NotOpen The resource reader is not open.");
}

const unsigned char* CResourceReader::getUnreadData() { return mInner ? mInner->getUnreadData() : nullptr; }

CError* CResourceReader::skip(std::int32_t count) {
    if (!mInner) return notOpen();
    if (CError* err = mInner->skip(count)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CResourceReader::read(void* data, std::int32_t count) {
    if (!mInner) return notOpen();
    if (CError* err = mInner->read(data, count)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CResourceReader::read(void* data, std::int32_t* count) {
    if (!mInner) return notOpen();
    if (CError* err = mInner->read(data, count)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CResourceReader::getPosition(std::int64_t& position) {
    if (!mInner) return notOpen();
    if (CError* err = mInner->getPosition(position)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CResourceReader::setPosition(std::int64_t position) {
    if (!mInner) return notOpen();
    if (CError* err = mInner->setPosition(position)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CResourceReader::getSize(std::int64_t& size) {
    if (!mInner) return notOpen();
    if (CError* err = mInner->getSize(size)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

void CResourceReader::initResources() {
    if (!sResources) sResources = new CResourceMap;
}

void CResourceReader::releaseResources() {
    delete sResources;
    // With the pointer null again, lookups miss, the count is 0 and a later registration starts a
    // new map.
    sResources = nullptr;
}

void CResourceReader::registerResource(const CString& name, const void* data, std::int32_t size) {
    initResources();
    CResource& resource = sResources->findOrInsert(name)->value;
    resource.data = static_cast<const unsigned char*>(data);
    // Null data or a negative size is recorded as size 0. The name is still found, so open() gives
    // an empty stream and does not try the file.
    resource.size = data && size > 0 ? size : 0;
}

bool CResourceReader::registerResourceBlob(const char* name, const void* blob) {
    if (!name || !blob) return false;
    const auto* bytes = static_cast<const unsigned char*>(blob);
    // Built byte by byte, so neither the blob's alignment nor the machine's byte order matters:
    // bytes 5, 1, 0, 0 give 5 + 256 = 261. Each byte is widened first, as shifting a promoted int
    // by 24 could reach its sign bit.
    const std::uint32_t count = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    if (count > 0x7FFFFFFFu) return false;
    registerResource(CString(name), bytes + 4, static_cast<std::int32_t>(count));
    return true;
}

bool CResourceReader::findResource(const CString& name, CResource& resource) {
    if (!sResources) return false;
    const CResourceMap::Node* node = static_cast<const CResourceMap*>(sResources)->find(name);
    if (!node) return false;
    resource = node->value;
    return true;
}

std::int32_t CResourceReader::resourceCount() { return sResources ? sResources->count() : 0; }

}  // namespace qor
