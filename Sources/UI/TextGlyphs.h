#pragma once
// Glyphs of text drawn with a bitmap font: a glyph or an inline image is
// drawn from its first layer, and a character the font has no image for
// from the font's replacement box, else from the fallback glyph.
#include <cstdint>

#include "Other/CFont.h"
#include "Other/CImage.h"

namespace qor {

inline constexpr std::int32_t kFallbackGlyph = 164;
// DEL never shows as itself: fonts keep their box for missing characters there.
inline constexpr std::int32_t kReplacementGlyph = 127;

// What draws a character `font` has no image for; null when nothing does.
inline CImage* missingGlyph(const CFont* font) {
    if (CImage* box = font->getGlyph(kReplacementGlyph)) return box;
    return font->getGlyph(kFallbackGlyph);
}

// Null for a missing image or one without layers.
inline CImageLayer* firstLayer(const CImage* image) {
    return image && image->layerCount() > 0 ? image->layer(0) : nullptr;
}

}  // namespace qor
