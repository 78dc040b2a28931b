/*
 * Loads, changes and saves named items of tagged, compressed bytes, with a cache in front of the
 * disk. A load tries up to three folders in order and then the embedded defaults; a save writes to
 * the first folder only. A stored file that cannot be read back is moved aside and marked, and the
 * mark makes a later save report the loss instead of writing. One recursive lock guards folders,
 * ids, cache and marks; itemIdLocked, storeLocked, noteDamaged and checkDamaged expect it held.
 * Listeners are notified by item id once it is released.
 */
#include "Core/CAppData.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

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

// Adds no separator, so a folder passed as `head` has to end in a slash: "Lib/" and "a.xml" give
// "Lib/a.xml".
CString joined(const CString& head, const CString& tail) {
    CString text(head);
    text += tail;
    return text;
}

// The pointer goes into the buffer and dies with it. A temporary from getNativePath lasts to the
// end of the full expression, so it may be used inside one system call but not stored.
const char* nativeOf(const CByteBuffer& path) { return reinterpret_cast<const char*>(path.data()); }

// stat follows symbolic links, so a link to a regular file counts. A missing file or a failing
// stat gives false.
bool isRegularFile(const CString& path) {
    struct stat info {};
    return ::stat(nativeOf(CSystem::getNativePath(path)), &info) == 0 && S_ISREG(info.st_mode);
}

// The file holds one whole, readable block with `tag`.
bool holdsBlock(const CString& path, std::uint32_t tag) {
    CFileReader file;
    if (CError* err = file.open(path, false)) {
        CError::destroy(err);
        return false;
    }
    CByteBuffer bytes;
    CError* err = file.readCompressedData(bytes, tag);
    // Only the outcome of the read matters here; the bytes are dropped.
    const bool holds = !err;
    CError::destroy(err);
    CError::destroy(file.close());
    return holds;
}

// The newest "<item file>.damaged-*" beside `itemPath`, or empty.
CString keptAsideOf(const CString& itemPath) {
    // For "Lib/a.xml" the slash is at 3, so the folder is "Lib/" and the prefix "a.xml.damaged-".
    // Without a slash the folder part is empty and "./" is searched.
    const std::int32_t slash = itemPath.findLast("/");
    const CString folder(itemPath, 0, slash + 1);
    const CString prefix(CString(itemPath, slash + 1, -1), ".damaged-");
    DIR* dir = ::opendir(nativeOf(CSystem::getNativePath(folder.isEmpty() ? CString("./") : folder)));
    if (!dir) return CString();
    // The stamps sort by time.
    CString newest;
    CString name;
    // readdir returns entries in no particular order, so the whole folder is scanned and the
    // greatest matching name kept.
    while (const dirent* entry = ::readdir(dir)) {
        name.assignUTF8(entry->d_name);
        if (name.startsWith(prefix) && newest < name) newest = name;
    }
    ::closedir(dir);
    if (newest.isEmpty() || !isRegularFile(joined(folder, newest))) return CString();
    return joined(folder, newest);
}

// Moves the file at `path` to "<path>.damaged-<UTC date-time>[-n]" beside
// it without replacing anything there; the new name, or empty with
// `error` set.
CString moveAside(const CString& path, int& error) {
    error = 0;
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // Stays in the name when the clock value cannot be converted, so the file can still be moved.
    char stamp[32] = "unknown";
    if (::gmtime_r(&now, &parts)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    CString stem(path, ".damaged-");
    stem += stamp;
    const CByteBuffer from = CSystem::getNativePath(path);
    // Tries the plain stem first, then "-1" to "-99", which separates files moved aside within the
    // same second.
    for (std::int32_t n = 0; n < 100; ++n) {
        CString aside(stem);
        if (n > 0) {
            aside += "-";
            aside += CString::fromInt(n);
        }
        const CByteBuffer to = CSystem::getNativePath(aside);
        // A hard link never replaces a file; the rename below is for file
        // systems without links, after checking the name is free.
        if (::link(nativeOf(from), nativeOf(to)) == 0) {
            ::unlink(nativeOf(from));
            return aside;
        }
        // The name is taken: go on to the next number. Any other link error falls through to the
        // rename.
        if (errno == EEXIST) continue;
        struct stat info {};
        // lstat, not stat, so that a dangling symbolic link also counts as a taken name; rename
        // would replace it.
        if (::lstat(nativeOf(to), &info) == 0) continue;
        if (::rename(nativeOf(from), nativeOf(to)) == 0) return aside;
        error = errno;
        return CString();
    }
    // All 100 names were taken.
    error = EEXIST;
    return CString();
}

}  // namespace

