/*
 * Turns a stored byte item into an array from controller number to parameter pointer, once, while
 * the object tree is built. initChilds starts watching the store and then runs load, which fetches
 * the bytes and hands them to loadBytes for parsing. The slots are written under the table lock,
 * and a failed parse still lets the instance come up.
 */
#include "Audio/CAudioCCTable.h"

#include <atomic>

#include "Audio/CAudioParam.h"
#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CMutexGuard.h"

namespace qor {

namespace {

// Shared by all tables in the process, not held per instance. The release store in setStore pairs
// with the acquire load in store(), so a thread that sees the pointer also sees what was written
// to that store before.
std::atomic<CAppData*> sStoreOverride{nullptr};

}  // namespace

CAudioCCTable::CAudioCCTable() : CAppDataListener<CObject>(this) {
    initRecursiveMutex(&mTableLock);
}

CAudioCCTable::~CAudioCCTable() {
    // No save may reach a half-destroyed table.
    detach();
    pthread_mutex_destroy(&mTableLock);
}

CObject* CAudioCCTable::create() { return new CAudioCCTable; }

void CAudioCCTable::setStore(CAppData* store) { sStoreOverride.store(store, std::memory_order_release); }

CAppData* CAudioCCTable::store() {
    if (CAppData* chosen = sStoreOverride.load(std::memory_order_acquire)) return chosen;
    return getAppDataLocal();
}

CError* CAudioCCTable::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    attachItem(store(), kItemName);
    // The error ends here, so bad user data cannot stop the tree from being built.
    CError::printAndDestroy(load());
    return nullptr;
}

CError* CAudioCCTable::unbindAll() {
    detach();
    return CObject::unbindAll();
}

void CAudioCCTable::update(const CUpdateRecord*) {}

CError* CAudioCCTable::load() {
    // loadBytes takes the same mutex again on this thread, which is why it has to be recursive.
    CMutexGuard guard(&mTableLock);
    for (CAudioParam*& slot : mSlots) slot = nullptr;

    CByteBuffer bytes;
    if (CAppData* from = store()) from->loadItem(kItemName, bytes, CAppData::kDataTag, false);
    return loadBytes(bytes.data(), bytes.size());
}

CError* CAudioCCTable::loadBytes(const unsigned char* data, std::int32_t size) {
    CMutexGuard guard(&mTableLock);
    for (CAudioParam*& slot : mSlots) slot = nullptr;
    if (size <= 0) return nullptr;

    CMemoryReader reader(data, size);
    std::int32_t count = 0;
    if (CError* error = reader.readInt32(count)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Every entry takes at least 8 bytes, so a false count runs into the end
    // of the item long before it costs anything.
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t controller = 0;
        if (CError* error = reader.readInt32(controller)) return CError::add(error, QOR_ERR_LOC, getFullName());
        CString path;
        if (CError* error = reader.readString(path)) return CError::add(error, QOR_ERR_LOC, getFullName());
        // Checked only after the path has been read, so the reader stands at the next entry. With
        // entries for 200 and 7, the first is consumed and dropped and slot 7 is still filled.
        if (controller < 0 || controller >= kControllerCount) continue;
        // An unresolved path writes null, which also clears an earlier entry for the same
        // controller.
        mSlots[controller] = dynamic_cast<CAudioParam*>(findObject(path));
    }
    return nullptr;
}

}  // namespace qor
