#pragma once
// The decoded string table of one stored document, shared by its loader and
// by every template record made from it. Reference counted; the section
// either lies in an embedded resource (borrowed) or in a pool block the table
// owns. Read-only once decoded, so templates can be used from any thread.
#include <atomic>
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "Core/CStringList.h"

namespace qor {

class CError;

class CStoredStringTable : public CCheckedObject {
public:
    // Longest string taken from a document, in bytes: decoding it to 32-bit
    // characters must stay within a string's size limit.
    static constexpr std::uint32_t kMaxStringBytes = (0x7FFFFFFFu - 4u) / 4u;

    // A new table holds one reference, the creator's.
    CStoredStringTable() = default;
    CStoredStringTable(const CStoredStringTable&) = delete;
    CStoredStringTable& operator=(const CStoredStringTable&) = delete;

    void addRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one frees an owned section and the table.
    void release();

    // Makes `bytes` the section: borrowed bytes must outlive the table,
    // otherwise they are a pool block the table frees. An owned section held
    // before is freed and the strings are forgotten.
    void setSection(const unsigned char* bytes, bool borrowedBytes);
    // Decodes the section: `stringCount` u32 offsets from its start, then
    // the NUL-terminated strings they point at. Every offset and every
    // string (with its NUL) must lie inside the `sectionSize` bytes; a table
    // that breaks this fails with an error and keeps no strings.
    [[nodiscard]] CError* decodeStrings(std::uint32_t sectionSize, std::uint32_t stringCount);
    // Frees an owned section and forgets the strings.
    void clear();

    std::int32_t getCount() const { return count; }
    bool isBorrowed() const { return borrowed != 0; }
    // No range test: index below getCount().
    const CString& get(std::uint32_t index) const { return *strings[static_cast<std::int32_t>(index)]; }

    std::atomic<std::int32_t> refCount{1};
    const unsigned char* section = nullptr;
    std::uint8_t borrowed = 1;
    std::int32_t count = 0;
    CStringList strings;

private:
    ~CStoredStringTable();
};

}  // namespace qor