// Touches no disk: the folders are looked up by the first load, save or query that needs them.
CAppData::CAppData(const CString& storePath, const CString& productFolder, const char* resourcePrefix)
    : mStorePath(storePath), mProductFolder(productFolder), mResourcePrefix(resourcePrefix) {
    // Recursive because modifyItem calls loadItem, which locks again, while it already holds the
    // lock.
    initRecursiveMutex(&mLock);
}

CAppData::~CAppData() {
    // Before anything of ours goes: a listener attaching now would call
    // makeKey, which needs the lock and the id map.
    detachAll();
    // No thread may hold or wait for the lock at this point; destroying a locked mutex is
    // undefined.
    pthread_mutex_destroy(&mLock);
}

// `itemName` must point to a CString. The key is the same id that saveItem and modifyItem put in
// their update records, which is how a listener for a name is matched; null gives 0.
std::int64_t CAppData::makeKey(const void* itemName) {
    if (!itemName) return 0;
    return getItemId(*static_cast<const CString*>(itemName));
}

std::int64_t CAppData::getItemId(const CString& name) {
    CMutexGuard lock(&mLock);
    return itemIdLocked(name);
}

// The counter moves only when the name is new, so asking again for a known name returns the id it
// already has. Merely asking about an item gives it an id.
std::int64_t CAppData::itemIdLocked(const CString& name) {
    bool inserted = false;
    auto* node = mIds.findOrInsert(name, &inserted);
    if (inserted) node->value = ++mIdCounter;
    return node->value;
}

// Index 0 is the folder saves go to, 1 and 2 are the further places loads look in; any other index
// gives an empty string. The result is a copy made under the lock.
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

// Finds the folders and returns whether there is one to save to. An empty folder string means that
// place does not exist, and users of the folders have to skip it.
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
        // With the store path "Maker/Product/" the slash is at 5: the folder tested is "Maker
        // Settings" beside the module, and "/Product/" is appended once it is found. Without a
        // slash the whole path is the head and nothing is appended.
        if (slash < 0) slash = mStorePath.length();
        mFolder1 = joined(moduleFolder, CString(mStorePath, 0, slash));
        mFolder1 += " Settings";
        if (CSystem::folderExists(mFolder1))
            mFolder1 += CString(mStorePath, slash, -1);
        else
            mFolder1 = CString();
    }
    // Portable: saves go beside the module, and the user's library folder becomes the second place
    // to load from.
    if (!mFolder1.isEmpty()) {
        mFolder2 = CSystem::getUserLibraryFolder();
        if (!mFolder2.isEmpty()) mFolder2 += mStorePath;
        return true;
    }
    // Not portable: the user's library folder takes the saves and the second folder stays empty.
    mFolder1 = CSystem::getUserLibraryFolder();
    if (mFolder1.isEmpty()) return false;
    mFolder1 += mStorePath;
    return true;
}

void CAppData::prepareForLoad() {
    if (mPrepared) return;
    // Set before the search, so a failed search is not repeated by each later load.
    mPrepared = true;
    // A failure leaves every folder empty: only the embedded defaults remain.
    (void)prepareFolders();
}

