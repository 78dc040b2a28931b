#include "Audio/CAudioParamDef.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamInfo.h"
#include "Audio/ParamTestSupport.h"

namespace qor {
namespace {

using test::names;
using test::str;

class CAudioParamDefTest : public ::testing::Test {
protected:
    // The definition's first error line ("" on success).
    std::string initError(const test::CAttrList& attrs, CAudioParamDef** out = nullptr) {
        CError* error = nullptr;
        CAudioParamDef* def = test::makeDef("def", attrs, &error);
        if (out) *out = def;
        return test::takeMessage(error);
    }

    CAudioParamDef* parsed(const test::CAttrList& attrs) {
        CAudioParamDef* def = nullptr;
        const std::string error = initError(attrs, &def);
        EXPECT_EQ(error, "");
        return def;
    }

    test::CConverterRootScope scope;
};

TEST_F(CAudioParamDefTest, LayoutAndFlagErrorsAreReportedFirst) {
    const struct {
        const char* label;
        test::CAttrList attrs;
        const char* message;
    } cases[] = {
        {"no element size", {{"converter", "cvt.lin"}}, "Invalid element size  specified."},
        {"element size 0", {{"element-size", "0"}}, "Invalid element size 0 specified."},
        {"element size -2", {{"element-size", "-2"}}, "Invalid element size -2 specified."},
        {"raw pair", {{"element-size", "2"}, {"data-type", "raw"}}, "Invalid element size 2 for non-float data specified."},
        {"string triple",
         {{"element-size", "3"}, {"data-type", "string"}},
         "Invalid element size 3 for non-float data specified."},
        {"missing converter2",
         {{"element-size", "3"}, {"converter", "cvt.lin"}, {"converter3", "cvt.lin"}},
         "Audio parameter converter '' not found."},
        {"converter of another class",
         {{"element-size", "1"}, {"converter", "cvt.other"}},
         "Audio parameter converter 'cvt.other' not found."},
        {"too few minima",
         {{"element-size", "2"}, {"converter", "cvt.lin"}, {"converter2", "cvt.lin"}, {"min-values", "0"},
          {"max-values", "1 1"}},
         "Not enough minimum values defined 1 (should be 2)."},
        {"too few maxima",
         {{"element-size", "2"}, {"converter", "cvt.lin"}, {"converter2", "cvt.lin"}, {"min-values", "0  0"},
          {"max-values", "1"}},
         "Not enough maximum values defined 1 (should be 2)."},
        {"zero range in component 1",
         {{"element-size", "2"}, {"converter", "cvt.lin"}, {"converter2", "cvt.lin"}, {"min-values", "0 0 7"},
          {"max-values", "1 0"}},
         "Zero default min-max values difference detected in element 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(initError(c.attrs), c.message);
    }
}

TEST_F(CAudioParamDefTest, ErrorsCarryTheDefinitionsLocation) {
    CError* error = nullptr;
    test::makeDef("gain", {{"element-size", "1"}, {"converter", "nowhere"}}, &error);
    const std::vector<std::string> lines = test::takeLines(error);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Audio parameter converter 'nowhere' not found.");
    EXPECT_NE(lines[1].find("Audio/CAudioParamInfo"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].find("//"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("Audio/CAudioParamDef"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("// gain"), std::string::npos) << lines[2];
}

TEST_F(CAudioParamDefTest, DataTypeWordsSelectTheDataType) {
    const struct {
        const char* word;
        std::int32_t type;
    } cases[] = {{"string", 1}, {"raw", 2}, {"float", 0}, {"String", 0}, {"double", 0}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        CAudioParamDef* def = parsed({{"element-size", "1"}, {"data-type", c.word}, {"converter", "cvt.lin"},
                                      {"min-values", "0"}, {"max-values", "5"}, {"def-values", "1"}});
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->getInfo().dataType, c.type);
    }
}

TEST_F(CAudioParamDefTest, PersistenceAndStorabilityImplyGlobal) {
    const struct {
        const char* label;
        test::CAttrList flags;
        bool global, storable, persistent;
    } cases[] = {
        {"none", {}, false, false, false},
        {"global", {{"is-global", "true"}}, true, false, false},
        {"storable", {{"is-storable", "true"}, {"is-global", "false"}}, true, true, false},
        {"persistent", {{"is-persistent", "true"}, {"is-storable", "true"}, {"is-global", "false"}}, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::CAttrList attrs = {{"element-size", "1"}, {"converter", "cvt.lin"}, {"min-values", "0"},
                                 {"max-values", "1"},   {"def-values", "0.5"}};
        attrs.insert(attrs.end(), c.flags.begin(), c.flags.end());
        CAudioParamDef* def = parsed(attrs);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->getInfo().isGlobal, c.global);
        EXPECT_EQ(def->getInfo().isStorable, c.storable);
        EXPECT_EQ(def->getInfo().isPersistent, c.persistent);
    }
}

TEST_F(CAudioParamDefTest, EveryComponentGetsItsConverterAndBounds) {
    CAudioParamDef* def = parsed({{"element-size", "3"},
                                  {"converter", "cvt.lin"},
                                  {"converter2", "cvt.log"},
                                  {"converter3", "cvt.round"},
                                  {"min-values", "0 20 10 99"},
                                  {"max-values", "1  20000 0"},
                                  {"def-values", "0.5 100 3"},
                                  {"visual-name", "Band"},
                                  {"param-registry", "plugin.reg"},
                                  {"is-single-group", "true"}});
    ASSERT_NE(def, nullptr);
    const CAudioParamInfo& info = def->getInfo();
    EXPECT_EQ(info.elementSize, 3);
    EXPECT_EQ(info.getConverter(0), scope.root->findObject("cvt.lin"));
    EXPECT_EQ(info.getConverter(1), scope.root->findObject("cvt.log"));
    EXPECT_EQ(info.getConverter(2), scope.root->findObject("cvt.round"));
    EXPECT_EQ(names(info.converterNames), (std::vector<std::string>{"cvt.lin", "cvt.log", "cvt.round"}));
    ASSERT_EQ(info.minValues.count, 3);
    ASSERT_EQ(info.maxValues.count, 3);
    EXPECT_EQ(info.minValues[1], 20.0);
    EXPECT_EQ(info.maxValues[1], 20000.0);
    // A reversed range is kept as it is.
    EXPECT_EQ(info.minValues[2], 10.0);
    EXPECT_EQ(info.maxValues[2], 0.0);
    EXPECT_EQ(str(info.visualName), "Band");
    EXPECT_EQ(str(info.fullName), "def");
    EXPECT_EQ(str(info.registryPath), "plugin.reg");
    EXPECT_TRUE(info.isSingleGroup);
    EXPECT_FALSE(info.isSingleElement);
    ASSERT_EQ(info.defaultValues.getGroupCount(), 1);
    EXPECT_EQ(info.defaultValues.getValue(0, 0, 2), 3.0);
}

TEST_F(CAudioParamDefTest, ItemParametersSpanTheItemRangeWithoutReadingBounds) {
    for (const char* type : {"string", "raw"}) {
        SCOPED_TRACE(type);
        CAudioParamDef* def = parsed({{"element-size", "1"}, {"data-type", type}, {"converter", "cvt.lin"},
                                      {"min-values", "nonsense"}, {"def-values", "x,y"}});
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->getInfo().getMinValue(0), 0.0);
        EXPECT_EQ(def->getInfo().getMaxValue(0), 8388608.0);
    }
}

TEST_F(CAudioParamDefTest, StateNamesSplitIntoNamesAndShortNames) {
    const struct {
        const char* text;
        std::vector<std::string> names;
        std::vector<std::string> shorts;
    } cases[] = {
        {"Low|Lo;Medium;High|H", {"Low", "Medium", "High"}, {"Lo", "Medium", "H"}},
        {"Root Mean Square", {"Root Mean Square"}, {"Root Me"}},
        {" Peak | Pk ;;Off", {"Peak", "Off"}, {"Pk", "Off"}},
        {"A|Abbreviated name|ignored", {"A"}, {"Abbrevi"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CAudioParamDef* def = parsed({{"element-size", "1"}, {"converter", "cvt.round"}, {"min-values", "0"},
                                      {"max-values", "2"}, {"def-values", "0"}, {"state-names", c.text}});
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(names(def->getInfo().stateNames), c.names);
        EXPECT_EQ(names(def->getInfo().shortStateNames), c.shorts);
    }
}

TEST_F(CAudioParamDefTest, SwitchValuesNeedEveryPieceToBeANumber) {
    const struct {
        const char* values;
        const char* names;
        std::vector<double> parsed;
        std::vector<std::string> switchNames;
    } cases[] = {
        {"0", "Off", {0.0}, {"Off"}},
        {"1,x,3", "A,B,C", {}, {}},
        {"20,,20000", "Min", {20.0, 20000.0}, {"Min", ""}},
        {"-1.5e1", "Neg,Extra", {-15.0}, {"Neg", "Extra"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        CAudioParamDef* def = parsed({{"element-size", "1"}, {"converter", "cvt.lin"}, {"min-values", "0"},
                                      {"max-values", "1"}, {"def-values", "0"}, {"switch-values", c.values},
                                      {"switch-names", c.names}});
        ASSERT_NE(def, nullptr);
        const CAudioParamInfo& info = def->getInfo();
        std::vector<double> values(info.switchValues.array.data, info.switchValues.array.data + info.switchValues.count);
        EXPECT_EQ(values, c.parsed);
        EXPECT_EQ(names(info.switchNames), c.switchNames);
    }
}

TEST_F(CAudioParamDefTest, DefaultValuesAreParsedWithTheDefinitionsLayout) {
    CAudioParamDef* def = parsed({{"element-size", "2"},
                                  {"converter", "cvt.lin"},
                                  {"converter2", "cvt.lin"},
                                  {"min-values", "0 0"},
                                  {"max-values", "10 10"},
                                  {"def-values", "1 2,3 4;5 6"}});
    ASSERT_NE(def, nullptr);
    const CAudioParamStorage& defaults = def->getInfo().defaultValues;
    EXPECT_EQ(defaults.getElementSize(), 2);
    ASSERT_EQ(defaults.getGroupCount(), 2);
    EXPECT_EQ(defaults.getElementCount(0), 2);
    EXPECT_EQ(defaults.getValue(1, 0, 1), 6.0);
    EXPECT_EQ(defaults.getDefaultCount(), 4);

    // Default texts are clamped into the bounds by the converter.
    CAudioParamDef* clamped = test::makeDef("clamped", {{"element-size", "1"}, {"converter", "cvt.lin"},
                                                        {"min-values", "0"}, {"max-values", "10"},
                                                        {"def-values", "12"}});
    ASSERT_NE(clamped, nullptr);
    EXPECT_EQ(clamped->getInfo().defaultValues.getValue(0, 0), 10.0);
}

TEST_F(CAudioParamDefTest, DefinitionsLoadFromACompiledDocument) {
    CError* error = test::loadDocument(scope.root, R"(<document>
  <test:plain name="units">
    <test:cvt-linear name="fraction" label="%"/>
    <test:cvt-log name="freq" scale-power="2"/>
  </test:plain>
  <test:plain name="mod">
    <audio:param name="mix" element-size="1" converter="units.fraction" min-values="0" max-values="1"
                 def-values="0.5" is-storable="true" visual-name="Mix"/>
    <audio:param name="band" element-size="2" converter="units.freq" converter2="units.fraction"
                 min-values="20 0" max-values="20000 1" def-values="100 0.5,1000 1;50 0"
                 state-names="Low|Lo;High" switch-values="20" switch-names="Off"/>
  </test:plain>
</document>)");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);

    auto* mix = dynamic_cast<CAudioParamDef*>(scope.root->findObject("mod.mix"));
    auto* band = dynamic_cast<CAudioParamDef*>(scope.root->findObject("mod.band"));
    ASSERT_NE(mix, nullptr);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(str(mix->getInfo().fullName), "mod.mix");
    EXPECT_EQ(str(mix->getInfo().visualName), "Mix");
    EXPECT_TRUE(mix->getInfo().isStorable);
    EXPECT_EQ(mix->getInfo().defaultValues.getValue(0, 0), 0.5);

    const CAudioParamInfo& info = band->getInfo();
    auto* freq = dynamic_cast<CAudioParamConverterLog*>(scope.root->findObject("units.freq"));
    ASSERT_NE(freq, nullptr);
    EXPECT_EQ(freq->getScalePower(), 2.0);
    EXPECT_EQ(info.getConverter(0), freq);
    EXPECT_EQ(str(info.getConverter(1)->getLabel()), "%");
    EXPECT_EQ(info.getMaxValue(0), 20000.0);
    EXPECT_EQ(info.defaultValues.getGroupCount(), 2);
    EXPECT_EQ(info.defaultValues.getValue(0, 1, 0), 1000.0);
    EXPECT_EQ(names(info.shortStateNames), (std::vector<std::string>{"Lo", "High"}));
    CString name;
    EXPECT_TRUE(info.findSwitchName(20.05, name));
    EXPECT_EQ(str(name), "Off");
}

TEST_F(CAudioParamDefTest, DocumentWithABrokenDefinitionFailsWithItsMessage) {
    CError* error = test::loadDocument(scope.root, R"(<document>
  <audio:param name="broken" element-size="2" converter="cvt.lin" min-values="0 0" max-values="1 1"
               def-values="0 0"/>
</document>)");
    const std::vector<std::string> lines = test::takeLines(error);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Audio parameter converter '' not found.");
    bool named = false;
    for (const std::string& line : lines) named = named || line.find("// broken") != std::string::npos;
    EXPECT_TRUE(named);
}

}  // namespace
}  // namespace qor
