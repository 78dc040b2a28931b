#include "UI/TextGlyphs.h"

#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

namespace qor {
namespace {

// A character a font lacks draws as the font's box (image 127), else as
// the older fallback glyph (164), else not at all.
TEST(TextGlyphs, AMissingCharacterDrawsTheFontsBoxElseTheFallbackGlyph) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> images;
        std::int32_t drawn;  // -1: nothing
    };
    const Case cases[] = {
        {"box and fallback", {65, kReplacementGlyph, kFallbackGlyph}, kReplacementGlyph},
        {"fallback only", {65, kFallbackGlyph}, kFallbackGlyph},
        {"box only", {65, kReplacementGlyph}, kReplacementGlyph},
        {"neither", {65}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFont font;
        for (std::int32_t id : c.images) font.addImage(id, new CImage);
        const CImage* drawn = missingGlyph(&font);
        EXPECT_EQ(drawn, c.drawn < 0 ? nullptr : font.getGlyph(c.drawn));
    }
}

}  // namespace
}  // namespace qor
