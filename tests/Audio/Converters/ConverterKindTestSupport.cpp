#include "Audio/Converters/ConverterKindTestSupport.h"

#include <cmath>
#include <mutex>

#include "Audio/Converters/CAudioParamConverterBW.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterRatio.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"

namespace qor::test {

namespace {

CString widened(const char* text) {
    CString wide(text);
    wide.widen(wide.length());
    return wide;
}

bool near(double a, double b) {
    if (a == b) return true;
    return std::fabs(a - b) <= 1e-12 * std::fmax(std::fabs(a), std::fabs(b));
}

}  // namespace

void registerConverterKinds() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerParamCreators();
        test::registerCreator("audio:cvt-bw", &CAudioParamConverterBW::create, &CObject::initHandlerTable);
        test::registerCreator("audio:cvt-enum", &CAudioParamConverterEnum::create, &CAudioParamConverterEnum::initHandlerTable);
        test::registerCreator("audio:cvt-freq", &CAudioParamConverterFreq::create, &CObject::initHandlerTable);
        test::registerCreator("audio:cvt-gain", &CAudioParamConverterGain::create, &CObject::initHandlerTable);
        test::registerCreator("audio:cvt-percent", &CAudioParamConverterPercent::create, &CObject::initHandlerTable);
        test::registerCreator("audio:cvt-ratio", &CAudioParamConverterRatio::create, &CObject::initHandlerTable);
        test::registerCreator("audio:cvt-real", &CAudioParamConverterReal::create, &CObject::initHandlerTable);
        test::registerCreator("audio:cvt-text", &CAudioParamConverterText::create, &CObject::initHandlerTable);
        test::registerCreator("audio:cvt-time", &CAudioParamConverterTime::create, &CObject::initHandlerTable);
    });
}

const char* formName(std::int32_t form) {
    switch (form) {
        case kNormal: return "normal";
        case kCompact: return "compact";
        case kShort: return "short";
        case kPrecise: return "precise";
        default: return "other";
    }
}

CConverterKindTest::CConverterKindTest() { registerConverterKinds(); }

CObject* CConverterKindTest::makeObject(const char* tag, const CAttrList& attrs, CError** error) {
    CObject* object = nullptr;
    const std::string name = "kind" + std::to_string(++serial);
    CError* result = buildObject(scope.root, tag, name.c_str(), attrs, object);
    if (error) {
        *error = result;
    } else {
        EXPECT_EQ(result, nullptr) << takeMessage(result);
    }
    return object;
}

std::string CConverterKindTest::initMessage(const char* tag, const CAttrList& attrs) {
    CError* error = nullptr;
    makeObject(tag, attrs, &error);
    return takeMessage(error);
}

void CConverterKindTest::expectTexts(const CAudioParamConverter& cvt, const CFormatCase* cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const CFormatCase& c = cases[i];
        SCOPED_TRACE(std::string("value ") + std::to_string(c.value) + ", " + formName(c.form));
        EXPECT_EQ(str(cvt.valueToText(info, 0, nullptr, c.form, c.value)), c.text);
    }
}

void CConverterKindTest::expectReads(const CAudioParamConverter& cvt, const CReadCase* cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const CReadCase& c = cases[i];
        for (const bool wide : {false, true}) {
            SCOPED_TRACE(std::string("'") + c.text + (wide ? "' (32-bit)" : "'"));
            const CString text = wide ? widened(c.text) : CString(c.text);
            bool ok = !c.ok;
            const double v = cvt.textToValue(info, 0, text, &ok);
            EXPECT_EQ(ok, c.ok);
            const double expected = c.ok ? c.value : CAudioParamConverter::lowerBound(info, 0);
            EXPECT_TRUE(near(v, expected)) << v << " != " << expected;
            // A null flag is allowed.
            EXPECT_TRUE(near(cvt.textToValue(info, 0, text, nullptr), expected));
        }
    }
}

void CConverterKindTest::expectStableTexts(const CAudioParamConverter& cvt, std::initializer_list<double> values,
                                           std::initializer_list<std::int32_t> forms) {
    for (const double value : values) {
        for (const std::int32_t form : forms) {
            SCOPED_TRACE(std::string("value ") + std::to_string(value) + ", " + formName(form));
            const CString text = cvt.valueToText(info, 0, nullptr, form, value);
            bool ok = false;
            const double back = cvt.textToValue(info, 0, text, &ok);
            ASSERT_TRUE(ok) << str(text);
            EXPECT_EQ(str(cvt.valueToText(info, 0, nullptr, form, back)), str(text));
        }
    }
}

void CConverterKindTest::bounds(double lo, double hi, CAudioParamConverter* cvt) { setBounds(info, {{lo, hi}}, cvt); }

}  // namespace qor::test
