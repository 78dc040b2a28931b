/*
 * Holds one raster layer as raw pixels or as run-length coded rows, and turns the first form into
 * the second. Reading takes the header fields and the pixel block, borrowed from the stream's
 * memory or copied, and then walks the block to check it. Scaling starts from raw layers: it works
 * out the copy's geometry, resamples, encodes and keeps the result in scaledCopies, whose lookups
 * and additions run under the resampler's global lock. The coded form is a 16-bit height, one
 * 32-bit offset per row, then the runs.
 */
#include "Other/CImageLayerData.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CImageLayer.h"
#include "Other/CResampler.h"
#include "Other/ColorConversion.h"
#include "Platform/UnfairLock.h"

namespace qor {

namespace {

// Payload bytes of one pixel of an opaque run, or of a solid run's value.
std::int32_t opaqueBytes(std::int32_t depth) { return depth == 4 ? 4 : depth - 1; }

// Row offsets start 2 bytes into the stream and so need not be aligned for a 32-bit load; memcpy
// reads them at any address.
std::int32_t readI32(const std::uint8_t* at) {
    std::int32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// Goes through a signed 16-bit local, so negative offsets keep their sign and a failed read leaves
// the field as it was.
CError* readI16Field(CInputStream& stream, std::int32_t& field) {
    std::int16_t value;
    if (CError* error = stream.readInt16(value)) return error;
    field = value;
    return nullptr;
}

CString num(std::int64_t value) { return CString::fromInt64(value); }

// The run-length encoder's view of its input: per pixel a kind and the bytes
// each kind stores.
class CPixelSource {
public:
    CPixelSource(const std::uint8_t* pixels, std::int32_t bitsPerPixel, std::int32_t depth)
        : mPixels(pixels), mBytes(bitsPerPixel / 8), mDepth(depth) {
        // The alpha is the pixel itself at 8 bits, the second byte at 16 and the fourth at 32.
        // Other sizes, such as 24 bits, have none, and alpha() then reports 255.
        mAlphaByte = bitsPerPixel == 8 ? 0 : bitsPerPixel == 16 ? 1 : bitsPerPixel == 32 ? 3 : -1;
    }

    const std::uint8_t* at(std::int64_t index) const { return mPixels + index * mBytes; }
    std::int32_t alpha(const std::uint8_t* p) const { return mAlphaByte < 0 ? 255 : p[mAlphaByte]; }
    std::int32_t kind(const std::uint8_t* p) const {
        const std::int32_t a = alpha(p);
        // Alphas close to the ends are snapped: 3 is dropped as transparent and 254 counts as
        // opaque, while 4 to 253 are stored as they are.
        return a <= 3 ? CImageLayerData::kTransparent : a <= 253 ? CImageLayerData::kWithAlpha : CImageLayerData::kOpaque;
    }
    // Kind-1 payload: depth bytes.
    void storeWithAlpha(const std::uint8_t* p, std::uint8_t* out) const {
        const auto a = static_cast<std::uint8_t>(alpha(p));
        if (mDepth == 1) {
            out[0] = a;
        } else if (mDepth == 2) {
            out[0] = p[0];
            out[1] = a;
        } else {
            // Bytes 0 and 2 change places: input 10, 20, 30 with alpha 90 is stored as 30, 20, 10,
            // 90.
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            out[3] = a;
        }
    }
    // Kind-2 pixel or kind-3 value: opaqueBytes(depth) bytes.
    void storeOpaque(const std::uint8_t* p, std::uint8_t* out) const {
        // Depth 1 stores nothing here, as the run's kind already says that its pixels are opaque;
        // this agrees with opaqueBytes(1) being 0.
        if (mDepth == 2) {
            out[0] = p[0];
        } else if (mDepth == 4) {
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            out[3] = 255;
        }
    }
    // Compares colour without alpha, since both pixels are already of the opaque kind; 254 next to
    // 255 does not break up a solid run. At depth 1 there is no colour, so opaque pixels are
    // always the same.
    bool sameOpaque(const std::uint8_t* a, const std::uint8_t* b) const {
        if (mDepth == 2) return a[0] == b[0];
        if (mDepth == 4) return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
        return true;
    }

private:
    const std::uint8_t* mPixels;
    std::int32_t mBytes;
    std::int32_t mDepth;
    std::int32_t mAlphaByte;
};

}  // namespace

// The scaled copies go with their source, so pointers that getScaled handed out must not be used
// after this.
CImageLayerData::~CImageLayerData() {
    for (CImageLayer* copy : scaledCopies) delete copy;
    scaledCopies.clear();
}

std::int32_t CImageLayerData::pixelDataSize() const {
    if (!pixelsInPlace) return pixels.size();
    // The block's byte count sits just before its bytes.
    return readI32(pixelsInPlace - 4);
}

// Both places that can hold pixels have to be cleared: with pixelsInPlace still set, pixelDataSize
// would go on reading the count of the borrowed block.
void CImageLayerData::dropPixels() {
    pixels.alloc(0);
    pixelsInPlace = nullptr;
}

// The values agree with each other: a raw layer of 0 x 0 pixels at depth 1 needs a block of 0
// bytes, which is what dropPixels leaves.
void CImageLayerData::reset() {
    scale = 1.0;
    invScale = 1.0;
    width = height = offsetX = offsetY = extraWidth = extraHeight = alignment = 0;
    representative = 128;
    advance = 0;
    depth = 1;
    encoded = 0;
    dropPixels();
}

CError* CImageLayerData::readFields(CInputStream& stream) {
    if (CError* error = stream.readDouble(scale)) return CError::add(error, QOR_ERR_LOC);
    invScale = 1.0 / scale;
    // The order is that of the stream and has to match the list in write.
    std::int32_t* const fields[] = {&width, &height, &offsetX, &offsetY, &extraWidth, &extraHeight, &alignment,
                                    &representative};
    for (std::int32_t* field : fields) {
        if (CError* error = readI16Field(stream, *field)) return CError::add(error, QOR_ERR_LOC);
    }
    if (CError* error = stream.readDouble(advance)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = readI16Field(stream, depth)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = stream.readUInt8(encoded)) return CError::add(error, QOR_ERR_LOC);
    // A non-null pointer lets the layer use the block where it lies. It is taken before
    // skipDataBlock moves the stream past the block; the pixel bytes begin 4 further on, behind
    // the count that pixelDataSize reads back. The memory behind the stream must therefore outlive
    // the layer's use of its pixels.
    if (const unsigned char* unread = stream.getUnreadData()) {
        if (CError* error = stream.skipDataBlock()) return CError::add(error, QOR_ERR_LOC);
        pixels.alloc(0);
        pixelsInPlace = unread + 4;
    } else {
        // Cleared first, because pixelDataSize prefers a borrowed block to the layer's own buffer.
        pixelsInPlace = nullptr;
        if (CError* error = stream.readDataBlock(pixels)) return CError::add(error, QOR_ERR_LOC);
    }
    return nullptr;
}

CError* CImageLayerData::read(CInputStream& stream) {
    CError* error = readFields(stream);
    // The check needs complete fields, so it is passed over when reading them failed. Both kinds
    // of failure leave by the same exit with a 0 x 0 layer; the other fields keep what was read.
    if (!error) error = checkPixels();
    if (error) {
        // Blitters and resamplers trust a layer's pixels; these never reach
        // them, nor does a size without pixels from a cut-off header.
        dropPixels();
        width = 0;
        height = 0;
        return CError::add(error, QOR_ERR_LOC);
    }
    return nullptr;
}

// Writes the pixels in the form they are held in, raw or coded, and from either place. invScale is
// not stored, as readFields derives it from the scale.
CError* CImageLayerData::write(COutputStream& stream) const {
    if (CError* error = stream.writeDouble(scale)) return CError::add(error, QOR_ERR_LOC);
    const std::int32_t fields[] = {width, height, offsetX, offsetY, extraWidth, extraHeight, alignment, representative};
    for (std::int32_t field : fields) {
        if (CError* error = stream.writeInt16(static_cast<std::int16_t>(field))) return CError::add(error, QOR_ERR_LOC);
    }
    if (CError* error = stream.writeDouble(advance)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = stream.writeInt16(static_cast<std::int16_t>(depth))) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = stream.writeUInt8(encoded)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = stream.writeDataBlock(pixelData(), pixelDataSize())) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

CError* CImageLayerData::checkPixels() const {
    if (width < 0 || height < 0) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CImageLayerData_checkPixels_InvalidSize Invalid layer size %1 x %2."),
                           num(width), num(height));
    }
    // The depth is the number of bytes per raw pixel, and the payload sizes of the runs follow
    // from it; 3 has no layout here.
    if (depth != 1 && depth != 2 && depth != 4) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CImageLayerData_checkPixels_InvalidDepth Invalid layer depth %1."),
                           num(depth));
    }
    const std::int32_t size = pixelDataSize();
    if (encoded) {
        if (CError* error = checkStream(pixelData(), size)) return CError::add(error, QOR_ERR_LOC);
        return nullptr;
    }
    // Multiplied in 64 bits, because 32767 x 32767 x 4 does not fit into 32. The size has to match
    // exactly: 10 x 4 pixels of depth 2 take 80 bytes, no more and no fewer.
    if (std::int64_t{width} * height * depth != size) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CImageLayerData_checkPixels_InvalidRawSize Raw pixel block of %1 bytes "
                                   "does not hold %2 x %3 pixels of depth %4."),
                           num(size), num(width), num(height), num(depth));
    }
    return nullptr;
}

