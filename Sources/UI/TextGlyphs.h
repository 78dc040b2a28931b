#pragma once
// Glyphs of text drawn with a bitmap font: a glyph or an inline image is
// drawn from its first layer, and a character the font has no image for
// from the fallback glyph.
#include <cstdint>

#include "Other/CImage.h"

namespace qor {

inline constexpr std::int32_t kFallbackGlyph = 164;

// Null for a missing image or one without layers.
inline CImageLayer* firstLayer(const CImage* image) {
    return image && image->layerCount() > 0 ? image->layer(0) : nullptr;
}

}  // namespace qor
