/*
 * Picks and sets scales on a selector and checks the stored text, the dropdown's title and mark,
 * and the messages the windows get. openScale builds the scene, select sends one pick and ticks,
 * and the windows write what they hear into one static journal, which SetUp empties so that no
 * test sees lines of the one before. Where a test binds "scale" to the shared attribute, a pick
 * travels through the store and comes back to the selector as its new scale.
 */
#include "UI/Controls/CSelectorScale.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CAppData.h"
#include "Core/CSharedAttribute.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/SelectorTestSupport.h"
#include "UI/ViewTreeTestSupport.h"

namespace qor {
namespace {

using test::Lines;

// A window without a window's life that writes down "name:mode stored" for
// each "update-window-scale", with the scale item as stored then ("?" for none).
class CScaleWindow : public test::CTestWindow {
public:
    static CObject* create() { return new CScaleWindow; }
    static void initHandlerTable(CHandlerTable* table) {
        CTestWindow::initHandlerTable(table);
        QOR_EVENT_HANDLER_ARGS(table, "update-window-scale", CScaleWindow, onScale);
    }
    CError* onScale(CAttrMap& args) {
        // The text is read from the store itself under the attribute's data name, not from the
        // attribute's value, so a journal line shows whether the write had reached the store when
        // this pass ran.
        auto* shared = dynamic_cast<CSharedAttribute*>(findObject("ui.scale"));
        const std::string stored =
            shared ? test::str(CAppData::loadString(shared->getStore(), shared->getDataName(), "?")) : "?";
        journal().push_back(test::str(getShortName()) + ":" + std::to_string(args.getInt("mode")) + " " + stored);
        return nullptr;
    }
    // One list serves the windows together, so their lines stand in call order and a test can see
    // that the first pass ends before the second begins.
    static Lines& journal() {
        static Lines lines;
        return lines;
    }
};

class CSelectorScaleTest : public test::CSelectorFixture {
protected:
    void SetUp() override {
        CSelectorFixture::SetUp();
        test::registerCreator("ui:selector-scale", &CSelectorScale::create, &CSelectorScale::initHandlerTable);
        test::registerCreator("test:scale-window", &CScaleWindow::create, &CScaleWindow::initHandlerTable);
        CScaleWindow::journal().clear();
    }

