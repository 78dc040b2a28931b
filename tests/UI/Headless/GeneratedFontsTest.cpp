// The fonts the build renders: loaded as the editor loads them, checked
// glyph by glyph against FreeType, and drawn as contact sheets through the
// layer blitter at the display scales the editor offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Core/CError.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "Other/CColor.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/BitmapTestSupport.h"
#include "UI/CLayerBlit.h"
#include "UI/CLinearBitmap.h"
#include "UI/Headless/GoldenTestSupport.h"

namespace qor {
namespace {

// Ties a font's name to the DejaVu face it is rendered from and to its em size in logical pixels.
// The stored glyphs are twice that size.
struct FontCase {
    const char* name;
    const char* face;
    double pixels;
};

const FontCase kFonts[] = {
    {"base", "DejaVuSans.ttf", 12},
    {"base_b", "DejaVuSans-Bold.ttf", 12},
    {"small", "DejaVuSans.ttf", 10},
    {"compact", "DejaVuSansCondensed.ttf", 11},
    {"compact-small", "DejaVuSansCondensed.ttf", 9},
    {"micro", "DejaVuSansCondensed.ttf", 8},
    {"micro-sm", "DejaVuSansCondensed.ttf", 7},
    {"micro-sm2", "DejaVuSans.ttf", 7},
    {"title", "DejaVuSans-Bold.ttf", 16},
};

// The codes every font must have, with both ends of each pair included: 95 from ASCII, 224 from
// 160 to 383 and 19 symbols, 338 in all. The contact sheets place their cells in this order, so a
// change here moves glyphs in the golden images.
std::vector<std::int32_t> expectedCodes() {
    std::vector<std::int32_t> codes;
    const std::pair<std::int32_t, std::int32_t> ranges[] = {
        {32, 126},         {160, 383},        {0x2013, 0x2014}, {0x2018, 0x201D}, {0x2022, 0x2022},
        {0x2026, 0x2026}, {0x2190, 0x2193}, {0x2212, 0x2212}, {0x221E, 0x221E}, {0x2248, 0x2248},
        {0x2264, 0x2265},
    };
    for (const auto& [first, last] : ranges) {
        for (std::int32_t c = first; c <= last; ++c) codes.push_back(c);
    }
    return codes;
}

std::string fontFile(const FontCase& font) { return std::string(QOR_FONT_DIR) + "/" + font.name + ".fnt"; }

// Turns a load result into text. Without an error the text is empty, so loadFont can compare with
// "" and a failed comparison prints the message.
std::string firstLine(CError* error) {
    CString text;
    if (!CError::takeText(error, text, false)) return {};
    return std::string(text.narrowCopy().c_str());
}

// The name may be a registered resource name or a file path; the tests use both. A failed load is
// recorded as a test failure and the font is still returned, so the result is not null.
std::unique_ptr<CFont> loadFont(const std::string& name) {
    auto font = std::make_unique<CFont>();
    EXPECT_EQ(firstLine(font->load(CString(name.c_str()))), "") << name;
    return font;
}

// A face at the size the generator renders it (unhinted, twice the size).
class Face {
public:
    // The chain stops at the first call that fails and leaves the later handles null. ok becomes
    // true only when the library, the face and the size are all in place.
    Face(const char* file, double pixels) {
        const std::string path = std::string(QOR_DEJAVU_DIR) + "/" + file;
        ok = FT_Init_FreeType(&library) == 0 && FT_New_Face(library, path.c_str(), 0, &face) == 0 &&
             FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(pixels * 2))) == 0;
    }
    // Closing the library also discards its faces, so the face has to go first. Either handle may
    // be null after a constructor that stopped early.
    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    // A copy would release the same FreeType handles a second time.
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    // Returns the face's one glyph slot, or null on failure. The next call overwrites it and it
    // dies with the face, so use the result before either happens. Needs ok to be true.
    FT_GlyphSlot render(std::int32_t code) const {
        if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) return nullptr;
        return face->glyph;
    }

    bool ok = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// Besides: what the face has of these ranges, and its box for a missing
// character under 127.
const std::pair<std::int32_t, std::int32_t> kOptionalRanges[] = {
    {0x0370, 0x03FF}, {0x0400, 0x04FF}, {0x2000, 0x206F}, {0x20A0, 0x20BF}, {0x2190, 0x21FF},
    {0x2605, 0x2606}, {0x2660, 0x266F}, {0x2700, 0x27BF},
};
constexpr std::int32_t kBoxImage = 127;

