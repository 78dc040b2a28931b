#include "Core/CAppData.h"

#include <initializer_list>

#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CFileReplacer.h"
#include "Core/CMemoryReader.h"
#include "Core/CMutexGuard.h"
#include "Core/CResourceReader.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {

namespace {

CString joined(const CString& head, const CString& tail) {
    CString text(head);
    text += tail;
    return text;
}

}  // namespace

CAppData::CAppData(const CString& storePath, const CString& productFolder, const char* resourcePrefix)
    : mStorePath(storePath), mProductFolder(productFolder), mResourcePrefix(resourcePrefix) {
    initRecursiveMutex(&mLock);
}

CAppData::~CAppData() {
    // Before anything of ours goes: a listener attaching now would call
    // makeKey, which needs the lock and the id map.
    detachAll();
    pthread_mutex_destroy(&mLock);
}

std::int64_t CAppData::makeKey(const void* itemName) {
    if (!itemName) return 0;
    return getItemId(*static_cast<const CString*>(itemName));
}

std::int64_t CAppData::getItemId(const CString& name) {
    CMutexGuard lock(&mLock);
    return itemIdLocked(name);
}

std::int64_t CAppData::itemIdLocked(const CString& name) {
    bool inserted = false;
    auto* node = mIds.findOrInsert(name, &inserted);
    if (inserted) node->value = ++mIdCounter;
    return node->value;
}

CString CAppData::getFolder(std::int32_t index) {
    CMutexGuard lock(&mLock);
    prepareForLoad();
    switch (index) {
        case 0:
            return mFolder1;
        case 1:
            return mFolder2;
        case 2:
            return mFolder3;
        default:
            return CString();
    }
}

bool CAppData::prepareFolders() {
    mFolder1 = CString();
    mFolder2 = CString();
    mFolder3 = CString();
    const CString& moduleFolder = CSystem::getModuleFolder();
    if (!moduleFolder.isEmpty()) {
        if (!mProductFolder.isEmpty()) {
            mFolder3 = joined(moduleFolder, mProductFolder);
            if (!CSystem::folderExists(mFolder3)) mFolder3 = CString();
        }
        // "<maker> Settings" beside the module makes the stores portable.
        std::int32_t slash = mStorePath.find("/");
        if (slash < 0) slash = mStorePath.length();
        mFolder1 = joined(moduleFolder, CString(mStorePath, 0, slash));
        mFolder1 += " Settings";
        if (CSystem::folderExists(mFolder1))
            mFolder1 += CString(mStorePath, slash, -1);
        else
            mFolder1 = CString();
    }
    if (!mFolder1.isEmpty()) {
        mFolder2 = CSystem::getUserLibraryFolder();
        if (!mFolder2.isEmpty()) mFolder2 += mStorePath;
        return true;
    }
    mFolder1 = CSystem::getUserLibraryFolder();
    if (mFolder1.isEmpty()) return false;
    mFolder1 += mStorePath;
    return true;
}

void CAppData::prepareForLoad() {
    if (mPrepared) return;
    mPrepared = true;
    // A failure leaves every folder empty: only the embedded defaults remain.
    (void)prepareFolders();
}

void CAppData::loadItem(const CString& name, CByteBuffer& bytes, std::uint32_t tag, bool reload) {
    CMutexGuard lock(&mLock);
    prepareForLoad();
    const std::int64_t id = itemIdLocked(name);
    auto* cached = mCache.find(id);
    if (cached && !reload) {
        if (cached->value.tag == tag)
            bytes = cached->value.bytes;
        else
            bytes.alloc(0);
        return;
    }

    // First source that opens wins. An empty folder would turn the item name
    // into a path relative to the working folder, so it is no source.
    CFileReader file;
    CMemoryReaderStatic memory;
    CInputStream* source = nullptr;
    for (const CString* folder : {&mFolder1, &mFolder2, &mFolder3}) {
        if (folder->isEmpty()) continue;
        CError* err = file.open(joined(*folder, name), false);
        if (!err) {
            source = &file;
            break;
        }
        CError::destroy(err);
    }
    if (!source) {
        // Only the registered defaults: a file named like one is no default.
        CResourceReader::CResource resource;
        if (CResourceReader::findResource(joined(mResourcePrefix, name), resource)) {
            memory.reset(resource.data, resource.size);
            source = &memory;
        }
    }

    CError* err = source ? source->readCompressedData(bytes, tag) : nullptr;
    if (source && !err) {
        CCachedItem& item = mCache.findOrInsert(id)->value;
        item.tag = tag;
        item.bytes = bytes;
    } else {
        CError::destroy(err);
        // Bytes cached under another tag are not what the caller asked for.
        if (reload && cached && cached->value.tag == tag)
            bytes = cached->value.bytes;
        else
            bytes.alloc(0);
    }
    if (source == &file) CError::destroy(file.close());
}