// Follows the runs of each row as a decoder would, without writing pixels. An accepted stream has
// row offsets and payloads inside the block, and the runs of a row add up to exactly the layer
// width.
CError* CImageLayerData::checkStream(const std::uint8_t* data, std::int32_t size) const {
    // The height word and one offset per row: 3 rows end at byte 14, the earliest place where a
    // run may start.
    const std::int64_t tableEnd = 2 + std::int64_t{4} * height;
    if (size < tableEnd) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CImageLayerData_checkStream_ShortRowTable Pixel stream of %1 bytes is too "
                                   "short for the row table of %2 rows."),
                           num(size), num(height));
    }
    const std::int32_t e = opaqueBytes(depth);
    for (std::int32_t row = 0; row < height; ++row) {
        const std::int32_t offset = readI32(data + 2 + 4 * row);
        // Offset 0 marks a fully transparent row without runs. It can't be mistaken for a real
        // start, since byte 0 belongs to the height word.
        if (offset == 0) continue;
        if (offset < tableEnd || offset >= size) {
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               CString("@qorstr_CImageLayerData_checkStream_InvalidRowOffset Row %1 starts at offset "
                                       "%2 outside the runs of a pixel stream of %3 bytes."),
                               num(row), num(offset), num(size));
        }
        std::int64_t pos = offset;
        std::int64_t covered = 0;
        // A row has no end mark; it ends when its runs cover the width. A run of length 0 passes
        // but still moves pos past its header, so the loop ends at the latest with the block.
        while (covered < width) {
            const std::int64_t header = pos;
            // The order of the tests matters: the first header byte is read once pos is known to
            // be inside, and a second byte is asked for when bit value 4 is set.
            if (pos >= size || ((data[pos] & 4) && pos + 1 >= size)) {
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   CString("@qorstr_CImageLayerData_checkStream_RunOutside Run header of row %1 at "
                                           "offset %2 lies outside the pixel stream."),
                                   num(row), num(header));
            }
            std::int32_t l = data[pos++];
            // The low two bits are the kind, bit value 4 announces a second byte and the rest is
            // the length. A byte of 43 means kind 3 with 5 pixels: 43 >> 3 is 5 and 43 & 3 is 3.
            if (l & 4) l |= data[pos++] << 8;
            const std::int32_t n = l >> 3;
            const std::int32_t kind = l & 3;
            if (covered + n > width) {
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   CString("@qorstr_CImageLayerData_checkStream_RunTooLong The run at offset %1 takes "
                                           "row %2 past the layer width %3."),
                                   num(header), num(row), num(width));
            }
            // A solid run stores one value whatever its length, the two other stored kinds one per
            // pixel. At depth 1 e is 0, so opaque and solid runs consist of their header alone.
            const std::int64_t payload = kind == kWithAlpha ? std::int64_t{n} * depth
                                         : kind == kOpaque  ? std::int64_t{n} * e
                                         : kind == kSolid   ? e
                                                            : 0;
            if (pos + payload > size) {
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   CString("@qorstr_CImageLayerData_checkStream_PayloadOutside Data of the run of row "
                                           "%1 at offset %2 lies outside the pixel stream."),
                                   num(row), num(header));
            }
            pos += payload;
            covered += n;
        }
    }
    return nullptr;
}

