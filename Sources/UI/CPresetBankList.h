#pragma once
// The user's stored preset banks as one list: the application-data item
// "alst" holds i32 n, then n bank records. Loading builds the new banks
// aside and takes them only when every record read, so a damaged item never
// costs the banks in memory. Not synchronised; owned by one editor object.
#include <cstdint>

#include "Core/CPoolArray.h"

namespace qor {

class CAudioPresetBank;
class CByteBuffer;
class CError;
class CString;

class CPresetBankList {
public:
    CPresetBankList() = default;
    CPresetBankList(const CPresetBankList&) = delete;
    CPresetBankList& operator=(const CPresetBankList&) = delete;
    ~CPresetBankList();

    std::int32_t count() const { return mCount; }
    // Bank `index`, or null outside the list.
    CAudioPresetBank* get(std::int32_t index) const;
    // Whether bank `index` exists and is named `name`.
    bool holds(std::int32_t index, const CString& name) const;
    // A new empty bank at `index` (clamped into 0..count), returned for filling.
    CAudioPresetBank* insertNew(std::int32_t index);
    // Deletes bank `index`; later ones move up. Nothing for a bad index.
    void remove(std::int32_t index);
    void clear();
    void swap(CPresetBankList& other);

    // Replaces the banks by the stored list in `bytes`; on failure the
    // banks stay as they were and the record says why.
    [[nodiscard]] CError* load(const CByteBuffer& bytes);
    // Null when `bytes` hold a stored list, else why not: the store's check
    // of a list file's content (CAppData::loadItem).
    [[nodiscard]] static CError* checkStored(const CByteBuffer& bytes);
    // The stored list of these banks.
    [[nodiscard]] CError* save(CByteBuffer& bytes) const;

private:
    CPoolArray<CAudioPresetBank*> mBanks;  // owned
    std::int32_t mCount = 0;
};

}  // namespace qor
