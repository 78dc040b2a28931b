/*
 * Builds image set data in memory for tests, from the inside out: rawLayer encodes one layer,
 * image joins layers behind a count, and imageSetFile wraps a payload behind a version number. The
 * first two write through ByteWriter, whose methods append little-endian bytes and return the
 * writer so that calls chain in field order.
 */
#include "Other/ImageSetTestSupport.h"

#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor::test {

ByteWriter& ByteWriter::u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
}

ByteWriter& ByteWriter::i16(std::int16_t v) {
    // Going through unsigned keeps the shift well defined for negatives: -2 becomes 0xFFFE and is
    // stored as FE FF.
    const auto u = static_cast<std::uint16_t>(v);
    bytes.push_back(static_cast<std::uint8_t>(u));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    return *this;
}

ByteWriter& ByteWriter::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}

ByteWriter& ByteWriter::f64(double v) {
    std::uint64_t u;
    // Copies the bit pattern, since reading a double through an integer pointer would break the
    // aliasing rules.
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    return *this;
}

ByteWriter& ByteWriter::str(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
}

ByteWriter& ByteWriter::raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
}

Bytes rawLayer(std::int16_t colorSlot, double scale, std::int16_t width, std::int16_t height, std::int16_t depth,
               const Bytes& pixels, double advance) {
    ByteWriter w;
    // The order of calls is the layout: 41 header bytes, then the pixels. The stored length comes
    // from the pixel data, not from width, height and depth, so the two can be made to disagree.
    w.i16(colorSlot).f64(scale).i16(width).i16(height).i16(0).i16(0).i16(0).i16(0).i16(0).i16(128);
    w.f64(advance).i16(depth).u8(0).u32(static_cast<std::uint32_t>(pixels.size())).raw(pixels);
    return w.bytes;
}

Bytes image(const std::vector<Bytes>& layers) {
    ByteWriter w;
    // Layers follow the 16-bit count back to back with no size of their own.
    w.i16(static_cast<std::int16_t>(layers.size()));
    for (const Bytes& layer : layers) w.raw(layer);
    return w.bytes;
}

Bytes imageSetFile(const Bytes& payload, std::uint32_t version) {
    CWriteSeqBuffer out;
    // An error is printed and the function carries on, so a failed write still returns whatever
    // the buffer holds.
    if (CError* error = out.writeUInt32(version)) CError::printAndDestroy(error);
    if (CError* error = out.writeCompressedDataPAKT(payload.data(), static_cast<std::int32_t>(payload.size()), 0)) {
        CError::printAndDestroy(error);
    }
    CByteBuffer buffer;
    out.moveToBuffer(buffer);
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

}  // namespace qor::test
