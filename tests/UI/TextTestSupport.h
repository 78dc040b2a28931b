#pragma once
// A small procedural bitmap font and icon set for text layout and drawing
// tests, written with the product's own writers and registered as embedded
// resources, and the objects that load them under the shared root.
//
// Font metrics (base pixels): ascent 7, descent 2, font height 10. Glyphs
// 33..125 are 4 × 8 frames with the character's bits inside (origin on the
// baseline, 7 rows above it), advance 5.5; the blank has advance 3 and no
// ink; "~" (126) is missing, so it and codes above 164 fall back to glyph
// 164, a solid block. The bold style's glyphs are 5 wide, advance 6.5.
#include <cstdint>
#include <string>

#include "Core/CObject.h"

namespace qor {
class CFontObject;
}

namespace qor::test {

inline constexpr double kTextAscent = 7;
inline constexpr double kTextDescent = 2;
inline constexpr double kTextFontHeight = 10;
inline constexpr double kTextAdvance = 5.5;
inline constexpr double kTextBlankAdvance = 3;
inline constexpr double kTextBoldAdvance = 6.5;

// Registers "font" and the image-set tags and loads, under the shared root:
//   "text-font"        regular and bold styles
//   "text-font-plain"  the regular style only
//   "icons"            ranges "Dot" (6 × 6), "Tall" (4 × 16), image 0 a 2 × 2 square
//   "is.button"        range "HR": a 20 × 2 rule
// Returns "" or the load error.
std::string loadTextResources();

CFontObject* textFont(const char* name = "text-font");

// Loads the font file at `path` (a generated ".fnt") as the regular style of
// a font object `name` under the shared root; "" or the error.
std::string loadFontFile(const char* name, const std::string& path);

// Registers the tags not registered yet.
void registerTextCreators(const CCreatorTableEntry* entries, std::int32_t count);

// Registers a small font or image set under every "../../../Gfx/" file name
// of `document` that no resource has yet: a test program that does not embed
// the product's look can then load the product's shared document whichever
// of the "font" and "imageset" tags an earlier test registered.
void registerProductResourceStandIns(const std::string& document);

}  // namespace qor::test