// Works out exactly which codes a font should hold, then loads it by its resource name. The number
// of images equals the number of codes and each code has an image, which together rule out any
// extra glyph.
TEST(GeneratedFonts, EachLoadsByItsResourceNameWithEveryGlyphAndNoOther) {
    const std::vector<std::int32_t> codes = expectedCodes();
    for (const FontCase& f : kFonts) {
        SCOPED_TRACE(f.name);
        const Face face(f.face, f.pixels);
        ASSERT_TRUE(face.ok);
        std::vector<std::int32_t> all = codes;
        all.push_back(kBoxImage);
        for (const auto& [first, last] : kOptionalRanges) {
            for (std::int32_t c = first; c <= last; ++c) {
                if (FT_Get_Char_Index(face.face, static_cast<FT_ULong>(c)) != 0) all.push_back(c);
            }
        }
        // The required and optional ranges overlap, for example at 0x2190, so duplicates must go
        // before the size serves as a glyph count. unique removes only neighbours and needs the
        // sort, which also puts the highest code at the back.
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        // Registered under the name the shared document gives, as the
        // module does, so the load goes through the resource map.
        std::ifstream in(fontFile(f), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty());
        const std::string name = std::string("../../../Gfx/Fonts/") + f.name + ".fnt";
        CResourceReader::registerResource(CString(name.c_str()), bytes.data(), static_cast<std::int32_t>(bytes.size()));
        const std::unique_ptr<CFont> font = loadFont(name);

        std::int32_t glyphs = 0;
        // Images are indexed by character code, so the list has gaps; only the filled places
        // count.
        for (std::int32_t id = 0; id < font->imageCount(); ++id) glyphs += font->getImage(id) != nullptr;
        EXPECT_EQ(glyphs, static_cast<std::int32_t>(all.size()));
        EXPECT_EQ(font->imageCount(), all.back() + 1);
        for (std::int32_t code : all) EXPECT_NE(font->getGlyph(code), nullptr) << code;
        // The tick lies in an optional range, where a code the face lacks just drops out of the
        // list. This line makes it required.
        EXPECT_NE(font->getGlyph(0x2713), nullptr) << "the tick";
        for (std::int32_t code : codes) {
            const CImage* glyph = font->getGlyph(code);
            ASSERT_NE(glyph, nullptr) << code;
            ASSERT_EQ(glyph->layerCount(), 1) << code;
            const CImageLayer& layer = *glyph->layer(0);
            EXPECT_EQ(layer.depth, 1) << code;
            EXPECT_EQ(layer.scale, 2.0) << code;
            EXPECT_EQ(layer.encoded, 0) << code;
            // Holds for the blanks too: they draw nothing but still have to move the text along.
            EXPECT_GT(layer.advance, 0.0) << code;
        }
        EXPECT_TRUE(font->ranges.isEmpty());

        // Logical pixels per font unit, at the nominal size and not the doubled one. With 2048
        // units per em and 12 pixels, 1024 units are 6 pixels.
        const double perUnit = f.pixels / face.face->units_per_EM;
        EXPECT_DOUBLE_EQ(font->ascent, face.face->ascender * perUnit);
        // FreeType gives the descender as a negative number below the baseline, and the font
        // stores it as a positive one.
        EXPECT_DOUBLE_EQ(font->descent, -face.face->descender * perUnit);
        // What the line height leaves over: a height of 2400, an ascender of 1900 and a descender
        // of -480 leave 20 units.
        EXPECT_DOUBLE_EQ(font->spareMetric,
                         (face.face->height - face.face->ascender + face.face->descender) * perUnit);
        EXPECT_DOUBLE_EQ(font->fontHeight, f.pixels);
        // Sizes lines sensibly: a line is about 1.16 em in DejaVu.
        EXPECT_NEAR((font->ascent + font->descent) / f.pixels, 1.164, 0.01);
    }
}

