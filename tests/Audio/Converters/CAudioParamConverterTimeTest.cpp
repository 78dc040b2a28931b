#include "Audio/Converters/CAudioParamConverterTime.h"

#include <cmath>

#include <gtest/gtest.h>

#include "Audio/Converters/ConverterKindTestSupport.h"

namespace qor {
namespace {

using test::kCompact;
using test::kNormal;
using test::kOther;
using test::kPrecise;
using test::kShort;

// Plain values in seconds, shown in milliseconds.
class CAudioParamConverterTimeTest : public test::CConverterKindTest {
protected:
    CAudioParamConverterTime* ms(test::CAttrList attrs = {}) {
        attrs.push_back({"scale", "0.001"});
        return make<CAudioParamConverterTime>("audio:cvt-time", attrs);
    }
};

TEST_F(CAudioParamConverterTimeTest, ScaleMustBePositive) {
    const struct {
        const char* scale;  // null: absent
        const char* message;
    } cases[] = {
        {nullptr, "Invalid scale 0.0000 specified."},
        {"0", "Invalid scale 0.0000 specified."},
        {"-0.5", "Invalid scale -0.5000 specified."},
        {"ms", "Invalid scale 0.0000 specified."},
        {"0.001", ""},
        {"60", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale ? c.scale : "absent");
        test::CAttrList attrs;
        if (c.scale) attrs.push_back({"scale", c.scale});
        EXPECT_EQ(initMessage("audio:cvt-time", attrs), c.message);
    }
    CAudioParamConverterTime* cvt = ms({{"is-log", "true"}, {"is-exact", "true"}, {"is-precise", "true"}});
    EXPECT_TRUE(cvt->getIsLog());
    EXPECT_TRUE(cvt->getIsExact());
    EXPECT_EQ(cvt->getIsPrecise(), 1);
    EXPECT_EQ(cvt->getScale(), 0.001);
}

TEST_F(CAudioParamConverterTimeTest, DecimalsShrinkAsTheDisplayValueGrows) {
    CAudioParamConverterTime* cvt = ms();
    bounds(0.0001, 5, cvt);
    expectTexts(*cvt, {
                          {0.0123, kNormal, "12.3"},
                          {0.0025, kNormal, "2.50"},
                          {0.25, kNormal, "250"},
                          {0.25, kShort, "250"},
                          {0.25, kPrecise, "250"},
                          {0.25, kOther, "250"},
                          {0.0456, kNormal, "45.6"},
                          {-0.0025, kNormal, "-2.50"},
                          {0.00004, kNormal, "0.04"},
                      });
}

TEST_F(CAudioParamConverterTimeTest, CompactTextsMarkThousandsWithAnAsterisk) {
    CAudioParamConverterTime* cvt = ms();
    bounds(0.0001, 50, cvt);
    expectTexts(*cvt, {
                          {0.00004, kCompact, "0"},
                          {0.0025, kCompact, "2.5"},
                          {0.0123, kCompact, "12"},
                          {0.999, kCompact, "999"},
                          {2.5, kCompact, "2.5*"},
                          {9.94, kCompact, "9.9*"},
                          {25.0, kCompact, "25*"},
                          {-2.5, kCompact, "-2.5*"},
                      });
}

TEST_F(CAudioParamConverterTimeTest, PreciseAndExactFlagsAddDecimals) {
    CAudioParamConverterTime* precise = ms({{"is-precise", "true"}});
    bounds(0.0001, 5, precise);
    expectTexts(*precise, {{0.25, kNormal, "250.0"}, {0.0456, kNormal, "45.60"}, {0.0025, kNormal, "2.500"}});
    CAudioParamConverterTime* exact = ms({{"is-exact", "true"}});
    expectTexts(*exact, {{0.25, kNormal, "250.00"}, {0.0456, kNormal, "45.60"}, {2.5, kCompact, "2.5*"}});
    CAudioParamConverterTime* both = ms({{"is-exact", "true"}, {"is-precise", "true"}});
    expectTexts(*both, {{0.25, kNormal, "250.000"}});
}

TEST_F(CAudioParamConverterTimeTest, ReadsDisplayUnitsClampedIntoTheBounds) {
    CAudioParamConverterTime* cvt = ms();
    bounds(0.0001, 5, cvt);
    expectReads(*cvt, {
                          {"12.3", true, 0.0123},
                          {"2,5", true, 0.0025},
                          {"9000", true, 5.0},
                          {"0", true, 0.0001},
                          {"12 ms", false, 0},
                          {"2.5*", false, 0},
                          {"", false, 0},
                      });
    bool ok = false;
    EXPECT_NEAR(cvt->parseValue(info, 0, "9000", &ok), 9.0, 1e-12);
    EXPECT_TRUE(ok);
    EXPECT_EQ(cvt->parseValue(info, 0, "soon", &ok), 0.0);
    EXPECT_FALSE(ok);
}

TEST_F(CAudioParamConverterTimeTest, CurveFollowsTheFlags) {
    const double lo = 0.001;
    const double hi = 1.0;
    CAudioParamConverterTime* log = ms({{"is-log", "true"}, {"is-exact", "true"}});
    CAudioParamConverterTime* exact = ms({{"is-exact", "true"}});
    CAudioParamConverterTime* square = ms();
    bounds(lo, hi);
    const struct {
        const char* label;
        CAudioParamConverterTime* cvt;
        double half;  // plain value at 0.5
    } cases[] = {
        {"log wins over exact", log, std::sqrt(lo * hi)},
        {"exact", exact, (lo + hi) / 2},
        {"square", square, lo + (hi - lo) * 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_NEAR(c.cvt->normalizedToPlain(info, 0, 0.5), c.half, 1e-12);
        EXPECT_NEAR(c.cvt->normalizedToPlain(info, 0, 0.0), lo, 1e-15);
        EXPECT_NEAR(c.cvt->normalizedToPlain(info, 0, 1.0), hi, 1e-12);
        for (double x = 0.0; x <= 1.0; x += 0.125) {
            SCOPED_TRACE(x);
            EXPECT_NEAR(c.cvt->plainToNormalized(info, 0, c.cvt->normalizedToPlain(info, 0, x)), x, 1e-12);
        }
        // Display values are milliseconds.
        EXPECT_NEAR(c.cvt->normalizedToDisplay(info, 0, 0.5), c.half * 1000.0, 1e-9);
        EXPECT_NEAR(c.cvt->displayToNormalized(info, 0, c.half * 1000.0), 0.5, 1e-12);
        EXPECT_EQ(c.cvt->displayToNormalized(info, 0, 5000.0), 1.0);
        EXPECT_EQ(c.cvt->displayToNormalized(info, 0, 0.0), 0.0);
    }
}

TEST_F(CAudioParamConverterTimeTest, TextsReadBackToTheSameText) {
    CAudioParamConverterTime* cvt = ms();
    bounds(0.0001, 5, cvt);
    expectStableTexts(*cvt, {0.0001, 0.0025, 0.0456, 0.25, 0.999});
    expectStableTexts(*cvt, {1.5, 4.2}, {kNormal, kShort, kPrecise});
}

}  // namespace
}  // namespace qor
