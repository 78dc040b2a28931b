/*
 * Keeps banks as an ordered array of owned pointers and converts that array to and from one flat
 * record. load parses into a local list and swaps it in at the end, so the replaced banks land in
 * the local list and are deleted as it goes out of scope. checkStored runs the same load on a
 * throwaway list, which keeps the check and the real load in agreement. Slots from mCount on may
 * hold stale pointers and must not be read.
 */
#include "UI/CPresetBankList.h"

#include <utility>

#include "Audio/CAudioPresetBank.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {

namespace {

// Smallest bank record: an empty name and a zero preset count.
constexpr std::int64_t kMinBankBytes = 8;

}  // namespace

CPresetBankList::~CPresetBankList() {
    clear();
    mBanks.release();
}

CAudioPresetBank* CPresetBankList::get(std::int32_t index) const {
    return index >= 0 && index < mCount ? mBanks.data[index] : nullptr;
}

bool CPresetBankList::holds(std::int32_t index, const CString& name) const {
    const CAudioPresetBank* bank = get(index);
    return bank && bank->getName() == name;
}

CAudioPresetBank* CPresetBankList::insertNew(std::int32_t index) {
    if (index < 0) index = 0;
    if (index > mCount) index = mCount;
    mBanks.ensure(mCount, mCount + 1);
    // Runs from the end down so that no pointer is overwritten before it is copied: inserting at 1
    // into three banks moves 2 to 3, then 1 to 2.
    for (std::int32_t i = mCount; i > index; --i) mBanks.data[i] = mBanks.data[i - 1];
    ++mCount;
    return mBanks.data[index] = new CAudioPresetBank;
}

void CPresetBankList::remove(std::int32_t index) {
    if (index < 0 || index >= mCount) return;
    delete mBanks.data[index];
    for (std::int32_t i = index + 1; i < mCount; ++i) mBanks.data[i - 1] = mBanks.data[i];
    --mCount;
}

void CPresetBankList::clear() {
    while (mCount > 0) delete mBanks.data[--mCount];
}

void CPresetBankList::swap(CPresetBankList& other) {
    // Inline rooms cannot change hands: move the pointers through a copy.
    CPresetBankList held;
    held.mBanks.ensure(0, mCount);
    for (std::int32_t i = 0; i < mCount; ++i) held.mBanks.data[i] = mBanks.data[i];
    // Each count drops to 0 once its pointers are copied on, so no bank has two owners and held's
    // destructor finds nothing to delete.
    held.mCount = std::exchange(mCount, 0);
    mBanks.ensure(0, other.mCount);
    for (std::int32_t i = 0; i < other.mCount; ++i) mBanks.data[i] = other.mBanks.data[i];
    mCount = std::exchange(other.mCount, 0);
    other.mBanks.ensure(0, held.mCount);
    for (std::int32_t i = 0; i < held.mCount; ++i) other.mBanks.data[i] = held.mBanks.data[i];
    other.mCount = std::exchange(held.mCount, 0);
}

CError* CPresetBankList::checkStored(const CByteBuffer& bytes) {
    CPresetBankList banks;
    return banks.load(bytes);
}

CError* CPresetBankList::load(const CByteBuffer& bytes) {
    CMemoryReader reader(bytes.data(), bytes.size());
    std::int32_t n = 0;
    if (CError* err = reader.readInt32(n)) return CError::add(err, QOR_ERR_LOC);
    // The bytes after the count bound n before anything is built: 20 stored bytes leave 16, so at
    // most 2 banks pass, and a 4-byte item may hold 0.
    const std::int64_t left = std::int64_t{bytes.size()} - 4;
    if (n < 0 || n > left / kMinBankBytes)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CPresetBankList_load_CountError Invalid bank count %1 in the stored bank list.",
                           CString::fromInt(n));
    // Grown bank by bank: room is taken only for banks that were read. A
    // refresh needs names only; entries decode when a preset is used.
    CPresetBankList fresh;
    for (std::int32_t i = 0; i < n; ++i) {
        // Index i equals the count at this point, so each bank is appended; on an error fresh
        // deletes those read so far.
        if (CError* err = fresh.insertNew(i)->load(reader, true))
            return CError::add(err, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CPresetBankList_load_BankError Unable to read bank %1 of the stored bank list.",
                               CString::fromInt(i));
    }
    swap(fresh);
    return nullptr;
}

CError* CPresetBankList::save(CByteBuffer& bytes) const {
    CWriteSeqBuffer out;
    if (CError* err = out.writeInt32(mCount)) return CError::add(err, QOR_ERR_LOC);
    for (std::int32_t i = 0; i < mCount; ++i)
        if (CError* err = mBanks.data[i]->save(out)) return CError::add(err, QOR_ERR_LOC);
    out.moveToBuffer(bytes);
    return nullptr;
}

}  // namespace qor
