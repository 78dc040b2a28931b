/*
 * Gives a file new content by writing a temporary beside it and renaming that over the target.
 * open() resolves links to the real name, refuses what must not be replaced and creates the
 * temporary; the caller fills it through writer(); commit() syncs, closes, checks the name again,
 * renames and syncs the folder. While mTempExists is set, the temporary is this object's to
 * delete, which the destructor or the next open() does. The static helpers use no object state.
 */
#include "Core/CFileReplacer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CSystem.h"

namespace qor {

namespace {

const char* pathOf(const CByteBuffer& native) { return reinterpret_cast<const char*>(native.data()); }

// 0 or errno. A file system that cannot sync folders (EINVAL) has nothing
// more to make lasting.
int syncFolderOf(const std::string& file) {
    const std::size_t slash = file.find_last_of('/');
    // Examples: "a.txt" gives ".", "/a.txt" gives "/", "/x/a.txt" gives "/x".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    int descriptor;
    do descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return errno;
    int result;
    do result = ::fsync(descriptor);
    while (result != 0 && errno == EINTR);
    const int error = result != 0 && errno != EINVAL ? errno : 0;
    ::close(descriptor);
    return error;
}

}  // namespace

CFileReplacer::~CFileReplacer() { discardTemp(); }

bool CFileReplacer::isWriteProtected(const char* nativePath) {
    struct stat info {};
    if (::stat(nativePath, &info) != 0 || S_ISDIR(info.st_mode)) return false;
    const uid_t user = ::geteuid();
    const bool ownerBits = user == 0 || user == info.st_uid;
    // Example: for mode 0464 and a group member who is not the owner, ownerBits is false, so
    // access() alone decides. For root and mode 0444 the missing owner bit already settles it.
    return (ownerBits && (info.st_mode & S_IWUSR) == 0) || ::access(nativePath, W_OK) != 0;
}

int CFileReplacer::resolveTarget(const char* nativePath, CByteBuffer& resolved, EKind& kind, struct stat& info) {
    // The kernel's own limit on links in one lookup.
    constexpr int kMaxLinks = 40;
    std::string current(nativePath);
    kind = EKind::kNone;
    for (int links = 0;; ++links) {
        // Nothing at the name, as behind a dangling link, ends the walk with kNone and result 0:
        // `current` is then the name to create, and `info` holds nothing usable.
        if (::lstat(current.c_str(), &info) != 0) break;
        if (!S_ISLNK(info.st_mode)) {
            kind = S_ISREG(info.st_mode) ? EKind::kRegular : S_ISDIR(info.st_mode) ? EKind::kFolder : EKind::kSpecial;
            break;
        }
        // Counting starts at 0, so 40 links are followed and a 41st gives ELOOP; a link to itself
        // ends here too.
        if (links == kMaxLinks) return ELOOP;
        // Some file systems report size 0 for a link; the buffer is then 256 bytes.
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) break;
        target.resize(static_cast<std::size_t>(length));
        const std::size_t slash = current.find_last_of('/');
        // A relative link counts from its own folder: "/a/b/link" holding "../c" gives
        // "/a/b/../c".
        current = target[0] == '/' || slash == std::string::npos ? target : current.substr(0, slash + 1) + target;
    }
    // The + 1 copies the terminating NUL, which readers of pathOf(resolved) depend on.
    resolved.assign(current.c_str(), static_cast<std::int32_t>(current.size() + 1));
    return 0;
}

bool CFileReplacer::isReplaceable(int folder, const char* name) {
    struct stat info {};
    // A folder is left to the rename, which refuses it with its own reason.
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
}

// The mask 07777 drops the file type and keeps the set-id and sticky bits along with the
// permissions.
void CFileReplacer::takeAccessOf(int descriptor, const struct stat& replaced) {
    // The owner first: a change of owner clears the set-id bits.
    if (::geteuid() == 0) (void)::fchown(descriptor, replaced.st_uid, replaced.st_gid);
    (void)::fchmod(descriptor, replaced.st_mode & 07777);
}

void CFileReplacer::discardTemp() {
    if (!mTempExists) return;
    CError::destroy(mWriter.close());
    ::unlink(mTempPath.c_str());
    mTempExists = false;
}

CError* CFileReplacer::open(const CString& target) {
    // The object can be reused: an uncommitted temporary of the last target goes first, while
    // mTempPath still names it.
    discardTemp();
    mTarget = target;
    mTarget.replaceAll("\\", "/");
    mSystemError = 0;
    CByteBuffer resolved;
    EKind kind = EKind::kNone;
    struct stat info {};
    if (const int error = resolveTarget(pathOf(CSystem::getNativePath(mTarget)), resolved, kind, info)) {
        mSystemError = error;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileReplacer_open_LinkLoop Unable to replace file '%1': its links lead to no "
                           "file.",
                           mTarget);
    }
    // The link's bytes name the file, UTF-8 or not; the text is for messages.
    mTargetPath = pathOf(resolved);
    mTarget.assignUTF8(pathOf(resolved));
    if (kind == EKind::kSpecial) {
        mSystemError = EINVAL;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileReplacer_open_NotRegular Unable to replace file '%1': it is not a regular "
                           "file.",
                           mTarget);
    }
    const bool exists = kind != EKind::kNone;
    // The rename would replace a file whatever its mode.
    if (exists && isWriteProtected(mTargetPath.c_str())) {
        mSystemError = EACCES;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileReplacer_open_WriteProtected Unable to replace file '%1': it is "
                           "write-protected.",
                           mTarget);
    }

    const std::string stem = ".tmp-" + std::to_string(::getpid()) + "-";
    for (std::int32_t n = 0; n < kTempAttempts; ++n) {
        const std::string suffix = stem + std::to_string(n);
        // Example: "/x/a.txt" in process 812 tries "/x/a.txt.tmp-812-0" first and ends with "-99".
        // Staying in the target's folder normally keeps both names on one file system, which
        // rename() needs.
        mTempPath = mTargetPath + suffix;
        mTemp = mTarget;
        mTemp += suffix.c_str();
        bool taken = false;
        if (CError* err = mWriter.createNewNative(mTempPath.c_str(), mTemp, taken)) return CError::add(err, QOR_ERR_LOC);
        if (taken) continue;
        // Set only for a file this object created, so a name taken by somebody else is never
        // unlinked.
        mTempExists = true;
        if (exists) takeAccessOf(mWriter.getDescriptor(), info);
        return nullptr;
    }
    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                       "@qorstr_CFileReplacer_open_NoTempName Unable to create a temporary file beside '%1': %2 "
                       "names are taken.",
                       mTarget, CString::fromInt(kTempAttempts));
}

// The order matters: without the sync before the rename, a power loss could leave the target's
// name on content that never reached the disk. When a step up to the rename fails, the target is
// untouched and mTempExists stays set, so the temporary is still removed later.
CError* CFileReplacer::commit() {
    if (CError* err = mWriter.flush()) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = mWriter.close()) return CError::add(err, QOR_ERR_LOC);
    // Something else may have taken the name since open().
    if (!isReplaceable(AT_FDCWD, mTargetPath.c_str())) {
        mSystemError = EINVAL;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileReplacer_commit_NotRegular Unable to replace file '%1': it is not a regular "
                           "file.",
                           mTarget);
    }
    if (::rename(mTempPath.c_str(), mTargetPath.c_str()) != 0) {
        const int error = errno;
        mSystemError = error;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileReplacer_commit_RenameError Unable to replace file '%1' (error %2).", mTarget,
                           CString::fromInt(error));
    }
    // The temporary's name is gone after the rename. An error from the folder sync below is
    // therefore returned with the new content already in place.
    mTempExists = false;
    if (const int error = syncFolderOf(mTargetPath)) {
        mSystemError = error;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileReplacer_commit_SyncError File '%1' was replaced, but its folder could not be "
                           "forced to the disk (error %2).",
                           mTarget, CString::fromInt(error));
    }
    return nullptr;
}

}  // namespace qor
