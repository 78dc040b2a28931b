// qorfontgen <output.fnt> <face.ttf> <pixels>: renders one bitmap font from
// a scalable face. Glyphs are unhinted and rendered at twice the size
// (one raw coverage layer at scale 2) so every display scale resamples
// down or barely up; metrics are in base pixels. The file is written by
// the font's own writer through a temporary renamed over the output, so
// a failed run leaves no half file. A missing face or glyph fails the run
// with one line naming it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Core/CError.h"
#include "Core/CString.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"

namespace {

// Glyphs are drawn at this multiple of the font's size.
constexpr double kDensity = 2.0;

// Code point ranges every font holds (164 is the wrapper's fallback glyph).
struct CodeRange {
    std::uint32_t first, last;
};
constexpr CodeRange kCodeRanges[] = {
    {32, 126},         {160, 383},        {0x2013, 0x2014}, {0x2018, 0x201D}, {0x2022, 0x2022},
    {0x2026, 0x2026}, {0x2190, 0x2193}, {0x2212, 0x2212}, {0x221E, 0x221E}, {0x2248, 0x2248},
    {0x2264, 0x2265},
};
// What names and titles often hold besides (Greek, Cyrillic, punctuation,
// currency signs, arrows, stars, card suits and notes, dingbats such as the
// tick), where the face has it.
constexpr CodeRange kOptionalRanges[] = {
    {0x0370, 0x03FF}, {0x0400, 0x04FF}, {0x2000, 0x206F}, {0x20A0, 0x20BF}, {0x2190, 0x21FF},
    {0x2605, 0x2606}, {0x2660, 0x266F}, {0x2700, 0x27BF},
};
// The face's own mark for a missing character (a box) goes under DEL,
// which text never shows.
constexpr std::uint32_t kReplacementImage = 127;

std::string errorText(qor::CError* error) {
    qor::CString text;
    qor::CError::takeText(error, text, false);
    return text.trim().narrowCopy().c_str();
}

int fail(const std::string& message) {
    std::fprintf(stderr, "qorfontgen: %s\n", message.c_str());
    return 1;
}

std::string codeName(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", code);
    return text;
}

// Glyph `index` of the face as image `code`: one layer of coverage rows
// as FreeType rendered them, placed by the bitmap's origin, advancing by
// the unhinted advance.
bool addGlyphAt(FT_Face face, FT_UInt index, std::uint32_t code, qor::CFont& font, std::string& error) {
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) {
        error = "cannot render " + codeName(code);
        return false;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.rows > 0x7FFF || bitmap.width > 0x7FFF) {
        error = "unexpected bitmap for " + codeName(code);
        return false;
    }
    const auto width = static_cast<std::int32_t>(bitmap.width);
    const auto height = static_cast<std::int32_t>(bitmap.rows);
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        std::copy(row, row + width, coverage.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    auto* layer = new qor::CImageLayer;
    const double advance = static_cast<double>(slot->linearHoriAdvance) / 65536.0;
    layer->initFromPixels(0, kDensity, width, height, slot->bitmap_left, -slot->bitmap_top, 0, 0, 0, advance, 1, -1,
                          coverage.data(), 8);
    if (!layer->pixels.alloc(width * height)) {
        delete layer;
        error = "out of memory";
        return false;
    }
    if (!coverage.empty()) std::copy(coverage.begin(), coverage.end(), layer->pixels.data());
    auto* image = new qor::CImage;
    image->appendLayer(layer);
    font.addImage(static_cast<std::int32_t>(code), image);
    return true;
}

bool addGlyph(FT_Face face, std::uint32_t code, qor::CFont& font, std::string& error) {
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0) {
        error = "no glyph for " + codeName(code);
        return false;
    }
    return addGlyphAt(face, index, code, font, error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qorfontgen <output.fnt> <face.ttf> <pixels at scale 1>\n");
        return 2;
    }
    const std::string output = argv[1];
    const std::string facePath = argv[2];
    double pixels = 0.0;
    const char* const sizeEnd = argv[3] + std::strlen(argv[3]);
    const std::from_chars_result read = std::from_chars(argv[3], sizeEnd, pixels);
    if (read.ec != std::errc() || read.ptr != sizeEnd || !(pixels >= 1.0 && pixels <= 256.0)) {
        return fail("bad pixel size " + std::string(argv[3]));
    }

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return fail("cannot start FreeType");
    FT_Face face = nullptr;
    if (FT_New_Face(library, facePath.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(library);
        return fail("cannot open the face " + facePath);
    }
    int status = 0;
    std::string error;
    qor::CFont font;
    const auto size = static_cast<FT_UInt>(std::lround(pixels * kDensity));
    if (!FT_IS_SCALABLE(face) || FT_Set_Pixel_Sizes(face, 0, size) != 0) {
        status = fail(facePath + ": cannot set " + std::to_string(size) + " pixels");
    } else {
        for (const CodeRange& range : kCodeRanges) {
            for (std::uint32_t code = range.first; code <= range.last && status == 0; ++code) {
                if (!addGlyph(face, code, font, error)) status = fail(facePath + ": " + error);
            }
        }
        for (const CodeRange& range : kOptionalRanges) {
            for (std::uint32_t code = range.first; code <= range.last && status == 0; ++code) {
                const FT_UInt index = FT_Get_Char_Index(face, code);
                if (index != 0 && !addGlyphAt(face, index, code, font, error)) status = fail(facePath + ": " + error);
            }
        }
        // Glyph 0 of every face is its mark for a missing character.
        if (status == 0 && !addGlyphAt(face, 0, kReplacementImage, font, error)) status = fail(facePath + ": " + error);
    }
    if (status == 0) {
        // Design units to base pixels, unrounded: layout rounds at the
        // window's scale.
        const double perUnit = pixels / face->units_per_EM;
        font.ascent = face->ascender * perUnit;
        font.descent = -face->descender * perUnit;
        font.spareMetric = (face->height - face->ascender + face->descender) * perUnit;
        font.fontHeight = pixels;
        qor::CString target;
        target.assignUTF8(output.c_str());
        if (qor::CError* err = font.saveToFile(target)) status = fail(output + ": " + errorText(err));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return status;
}
