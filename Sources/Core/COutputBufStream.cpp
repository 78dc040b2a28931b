/*
 * Gathers small writes in memory and hands them to the attached target in larger pieces. Raw bytes
 * and text encoded to UTF-8 share one buffer, and mFill tells how much of it is still waiting.
 * When room runs out, writeHeld empties the buffer into the target; flush does the same on
 * request. open has to come first, since it attaches the target and sizes the buffer.
 */
#include "Core/COutputBufStream.h"

#include <cstring>
#include <type_traits>

#include "Core/CError.h"
#include "Core/CString.h"

namespace qor {

namespace {

CError* noTarget() {
    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                       "@qorstr_COutputBufStream_write_NoStream Output stream not specified.");
}

}  // namespace

COutputBufStream::~COutputBufStream() {
    // The target must still be alive here if bytes are held, because flush writes to it. A caller
    // that needs the error calls flush itself beforehand.
    if (CError* err = flush()) CError::printAndDestroy(err);
}

CError* COutputBufStream::open(COutputStream& target) {
    if (mFill > 0)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_COutputBufStream_open_NoPriorFlushCall A previously opened stream was not flushed.");
    mTarget = &target;
    if (mBuffer.size() < kBufferBytes) mBuffer.alloc(kBufferBytes);
    return nullptr;
}

CError* COutputBufStream::writeHeld() {
    if (!mTarget) return noTarget();
    const std::int32_t n = mFill;
    // Cleared before the write, so after a failure the held bytes are gone and neither a later
    // flush nor the destructor sends them again.
    mFill = 0;
    if (CError* err = mTarget->write(mBuffer.data(), n)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* COutputBufStream::flush() {
    if (mFill <= 0) return nullptr;
    if (CError* err = writeHeld()) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* COutputBufStream::write(const void* data, std::int32_t count) {
    if (count <= 0) return nullptr;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::int32_t capacity = mBuffer.size();
    const std::int32_t room = capacity - mFill;
    // An exact fit is only stored; the full buffer goes out with the next non-empty write or a
    // flush.
    if (count <= room) {
        std::memcpy(mBuffer.data() + mFill, bytes, static_cast<std::size_t>(count));
        mFill += count;
        return nullptr;
    }
    if (!mTarget) return noTarget();
    if (room > 0) std::memcpy(mBuffer.data() + mFill, bytes, static_cast<std::size_t>(room));
    mFill = capacity;
    if (CError* err = writeHeld()) return CError::add(err, QOR_ERR_LOC);
    const std::int32_t rest = count - room;
    // With 32000 of 32768 bytes held, writing 1000 tops up 768, sends the full buffer and keeps
    // 232. From an empty buffer, 70000 bytes go out as 32768 from the buffer, then 37232 straight
    // from the caller's memory.
    if (rest < capacity) {
        std::memcpy(mBuffer.data(), bytes + room, static_cast<std::size_t>(rest));
        mFill = rest;
        return nullptr;
    }
    if (CError* err = mTarget->write(bytes + room, rest)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

template <class Char, int Reserve>
CError* COutputBufStream::appendText(const Char* text, bool withTerminator) {
    if (!mTarget) return noTarget();
    const std::int32_t capacity = mBuffer.size();
    for (const Char* p = text;; ++p) {
        // The unsigned step keeps an 8-bit 0xE9 at 233; sign extension would push it above
        // 0x10FFFF and the character would be dropped.
        const auto c = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(*p));
        if (c == 0 && !withTerminator) break;
        // Reserve is the longest sequence Char can produce, 2 bytes for 8-bit text and 4 for code
        // points. Checking before encoding keeps each character within one target write.
        if (capacity - mFill < Reserve) {
            if (CError* err = writeHeld()) return CError::add(err, QOR_ERR_LOC);
        }
        unsigned char* out = mBuffer.data() + mFill;
        unsigned char* const start = out;
        if (c < 0x80) {
            *out++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
            // not representable: dropped
        } else if (c < 0x10000) {
            *out++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<unsigned char>(0xF0 | (c >> 18));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
        mFill += static_cast<std::int32_t>(out - start);
        // The terminator has by now been stored as a single 0 byte by the branch for values below
        // 0x80.
        if (c == 0) break;
    }
    return nullptr;
}

CError* COutputBufStream::writeText(const char* text, bool withTerminator) {
    if (CError* err = appendText<char, 2>(text, withTerminator)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* COutputBufStream::writeText(const std::int32_t* text, bool withTerminator) {
    if (CError* err = appendText<std::int32_t, 4>(text, withTerminator)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor
