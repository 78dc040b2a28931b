// Golden images of the product's editor, rendered headless from the
// instance in this program fed a fixed signal on a virtual clock.
#include <string>

#include <gtest/gtest.h>

#include "ProductEditorHeadlessSupport.h"

namespace qor {
namespace {

class EditorGoldenAtScale : public test::CHeadlessEditorFixture,
                            public ::testing::WithParamInterface<const char*> {};

// At defaults with silence.
TEST_P(EditorGoldenAtScale, Silence) {
    const std::string scale = GetParam();
    const std::string suffix = "-s" + scale.substr(0, scale.find(".0") == 1 ? 1 : std::string::npos);
    ASSERT_NO_FATAL_FAILURE(openHeadless(scale.c_str()));
    ASSERT_EQ(frame(), "");
    expectGolden("editor-silence" + suffix);
    EXPECT_EQ(faults(), "");
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorGoldenAtScale, ::testing::Values("1.0", "1.5", "2.0"));

}  // namespace
}  // namespace qor
