/*
 * Decodes a section of offsets and NUL-terminated UTF-8 texts into a list of strings, and frees
 * the section if the table owns it. The calls go in order: setSection gives the bytes and their
 * ownership, then decodeStrings checks and converts them. The object deletes itself when release
 * drops the last reference.
 */
#include "Core/CStoredStringTable.h"

#include <cstring>

#include "Core/CError.h"
#include "Core/CQorMemAllocator.h"

namespace qor {

namespace {

// Reads little-endian order byte by byte, so the address needs no alignment: 10 00 00 00 gives 16.
std::uint32_t readU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Goes through 64 bits so that a damaged value above 0x7FFFFFFF is not reported as negative.
CString number(std::uint32_t value) { return CString::fromInt64(static_cast<std::int64_t>(value)); }

}  // namespace

CStoredStringTable::~CStoredStringTable() { clear(); }

void CStoredStringTable::release() {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes other threads' earlier use of the table finish before the
    // delete.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void CStoredStringTable::clear() {
    if (section && !borrowed) CQorMemAllocator::free(const_cast<unsigned char*>(section));
    section = nullptr;
    borrowed = 1;
    count = 0;
    strings.clear();
}

void CStoredStringTable::setSection(const unsigned char* bytes, bool borrowedBytes) {
    // Passing the present section again must not free it; in that case the decoded strings stay
    // too, and only the ownership flag can change.
    if (bytes != section) clear();
    section = bytes;
    borrowed = borrowedBytes ? 1 : 0;
}

CError* CStoredStringTable::decodeStrings(std::uint32_t sectionSize, std::uint32_t stringCount) {
    strings.clear();
    count = 0;
    // The offsets alone must fit the section, which also bounds the count.
    if (stringCount > sectionSize / 4 || (stringCount > 0 && !section)) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CStoredStringTable_decodeStrings_Count The string table is damaged: %1 "
                                   "strings do not fit a section of %2 bytes."),
                           number(stringCount), number(sectionSize));
    }
    strings.resize(static_cast<std::int32_t>(stringCount));
    for (std::uint32_t i = 0; i < stringCount; ++i) {
        const std::uint32_t offset = readU32(section + 4 * static_cast<std::size_t>(i));
        // The offset is tested first, since the subtraction would wrap otherwise. In a section of
        // 12 bytes with 2 strings, offsets 8 and 10 can each point at one letter and its NUL.
        const void* nul = offset < sectionSize ? std::memchr(section + offset, 0, sectionSize - offset) : nullptr;
        const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - (section + offset)) : 0;
        if (!nul || length > kMaxStringBytes) {
            strings.clear();
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               CString("@qorstr_CStoredStringTable_decodeStrings_Offset The string table is damaged: "
                                       "string %1 at offset %2 does not end inside the section of %3 bytes."),
                               number(i), number(offset), number(sectionSize));
        }
        strings[static_cast<std::int32_t>(i)]->assignUTF8(reinterpret_cast<const char*>(section + offset),
                                                         static_cast<std::int32_t>(length));
    }
    // Set only after the last string is decoded, so a failed call leaves a count of 0.
    count = static_cast<std::int32_t>(stringCount);
    return nullptr;
}

}  // namespace qor
