/*
 * Compresses bytes with zlib and passes the result to another output stream in blocks of at most
 * 32768 bytes. open() starts a zlib stream, write() feeds it and hands over the buffer whenever it
 * fills, and close() drains what zlib still holds, so the compressed data is complete only after
 * close() succeeds. mTarget doubles as the open flag: it is set once deflateInit has succeeded and
 * cleared at the start of close(), which pairs each deflateEnd with a successful deflateInit.
 */
#include "Core/COutputZipStream.h"

#include "Core/CError.h"
#include "Core/CString.h"

namespace qor {

COutputZipStream::COutputZipStream() { mOutput.alloc(kBufferBytes); }

COutputZipStream::~COutputZipStream() {
    if (CError* err = close()) CError::printAndDestroy(err);
}

CError* COutputZipStream::open(COutputStream& target, int level) {
    if (CError* err = close()) return CError::add(err, QOR_ERR_LOC);
    setAllocators();
    mZ.next_in = nullptr;
    mZ.avail_in = 0;
    const int result = deflateInit(&mZ, level);
    if (result != Z_OK)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_COutputZipStream_open_deflateInit zlib deflateInit error %1 (%2).",
                           CString::fromInt(result), zlibMessage());
    mTarget = &target;
    mZ.next_out = mOutput.data();
    mZ.avail_out = kBufferBytes;
    return nullptr;
}

CError* COutputZipStream::writeOutput(COutputStream& target, std::int32_t count) {
    // Reset before the target is called, so zlib has full room again even if that write fails; the
    // bytes themselves stay until the next deflate().
    mZ.next_out = mOutput.data();
    mZ.avail_out = kBufferBytes;
    if (count <= 0) return nullptr;
    if (CError* err = target.write(mOutput.data(), count)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* COutputZipStream::write(const void* data, std::int32_t count) {
    if (!mTarget)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_COutputZipStream_write_NoStream Output stream not specified.");
    if (count <= 0) return nullptr;
    // zlib does not write through next_in; its type only lacks the const.
    mZ.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
    mZ.avail_in = static_cast<uInt>(count);
    // A call may stop with input left because the buffer filled. On return up to 32767 compressed
    // bytes still wait in the buffer.
    while (mZ.avail_in > 0) {
        const int result = deflate(&mZ, Z_NO_FLUSH);
        if (result != Z_OK)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_COutputZipStream_write_deflate zlib deflate error %1 (%2).",
                               CString::fromInt(result), zlibMessage());
        // Without output room the next deflate() could make no progress and would return
        // Z_BUF_ERROR, which is treated as a failure here.
        if (mZ.avail_out == 0) {
            if (CError* err = writeOutput(*mTarget, kBufferBytes)) return CError::add(err, QOR_ERR_LOC);
        }
    }
    return nullptr;
}

CError* COutputZipStream::close() {
    if (!mTarget) return nullptr;
    COutputStream& target = *mTarget;
    mTarget = nullptr;
    CError* failure = nullptr;
    for (;;) {
        const int result = deflate(&mZ, Z_FINISH);
        if (result == Z_OK) {
            if (mZ.avail_out == 0) {
                if (CError* err = writeOutput(target, kBufferBytes)) {
                    failure = CError::add(err, QOR_ERR_LOC);
                    break;
                }
            }
            continue;
        }
        if (result == Z_STREAM_END) {
            // The last block is usually partial: with 32000 bytes still free, 768 are written.
            if (CError* err = writeOutput(target, kBufferBytes - static_cast<std::int32_t>(mZ.avail_out)))
                failure = CError::add(err, QOR_ERR_LOC);
            break;
        }
        failure = CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                              "@qorstr_COutputZipStream_close_deflate zlib deflate error %1 (%2).",
                              CString::fromInt(result), zlibMessage());
        break;
    }
    // The zlib state is released on every path; a closed stream is never ended again.
    const int result = deflateEnd(&mZ);
    // The first failure wins, since deflateEnd on an unfinished stream reports an error of its own
    // that would hide the cause.
    if (failure) return failure;
    if (result != Z_OK)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_COutputZipStream_close_deflateEnd zlib deflateEnd error %1 (%2).",
                           CString::fromInt(result), zlibMessage());
    return nullptr;
}

}  // namespace qor
