/*
 * Checks that a parameter allocation definition takes its key binding from attributes and refuses
 * bad ones. SetUp() registers the creators and makes the root object, build() creates a definition
 * under that root from a list of attributes, and the tests then read the getters or the error
 * text. The root has to exist before build() is called.
 */
#include "Audio/CAudioParamAllocDef.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/ParamTestSupport.h"

namespace qor {
namespace {

class CAudioParamAllocDefTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::registerParamCreators();
        test::registerCreator("audio:param-alloc", &CAudioParamAllocDef::create);
        root = new CObject;
        root->attachEventRouter(nullptr);
    }
    void TearDown() override { root->release(); }

    // Returns the creation error, or null on success. def becomes null when no object came back or
    // when it has another type, so callers check it before use.
    CError* build(const test::CAttrList& attrs, CAudioParamAllocDef*& def) {
        CObject* object = nullptr;
        CError* error = test::buildObject(root, "audio:param-alloc", "alloc", attrs, object);
        def = dynamic_cast<CAudioParamAllocDef*>(object);
        return error;
    }

    CObject* root = nullptr;
};

TEST_F(CAudioParamAllocDefTest, ReadsTheKeyBinding) {
    CAudioParamAllocDef* def = nullptr;
    CError* error = build({{"param-name", "gain"}, {"index", "3"}, {"use-all-groups", "true"},
                           {"is-smooth-update", "true"}},
                          def);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(test::str(def->getParamName()), "gain");
    EXPECT_EQ(def->getIndex(), 3);
    EXPECT_TRUE(def->useAllGroups());
    EXPECT_FALSE(def->useAllElements());
    EXPECT_TRUE(def->isSmoothUpdate());
}

TEST_F(CAudioParamAllocDefTest, AbsentIndexAndFlagsReadAsZeroAndOff) {
    CAudioParamAllocDef* def = nullptr;
    ASSERT_EQ(build({{"param-name", "gain"}}, def), nullptr);
    EXPECT_EQ(def->getIndex(), 0);
    EXPECT_FALSE(def->useAllGroups());
    EXPECT_FALSE(def->useAllElements());
    EXPECT_FALSE(def->isSmoothUpdate());
}

TEST_F(CAudioParamAllocDefTest, RejectsAMissingNameAndANegativeIndex) {
    struct {
        test::CAttrList attrs;
        const char* message;
    } cases[] = {
        {{{"index", "1"}}, "Invalid parameter name specified."},
        {{{"param-name", ""}}, "Invalid parameter name specified."},
        {{{"param-name", "gain"}, {"index", "-1"}}, "Invalid parameter's 'gain' index '-1' specified."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        CAudioParamAllocDef* def = nullptr;
        // The first line is the message itself; the second must name the source file and the
        // object, here "alloc".
        const std::vector<std::string> lines = test::takeLines(build(k.attrs, def));
        ASSERT_EQ(lines.size(), 2u);
        // A negative index is reported with the parameter's name, which is why the name has to be
        // valid in that case.
        EXPECT_EQ(lines[0], k.message);
        EXPECT_NE(lines[1].find("Audio/CAudioParamAllocDef"), std::string::npos) << lines[1];
        EXPECT_NE(lines[1].find("alloc"), std::string::npos) << lines[1];
        // An object can come back along with the error, and the test then gives up its reference.
        if (def) def->release();
    }
}

}  // namespace
}  // namespace qor
