/*
 * Zeroes the zlib stream record and then sets the pool's allocation functions, in that order
 * because the zeroing would wipe them.
 */
#include "Core/CZipStream.h"

#include <cstring>

#include "Core/CString.h"

namespace qor {

CZipStream::CZipStream() {
    std::memset(&mZ, 0, sizeof(mZ));
    setAllocators();
}

CZipStream::~CZipStream() = default;

void CZipStream::setAllocators() {
    mZ.zalloc = &CQorMemAllocator::zlibAlloc;
    mZ.zfree = &CQorMemAllocator::zlibFree;
    mZ.opaque = nullptr;
}

CString CZipStream::zlibMessage() const { return mZ.msg ? CString(mZ.msg) : CString(); }

}  // namespace qor