// Sets the geometry and the representative value but does not keep pixelsIn. Pixels come from a
// later encodePixels call, which relies on the width, height and depth set here.
void CImageLayerData::initFromPixels(double scaleValue, std::int32_t widthValue, std::int32_t heightValue,
                                     std::int32_t offsetXValue, std::int32_t offsetYValue, std::int32_t extraWidthValue,
                                     std::int32_t extraHeightValue, std::int32_t alignmentValue, double advanceValue,
                                     std::int32_t depthValue, std::int32_t representativeValue,
                                     const std::uint8_t* pixelsIn, std::int32_t bitsPerPixel) {
    scale = scaleValue;
    invScale = 1.0 / scaleValue;
    width = widthValue;
    height = heightValue;
    offsetX = offsetXValue;
    offsetY = offsetYValue;
    extraWidth = extraWidthValue;
    extraHeight = extraHeightValue;
    alignment = alignmentValue;
    advance = advanceValue;
    depth = depthValue;
    encoded = 0;
    // A negative argument asks for a value computed from the pixels; 0 and above are taken as
    // given.
    if (representativeValue >= 0) {
        representative = representativeValue;
    } else if (bitsPerPixel == 32) {
        // An image one pixel wide or high has nothing beyond its first row or column, and the
        // division below would be by 0.
        if (width < 2 || height < 2) {
            representative = 255;
        } else {
            // The block of up to 6 × 6 pixels from the second pixel of the second row.
            const std::int32_t columns = std::min(width - 1, 6);
            // The limits of width - 1 and height - 1 keep the samples inside: a 4 x 3 image gives
            // columns 1 to 3 of rows 1 and 2, so the first bytes of 6 pixels are averaged.
            const std::int32_t rows = std::min(height - 1, 6);
            std::int64_t sum = 0;
            for (std::int32_t y = 1; y <= rows; ++y) {
                for (std::int32_t x = 1; x <= columns; ++x) sum += pixelsIn[(std::int64_t{y} * width + x) * 4];
            }
            representative = roundHalfAway(static_cast<double>(sum) / (columns * rows));
        }
    } else {
        // The first byte of the first pixel stands for the whole; an empty image must not be read
        // and gets 255.
        representative = std::int64_t{width} * height != 0 ? pixelsIn[0] : 255;
    }
}

