/*
 * Tests CMinMax as a mapping between normalized and real values and as a source of update events.
 * Objects are built from markup through the fixture and looked up by name. The first test runs a
 * table of conversions; the second changes attributes and counts what an observer hears.
 */
#include "UI/CMinMax.h"

#include <gtest/gtest.h>

#include "Other/InterfaceClientTestSupport.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

class CMinMaxTest : public test::CUIParamFixture {
protected:
    // Gives null when the object at the path is not a CMinMax, which the table test checks before
    // use.
    CMinMax* range(const char* path) { return dynamic_cast<CMinMax*>(object(path)); }
};

TEST_F(CMinMaxTest, MappingsFollowTheRangeCurveAndScale) {
    open(R"(<ui:min-max name="lin" min="20" max="200"/>
            <ui:min-max name="log" min="20" max="200" is-log="1"/>
            <ui:min-max name="log0" min="0" max="200" is-log="1"/>
            <ui:min-max name="flat" min="5" max="5"/>
            <ui:min-max name="square" min="20" max="200" scale-power="2"/>
            <ui:min-max name="unset" min="20" max="200"/>
            <ui:min-max name="zero" min="20" max="200" scale-power="0"/>
            <ui:min-max name="negative" min="20" max="200" scale-power="-3"/>)");
    struct Case {
        const char* range;
        bool from;  // fromNormalized, else toNormalized
        double in;
        double out;
    };
    // fromNormalized holds its input to 0..1, while toNormalized may pass 1: (290 - 20) / 180 =
    // 1.5. A power of 2 takes the square root on the way out, so 0.25 gives 20 + 180 · 0.5 = 110.
    // On the way back, 10 must give 0; squaring -10 / 180 would give about 0.003. A logarithmic
    // range from 0 and a range of no width give 0.
    const Case cases[] = {
        {"lin", true, 0.5, 110.0},
        {"lin", false, 110.0, 0.5},
        {"lin", true, 1.5, 200.0},
        {"lin", true, -1.0, 20.0},
        {"lin", false, 290.0, 1.5},
        {"log", true, 0.5, 63.245553203367585},
        {"log", false, 63.245553203367585, 0.5},
        {"log0", true, 0.7, 0.0},
        {"log0", false, 50.0, 0.0},
        {"flat", false, 9.0, 0.0},
        {"square", true, 0.25, 110.0},
        {"square", false, 10.0, 0.0},
        // A range whose curve was never set, or set to 0 or below, has none.
        {"unset", true, 0.5, 110.0},
        {"zero", true, 0.5, 110.0},
        {"zero", false, 110.0, 0.5},
        {"negative", true, 0.5, 110.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.range) + (c.from ? " from " : " to ") + std::to_string(c.in));
        CMinMax* r = range(c.range);
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(c.from ? r->fromNormalized(c.in) : r->toNormalized(c.in), c.out, 1e-9);
    }
}

TEST_F(CMinMaxTest, UpdatesAreAnnouncedOnRealChangesOnly) {
    open(R"(<ui:param-bridge name="gain" interface-client="client" param="plugin.modMain.gain"/>
            <ui:param-bridge name="idle" interface-client="client"/>
            <ui:min-max name="fixed"/>
            <ui:min-max name="follow">
              <ui:ui-param name="ui-param-param-min-max" bridge="gain"/>
            </ui:min-max>
            <test:event-observer name="ears"/>)");
    auto* ears = dynamic_cast<test::CEventObserver*>(object("ears"));
    ears->listenObject("fixed", "min-max-update", "heard");
    ears->listenObject("follow", "min-max-update", "heard");
    CMinMax* fixed = range("fixed");
    ASSERT_EQ(fixed->setAttribute("min", "0", true), nullptr);
    EXPECT_TRUE(ears->events.empty()) << "the same value again";
    // Even this tiny step from 0 must be announced, so the comparison allows no tolerance.
    ASSERT_EQ(fixed->setAttribute("min", "1e-30", true), nullptr);
    EXPECT_EQ(ears->events.size(), 1u);
    ears->events.clear();

    CMinMax* follow = range("follow");
    EXPECT_DOUBLE_EQ(follow->min, 0.0);
    EXPECT_DOUBLE_EQ(follow->max, 4.0) << "the parameter's own range";
    // The idle bridge names no parameter, so switching to it takes the range from 0..4 to 0..0
    // with a single event. The events were cleared above so that only this change counts.
    ASSERT_EQ(object("follow.ui-param-param-min-max")->setAttribute("bridge", "idle", true), nullptr);
    EXPECT_DOUBLE_EQ(follow->max, 0.0) << "an inactive range parameter gives 0..0";
    EXPECT_EQ(ears->events.size(), 1u);
}

}  // namespace
}  // namespace qor