CError* CAppData::noNameError() {
    return CError::add(nullptr, QOR_ERR_LOC, mStorePath,
                       "@qorstr_CAppData_saveItem_NoName Unable to save an application data item without a name.");
}

CError* CAppData::saveItem(const CString& name, const CByteBuffer& bytes, const void* sender, std::uint32_t tag) {
    if (name.isEmpty()) return noNameError();
    // Compressing needs no lock; only the file access and the cache do.
    CWriteSeqBuffer block;
    if (CError* err = block.writeCompressedData(bytes, tag))
        return CError::add(err, QOR_ERR_LOC, mStorePath,
                           "@qorstr_CAppData_saveItem_EncodeError Unable to encode application data item '%1'.", name);

    std::int64_t id;
    {
        CMutexGuard lock(&mLock);
        if (CError* err = storeLocked(name, bytes, tag, block, id)) return CError::add(err, QOR_ERR_LOC);
    }
    const CUpdateRecord record{sender, id};
    notify(&record);
    return nullptr;
}

CError* CAppData::modifyItem(const CString& name, std::uint32_t tag, const void* sender, CItemChange change,
                             void* context) {
    if (name.isEmpty()) return noNameError();
    std::int64_t id;
    {
        CMutexGuard lock(&mLock);
        CByteBuffer bytes;
        loadItem(name, bytes, tag, true);
        bool changed = true;
        if (CError* err = change(bytes, changed, context)) return CError::add(err, QOR_ERR_LOC, mStorePath);
        if (!changed) return nullptr;
        CWriteSeqBuffer block;
        if (CError* err = block.writeCompressedData(bytes, tag))
            return CError::add(err, QOR_ERR_LOC, mStorePath,
                               "@qorstr_CAppData_saveItem_EncodeError Unable to encode application data item '%1'.",
                               name);
        if (CError* err = storeLocked(name, bytes, tag, block, id)) return CError::add(err, QOR_ERR_LOC);
    }
    // Outside the lock: attaching listeners take the notifier's lock first.
    const CUpdateRecord record{sender, id};
    notify(&record);
    return nullptr;
}

CError* CAppData::storeLocked(const CString& name, const CByteBuffer& bytes, std::uint32_t tag,
                              const CWriteSeqBuffer& block, std::int64_t& id) {
    if (!mPrepared) {
        mPrepared = true;
        (void)prepareFolders();
    }
    if (mFolder1.isEmpty())
        return CError::add(nullptr, QOR_ERR_LOC, mStorePath,
                           "@qorstr_CAppData_saveItem_NoFolder Unable to save application data item '%1': no "
                           "folder for application data is known.",
                           name);
    // Made again on every save: the user may have removed it meanwhile.
    if (!CSystem::createFolder(mFolder1))
        return CError::add(nullptr, QOR_ERR_LOC, mStorePath,
                           "@qorstr_CAppData_saveItem_FolderError Unable to save application data item '%1': "
                           "cannot create the folder '%2'.",
                           name, mFolder1);
    id = itemIdLocked(name);
    if (CError* err = writeItemFile(name, block))
        return CError::add(err, QOR_ERR_LOC, mStorePath,
                           "@qorstr_CAppData_saveItem_WriteError Unable to save application data item '%1'.", name);
    // Only bytes that reached the disk are cached.
    CCachedItem& item = mCache.findOrInsert(id)->value;
    item.tag = tag;
    item.bytes = bytes;
    return nullptr;
}

CError* CAppData::writeItemFile(const CString& name, const CWriteSeqBuffer& block) {
    CFileReplacer replacer;
    if (CError* err = replacer.open(joined(mFolder1, name))) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = block.writeTo(replacer.writer())) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = replacer.commit()) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CAppData::saveString(CAppData* store, const CString& name, const CString& text, const void* sender) {
    if (!store)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAppData_saveString_NoStore Unable to save application data item '%1': no store.",
                           name);
    CWriteSeqBuffer sequence;
    if (CError* err = sequence.writeString(text)) return CError::add(err, QOR_ERR_LOC, store->mStorePath);
    CByteBuffer bytes;
    sequence.moveToBuffer(bytes);
    if (CError* err = store->saveItem(name, bytes, sender, kStringTag))
        return CError::add(err, QOR_ERR_LOC, store->mStorePath);
    return nullptr;
}

CString CAppData::loadString(CAppData* store, const CString& name, const CString& defaultText) {
    if (!store) return defaultText;
    CByteBuffer bytes;
    store->loadItem(name, bytes, kStringTag, false);
    if (bytes.size() == 0) return defaultText;
    CMemoryReader reader(bytes.data(), bytes.size());
    CString text;
    if (CError* err = reader.readString(text)) {
        CError::destroy(err);
        return CString();
    }
    return text;
}

}  // namespace qor