// Codes the image row by row into a stream that begins with the row table. The width, height and
// depth must be set before. The layer's own buffer is replaced at the very end, so pixelsIn may
// point into it while the runs are built.
void CImageLayerData::encodePixels(const std::uint8_t* pixelsIn, std::int32_t bitsPerPixel) {
    encoded = 1;
    pixelsInPlace = nullptr;
    const std::int32_t rows = std::max(height, 0);
    const std::int32_t tableBytes = 2 + 4 * rows;
    CByteBuffer table;
    table.alloc(tableBytes);
    // Zero is the offset of a transparent row, so rows for which nothing is written later are
    // already right.
    std::memset(table.data(), 0, static_cast<std::size_t>(tableBytes));
    const auto heightBits = static_cast<std::uint16_t>(height);
    std::memcpy(table.data(), &heightBits, 2);
    // Without columns there are no runs; the height word and the zero offsets are the complete
    // stream.
    if (width <= 0) {
        pixels = table;
        return;
    }

    const CPixelSource source(pixelsIn, bitsPerPixel, depth);
    const std::int32_t e = opaqueBytes(depth);
    CByteBuffer run;
    // Large enough for the longest run of the widest kind, which takes depth bytes per pixel;
    // opaque pixels take as many or fewer.
    run.alloc(kMaxRun * depth);
    CWriteSeqBuffer stream;
    // Failures of the write buffer are logged and encoding goes on.
    auto put = [&stream](const void* bytes, std::int32_t count) {
        if (CError* error = stream.write(bytes, count)) CError::printAndDestroy(CError::add(error, QOR_ERR_LOC));
    };
    // Holds the place of the table, so that getSize below gives offsets counted from the start of
    // the finished stream. The real offsets are copied over it at the end.
    put(table.data(), tableBytes);

    for (std::int32_t y = 0; y < rows; ++y) {
        const std::int32_t rowOffset = stream.getSize();
        bool wroteRun = false;
        std::int32_t x = 0;
        while (x < width) {
            const std::uint8_t* first = source.at(std::int64_t{y} * width + x);
            std::int32_t kind = source.kind(first);
            // A run grows until the row ends, the kind changes or kMaxRun is reached, and it never
            // crosses into the next row.
            std::int32_t n = 1;
            while (x + n < width && n < kMaxRun && source.kind(source.at(std::int64_t{y} * width + x + n)) == kind) ++n;
            // n can equal the width only at x = 0. A transparent row wider than kMaxRun does not
            // get here with n equal to the width, and is written as several transparent runs
            // instead.
            if (kind == kTransparent && n == width) break;  // a transparent row has no runs

            std::int32_t payload = 0;
            if (kind == kWithAlpha) {
                for (std::int32_t i = 0; i < n; ++i) {
                    source.storeWithAlpha(source.at(std::int64_t{y} * width + x + i), run.data() + i * depth);
                }
                payload = n * depth;
            } else if (kind == kOpaque) {
                // One differing pixel makes the run store all its values. A single opaque pixel
                // counts as solid, which costs the same bytes.
                bool solid = true;
                for (std::int32_t i = 1; i < n && solid; ++i) {
                    solid = source.sameOpaque(first, source.at(std::int64_t{y} * width + x + i));
                }
                if (solid) {
                    kind = kSolid;
                    source.storeOpaque(first, run.data());
                    payload = e;
                } else {
                    for (std::int32_t i = 0; i < n; ++i) {
                        source.storeOpaque(source.at(std::int64_t{y} * width + x + i), run.data() + i * e);
                    }
                    payload = n * e;
                }
            }
            // The one-byte header has 5 bits for the length; 31 pixels of kind 3 give 251, with
            // bit value 4 still clear.
            if (n <= 31) {
                const auto header = static_cast<std::uint8_t>(n * 8 + kind);
                put(&header, 1);
            } else {
                // 100 pixels of kind 2 give 100 * 8 + 4 + 2 = 806, or 0x0326. The low byte 0x26
                // goes first, because it carries the bit that tells a reader to fetch the second.
                const auto header = static_cast<std::uint16_t>(n * 8 + 4 + kind);
                const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(header & 0xFF),
                                               static_cast<std::uint8_t>(header >> 8)};
                put(bytes, 2);
            }
            if (payload > 0) put(run.data(), payload);
            wroteRun = true;
            x += n;
        }
        // Goes into the local table, as the copy in the stream has already been written.
        if (wroteRun) std::memcpy(table.data() + 2 + 4 * y, &rowOffset, 4);
    }
    stream.moveToBuffer(pixels);
    // Puts the finished table over the zeros written at the start; both have the same length, so
    // the runs stay where the offsets point.
    std::memcpy(pixels.data(), table.data(), static_cast<std::size_t>(tableBytes));
}

