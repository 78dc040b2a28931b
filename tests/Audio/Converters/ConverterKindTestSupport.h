#pragma once
// Helpers of the converter-kind tests: the nine "audio:cvt-" creators, a
// fixture with a scratch shared root and a parameter information to convert
// against, and the row types of the text tables.
#include <cstdint>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/ParamTestSupport.h"

namespace qor::test {

// Registers the nine converter kinds under their tags, once per process.
void registerConverterKinds();

// Text forms by name, for the tables.
constexpr std::int32_t kNormal = CAudioParamConverter::kTextNormal;
constexpr std::int32_t kCompact = CAudioParamConverter::kTextCompact;
constexpr std::int32_t kShort = CAudioParamConverter::kTextShort;
constexpr std::int32_t kPrecise = CAudioParamConverter::kTextPrecise;
// Callers outside the four forms pass these; they format as normal.
constexpr std::int32_t kOther = -1;

const char* formName(std::int32_t form);

// One row of a formatting table.
struct CFormatCase {
    double value;
    std::int32_t form;
    const char* text;
};

// One row of a reading table: `ok` false rows check only that the text is
// refused (and, for textToValue, that the lower bound comes back).
struct CReadCase {
    const char* text;
    bool ok;
    double value;
};

class CConverterKindTest : public ::testing::Test {
protected:
    CConverterKindTest();

    // A converter of `tag` under the scratch root, initialised with `attrs`;
    // an init error goes to `error` (null: it must succeed).
    template <class T>
    T* make(const char* tag, const CAttrList& attrs, CError** error = nullptr) {
        return dynamic_cast<T*>(makeObject(tag, attrs, error));
    }
    CObject* makeObject(const char* tag, const CAttrList& attrs, CError** error);

    // The first line of a failed init ("" on success).
    std::string initMessage(const char* tag, const CAttrList& attrs);

    // Checks a formatting table against `cvt` and the fixture's `info`.
    void expectTexts(const CAudioParamConverter& cvt, const CFormatCase* cases, std::size_t count);
    template <std::size_t N>
    void expectTexts(const CAudioParamConverter& cvt, const CFormatCase (&cases)[N]) {
        expectTexts(cvt, cases, N);
    }
    // Checks textToValue (clamped, lower bound on failure) with a relative
    // tolerance, in 8-bit and 32-bit text.
    void expectReads(const CAudioParamConverter& cvt, const CReadCase* cases, std::size_t count);
    template <std::size_t N>
    void expectReads(const CAudioParamConverter& cvt, const CReadCase (&cases)[N]) {
        expectReads(cvt, cases, N);
    }

    // Texts of `values` in each of `forms` read back to values that show the
    // same text again.
    void expectStableTexts(const CAudioParamConverter& cvt, std::initializer_list<double> values,
                           std::initializer_list<std::int32_t> forms = {kNormal, kCompact, kShort, kPrecise});

    // The converter component 0 of `info` with bounds lo..hi.
    void bounds(double lo, double hi, CAudioParamConverter* cvt = nullptr);

    CConverterRootScope scope;
    CAudioParamInfo info;
    int serial = 0;
};

}  // namespace qor::test
