/*
 * Each test builds a small window from markup held in a CTextViewTree, checks that loadText gives
 * an empty error text, and then drives one text view through its attributes, its wrapper or the
 * object its text comes from. The view turns titles, child elements and source items into
 * paragraphs of its CTextWrapper, so the tests read results back from the wrapper, from view
 * attributes such as "height" and "offset-y", and from event counters. Heights and scroll ratios
 * depend on a finished layout, so the tests that read them lay the tree out or call the layout
 * handler first.
 */
#include "UI/Controls/CTextView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/TextViewTestSupport.h"
#include "UI/LayoutTestSupport.h"

namespace qor {
namespace {

using test::CTextViewTree;
using test::errorText;
using test::shown;
using Strings = std::vector<std::string>;

// The trailing space matters: textView puts the caller's attributes straight behind this text.
const char* kFont = R"( font-name="shared::text-font" )";

// Since the font is already set here, attrs must not hold "font-name" again, because XML does not
// allow an attribute twice in one tag. The failure cases that choose their own font write the tag
// out themselves.
std::string textView(const std::string& name, const std::string& attrs, const std::string& body = "") {
    return "<ui:textview name=\"" + name + "\" placement=\"overlay\" " + kFont + attrs + ">" + body + "</ui:textview>";
}

TEST(CTextView, InitReadsTheEditOptionsWithDoubleClickWinning) {
    CTextViewTree t(textView("a", R"(is-editbox-on-click="true" is-editbox-on-singleclick="true")") +
                    textView("b", R"(is-editbox-on-dblclick="true" is-editbox-on-click="true"
                                     is-editbox-on-singleclick="true" max-paragraph-length="3")"));
    ASSERT_EQ(t.loadText(), "");
    CTextView* a = t.text("a");
    CTextView* b = t.text("b");
    // Single and normal click can both be set. Only the double click option excludes the others:
    // on "b" all three are given as true, and the two click flags still end up false.
    EXPECT_TRUE(a->isEditboxOnClick && a->isEditboxOnSingleClick && !a->isEditboxOnDblClick);
    EXPECT_TRUE(b->isEditboxOnDblClick && !b->isEditboxOnClick && !b->isEditboxOnSingleClick);
    EXPECT_EQ(b->getWrapper()->maxChars, 3);
    EXPECT_EQ(a->subAreaCount(), 2 + CTextView::kExtraSubAreas);
}

TEST(CTextView, TabGroupsShareOneValueListAndLeaveItOneByOne) {
    const std::string attrs = R"(tab-group="a.b#c" value-list-manual-tag="ui:value-list-manual")";
    CTextViewTree t(textView("x", attrs) + textView("y", attrs));
    ASSERT_EQ(t.loadText(), "");
    // The group name becomes part of an object name, where '.' separates path levels. Both '.' and
    // '#' therefore turn into "--", so "a.b#c" gives "a--b--c". The leading dot is the path
    // separator, as the lookup below "win" in the next statement shows.
    EXPECT_EQ(std::string(t.text("x")->getTabGroupList().c_str()), ".tab-group-value-list-a--b--c");
    auto* list = dynamic_cast<CValueList*>(t.root->findObject("win.tab-group-value-list-a--b--c"));
    ASSERT_TRUE(list);
    // Both views name the same group, so the second one joins the list the first one made, and the
    // entries follow the order of the views in the markup.
    ASSERT_EQ(list->texts.count(), 2);
    EXPECT_EQ(*list->texts[0], t.text("x")->getFullName());
    EXPECT_EQ(*list->texts[1], t.text("y")->getFullName());
    const CString y = t.text("y")->getFullName();
    CTextView* x = t.text("x");
    x->detachFromParent();
    EXPECT_EQ(list->texts.count(), 1);
    // This is an if and not an ASSERT because an ASSERT would leave the test at once and skip the
    // release of the detached view below. The guard keeps the index valid when the expectation
    // above has failed.
    if (list->texts.count() == 1) {
        EXPECT_EQ(*list->texts[0], y);
    }
    // Detached, it is the test's to release.
    x->release();
}

TEST(CTextView, InitFailures) {
    struct Case {
        const char* attrs;
        const char* message;
    };
    const Case cases[] = {
        {R"(tab-group="g" value-list-manual-tag="test:group")", "Unable to create tab group value list"},
        {R"(is-paragraph-removable="true")", "Image set not found"},
        {R"(font-name="palette")", "Font 'palette' not found."},
    };
    // Each case must fail while the view is being set up, and each needs a tree of its own. The
    // message is searched for as a part of the text, since the error may carry more than this one
    // sentence.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        CTextViewTree t(std::string("<ui:textview name=\"a\" placement=\"overlay\" ") + c.attrs + "/>");
        EXPECT_NE(t.loadText().find(c.message), std::string::npos) << t.loadText();
    }
    CTextViewTree t(textView("a", ""));
    ASSERT_EQ(t.loadText(), "");
    EXPECT_NE(t.set("win.a", "font-name", "").find("Attribute 'font-name' is empty"), std::string::npos);
    EXPECT_NE(t.set("win.a", "font-name", "ui").find("Font 'ui' not found."), std::string::npos);
    // The second attempt with the same unknown font reports nothing: the name was stored although
    // the font was not found, so the repeated value no longer counts as a change.
    EXPECT_EQ(t.set("win.a", "font-name", "ui"), "") << "the failed name is kept";
}

TEST(CTextView, AlignmentTextsAndTheirDefaults) {
    struct Case {
        const char* name;
        const char* value;
        std::int32_t horizontal;
        std::int32_t vertical;
    };
    // Each case sets one attribute and checks both axes, which also shows the default of the other
    // one. Empty and unknown horizontal values fall back to centre, and matching is case
    // sensitive, so "Left" is unknown while "left" works.
    const Case cases[] = {
        {"text-alignment", "center", CTextWrapper::kCentre, CTextWrapper::kTop},
        {"text-alignment", "", CTextWrapper::kCentre, CTextWrapper::kTop},
        {"text-alignment", "Left", CTextWrapper::kCentre, CTextWrapper::kTop},
        {"text-alignment", "left", CTextWrapper::kLeft, CTextWrapper::kTop},
        {"text-alignment", "justify", CTextWrapper::kJustify, CTextWrapper::kTop},
        {"text-alignment-v", "center", CTextWrapper::kCentre, CTextWrapper::kCentreV},
        {"text-alignment-v", "top", CTextWrapper::kCentre, CTextWrapper::kTop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        CTextViewTree t(textView("a", std::string(c.name) + "=\"" + c.value + "\""));
        ASSERT_EQ(t.loadText(), "");
        EXPECT_EQ(t.text("a")->getWrapper()->textAlignment, c.horizontal);
        EXPECT_EQ(t.text("a")->getWrapper()->textAlignmentV, c.vertical);
    }
}

TEST(CTextView, TitleReplacesTheTextOnlyWhenItDiffers) {
    CTextViewTree t(textView("a", R"(title="one")"));
    ASSERT_EQ(t.loadText(), "");
    CTextView* a = t.text("a");
    // The pointer leads to a running counter, so it is read again after each step and the expected
    // numbers are totals, not differences.
    std::int32_t* changes = t.count("a", "title-changed");
    EXPECT_EQ(t.set("win.a", "title", "one"), "");
    EXPECT_EQ(*changes, 0);
    // The paragraph goes straight into the wrapper, past the title handler. Setting "one" again
    // must then still act, because the view now shows two paragraphs, although the title given is
    // the same as before.
    a->getWrapper()->addParagraph("two");
    EXPECT_EQ(t.set("win.a", "title", "one"), "");
    EXPECT_EQ(shown(a), Strings{"one"}) << "same text over two paragraphs reduces them";
    EXPECT_EQ(*changes, 1);
    EXPECT_EQ(t.set("win.a", "title", "[N/A]x"), "");
    EXPECT_EQ(shown(a), Strings{"x"});
    // The "[N/A]" prefix is taken off the shown text and kept as a flag on the paragraph.
    EXPECT_TRUE(a->getWrapper()->paragraphs[0]->notAvailable);
}

TEST(CTextView, MaxItemCountSizesTheTextHeight) {
    CTextViewTree t(textView("a", R"(max-item-count="3" paragraph-spacing="2")"));
    ASSERT_EQ(t.loadText(), "");
    const CTextWrapper& w = *t.text("a")->getWrapper();
    // Room is made for one line more than the item count, with one spacing for each item: 3 items
    // give 4 lines and 3 gaps of 2. The next check repeats this with the font's line height of
    // about 9, which makes 42.
    EXPECT_NEAR(t.text("a")->maxTextHeight, 4 * (w.ascent + w.descent) + 3 * 2, 1e-9);
    EXPECT_NEAR(t.text("a")->maxTextHeight, 4 * 9 + 6, 0.01);
}

TEST(CTextView, CheckSelectedParagraphCorrectsOnlyInvalidSelections) {
    struct Case {
        std::int32_t paragraphs;
        std::int32_t selection;
        std::int32_t disabled;  // paragraph index or -1
        std::int32_t after;
        std::int32_t changeEvents;
    };
    // A selection past the end moves to the last paragraph (5 of 3 gives 2), and a missing one
    // moves to the first (-1 gives 0). A disabled paragraph is not replaced by a neighbour. The
    // event fires once when the value changes and not at all when it was already valid.
    const Case cases[] = {
        {3, 5, -1, 2, 1},
        {3, 1, -1, 1, 0},
        {3, -1, -1, 0, 1},
        {3, 2, 2, -1, 1},  // a disabled selection is dropped
        {3, 1, 1, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        CTextViewTree t(textView("a", R"(is-paragraph-selectable="true" allow-no-paragraphs="true")"));
        ASSERT_EQ(t.loadText(), "");
        CTextView* a = t.text("a");
        CTextWrapper& w = *a->getWrapper();
        // The paragraphs the view starts with are removed so that the indices in the table count
        // from the first one added here.
        w.clear();
        for (std::int32_t i = 0; i < c.paragraphs; ++i) w.addParagraph(i == c.disabled ? "[N/A]p" : "p");
        // The field is written directly so that an invalid index reaches checkSelectedParagraph.
        // The counter is attached afterwards and therefore sees nothing but the correction.
        w.selectedParagraph = c.selection;
        std::int32_t* changes = t.count("a", "selected-paragraph-changed");
        ASSERT_EQ(errorText(a->checkSelectedParagraph(true)), "");
        EXPECT_EQ(w.selectedParagraph, c.after);
        EXPECT_EQ(*changes, c.changeEvents);
    }
    CTextViewTree t(textView("a", R"(is-paragraph-selectable="true" allow-no-paragraphs="true")"));
    t.text("a")->getWrapper()->clear();
    ASSERT_EQ(errorText(t.text("a")->checkSelectedParagraph(true)), "");
    EXPECT_EQ(t.text("a")->getWrapper()->selectedParagraph, -1) << "no paragraphs, nothing selected";
}

TEST(CTextView, DumpAddsTheLayoutToTheViewsAttributes) {
    CTextViewTree t(textView("a", R"(title="hello")"));
    ASSERT_EQ(t.loadText(), "");
    // The capture must exist before the dump, since the dump's output is read from the log.
    test::CLogCapture log;
    ASSERT_EQ(errorText(t.text("a")->dumpXML(nullptr, 0, nullptr)), "");
    EXPECT_EQ(log.countContaining("LineHeightModifier"), 1);
    EXPECT_EQ(log.countContaining("title=\"hello\""), 1);
}

// ---------------------------------------------------------------- sources

std::string valueList(const std::string& items) {
    std::string out = "<ui:value-list-manual name=\"list\">";
    std::string::size_type start = 0;
    // The test is "<=" so that a trailing '|' still yields a last, empty item: for "a|" the second
    // round starts at 2, which equals the size, and substr gives an empty string. An empty input
    // gives one empty item for the same reason.
    while (start <= items.size()) {
        const auto end = items.find('|', start);
        const std::string item = items.substr(start, end == std::string::npos ? std::string::npos : end - start);
        out += "<ui:textview-p content=\"" + item + "\"/>";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out + "</ui:value-list-manual>";
}

TEST(CTextView, ValueListSourceShowsOneOrAllItems) {
    struct Case {
        const char* attrs;
        Strings expected;
    };
    // Without an index the first item is shown, -1 shows every item as its own paragraph, and an
    // index past the end leaves one empty paragraph. The separator cuts at its last occurrence, so
    // "b;1;x" becomes "b;1", and items without it stay whole.
    const Case cases[] = {
        {"", {"a"}},
        {R"(text-source-single-value="-1")", {"a", "b;1;x", "c"}},
        {R"(text-source-single-value="1")", {"b;1;x"}},
        {R"(text-source-single-value="5")", {""}},
        {R"(text-source-single-value="-1" separator-char=";")", {"a", "b;1", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        // "^.list" climbs to the parent and down again, so the view reads the list that stands
        // beside it.
        CTextViewTree t(valueList("a|b;1;x|c") + textView("a", std::string(R"(text-source="^.list" )") + c.attrs));
        ASSERT_EQ(t.loadText(), "");
        EXPECT_EQ(shown(t.text("a")), c.expected);
    }
}

TEST(CTextView, RebuildTouchesOnlyDifferingParagraphs) {
    CTextViewTree t(valueList("a|b|c") + textView("a", R"(text-source="^.list" text-source-single-value="-1")"));
    ASSERT_EQ(t.loadText(), "");
    CTextView* a = t.text("a");
    CTextWrapper& w = *a->getWrapper();
    // Lines exist only after a layout, and the test needs the first line's address to compare it
    // later.
    w.layout();
    const CTextWrapper::Paragraph* first = w.paragraphs[0];
    const CTextWrapper::Line* firstLine = first->lines[0];
    std::int32_t* updates = t.count("a", "text-source-updated");
    CStringList items;
    // Of "a|b|c" the first item stays, the second changes and the third goes, so the rebuild has
    // to keep, replace and remove a paragraph in a single update.
    items.append("a");
    items.append("x");
    ASSERT_EQ(errorText(dynamic_cast<CValueList*>(t.root->findObject("win.list"))->setItems(items)), "");
    EXPECT_EQ(shown(a), (Strings{"a", "x"}));
    EXPECT_EQ(*updates, 1);
    // Without this second layout the line comparison would prove little, because a paragraph
    // marked for parsing would still hold its old lines.
    w.layout();
    EXPECT_EQ(w.paragraphs[0], first);
    EXPECT_EQ(w.paragraphs[0]->lines[0], firstLine) << "paragraph 0 was not parsed again";
}

TEST(CTextView, EmptySourceShowsTheNoItemsTitleAndDisablesTheView) {
    struct Case {
        const char* allow;
        Strings emptyText;
    };
    // Without "allow-no-paragraphs" the wrapper's own empty paragraph stays
    // ahead of the title, and the rebuild still ends.
    const Case cases[] = {{"true", {"none"}}, {"false", {"", "none"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allow);
        CTextViewTree t(valueList("a|b") + textView("a", std::string(R"(text-source="^.list" text-source-single-value="-1"
                                                             no-items-title="none" allow-no-paragraphs=")") +
                                                             c.allow + "\""));
        ASSERT_EQ(t.loadText(), "");
        CTextView* a = t.text("a");
        auto* list = dynamic_cast<CValueList*>(t.root->findObject("win.list"));
        ASSERT_EQ(errorText(list->setItems(CStringList())), "");
        EXPECT_EQ(shown(a), c.emptyText);
        EXPECT_TRUE(a->isDisabled());
        EXPECT_TRUE(a->isSourceEmpty());
        // Reading an empty source again must be harmless: the title is not added a second time and
        // the view stays disabled.
        ASSERT_EQ(errorText(a->updateFromTextSource()), "") << "a second empty read";
        EXPECT_EQ(shown(a), c.emptyText);
        CStringList items;
        // One real item is enough to undo the empty state. The title goes, in the "false" case the
        // empty paragraph ahead of it goes too, and the view is enabled again.
        items.append("q");
        ASSERT_EQ(errorText(list->setItems(items)), "");
        EXPECT_EQ(shown(a), Strings{"q"});
        EXPECT_FALSE(a->isDisabled());
        EXPECT_FALSE(a->isSourceEmpty());
    }
}

TEST(CTextView, ChildElementsMakeParagraphs) {
    CTextViewTree t(textView("a", "",
                             R"(<content value="A"/><ui:textview-br/><content value="B"/><ui:textview-p content="C"/>)"
                             R"(<content value="D"/>)"));
    ASSERT_EQ(t.loadText(), "");
    // "content" elements extend the open paragraph and a break becomes the mark "[BR]" inside it.
    // The "textview-p" element adds its text to that paragraph and then closes it, so A, B and C
    // share one paragraph and D starts the next.
    EXPECT_EQ(shown(t.text("a")), (Strings{"A[BR]BC", "D"}));
}

TEST(CTextView, DynamicListItemsMarksAndUnavailableItems) {
    CTextViewTree t(R"(<test:dyn-list name="dyn"/>)" +
                    textView("a", R"(text-source="^.dyn" dynamic-list-parent-id="-1" separator-char=";")"));
    ASSERT_EQ(t.loadText(), "");
    auto* dyn = dynamic_cast<test::CTestDynList*>(t.root->findObject("win.dyn"));
    ASSERT_TRUE(dyn);
    // The key is a parent list id with an item index and the value is the id of the list below it.
    // The view asks for parent -1, so this entry leads it to list 0.
    dyn->children[{-1, 0}] = 0;
    dyn->lists[0] = {"one;1", "two", "[IMG=is.button#HR:Action]", "four"};
    // Items 1 and 2 are both unavailable, but item 2 is a separator image and must keep its text
    // unprefixed, or the mark would not be recognised.
    dyn->unavailable[0] = {1, 2};
    dyn->selected[0] = 3;
    CTextView* a = t.text("a");
    ASSERT_EQ(errorText(dyn->notifyListUpdated()), "");
    EXPECT_EQ(shown(a), (Strings{"one", "two", "[IMG=is.button#HR:Action]", "four"}));
    EXPECT_EQ(a->getDynListId(), 0);
    const CTextWrapper& w = *a->getWrapper();
    EXPECT_FALSE(w.paragraphs[0]->notAvailable);
    EXPECT_TRUE(w.paragraphs[1]->notAvailable);
    EXPECT_FALSE(w.paragraphs[2]->notAvailable) << "a separator is never prefixed";
    EXPECT_EQ(w.markedParagraph, 3);
    dyn->selected.clear();
    ASSERT_EQ(errorText(dyn->notifyListUpdated()), "");
    EXPECT_EQ(w.markedParagraph, 3) << "no selected item keeps the mark";
}

TEST(CTextView, SubListPopupOpensOnlyForItemsWithASubList) {
    CTextViewTree t(R"(<test:dyn-list name="dyn"/>)" +
                    textView("a", R"(text-source="^.dyn" dynamic-list-parent-id="-1" is-paragraph-selectable="true")"));
    ASSERT_EQ(t.loadText(), "");
    auto* dyn = dynamic_cast<test::CTestDynList*>(t.root->findObject("win.dyn"));
    dyn->children[{-1, 0}] = 0;
    dyn->lists[0] = {"a", "b"};
    // Item 1 of list 0 has list 7 below it. Item 0 has no such entry, and that is the whole
    // difference between the two popup attempts.
    dyn->children[{0, 1}] = 7;
    ASSERT_EQ(errorText(dyn->notifyListUpdated()), "");
    CTextView* a = t.text("a");
    // It starts as true so that the false expected from the first call must have been written by
    // that call.
    bool opened = true;
    a->selectParagraph(0);
    ASSERT_EQ(errorText(a->openSubListPopup(0, opened)), "");
    EXPECT_FALSE(opened);
    a->selectParagraph(1);
    ASSERT_EQ(errorText(a->openSubListPopup(1, opened)), "");
    EXPECT_TRUE(opened);
}

// ---------------------------------------------------------------- size and scrolling

TEST(CTextView, HeightGrowsWithTheTextUpToMaxTextHeight) {
    // Lines of the test font are 9 units high at scale 1 plus spacing.
    struct Case {
        std::int32_t paragraphs;
        double maxHeight;
        bool whole;
    };
    // 12 lines are 108 units: not shorter than 100 + 8, so cut.
    const Case cases[] = {{3, 100, true}, {11, 100, true}, {12, 100, false}, {20, 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paragraphs);
        std::string body;
        for (std::int32_t i = 0; i < c.paragraphs; ++i) body += R"(<ui:textview-p content="x"/>)";
        CTextViewTree t(textView("a", R"(width="50" max-text-height=")" + std::to_string(c.maxHeight) + "\"", body),
                        200, 400);
        ASSERT_EQ(t.loadText(), "");
        t.layout();
        CTextView* a = t.text("a");
        double w = 0;
        double h = 0;
        a->getWrapper()->getTextSize(w, h);
        // This checks the table itself against the measured text. The limit has a tolerance of 8:
        // with a maximum of 100, 11 lines of 9 are 99 and stay whole, although a text of up to 108
        // would still be accepted.
        EXPECT_EQ(c.whole, c.maxHeight + 8 > h) << h;
        // An uncut text gets a little extra, 0.3, above its measured height, while a cut one gets
        // exactly the maximum.
        EXPECT_NEAR(a->getAttrDouble("height"), c.whole ? h + 0.3 : c.maxHeight, 1e-9);
    }
}

TEST(CTextView, CompactWidthLeavesCaretRoomUnlessReadOnly) {
    for (const char* scale : {"1", "2"}) {
        for (bool readOnly : {false, true}) {
            SCOPED_TRACE(std::string(scale) + (readOnly ? " read-only" : " editable"));
            CTextViewTree t(textView("a", std::string(R"(title="abcd" is-read-only=")") + (readOnly ? "true" : "false") +
                                              "\""));
            ASSERT_EQ(t.loadText(), "");
            const double s = std::stod(scale);
            // The scale is changed after loading, so the layout handler has to be called by hand
            // to work out the compact size anew.
            t.view("win")->getArea()->setWindowScale(s, 1.0);
            CTextView* a = t.text("a");
            ASSERT_EQ(errorText(a->onLayoutFinished()), "");
            double w = 0;
            double h = 0;
            a->getWrapper()->getTextSize(w, h);
            ASSERT_GT(w, 20 * s);
            // The text is measured in scaled pixels, and the 2 pixels for the caret are added
            // before the division. At scale 2 the caret room is therefore 1 unit. The height is
            // rounded up to whole pixels first, also before dividing.
            EXPECT_NEAR(a->getAttrDouble("compact-width"), (w + (readOnly ? 0 : 2)) / s, 1e-9);
            EXPECT_NEAR(a->getAttrDouble("compact-height"), std::ceil(h) / s, 1e-9);
        }
    }
}

// Each paragraph is one short line of about 9 units, so 100 of them are far taller than the
// 90-unit views below and 10 just about fill one.
std::string paragraphs(std::int32_t n) {
    std::string body;
    for (std::int32_t i = 0; i < n; ++i) body += R"(<ui:textview-p content="x"/>)";
    return body;
}

TEST(CTextView, ScrollRatiosFollowTheTextAndClampTheOffset) {
    struct Case {
        std::int32_t paragraphs;
        double offsetBefore;
    };
    const Case cases[] = {{100, 0.9}, {100, 0.0}, {10, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paragraphs);
        CTextViewTree t(textView("a", R"(width="100" height="90" is-scrollable="true" offset-y=")" +
                                          std::to_string(c.offsetBefore) + "\"",
                                 paragraphs(c.paragraphs)),
                        200, 200);
        ASSERT_EQ(t.loadText(), "");
        t.layout();
        CTextView* a = t.text("a");
        ASSERT_EQ(errorText(a->updateScrollRatios()), "");
        const double textHeight = a->getWrapper()->textHeight;
        const double clip = a->getArea()->clipRect.h;
        // The ratio is the visible part of the text, and anything above 0.99 counts as all of it.
        // With 90 visible of 900 the ratio is 0.1 and the offset may reach 0.9. When the whole
        // text fits, the limit is 0 and the 0.5 of the last case is pulled back to it.
        double r = clip / std::round(textHeight);
        r = r > 0.99 ? 1.0 : r;
        EXPECT_NEAR(a->getAttrDouble("ratio-y"), r, 1e-9);
        EXPECT_NEAR(a->getAttrDouble("offset-y"), std::min(c.offsetBefore, 1 - r), 1e-9);
    }
}

TEST(CTextView, ScrollToParagraphCentresTheTarget) {
    CTextViewTree t(textView("a", R"(width="100" height="90" is-scrollable="true")", paragraphs(100)), 200, 200);
    ASSERT_EQ(t.loadText(), "");
    t.layout();
    CTextView* a = t.text("a");
    ASSERT_EQ(errorText(a->updateScrollRatios()), "");
    const double ratio = a->getAttrDouble("ratio-y");
    // The rest only means something if the text overflows; with a ratio of 1 every offset would be
    // 0.
    ASSERT_LT(ratio, 1.0);
    const CTextWrapper& w = *a->getWrapper();
    ASSERT_EQ(t.set("win.a", "offset-y", "0.5"), "");
    a->setScrollTargetParagraph(0);
    ASSERT_EQ(errorText(a->scrollToParagraph(1)), "");
    EXPECT_NEAR(a->getAttrDouble("offset-y"), 0.5, 1e-12) << "a target at the top does not scroll with 1";
    ASSERT_EQ(errorText(a->scrollToParagraph(0)), "");
    EXPECT_NEAR(a->getAttrDouble("offset-y"), 0.0, 1e-12);
    a->setScrollTargetParagraph(50);
    ASSERT_EQ(errorText(a->scrollToParagraph(0)), "");
    // The middle of row 50 lies between its top and the next row's top. For rows of 9, a clip of
    // 90 and a text of 900 that is 454.5, less half the clip 409.5, which gives an offset of
    // 0.455.
    const double mid = (w.paragraphs[50]->top + w.paragraphs[51]->top) * 0.5;
    EXPECT_NEAR(a->getAttrDouble("offset-y"), (mid - a->getArea()->clipRect.h * 0.5) / w.textHeight, 1e-9);
    a->setScrollTargetParagraph(500);
    ASSERT_EQ(errorText(a->scrollToParagraph(0)), "");
    EXPECT_NEAR(a->getAttrDouble("offset-y"), 1 - ratio, 1e-9) << "past the end scrolls to the end";
}

TEST(CTextView, HoverOnTheSelectedRowLeavesOnlyTheSelectionFill) {
    CTextViewTree t(textView("a", R"(width="100" height="90" is-paragraph-selectable="true")", paragraphs(3)), 200, 200);
    ASSERT_EQ(t.loadText(), "");
    t.layout();
    CTextView* a = t.text("a");
    CTextWrapper& w = *a->getWrapper();
    a->selectParagraph(1);
    // Setting the index moves nothing by itself; the fills follow when updateSubAreas runs.
    w.hoverParagraph = 1;
    a->updateSubAreas();
    // A width below one unit means that nothing of the hover fill shows, so the two fills do not
    // overlap on the same row.
    EXPECT_TRUE(a->getSubArea(a->hoverSubArea())->raw.w < 1);
    EXPECT_GE(a->getSubArea(a->selectedSubArea())->raw.h, 1);
    w.hoverParagraph = 2;
    a->updateSubAreas();
    EXPECT_NEAR(a->getSubArea(a->hoverSubArea())->raw.h, w.paragraphs[2]->height, 1.0);
    // Index 7 does not exist among three paragraphs, and updateSubAreas resets it to -1 instead of
    // looking the paragraph up.
    w.hoverParagraph = 7;
    a->updateSubAreas();
    EXPECT_EQ(w.hoverParagraph, -1);
}

}  // namespace
}  // namespace qor
