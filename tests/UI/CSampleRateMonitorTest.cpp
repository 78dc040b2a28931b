/*
 * Checks how a sample rate monitor derives its processing rate from the host rate and two quality
 * parameters, and that it stays quiet when the rate has not changed. The monitors are opened from
 * markup and fetched by name; each case writes both parameters through their shared value and then
 * reads the rates back.
 */
#include "UI/CSampleRateMonitor.h"

#include <gtest/gtest.h>

#include "Audio/CAudioInterfaceClient.h"
#include "Other/InterfaceClientTestSupport.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

class CSampleRateMonitorTest : public test::CUIParamFixture {};

TEST_F(CSampleRateMonitorTest, TheQualitiesSelectAPowerOfTwoUpToEight) {
    open(R"(<ui:sample-rate-monitor name="plain" interface-client="client"/>
            <ui:sample-rate-monitor name="os" interface-client="client">
              <ui:ui-param name="quality-param" is-simple-attr="1" simple-min-value="-99" simple-max-value="99"/>
              <ui:ui-param name="host-quality-param" is-simple-attr="1" simple-min-value="-99" simple-max-value="99"/>
            </ui:sample-rate-monitor>
            <test:event-observer name="ears"/>)");
    auto* plain = dynamic_cast<CSampleRateMonitor*>(object("plain"));
    auto* os = dynamic_cast<CSampleRateMonitor*>(object("os"));
    const double host = client->getSampleRate();
    EXPECT_DOUBLE_EQ(plain->getHostRate(), host);
    EXPECT_DOUBLE_EQ(plain->getProcessingRate(), host);
    auto* ears = dynamic_cast<test::CEventObserver*>(object("ears"));
    // The observer has to listen before the event runs, or an empty list would prove nothing.
    ears->listenObject("plain", "update", "heard");
    ASSERT_EQ(plain->runEvent("sample-rate-change"), nullptr);
    EXPECT_TRUE(ears->events.empty()) << "the same rate again";

    struct Case {
        const char* quality;
        const char* hostQuality;
        double factor;
    };
    // Quality 3 expects 2^(3 - 1) = 4 times the host rate, while 9 stops at 8 and -5 at 1. With
    // quality 0, host quality 2 gives the 4.
    const Case cases[] = {{"3", "0", 4}, {"0", "2", 4}, {"2", "-1", 2}, {"1", "0", 1}, {"9", "0", 8}, {"-5", "0", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.quality) + " " + c.hostQuality);
        ASSERT_EQ(object("os.quality-param")->setAttribute("shared-attribute-value", c.quality, true), nullptr);
        ASSERT_EQ(object("os.host-quality-param")->setAttribute("shared-attribute-value", c.hostQuality, true),
                  nullptr);
        EXPECT_DOUBLE_EQ(os->getProcessingRate(), host * c.factor);
        EXPECT_DOUBLE_EQ(os->getHostRate(), host);
    }
}

}  // namespace
}  // namespace qor
