#include "UI/CUIParamConverter.h"

#include <gtest/gtest.h>

#include "Core/CApplication.h"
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

}  // namespace
}  // namespace qor
