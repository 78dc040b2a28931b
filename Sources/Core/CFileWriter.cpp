/*
 * Opens, creates and fills a file, or writes to standard output or standard error. open() and the
 * two create calls put a descriptor into CFileBase; write() and flush() use it, so one of those
 * must have succeeded first. A failed write or flush leaves its errno in mSystemError for callers
 * that word their own message. write() only hands bytes to the system, while flush() waits for the
 * storage device.
 */
#include "Core/CFileWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CRealtimeCounters.h"
#include "Core/CString.h"

namespace qor {

CFileWriter::~CFileWriter() = default;

CError* CFileWriter::open(const CString& name, bool append) {
    if (CError* err = beginOpen(name, true)) return CError::add(err, QOR_ERR_LOC);
    if (mName == "*") {
        useStandardStream(1, "stdout");
        return nullptr;
    }
    if (mName == "*e") {
        useStandardStream(2, "stderr");
        return nullptr;
    }
    // O_APPEND makes the system go to the end before each write, so bytes land there even after
    // setPosition(); O_TRUNC empties an existing file right here, before the first write.
    if (const int error = openDescriptor(O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC)))
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).", mName,
                           append ? "appending" : "rewriting", CString::fromInt(error));
    return nullptr;
}

CError* CFileWriter::createNew(const CString& name, bool& taken) {
    CString slashed(name);
    slashed.replaceAll("\\", "/");
    CByteBuffer path;
    slashed.toUTF8(path);
    // The unchanged `name` goes along for messages; beginOpen() turns its backslashes itself.
    return createNewNative(reinterpret_cast<const char*>(path.data()), name, taken);
}

CError* CFileWriter::createNewNative(const char* nativePath, const CString& shownName, bool& taken) {
    taken = false;
    // The file open until now is closed even when the new name turns out to be taken. "*" has no
    // special meaning here and creates a file of that name.
    if (CError* err = beginOpen(shownName, true)) return CError::add(err, QOR_ERR_LOC);
    CRealtimeCounters::noteFileCall();
    int descriptor;
    // O_EXCL makes the system test and create in one step, so two processes cannot both get the
    // name; a link there, even a dangling one, counts as taken. The umask reduces 0644.
    do descriptor = ::open(nativePath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int error = errno;
        if (error == EEXIST) {
            taken = true;
            return nullptr;
        }
        mSystemError = error;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileWriter_createNew_OpenError Unable to open file '%1' for creating (error %2).",
                           mName, CString::fromInt(error));
    }
    mDescriptor = descriptor;
    return nullptr;
}

CError* CFileWriter::write(const void* data, std::int32_t count) {
    if (count <= 0) return nullptr;
    CRealtimeCounters::noteFileCall();
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::int32_t done = 0;
    while (done < count) {
        // Example: if the first call takes 4 of 10 bytes, the next gets 6 from bytes + 4. After an
        // error the bytes already taken stay written.
        const ssize_t n = ::write(mDescriptor, bytes + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            mSystemError = error;
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).", mName,
                               CString::fromInt(error));
        }
        // A device that takes nothing would make the loop spin.
        if (n == 0) {
            // write() reported no error here, so ENOSPC is chosen to give getSystemError() a value
            // other than 0.
            mSystemError = ENOSPC;
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' (required %2 "
                               "bytes, written %3 bytes).",
                               mName, CString::fromInt(count), CString::fromInt(done));
        }
        done += static_cast<std::int32_t>(n);
    }
    return nullptr;
}

CError* CFileWriter::flush() {
    CRealtimeCounters::noteFileCall();
    int result;
    do result = ::fsync(mDescriptor);
    while (result != 0 && errno == EINTR);
    const int error = errno;
    if (result != 0) {
        mSystemError = error;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileWriter_flush_FlushError Unable to flush data to file '%1' (error %2).", mName,
                           CString::fromInt(error));
    }
    return nullptr;
}

}  // namespace qor
