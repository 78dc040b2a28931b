// The zlib block reader over outside bytes (a host's state, a preset file),
// from memory and from a host-like stream that hands out small pieces. A
// block that reads is written again and must read back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

using namespace qor;

namespace {

// No position, so the reader cannot check sizes ahead; the in-out read
// delivers at most `piece` bytes per call, as a host's stream may.
class CHostLikeStream : public CInputStream {
public:
    CHostLikeStream(const std::uint8_t* data, std::size_t size, std::int32_t piece)
        : mData(data), mSize(size), mPiece(piece) {}

    CError* read(void* out, std::int32_t count) override {
        if (count < 0 || static_cast<std::size_t>(count) > mSize - mPos)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@qorstr_Fuzz_read_EOF Out of bytes.");
        std::memcpy(out, mData + mPos, static_cast<std::size_t>(count));
        mPos += static_cast<std::size_t>(count);
        return nullptr;
    }
    CError* read(void* out, std::int32_t* count) override {
        const std::size_t n =
            std::min({static_cast<std::size_t>(std::max(*count, 0)), mSize - mPos, static_cast<std::size_t>(mPiece)});
        std::memcpy(out, mData + mPos, n);
        mPos += n;
        *count = static_cast<std::int32_t>(n);
        return nullptr;
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mPos = 0;
    std::int32_t mPiece;
};

void checkRoundTrip(const CByteBuffer& content) {
    CWriteSeqBuffer out;
    if (CError* err = out.writeCompressedData(content, streamTag("adat"))) {
        CError::printToStdout(err);
        std::abort();
    }
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    CMemoryReader reader(bytes.data(), bytes.size());
    CByteBuffer back;
    if (CError* err = reader.readCompressedData(back, streamTag("adat"))) {
        CError::printToStdout(err);
        std::abort();
    }
    if (back.size() != content.size() ||
        (content.size() > 0 && std::memcmp(back.data(), content.data(), static_cast<std::size_t>(content.size())) != 0))
        std::abort();
}

void readBlock(const std::uint8_t* data, std::size_t size) {
    CMemoryReader reader(data, static_cast<std::int32_t>(size));
    CByteBuffer fromMemory;
    CError* memoryErr = reader.readCompressedData(fromMemory, streamTag("adat"));

    const std::int32_t piece = size > 0 ? 1 + data[size - 1] % 64 : 1;
    CHostLikeStream host(data, size, piece);
    CByteBuffer fromHost;
    CError* hostErr = host.readCompressedData(fromHost, streamTag("adat"));

    // Both paths agree whenever the memory reader took the block.
    if (!memoryErr) {
        if (hostErr || fromHost.size() != fromMemory.size() ||
            (fromMemory.size() > 0 &&
             std::memcmp(fromHost.data(), fromMemory.data(), static_cast<std::size_t>(fromMemory.size())) != 0))
            std::abort();
        checkRoundTrip(fromMemory);
    }
    CError::destroy(memoryErr);
    CError::destroy(hostErr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    readBlock(data, size);
    // Again with the head's check value made to match, so that altered
    // sizes and zlib data get past the head.
    if (size >= 12) {
        std::vector<std::uint8_t> fixed(data, data + size);
        const auto check = static_cast<std::uint32_t>(adler32(1, fixed.data() + 4, 4));
        for (int i = 0; i < 4; ++i) fixed[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(check >> (8 * i));
        if (!std::equal(fixed.begin() + 8, fixed.begin() + 12, data + 8)) readBlock(fixed.data(), fixed.size());
    }
    return 0;
}
