/*
 * Computes how much of each pixel a round pen covers, for a grid of sub-pixel positions, and keeps
 * the resulting byte tables by width. getCached() looks a width up in a map guarded by a mutex and
 * builds the brush there on the first request; releaseCache() empties the map. read() and write()
 * carry a brush through a stream in one field order, and tables() hides whether the bytes are the
 * brush's own or lie in the stream's memory.
 */
#include "Other/CBrush.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COrderedMap.h"
#include "Core/COutputStream.h"
#include "Other/ColorConversion.h"
#include "Platform/NeverDestroyed.h"

namespace qor {

namespace {

// Widths compare by value, with exact equality.
struct CWidthOrder {
    // With a NaN on either side both tests fail and the result is 0, equal to whatever it meets,
    // so getCached() has to turn NaN away before the lookup.
    static int compare(double a, double b) noexcept { return a < b ? -1 : (b < a ? 1 : 0); }
};

// The lock covers the map, not the drawing: getCached() hands out a pointer into a node and
// unlocks, so a node must keep its address while other widths are inserted.
struct CBrushCache {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    COrderedMap<double, CBrush, CWidthOrder> brushes;
};

// Never destroyed, so that a request during static destruction still finds
// it; its brushes go when the module is unloaded (or the program ends),
// after every view that drew with them.
CBrushCache& cache() { return platform::neverDestroyed<CBrushCache>(); }

// Made after the module's set-up, so destroyed before its releases, while
// the pool the brushes hold memory from still exists.
struct CBrushCacheRelease {
    ~CBrushCacheRelease() { CBrush::releaseCache(); }
} gBrushCacheRelease;

// Sample lines per pixel row. Three numbers in build() depend on it: the spacing 0.025 is 1/40,
// the first line at 0.0125 is half of that, and 6.375 is 255/40.
constexpr std::int32_t kSampleLines = 40;

}  // namespace

const CBrush* CBrush::getCached(double widthValue) {
    // NaN equals no key of the order; it gets the empty brush.
    if (std::isnan(widthValue)) {
        // It holds no heap block: static storage of its own is enough.
        static const CBrush* empty = [] {
            CBrush* brush = &platform::neverDestroyed<CBrush>();
            brush->build(kCacheSubPixelBits, 0.0);
            return brush;
        }();
        return empty;
    }
    CBrushCache& c = cache();
    pthread_mutex_lock(&c.lock);
    bool inserted = false;
    auto* node = c.brushes.findOrInsert(widthValue, &inserted);
    // Built while the lock is held, so a second thread asking for the same width cannot get a
    // half-built brush. Zero, negative and infinite widths are cached too, as empty brushes.
    if (inserted) node->value.build(kCacheSubPixelBits, widthValue);
    pthread_mutex_unlock(&c.lock);
    return &node->value;
}

// The swap keeps the lock short: the brushes are destroyed with the local map on return, after the
// unlock. Pointers from getCached() dangle from then on, except the one for NaN.
void CBrush::releaseCache() {
    COrderedMap<double, CBrush, CWidthOrder> brushes;
    CBrushCache& c = cache();
    pthread_mutex_lock(&c.lock);
    brushes.swap(c.brushes);
    pthread_mutex_unlock(&c.lock);
}

// The product is taken before the shift: size 4 with 4 sub-pixel bits gives 16 << 8 = 4096 bytes.
std::int32_t CBrush::tableBytes() const { return size * size << (2 * subPixelBits); }

void CBrush::build(std::int32_t s, double widthValue) {
    externalFootprint = nullptr;
    width = widthValue;
    subPixelBits = s;
    // Written as a negated comparison so that NaN lands here as well.
    if (!(widthValue > 0) || !std::isfinite(widthValue) || s < 0 || s > 6) {
        size = 0;
        offset = 0;
        footprint.alloc(0);
        return;
    }
    // A disc shifted by less than one pixel spans less than width + 1. Width 2.5 gives n = 4 and r
    // = 1.25; at phase 15 of 16 its right edge is at 2.1875 + 1.25 = 3.4375, still inside.
    const double full = std::ceil(1 + widthValue);
    // The minimum is taken as a double, so a huge width never reaches the integer conversion.
    const std::int32_t n = static_cast<std::int32_t>(std::min(full, double{kMaxSize}));
    // Widths above 15 all get the disc of diameter 15, while the width field keeps the value asked
    // for.
    const double r = full > kMaxSize ? 7.5 : widthValue / 2;
    const std::int32_t phases = 1 << s;
    CByteBuffer tablesOut;
    tablesOut.alloc(n * n * phases * phases);
    double sums[kMaxSize];
    for (std::int32_t py = 0; py < phases; ++py) {
        for (std::int32_t px = 0; px < phases; ++px) {
            const double cx = r + static_cast<double>(px) / phases;
            const double cy = r + static_cast<double>(py) / phases;
            for (std::int32_t k = 0; k < n; ++k) {
                std::fill(sums, sums + n, 0.0);
                for (std::int32_t j = 0; j < kSampleLines; ++j) {
                    const double dy = k + 0.0125 + 0.025 * j - cy;
                    // Lines that miss or just touch the disc add nothing, and the square root
                    // below gets a positive argument.
                    if (dy * dy >= r * r) continue;
                    const double h = std::sqrt(r * r - dy * dy);
                    for (std::int32_t c = 0; c < n; ++c) {
                        // Length of the chord from cx - h to cx + h that falls into column c, from
                        // 0 to 1. Coverage is thus exact across a row and sampled down it.
                        sums[c] += std::max(0.0, std::min(c + 1.0, cx + h) - std::max(double(c), cx - h));
                    }
                }
                // Must match the indexing in at(): row k of all px phases lies side by side. With
                // n = 4 and 16 phases, py 1, k 2, px 3 starts at ((4 + 2) * 16 + 3) * 4 = 396.
                std::uint8_t* out = tablesOut.data() + ((static_cast<std::int64_t>(py) * n + k) * phases + px) * n;
                // A fully covered pixel sums to 40, and 40 * 6.375 = 255.
                for (std::int32_t c = 0; c < n; ++c) out[c] = static_cast<std::uint8_t>(roundHalfAway(sums[c] * 6.375));
            }
        }
    }
    size = n;
    offset = r - 0.5;
    footprint = std::move(tablesOut);
}

CError* CBrush::read(CInputStream& stream) {
    double newOffset, newWidth;
    std::int32_t newSize, newBits;
    if (CError* error = stream.readDouble(newOffset)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = stream.readDouble(newWidth)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = stream.readInt32(newSize)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = stream.readInt32(newBits)) return CError::add(error, QOR_ERR_LOC);
    // The stamper indexes the tables by these: they must describe the block.
    if (newSize < 0 || newSize > kMaxSize || newBits < 0 || newBits > 6) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CBrush_read_BadGeometry Brush size %1 with %2 sub-pixel bits is invalid."),
                           CString::fromInt64(newSize), CString::fromInt64(newBits));
    }
    // The range check above bounds the shift: at most 256 << 12 = 1048576 bytes.
    const std::int64_t expected = std::int64_t{newSize} * newSize << (2 * newBits);
    const unsigned char* unread = stream.getUnreadData();
    std::uint32_t stored = 0;
    if (unread) {
        std::memcpy(&stored, unread, 4);
        if (CError* error = stream.skipDataBlock()) return CError::add(error, QOR_ERR_LOC);
    } else {
        if (CError* error = stream.readDataBlock(footprint)) return CError::add(error, QOR_ERR_LOC);
        stored = static_cast<std::uint32_t>(footprint.size());
    }
    // at() does no bounds check of its own, so the block has to be exactly as long as size and
    // bits imply.
    if (stored != expected) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CBrush_read_BadFootprint Footprint of %1 bytes where %2 are needed."),
                           CString::fromInt64(stored), CString::fromInt64(expected));
    }
    if (unread) {
        footprint.alloc(0);
        // Points past the 4-byte length into memory the brush does not own; that memory must
        // outlive the brush.
        externalFootprint = unread + 4;
    } else {
        // tables() prefers this pointer, so an old one would hide the footprint just read.
        externalFootprint = nullptr;
    }
    offset = newOffset;
    width = newWidth;
    size = newSize;
    subPixelBits = newBits;
    return nullptr;
}

CError* CBrush::write(COutputStream& stream) const {
    if (CError* error = stream.writeDouble(offset)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = stream.writeDouble(width)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = stream.writeInt32(size)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = stream.writeInt32(subPixelBits)) return CError::add(error, QOR_ERR_LOC);
    // Going through tables() lets a brush that refers to stream memory be written like one that
    // owns its bytes.
    if (CError* error = stream.writeDataBlock(tables(), tableBytes())) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor
