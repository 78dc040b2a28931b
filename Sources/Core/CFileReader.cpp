/*
 * Opens a file or standard input and moves bytes from its descriptor into the caller's memory.
 * open() fills the descriptor and name held by CFileBase; skip() and both reads work on that
 * descriptor, so they need a successful open() first. One read() insists on the full count, the
 * other passes on what a single system call gives. Failures come back as a CError naming the file,
 * with null meaning success.
 */
#include "Core/CFileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Core/CError.h"
#include "Core/CRealtimeCounters.h"
#include "Core/CString.h"

namespace qor {

CFileReader::~CFileReader() = default;

CError* CFileReader::open(const CString& name, bool writable) {
    if (CError* err = beginOpen(name, writable)) return CError::add(err, QOR_ERR_LOC);
    if (mName == "*") {
        useStandardStream(0, "stdin");
        return nullptr;
    }
    // O_CREAT comes without O_TRUNC, so an existing file keeps its content when opened for writing
    // too.
    if (const int error = openDescriptor(writable ? O_RDWR | O_CREAT : O_RDONLY))
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2).", mName,
                           CString::fromInt(error));
    return nullptr;
}

CError* CFileReader::skip(std::int32_t count) {
    // lseek() accepts a place past the end, where a later read finds no bytes; a place before
    // offset 0, or a pipe, is refused.
    const off_t offset = ::lseek(mDescriptor, static_cast<off_t>(count), SEEK_CUR);
    // Saved at once, before building the message can change errno.
    const int error = errno;
    if (offset < 0)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileReader_skip_PosError Unable to increment file's '%1' position by %2 (error "
                           "%3).",
                           mName, CString::fromInt(count), CString::fromInt(error));
    return nullptr;
}

CError* CFileReader::read(void* data, std::int32_t count) {
    if (count <= 0) return nullptr;
    CRealtimeCounters::noteFileCall();
    auto* bytes = static_cast<unsigned char*>(data);
    std::int32_t done = 0;
    while (done < count) {
        // Asks only for the rest: with count 10 and a first read of 4, the next call wants 6 bytes
        // at bytes + 4.
        const ssize_t n = ::read(mDescriptor, bytes + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CFileReader_read_ReadError Error reading from file '%1', required %2 bytes "
                               "(error %3).",
                               mName, CString::fromInt(count), CString::fromInt(error));
        }
        // 0 means the end of the file, even after part of the bytes has arrived; `done` tells how
        // many did.
        if (n == 0)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CFileReader_read_ReadBeyondEnd Unable to read from file '%1' (required %2 "
                               "bytes, read %3 bytes).",
                               mName, CString::fromInt(count), CString::fromInt(done));
        done += static_cast<std::int32_t>(n);
    }
    return nullptr;
}

// One read only: on a pipe or terminal a short count is all there is for now,
// and waiting for more would stall a reader that asks for a whole buffer.
CError* CFileReader::read(void* data, std::int32_t* count) {
    // *count is both request and result; on an error it keeps the requested value.
    if (*count <= 0) return nullptr;
    CRealtimeCounters::noteFileCall();
    ssize_t n;
    do n = ::read(mDescriptor, data, static_cast<std::size_t>(*count));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int error = errno;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CFileReader_read_ReadError Error reading from file '%1', required %2 bytes (error "
                           "%3).",
                           mName, CString::fromInt(*count), CString::fromInt(error));
    }
    *count = static_cast<std::int32_t>(n);
    return nullptr;
}

}  // namespace qor