// Loads each sample's font from its file, renders the same character afresh with FreeType and
// compares size, position, advance and every pixel.
TEST(GeneratedFonts, GlyphsAreFreeTypesUnhintedRenderingAtTwiceTheSize) {
    struct GlyphCase {
        const char* font;
        std::int32_t code;
    };
    // Letters with ascenders and descenders, marks, the blank, punctuation,
    // the fallback and the symbols past Latin, in faces of every kind.
    const GlyphCase cases[] = {
        {"base", 'A'},         {"base", 'g'},         {"base", ' '},        {"base", 0xE9},
        {"base", 164},         {"base", 0x2190},      {"base_b", 'W'},      {"base_b", 0x221E},
        {"small", '.'},        {"compact", 'j'},      {"compact", 0x2026},  {"compact-small", 0x17E},
        {"micro", '%'},        {"micro-sm", 0x2264},  {"micro-sm2", '2'},   {"title", 'Q'},
        {"title", 0x2212},     {"micro-sm", 0xA0},
        // Past the required ranges, and the box (DEL has no glyph: FreeType draws the box).
        {"base", 0x2713},      {"small", 0x416},      {"compact", 0x20AC},  {"base", 127},
    };
    for (const GlyphCase& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.code));
        const FontCase* f = nullptr;
        for (const FontCase& candidate : kFonts) {
            // Compared as strings, since == on two char pointers would compare addresses.
            if (std::string(candidate.name) == c.font) f = &candidate;
        }
        ASSERT_NE(f, nullptr);
        const std::unique_ptr<CFont> font = loadFont(fontFile(*f));
        const CImage* glyph = font->getGlyph(c.code);
        ASSERT_TRUE(glyph && glyph->layerCount() == 1);
        const CImageLayer& layer = *glyph->layer(0);

        const Face face(f->face, f->pixels);
        ASSERT_TRUE(face.ok);
        const FT_GlyphSlot slot = face.render(c.code);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(layer.width, static_cast<std::int32_t>(slot->bitmap.width));
        EXPECT_EQ(layer.height, static_cast<std::int32_t>(slot->bitmap.rows));
        EXPECT_EQ(layer.offsetX, slot->bitmap_left);
        // FreeType measures the top row upwards from the baseline and the layer downwards, so a
        // top of 18 becomes -18.
        EXPECT_EQ(layer.offsetY, -slot->bitmap_top);
        EXPECT_EQ(layer.extraWidth, 0);
        EXPECT_EQ(layer.extraHeight, 0);
        // The linear advance is 16.16 fixed point in pixels of the doubled size: 950272 / 65536 =
        // 14.5.
        EXPECT_DOUBLE_EQ(layer.advance, slot->linearHoriAdvance / 65536.0);
        ASSERT_EQ(layer.pixelDataSize(), layer.width * layer.height);
        bool same = true;
        for (std::int32_t y = 0; y < layer.height; ++y) {
            for (std::int32_t x = 0; x < layer.width; ++x) {
                // FreeType's rows are pitch bytes apart, which can be more than the width, while
                // the layer's rows are packed.
                const std::uint8_t expected = slot->bitmap.buffer[y * slot->bitmap.pitch + x];
                // Gathered in one flag, so that a wrong glyph gives one failure and not one for
                // every pixel.
                same = same && layer.pixelData()[y * layer.width + x] == expected;
            }
        }
        EXPECT_TRUE(same);
        if (c.code != ' ' && c.code != 0xA0) {
            // Both sizes being zero would also pass the checks above, so all but the two blanks
            // must have pixels.
            EXPECT_GT(layer.width * layer.height, 0);
        }
    }
}

// Every glyph in rows of 24 cells of 1.6 em, each on a baseline at 1.2 em,
// white on a dark ground, drawn from the copy at the scale.
void drawContactSheet(const CFont& font, double pixels, double scale, CLinearBitmap& sheet) {
    constexpr std::int32_t kColumns = 24;
    // Rounded up to whole device pixels: 12 * 1.6 * 1.5 = 28.8 gives cells of 29.
    const auto cell = static_cast<std::int32_t>(std::ceil(pixels * 1.6 * scale));
    const std::vector<std::int32_t> codes = expectedCodes();
    // Division that rounds up: 338 codes give (338 + 23) / 24 = 15 rows, the last one holding two
    // glyphs.
    const auto rows = static_cast<std::int32_t>((codes.size() + kColumns - 1) / kColumns);
    ASSERT_EQ(sheet.resize(cell * kColumns, cell * rows, false), nullptr);
    test::fillAll(sheet, {28, 31, 35, 255});
    const CColor white = test::linearColor(255, 255, 255);
    const CRect all{0, 0, sheet.width, sheet.height};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        CImageLayer* layer = font.getGlyph(codes[i])->layer(0);
        const CImageLayerData* copy = layer->getScaled(scale);
        ASSERT_NE(copy, nullptr);
        CLayerBlit blit;
        blit.prepare(*copy, white, false, 1.0);
        const auto column = static_cast<std::int32_t>(i % kColumns);
        const auto row = static_cast<std::int32_t>(i / kColumns);
        // The glyph's origin sits a fifth of a cell in from the left, on the baseline. For 12
        // pixels at scale 1 the cell is 20, so the second glyph goes to x = 20 + 4 = 24 and y =
        // 14, cut from 14.4.
        sheet.blitLayer(blit, column * cell + cell / 5, row * cell + static_cast<std::int32_t>(pixels * 1.2 * scale),
                        all);
    }
}

TEST(GeneratedFontsGolden, ContactSheetsAtEachScale) {
    for (const FontCase& f : kFonts) {
        // Loaded from the file path, so the sheets do not depend on another test having registered
        // the resource. One font serves all three scales.
        const std::unique_ptr<CFont> font = loadFont(fontFile(f));
        for (const double scale : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(scale));
            CLinearBitmap sheet;
            drawContactSheet(*font, f.pixels, scale, sheet);
            // Copies at scales other than the rendering's are resampled.
            test::expectPixelsMatchGolden(sheet.pixels, sheet.width, sheet.height, sheet.stride,
                                      std::string("font-") + f.name + "-" +
                                          std::to_string(static_cast<int>(scale * 100)),
                                      scale == 2.0 ? 0 : 1);
        }
    }
}

}  // namespace
}  // namespace qor
