/*
 * Checks the ruler area inside a small parsed window: its caption list, the way init names the
 * label colour in a colour set, and the pass that prepares captions for drawing. Each test loads
 * its own tree through loadTree(), finds the area by path with areaAt() and then works on the live
 * object. The area owns its captions, so the tests hold plain pointers only, and texts() folds the
 * list into one string that shows both content and order.
 */
#include "UI/Controls/CRulerArea.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "UI/CCaptionText.h"
#include "UI/CViewColorSet.h"
#include "UI/TextTestSupport.h"
#include "UI/ViewTreeTestSupport.h"

namespace qor {
namespace {

using test::CViewTree;

std::unique_ptr<CViewTree> loadTree(const std::string& body) {
    // The creator has to be known before the tree is built, because the tag in the body is turned
    // into a view through it. The lambda loads the text resources and turns an error there into a
    // test failure.
    test::registerCreator("ui:ruler-area", &CRulerArea::create, &CView::initHandlerTable);
    auto tree = std::make_unique<CViewTree>(test::windowXml(body, "width=\"200\" height=\"100\""), nullptr,
                                            [] { EXPECT_EQ(test::loadTextResources(), ""); });
    EXPECT_EQ(tree->loadText(), "");
    return tree;
}

CRulerArea* areaAt(CViewTree& tree, const char* path) { return dynamic_cast<CRulerArea*>(tree.root->findObject(path)); }

std::string texts(const CRulerArea& area) {
    std::string out;
    for (std::int32_t i = 0; i < area.captionCount(); ++i) {
        // The separator goes in front of every caption but the first, so an empty list gives an
        // empty string and an empty caption in the middle shows up as two blanks in a row.
        out += (i ? " " : "") + std::string(area.getCaption(i)->text.narrowCopy().c_str());
    }
    return out;
}

TEST(CRulerArea, CaptionsAreAppendedRemovedByIndexAndOwnedByTheArea) {
    auto tree = loadTree(R"(<ui:ruler-area name="labels" text-color="/White"/>)");
    CRulerArea* area = areaAt(*tree, "win.labels");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->captionCount(), 0);
    // Past the inline room of eight, so the list has to move its pointers.
    for (int i = 0; i < 11; ++i) {
        CCaptionText* caption = area->appendCaption();
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->owner, area) << "captions draw into the area";
        EXPECT_EQ(caption->textColour, 0) << "the label colour is slot 0";
        caption->text = CString(std::to_string(i).c_str());
    }
    EXPECT_EQ(texts(*area), "0 1 2 3 4 5 6 7 8 9 10");

    struct Case {
        std::int32_t index;
        const char* left;
    };
    // The removals build on one another: once 0 is gone, index 4 holds "5"; with nine left, index
    // 8 is the last one, "10"; the same index then meets eight captions and must change nothing.
    const Case cases[] = {
        {0, "1 2 3 4 5 6 7 8 9 10"},
        {4, "1 2 3 4 6 7 8 9 10"},
        {8, "1 2 3 4 6 7 8 9"},
        {8, "1 2 3 4 6 7 8 9"},  // past the end: nothing
        {-1, "1 2 3 4 6 7 8 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        area->removeCaption(c.index);
        EXPECT_EQ(texts(*area), c.left);
    }
    EXPECT_EQ(area->getCaption(-1), nullptr);
    EXPECT_EQ(area->getCaption(8), nullptr);
}

TEST(CRulerArea, InitNamesTheLabelColourAndLeavesAnEqualNameClean) {
    auto tree = loadTree(R"(<ui:ruler-area name="first" text-color="/Red"/>)");
    CRulerArea* first = areaAt(*tree, "win.first");
    ASSERT_NE(first, nullptr);
    CViewColorSet* colors = first->getColorSet();
    ASSERT_NE(colors, nullptr);
    ASSERT_GE(colors->slotNames.count(), 1);
    EXPECT_EQ(std::string(colors->slotNames[0]->narrowCopy().c_str()), "/Red");

    // Later areas share the first one's set, so what their init does to it shows.
    struct Case {
        const char* name;
        const char* textColor;
        bool dirty;
    };
    // "same" asks for the name that slot 0 already holds and must not mark the set. "other"
    // replaces it with "/Blue", which renames the colour for the first area as well, since both
    // use one set.
    const Case cases[] = {{"same", "/Red", false}, {"other", "/Blue", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        colors->dirty = false;
        CAttrMap attrs;
        attrs.setString("shared-color", CString("^.first"));
        attrs.setString("text-color", CString(c.textColor));
        CRulerArea* area = nullptr;
        CError* error = first->getParentCView()->createChild(area, CString("ui:ruler-area"), CString(c.name), false,
                                                             nullptr, &attrs);
        ASSERT_EQ(error, nullptr) << CError::getText(error).c_str();
        EXPECT_EQ(colors->dirty, c.dirty);
        EXPECT_EQ(std::string(colors->slotNames[0]->narrowCopy().c_str()), c.textColor);
    }
    colors->dirty = false;
    ASSERT_EQ(tree->set("win.first", "text-color", "/Gold"), "");
    EXPECT_FALSE(colors->dirty) << "the attribute is read by init only";
}

TEST(CRulerArea, PrepareStopsAtTheFirstCaptionWithoutAFont) {
    auto tree = loadTree(R"(<ui:ruler-area name="labels" text-color="/White"/>)");
    CRulerArea* area = areaAt(*tree, "win.labels");
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->prepare()) << "no captions";

    CFontObject* font = test::textFont();
    ASSERT_NE(font, nullptr);
    const char* words[] = {"ab", "cde", "fg"};
    for (const char* word : words) {
        CCaptionText* caption = area->appendCaption();
        caption->text = CString(word);
        caption->fontObject = font;
        caption->boxWidth = 40;
        caption->boxHeight = 12;
    }
    // Captions are prepared in list order: "ab" gets its two placements, one for each character,
    // "cde" fails for want of a font, and "fg" stays at zero.
    area->getCaption(1)->fontObject = nullptr;
    EXPECT_FALSE(area->prepare());
    EXPECT_EQ(area->getCaption(0)->placements.count, 2) << "laid out before the failing caption";
    EXPECT_EQ(area->getCaption(2)->placements.count, 0) << "not reached";

    area->getCaption(1)->fontObject = font;
    EXPECT_TRUE(area->prepare());
    EXPECT_EQ(area->getCaption(1)->placements.count, 3);
    EXPECT_EQ(area->getCaption(2)->placements.count, 2);
}

}  // namespace
}  // namespace qor