// Gives the copy's size and offset in its own pixels, and the origin and step in source pixels
// that the resampler needs to walk the source.
CImageLayerData::ScaledGeometry CImageLayerData::computeScaledGeometry(double requestedScale) const {
    if (requestedScale == scale) return {width, height, offsetX, offsetY, 0.0, 0.0, 1.0};
    // k is copy pixels per source pixel and step the reverse: halving the scale gives k = 0.5 and
    // step = 2.
    const double k = requestedScale * invScale;
    const double step = 1.0 / k;
    ScaledGeometry g{};
    g.step = step;
    // Per axis: the copy's grid starts at a whole copy pixel at or before
    // the block's edge; its extent is rounded up after dropping what lies
    // below 1/128 of a pixel.
    auto axis = [&](std::int32_t offset, std::int32_t size, std::int32_t alignBits, std::int32_t& newOffset,
                    std::int32_t& newSize, double& origin) {
        // Rounding down, also for negative offsets, keeps the origin at or below 0, so the source
        // edge is not cut off. With k = 0.5, offset 3 and size 8 the new offset is 1 and the
        // origin 1 * 2 - 3 = -1.
        newOffset = static_cast<std::int32_t>(std::floor(offset * k));
        origin = newOffset * step - offset;
        const double span = size - origin;
        // In the same example the span is 9 and covers 4.5 copy pixels, so the size is 5. Cutting
        // to 1/128 first makes 4.005 come out as 4 instead of 5.
        newSize = static_cast<std::int32_t>(std::ceil(std::trunc(span * k * 128.0) / 128.0));
        // Moves from the edge of the first copy pixel to its centre, counted so that source pixel
        // centres lie on whole numbers: -1 becomes -0.5.
        origin += step / 2 - 0.5;
        // The part of the rounded-up size that the span does not fill, 0.5 copy pixels in the
        // example. Alignment 2 shifts the origin by all of it, from -0.5 to 0.5, and alignment 1
        // by half, to 0.
        const double slack = newSize - span * k;
        if (alignBits == 2) {
            origin += slack * step;
        } else if (alignBits == 1) {
            origin += slack * step / 2;
        }
    };
    // The alignment packs two bits per axis, the horizontal ones lowest: 9 means 1 across and 2
    // down.
    axis(offsetX, width, alignment & 3, g.offsetX, g.width, g.originX);
    axis(offsetY, height, (alignment >> 2) & 3, g.offsetY, g.height, g.originY);
    return g;
}

