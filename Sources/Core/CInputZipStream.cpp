/*
 * Turns the bytes of a source stream into inflated bytes through one reusable input buffer. `open`
 * fills the buffer and starts zlib, `read` inflates straight into the caller's memory and refills
 * when input runs dry, and `readEnd` then confirms that the data stops where the caller expects.
 * The source pointer doubles as the mark that zlib state exists, so it decides whether reading is
 * allowed and whether closing has work to do.
 */
#include "Core/CInputZipStream.h"

#include "Core/CError.h"
#include "Core/CString.h"

namespace qor {

CInputZipStream::CInputZipStream() { mInput.alloc(kBufferBytes); }

CInputZipStream::~CInputZipStream() {
    if (CError* err = close()) CError::printAndDestroy(err);
}

CError* CInputZipStream::open(CInputStream& source) {
    if (CError* err = close()) return CError::add(err, QOR_ERR_LOC);
    // zlib takes its allocators from the stream structure during inflateInit, so they must be set
    // before it.
    setAllocators();
    std::int32_t n = kBufferBytes;
    if (CError* err = source.read(mInput.data(), &n)) return CError::add(err, QOR_ERR_LOC);
    // The count comes from another stream (possibly the host's): never trust it past the buffer.
    if (n < 0 || n > kBufferBytes) n = n < 0 ? 0 : kBufferBytes;
    mZ.next_in = mInput.data();
    mZ.avail_in = static_cast<uInt>(n);
    const int result = inflateInit(&mZ);
    if (result != Z_OK)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CInputZipStream_open_inflateInit zlib inflateInit error %1 (%2).",
                           CString::fromInt(result), zlibMessage());
    // Set only once inflateInit has succeeded: `close` calls inflateEnd whenever a source is set,
    // so an earlier failure must leave it null.
    mSource = &source;
    mEnded = false;
    return nullptr;
}

// Input still waiting is never overwritten. An empty source is an error here but not in `open`,
// where the first `read` finds it out.
CError* CInputZipStream::refill() {
    if (mZ.avail_in > 0) return nullptr;
    std::int32_t n = kBufferBytes;
    if (CError* err = mSource->read(mInput.data(), &n)) return CError::add(err, QOR_ERR_LOC);
    if (n > kBufferBytes) n = kBufferBytes;
    if (n <= 0)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CInputZipStream_read_EOF Premature end of file.");
    mZ.next_in = mInput.data();
    mZ.avail_in = static_cast<uInt>(n);
    return nullptr;
}

// A count of 0 succeeds without touching the source. zlib keeps its place between calls, so the
// output may be fetched in pieces of any size.
CError* CInputZipStream::read(void* data, std::int32_t count) {
    if (!mSource)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CInputZipStream_read_NoStream Input stream not specified.");
    if (count < 0)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CInputZipStream_read_InvalidCount Invalid byte count %1.", CString::fromInt(count));
    mZ.next_out = static_cast<Bytef*>(data);
    mZ.avail_out = static_cast<uInt>(count);
    while (mZ.avail_out > 0) {
        if (CError* err = refill()) return CError::add(err, QOR_ERR_LOC);
        const int result = inflate(&mZ, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) {
            mEnded = true;
            // The zlib data is complete: inflating again would make no progress.
            if (mZ.avail_out > 0)
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   "@qorstr_CInputZipStream_read_EOF Premature end of file.");
            break;
        }
        if (result != Z_OK)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).",
                               CString::fromInt(result), zlibMessage());
    }
    return nullptr;
}

// Filling the output exactly can stop inflate before it has seen the end mark and the trailer, so
// inflating goes on with one spare output byte. If that byte gets filled, there was more data than
// stated. For a stated size of 0 this is the first inflating done at all.
CError* CInputZipStream::readEnd() {
    if (!mSource)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CInputZipStream_read_NoStream Input stream not specified.");
    unsigned char extra = 0;
    while (!mEnded) {
        // Even the trailer's last byte may still wait in the source.
        if (mZ.avail_in == 0) {
            if (CError* err = refill()) return CError::add(err, QOR_ERR_LOC);
        }
        mZ.next_out = &extra;
        mZ.avail_out = 1;
        const int result = inflate(&mZ, Z_SYNC_FLUSH);
        if (mZ.avail_out == 0)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CInputZipStream_readEnd_TooLong Compressed data longer than its stated size.");
        // Z_BUF_ERROR with no input left only means that inflate wants more, and the next pass
        // refills; with input left it is a real error.
        if (result == Z_STREAM_END) {
            mEnded = true;
        } else if (result != Z_OK && !(result == Z_BUF_ERROR && mZ.avail_in == 0)) {
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).",
                               CString::fromInt(result), zlibMessage());
        }
    }
    return nullptr;
}

CError* CInputZipStream::close() {
    if (!mSource) return nullptr;
    // Cleared before inflateEnd, so a failure is reported once and the destructor does not end the
    // same state again.
    mSource = nullptr;
    const int result = inflateEnd(&mZ);
    if (result != Z_OK)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CInputZipStream_close_inflateEnd zlib inflateEnd error %1 (%2).",
                           CString::fromInt(result), zlibMessage());
    return nullptr;
}

}  // namespace qor
