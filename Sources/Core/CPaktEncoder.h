#pragma once
// Encoder of PAKT streams (format 3) and the writer of the PAKT block around
// them. Its matching rules fix the exact bytes of every stored image set, so
// they must not change. Stateless and callable from any thread; each call
// takes its own hash table for the time it runs.
#include <cstdint>

namespace qor {

class CByteBuffer;
class CError;
class COutputStream;

class CPaktEncoder {
public:
    CPaktEncoder() = delete;

    // The output room the encoder may need for `n` input bytes (16 for none).
    static std::int64_t paktCompressBound(std::int64_t n);

    // Encodes `n` bytes into `output` (room for `room` bytes). Returns the
    // number of bytes written: 0 for no input, -1 when the hash table cannot
    // be had, -2 when `room` is too small or an argument is unusable.
    static std::int32_t paktCompress(const unsigned char* source, std::int32_t n, unsigned char* output,
                                     std::int64_t room);

    // One PAKT block: ID, uncompressed size N, compressed size M, Adler-32 of
    // those 8 bytes, then the M stream bytes with one write (none for N = 0).
    [[nodiscard]] static CError* writeCompressedDataPAKT(COutputStream& stream, const CByteBuffer& buffer,
                                                         std::uint32_t id);
    [[nodiscard]] static CError* writeCompressedDataPAKT(COutputStream& stream, const void* data,
                                                         std::int32_t count, std::uint32_t id);
};

}  // namespace qor
