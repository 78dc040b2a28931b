#include "UI/CColorSwatch.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "ViewTreeTestSupport.h"

namespace qor {
namespace {

void registerSwatch() {
    static std::once_flag once;
    std::call_once(once, [] { test::registerCreator("ui:color-swatch", &CColorSwatch::create, &CObject::initHandlerTable); });
}

std::string swatchXml(const std::string& children) {
    return "<document><test:group name=\"ui\"><ui:color-swatch name=\"swatch\">" + children +
           "</ui:color-swatch></test:group></document>";
}

TEST(CColorSwatch, ColourChildrenFillTheTableByIndex) {
    registerSwatch();
    test::CViewTree tree(swatchXml(
        "<test:group name=\"a\" is-color=\"true\" index=\"3\" color=\"knob.red\"/>"
        "<test:group name=\"b\" is-color=\"true\" index=\"3\" color=\"knob.blue\"/>"
        "<test:group name=\"c\" is-color=\"true\" color=\"#808080\"/>"
        "<test:group name=\"d\" is-color=\"false\" index=\"5\" color=\"never\"/>"
        "<test:group name=\"e\" index=\"6\" color=\"never\"/>"
        "<test:group name=\"f\" is-color=\"true\" index=\"seven\" color=\"spectrum.0\"/>"
        "<test:group name=\"g\" is-color=\"true\" index=\"-2\"/>"));
    ASSERT_EQ(tree.loadText(), "");
    auto* swatch = dynamic_cast<CColorSwatch*>(tree.root->findObject("ui.swatch"));
    ASSERT_NE(swatch, nullptr);

    struct Case {
        std::int32_t index;
        const char* color;
        const char* why;
    };
    const Case cases[] = {
        {3, "knob.blue", "a repeated index keeps the later child's colour"},
        // "c" without an index and "f" with one that is no number both go to 0; "f" comes later.
        {0, "spectrum.0", "a missing or unreadable index is 0"},
        {5, "", "\"is-color\" false adds nothing"},
        {6, "", "without \"is-color\" nothing is added"},
        {-2, "", "a colour child without \"color\" stores the empty text"},
        {42, "", "an index no child gave"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_STREQ(swatch->getColor(c.index).c_str(), c.color);
    }
    EXPECT_EQ(swatch->colors.count(), 3);
}

TEST(CColorSwatch, ChildrenAddedAfterLoadingChangeNothing) {
    registerSwatch();
    test::CViewTree tree(swatchXml("<test:group name=\"a\" is-color=\"true\" index=\"1\" color=\"first\"/>"));
    ASSERT_EQ(tree.loadText(), "");
    auto* swatch = dynamic_cast<CColorSwatch*>(tree.root->findObject("ui.swatch"));
    ASSERT_NE(swatch, nullptr);
    CError* error = tree.root->findObject("ui.swatch.a")->setAttribute("color", "second", true);
    EXPECT_EQ(error, nullptr);
    CError::destroy(error);
    EXPECT_STREQ(swatch->getColor(1).c_str(), "first");
}

}  // namespace
}  // namespace qor
