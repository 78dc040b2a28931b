#pragma once
// Helpers of the record tests: byte fixtures written by hand (little-endian,
// independent of the stream classes), compressed blocks made by hand and
// registered as resources, the bytes a write buffer holds and a reader that
// cannot tell its size. The error-record readers are the parameter tests'.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Audio/ParamTestSupport.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor::rectest {

using ByteVec = std::vector<std::uint8_t>;

class Bytes {
public:
    Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Bytes& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) mBytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i) mBytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        return *this;
    }
    // u32 byte count, then the bytes (stored strings and data blocks alike).
    Bytes& str(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        mBytes.insert(mBytes.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& block(const ByteVec& b) {
        u32(static_cast<std::uint32_t>(b.size()));
        return raw(b);
    }
    Bytes& raw(const ByteVec& b) {
        mBytes.insert(mBytes.end(), b.begin(), b.end());
        return *this;
    }
    Bytes& chars(const char* text) {
        mBytes.insert(mBytes.end(), text, text + std::strlen(text));
        return *this;
    }
    const ByteVec& bytes() const { return mBytes; }
    operator const ByteVec&() const { return mBytes; }

private:
    ByteVec mBytes;
};

// Texts and numbers joined into one string ("p", 3 -> "p3").
inline void appendPart(std::string& s, const std::string& part) { s += part; }
inline void appendPart(std::string& s, const char* part) { s += part; }
template <class T>
    requires std::is_integral_v<T>
void appendPart(std::string& s, T value) {
    s += std::to_string(value);
}
template <class... P>
std::string text(const P&... parts) {
    std::string s;
    (appendPart(s, parts), ...);
    return s;
}

inline ByteVec written(const CWriteSeqBuffer& out) {
    ByteVec bytes(static_cast<std::size_t>(out.getSize()));
    if (!bytes.empty()) out.copyTo(bytes.data());
    return bytes;
}

inline ByteVec toVec(const CByteBuffer& buffer) {
    return ByteVec(buffer.data(), buffer.data() + buffer.size());
}

inline CByteBuffer toBuffer(const ByteVec& bytes) {
    CByteBuffer buffer;
    buffer.assign(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return buffer;
}

// The error-record readers are the parameter tests' (many files use both
// sets of helpers, and one function under two names stays unambiguous).
using test::str;
using test::takeLines;
using test::takeMessage;

// The bytes `record.save(out, extra...)` writes; a failed save fails the test.
template <class Record, class... Extra>
ByteVec saved(const Record& record, Extra... extra) {
    CWriteSeqBuffer out;
    CError* err = record.save(out, extra...);
    EXPECT_EQ(err, nullptr) << takeMessage(err);
    return written(out);
}

// `record.load` over the bytes, from a reader that knows their size.
template <class Record>
CError* loadFrom(Record& record, const ByteVec& bytes) {
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return record.load(reader);
}

// A compressed block put together by hand: the four ID characters, the
// size, the Adler-32 of the size bytes, then a zlib stream of the record.
inline ByteVec handMadeBlock(const char* id, const ByteVec& record) {
    uLongf packedSize = compressBound(static_cast<uLong>(record.size()));
    ByteVec packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, record.data(), static_cast<uLong>(record.size()), 5), Z_OK);
    packed.resize(packedSize);
    const std::uint32_t size = static_cast<std::uint32_t>(record.size());
    const std::uint8_t sizeBytes[4] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                       static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    const auto check = static_cast<std::uint32_t>(adler32(1, sizeBytes, 4));
    return Bytes().chars(id).u32(size).u32(check).raw(packed);
}

// Registers the bytes as a resource; registered resources must outlive the
// test program's use of them.
inline void registerBytes(const char* name, const ByteVec& bytes) {
    static std::vector<ByteVec>* kept = new std::vector<ByteVec>();
    kept->push_back(bytes);
    CResourceReader::registerResource(name, kept->back().data(), static_cast<std::int32_t>(kept->back().size()));
}

// A stream over bytes that has no position or size, like a host stream or a
// zlib stream: readers must not trust counts they cannot check.
class UnsizedReader : public CInputStream {
public:
    explicit UnsizedReader(const ByteVec& bytes) : mBytes(bytes) {}
    CError* read(void* data, std::int32_t count) override {
        if (count < 0 || static_cast<std::size_t>(count) > mBytes.size() - mPos)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@test_UnsizedReader_read_EOF End of data.");
        if (count > 0) std::memcpy(data, mBytes.data() + mPos, static_cast<std::size_t>(count));
        mPos += static_cast<std::size_t>(count);
        return nullptr;
    }
    std::size_t position() const { return mPos; }

private:
    ByteVec mBytes;
    std::size_t mPos = 0;
};

}  // namespace qor::rectest
