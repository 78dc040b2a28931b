#include "UI/Resources/CFontObject.h"

#include <gtest/gtest.h>

#include <string>

#include "Audio/ParamTestSupport.h"
#include "Other/CFont.h"
#include "UI/Resources/ResourceTestSupport.h"

namespace qor {
namespace {

std::string style(const char* name, const std::string& file) {
    return std::string("<test:plain name=\"") + name + "\" is-font-style=\"1\" file=\"" + file + "\"/>";
}

struct Loaded {
    CError* error;
    CFontObject* font;
};

Loaded loadFont(test::CResourceRootScope& scope, const std::string& children) {
    CError* error = test::loadDocument(scope.root, "<document><font name=\"fonts\">" + children + "</font></document>");
    return {error, dynamic_cast<CFontObject*>(scope.root->findChild("fonts"))};
}

TEST(CFontObject, LoadsEachStyleChildIntoItsSlot) {
    test::CResourceRootScope scope;
    const std::string a = test::registerBytes(test::smallFont(10));
    const std::string b = test::registerBytes(test::smallFont(20));
    const std::string c = test::registerBytes(test::smallFont(30));
    // The second "regular" replaces the first; a child without the flag is ignored.
    auto [error, font] = loadFont(scope, style("bold-italic", a) + style("regular", b) + style("regular", c) +
                                             "<test:plain name=\"italic\" file=\"" + a + "\"/>");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->fontStyles.count, 5);
    EXPECT_EQ(font->getStyle(CFontObject::kBold), nullptr);
    EXPECT_EQ(font->getStyle(CFontObject::kItalic), nullptr);
    EXPECT_EQ(font->getStyle(CFontObject::kSuperscript), nullptr);
    ASSERT_NE(font->getStyle(CFontObject::kBoldItalic), nullptr);
    EXPECT_EQ(font->getStyle(CFontObject::kBoldItalic)->ascent, 10.0);
    ASSERT_NE(font->getStyle(CFontObject::kRegular), nullptr);
    EXPECT_EQ(font->getStyle(CFontObject::kRegular)->ascent, 30.0);
    EXPECT_NE(font->getStyle(CFontObject::kRegular)->getGlyph(65), nullptr);
}

TEST(CFontObject, NoStyleChildrenGiveFiveEmptySlots) {
    test::CResourceRootScope scope;
    auto [error, font] = loadFont(scope, "");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    ASSERT_EQ(font->fontStyles.count, 5);
    for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(font->getStyle(i), nullptr);
}

TEST(CFontObject, UnknownStylesAndMissingFilesFail) {
    struct Case {
        const char* what;
        std::string children;
        const char* message;
    };
    const std::string ok = test::registerBytes(test::smallFont(1));
    const Case cases[] = {
        {"letter case", style("Regular", ok), "Unknown font style 'Regular'."},
        {"trailing blank", style("bold ", ok), "Unknown font style 'bold '."},
        {"empty file", style("italic", ""), ""},
        {"missing resource", style("italic", "no-such-font-file.fnt"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::CResourceRootScope scope;
        auto [error, font] = loadFont(scope, style("bold", ok) + c.children + style("regular", ok));
        (void)font;  // the loader drops an object whose initialisation failed
        ASSERT_NE(error, nullptr);
        const std::vector<std::string> lines = test::takeLines(error);
        if (c.message[0]) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], c.message);
        }
        bool named = false;
        for (const std::string& line : lines) named |= line.find("fonts") != std::string::npos;
        EXPECT_TRUE(named) << "no line names the font object";
    }
}

}  // namespace
}  // namespace qor
