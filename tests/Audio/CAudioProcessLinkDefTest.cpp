#include "Audio/CAudioProcessLinkDef.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/ProcessDefTestSupport.h"

namespace qor {
namespace {

std::string linkDocument(const std::string& attrs) {
    return "<document><audio:process-def name=\"p\"><audio:process-link name=\"l\" " + attrs +
           "/></audio:process-def></document>";
}

std::vector<std::int32_t> bypassIds(const CAudioProcessLinkDef& def) {
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < def.getBypassStateIdCount(); ++i) ids.push_back(def.getBypassStateId(i));
    return ids;
}

TEST(CAudioProcessLinkDef, EndsParseIntoNameAndPort) {
    const struct {
        const char* src;
        const char* dst;
        const char* srcName;
        std::int32_t srcPort;
        const char* dstName;
        std::int32_t dstPort;
    } cases[] = {
        {"proc", "*", "proc", 0, "*", 0},
        {"proc/2", "comp/1", "proc", 2, "comp", 1},
        {"*/0x1F", "b/0X10", "*", 31, "b", 16},
        {"a/#a", "b/$B", "a", 10, "b", 11},
        {"a", "b/007", "a", 0, "b", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        test::CDefDocument doc;
        CError* error = doc.load(linkDocument(std::string("src=\"") + c.src + "\" dst=\"" + c.dst + "\""));
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        auto* def = doc.find<CAudioProcessLinkDef>("p.l");
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(test::str(def->getSrcName()), c.srcName);
        EXPECT_EQ(def->getSrcPort(), c.srcPort);
        EXPECT_EQ(test::str(def->getDstName()), c.dstName);
        EXPECT_EQ(def->getDstPort(), c.dstPort);
        EXPECT_EQ(def->isSrcContainer(), std::string(c.srcName) == "*");
        EXPECT_EQ(def->isDstContainer(), std::string(c.dstName) == "*");
    }
}

TEST(CAudioProcessLinkDef, EveryReadingErrorHasItsMessage) {
    const struct {
        const char* label;
        const char* attrs;
        const char* message;
    } cases[] = {
        {"no src", R"(dst="b")", "No 'src' attribute defined."},
        {"no src, no dst", "", "No 'src' attribute defined."},
        {"no dst", R"(src="a")", "No 'dst' attribute defined."},
        {"src port no number", R"(src="proc/x" dst="b")", "Invalid port in the 'src' attribute value 'proc/x' specified."},
        {"src port missing", R"(src="proc/" dst="b")", "Invalid port in the 'src' attribute value 'proc/' specified."},
        {"src port negative", R"(src="proc/-1" dst="b")", "Invalid port in the 'src' attribute value 'proc/-1' specified."},
        {"split at the first slash", R"(src="a/1/2" dst="b")", "Invalid port in the 'src' attribute value 'a/1/2' specified."},
        {"src name missing", R"(src="/1" dst="b")", "Invalid process in the 'src' attribute value '/1' specified."},
        {"src port checked before name", R"(src="/x" dst="b")", "Invalid port in the 'src' attribute value '/x' specified."},
        {"dst port", R"(src="a" dst="b/1x")", "Invalid port in the 'dst' attribute value 'b/1x' specified."},
        {"dst name", R"(src="a" dst="/0")", "Invalid process in the 'dst' attribute value '/0' specified."},
        {"state -2", R"(src="a" dst="b" state-id="-2")", "Invalid state identifier '-2' specified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(test::loadError(linkDocument(c.attrs)), c.message);
    }
}

TEST(CAudioProcessLinkDef, StateAndBypassIds) {
    const struct {
        const char* attrs;
        std::int32_t state;
        std::vector<std::int32_t> bypass;
    } cases[] = {
        {"", -1, {}},
        {R"(state-id="-1")", -1, {}},
        {R"(state-id="3")", 3, {}},
        {R"(state-id="x")", -1, {}},
        {R"(bypass-state-id="1 x 3")", -1, {1, 3}},
        {R"(bypass-state-id="  2   -4 0x10 7 ")", -1, {2, 16, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attrs);
        test::CDefDocument doc;
        CError* error = doc.load(linkDocument(std::string(R"(src="a" dst="b" )") + c.attrs));
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        auto* def = doc.find<CAudioProcessLinkDef>("p.l");
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->getStateId(), c.state);
        EXPECT_EQ(bypassIds(*def), c.bypass);
        for (std::int32_t id : c.bypass) EXPECT_TRUE(def->hasBypassStateId(id));
        EXPECT_FALSE(def->hasBypassStateId(99));
    }
}

TEST(CAudioProcessLinkDef, ErrorsCarryTheUnitAndTheDefinitionsName) {
    const std::vector<std::string> lines = test::takeLines([] {
        test::CDefDocument doc;
        return doc.load(linkDocument(R"(src="a")"));
    }());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[1].find("Audio/CAudioProcessLinkDef"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("// p.l"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace qor
