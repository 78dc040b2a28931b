#pragma once
// One rectangular block of pixels of an image (a knob frame, a glyph, a
// meter bar) with its placement, scale and pixel format, stored raw or as
// the run-length pixel stream the layer blitter draws. Layers read from an
// image set's memory point at their pixels in place; others own them. The
// owner (an image, an image set, a meter) keeps the record; a record is
// built on one thread and then only read, also by render threads.
//
// Pixel stream: bytes 0..1 the height, then an i32 offset per row (0: the
// row is transparent), then each row's runs adding up to the width. A run
// is a header (one byte L, or a little-endian u16 L when bit 2 of the first
// byte is set) of length L >> 3 and kind L & 3, and its payload: kind 0
// transparent (none), 1 pixels with alpha (depth bytes each), 2 opaque
// pixels (e bytes each), 3 solid (e bytes once), where e = 4 for depth 4,
// else depth - 1.
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CError;
class CImageLayer;
class CResampler;
struct CResampleParams;
class CInputStream;
class COutputStream;

class CImageLayerData : public CCheckedObject {
public:
    // Longest run of the pixel stream, in pixels.
    static constexpr std::int32_t kMaxRun = 8191;
    enum RunKind : std::int32_t { kTransparent = 0, kWithAlpha = 1, kOpaque = 2, kSolid = 3 };

    CImageLayerData() = default;
    CImageLayerData(const CImageLayerData&) = delete;
    CImageLayerData& operator=(const CImageLayerData&) = delete;
    // Destroys the scaled copies, then frees the pixels.
    ~CImageLayerData();

    // Reads the stream form: the header, then the pixel block, in place when
    // the stream's bytes stay in memory. The header and the pixels are
    // checked before the record is used (sizes, depth, raw block size, and
    // every row offset, run and payload of a pixel stream); a refused layer
    // keeps the header fields read but no pixels and size 0 × 0, so it draws
    // nothing.
    [[nodiscard]] CError* read(CInputStream& stream);
    [[nodiscard]] CError* write(COutputStream& stream) const;
    // The default state: scale 1, no geometry, representative 128, depth 1,
    // raw and no pixels. Scaled copies stay.
    void reset();

    // Sets the header from computed pixels (`bitsPerPixel` per input pixel,
    // rows of `width` pixels without padding); a negative representative is
    // computed from them. The pixel block is not touched.
    void initFromPixels(double scaleValue, std::int32_t widthValue, std::int32_t heightValue, std::int32_t offsetXValue,
                        std::int32_t offsetYValue, std::int32_t extraWidthValue, std::int32_t extraHeightValue,
                        std::int32_t alignmentValue, double advanceValue, std::int32_t depthValue,
                        std::int32_t representativeValue, const std::uint8_t* pixelsIn, std::int32_t bitsPerPixel);
    // Replaces the pixel block with the pixel stream of `pixelsIn` (rows of
    // `width` pixels of bitsPerPixel / 8 bytes: alpha in byte 0 for 8 bits,
    // byte 1 for 16, byte 3 for 32; any other count has no alpha).
    void encodePixels(const std::uint8_t* pixelsIn, std::int32_t bitsPerPixel);

    // Checks the pixel data against the header: depth 1, 2 or 4, a size not
    // negative, a raw block of width × height × depth bytes, or a stream
    // whose row table, run headers, runs (each row exactly the width) and
    // payloads lie inside the block.
    [[nodiscard]] CError* checkPixels() const;

    // Where a copy of this layer at `scale` lies: its size and offsets, the
    // source position of its first pixel centre and the source pixels per
    // copy pixel.
    struct ScaledGeometry {
        std::int32_t width, height, offsetX, offsetY;
        double originX, originY, step;
    };
    ScaledGeometry computeScaledGeometry(double requestedScale) const;
    // This layer when encoded (or asked for a scale that is not a positive
    // number), else its encoded copy for exactly that scale, made on the
    // first request and kept until the layer goes; the copy gets the colour
    // slot given. Any thread; of two threads making one copy the first to
    // append wins. Null only when memory ran out.
    CImageLayerData* getScaled(double requestedScale, std::int32_t copyColorSlot = 0);
    // Separable Lanczos resampling of 1 to 4 interleaved channels on the
    // workspace; bad arguments leave the destination untouched.
    static void resample(CResampler& workspace, const std::uint8_t* source, std::int32_t sourceWidth,
                         std::int32_t sourceHeight, std::uint8_t* destination, std::int32_t destinationWidth,
                         std::int32_t destinationHeight, std::int32_t channels, const CResampleParams* params);

    // The pixel bytes: in place when read so, else the owned block.
    const std::uint8_t* pixelData() const { return pixelsInPlace ? pixelsInPlace : pixels.data(); }
    std::int32_t pixelDataSize() const;

    double scale = 1.0;
    double invScale = 1.0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    std::int32_t extraWidth = 0;
    std::int32_t extraHeight = 0;
    // Bits 0-1 horizontal, 2-3 vertical: how far a copy at another scale
    // shifts its sampling origin (0 none, 1 half, 2 all of the rounding).
    std::int32_t alignment = 0;
    // The ramp entry that stands for the whole layer.
    std::int32_t representative = 128;
    double advance = 0;  // glyphs: horizontal advance in the layer's pixels
    std::int32_t depth = 1;
    std::uint8_t encoded = 0;
    CByteBuffer pixels;
    // Into the memory the record was read from, past the block's byte
    // count; null when the pixels are owned.
    const std::uint8_t* pixelsInPlace = nullptr;
    CPoolList<CImageLayer*> scaledCopies;

private:
    [[nodiscard]] CError* readFields(CInputStream& stream);
    [[nodiscard]] CError* checkStream(const std::uint8_t* data, std::int32_t size) const;
    void dropPixels();
};

}  // namespace qor
