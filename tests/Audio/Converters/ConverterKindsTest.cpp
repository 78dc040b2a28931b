// The nine converter kinds as stored documents declare them: each tag makes
// its class, attributes reach it, and parameter definitions read their
// bounds and defaults through it.
#include <gtest/gtest.h>

#include "Audio/CAudioParamDef.h"
#include "Audio/Converters/CAudioParamConverterBW.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterRatio.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/Converters/ConverterKindTestSupport.h"

namespace qor {
namespace {

using test::str;

class ConverterKindsTest : public test::CConverterKindTest {
protected:
    void SetUp() override {
        CError* error = test::loadDocument(scope.root, R"(<document>
  <test:plain name="units">
    <audio:cvt-freq name="freq" label="Hz" scale-power="2"/>
    <audio:cvt-gain name="gain" label="dB" decimals="1" scale-threshold="0.75"/>
    <audio:cvt-ratio name="ratio" decimals="1"/>
    <audio:cvt-time name="ms" label="ms" scale="0.001" is-log="true"/>
    <audio:cvt-percent name="percent" label="%"/>
    <audio:cvt-bw name="bw" label="oct"/>
    <audio:cvt-enum name="mode" state-names="Off;Peak|Pk;Root Mean Square|RMS" is-discrete="true"/>
    <audio:cvt-real name="real" decimals="2"/>
    <audio:cvt-text name="text"/>
  </test:plain>
  <test:plain name="comp">
    <audio:param name="cutoff" element-size="1" converter="units.freq" min-values="20" max-values="20k"
                 def-values="1k"/>
    <audio:param name="makeup" element-size="1" converter="units.gain" min-values="-20" max-values="20"
                 def-values="-6"/>
    <audio:param name="ratio" element-size="1" converter="units.ratio" min-values="20:1" max-values="1:20"
                 def-values="4:1"/>
    <audio:param name="attack" element-size="1" converter="units.ms" min-values="0.1" max-values="500"
                 def-values="10"/>
    <audio:param name="mix" element-size="1" converter="units.percent" min-values="0" max-values="100"
                 def-values="50" switch-values="1" switch-names="Dry"/>
    <audio:param name="width" element-size="1" converter="units.bw" min-values="0.1" max-values="4"
                 def-values="1"/>
    <audio:param name="detector" element-size="1" converter="units.mode" min-values="0" max-values="2"
                 def-values="rms"/>
    <audio:param name="knee" element-size="1" converter="units.real" min-values="0" max-values="24"
                 def-values="6.5"/>
    <audio:param name="title" element-size="1" data-type="string" converter="units.text" def-values="Init"/>
  </test:plain>
</document>)");
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }

    template <class T>
    T* unit(const char* name) {
        return dynamic_cast<T*>(scope.root->findObject(CString("units.", CString(name))));
    }
    const CAudioParamInfo& param(const char* name) {
        auto* def = dynamic_cast<CAudioParamDef*>(scope.root->findObject(CString("comp.", CString(name))));
        EXPECT_NE(def, nullptr) << name;
        return def->getInfo();
    }
    static double defaultOf(const CAudioParamInfo& info) { return info.defaultValues.getGroupValues(0)[0]; }
};

TEST_F(ConverterKindsTest, EachTagMakesItsKindWithItsAttributes) {
    auto* freq = unit<CAudioParamConverterFreq>("freq");
    ASSERT_NE(freq, nullptr);
    EXPECT_EQ(freq->getScalePower(), 2.0);
    EXPECT_EQ(str(freq->getLabel()), "Hz");
    auto* gain = unit<CAudioParamConverterGain>("gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->getDecimals(), 1);
    EXPECT_EQ(gain->getScaleThreshold(), 0.75);
    auto* ratio = unit<CAudioParamConverterRatio>("ratio");
    ASSERT_NE(ratio, nullptr);
    EXPECT_EQ(ratio->getDecimals(), 1);
    auto* time = unit<CAudioParamConverterTime>("ms");
    ASSERT_NE(time, nullptr);
    EXPECT_TRUE(time->getIsLog());
    EXPECT_EQ(time->getScale(), 0.001);
    EXPECT_NE(unit<CAudioParamConverterPercent>("percent"), nullptr);
    EXPECT_NE(unit<CAudioParamConverterBW>("bw"), nullptr);
    auto* mode = unit<CAudioParamConverterEnum>("mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->getStateNames().count(), 3);
    EXPECT_TRUE(mode->getIsDiscrete());
    EXPECT_FALSE(freq->getIsDiscrete());
    auto* real = unit<CAudioParamConverterReal>("real");
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->getDecimals(), 2);
    EXPECT_NE(unit<CAudioParamConverterText>("text"), nullptr);
}

TEST_F(ConverterKindsTest, DefinitionsReadBoundsAndDefaultsThroughTheirKinds) {
    const struct {
        const char* name;
        double lo, hi, def;
    } cases[] = {
        {"cutoff", 20.0, 20000.0, 1000.0},
        {"makeup", 0.1, 10.0, 0.501187233627272},
        {"ratio", 0.05, 20.0, 0.25},
        {"attack", 0.0001, 0.5, 0.01},
        {"mix", 0.0, 1.0, 0.5},
        {"width", 0.1, 4.0, 1.0},
        {"detector", 0.0, 2.0, 2.0},
        {"knee", 0.0, 24.0, 6.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CAudioParamInfo& info = param(c.name);
        EXPECT_NEAR(info.getMinValue(0), c.lo, 1e-12 * c.hi);
        EXPECT_NEAR(info.getMaxValue(0), c.hi, 1e-12 * c.hi);
        EXPECT_NEAR(defaultOf(info), c.def, 1e-12 * c.hi);
    }
    const CAudioParamInfo& title = param("title");
    EXPECT_EQ(str(title.getConverter(0)->valueToText(title, 0, &title.defaultValues.getData(), test::kNormal,
                                                     defaultOf(title))),
              "Init");
}

TEST_F(ConverterKindsTest, HostTextsOfTheDefaults) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"cutoff", "1.00k"}, {"makeup", "-6.0"}, {"ratio", "4.0:1"},  {"attack", "10.0"},
        {"mix", "50.0"},     {"width", "1.00"},  {"detector", "RMS"}, {"knee", "6.50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CAudioParamInfo& info = param(c.name);
        const CAudioParamConverter* cvt = info.getConverter(0);
        ASSERT_NE(cvt, nullptr);
        EXPECT_EQ(str(cvt->valueToText(info, 0, nullptr, test::kShort, defaultOf(info))), c.text);
        // The host's way back: text, plain value, normalized position and back.
        bool ok = false;
        const double plain = cvt->textToValue(info, 0, c.text, &ok);
        ASSERT_TRUE(ok);
        const double x = cvt->plainToNormalized(info, 0, plain);
        EXPECT_GE(x, -1e-12);
        EXPECT_LE(x, 1.0 + 1e-12);
        EXPECT_EQ(str(cvt->valueToText(info, 0, nullptr, test::kShort, cvt->normalizedToPlain(info, 0, x))), c.text);
    }
    const CAudioParamInfo& mix = param("mix");
    EXPECT_EQ(str(mix.getConverter(0)->valueToText(mix, 0, nullptr, test::kShort, 1.0)), "Dry");
}

}  // namespace
}  // namespace qor
