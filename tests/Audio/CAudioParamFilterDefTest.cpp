/*
 * Tests how a filter definition turns its src and dst attributes into lists of names, and how it
 * refuses to be built when either list comes out empty. The fixture registers a creator for a
 * minimal concrete definition and gives every test a fresh root object. Tests go through build(),
 * then look at the name lists or at the text lines of the returned error.
 */
#include "Audio/CAudioParamFilterDef.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamFilter.h"
#include "Audio/ParamTestSupport.h"

namespace qor {
namespace {

class CNullFilter : public CAudioParamFilter {
public:
    std::int32_t minSourceCount() const override { return 1; }
    std::int32_t minDestinationCount() const override { return 1; }
};

class CNullFilterDef : public CAudioParamFilterDef {
public:
    static CObject* create() { return new CNullFilterDef; }
    CAudioParamFilter* createFilter() override { return new CNullFilter; }
};

std::vector<std::string> texts(const CStringList& list) {
    std::vector<std::string> out;
    for (const CString* s : list) out.push_back(test::str(*s));
    return out;
}

class CAudioParamFilterDefTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::registerParamCreators();
        test::registerCreator("test:param-filter", &CNullFilterDef::create);
        root = new CObject;
        root->attachEventRouter(nullptr);
    }
    void TearDown() override { root->release(); }

    // def ends up null when no object was built or when it has another type, since dynamic_cast
    // passes null through. Callers must therefore look at the returned error before using def.
    CError* build(const test::CAttrList& attrs, CNullFilterDef*& def) {
        CObject* object = nullptr;
        CError* error = test::buildObject(root, "test:param-filter", "filter", attrs, object);
        def = dynamic_cast<CNullFilterDef*>(object);
        return error;
    }

    CObject* root = nullptr;
};

TEST_F(CAudioParamFilterDefTest, SplitsTheNamesAtCommasWithoutTrimming) {
    CNullFilterDef* def = nullptr;
    CError* error = build({{"src", ",a,,^b"}, {"dst", "c, d"}}, def);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    // Empty pieces between commas are dropped, so ",a,,^b" leaves two names. The caret stays part
    // of its name, and " d" keeps its leading blank.
    EXPECT_EQ(texts(def->getSourceNames()), (std::vector<std::string>{"a", "^b"}));
    EXPECT_EQ(texts(def->getDestinationNames()), (std::vector<std::string>{"c", " d"}));
    CAudioParamFilter* filter = def->createFilter();
    ASSERT_NE(filter, nullptr);
    delete filter;
}

TEST_F(CAudioParamFilterDefTest, SourcesAreCheckedBeforeDestinations) {
    // The first row lacks both lists yet expects the message about sources, which fixes the order
    // of the checks. A list of bare commas counts as empty.
    struct {
        test::CAttrList attrs;
        const char* message;
    } cases[] = {
        {{}, "No source parameters defined."},
        {{{"src", ",,"}, {"dst", "x"}}, "No source parameters defined."},
        {{{"src", "a"}}, "No destination parameters defined."},
        {{{"src", "a"}, {"dst", ","}}, "No destination parameters defined."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        CNullFilterDef* def = nullptr;
        const std::vector<std::string> lines = test::takeLines(build(k.attrs, def));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], k.message);
        EXPECT_NE(lines[1].find("Audio/CAudioParamFilterDef"), std::string::npos) << lines[1];
        EXPECT_NE(lines[1].find("filter"), std::string::npos) << lines[1];
        // A failed build can still hand out an object, which the test then has to release.
        if (def) def->release();
    }
}

}  // namespace
}  // namespace qor
