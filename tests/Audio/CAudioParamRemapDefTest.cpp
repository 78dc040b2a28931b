#include "Audio/CAudioParamRemapDef.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/ProcessDefTestSupport.h"

namespace qor {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairsOf(const CAudioParamRemapDef& def) {
    Pairs out;
    for (std::int32_t i = 0; i < def.getPairCount(); ++i) {
        out.emplace_back(test::str(def.getOrigName(i)), test::str(def.getNewName(i)));
    }
    return out;
}

// A remap definition "r" under a process definition "p", with `body` as its
// attributes and children.
std::string remapDocument(const std::string& attrs, const std::string& children) {
    return "<document><audio:process-def name=\"p\"><audio:param-remap name=\"r\" " + attrs + ">" + children +
           "</audio:param-remap></audio:process-def></document>";
}

std::string content(const char* value) { return std::string("<content value=\"") + value + "\"/>"; }

TEST(CAudioParamRemapDef, ContentTextsGivePairsInOrder) {
    const struct {
        const char* value;
        Pairs pairs;
    } cases[] = {
        {"a=b c=d", {{"a", "b"}, {"c", "d"}}},
        {"a=b;c=d", {{"a", "b"}, {"c", "d"}}},
        {"a=b; c=d", {{"a", "b"}, {"c", "d"}}},
        {" a = b ;c=d;", {{"a", "b"}, {"c", "d"}}},
        {"a==b", {{"a", "b"}}},
        {"  x=^y   .z=/q  ", {{"x", "^y"}, {".z", "/q"}}},
        // Tabs do not separate: they stay inside a piece and are trimmed off
        // its ends only (written as references, which XML keeps).
        {"a=b&#9;c", {{"a", "b\tc"}}},
        {"a=&#9;b&#9; c=d", {{"a", "b"}, {"c", "d"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        test::CDefDocument doc;
        CError* error = doc.load(remapDocument("", content(c.value)));
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        auto* def = doc.find<CAudioParamRemapDef>("p.r");
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(pairsOf(*def), c.pairs);
    }
}

TEST(CAudioParamRemapDef, AttributesComeFirstAndContentsAddUp) {
    test::CDefDocument doc;
    CError* error = doc.load(remapDocument(R"(orig="o" new="n")", content("a=b") + "<other value=\"x=y\"/>" +
                                                                content("") + content("c=d;e=f")));
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* def = doc.find<CAudioParamRemapDef>("p.r");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(pairsOf(*def), (Pairs{{"o", "n"}, {"a", "b"}, {"c", "d"}, {"e", "f"}}));
}

TEST(CAudioParamRemapDef, BadPiecesAndEmptyDefinitionsFail) {
    const struct {
        const char* label;
        std::string attrs;
        std::string children;
        const char* message;
    } cases[] = {
        {"blank-separated equals sign", "", content("a = b"), "Invalid remapping string 'a = b' defined."},
        {"no orig", "", content("=b"), "Invalid remapping string '=b' defined."},
        {"no new", "", content("a="), "Invalid remapping string 'a=' defined."},
        {"three parts", "", content("a=b=c"), "Invalid remapping string 'a=b=c' defined."},
        {"no equals sign", "", content("a=b;c"), "Invalid remapping string 'a=b;c' defined."},
        {"part that trims to nothing", "", content("a= ;c=d"), "Invalid remapping string 'a= ;c=d' defined."},
        {"nothing at all", "", "", "No remappings defined."},
        {"only orig", R"(orig="o")", "", "No remappings defined."},
        {"only new", R"(new="n")", content(""), "No remappings defined."},
        {"children of another tag", "", "<text value=\"a=b\"/>", "No remappings defined."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(test::loadError(remapDocument(c.attrs, c.children)), c.message);
    }
}

TEST(CAudioParamRemapDef, PairsBeforeTheFailingPieceStayAndLaterOnesAreNotRead) {
    test::CDefDocument doc;
    // Build the definition by hand so that it survives its failure.
    CObject* def = nullptr;
    ASSERT_EQ(doc.root->addChild(def, "audio:param-remap", "r", false), nullptr);
    CObject* child = nullptr;
    ASSERT_EQ(def->addChild(child, "content", "c1", false), nullptr);
    ASSERT_EQ(child->setAttribute("value", "a=b;c;d=e", false), nullptr);
    ASSERT_EQ(def->addChild(child, "content", "c2", false), nullptr);
    ASSERT_EQ(child->setAttribute("value", "f=g", false), nullptr);
    const std::vector<std::string> lines = test::takeLines(def->initChilds());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Invalid remapping string 'a=b;c;d=e' defined.");
    EXPECT_NE(lines[1].find("Audio/CAudioParamRemapDef"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("// r"), std::string::npos) << lines[1];
    EXPECT_EQ(pairsOf(*static_cast<CAudioParamRemapDef*>(def)), (Pairs{{"a", "b"}}));
}

}  // namespace
}  // namespace qor
