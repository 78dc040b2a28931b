#include "Audio/Filters/CAudioFilterSerialGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/Filters/CAudioFilterSerialGenItem.h"
#include "Audio/Filters/FilterTestSupport.h"
#include "Audio/ParamTestSupport.h"

namespace qor {
namespace {

using test::CFilterDocument;
using test::CTestParams;

std::vector<double> listA(const CFilterStage* stage) { return {stage->listA.begin(), stage->listA.end()}; }

// Probe generators report the values each item hands them: the adjustments
// work by value index, a missing factor or power is 1, and a piece that is
// no number counts as 1.
TEST(CAudioFilterSerialGen, ItemsScaleAndRaiseTheValuesByIndex) {
    const struct {
        const char* attrs;
        std::vector<double> seen;
    } cases[] = {
        {"", {1000, 0.5, 9}},
        {"adjust=\"2\"", {2000, 0.5, 9}},
        {"adjust=\"2\" adjust-pow=\"0.5\"", {2 * std::sqrt(1000.0), 0.5, 9}},
        {"adjust=\"1,2\"", {1000, 1.0, 9}},
        {"adjust=\"x,3\"", {1000, 1.5, 9}},
        {"adjust=\",,4,,\"", {4000, 0.5, 9}},
        {"adjust-pow=\"1,1,2\"", {1000, 0.5, 81}},
        {"adjust=\"1,1,1,7\"", {1000, 0.5, 9}},  // factors beyond the values are unused
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attrs);
        CFilterDocument doc;
        CError* error = doc.load(std::string("<document><test:fltgen-probe name=\"p\"/>"
                                             "<audio:fltgen-serial name=\"s\"><audio:fltgen-serial-item name=\"i\" "
                                             "gen=\"p\" ") +
                                 c.attrs + "/></audio:fltgen-serial></document>");
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        CTestParams params{{"freq", 1000}, {"bw", 0.5}, {"gain", 9}};
        const auto program = test::generate(doc.gen("s"), params, 48000);
        ASSERT_EQ(program->getStageCount(), 1);
        const std::vector<double> seen = listA(program->getStage(0));
        ASSERT_EQ(seen.size(), c.seen.size());
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_DOUBLE_EQ(seen[i], c.seen[i]) << "value " << i;
        EXPECT_EQ(params.values, (std::vector<double>{1000, 0.5, 9})) << "the caller's values stay";
    }
}

// Each item's stages follow the previous item's; an item whose adjusted
// frequency lies above half the rate contributes nothing.
TEST(CAudioFilterSerialGen, TheCascadeFollowsTheItemsInChildOrder) {
    CFilterDocument doc;
    CError* error = doc.load(
        "<document><test:fltgen-probe name=\"p\"/><audio:fltgen-rbj name=\"lp\" type=\"0\" is-q=\"1\"/>"
        "<audio:fltgen-serial name=\"s\">"
        "<audio:fltgen-serial-item name=\"a\" gen=\"lp\" adjust=\"30\"/>"
        "<core:object name=\"not-an-item\"/>"
        "<audio:fltgen-serial-item name=\"b\" gen=\"p\" adjust=\"3\"/>"
        "<audio:fltgen-serial-item name=\"c\" gen=\"lp\"/>"
        "<audio:fltgen-serial-item name=\"d\" gen=\"p\"/>"
        "</audio:fltgen-serial></document>");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* serial = doc.find<CAudioFilterSerialGen>("s");
    ASSERT_EQ(serial->getItemCount(), 4);
    CTestParams params{{"freq", 1000}, {"gain", 1}, {"bw", 0.7071}};
    const auto program = test::generate(serial, params, 48000);
    ASSERT_EQ(program->getStageCount(), 3);
    EXPECT_EQ(listA(program->getStage(0)), (std::vector<double>{3000, 1, 0.7071}));
    EXPECT_EQ(program->getStage(1)->listA.count, 3) << "the 1 kHz low-pass";
    EXPECT_EQ(program->getStage(1)->listB.count, 2);
    EXPECT_EQ(listA(program->getStage(2)), (std::vector<double>{1000, 1, 0.7071}));
}

TEST(CAudioFilterSerialGen, ItemsNeedAGenerator) {
    test::registerFilterCreators();
    EXPECT_EQ(test::loadError("<document><audio:fltgen-serial name=\"s\"><audio:fltgen-serial-item name=\"i\"/>"
                              "</audio:fltgen-serial></document>"),
              "Object name attribute 'gen' cannot be empty at s.i.");
}

// Generators read parameters by name; a name that is missing or points past
// the values makes them add nothing, and the bypass generator adds nothing
// at all.
TEST(CAudioFilterSerialGen, MissingParametersAndBypassAddNoStage) {
    CFilterDocument doc;
    CError* error = doc.load(
        "<document><audio:fltgen-rbj name=\"lp\" type=\"0\" is-q=\"1\"/><audio:fltgen-bypass name=\"by\"/>"
        "</document>");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    CTestParams complete{{"freq", 1000}, {"gain", 1}, {"bw", 0.7}};
    EXPECT_EQ(test::generate(doc.gen("lp"), complete, 48000)->getStageCount(), 1);
    EXPECT_EQ(test::generate(doc.gen("by"), complete, 48000)->getStageCount(), 0);
    CTestParams noBw{{"freq", 1000}, {"gain", 1}};
    EXPECT_EQ(test::generate(doc.gen("lp"), noBw, 48000)->getStageCount(), 0);
    CTestParams pastTheEnd{{"freq", 1000}, {"gain", 1}, {"bw", 0.7}};
    pastTheEnd.values.pop_back();  // "bw" names index 2, which no longer exists
    EXPECT_EQ(test::generate(doc.gen("lp"), pastTheEnd, 48000)->getStageCount(), 0);
}

}  // namespace
}  // namespace qor
