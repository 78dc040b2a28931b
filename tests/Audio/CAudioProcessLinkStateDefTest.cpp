#include "Audio/CAudioProcessLinkStateDef.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamStorage.h"
#include "Audio/ProcessDefTestSupport.h"

namespace qor {
namespace {

using test::floatValues;

TEST(CAudioProcessLinkStateDef, ParamIsRequired) {
    EXPECT_EQ(test::loadError("<document><test:link-state name=\"s\"/></document>"), "Invalid parameter name specified.");
    test::CDefDocument doc;
    CError* error = doc.load("<document><test:link-state name=\"s\" param=\"^mode\"/></document>");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* def = doc.find<CAudioProcessLinkStateDef>("s");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(test::str(def->getParamName()), "^mode");
}

TEST(CAudioProcessLinkStateDef, StateIsTheRoundedFirstElementOfTheGroup) {
    const CAudioParamStorage groups = floatValues({{1.4, 9.0}, {2.5}, {-2.5}, {}}, {7.0});
    const CAudioParamStorage single = floatValues({{3.0}}, {0.0}, true);
    CAudioParamStorage unset;
    const CAudioParamStorage huge = floatValues({{1e12}, {-1e12}, {std::numeric_limits<double>::quiet_NaN()}}, {0.0});
    const struct {
        const char* label;
        const CAudioParamStorage* storage;
        std::int32_t group;
        std::int32_t state;
    } cases[] = {
        {"1.4 rounds down", &groups, 0, 1},
        {"2.5 rounds up", &groups, 1, 3},
        {"-2.5 rounds away from zero", &groups, 2, -3},
        {"empty group reads the default", &groups, 3, 7},
        {"missing group reads the default", &groups, 9, 7},
        {"single group reads group 0", &single, 5, 3},
        {"no layout", &unset, 0, CAudioProcessLinkStateDef::kNoState},
        {"no storage", nullptr, 0, CAudioProcessLinkStateDef::kNoState},
        {"clamped high", &huge, 0, INT32_MAX},
        {"clamped low", &huge, 1, INT32_MIN},
        {"not a number", &huge, 2, CAudioProcessLinkStateDef::kNoState},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(CAudioProcessLinkStateDef::readState(c.storage, c.group), c.state);
    }
}

TEST(CAudioProcessLinkStateDef, UpdateReportsOnlyChanges) {
    const CAudioParamStorage a = floatValues({{2.0}}, {0.0});
    const CAudioParamStorage b = floatValues({{2.4}}, {0.0});
    const CAudioParamStorage c = floatValues({{3.0}}, {0.0});
    std::int32_t last = CAudioProcessLinkStateDef::kNoState;
    EXPECT_TRUE(CAudioProcessLinkStateDef::updateState(last, &a, 0));
    EXPECT_EQ(last, 2);
    EXPECT_FALSE(CAudioProcessLinkStateDef::updateState(last, &b, 0));
    EXPECT_TRUE(CAudioProcessLinkStateDef::updateState(last, &c, 0));
    EXPECT_EQ(last, 3);
    EXPECT_TRUE(CAudioProcessLinkStateDef::updateState(last, nullptr, 0));
    EXPECT_EQ(last, CAudioProcessLinkStateDef::kNoState);
}

}  // namespace
}  // namespace qor
