#pragma once
// Hand-built image-set and font bytes: payloads written field by field and
// wrapped in the PAKT block the readers expect.
#include <cstdint>
#include <string>
#include <vector>

namespace qor::test {

using Bytes = std::vector<std::uint8_t>;

// Little-endian field writers.
struct ByteWriter {
    Bytes bytes;
    ByteWriter& u8(std::uint8_t v);
    ByteWriter& i16(std::int16_t v);
    ByteWriter& u32(std::uint32_t v);
    ByteWriter& f64(double v);
    ByteWriter& str(const std::string& s);
    ByteWriter& raw(const Bytes& b);
};

// One layer's stream form: raw pixels of `depth` bytes each, colour slot,
// scale, width × height, offsets 0, representative 128, the given advance.
Bytes rawLayer(std::int16_t colorSlot, double scale, std::int16_t width, std::int16_t height, std::int16_t depth,
               const Bytes& pixels, double advance = 0.0);
// An image: layer count, then the layers.
Bytes image(const std::vector<Bytes>& layers);
// u32 version 1 and the PAKT block (id 0) of the payload.
Bytes imageSetFile(const Bytes& payload, std::uint32_t version = 1);

}  // namespace qor::test
