#include "Core/CFileReplacer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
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
    CByteBuffer targetPath = CSystem::getNativePath(mTarget);
    struct stat info {};
    if (::lstat(pathOf(targetPath), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* real = ::realpath(pathOf(targetPath), nullptr)) {
            mTarget.assignUTF8(real);
            std::free(real);
            targetPath = CSystem::getNativePath(mTarget);
        }
    }
    mSystemError = 0;
    const bool exists = ::stat(pathOf(targetPath), &info) == 0;
    const int mode = exists ? static_cast<int>(info.st_mode & 07777) : -1;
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
        // A replaced file keeps its permissions; best effort.
        if (mode >= 0) (void)::fchmod(mWriter.getDescriptor(), static_cast<mode_t>(mode));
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
