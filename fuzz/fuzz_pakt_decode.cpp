// The PAKT decoders and block reader over outside bytes, and the encoder on
// the same bytes. The first byte picks the path:
//   0: a block (ID 0) read in place, by copy and from a piece-wise stream;
//   1: a raw stream; 3 size bytes, then the stream, for both formats;
//   2: the bytes are encoded, and must decode back;
//   3: as 1, and a stream that decodes is encoded again and must round-trip.
// Output buffers are exactly the stated size, so any write past them shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CPaktDecoder.h"
#include "Core/CPaktEncoder.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

using namespace qor;

namespace {

constexpr std::int32_t kMaxOutput = 1 << 20;

// No position and no memory view: the reader must copy and cannot check
// sizes ahead.
class CPiecewiseStream : public CInputStream {
public:
    CPiecewiseStream(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
    CError* read(void* out, std::int32_t count) override {
        if (count < 0 || static_cast<std::size_t>(count) > mSize - mPos)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@qorstr_Fuzz_read_EOF Out of bytes.");
        std::memcpy(out, mData + mPos, static_cast<std::size_t>(count));
        mPos += static_cast<std::size_t>(count);
        return nullptr;
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mPos = 0;
};

void roundTrip(const std::uint8_t* data, std::int32_t n) {
    const std::int64_t bound = CPaktEncoder::paktCompressBound(n);
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(bound));
    const std::int32_t m = CPaktEncoder::paktCompress(data, n, packed.data(), bound);
    if (n <= 0) {
        if (m != 0) std::abort();
        return;
    }
    if (m <= 0 || m > bound) std::abort();
    auto* back = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(n)));
    if (CPaktDecoder::paktDecompress3(packed.data(), m, back, n) != n) std::abort();
    if (std::memcmp(back, data, static_cast<std::size_t>(n)) != 0) std::abort();
    std::free(back);
}

void rawStream(const std::uint8_t* data, std::size_t size, bool again) {
    if (size < 3) return;
    const std::int32_t expected = (data[0] | data[1] << 8 | data[2] << 16) % kMaxOutput + 1;
    const auto n = static_cast<std::int32_t>(size - 3);
    // The source gets its own exact block as well.
    auto* source = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(size - 3, 1)));
    std::memcpy(source, data + 3, size - 3);
    auto* out = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(expected)));
    const std::int32_t r3 = CPaktDecoder::paktDecompress3(source, n, out, expected);
    if (r3 != expected && (r3 >= 0 || r3 < -6)) std::abort();
    if (r3 == expected && again) roundTrip(out, expected);
    const std::int32_t r2 = CPaktDecoder::paktDecompress2(source, n, out, expected);
    if (r2 != expected && (r2 >= 0 || r2 < -6)) std::abort();
    std::free(out);
    std::free(source);
}

void block(const std::uint8_t* data, std::size_t size) {
    // The reader sizes its output by the head before decoding; keep that small.
    if (size >= 8) {
        const std::uint32_t n = data[4] | data[5] << 8 | data[6] << 16 | static_cast<std::uint32_t>(data[7]) << 24;
        if (n > static_cast<std::uint32_t>(kMaxOutput) && n < 0x80000000u) return;
    }
    const auto count = static_cast<std::int32_t>(size);
    CMemoryReaderStatic inPlace(data, count);
    CMemoryReader copying(data, count);
    CPiecewiseStream piecewise(data, size);
    CByteBuffer a, b, c;
    CError* ea = CPaktDecoder::readCompressedDataPAKT(inPlace, a, 0);
    CError* eb = CPaktDecoder::readCompressedDataPAKT(copying, b, 0);
    CError* ec = CPaktDecoder::readCompressedDataPAKT(piecewise, c, 0);
    // All three agree on success and on the bytes read.
    if ((ea == nullptr) != (eb == nullptr) || (eb == nullptr) != (ec == nullptr)) std::abort();
    if (!ea) {
        if (a.size() != b.size() || a.size() != c.size()) std::abort();
        if (a.size() > 0 && (std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size())) != 0 ||
                             std::memcmp(a.data(), c.data(), static_cast<std::size_t>(a.size())) != 0))
            std::abort();
        if (inPlace.position() != copying.position()) std::abort();
        // What was read writes back as a block that reads the same.
        CWriteSeqBuffer out;
        if (CError* err = CPaktEncoder::writeCompressedDataPAKT(out, a, 7)) {
            CError::printToStdout(err);
            std::abort();
        }
        CByteBuffer bytes;
        out.moveToBuffer(bytes);
        CMemoryReaderStatic again(bytes.data(), bytes.size());
        CByteBuffer back;
        if (CError* err = CPaktDecoder::readCompressedDataPAKT(again, back, 7)) {
            CError::printToStdout(err);
            std::abort();
        }
        if (back.size() != a.size() ||
            (a.size() > 0 && std::memcmp(back.data(), a.data(), static_cast<std::size_t>(a.size())) != 0))
            std::abort();
    }
    CError::destroy(ea);
    CError::destroy(eb);
    CError::destroy(ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const std::uint8_t mode = data[0] & 3;
    ++data;
    --size;
    switch (mode) {
        case 0:
            block(data, size);
            break;
        case 1:
            rawStream(data, size, false);
            break;
        case 2:
            roundTrip(data, static_cast<std::int32_t>(size));
            break;
        default:
            rawStream(data, size, true);
            break;
    }
    return 0;
}
