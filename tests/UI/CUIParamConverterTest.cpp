#include "UI/CUIParamConverter.h"

#include <gtest/gtest.h>

#include "Core/CApplication.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParamValues.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

class CUIParamConverterTest : public test::CUIParamFixture {};

TEST_F(CUIParamConverterTest, TheValueIsWrittenRoundedOffsetOrDropped) {
    test::registerCreator("core:object", &CApplication::createPlainObject);
    open(R"(<core:object name="t" n="-99" d="-99"/>
            <ui:ui-param-converter name="int" is-integer="1" target="t" attr="n" incr="1">
              <ui:ui-param name="p" is-simple-attr="1" simple-min-value="-10" simple-max-value="10"/>
            </ui:ui-param-converter>
            <ui:ui-param-converter name="plain" is-integer="1" target="t" attr="n">
              <ui:ui-param name="p" is-simple-attr="1" simple-min-value="-10" simple-max-value="10"/>
            </ui:ui-param-converter>
            <ui:ui-param-converter name="positive" is-integer="1" is-ignore-negative="1" target="t" attr="n">
              <ui:ui-param name="p" is-simple-attr="1" simple-min-value="-10" simple-max-value="10"/>
            </ui:ui-param-converter>
            <ui:ui-param-converter name="real" target="t" attr="d" incr="0.5">
              <ui:ui-param name="p" is-simple-attr="1" simple-min-value="-10" simple-max-value="10"/>
            </ui:ui-param-converter>)");
    struct Case {
        const char* converter;
        const char* value;
        const char* attr;
        double written;
    };
    const Case cases[] = {
        {"int", "2.5", "n", 4},  {"plain", "-2.5", "n", -3}, {"positive", "-0.4", "n", 0},
        {"positive", "-0.6", "n", 0},  // dropped: the 0 of the row above stays
        {"real", "0.25", "d", 0.75},
    };
    CObject* target = object("t");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.converter) + " " + c.value);
        ASSERT_EQ(object((std::string(c.converter) + ".p").c_str())->setAttribute("shared-attribute-value", c.value,
                                                                                 true),
                  nullptr);
        EXPECT_DOUBLE_EQ(target->getAttrDouble(c.attr), c.written);
    }
}

TEST_F(CUIParamConverterTest, AnEmptyTargetFailsEveryChange) {
    open("");
    // The ui-param's first notification, while loading, fails already.
    CError* error = test::loadDocument(editor, R"(<document><ui:ui-param-converter name="c" attr="n">
                                                    <ui:ui-param name="p" is-simple-attr="1"/>
                                                  </ui:ui-param-converter></document>)");
    EXPECT_NE(test::takeMessage(error).find("Object name attribute 'target' cannot be empty"), std::string::npos);
}

// Two converters over the elements of one size pair: each follows its own
// element, whether the change covers both or the other one alone.
TEST_F(CUIParamConverterTest, EachConverterFollowsItsOwnElement) {
    test::registerCreator("core:object", &CApplication::createPlainObject);
    open(R"(<ui:param-bridge name="size" interface-client="client" param="plugin.modMain.size"/>
            <core:object name="t" w="-1" h="-1"/>
            <ui:ui-param-converter name="cw" is-integer="1" target="t" attr="w">
              <ui:ui-param name="p" bridge="size" element="0"/>
            </ui:ui-param-converter>
            <ui:ui-param-converter name="ch" is-integer="1" target="t" attr="h">
              <ui:ui-param name="p" bridge="size" element="1"/>
            </ui:ui-param-converter>)",
         R"(<audio:param name="size" element-size="1" converter="cvt.real" min-values="100" max-values="10000"
                         def-values="980,640" is-storable="1"/>
            <audio:param-alloc name="a3" param-name="size" index="3" use-all-groups="true"/>)");
    CObject* target = object("t");
    EXPECT_EQ(target->getAttrInt("w"), 980);
    EXPECT_EQ(target->getAttrInt("h"), 640);

    // One change of both elements, as a stored size arrives.
    CParamBridge* size = bridge("size");
    CUIParamValues both[2];
    both[0][0] = size->plainToNormalized(0, 1200);
    both[1][0] = size->plainToNormalized(0, 800);
    size->setNormalizedValues(0, 0, 2, both, false);
    tick();
    EXPECT_EQ(target->getAttrInt("w"), 1200);
    EXPECT_EQ(target->getAttrInt("h"), 800) << "not the width";

    ASSERT_EQ(target->setAttrInt("w", -1, true), nullptr);
    CUIParamValues h;
    h[0] = 700;
    size->setValue(0, 1, h);
    tick();
    EXPECT_EQ(target->getAttrInt("h"), 700);
    EXPECT_EQ(target->getAttrInt("w"), -1) << "a change of the height alone leaves the width";
}

}  // namespace
}  // namespace qor