// Finds or builds the coded copy for one scale. The layer owns the result, so callers must not
// delete it. The layer itself comes back when it can't be scaled, and null when the workspace or
// memory is lacking, so a caller has to expect both.
CImageLayerData* CImageLayerData::getScaled(double requestedScale, std::int32_t copyColorSlot) {
    // Coded layers are not resampled. Writing the test as !(x > 0) also catches NaN, which a test
    // for x <= 0 would let through.
    if (encoded || !(requestedScale > 0) || !std::isfinite(requestedScale)) return this;
    os_unfair_lock& lock = CResampler::globalLock();
    // Call this with the lock held. Scales are compared exactly, so two requests that differ in
    // the last bit get separate copies.
    auto findCopy = [this, requestedScale]() -> CImageLayerData* {
        for (CImageLayer* copy : scaledCopies) {
            if (copy->scale == requestedScale) return copy;
        }
        return nullptr;
    };
    os_unfair_lock_lock(&lock);
    if (CImageLayerData* copy = findCopy()) {
        os_unfair_lock_unlock(&lock);
        return copy;
    }
    // The lock is not held while resampling and encoding, so other threads can go on. That is why
    // the list is searched again before the new copy is added.
    os_unfair_lock_unlock(&lock);

    const std::uint8_t* source = pixelData();
    if (std::int64_t{width} * height * depth > pixelDataSize()) return this;  // no pixels to copy from
    CResampler* workspace = CResampler::acquire();
    auto* copy = new CImageLayer;
    if (!workspace || !copy) {
        CResampler::release(workspace);
        delete copy;
        return nullptr;
    }
    const ScaledGeometry g = computeScaledGeometry(requestedScale);
    CByteBuffer raw;
    const std::uint8_t* pixelsIn = source;
    // A request for the layer's own scale skips the resampling but still yields a coded copy.
    if (requestedScale != scale) {
        // Counted in 64 bits because a large scale can take the product past the 32-bit size of a
        // buffer.
        const std::int64_t bytes = std::max<std::int64_t>(std::int64_t{g.width} * g.height * depth, 0);
        if (bytes > INT32_MAX || !raw.alloc(static_cast<std::int32_t>(bytes))) {
            CResampler::release(workspace);
            delete copy;
            return nullptr;
        }
        CResampleParams params;
        params.stepX = params.stepY = -g.step;
        params.startX = g.originX;
        params.startY = g.originY;
        resample(*workspace, source, width, height, raw.data(), g.width, g.height, depth, &params);
        pixelsIn = raw.data();
    }
    // A representative of 0 or above is taken over from the source and not computed again. This
    // call has to come before encodePixels, which works from the size and depth it sets.
    copy->initFromPixels(copyColorSlot, requestedScale, g.width, g.height, g.offsetX, g.offsetY, 0, 0, alignment, 0.0,
                         depth, representative, pixelsIn, 8 * depth);
    copy->encodePixels(pixelsIn, 8 * depth);
    raw.alloc(0);

    os_unfair_lock_lock(&lock);
    // The workspace goes back under the lock already taken for the list.
    CResampler::releaseLocked(workspace);
    // Another thread may have added the same scale in the meantime. Its copy wins, since callers
    // may already hold it, and the one built here is deleted after unlocking.
    if (CImageLayerData* other = findCopy()) {
        os_unfair_lock_unlock(&lock);
        delete copy;
        return other;
    }
    scaledCopies.append(copy);
    os_unfair_lock_unlock(&lock);
    return copy;
}

// Uses no field of the layer; the sizes, the buffers and an acquired workspace all come from the
// caller.
void CImageLayerData::resample(CResampler& workspace, const std::uint8_t* source, std::int32_t sourceWidth,
                               std::int32_t sourceHeight, std::uint8_t* destination, std::int32_t destinationWidth,
                               std::int32_t destinationHeight, std::int32_t channels, const CResampleParams* params) {
    workspace.resample(source, sourceWidth, sourceHeight, destination, destinationWidth, destinationHeight, channels,
                       params);
}

}  // namespace qor
