#pragma once
// A bitmap font (".fnt"): an image set whose image ids are character codes,
// with the metrics text layout sizes its lines by. One per style, owned by
// its font object; read-only once loaded.
#include <cstdint>

#include "Other/CImageSet.h"

namespace qor {

class CFont : public CImageSet {
public:
    std::uint32_t getTypeId() const override { return kTypeFont; }
    // Version 1, the image set, then the four metrics. Another version
    // leaves the font as it was; on failure what was read before stays.
    [[nodiscard]] CError* read(CInputStream& stream) override;
    [[nodiscard]] CError* write(COutputStream& stream) const override;

    CImage* getGlyph(std::int32_t characterCode) const { return getImage(characterCode); }

    double ascent = 0;    // above the baseline, in the font's base pixels
    double descent = 0;   // below the baseline
    double spareMetric = 0;
    double fontHeight = 0;
};

}  // namespace qor
