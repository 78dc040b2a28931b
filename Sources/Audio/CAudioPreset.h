#pragma once
// A named set of stored parameter values: per parameter (by its name within
// the registry) the data block that the parameter saved. The preset neither
// reads nor checks the blocks. Owned by a bank, a registry or a caller; no
// lock of its own. A preset read with deferred entries decodes them on first
// use, also through the const accessors, so concurrent readers need the
// owner's lock like writers do.
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CInputStream.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"

namespace qor {

class CError;
class COutputStream;

class CAudioPreset : public CCheckedObject {
public:
    // Block IDs of the compressed preset and bank files (".cpf", ".cbf") and
    // of the host state. Byte order: the four characters are stored in
    // reading order, first character first, so the IDs are the little-endian
    // u32 values 0x73727061 ("aprs") and 0x6B6E6261 ("abnk"). Every reader
    // and writer of these blocks takes the IDs from here.
    static constexpr std::uint32_t kPresetBlockId = streamTag("aprs");
    static constexpr std::uint32_t kBankBlockId = streamTag("abnk");

    using EntryMap = COrderedMap<CString, CByteBuffer>;

    CAudioPreset() = default;
    explicit CAudioPreset(const CString& name) : mName(name) {}
    // Copies are deep: name and every entry with its bytes.
    CAudioPreset(const CAudioPreset& other) = default;
    CAudioPreset& operator=(const CAudioPreset& other) = default;
    ~CAudioPreset();

    const CString& getName() const { return mName; }
    void setName(const CString& name) { mName = name; }

    EntryMap& getEntries() {
        unpack();
        return mEntries;
    }
    const EntryMap& getEntries() const {
        unpack();
        return mEntries;
    }
    std::int32_t getEntryCount() const { return mPacked.size() > 0 ? mPackedCount : mEntries.count(); }
    // The block stored for `paramName`, or null.
    const CByteBuffer* findEntry(const CString& paramName) const;
    // The block of `paramName`, a new empty one when absent.
    CByteBuffer& setEntry(const CString& paramName);
    bool removeEntry(const CString& paramName) {
        unpack();
        return mEntries.erase(paramName);
    }
    // Drops every entry; the name stays.
    void clearEntries() {
        dropPacked();
        mEntries.destroy();
    }
    // Takes name and entries of `other` (a deep copy).
    void assign(const CAudioPreset& other) { *this = other; }

    // The preset record: string name, i32 n, then n × (string parameter
    // name, data block) in ascending name order.
    [[nodiscard]] CError* save(COutputStream& stream) const;
    // Replaces name and entries by a preset record (a count below 1 gives no
    // entries). On failure the name and the entries read so far stay.
    // With `deferEntries`, entries that arrive in memory in their stored
    // order are checked and kept as their bytes until first used; the
    // result (errors, entries, saved bytes) is the same as without.
    [[nodiscard]] CError* load(CInputStream& stream, bool deferEntries = false);
    // Reads a compressed preset block from a registered resource of that
    // name, else from the file. The preset is unchanged when the block
    // cannot be read.
    [[nodiscard]] CError* loadResource(const CString& name);

    // Splits "category:name" at the first ":"; without one the category is
    // empty and the name part is the whole text.
    static void splitName(const CString& fullName, CString& category, CString& namePart);

private:
    void unpack() const {
        if (mPacked.size() > 0) unpackSlow();
    }
    void unpackSlow() const;
    void dropPacked();
    // Keeps the entry records ahead in `stream` as bytes when they are
    // exactly what save would write; false (nothing read) otherwise.
    bool takePacked(CInputStream& stream, std::int32_t n);

    CString mName;
    // Decoded entries; empty while mPacked holds them.
    mutable EntryMap mEntries;
    // The mPackedCount entry records as stored, checked at load.
    mutable CByteBuffer mPacked;
    mutable std::int32_t mPackedCount = 0;
};

}  // namespace qor
