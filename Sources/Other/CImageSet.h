#pragma once
// An image-set resource (".is"): images by numeric id, named ranges of ids,
// and the decompressed payload the raw layers point into. Owned by its
// resource object or font; filled by one read on the UI thread, then only
// read (render threads included).
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CDataSet.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CImage;

class CImageSet : public CDataSet {
public:
    // The largest id: the largest character code, as fonts use ids for them.
    static constexpr std::int32_t kMaxImageId = 0x10FFFF;

    struct Range {
        std::int32_t firstImage = 0;
        std::int32_t imageCount = 0;
    };

    CImageSet() = default;
    CImageSet(const CImageSet&) = delete;
    CImageSet& operator=(const CImageSet&) = delete;
    ~CImageSet() override;

    std::uint32_t getTypeId() const override { return kTypeImageSet; }
    // Version 1 and a PAKT payload of ranges and images; another version
    // leaves the set empty. Replaces the whole content; on failure what was
    // read before stays.
    [[nodiscard]] CError* read(CInputStream& stream) override;
    [[nodiscard]] CError* write(COutputStream& stream) const override;

    // Takes ownership; an image already at `id` is destroyed.
    void addImage(std::int32_t id, CImage* image);
    // Destroys the images and ranges; the payload stays.
    void clear();
    // The image with that id, or null.
    CImage* getImage(std::int32_t id) const { return id >= 0 && id < images.count ? images[id] : nullptr; }
    std::int32_t imageCount() const { return images.count; }
    // The range's first image id; 0 for an unknown name (logged unless empty).
    std::int32_t findRange(const CString& name) const;

    CPoolList<CImage*> images;
    COrderedMap<CString, Range> ranges;
    CByteBuffer payload;
};

}  // namespace qor
