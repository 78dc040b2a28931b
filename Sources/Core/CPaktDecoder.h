#pragma once
// Decoder of PAKT streams (the fast LZ format of the embedded image sets) and
// reader of the block around them. Stateless, any thread; the caller owns
// every buffer. Every stated size and offset is checked against the input
// and output room before it is used.
#include <cstdint>

namespace qor {

class CByteBuffer;
class CError;
class CInputStream;

class CPaktDecoder {
public:
    CPaktDecoder() = delete;

    // Result codes of the decoders (and of the block reader's own checks).
    static constexpr std::int32_t kBadArguments = -1;
    static constexpr std::int32_t kSourceTooShort = -2;
    static constexpr std::int32_t kOutputOverrun = -3;
    static constexpr std::int32_t kBadDistance = -4;
    static constexpr std::int32_t kWrongSize = -5;
    static constexpr std::int32_t kUnknownFormat = -6;

    // Decodes a stream into exactly `outputLength` bytes; returns that length
    // or one of the negative codes. On -2 and -3 the bytes that still fit
    // have been written. The two buffers must not overlap.
    static std::int32_t paktDecompress3(const unsigned char* source, std::int32_t sourceLength,
                                        unsigned char* output, std::int32_t outputLength);
    // The older format that stored image sets may still hold.
    static std::int32_t paktDecompress2(const unsigned char* source, std::int32_t sourceLength,
                                        unsigned char* output, std::int32_t outputLength);

    // Decodes a whole stream of either format (by its first byte) into
    // `buffer`, which must already hold the expected number of bytes. An
    // empty stream stands for an empty result. `decoded` receives the bytes
    // the stream decoded to, counting in full a block that would pass the
    // expected size.
    static std::int32_t decodeStream(const unsigned char* source, std::int32_t sourceLength, CByteBuffer& buffer,
                                     std::int64_t* decoded = nullptr);

    // Reads one PAKT block (ID, uncompressed and compressed size, Adler-32 of
    // the sizes, stream) into `buffer`. A stream that exposes its bytes in
    // memory is decoded in place. A wrong ID or head check leaves `buffer`
    // untouched; after a failed decode it holds the stated size, partly valid.
    [[nodiscard]] static CError* readCompressedDataPAKT(CInputStream& stream, CByteBuffer& buffer,
                                                        std::uint32_t expectedId);
};

}  // namespace qor