    // The selector "win.sel" over the dropdown "win.dd", with the items
    // 100%;1.0, 150%;1.5 and 125%;1.25, and three windows, "w2" closing.
    CSelectorScale* openScale(const std::string& attrs) {
        // The bare "125" takes index 2 and shifts "125%;1.25" to index 3, so a scale of 1.25 must
        // mark 3.
        openButtons(R"(<ui:button-base name="dd"/>
                       <ui:selector-scale name="sel" dropdown-button-path="win.dd" )" + attrs + R"(>
                         <ui:value-list-manual name="ui-scale-titles">)" +
                        test::manualItems({"100%;1.0", "150%;1.5", "125", "125%;1.25"}) +
                        R"(</ui:value-list-manual></ui:selector-scale>)",
                    R"(<core:shared-attribute name="scale" storage-type="local" data-name="selector-scale" attribute="value" def-value="1.0000"/>
                       <core:shared-attribute name="scale2" storage-type="local" data-name="selector-scale2" attribute="value" def-value="1.0000"/>
                       <test:scale-window name="w1"/><test:scale-window name="w2"/><test:scale-window name="w3"/>)");
        auto* shared = dynamic_cast<CWindowSharedData*>(object("ui.window-shared-data"));
        EXPECT_NE(shared, nullptr);
        if (shared) {
            // "ui.gone" names no object and "ui.w2" is set to closing below; both stand between
            // live windows, so a pass that stopped at either would never reach "w3".
            for (const char* name : {"ui.w1", "ui.w2", "ui.gone", "ui.w3"}) shared->windowList.appendCString(name);
        }
        dynamic_cast<CWindowRenderer*>(object("ui.w2"))->isClosing = true;
        auto* sel = dynamic_cast<CSelectorScale*>(object("win.sel"));
        EXPECT_NE(sel, nullptr);
        return sel;
    }
    // Title and marked index in one text, such as "150% 1", with "-" in place of the index while
    // no item is marked.
    std::string dropdown() {
        CObject* dd = object("win.dd");
        return test::str(dd->getAttrString("title")) + " " +
               (dd->hasAttr("selected-item") ? std::to_string(dd->getAttrInt("selected-item")) : std::string("-"));
    }
    std::string stored() { return test::str(object("ui.scale")->getAttrString("value")); }
    void select(CSelectorScale* sel, const char* text) {
        CAttrMap args;
        args.setString("text", text);
        CError* error = sel->runEvent("select-scale", args);
        // A failed ASSERT leaves only this helper; the calling test goes on and then compares old
        // values.
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        tick();
    }
};

// The rows run on one selector, so a mark carries over to the next row. 1.499 is 149.9 and rounds
// to 150, which marks 1; 133 matches no item and keeps that 1; 0.875 is 87.5, rounds to 88 and
// keeps the 3 left by 1.25.
TEST_F(CSelectorScaleTest, TheTitleIsTheRoundedPercentageAndMarksItsItem) {
    CSelectorScale* sel = openScale("");
    ASSERT_NE(sel, nullptr);
    const struct {
        const char* scale;
        const char* shown;
    } cases[] = {
        {"1.5", "150% 1"},    {"1.499", "150% 1"}, {"1.33", "133% 1"},  // no item: the mark stays
        {"1.25", "125% 3"},   {"0.875", "88% 3"},  {"1", "100% 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        ASSERT_EQ(sel->setAttribute("scale", c.scale, true), nullptr);
        EXPECT_EQ(dropdown(), c.shown);
    }
}

TEST_F(CSelectorScaleTest, APickStoresFourDecimalsBetweenTheWindowPasses) {
    CSelectorScale* sel = openScale(R"(shared-attribute="ui.scale" shared-attribute2="ui.scale2" scale="{*/ui.scale value}")");
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(dropdown(), "100% 0");
    select(sel, "150%;1.5");
    // Mode 1 runs before the write, when the store holds nothing under the data name, and mode 2
    // after it, when the new text can be read.
    EXPECT_EQ(CScaleWindow::journal(), (Lines{"w1:1 ?", "w3:1 ?", "w1:2 1.5000", "w3:2 1.5000"}))
        << "the closing window and a name that is no window are skipped";
    EXPECT_EQ(stored(), "1.5000");
    EXPECT_EQ(dropdown(), "150% 1") << "the stored scale comes back as \"scale\"";

    CScaleWindow::journal().clear();
    select(sel, "150%;1.5");
    EXPECT_EQ(CScaleWindow::journal().size(), 4u) << "the same pick again makes both passes again";

    // Each row starts from the value the row before it left, so a refused pick shows the older
    // number: "0%;0" still reads 0.7500 from "75%;0.75". A comma counts as the decimal point, and
    // 4 is accepted while 5 and 0.09 are not.
    const struct {
        const char* text;
        const char* stored;
    } picks[] = {
        {"125%;1,25", "1.2500"}, {"125%;1.25;x", "1.2500"}, {"125%", "1.2500"},
        {"75%;0.75", "0.7500"},  {"0%;0", "0.7500"},        {"x;junk", "0.7500"},  // no number: ignored
        {"9%;0.09", "0.7500"},   {"500%;5", "0.7500"},      {"n;nan", "0.7500"}, {"4;4", "4.0000"},
    };
    for (const auto& p : picks) {
        SCOPED_TRACE(p.text);
        select(sel, p.text);
        EXPECT_EQ(stored(), p.stored);
    }
}

// With a host scale of 2.0 the pick is still stored, but neither pass runs. With a second
// attribute that does not exist, the first one is not written either, so 1.5000 stays instead of
// 1.2500.
TEST_F(CSelectorScaleTest, AHostScaleTellsNoWindowAndAMissingSecondAttributeDropsThePick) {
    CSelectorScale* sel = openScale(R"(shared-attribute="ui.scale" shared-attribute2="ui.scale2")");
    ASSERT_NE(sel, nullptr);
    ASSERT_EQ(editor->setAttrDouble("VisualScale", 2.0, true), nullptr);
    select(sel, "150%;1.5");
    EXPECT_EQ(stored(), "1.5000");
    EXPECT_TRUE(CScaleWindow::journal().empty());

    ASSERT_EQ(sel->setAttribute("shared-attribute2", "ui.nothing", true), nullptr);
    select(sel, "125%;1.25");
    EXPECT_EQ(stored(), "1.5000");
}

TEST_F(CSelectorScaleTest, ScaleUsesrShowsAndAppliesTheCurrentScale) {
    // The scale is a plain number here, not bound to the store, whose default is 1.0000; the
    // 1.2500 found later can therefore only come from "scale-usesr".
    CSelectorScale* sel = openScale(R"(shared-attribute="ui.scale" shared-attribute2="ui.scale2" scale="1.25")");
    ASSERT_NE(sel, nullptr);
    ASSERT_EQ(sel->setAttribute("scale-usesr", "1", true), nullptr);
    tick();
    EXPECT_EQ(dropdown(), "125% 3");
    EXPECT_EQ(stored(), "1.2500");
    ASSERT_EQ(sel->setAttribute("scale", "0", true), nullptr);
    ASSERT_EQ(sel->setAttribute("scale-usesr", "1", true), nullptr);
    tick();
    EXPECT_EQ(stored(), "1.2500") << "an unset scale is never applied";
}

}  // namespace
}  // namespace qor
