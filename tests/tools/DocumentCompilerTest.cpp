#include "DocumentCompiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qor::tools::compileDocument;
using Bytes = std::vector<std::uint8_t>;

TEST(DocumentCompiler, WritesStringTableAndNodeStream) {
    const auto r = compileDocument(R"(<document a="1"><ui:knob name="gain" b="x"/></document>)", "t.xml");
    ASSERT_TRUE(r.ok) << r.error;
    // strings in first-use order: a, 1, ui:knob, gain, b, x
    const Bytes expected = {
        6, 0, 0, 0,                  // N
        24 + 2 + 2 + 8 + 5 + 2 + 2, 0, 0, 0,  // S
        24, 0, 0, 0, 26, 0, 0, 0, 28, 0, 0, 0, 36, 0, 0, 0, 41, 0, 0, 0, 43, 0, 0, 0,
        'a', 0, '1', 0, 'u', 'i', ':', 'k', 'n', 'o', 'b', 0, 'g', 'a', 'i', 'n', 0, 'b', 0, 'x', 0,
        0, 0, 0, 0,                  // reserved
        0, 1, 0, 0, 0, 1, 0,         // root: object, 1 attr (a=1)
        1, 0,                        // one child
        2, 0, 3, 0,                  // tag ui:knob, name gain
        0, 1, 0, 4, 0, 5, 0, 0, 0,   // child: object, 1 attr (b=x), no children
    };
    EXPECT_EQ(r.bytes, expected);
}

TEST(DocumentCompiler, TemplateHoldsItsContentAsPayload) {
    const auto r = compileDocument(R"(<document><qor:template name="tpl" base="audio:x" k="v"/></document>)", "t.xml");
    ASSERT_TRUE(r.ok) << r.error;
    // strings: template, tpl, audio:x, k, v
    const std::size_t sectionSize = r.bytes[4];
    const std::size_t node = 12 + sectionSize;
    const Bytes tail(r.bytes.begin() + static_cast<long>(node), r.bytes.end());
    const Bytes expected = {
        0, 0, 0, 1, 0,               // root: object, no attrs, one child
        0, 0, 1, 0,                  // tag template, name tpl
        1, 2, 0,                     // template node, base audio:x
        13, 0, 0, 0,                 // payload length
        0, 0, 0, 0, 0, 1, 0, 3, 0, 4, 0, 0, 0,  // reserved + object node k=v, no children
    };
    EXPECT_EQ(tail, expected);
}

TEST(DocumentCompiler, ErrorsNameFileAndLine) {
    struct Case { const char* xml; const char* expected; };
    const Case cases[] = {
        {"<document>\n<a>\n</b>\n</document>", "bad.xml:3:"},
        {"<document>\n\n<qor:template name=\"t\"/>\n</document>", "bad.xml:3: a template needs a \"base\" tag"},
        {"", "bad.xml:1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const auto r = compileDocument(c.xml, "bad.xml");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.rfind(c.expected, 0), 0u) << r.error;
    }
}

// `levels` elements, each inside the one before and on a line of its own;
// with `templateAt`, the element at that level is a template.
std::string nestedXml(int levels, int templateAt = 0) {
    std::string open, close;
    for (int level = 1; level <= levels; ++level) {
        const bool isTemplate = level == templateAt;
        open += isTemplate ? "<qor:template name=\"t\" base=\"b\">\n" : "<e>\n";
        close.insert(0, isTemplate ? "</qor:template>" : "</e>");
    }
    return open + close;
}

// The loader refuses documents nested past its depth bound, so the compiler
// refuses their sources, and it must do so without recursing once per level.
TEST(DocumentCompiler, RefusesNestingDeeperThanTheLoaderTakes) {
    struct Case {
        const char* what;
        int levels;
        int templateAt;
        int failingLine;  // 0: compiles
    };
    const Case cases[] = {
        {"at the bound", 256, 0, 0},
        {"one level more", 257, 0, 257},
        {"forty thousand levels", 40000, 0, 257},
        {"a template's content counts a level of its own", 256, 10, 256},
        {"template content at the bound", 255, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = compileDocument(nestedXml(c.levels, c.templateAt), "deep.xml");
        EXPECT_EQ(r.ok, c.failingLine == 0) << r.error;
        if (c.failingLine != 0) {
            EXPECT_EQ(r.error, "deep.xml:" + std::to_string(c.failingLine) + ": elements nest deeper than 256 levels");
        }
    }
}

TEST(DocumentCompiler, RepeatedTextsShareOneString) {
    const auto r = compileDocument(R"(<d x="same"><t name="same" y="same"/></d>)", "t.xml");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes[0], 4) << "x, same, t, y";
}

}  // namespace