// Never returns an error: failures are logged or marked, and the caller gets cached or empty
// bytes. `decode`, when given, turns the stored bytes into the form that is cached, so a cache hit
// does not run it again.
void CAppData::loadItem(const CString& name, CByteBuffer& bytes, std::uint32_t tag, bool reload,
                        CItemDecode decode) {
    CMutexGuard lock(&mLock);
    prepareForLoad();
    const std::int64_t id = itemIdLocked(name);
    auto* cached = mCache.find(id);
    // Without `reload` a cached item is answered without looking at the disk, even when its tag
    // differs; the caller then gets an empty buffer.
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
    CString filePath;
    for (const CString* folder : {&mFolder1, &mFolder2, &mFolder3}) {
        if (folder->isEmpty()) continue;
        filePath = joined(*folder, name);
        // Any failure to open, a missing file included, just moves on to the next folder. Once a
        // file opens, later folders are not tried, even if its content turns out unreadable.
        CError* err = file.open(filePath, false);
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

    // With no source at all `err` stays null, so an item that exists nowhere is reported neither
    // as damage nor as an error.
    CError* err = source ? source->readCompressedData(bytes, tag) : nullptr;
    if (source && !err && decode) err = decode(bytes);
    // Closed before the failure handling below, which may open the same path again or move the
    // file.
    if (source == &file) CError::destroy(file.close());
    if (source && !err) {
        CCachedItem& item = mCache.findOrInsert(id)->value;
        item.tag = tag;
        item.bytes = bytes;
        // The file a mark could not move is readable again: repaired.
        if (source == &file) {
            // Only a mark whose file is still in place is lifted. A mark with a kept copy stays,
            // so that the next save still tells the user about it.
            auto* damage = mDamaged.find(id);
            if (damage && damage->value.keptAs.isEmpty() && damage->value.path == filePath) mDamaged.erase(damage);
        }
    } else {
        // Under the item's name any other content is damage, a valid block
        // of another tag too (one flipped bit makes one), unless this store
        // holds the item as that other kind itself.
        if (source == &file && cached && cached->value.tag != tag && holdsBlock(filePath, cached->value.tag))
            CError::destroy(err);
        else if (source == &file)
            noteDamaged(id, name, filePath, err);
        else if (err)
            CError::printAndDestroy(CError::add(err, QOR_ERR_LOC, mStorePath,
                                                "@qorstr_CAppData_loadItem_DefaultDamaged The built-in default of "
                                                "application data item '%1' cannot be read.",
                                                name));
        // Bytes cached under another tag are not what the caller asked for.
        if (reload && cached && cached->value.tag == tag)
            bytes = cached->value.bytes;
        else
            bytes.alloc(0);
    }
}

// Takes over `err` and logs it. Something that is not a regular file, such as a folder, is logged
// but neither moved nor marked.
void CAppData::noteDamaged(std::int64_t id, const CString& name, const CString& path, CError* err) {
    if (!isRegularFile(path)) {
        CError::printAndDestroy(CError::add(err, QOR_ERR_LOC, mStorePath,
                                            "@qorstr_CAppData_loadItem_Unreadable Application data item '%1' cannot "
                                            "be read from '%2'.",
                                            name, path));
        return;
    }
    int error = 0;
    const CString keptAs = moveAside(path, error);
    // Replaces an earlier mark of the same item. An empty `keptAs` records that the damaged file
    // is still at `path`.
    CDamage& damage = mDamaged.findOrInsert(id)->value;
    damage.path = path;
    damage.keptAs = keptAs;
    damage.moveError = error;
    CError::printAndDestroy(damageRecord(err, damage));
}

// Puts the damage message on top of `err`, which is null when describeDamage asks and there is no
// underlying failure to show.
CError* CAppData::damageRecord(CError* err, const CDamage& damage) const {
    if (!damage.keptAs.isEmpty())
        return CError::add(err, QOR_ERR_LOC, mStorePath,
                           "@qorstr_CAppData_loadItem_Damaged The stored file '%1' is damaged and reads as empty; it "
                           "was kept as '%2'.",
                           damage.path, damage.keptAs);
    return CError::add(err, QOR_ERR_LOC, mStorePath,
                       "@qorstr_CAppData_loadItem_DamagedInPlace The stored file '%1' is damaged and reads as "
                       "empty; it could not be moved aside (%2) and is not overwritten.",
                       damage.path, CSystem::describeError(damage.moveError));
}

// Returns a record for the caller to destroy, or null when there is nothing to tell. It leaves the
// marks as they are, so asking does not use up the report that checkDamaged gives on saving.
CError* CAppData::describeDamage(const CString& name) {
    if (name.isEmpty()) return nullptr;
    CMutexGuard lock(&mLock);
    prepareForLoad();
    // A marked file that could not be moved is reported only while something still exists at its
    // path.
    if (auto* node = mDamaged.find(itemIdLocked(name)); node && node->value.keptAs.isEmpty()) {
        struct stat info {};
        if (::lstat(nativeOf(CSystem::getNativePath(node->value.path)), &info) == 0)
            return damageRecord(nullptr, node->value);
    }
    // A kept file stands for the item until a new one takes its place.
    const CString* folders[] = {&mFolder1, &mFolder2, &mFolder3};
    for (const CString* folder : folders) {
        if (!folder->isEmpty() && CSystem::fileExists(joined(*folder, name))) return nullptr;
    }
    // Searches the disk rather than the marks, so files kept aside by an earlier run are found as
    // well.
    for (const CString* folder : folders) {
        if (folder->isEmpty()) continue;
        const CString path = joined(*folder, name);
        const CString keptAs = keptAsideOf(path);
        if (!keptAs.isEmpty())
            return CError::add(nullptr, QOR_ERR_LOC, mStorePath,
                               "@qorstr_CAppData_describeDamage_KeptAside The stored file '%1' was damaged and has "
                               "been kept as '%2'; what it held is not in use.",
                               path, keptAs);
    }
    return nullptr;
}

// Decides whether a save may go on: null lets it, a record stops it. With a kept copy the first
// save fails and removes the mark, and the second goes through. While the file cannot be moved,
// every save fails and the mark stays.
CError* CAppData::checkDamaged(std::int64_t id, const CString& name) {
    auto* node = mDamaged.find(id);
    if (!node) return nullptr;
    CDamage& damage = node->value;
    if (damage.keptAs.isEmpty()) {
        struct stat info {};
        // Only ENOENT proves the file is gone. Another error, such as a denied folder, leaves the
        // mark in force.
        if (::lstat(nativeOf(CSystem::getNativePath(damage.path)), &info) != 0 && errno == ENOENT) {
            // The user removed it.
            mDamaged.erase(node);
            return nullptr;
        }
        int error = 0;
        // Tries the move again, since its cause may have passed. `damage` refers to the node in
        // the map, so a success is recorded there.
        damage.keptAs = moveAside(damage.path, error);
        if (damage.keptAs.isEmpty())
            return CError::add(nullptr, QOR_ERR_LOC, mStorePath,
                               "@qorstr_CAppData_saveItem_DamagedInPlace Unable to save application data item '%1': "
                               "the stored file '%2' is damaged and could not be moved aside (%3); remove or repair "
                               "it first.",
                               name, damage.path, CSystem::describeError(error));
    }
    // Copied first, because erasing the node ends the life of `damage`.
    const CString path = damage.path;
    const CString keptAs = damage.keptAs;
    // Told once: the damaged bytes are safe aside, so the user's next
    // change goes through.
    mDamaged.erase(node);
    return CError::add(nullptr, QOR_ERR_LOC, mStorePath,
                       "@qorstr_CAppData_saveItem_Damaged Nothing was saved: the stored file '%1' was damaged and has "
                       "been kept as '%2'. Repeat the change to start it anew.",
                       path, keptAs);
}

CError* CAppData::noNameError() {
    return CError::add(nullptr, QOR_ERR_LOC, mStorePath,
                       "@qorstr_CAppData_saveItem_NoName Unable to save an application data item without a name.");
}

CError* CAppData::saveItem(const CString& name, const CByteBuffer& bytes, const void* sender, std::uint32_t tag) {
    // An empty name would make the target path the folder itself.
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
    // The record lives on this stack frame, so its address is good only until this function
    // returns. `id` is set by then: storeLocked fills it before it can succeed.
    const CUpdateRecord record{sender, id};
    notify(&record);
    return nullptr;
}

// Load, change and store happen under one hold of the lock, so no other thread can save through
// this store in between and lose its change.
CError* CAppData::modifyItem(const CString& name, std::uint32_t tag, const void* sender, CItemChange change,
                             void* context) {
    if (name.isEmpty()) return noNameError();
    std::int64_t id;
    {
        CMutexGuard lock(&mLock);
        CByteBuffer bytes;
        // Reads the disk again rather than trusting the cache. If the file proves damaged here,
        // the mark made now stops the storeLocked call below, and repeating the change starts
        // without that file.
        loadItem(name, bytes, tag, true);
        bool changed = true;
        // An error from `change` ends the call before anything is written, cached or notified;
        // `changed` set to false does the same but counts as success.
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

// The order matters: the damage check comes before anything is written, so a marked file is not
// overwritten, and the cache is updated last. `bytes` and `block` must hold the same content, one
// for the cache and one for the disk.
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
    id = itemIdLocked(name);
    if (CError* err = checkDamaged(id, name)) return err;
    // Made again on every save: the user may have removed it meanwhile.
    if (!CSystem::createFolder(mFolder1)) {
        // Saved at once, before building the message can change errno.
        const int error = errno;
        return CError::add(nullptr, QOR_ERR_LOC, mStorePath,
                           "@qorstr_CAppData_saveItem_FolderError Unable to save application data item '%1': "
                           "cannot create the folder '%2': %3.",
                           name, mFolder1, CSystem::describeError(error));
    }
    int systemError = 0;
    // Passed by reference: on failure writeItemFile may put the replacer's own target path here,
    // which the message then names.
    CString target = joined(mFolder1, name);
    if (CError* err = writeItemFile(target, block, systemError)) {
        // The details go to the log; the record leads with the user's words.
        CError::printAndDestroy(CError::add(err, QOR_ERR_LOC, mStorePath));
        return CError::add(nullptr, QOR_ERR_LOC, mStorePath,
                           "@qorstr_CAppData_saveItem_WriteError Unable to save application data item '%1' to '%2': "
                           "%3.",
                           name, target, CSystem::describeError(systemError));
    }
    // Only bytes that reached the disk are cached.
    CCachedItem& item = mCache.findOrInsert(id)->value;
    item.tag = tag;
    item.bytes = bytes;
    return nullptr;
}

// Each step runs only if the one before succeeded, so commit is not reached after a failed open or
// write. `target` and `systemError` are changed only on failure.
CError* CAppData::writeItemFile(CString& target, const CWriteSeqBuffer& block, int& systemError) {
    CFileReplacer replacer;
    CError* err = replacer.open(target);
    if (!err) err = block.writeTo(replacer.writer());
    if (!err) err = replacer.commit();
    if (!err) return nullptr;
    systemError = replacer.getSystemError();
    if (!replacer.getTarget().isEmpty()) target = replacer.getTarget();
    return CError::add(err, QOR_ERR_LOC);
}

// Static, so that a caller without a store gets an error record instead of having to test for
// null. The text is written as a sequence first, and saveItem then compresses those bytes under
// the string tag.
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
    // No bytes covers an item that is missing, damaged or cached under another tag: each gives the
    // default.
    if (bytes.size() == 0) return defaultText;
    CMemoryReader reader(bytes.data(), bytes.size());
    CString text;
    // Bytes that are present but do not read as a string give an empty text, not the default.
    if (CError* err = reader.readString(text)) {
        CError::destroy(err);
        return CString();
    }
    return text;
}

}  // namespace qor
