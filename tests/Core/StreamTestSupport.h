#pragma once
// Test doubles shared by the stream tests: a recording sink, a source that
// hands out its bytes in small pieces (like a host stream), and helpers to
// turn error records into text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"

namespace qor::test {

using Bytes = std::vector<unsigned char>;

inline Bytes bytesOf(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<unsigned char>(v));
    return out;
}

inline std::string hexOf(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Every line of the record, each ended by a line feed; frees the record.
inline std::string takeAll(CError* error) {
    CString text;
    CError::takeText(error, text, true);
    return text.c_str();
}

// The message line alone (no line feed); frees the record. Empty for null.
// Defined once per program by the object-tree or parameter test support.
std::string takeMessage(CError* error);

inline Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Output stream that keeps every byte and the count of every write; it can
// be told to fail from a given write on.
class CRecordingStream : public COutputStream {
public:
    Bytes bytes;
    std::vector<std::int32_t> writes;
    int failFromWrite = -1;  // index of the first write that fails

    CError* write(const void* data, std::int32_t count) override {
        if (failFromWrite >= 0 && static_cast<int>(writes.size()) >= failFromWrite) {
            writes.push_back(-count);
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@qorstr_Test_write_Fail Target refused.");
        }
        writes.push_back(count);
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + count);
        return nullptr;
    }
};

// Input stream over a byte vector without a position: the exact read fails
// past the end, the in-out read hands out at most `piece` bytes at a time.
class CPieceStream : public CInputStream {
public:
    explicit CPieceStream(Bytes content, std::int32_t piece = 1 << 30) : mContent(std::move(content)), mPiece(piece) {}

    std::vector<std::int32_t> exactReads;
    std::int32_t largestRequest = 0;

    CError* read(void* data, std::int32_t count) override {
        exactReads.push_back(count);
        largestRequest = std::max(largestRequest, count);
        if (count < 0 || static_cast<std::size_t>(count) > mContent.size() - mPos)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@qorstr_Test_read_EOF Out of test bytes.");
        std::memcpy(data, mContent.data() + mPos, static_cast<std::size_t>(count));
        mPos += static_cast<std::size_t>(count);
        return nullptr;
    }
    CError* read(void* data, std::int32_t* count) override {
        largestRequest = std::max(largestRequest, *count);
        const std::size_t n = std::min({static_cast<std::size_t>(std::max(*count, 0)), mContent.size() - mPos,
                                        static_cast<std::size_t>(mPiece)});
        std::memcpy(data, mContent.data() + mPos, n);
        mPos += n;
        *count = static_cast<std::int32_t>(n);
        return nullptr;
    }

    std::size_t consumed() const { return mPos; }

private:
    Bytes mContent;
    std::size_t mPos = 0;
    std::int32_t mPiece;
};

}  // namespace qor::test
