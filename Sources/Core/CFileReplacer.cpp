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
int syncFolderOf(const CString& file) {
    const std::int32_t slash = file.findLast("/");
    const CString name = slash < 0 ? CString(".") : slash == 0 ? CString("/") : CString(file, 0, slash);
    const CByteBuffer folder = CSystem::getNativePath(name);
    int descriptor;
    do descriptor = ::open(pathOf(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    return (ownerBits && (info.st_mode & S_IWUSR) == 0) || ::access(nativePath, W_OK) != 0;
}

int CFileReplacer::resolveTarget(const char* nativePath, CByteBuffer& resolved, EKind& kind, struct stat& info) {
    // The kernel's own limit on links in one lookup.
    constexpr int kMaxLinks = 40;
    std::string current(nativePath);
    kind = EKind::kNone;
    for (int links = 0;; ++links) {
        if (::lstat(current.c_str(), &info) != 0) break;
        if (!S_ISLNK(info.st_mode)) {
            kind = S_ISREG(info.st_mode) ? EKind::kRegular : S_ISDIR(info.st_mode) ? EKind::kFolder : EKind::kSpecial;
            break;
        }
        if (links == kMaxLinks) return ELOOP;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) break;
        target.resize(static_cast<std::size_t>(length));
        const std::size_t slash = current.find_last_of('/');
        current = target[0] == '/' || slash == std::string::npos ? target : current.substr(0, slash + 1) + target;
    }
    resolved.assign(current.c_str(), static_cast<std::int32_t>(current.size() + 1));
    return 0;
}

bool CFileReplacer::isReplaceable(int folder, const char* name) {
    struct stat info {};
    // A folder is left to the rename, which refuses it with its own reason.
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
}

void CFileReplacer::takeAccessOf(int descriptor, const struct stat& replaced) {
    // The owner first: a change of owner clears the set-id bits.
    if (::geteuid() == 0) (void)::fchown(descriptor, replaced.st_uid, replaced.st_gid);
    (void)::fchmod(descriptor, replaced.st_mode & 07777);
}

void CFileReplacer::discardTemp() {
    if (!mTempExists) return;
    CError::destroy(mWriter.close());
    ::unlink(pathOf(CSystem::getNativePath(mTemp)));
    mTempExists = false;
}

CError* CFileReplacer::open(const CString& target) {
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
    mTarget.assignUTF8(pathOf(resolved));
    const CByteBuffer targetPath = CSystem::getNativePath(mTarget);
    if (kind == EKind::kSpecial) {
        mSystemError = EINVAL;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileReplacer_open_NotRegular Unable to replace file '%1': it is not a regular "
                           "file.",
                           mTarget);
    }
    const bool exists = kind != EKind::kNone;
    // The rename would replace a file whatever its mode.
    if (exists && isWriteProtected(pathOf(targetPath))) {
        mSystemError = EACCES;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileReplacer_open_WriteProtected Unable to replace file '%1': it is "
                           "write-protected.",
                           mTarget);
    }

    CString stem(mTarget, ".tmp-");
    stem += CString::fromInt(static_cast<std::int32_t>(::getpid()));
    stem += "-";
    for (std::int32_t n = 0; n < kTempAttempts; ++n) {
        mTemp = stem;
        mTemp += CString::fromInt(n);
        bool taken = false;
        if (CError* err = mWriter.createNew(mTemp, taken)) return CError::add(err, QOR_ERR_LOC);
        if (taken) continue;
        mTempExists = true;
        if (exists) takeAccessOf(mWriter.getDescriptor(), info);
        return nullptr;
    }
    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                       "@qorstr_CFileReplacer_open_NoTempName Unable to create a temporary file beside '%1': %2 "
                       "names are taken.",
                       mTarget, CString::fromInt(kTempAttempts));
}

CError* CFileReplacer::commit() {
    if (CError* err = mWriter.flush()) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = mWriter.close()) return CError::add(err, QOR_ERR_LOC);
    // Something else may have taken the name since open().
    if (!isReplaceable(AT_FDCWD, pathOf(CSystem::getNativePath(mTarget)))) {
        mSystemError = EINVAL;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileReplacer_commit_NotRegular Unable to replace file '%1': it is not a regular "
                           "file.",
                           mTarget);
    }
    if (::rename(pathOf(CSystem::getNativePath(mTemp)), pathOf(CSystem::getNativePath(mTarget))) != 0) {
        const int error = errno;
        mSystemError = error;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileReplacer_commit_RenameError Unable to replace file '%1' (error %2).", mTarget,
                           CString::fromInt(error));
    }
    mTempExists = false;
    if (const int error = syncFolderOf(mTarget)) {
        mSystemError = error;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileReplacer_commit_SyncError File '%1' was replaced, but its folder could not be "
                           "forced to the disk (error %2).",
                           mTarget, CString::fromInt(error));
    }
    return nullptr;
}

}  // namespace qor
