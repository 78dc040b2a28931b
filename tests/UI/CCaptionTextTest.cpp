#include "UI/CCaptionText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "LayoutTestSupport.h"
#include "UI/CViewArea.h"
#include "UI/TextTestSupport.h"
#include "ViewTreeTestSupport.h"

namespace qor {
namespace {

struct CaptionFixture {
    explicit CaptionFixture(double scale = 1.0) {
        EXPECT_EQ(tree.loadText(), "");
        EXPECT_EQ(test::loadTextResources(), "");
        CView* owner = tree.view("win");
        if (scale != 1.0) owner->getArea()->setWindowScale(scale, 1.0);
        c.owner = owner;
        c.fontObject = test::textFont();
        c.scale = scale;
        c.textColour = 0;
    }
    // Measures, sets the box and lays out.
    void layout(const char* text, double x, double y, double w, double h) {
        c.text = text;
        c.measure(c.textWidth, c.textHeight, false);
        c.boxX = x;
        c.boxY = y;
        c.boxWidth = w;
        c.boxHeight = h;
        EXPECT_TRUE(c.layout());
    }
    std::vector<std::pair<int, int>> positions() const {
        std::vector<std::pair<int, int>> out;
        for (const CCaptionText::Placement& p : c.placements) out.emplace_back(p.x, p.y);
        return out;
    }

    test::CViewTree tree{test::windowXml("")};
    CCaptionText c;
};

TEST(CCaptionText, Measures) {
    struct Case {
        const char* text;
        double scale;
        bool fine;
        double width, height;
    };
    const Case cases[] = {
        {"ab", 1, false, 5 + 6, 9},
        {"ab", 1, true, 5 + 5.5, 9},
        {"ab", 2, false, 22, 18},
        {"a[IMG=icons#Dot]", 1, false, 5 + 6, 9},       // colour "Text": measured as an image
        {"[IMG=icons#Tall:Red]", 1, false, 4, 16},      // taller than the text
        {"a[IMG=icons#Dot:]", 1, false, 5, 9},          // empty colour name: a glyph of advance 0
        // A later colon ends the tag at its "]": the name "Dot]x" is not a
        // range, so the set's image 0 (2 wide) stands in.
        {"a[IMG=icons#Dot]x:y]b", 1, false, 5 + 2 + 6, 9},
        {"a[x]b", 1, false, 5 + 6, 9},                  // a bad tag takes no room
        {"a[xb", 1, false, 5, 9},                       // ... and without "]" neither does the rest
        {"", 1, false, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.text << " at " << k.scale << (k.fine ? " fine" : ""));
        CaptionFixture f(k.scale);
        f.c.text = k.text;
        double width = -1, height = -1;
        f.c.measure(width, height, k.fine);
        EXPECT_DOUBLE_EQ(width, k.width);
        EXPECT_DOUBLE_EQ(height, k.height);
    }
}

TEST(CCaptionText, BadTagsAreLoggedOnce) {
    CaptionFixture f;
    test::CLogCapture log;
    f.c.text = "a[x]b";
    double width = 0, height = 0;
    f.c.measure(width, height, false);
    EXPECT_EQ(log.countContaining("Errors in caption: a[x]b"), 1);
}

TEST(CCaptionText, ShadowIsAnOutlineAndDiagonalCopies) {
    struct Case {
        double scale;
        std::vector<std::pair<int, int>> glyphA;  // every placement of the first glyph, in order
    };
    // Box at (10, 20), left and top: the glyph row is 20 + ascent × scale.
    const Case cases[] = {
        {1, {{9, 27}, {10, 26}, {11, 27}, {10, 28}, {11, 28}, {10, 27}}},
        // d = 2 × 0.75 × e / 2: 0.75 and 1.5 pixels, rounded to 1 and 2.
        {2, {{9, 34}, {10, 33}, {11, 34}, {10, 35}, {11, 35}, {12, 36}, {10, 34}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.scale);
        CaptionFixture f(k.scale);
        f.c.shadowColour = 1;
        f.layout("ab", 10, 20, 100, 40);
        const std::size_t perGlyph = k.glyphA.size();
        const auto all = f.positions();
        ASSERT_EQ(all.size(), 2 * perGlyph);
        std::vector<std::pair<int, int>> firstGlyph;
        for (std::size_t copy = 0; copy < perGlyph; ++copy) firstGlyph.push_back(all[2 * copy]);
        EXPECT_EQ(firstGlyph, k.glyphA);
        // The text itself comes last, so it ends on top.
        EXPECT_EQ(all[2 * perGlyph - 1].first, 10 + static_cast<int>(std::floor(5.5 * k.scale)));
    }
}

TEST(CCaptionText, WithoutShadowEachCharacterIsPlacedOnce) {
    CaptionFixture f;
    f.layout("a b[IMG=icons#Dot]", 0, 0, 100, 20);
    EXPECT_EQ(f.c.placements.count, 4);
}

TEST(CCaptionText, Aligns) {
    struct Case {
        const char* what;
        std::int32_t alignH, alignV;
        double boxWidth;
        std::pair<int, int> first;
    };
    // "ab" is 11 × 9; the box is at (10, 20), 30 high.
    const Case cases[] = {
        {"left top", -1, -1, 100, {10, 27}},
        {"centred", 0, 0, 100, {55, 38}},  // 10 + 44.5 → 55 (half away), 20 + 10.5 + 7
        {"right bottom", 1, 1, 100, {10 + 100 - 11 - 3 - 4, 48}},
        {"centred, wider than the box", 0, -1, 5, {10, 27}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CaptionFixture f;
        f.c.alignH = k.alignH;
        f.c.alignV = k.alignV;
        f.c.rightGap = 3;
        f.c.rightBorder = 4;
        f.layout("ab", 10, 20, k.boxWidth, 30);
        ASSERT_EQ(f.c.placements.count, 2);
        EXPECT_EQ(f.positions()[0], k.first);
    }
}

TEST(CCaptionText, ImagesAreCentredInTheBox) {
    CaptionFixture f;
    f.c.alignV = 1;
    f.layout("a[IMG=icons#Dot:Red]", 10, 20, 100, 30);
    ASSERT_EQ(f.c.placements.count, 2);
    EXPECT_EQ(f.positions()[1], std::make_pair(15, 20 + 15 - 3));
}

TEST(CCaptionText, RandomTagsPlaceAtMostOneLayerPerCharacter) {
    const char* const pieces[] = {"[", "]", "IMG=", "IMG", "=", "icons", "#", "Dot", ":", "Red", "Text", "a", " "};
    unsigned state = 777;
    auto pick = [&state](unsigned n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 16) % n;
    };
    CaptionFixture f;
    test::CLogCapture quiet;  // bad tags are logged
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const unsigned n = 1 + pick(10);
        for (unsigned i = 0; i < n; ++i) text += pieces[pick(std::size(pieces))];
        SCOPED_TRACE(text);
        f.layout(text.c_str(), 0, 0, 100, 20);
        EXPECT_LE(f.c.placements.count, static_cast<std::int32_t>(text.size()));
        EXPECT_GE(f.c.textWidth, 0);
    }
}

TEST(CCaptionText, LayoutNeedsAFontObject) {
    CaptionFixture f;
    f.layout("ab", 0, 0, 50, 20);
    f.c.fontObject = nullptr;
    EXPECT_FALSE(f.c.layout());
    EXPECT_EQ(f.c.placements.count, 2);
    double width = -1, height = -1;
    f.c.measure(width, height, false);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

}  // namespace
}  // namespace qor
