#include "DocumentCompiler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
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

// Source files in a private folder, removed afterwards.
class DocumentCompilerIncludes : public ::testing::Test {
protected:
    void SetUp() override {
        const char* env = std::getenv("QOR_TEST_TMP");
        const std::filesystem::path base = env && *env ? env : std::filesystem::temp_directory_path().string();
        std::filesystem::create_directories(base);
        std::string pattern = (base / "qor-doc-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void write(std::initializer_list<std::pair<const char*, const char*>> files) {
        for (const auto& [name, text] : files) {
            const std::filesystem::path path = dir / name;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << text;
        }
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    std::filesystem::path dir;
};

// An include is replaced by its file's top-level elements, paths are taken
// relative to the including file, and includes nest: the result is the
// document written out in one piece.
TEST_F(DocumentCompilerIncludes, SplicesFilesInPlaceAsIfWrittenInline) {
    write({
        {"root.xml", "<document v=\"1\">\n<first/>\n<qor:include src=\"rows/row.xml\"/>\n<last/>\n</document>"},
        {"rows/row.xml", "<!-- row -->\n<row name=\"r\" h=\"36\">\n<qor:include src=\"cells.xml\"/>\n</row>\n<qor:include src=\"../empty.xml\"/>\n<after/>"},
        {"rows/cells.xml", "<cell name=\"a\"/><qor:template name=\"t\" base=\"b\"><qor:include src=\"cells2.xml\"/></qor:template>"},
        {"rows/cells2.xml", "<inner k=\"v\"/>"},
        {"empty.xml", "<!-- nothing yet -->\n"},
    });
    const auto included = qor::tools::compileDocumentFile(path("root.xml"));
    ASSERT_TRUE(included.ok) << included.error;
    const auto inlined = compileDocument(
        "<document v=\"1\"><first/><row name=\"r\" h=\"36\"><cell name=\"a\"/>"
        "<qor:template name=\"t\" base=\"b\"><inner k=\"v\"/></qor:template></row><after/><last/></document>",
        "inline.xml");
    ASSERT_TRUE(inlined.ok) << inlined.error;
    EXPECT_EQ(included.bytes, inlined.bytes);
}

// A document used on its own lends a part of itself.
TEST_F(DocumentCompilerIncludes, SelectTakesTheChildrenOfANamedElement) {
    write({
        {"root.xml", "<document><ui name=\"ui\"><qor:include src=\"whole.xml\" select=\"ui.palette\"/></ui></document>"},
        {"whole.xml", "<document><x name=\"ui\"><p name=\"other\"><no/></p><p name=\"palette\"><c name=\"a\"/><c name=\"b\"/></p></x></document>"},
    });
    const auto r = qor::tools::compileDocumentFile(path("root.xml"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bytes, compileDocument("<document><ui name=\"ui\"><c name=\"a\"/><c name=\"b\"/></ui></document>", "i.xml").bytes);
}

TEST_F(DocumentCompilerIncludes, OneFileIncludedTwiceIsNoCycle) {
    write({
        {"root.xml", "<document><a><qor:include src=\"x.xml\"/></a><b><qor:include src=\"x.xml\"/></b></document>"},
        {"x.xml", "<x/>"},
    });
    const auto r = qor::tools::compileDocumentFile(path("root.xml"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bytes, compileDocument("<document><a><x/></a><b><x/></b></document>", "inline.xml").bytes);
}

// Errors point at the include that failed, or into the included file for
// faults of its own.
TEST_F(DocumentCompilerIncludes, ErrorsNameTheFileAndLineAtFault) {
    write({
        {"missing.xml", "<document>\n\n<qor:include src=\"nowhere.xml\"/>\n</document>"},
        {"self.xml", "<document>\n<qor:include src=\"self.xml\"/>\n</document>"},
        {"cycle.xml", "<document>\n<qor:include src=\"sub/a.xml\"/>\n</document>"},
        {"sub/a.xml", "<a/>\n<qor:include src=\"b.xml\"/>"},
        {"sub/b.xml", "<b>\n\n<qor:include src=\"a.xml\"/>\n</b>"},
        {"nosrc.xml", "<document>\n<qor:include/>\n</document>"},
        {"content.xml", "<document>\n<qor:include src=\"sub/x.xml\"><c/></qor:include>\n</document>"},
        {"fault.xml", "<document>\n<qor:include src=\"sub/fault.xml\"/>\n</document>"},
        {"sub/fault.xml", "<ok/>\n<qor:template name=\"t\"/>"},
        {"broken.xml", "<document>\n<qor:include src=\"sub/broken.xml\"/>\n</document>"},
        {"sub/broken.xml", "<ok/>\n<a>\n</b>"},
        {"dir.xml", "<document>\n<qor:include src=\"sub\"/>\n</document>"},
        {"rootinclude.xml", "<qor:include src=\"sub/a.xml\"/>"},
        {"noselect.xml", "<document>\n<qor:include src=\"sub/whole.xml\" select=\"ui.missing\"/>\n</document>"},
        {"sub/whole.xml", "<document><x name=\"ui\"/></document>"},
    });
    struct Case { const char* file; std::string expected; };
    const std::string sub = (dir / "sub").string();
    const Case cases[] = {
        {"missing.xml", path("missing.xml") + ":3: cannot open the included file \"" + path("nowhere.xml") + "\""},
        {"self.xml", path("self.xml") + ":2: include cycle: self.xml -> self.xml"},
        {"cycle.xml", sub + "/b.xml:3: include cycle: cycle.xml -> a.xml -> b.xml -> a.xml"},
        {"nosrc.xml", path("nosrc.xml") + ":2: an include needs a \"src\" file"},
        {"content.xml", path("content.xml") + ":2: an include has no content of its own"},
        {"fault.xml", sub + "/fault.xml:2: a template needs a \"base\" tag"},
        {"broken.xml", sub + "/broken.xml:3: "},
        {"dir.xml", path("dir.xml") + ":2: cannot open the included file \"" + sub + "\""},
        {"rootinclude.xml", path("rootinclude.xml") + ":1: the root cannot be an include"},
        {"noselect.xml", path("noselect.xml") + ":2: the included file has no element \"ui.missing\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto r = qor::tools::compileDocumentFile(path(c.file));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.substr(0, c.expected.size()), c.expected);
    }
}

// Each level including its next file twice would double the work per level.
TEST_F(DocumentCompilerIncludes, RefusesIncludesThatMultiplyWithoutEnd) {
    for (int i = 0; i < 16; ++i) {
        const std::string next = "l" + std::to_string(i + 1) + ".xml";
        std::ofstream(dir / ("l" + std::to_string(i) + ".xml"))
            << "<x><qor:include src=\"" << next << "\"/><qor:include src=\"" << next << "\"/></x>";
    }
    std::ofstream(dir / "l16.xml") << "<y/>";
    std::ofstream(dir / "root.xml") << "<document>\n<qor:include src=\"l0.xml\"/>\n</document>";
    const auto r = qor::tools::compileDocumentFile(path("root.xml"));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("more than 4096 includes"), std::string::npos) << r.error;
}

}  // namespace
