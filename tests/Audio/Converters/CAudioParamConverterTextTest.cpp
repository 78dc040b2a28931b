#include "Audio/Converters/CAudioParamConverterText.h"

#include <gtest/gtest.h>

#include "Audio/CAudioParamData.h"
#include "Audio/Converters/ConverterKindTestSupport.h"
#include "Core/CByteBuffer.h"

namespace qor {
namespace {

using test::str;

class CAudioParamConverterTextTest : public test::CConverterKindTest {};

TEST_F(CAudioParamConverterTextTest, ShowsTheTextItemTheValueIndexes) {
    auto* cvt = make<CAudioParamConverterText>("audio:cvt-text", {});
    bounds(0, CAudioParamInfo::kItemRangeMax, cvt);
    CAudioParamData data;
    const std::int32_t hello = data.addString("hello");
    CByteBuffer bytes;
    bytes.alloc(3);
    const std::int32_t raw = data.addRaw(bytes);
    CString wideText("wide");
    wideText.appendCodePoint(0x263A);
    const std::int32_t wide = data.addString(wideText);

    const struct {
        const char* label;
        double value;
        const CAudioParamData* data;
        const char* text;
    } cases[] = {
        {"item", static_cast<double>(hello), &data, "hello"},
        {"rounded to the item", hello + 0.4, &data, "hello"},
        {"raw item", static_cast<double>(raw), &data, ""},
        {"no such item", 99.0, &data, ""},
        {"index 0", 0.0, &data, ""},
        {"negative", -1.0, &data, ""},
        {"no data set", static_cast<double>(hello), nullptr, ""},
        {"beyond 32 bits", 1e12, &data, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const std::int32_t form : {test::kNormal, test::kCompact, test::kShort, test::kPrecise}) {
            EXPECT_EQ(str(cvt->valueToText(info, 0, c.data, form, c.value)), c.text) << test::formName(form);
        }
    }
    EXPECT_TRUE(cvt->valueToText(info, 0, &data, test::kNormal, wide).equals(wideText));
}

TEST_F(CAudioParamConverterTextTest, AnyTextReadsAsZero) {
    auto* cvt = make<CAudioParamConverterText>("audio:cvt-text", {});
    bounds(5, 10, cvt);
    for (const char* text : {"", "hello", "12", "-3"}) {
        SCOPED_TRACE(text);
        bool ok = false;
        EXPECT_EQ(cvt->textToValue(info, 0, text, &ok), 0.0);
        EXPECT_TRUE(ok);
        ok = false;
        EXPECT_EQ(cvt->parseValue(info, 0, text, &ok), 0.0);
        EXPECT_TRUE(ok);
        EXPECT_EQ(cvt->textToValue(info, 0, text, nullptr), 0.0);
    }
}

}  // namespace
}  // namespace qor
