/*
 * Wraps one file descriptor with positioning, size, locking, truncation, hand-over and closing.
 * Opening runs in steps: beginOpen closes the earlier file and records name and mode, then
 * openDescriptor opens that name or useStandardStream adopts a given descriptor. close releases a
 * held lock first and leaves a standard stream's descriptor open. errno is saved before a record
 * is built, since building one may change it. flock, ftruncate and open are repeated when a signal
 * interrupts them; close is not.
 */
#include "Core/CFileBase.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CRealtimeCounters.h"
#include "Platform/MonotonicClock.h"

namespace qor {

CFileBase::~CFileBase() {
    // A destructor cannot return the record, so it is logged and freed; a caller that needs the
    // error must call close itself.
    if (CError* err = close()) CError::printAndDestroy(err);
}

CError* CFileBase::getPosition(std::int64_t& position) {
    const off_t offset = ::lseek(mDescriptor, 0, SEEK_CUR);
    const int error = errno;
    if (offset < 0)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileBase_getPosition_PosError Unable to get file's '%1' position (error %2).",
                           mName, CString::fromInt(error));
    position = offset;
    return nullptr;
}

CError* CFileBase::setPosition(std::int64_t position) {
    const off_t offset = ::lseek(mDescriptor, static_cast<off_t>(position), SEEK_SET);
    const int error = errno;
    if (offset < 0)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileBase_setPosition_PosError Unable to set file's '%1' position to %2 (error %3).",
                           mName, CString::fromInt64(position), CString::fromInt(error));
    return nullptr;
}

CError* CFileBase::getSize(std::int64_t& size) {
    // The size is the offset of the end, found by seeking there and back. Each seek runs only if
    // the one before succeeded, so errno still belongs to the failing call. The position moves
    // meanwhile, so nothing else may use the descriptor during the call.
    const off_t saved = ::lseek(mDescriptor, 0, SEEK_CUR);
    const off_t end = saved < 0 ? -1 : ::lseek(mDescriptor, 0, SEEK_END);
    const off_t back = end < 0 ? -1 : ::lseek(mDescriptor, saved, SEEK_SET);
    const int error = errno;
    if (back < 0)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileBase_getSize_FileSizeError Unable to get file's '%1' size (error %2).", mName,
                           CString::fromInt(error));
    size = end;
    return nullptr;
}

// flock rather than lockf: a record lock belongs to the whole process, so a
// second open of the file in this process would get it too, and closing any
// descriptor of the file (a resource reader falling back to it, say) would
// silently drop it. flock belongs to this open file and goes with `inherit`.
CError* CFileBase::tryLock(bool& locked) {
    locked = false;
    int result;
    do result = ::flock(mDescriptor, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) {
        mLocked = locked = true;
        return nullptr;
    }
    const int error = errno;
    // A lock held elsewhere is not an error: locked stays false and the caller decides whether to
    // wait.
    if (error == EWOULDBLOCK || error == EAGAIN) return nullptr;
    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                       "@qorstr_CFileBase_lock_LockError Unable to lock file '%1' (error %2).", mName,
                       CString::fromInt(error));
}

// Repeats tryLock: a timeoutMs of 0 tries once, a positive one ends in an error when the time is
// over, a negative one waits without limit. Time is checked after each failed try, so 250 with a
// pollMs of 100 tries at about 0, 100, 200 and 300 ms before giving up.
CError* CFileBase::lock(bool& locked, std::int32_t timeoutMs, std::int32_t pollMs) {
    locked = false;
    const std::uint64_t start = platform::monotonicNanos();
    const double limitSeconds = timeoutMs * 0.001;
    for (;;) {
        if (CError* err = tryLock(locked)) return CError::add(err, QOR_ERR_LOC);
        if (locked || timeoutMs == 0) return nullptr;
        if (timeoutMs > 0 && static_cast<double>(platform::monotonicNanos() - start) * 1e-9 >= limitSeconds)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CFileBase_lock Lock wait timeout after %1 seconds.",
                               CString::fromFixedPoint(timeoutMs, 3));
        if (pollMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        else
            ::sched_yield();
    }
}

