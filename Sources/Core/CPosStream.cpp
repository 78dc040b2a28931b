/*
 * Narrows the 64-bit position and size that derived streams report to 32-bit values, passing on a
 * failed query and leaving the caller's variable untouched on every error.
 */
#include "Core/CPosStream.h"

#include "Core/CError.h"
#include "Core/CString.h"

namespace qor {

CPosStream::~CPosStream() = default;

CError* CPosStream::getPositionInt(std::int32_t& position) {
    std::int64_t value = 0;
    if (CError* err = getPosition(value)) return CError::add(err, QOR_ERR_LOC);
    // The unsigned shift tests both bounds at once: 2147483647 gives 0 and passes, 2147483648
    // gives 1, and -1 becomes a huge value.
    if (static_cast<std::uint64_t>(value) >> 31)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CPosStream_getPositionInt_Greater2GB The size of the stream is above allowed 2 GB.");
    position = static_cast<std::int32_t>(value);
    return nullptr;
}

CError* CPosStream::getSizeInt(std::int32_t& size) {
    std::int64_t value = 0;
    if (CError* err = getSize(value)) return CError::add(err, QOR_ERR_LOC);
    if (static_cast<std::uint64_t>(value) >> 31)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CPosStream_getSizeInt_Greater2GB The size of the stream is above allowed 2 GB.");
    size = static_cast<std::int32_t>(value);
    return nullptr;
}

}  // namespace qor
