/*
 * Tests a CTextView used as a list: hover, selection, sending the result on, removing items and
 * renaming by click. listXml() builds a list of items, a view that reads its text from them, a
 * target and the test window and recorder; ListFixture loads this and turns row numbers into mouse
 * events. Press, move and release are separate events, and several tests need the pointer moved
 * onto the row before the click. Timers never fire by themselves here: a test runs the timer's
 * event when the delay is to end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CTextView.h"
#include "UI/Controls/TextViewTestSupport.h"

namespace qor {
namespace {

using test::CEventRecorder;
using test::CFocusWindow;
using test::CTextViewTree;
using test::errorText;
using test::shown;
using Strings = std::vector<std::string>;

// Writes one paragraph element for each item between '|' characters. The items go into a quoted
// attribute without escaping, so they can't contain a double quote.
std::string listXml(const std::string& attrs, const std::string& items) {
    std::string out = "<test:focus-window name=\"fw\"/><test:event-recorder name=\"rec\"/>"
                      "<test:group name=\"target\" opener=\"win.rec\"/><ui:value-list-manual name=\"list\">";
    std::string::size_type start = 0;
    for (;;) {
        // The last item has no separator; npos makes substr() take the rest, and the loop ends
        // after adding it.
        const auto end = items.find('|', start);
        out += "<ui:textview-p content=\"" + items.substr(start, end - start) + "\"/>";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out + "</ui:value-list-manual><ui:textview name=\"l\" placement=\"overlay\" width=\"100\" height=\"120\" "
                 "font-name=\"shared::text-font\" text-alignment=\"left\" text-source=\"^.list\" "
                 "text-source-single-value=\"-1\" " + attrs + "/>";
}

struct ListFixture {
    explicit ListFixture(const std::string& attrs, const std::string& items = "a|b|c|d|e")
        : tree(listXml(attrs, items), 200, 200, R"(window="win.fw")") {
        EXPECT_EQ(tree.loadText(), "");
        tree.layout();
        view = tree.text("l");
        w = view->getWrapper();
        // The rows need their positions before rowY() can be used, so the layout is done here.
        w->layout();
        window = dynamic_cast<CFocusWindow*>(tree.root->findObject("win.fw"));
        recorder = dynamic_cast<CEventRecorder*>(tree.root->findObject("win.rec"));
    }
    // The vertical middle of a row, which keeps the pointer well away from the neighbouring rows.
    double rowY(std::int32_t p) { return w->paragraphs[p]->top + w->paragraphs[p]->height * 0.5; }
    // Sends one mouse event in the view's coordinates and returns its error text. A negative flag
    // leaves the extra argument out altogether, which is different from sending 0.
    std::string mouse(const char* event, double x, double y, std::int32_t flag = -1, const char* flagName = "") {
        CAttrMap args;
        args.setDouble("x", x);
        args.setDouble("y", y);
        if (flag >= 0) args.setInt(flagName, flag);
        return errorText(view->runEvent(event, args));
    }
    std::string click(std::int32_t p, bool isDouble = false) {
        // Kept in a variable so that the press surely comes first: within one sum the order of the
        // two calls would not be fixed. Adding the texts lets an error from either event show.
        const std::string a = mouse("mouse-press", 10, rowY(p), isDouble ? 1 : 0, "is-double-click");
        return a + mouse("mouse-release", 10, rowY(p));
    }
    CTextViewTree tree;
    CTextView* view = nullptr;
    CTextWrapper* w = nullptr;
    CFocusWindow* window = nullptr;
    CEventRecorder* recorder = nullptr;
};

// Row 1 is disabled and row 2 is a rule, so neither takes the hover; nor do x = 150 and x = -1,
// which lie outside the view's width of 100.
TEST(CTextViewMouse, HoverSkipsDisabledRowsTheRuleAndTheOutside) {
    ListFixture f(R"(is-paragraph-hoverable="true")", "a|[N/A]b|[IMG=is.button#HR:Action]|d");
    struct Move {
        double x;
        std::int32_t row;  // -1: below the text
        std::int32_t hover;
    };
    const Move moves[] = {{10, 0, 0}, {10, 1, -1}, {10, 2, -1}, {10, 3, 3}, {150, 3, -1}, {-1, 0, -1}, {10, 0, 0}};
    std::int32_t resets = 0;
    std::int32_t last = -1;
    for (const Move& m : moves) {
        SCOPED_TRACE(std::to_string(m.x) + " row " + std::to_string(m.row));
        EXPECT_EQ(f.mouse("mouse-move", m.x, f.rowY(m.row)), "");
        EXPECT_EQ(f.w->hoverParagraph, m.hover);
        // The window's auto-click is reset only when the hovered row changes. The seven moves give
        // 0, -1, -1, 3, -1, -1, 0, so the count ends at 5.
        resets += m.hover != last ? 1 : 0;
        last = m.hover;
        EXPECT_EQ(f.window->autoClickResets, resets);
    }
    EXPECT_EQ(errorText(f.view->runEvent("mouse-exit")), "");
    EXPECT_EQ(f.w->hoverParagraph, -1);
}

// The target receives the index in its "chosen" attribute, but the event goes on to the object
// that its "opener" attribute names, here the recorder.
TEST(CTextViewMouse, ReleaseDeliversThePopupResultToTheRedirectTarget) {
    ListFixture f(R"(is-paragraph-selectable="true" result-target="^.target" result-target-index-attr="chosen"
                     result-target-redirect-attr="opener" separator-char=";")",
                  "a|b;tail|c");
    // Points at a running counter, so later reads see new events without asking for it again.
    std::int32_t* changes = f.tree.count("l", "selected-paragraph-changed");
    EXPECT_EQ(f.click(1), "");
    EXPECT_EQ(f.w->selectedParagraph, 1);
    EXPECT_EQ(*changes, 1);
    // The index is written to the target itself even though the event is redirected.
    EXPECT_EQ(f.tree.root->findObject("win.target")->getAttrInt("chosen"), 1);
    ASSERT_EQ(f.recorder->records.size(), 1u);
    auto& r = f.recorder->records[0];
    EXPECT_EQ(r["index"], "1");
    EXPECT_EQ(r["list-id"], "-1");
    EXPECT_EQ(r["text"], "b;tail") << "the source item, not the shown text";
    EXPECT_EQ(r["source-popup"], std::string(f.tree.view("win")->getFullName().c_str()));
    EXPECT_EQ(f.click(1), "");
    EXPECT_EQ(*changes, 1) << "the same paragraph again sends nothing";
    EXPECT_EQ(f.recorder->records.size(), 1u);
}

// The same two clicks on one row that give a single result by default give two with
// do-send-same-result.
TEST(CTextViewMouse, SameResultIsSentAgainWhenAsked) {
    ListFixture f(R"(is-paragraph-selectable="true" do-send-same-result="true" result-target="^.target"
                     result-target-redirect-attr="opener")");
    EXPECT_EQ(f.click(2), "");
    EXPECT_EQ(f.click(2), "");
    EXPECT_EQ(f.recorder->records.size(), 2u);
}

// The selection follows the text, not the number. With row 4 selected, removing row 2 moves it to
// 3; removing the selected row clears it; removing a later row changes nothing.
TEST(CTextViewMouse, RemovingAnItemKeepsTheSameTextSelected) {
    struct Case {
        std::int32_t selected;
        std::int32_t removed;
        std::int32_t after;
    };
    const Case cases[] = {{4, 2, 3}, {2, 2, -1}, {1, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        ListFixture f(R"(is-paragraph-selectable="true" is-paragraph-hoverable="true" is-paragraph-removable="true"
                         remove-paragraph-image-set="shared::icons" remove-paragraph-glyph="Dot")");
        ASSERT_TRUE(f.view->getRemoveGlyph());
        f.view->selectParagraph(c.selected);
        // Copied before the removal, since the row numbers mean something else afterwards.
        const std::string before = shown(f.view)[c.selected];
        // Hovering the row comes first, because the remove glyph belongs to the hovered row.
        EXPECT_EQ(f.mouse("mouse-move", 10, f.rowY(c.removed)), "");
        f.view->placeRemoveGlyph(false);
        const CViewRect& box = f.view->getArea()->totalRect;
        // The glyph's position is in the same space as the view's total rectangle, while mouse
        // events count from the view's corner; the extra 1 moves the point inside the glyph.
        const double gx = f.view->getRemoveGlyphX() - box.x + 1;
        const double gy = f.view->getRemoveGlyphY() - box.y + 1;
        ASSERT_GE(f.view->getRemoveGlyphWidth(), 1);
        EXPECT_EQ(f.mouse("mouse-move", gx, gy), "");
        // The press must come while the glyph is hovered, or it would count as a click on the row.
        EXPECT_TRUE(f.view->isRemoveGlyphHovered());
        EXPECT_EQ(f.mouse("mouse-press", gx, gy), "");
        EXPECT_EQ(f.mouse("mouse-release", gx, gy), "");
        EXPECT_EQ(shown(f.view).size(), 4u);
        auto* list = dynamic_cast<CValueList*>(f.tree.root->findObject("win.list"));
        // The item has to leave the source list too, not just the shown rows; both go from 5 to 4.
        EXPECT_EQ(list->items.count(), 4);
        EXPECT_EQ(f.w->selectedParagraph, c.after);
        if (c.after >= 0) {
            EXPECT_EQ(shown(f.view)[c.after], before);
        }
    }
}

// A click on a row that is already selected starts a delay, and the edit box opens when it ends.
// The timer is a plain test group, so the test can look at its interval and end the delay by
// running "editbox-timer".
TEST(CTextViewMouse, ClickEditDelayStartsOnTheSelectedRowAndADoubleClickCancelsIt) {
    ListFixture f(R"(is-paragraph-selectable="true" is-paragraph-hoverable="true" is-editbox-on-click="true"
                     is-read-only="true" interval-timer-tag="test:group" paragraph-click-edit-delay="0.4"
                     editbox-popup-tag="test:group")");
    // Row 1 is used because row 0 is already selected in a new fixture, where even a first click
    // would find its row picked.
    EXPECT_EQ(f.mouse("mouse-move", 10, f.rowY(1)), "");
    EXPECT_EQ(f.click(1), "");
    EXPECT_EQ(f.view->getEditDelayTimer(), nullptr) << "the first click only selects";
    EXPECT_EQ(f.click(1), "");
    ASSERT_NE(f.view->getEditDelayTimer(), nullptr);
    EXPECT_DOUBLE_EQ(f.view->getEditDelayTimer()->getAttrDouble("interval"), 0.4);
    // A double click before the delay ran out: the timer goes and no new one comes.
    EXPECT_EQ(f.click(1, true), "");
    EXPECT_EQ(f.view->getEditDelayTimer(), nullptr);
    // Left alone, the delay opens the edit box on the selected paragraph.
    EXPECT_EQ(f.click(1), "");
    ASSERT_NE(f.view->getEditDelayTimer(), nullptr);
    EXPECT_EQ(errorText(f.view->runEvent("editbox-timer")), "");
    EXPECT_EQ(f.view->getEditDelayTimer(), nullptr);
    // The edited paragraph is checked after a layout.
    f.tree.layout();
    EXPECT_EQ(f.view->getEditedParagraph(), 1);
}

// Renames one after another: an edit that keys end (Return, Escape, Tab:
// no button is held) leaves the next click on the picked row its rename;
// only the release of a click on the list that ended the edit starts none.
TEST(CTextViewMouse, AnEditEndedByKeysLeavesTheNextClickItsRename) {
    ListFixture f(R"(is-paragraph-selectable="true" is-paragraph-hoverable="true" is-editbox-on-click="true"
                     is-read-only="true" interval-timer-tag="test:group" paragraph-click-edit-delay="0.4"
                     editbox-popup-tag="test:group")");
    // The window's shared mouse state, which the last part of the test sets by hand to act as if a
    // button were held.
    CWindowSharedData* shared = f.view->getWindowSharedData();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(f.mouse("mouse-move", 10, f.rowY(1)), "");
    EXPECT_EQ(f.click(1), "");
    // Reports the end of an edit of paragraph 1 the way the box would, not cancelled and with the
    // given text.
    auto ended = [&](const char* text) {
        CAttrMap args;
        args.setString("text", text);
        args.setInt("paragraph-index", 1);
        args.setInt("is-cancelled", 0);
        return errorText(f.view->runEvent("editbox-text-changed", args));
    };
    for (const char* name : {"b2", "b3", "b4"}) {
        SCOPED_TRACE(name);
        // The box took the hover; the pointer moving back gives it to the row.
        EXPECT_EQ(f.mouse("mouse-move", 10, f.rowY(1)), "");
        EXPECT_EQ(f.click(1), "");
        ASSERT_NE(f.view->getEditDelayTimer(), nullptr) << "the click on the picked row renames";
        EXPECT_EQ(errorText(f.view->runEvent("editbox-timer")), "");
        f.tree.layout();
        ASSERT_EQ(f.view->getEditedParagraph(), 1);
        EXPECT_EQ(ended(name), "");
        EXPECT_EQ(f.view->getEditedParagraph(), -1);
        EXPECT_EQ(shown(f.view)[1], name);
    }
    // A press on the row ends the edit: its release opens no new box, the
    // click after it does.
    EXPECT_EQ(f.mouse("mouse-move", 10, f.rowY(1)), "");
    EXPECT_EQ(f.click(1), "");
    EXPECT_EQ(errorText(f.view->runEvent("editbox-timer")), "");
    f.tree.layout();
    ASSERT_EQ(f.view->getEditedParagraph(), 1);
    // With the button down and the list named as the pressed view, the edit below appears to be
    // ended by a press on the list itself.
    shared->hidInfo.isButtonL = true;
    shared->pressedViewPath = f.view->getFullName();
    EXPECT_EQ(ended("b5"), "");
    // The button is let go before the release event, in the order a real click would have.
    shared->hidInfo.isButtonL = false;
    EXPECT_EQ(f.mouse("mouse-move", 10, f.rowY(1)), "");
    EXPECT_EQ(f.mouse("mouse-release", 10, f.rowY(1)), "");
    // No timer may start from this release, or the click that ended the rename would at once begin
    // another.
    EXPECT_EQ(f.view->getEditDelayTimer(), nullptr);
    EXPECT_EQ(f.click(1), "");
    EXPECT_NE(f.view->getEditDelayTimer(), nullptr);
}

// Only presses are sent, so the double click is reported on the press and not on the release. The
// disabled row 1 reports none, while the same press on row 0 raises the count to 1.
TEST(CTextViewMouse, ADoubleClickOnADisabledRowCountsAsSingle) {
    ListFixture f(R"(is-paragraph-selectable="true" is-read-only="true")", "a|[N/A]b");
    std::int32_t* doubles = f.tree.count("l", "paragraph-dbl-clicked");
    EXPECT_EQ(f.click(0), "");
    EXPECT_EQ(f.mouse("mouse-press", 10, f.rowY(1), 1, "is-double-click"), "");
    EXPECT_EQ(*doubles, 0);
    EXPECT_EQ(f.mouse("mouse-press", 10, f.rowY(0), 1, "is-double-click"), "");
    EXPECT_EQ(*doubles, 1);
}

// A right-button release on row 3 selects it only with the attribute set; otherwise the selection
// stays on row 0, where a new fixture starts.
TEST(CTextViewMouse, RightClickSelectsOnlyWhenAsked) {
    for (bool selects : {false, true}) {
        SCOPED_TRACE(selects);
        ListFixture f(std::string(R"(is-paragraph-selectable="true" is-right-click-selects=")") +
                      (selects ? "true" : "false") + "\"");
        EXPECT_EQ(f.mouse("mouse-release-r", 10, f.rowY(3)), "");
        EXPECT_EQ(f.w->selectedParagraph, selects ? 3 : 0);
    }
}

// The flag of -1 leaves the delta out of the event, so there is nothing to scroll by, and the
// focus is still given up once.
TEST(CTextViewMouse, TheWheelEndsEditingEvenWithoutScrolling) {
    ListFixture f("");
    EXPECT_EQ(f.mouse("mouse-wheel", 10, 10, -1, "delta"), "");
    EXPECT_EQ(f.window->focusLosses, 1);
}

}  // namespace
}  // namespace qor
