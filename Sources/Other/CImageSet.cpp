/*
 * Keeps images in an array indexed by id, with null in the gaps, beside a map of named id ranges,
 * and converts both to and from a version number followed by one compressed block. Reading unpacks
 * that block into the payload and parses it there, so the payload has to outlive the images whose
 * layers point into it. Writing gathers ranges and images in a buffer first, because they are
 * compressed as one piece. Both directions keep the same field order, and a change to one needs
 * the matching change in the other.
 */
#include "Other/CImageSet.h"

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CImage.h"

namespace qor {

namespace {

// Smallest stored sizes: a range (empty name, id, count), an image (id, layer count).
constexpr std::int64_t kMinRangeBytes = 12;
constexpr std::int64_t kMinImageBytes = 6;

// Bounds a stored count by the bytes that remain, before a loop trusts it. The product is computed
// in 64 bits, so even the largest 32-bit count cannot wrap. With 12 bytes per range, 3 ranges need
// 36 bytes: 36 left passes, 35 is refused.
CError* checkCount(std::uint32_t count, std::int64_t minBytes, std::int64_t left, const char* what) {
    if (count * minBytes <= left) return nullptr;
    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                       CString("@qorstr_CImageSet_read_CountTooLarge %1 %2 cannot fit in the %3 bytes left."),
                       CString::fromInt64(count), CString(what), CString::fromInt64(left));
}

}  // namespace

CImageSet::~CImageSet() {
    clear();
    images.array.release();
}

// Gaps in the array are null, and deleting null does nothing, so they need no test.
void CImageSet::clear() {
    for (CImage* image : images) delete image;
    images.clear();
    ranges.destroy();
}

// Ownership passes on every path: an image refused for a negative id is deleted here, so the
// caller must not touch it afterwards.
void CImageSet::addImage(std::int32_t id, CImage* image) {
    if (id < 0) {
        delete image;
        return;
    }
    // The new slots are set to null before the count covers them. With 3 entries and id 5, slots 3
    // to 5 become null and the count 6, so the delete below meets null and not a stray pointer.
    if (id >= images.count) {
        images.array.ensure(images.count, id + 1);
        for (std::int32_t i = images.count; i <= id; ++i) images.array.data[i] = nullptr;
        images.count = id + 1;
    }
    delete images[id];
    images[id] = image;
}

// A result of 0 can also be a real first id, so callers cannot detect an unknown name from it.
std::int32_t CImageSet::findRange(const CString& name) const {
    if (const auto* node = ranges.find(name)) return node->value.firstImage;
    if (!name.isEmpty()) CConsole::printLine("Range not found <%s>", name.narrowCopy().c_str());
    return 0;
}

CError* CImageSet::read(CInputStream& stream) {
    // Images first: their layers point into the payload.
    clear();
    payload.alloc(0);
    std::uint32_t version;
    if (CError* error = stream.readUInt32(version)) return CError::add(error, QOR_ERR_LOC);
    // Another version counts as success, and the rest of the stream stays unread.
    if (version != 1) return nullptr;
    if (CError* error = stream.readCompressedDataPAKT(payload, 0)) return CError::add(error, QOR_ERR_LOC);

    CMemoryReaderStatic reader(payload.data(), payload.size());
    // Measured anew at each call, as the position moves with every field read.
    auto left = [&reader] { return std::int64_t{reader.size()} - reader.position(); };
    std::uint32_t rangeCount;
    if (CError* error = reader.readUInt32(rangeCount)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = checkCount(rangeCount, kMinRangeBytes, left(), "ranges")) return CError::add(error, QOR_ERR_LOC);
    for (std::uint32_t i = 0; i < rangeCount; ++i) {
        CString name;
        std::uint32_t first, count;
        if (CError* error = reader.readString(name)) return CError::add(error, QOR_ERR_LOC);
        if (CError* error = reader.readUInt32(first)) return CError::add(error, QOR_ERR_LOC);
        if (CError* error = reader.readUInt32(count)) return CError::add(error, QOR_ERR_LOC);
        // A name that occurs twice keeps one entry, holding the numbers read last.
        Range& range = ranges.findOrInsert(name)->value;
        range.firstImage = static_cast<std::int32_t>(first);
        range.imageCount = static_cast<std::int32_t>(count);
    }
    std::uint32_t imageTotal;
    if (CError* error = reader.readUInt32(imageTotal)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = checkCount(imageTotal, kMinImageBytes, left(), "images")) return CError::add(error, QOR_ERR_LOC);
    for (std::uint32_t i = 0; i < imageTotal; ++i) {
        std::uint32_t id;
        if (CError* error = reader.readUInt32(id)) return CError::add(error, QOR_ERR_LOC);
        // Ids become array indices: refused before the array grows to them.
        if (id > static_cast<std::uint32_t>(kMaxImageId)) {
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               CString("@qorstr_CImageSet_read_InvalidImageId Image id %1 is outside 0..1114111."),
                               CString::fromInt64(static_cast<std::int32_t>(id)));
        }
        auto* image = new CImage;
        if (!image) return CError::add(nullptr, QOR_ERR_LOC, CString::empty, CString("@qorstr_CImageSet_read_OutOfMemory Out of memory."));
        // Until addImage takes it, the image belongs to this loop and must be deleted on failure.
        // Images added earlier stay in the set.
        if (CError* error = image->read(reader)) {
            delete image;
            return CError::add(error, QOR_ERR_LOC);
        }
        addImage(static_cast<std::int32_t>(id), image);
    }
    return nullptr;
}

CError* CImageSet::write(COutputStream& stream) const {
    if (CError* error = stream.writeUInt32(1)) return CError::add(error, QOR_ERR_LOC);
    CWriteSeqBuffer out;
    if (CError* error = out.writeUInt32(static_cast<std::uint32_t>(ranges.count()))) {
        return CError::add(error, QOR_ERR_LOC);
    }
    for (const auto& node : ranges) {
        if (CError* error = out.writeString(node.key)) return CError::add(error, QOR_ERR_LOC);
        if (CError* error = out.writeUInt32(static_cast<std::uint32_t>(node.value.firstImage))) {
            return CError::add(error, QOR_ERR_LOC);
        }
        if (CError* error = out.writeUInt32(static_cast<std::uint32_t>(node.value.imageCount))) {
            return CError::add(error, QOR_ERR_LOC);
        }
    }
    // The count precedes the records, so it takes a pass of its own, with the same null test as
    // the loop below. Images at ids 0, 2 and 5 make an array of 6 entries but a stored count of 3.
    std::uint32_t stored = 0;
    for (const CImage* image : images) stored += image != nullptr;
    if (CError* error = out.writeUInt32(stored)) return CError::add(error, QOR_ERR_LOC);
    for (std::int32_t id = 0; id < images.count; ++id) {
        // Gaps need no record: each image carries its id, and addImage recreates the nulls between
        // them on reading.
        if (!images[id]) continue;
        if (CError* error = out.writeUInt32(static_cast<std::uint32_t>(id))) return CError::add(error, QOR_ERR_LOC);
        if (CError* error = images[id]->write(out)) return CError::add(error, QOR_ERR_LOC);
    }
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    if (CError* error = stream.writeCompressedDataPAKT(bytes, 0)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor
