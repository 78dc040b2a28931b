#include "UI/CTextWrapper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Other/CFont.h"
#include "Other/CImage.h"
#include "UI/CViewArea.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/TextTestSupport.h"
#include "ViewTreeTestSupport.h"

namespace qor {
namespace {

using Wrapper = CTextWrapper;

// A wrapper owned by the root view of a small window, with the test font.
struct TextFixture {
    explicit TextFixture(const char* font = "text-font", double scale = 1.0) {
        EXPECT_EQ(tree.loadText(), "");
        EXPECT_EQ(test::loadTextResources(), "");
        owner = tree.view("win");
        if (scale != 1.0) owner->getArea()->setWindowScale(scale, 1.0);
        w.owner = owner;
        w.textAlignment = Wrapper::kLeft;
        EXPECT_EQ(w.setFontObject(test::textFont(font)), nullptr);
        w.setAvailableWidth(400);
    }
    const CFont* regular() const { return test::textFont()->getStyle(CFontObject::kRegular); }
    const CFont* bold() const { return test::textFont()->getStyle(CFontObject::kBold); }
    Wrapper::Paragraph& paragraph(std::int32_t i) { return *w.paragraphs[i]; }
    Wrapper::Line& line(std::int32_t p, std::int32_t l) { return *w.paragraphs[p]->lines[l]; }

    test::CViewTree tree{test::windowXml("")};
    CView* owner = nullptr;
    Wrapper w;
};

// Runs per line as characters: the glyph's code, '#' for an image.
std::vector<std::string> runText(TextFixture& f, std::int32_t p = 0) {
    std::vector<std::string> out;
    const CFont* fonts[] = {f.regular(), f.bold()};
    for (const Wrapper::Line* line : f.paragraph(p).lines) {
        std::string s;
        for (const Wrapper::Run& run : line->runs) {
            char c = '?';
            if (!run.isText) {
                c = '#';
            } else {
                for (const CFont* font : fonts) {
                    for (std::int32_t code = 0; code < font->imageCount(); ++code) {
                        if (font->getGlyph(code) == run.image) c = static_cast<char>(code == 164 ? '@' : code);
                    }
                }
            }
            s += c;
        }
        out.push_back(s);
    }
    return out;
}

TEST(CTextWrapper, MarkupTurnsIntoRunsAndLines) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"ABC", {"ABC"}},
        {"A[BR]", {"A", ""}},
        {"A\nB", {"A", "B"}},
        {"[XYZ]", {"[XYZ]"}},      // unknown tags show literally
        {"[B", {"[B"}},            // no closing bracket
        {"[b]x[/I]", {"[b]x"}},    // tags are case-sensitive; a lone closer switches off
        {"a\tb", {"ab"}},          // control characters have no glyph
        {"~\xC8", {"@@"}},         // missing and out-of-range glyphs fall back to 164
        {"x[IMG=icons#Dot]y", {"x#y"}},
        {"[IMG=nowhere#Dot]", {"[IMG=nowhere#Dot]"}},  // an image not found shows its tag
        {"[C1][SUP][I][/B][/C1]", {""}},
        {"[[]B]x", {"[B]x"}},      // the escape of outside text: a literal "["
        {"[[][[]]", {"[[]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextFixture f;
        f.w.addParagraph(c.text);
        f.w.layout();
        EXPECT_EQ(runText(f), c.lines);
    }
}

// One line of pasted text: breaks and tabs are blanks, closing breaks go.
TEST(CTextWrapper, OneLineMakesBreaksAndTabsBlanksAndDropsClosingBreaks) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\tb\r\nc", "a b c"}, {"Kick\n", "Kick"}, {"Kick\r\n\n", "Kick"}, {"\nx", " x"},
        {"\r\n", ""},            {"a\rb", "a b"},    {"", ""},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        CString text;
        text.assignUTF8(in);
        EXPECT_STREQ(CTextWrapper::oneLine(text).c_str(), out);
    }
}

TEST(CTextWrapper, RunsCarryStyleColourAndShift) {
    TextFixture f;
    f.w.addParagraph("A[B]B[/B]C [C1]d[C2]e[/C1]f[/C2]g[SUP]h");
    f.w.layout();
    const auto& runs = f.line(0, 0).runs;
    ASSERT_EQ(runs.count, 9);
    EXPECT_EQ(runs[0].image, f.regular()->getGlyph('A'));
    EXPECT_EQ(runs[1].image, f.bold()->getGlyph('B'));
    EXPECT_EQ(runs[1].width, 6);  // floor(6.5)
    EXPECT_EQ(runs[2].image, f.regular()->getGlyph('C'));
    EXPECT_TRUE(runs[3].isBlank);
    EXPECT_EQ(runs[3].offset, 10);
    const std::int32_t colours[] = {0, 0, 0, 0, 1, 2, 2, 0, 0};
    for (std::int32_t i = 0; i < 9; ++i) EXPECT_EQ(runs[i].colour, colours[i]) << i;
    // ceil(ascent + descent) - ceil(descent), superscript half a font height up.
    const double base = std::ceil(7 * 0.9998 + 2) - 2;
    EXPECT_DOUBLE_EQ(runs[7].shiftY, base);
    EXPECT_DOUBLE_EQ(runs[8].shiftY, base - 5);
    // The last glyph of the text is rounded, the others floored.
    EXPECT_EQ(runs[7].width, 5);
    EXPECT_EQ(runs[8].width, 6);
}

TEST(CTextWrapper, BoldFallsBackToRegularWithoutABoldStyle) {
    TextFixture f("text-font-plain");
    f.w.addParagraph("A[B]B[/B]C");
    f.w.layout();
    ASSERT_EQ(f.line(0, 0).runs.count, 3);
    EXPECT_EQ(f.line(0, 0).runs[1].image, test::textFont("text-font-plain")->getStyle(CFontObject::kRegular)->getGlyph('B'));
}

TEST(CTextWrapper, InlineImagesTakeTheirColourNamesAndHeight) {
    TextFixture f;
    f.w.addParagraph("a[IMG=icons#Dot:Red]b[IMG=icons#Tall][IMG=icons#Dot:Red]");
    f.w.layout();
    const Wrapper::Paragraph& p = f.paragraph(0);
    ASSERT_EQ(p.colourNames.count(), 2);  // repeated names are kept twice
    EXPECT_STREQ(p.colourNames[0]->c_str(), "Red");
    const Wrapper::Line& line = f.line(0, 0);
    ASSERT_EQ(line.runs.count, 5);
    const Wrapper::Run& dot = line.runs[1];
    EXPECT_EQ(dot.isText, 0);
    EXPECT_EQ(dot.colourName, 0);
    EXPECT_EQ(dot.textColoured, 0);
    EXPECT_EQ(dot.width, 6);
    const Wrapper::Run& tall = line.runs[3];
    EXPECT_EQ(tall.colourName, -1);
    EXPECT_EQ(tall.textColoured, 1);
    EXPECT_EQ(line.runs[4].colourName, 1);
    // The 16-pixel image makes the line taller and moves the baseline down.
    EXPECT_DOUBLE_EQ(line.naturalHeight, 16);
    EXPECT_DOUBLE_EQ(line.baselineShift, 5 + 8 - 7 * 0.9998);
    EXPECT_DOUBLE_EQ(tall.shiftY, (7 * 0.9998 + 2) * 0.5 - 8);
}

TEST(CTextWrapper, HorizontalRuleLineKeepsXZero) {
    TextFixture f;
    f.w.textAlignment = Wrapper::kCentre;
    f.w.addParagraph("[IMG=is.button#HR:Action]");
    f.w.layout();
    const Wrapper::Line& line = f.line(0, 0);
    ASSERT_EQ(line.runs.count, 1);
    EXPECT_EQ(line.runs[0].isRule, 1);
    EXPECT_EQ(line.runs[0].width, 0);
    EXPECT_EQ(line.x, 0);
    EXPECT_DOUBLE_EQ(line.naturalHeight, 2);  // the rule paragraph starts at height 0
}

TEST(CTextWrapper, WrapsAtBlanks) {
    struct Case {
        const char* what;
        const char* text;
        double width;
        std::vector<std::string> lines;
        std::vector<double> widths;
        std::vector<std::int32_t> starts;
    };
    const Case cases[] = {
        // "aaa" is 15 wide, plus one for the glyph before the blank.
        {"three words", "aaa bbb ccc", 30, {"aaa", "bbb", "ccc"}, {16, 16, 16}, {0, 4, 8}},
        {"two fit", "aa bb cc", 30, {"aa bb", "cc"}, {24, 11}, {0, 6}},
        {"over-long word overflows", "abcdefghij xy", 20, {"abcdefghij", "xy"}, {51, 11}, {0, 11}},
        {"break inside a word is never before the first run", "abcdef", 3, {"abcdef"}, {31}, {0}},
        {"a leading blank is no break", " abcdef", 20, {" abcdef"}, {34}, {0}},
        {"the last blank of the line breaks", "ab cd efghijkl", 30, {"ab cd", "efghijkl"}, {24, 41}, {0, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextFixture f;
        f.w.setTextWrapped(true);
        f.w.setAvailableWidth(c.width);
        f.w.addParagraph(c.text);
        f.w.layout();
        EXPECT_EQ(runText(f), c.lines);
        for (std::size_t i = 0; i < c.widths.size() && i < static_cast<std::size_t>(f.paragraph(0).lines.count); ++i) {
            EXPECT_DOUBLE_EQ(f.line(0, static_cast<std::int32_t>(i)).width, c.widths[i]) << i;
            EXPECT_EQ(f.line(0, static_cast<std::int32_t>(i)).startOffset, c.starts[i]) << i;
        }
    }
}

// With the ellipsis on, an unwrapped line wider than the room keeps the
// whole glyphs that fit with the marks after them (full stops where the
// face has no "…"), never a blank before them; a line that fits, and any
// wrapped line, stay as they are.
TEST(CTextWrapper, ALineTooWideEndsInAnEllipsis) {
    struct Case {
        const char* what;
        const char* text;
        double width;
        bool wrapped;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // "abcdef" is 31 wide; a glyph before the marks and a full stop 5.
        {"fits", "abcdef", 40, false, {"abcdef"}},
        {"cut to whole glyphs", "abcdefghij", 30, false, {"abc..."}},
        {"no blank before the marks", "ab cdefghij", 25, false, {"ab..."}},
        {"room for one mark only", "abcdef", 8, false, {"."}},
        {"a wrapped line is never cut", "abcdefghij", 30, true, {"abcdefghij"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextFixture f;
        f.w.setTextWrapped(c.wrapped);
        f.w.setTextEllipsis(true);
        f.w.setAvailableWidth(c.width);
        f.w.addParagraph(c.text);
        f.w.layout();
        EXPECT_EQ(runText(f), c.lines);
        if (!c.wrapped) {
            EXPECT_LE(f.line(0, 0).width, c.width);
        }
    }
}

// Every glyph of a word past the edge asks where the line could break; a
// long pasted word must not make that a scan of the whole line each time.
TEST(CTextWrapper, ALongWordPastTheEdgeLaysOutInLinearTime) {
    TextFixture f;
    f.w.setTextWrapped(true);
    f.w.setAvailableWidth(40);
    CString word("ab ");
    for (std::int32_t i = 0; i < 200000; ++i) word.appendChar('x');
    f.w.addParagraph(word);
    const auto start = std::chrono::steady_clock::now();
    f.w.layout();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(f.paragraph(0).lines.count, 2);
    EXPECT_EQ(f.line(0, 1).runs.count, 200000);
    // Linear: well under a second, sanitized; the scan back took 13 s.
    EXPECT_LT(seconds, 5.0);
}

TEST(CTextWrapper, NoRoomForTextLeavesNoLines) {
    TextFixture f;
    f.w.setTextWrapped(true);
    f.w.insets[0] = 10;
    f.w.insets[1] = 10;
    f.w.setAvailableWidth(20.5);
    f.w.addParagraph("abc");
    double width = -1, height = -1;
    f.w.getTextSize(width, height);
    EXPECT_EQ(f.paragraph(0).lines.count, 0);
    EXPECT_DOUBLE_EQ(height, 7 * 0.9998 + 2);
    EXPECT_TRUE(f.w.lineMap.isEmpty());
}

TEST(CTextWrapper, AlignsLines) {
    // "ab" is 5 + round(5.5) = 11 pixels at scale 1, 22 at scale 2.
    struct Case {
        std::int32_t alignment;
        double scale;
        double x;
    };
    const Case cases[] = {
        {Wrapper::kCentre, 1, 44.5}, {Wrapper::kLeft, 1, 4},   {Wrapper::kJustify, 1, 4},
        {Wrapper::kRight, 1, 81},    {Wrapper::kRight, 2, 68}, {Wrapper::kCentre, 2, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.alignment << " at " << c.scale);
        TextFixture f("text-font", c.scale);
        f.w.insets[0] = 4;
        f.w.insets[1] = 6;
        f.w.setTextAlignment(c.alignment);
        f.w.setAvailableWidth(100);
        f.w.addParagraph("ab");
        f.w.addParagraph("");
        f.w.layout();
        EXPECT_DOUBLE_EQ(f.line(0, 0).x, c.x);
        // An empty paragraph: one line without runs, aligned as if of width 0.
        ASSERT_EQ(f.paragraph(1).lines.count, 1);
        EXPECT_EQ(f.line(1, 0).runs.count, 0);
        EXPECT_DOUBLE_EQ(f.line(1, 0).naturalHeight, 7 * c.scale * 0.9998 + 2 * c.scale);
    }
}

TEST(CTextWrapper, JustifiesOnlyWrappedLines) {
    TextFixture f;
    f.w.setTextWrapped(true);
    f.w.setTextAlignment(Wrapper::kJustify);
    f.w.setAvailableWidth(30);
    f.w.addParagraph("aa bb cc");
    f.w.addParagraph("aa b[BR]cc");
    f.w.layout();
    ASSERT_EQ(f.paragraph(0).lines.count, 2);
    EXPECT_DOUBLE_EQ(f.line(0, 0).justifyExtra, (30.0 - 24.0) / 1);
    EXPECT_DOUBLE_EQ(f.line(0, 1).justifyExtra, 0);
    ASSERT_EQ(f.paragraph(1).lines.count, 2);
    EXPECT_DOUBLE_EQ(f.line(1, 0).justifyExtra, 0);
}

TEST(CTextWrapper, RestacksWithModifierAndSpacingWithoutReparsing) {
    TextFixture f;
    f.w.addParagraph("ab");
    f.w.addParagraph("c[BR]d");
    f.w.layout();
    const Wrapper::Line* first = &f.line(0, 0);
    EXPECT_DOUBLE_EQ(first->height, 9);  // ceil(6.9986 + 2)
    EXPECT_DOUBLE_EQ(f.w.textHeight, 27);

    f.w.setLineHeightModifier(3);  // 2 × round(1.5) = 4 more per line
    f.w.setParagraphSpacing(5);
    f.w.layout();
    EXPECT_EQ(&f.line(0, 0), first);  // restacked, not parsed again
    EXPECT_DOUBLE_EQ(first->height, 13);
    EXPECT_DOUBLE_EQ(first->top, (13 - (4 + 7 * 0.9998 + 2)) * 0.5);
    EXPECT_DOUBLE_EQ(f.paragraph(1).top, 13);
    EXPECT_DOUBLE_EQ(f.line(1, 0).top, 18 + first->top);
    EXPECT_DOUBLE_EQ(f.w.textHeight, 13 + 5 + 26);
    // The map finds each line by the top of its slot; next links them in order.
    std::vector<double> tops;
    for (auto* node = f.w.lineMap.first(); node; node = decltype(f.w.lineMap)::next(node)) tops.push_back(node->key);
    EXPECT_EQ(tops, (std::vector<double>{0, 18, 31}));
    EXPECT_EQ(f.w.lineMap.find(18.0)->value, &f.line(1, 0));
    EXPECT_EQ(first->next, &f.line(1, 0));
    EXPECT_EQ(f.line(1, 0).next, &f.line(1, 1));
    EXPECT_EQ(f.line(1, 1).next, nullptr);
    EXPECT_EQ(f.line(1, 1).prev, &f.line(1, 0));
    EXPECT_EQ(first->prev, nullptr);
}

TEST(CTextWrapper, LineMapFollowsLinesComingAndGoing) {
    TextFixture f;
    f.w.addParagraph("a");
    f.w.addParagraph("b[BR]c[BR]d");
    auto tops = [&f] {
        f.w.layout();
        std::vector<double> out;
        for (auto* node = f.w.lineMap.first(); node; node = decltype(f.w.lineMap)::next(node)) {
            out.push_back(node->key);
            EXPECT_NEAR(node->value->top, node->key, 0.5) << node->key;  // the top of its own slot
        }
        return out;
    };
    EXPECT_EQ(tops(), (std::vector<double>{0, 9, 18, 27}));
    f.w.setParagraphText(1, "b");
    EXPECT_EQ(tops(), (std::vector<double>{0, 9}));
    f.w.insertParagraph(0, "x[BR]y");
    EXPECT_EQ(tops(), (std::vector<double>{0, 9, 18, 27}));
    EXPECT_EQ(f.w.lineMap.count(), 4);
    EXPECT_EQ(f.w.lineMap.find(27.0)->value, &f.line(2, 0));
    // Negative heights make the slot tops fall; the map stays ordered.
    f.w.setLineHeightModifier(-12);  // 2 × round(-6) + 8.9986 → ceil −3
    EXPECT_EQ(tops(), (std::vector<double>{-9, -6, -3, 0}));
    EXPECT_EQ(COrderedMapBase::checkTree(f.w.lineMap.root(), f.w.lineMap.count()), nullptr);
    EXPECT_EQ(f.w.lineMap.find(-9.0)->value, &f.line(2, 0));
    f.w.setLineHeightModifier(0);
    EXPECT_EQ(tops(), (std::vector<double>{0, 9, 18, 27}));
}

TEST(CTextWrapper, MetricsFollowTheWindowScale) {
    TextFixture f("text-font", 2);
    f.w.addParagraph("a");
    f.w.layout();
    EXPECT_DOUBLE_EQ(f.w.ascent, 7 * 2 * 0.9998);
    EXPECT_DOUBLE_EQ(f.w.descent, 4);
    EXPECT_DOUBLE_EQ(f.w.fontHeight, 20);
    EXPECT_EQ(f.line(0, 0).runs[0].width, 11);
    // A scale change alone reparses everything.
    f.owner->getArea()->setWindowScale(1.0, 1.0);
    f.w.layout();
    EXPECT_EQ(f.line(0, 0).runs[0].width, 6);
    EXPECT_DOUBLE_EQ(f.w.layoutScale, 1);
}

TEST(CTextWrapper, CentresVertically) {
    TextFixture f;
    f.w.setTextAlignmentV(Wrapper::kCentreV);
    f.w.setAvailableHeight(5);
    f.w.addParagraph("a");
    f.w.addParagraph("b");
    f.w.layout();
    // Taller than the room: the offset goes negative.
    EXPECT_DOUBLE_EQ(f.paragraph(0).top, (5 - 18) * 0.5);
    EXPECT_DOUBLE_EQ(f.paragraph(1).top, 9 + (5 - 18) * 0.5);
}

TEST(CTextWrapper, OutOfRangeParagraphEditsChangeNothing) {
    TextFixture f;
    f.w.addParagraph("a");
    f.w.addParagraph("b");
    f.w.layout();
    for (std::int32_t index : {-1, 3}) f.w.insertParagraph(index, "x");
    for (std::int32_t index : {-1, 2}) f.w.removeParagraph(index);
    EXPECT_FALSE(f.w.setParagraphText(2, "x"));
    EXPECT_EQ(f.w.paragraphs.count, 2);
    EXPECT_EQ(f.w.restackNeeded, 0);
    EXPECT_EQ(f.w.dirtyParagraphs.count, 0);

    f.w.insertParagraph(2, "c");  // the end is a valid place
    f.w.insertParagraph(0, "z");
    EXPECT_EQ(f.w.paragraphs.count, 4);
    EXPECT_EQ(f.line(1, 0).paragraphIndex, 1);  // "a", renumbered before any parse
    f.w.removeParagraph(1);
    EXPECT_EQ(f.line(1, 0).paragraphIndex, 1);  // "b"
    f.w.layout();
    std::string all;
    for (std::int32_t p = 0; p < f.w.paragraphs.count; ++p) all += runText(f, p)[0];
    EXPECT_EQ(all, "zbc");
}

TEST(CTextWrapper, EditingOneParagraphParsesOnlyIt) {
    TextFixture f;
    f.w.addParagraph("a");
    f.w.addParagraph("b");
    f.w.layout();
    const Wrapper::Line* kept = &f.line(0, 0);
    EXPECT_TRUE(f.w.setParagraphText(1, "bb"));
    EXPECT_FALSE(f.w.setParagraphText(1, "bb"));
    f.w.layout();
    EXPECT_EQ(&f.line(0, 0), kept);
    EXPECT_EQ(runText(f, 1), std::vector<std::string>{"bb"});
}

TEST(CTextWrapper, StoresDisplayedTexts) {
    TextFixture f;
    f.w.maxChars = 3;
    f.w.addParagraph("[N/A]abcdef");
    EXPECT_STREQ(f.paragraph(0).text.c_str(), "abc");
    EXPECT_STREQ(f.paragraph(0).sourceText.c_str(), "[N/A]abcdef");
    EXPECT_EQ(f.paragraph(0).notAvailable, 1);
    // Compared with the displayed text, so the same source text is a change.
    EXPECT_TRUE(f.w.setParagraphText(0, "[N/A]abcdef"));
    EXPECT_TRUE(f.w.setParagraphText(0, "xy"));
    EXPECT_EQ(f.paragraph(0).notAvailable, 0);
}

TEST(CTextWrapper, MaskedTextShowsOnlyAsterisks) {
    TextFixture f;
    f.w.masked = 1;
    f.w.addParagraph("a[B]b");
    f.w.layout();
    EXPECT_EQ(runText(f), std::vector<std::string>{"*****"});
}

TEST(CTextWrapper, MarkedParagraphGetsThePrefixAndAnAreaReport) {
    TextFixture f;
    f.w.markedPrefix = "[B]>";
    f.w.addParagraph("a");
    f.w.addParagraph("b");
    f.w.layout();
    CViewArea* area = f.owner->getArea();
    area->hasUnclipLevel = false;
    f.w.setMarkedParagraph(1);
    EXPECT_TRUE(area->hasUnclipLevel);
    EXPECT_EQ(f.w.dirtyParagraphs.count, 2);  // the old index (-1) and the new
    f.w.setMarkedParagraph(1);
    EXPECT_EQ(f.w.dirtyParagraphs.count, 2);
    f.w.layout();
    EXPECT_EQ(runText(f, 1), std::vector<std::string>{">b"});
    EXPECT_EQ(f.line(1, 0).runs[0].image, f.bold()->getGlyph('>'));
    EXPECT_EQ(f.line(1, 0).runs[1].offset, 4);  // offsets count the prefix
    f.w.setMarkedParagraph(0);
    f.w.layout();
    EXPECT_EQ(runText(f, 0), std::vector<std::string>{">a"});
    EXPECT_EQ(runText(f, 1), std::vector<std::string>{"b"});
}

TEST(CTextWrapper, FontObjectIsRequired) {
    TextFixture f;
    const CFont* before = f.w.fonts[CFontObject::kRegular];
    CError* error = f.w.setFontObject(nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(CError::getText(error).c_str()).find("Font object is empty."), std::string::npos);
    CError::destroy(error);
    EXPECT_EQ(f.w.fonts[CFontObject::kRegular], before);

    // Without a regular font the full parse waits; queued paragraphs still parse.
    Wrapper bare;
    bare.owner = f.owner;
    bare.requestRelayout();
    bare.addParagraph("a");
    bare.layout();
    EXPECT_EQ(bare.reparseNeeded, 1);
    EXPECT_EQ(bare.paragraphs[0]->lines.count, 1);
    EXPECT_EQ(bare.paragraphs[0]->lines[0]->runs.count, 0);
}

TEST(CTextWrapper, AddsAnEmptyParagraphUnlessAllowedNone) {
    TextFixture f;
    f.w.layout();
    EXPECT_EQ(f.w.paragraphs.count, 1);
    f.w.clear();
    f.w.allowNoParagraphs = 1;
    f.w.layout();
    EXPECT_EQ(f.w.paragraphs.count, 0);
    EXPECT_DOUBLE_EQ(f.w.textHeight, 7 * 0.9998 + 2);
}

TEST(CTextWrapper, RandomMarkupKeepsRunsInTextOrder) {
    // Fragments that make tags, broken tags, images and blanks collide.
    const char* const pieces[] = {"[", "]", "B", "/", "I", "C1", "C2", "SUP", "BR", "IMG=", "icons", "#",
                                  "Dot", "Tall", ":", "Red", " ", "ab", "\n", "is.button#HR"};
    unsigned state = 12345;
    auto pick = [&state](unsigned n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 16) % n;
    };
    TextFixture f;
    f.w.setTextWrapped(true);
    f.w.setTextAlignment(Wrapper::kJustify);
    f.w.setAvailableWidth(37);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const unsigned n = pick(12);
        for (unsigned i = 0; i < n; ++i) text += pieces[pick(std::size(pieces))];
        SCOPED_TRACE(text);
        f.w.clear();
        f.w.addParagraph(text.c_str());
        f.w.layout();
        std::int32_t previous = -1;
        for (const Wrapper::Line* line : f.paragraph(0).lines) {
            EXPECT_GE(line->startOffset, 0);
            for (const Wrapper::Run& run : line->runs) {
                EXPECT_GT(run.offset, previous);
                EXPECT_LT(run.offset, static_cast<std::int32_t>(text.size()));
                previous = run.offset;
            }
        }
    }
}

TEST(CTextWrapper, DumpsTheLayout) {
    TextFixture f;
    f.w.setLineHeightModifier(3);
    f.w.addParagraph("ab");
    CStringList lines;
    f.w.dumpLayout(lines);
    std::vector<std::string> got;
    for (std::int32_t i = 0; i < lines.count(); ++i) got.push_back(lines[i]->c_str());
    const std::vector<std::string> expected = {
        "FontAscent 7.00",
        "FontDescent 2.00",
        "FontHeight 10.00",
        "LineHeightModifier 4.00 (original 3.00, winscale 1.00)",
        "TextSize 11.00 x 13.00",
        "AvailableHeight 0.00",
        "AlignOffsetY 0.00",
        "Paragraph[0].StartY 0.00",
        "Paragraph[0].Line[0].StartY 0.00",
        "Paragraph[0].Line[0].Height 13.00",
        "Paragraph[0].Line[0].Char[0].ShiftY 9.00",
        "Paragraph[0].Line[0].Char[1].ShiftY 9.00",
    };
    EXPECT_EQ(got, expected);

    Wrapper bare;
    CStringList none;
    bare.dumpLayout(none);
    EXPECT_EQ(none.count(), 0);
}

}  // namespace
}  // namespace qor
