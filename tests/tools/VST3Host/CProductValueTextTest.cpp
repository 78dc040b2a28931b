// The product's value texts as a host shows and types them: the same text
// and the same value under a host's decimal-comma locale as under the C
// locale, for every host-visible parameter.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CHostPlugin.h"
#include "CHostText.h"
#include "CVST3Module.h"
#include "Core/CommaLocaleSupport.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace qorhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Takes a snapshot of the parameter texts through the controller before and after a comma locale
// is put in place, and compares the two lists entry by entry. Each entry keeps the parameter's id
// and title beside its text, so the later steps can feed that text back through the same
// controller and name the parameter in a failure. The plug-in stays the same throughout, which
// leaves the locale as the difference between the snapshots.
struct CText {
    ParamID id;
    std::string title;
    double normalized;
    std::string text;
};

// Entries come parameter by parameter, five positions each, so the third parameter at 0.5 is entry
// 2 * 5 + 2 = 12. The test pairs two lists by index and relies on this order.
std::vector<CText> valueTexts(IEditController* controller) {
    std::vector<CText> texts;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        for (const double normalized : {0.0, 0.137, 0.5, 0.8125, 1.0}) {
            String128 text{};
            controller->getParamStringByValue(info.id, normalized, text);
            texts.push_back({info.id, narrow(info.title), normalized, narrow(text)});
        }
    }
    return texts;
}

TEST(CProductValueText, TextsPrintAndReadTheSameUnderACommaLocale) {
    CVST3Module module;
    std::string error;
    ASSERT_TRUE(module.load(QOR_PRODUCT_BUNDLE, error)) << error;
    {
        // This scope ends before the module is unloaded, because the plug-in's code lives in that
        // module.
        CHostPlugin plugin;
        ASSERT_TRUE(plugin.create(module.factory(), error)) << error;
        plugin.arrange({SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo});
        IEditController* controller = plugin.controller();
        const std::vector<CText> plain = valueTexts(controller);
        // If no text held a point, the comparison below would pass without testing anything.
        bool anyFraction = false;
        for (const CText& t : plain) anyFraction = anyFraction || t.text.find('.') != std::string::npos;
        ASSERT_TRUE(anyFraction) << "some text shows a fraction";

        // Has to come after the plain list is taken; the read-back and typing checks below then
        // run under the comma as well.
        qor::test::CCommaLocale comma;
        if (!comma.active()) GTEST_SKIP() << comma.why;
        const std::vector<CText> underComma = valueTexts(controller);
        ASSERT_EQ(underComma.size(), plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            SCOPED_TRACE(plain[i].title + " at " + std::to_string(plain[i].normalized));
            EXPECT_EQ(underComma[i].text, plain[i].text);
            // What the host shows reads back as what it showed.
            String128 typed{};
            copyText(plain[i].text, typed);
            ParamValue read = -1;
            // A text the parameter does not read back is passed over, not counted as a failure.
            if (controller->getParamValueByString(plain[i].id, typed, read) != kResultTrue) continue;
            String128 again{};
            controller->getParamStringByValue(plain[i].id, read, again);
            // Texts are compared instead of values: a text may be rounded, so the value read from
            // it can differ slightly from the one that was shown.
            EXPECT_EQ(narrow(again), plain[i].text);
        }
        // A typed decimal point is one whatever the locale.
        for (const CText& t : plain) {
            if (t.title != "Thresh") continue;
            String128 typed{};
            copyText("-12.5", typed);
            ParamValue read = -1;
            ASSERT_EQ(controller->getParamValueByString(t.id, typed, read), kResultTrue);
            String128 shown{};
            controller->getParamStringByValue(t.id, read, shown);
            EXPECT_EQ(narrow(shown), "-12.5");
            break;
        }
        plugin.destroy();
    }
    EXPECT_TRUE(module.unload(error)) << error;
}

}  // namespace
}  // namespace qorhost