CError* CFileBase::truncate() {
    if (!mWritable)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileBase_truncate_NotWritableError Unable to truncate file '%1' - file is not "
                           "writable.",
                           mName);
    // The current position becomes the end of the file, so callers seek first: position 100 in a
    // 300-byte file leaves 100 bytes, and a position past the end extends the file.
    std::int64_t position = 0;
    if (CError* err = getPosition(position)) return CError::add(err, QOR_ERR_LOC);
    int result;
    do result = ::ftruncate(mDescriptor, static_cast<off_t>(position));
    while (result != 0 && errno == EINTR);
    const int error = errno;
    if (result != 0)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileBase_truncate_TruncateError Unable to truncate file '%1' (error %2).", mName,
                           CString::fromInt(error));
    return nullptr;
}

CError* CFileBase::inherit(CFileBase& other) {
    if (other.mDescriptor < 0)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileBase_inherit_InheritNotOpenError Unable to inherit file - file not open.");
    if (!other.mWritable)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileBase_inherit_InheritNotWritableError Unable to inherit file '%1' - file is "
                           "not writable.",
                           other.mName);
    if (&other != this) {
        // A descriptor of our own would otherwise leak.
        if (CError* err = close()) return CError::add(err, QOR_ERR_LOC);
        mDescriptor = other.mDescriptor;
        mWritable = true;
        mLocked = other.mLocked;
        mStandardStream = other.mStandardStream;
        mName = other.mName;
        // The other object must let go of the descriptor and its flags, or its own close would
        // unlock and close the file that now belongs here.
        other.mDescriptor = -1;
        other.mLocked = false;
        other.mStandardStream = false;
        other.mName = CString::empty;
    }
    if (CError* err = setPosition(0)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CFileBase::close() {
    if (mDescriptor >= 0) {
        if (mLocked) {
            mLocked = false;
            int result;
            do result = ::flock(mDescriptor, LOCK_UN);
            while (result != 0 && errno == EINTR);
            const int error = errno;
            if (result != 0) {
                mSystemError = error;
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   "@qorstr_CFileBase_close_UnlockError Unable to unlock file '%1' (error %2).", mName,
                                   CString::fromInt(error));
            }
        }
        const int descriptor = mDescriptor;
        // Cleared before the system call, so even after a failure no later close uses this number
        // again; the system may have given it to another file by then.
        mDescriptor = -1;
        if (mStandardStream) {
            mStandardStream = false;
        } else if (::close(descriptor) != 0 && errno != EINTR) {
            // EINTR: the descriptor is released all the same and must not be closed twice.
            const int error = errno;
            mSystemError = error;
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CFileBase_open_CloseError Unable to close file '%1' (error %2).", mName,
                               CString::fromInt(error));
        }
    }
    mName = CString::empty;
    return nullptr;
}

CError* CFileBase::beginOpen(const CString& name, bool writable) {
    if (CError* err = close()) return CError::add(err, QOR_ERR_LOC);
    mName = name;
    // "data\fonts" is opened as "data/fonts"; a name that really contains a backslash cannot be
    // reached.
    mName.replaceAll("\\", "/");
    // Only recorded here: the flags given to openDescriptor must agree with it, because truncate
    // and inherit go by this field.
    mWritable = writable;
    mLocked = false;
    return nullptr;
}

void CFileBase::useStandardStream(std::int32_t descriptor, const char* name) {
    mDescriptor = descriptor;
    mStandardStream = true;
    mName = name;
}

int CFileBase::openDescriptor(int flags) {
    CRealtimeCounters::noteFileCall();
    CByteBuffer path;
    mName.toUTF8(path);
    int descriptor;
    // O_CLOEXEC keeps the descriptor out of programs started with exec. The mode 0644 matters only
    // when flags contain O_CREAT and the file is new.
    do descriptor = ::open(reinterpret_cast<const char*>(path.data()), flags | O_CLOEXEC, 0644);
    while (descriptor < 0 && errno == EINTR);
    // Returns the errno value instead of a record, so the caller can word its own message; 0 means
    // success.
    if (descriptor < 0) return mSystemError = errno;
    mDescriptor = descriptor;
    return 0;
}

}  // namespace qor
