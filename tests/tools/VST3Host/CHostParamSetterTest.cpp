// The command line's numbers and names: read the same under every locale,
// whole or not at all. The settings on the product itself are checked in
// CHostFileJobTest.
#include "CHostParamSetter.h"

#include <string>

#include <gtest/gtest.h>

namespace qorhost {
namespace {

TEST(CHostParamSetter, NumbersAreReadWholeInTheCForm) {
    struct CCase {
        std::string text;
        bool ok;
        double value;
    } cases[] = {
        {"-12", true, -12.0},
        {"\xE2\x88\x92" "12.5", true, -12.5},  // U+2212, as the plug-in may show it
        {"+3", true, 3.0},
        {" 0.25 ", true, 0.25},
        {"1e3", true, 1000.0},
        {"1,5", false, 0.0},
        {"12abc", false, 0.0},
        {"++3", false, 0.0},
        {"", false, 0.0},
        {"inf", false, 0.0},
        {"nan", false, 0.0},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.text);
        double value = 0.0;
        EXPECT_EQ(CHostParamSetter::readNumber(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value);
        }
    }
}

TEST(CHostParamSetter, TitlesMatchInAnyCaseWithoutBlanksOrDashes) {
    EXPECT_TRUE(CHostParamSetter::sameTitle("SC HP", "sc-hp"));
    EXPECT_TRUE(CHostParamSetter::sameTitle("SC HP", "schp"));
    EXPECT_TRUE(CHostParamSetter::sameTitle("Thresh", "THRESH"));
    EXPECT_FALSE(CHostParamSetter::sameTitle("SC HP", "SC LP"));
    EXPECT_FALSE(CHostParamSetter::sameTitle("Thresh", "Thres"));
}

}  // namespace
}  // namespace qorhost
