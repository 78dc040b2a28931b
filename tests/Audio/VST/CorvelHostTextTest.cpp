// The product's display texts through a host's text round trip: what
// getParamStringByValue shows, getParamValueByString reads back.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Audio/VST/ProductSupport.h"
#include "CHostText.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Every parameter at 1001 evenly spaced values (each step of a stepped one
// among them): the text read back gives a value whose text is the same, and
// that value is a fixed point of the round trip. Where a text stands for a
// range (a step, the display precision), the value read back lies in it.
TEST(CorvelHostText, EveryDisplayTextReadsBackToItsValue) {
    test::CProduct p;
    ASSERT_TRUE(p.ok());
    IEditController* controller = p.plugin().controller();
    const int32 count = controller->getParameterCount();
    ASSERT_GE(count, 20);
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        const std::string title = qorhost::narrow(info.title);
        SCOPED_TRACE(title);
        std::int32_t failures = 0;
        for (std::int32_t k = 0; k <= 1000 && failures < 3; ++k) {
            const double v = k / 1000.0;
            String128 text{};
            ASSERT_EQ(controller->getParamStringByValue(info.id, v, text), kResultOk);
            ParamValue back = -1.0;
            const bool read = controller->getParamValueByString(info.id, text, back) == kResultOk;
            String128 again{};
            controller->getParamStringByValue(info.id, back, again);
            ParamValue fixed = -1.0;
            controller->getParamValueByString(info.id, again, fixed);
            const std::string shown = qorhost::narrow(text);
            const bool ok = read && qorhost::narrow(again) == shown && fixed == back;
            if (!ok) {
                ++failures;
                ADD_FAILURE() << "value " << v << " shows \"" << shown << "\", reads back as " << back
                              << " which shows \"" << qorhost::narrow(again) << "\"";
            }
            for (const char16_t* c = reinterpret_cast<const char16_t*>(text); *c; ++c) {
                if (*c < 0x20) {
                    ADD_FAILURE() << "control character " << static_cast<int>(*c) << " in \"" << shown << "\"";
                    ++failures;
                    break;
                }
            }
        }
    }
}

// The ratio's top stop, typed as the host shows it.
TEST(CorvelHostText, RatioTopStopIsTheInfinitySign) {
    test::CProduct p;
    ASSERT_TRUE(p.ok());
    IEditController* controller = p.plugin().controller();
    const auto id = static_cast<ParamID>(p.paramId("Ratio"));
    String128 text{};
    ASSERT_EQ(controller->getParamStringByValue(id, 1.0, text), kResultOk);
    EXPECT_EQ(qorhost::narrow(text).find("\u221E"), 0u) << qorhost::narrow(text);
    const std::u16string typed = qorhost::widen("\u221E");
    String128 wide{};
    for (std::size_t i = 0; i < typed.size(); ++i) wide[i] = static_cast<TChar>(typed[i]);
    ParamValue back = 0.0;
    ASSERT_EQ(controller->getParamValueByString(id, wide, back), kResultOk);
    EXPECT_EQ(back, 1.0);
}

}  // namespace
}  // namespace qor
