/*
 * Builds selectors from markup and checks how their rows of buttons are made, rebuilt, named and
 * clicked. A row is compared as text with one group for each button: the shown title, the whole
 * list entry and 1 for the active one, with "?" where no list gives a text. The recording selector
 * writes down the calls it gets, and take hands them over. Rebuilds come from setTitles, except in
 * the last test, which calls rebuildButtons itself to get hold of the error.
 */
#include "UI/Controls/CSelector.h"

#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "UI/Controls/SelectorTestSupport.h"

namespace qor {
namespace {

using test::CRecordingSelector;
using test::Lines;

// An object whose init fails.
class CFailingObject : public CObject {
public:
    static CObject* create() { return new CFailingObject; }
    CError* init() override {
        // "Refused" is the word that the failing rebuild test looks for in the error text.
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_Test_init_Fail Refused");
    }
};

class CSelectorTest : public test::CSelectorFixture {
protected:
    // The list "titles" starts empty and has no effect unless attrs name it as the
    // button-title-list.
    CRecordingSelector* openSelector(const std::string& attrs) {
        openButtons(R"(<ui:value-list-manual name="titles"/><test:selector name="sel" )" + std::string(test::rowAttrs()) +
                    " " + attrs + "/>");
        return selector("win.sel");
    }
    CRecordingSelector* selector(const std::string& path) {
        auto* sel = dynamic_cast<CRecordingSelector*>(object(path.c_str()));
        // An ASSERT can't be used in a function that returns a value, so this only records the
        // failure and the caller has to stop on null.
        EXPECT_NE(sel, nullptr) << path;
        return sel;
    }
};

TEST_F(CSelectorTest, RowsComeFromTheTitleListOrTheButtonCount) {
    struct Case {
        const char* name;
        Lines titles;  // "-": no list
        const char* attrs;
        const char* row;
        std::int32_t active;
    };
    // Without an active-button, the first button of a row that isn't empty is active. "A#B#C" is
    // cut at its last separator, which leaves the title "A#B"; with no separator-char, "Large#L"
    // stays whole. An active index of 5 in a row of three lights no button and reads back as -1.
    const Case cases[] = {
        {"nothing", {"-"}, "", "", -1},
        {"an empty list wins over the count", {}, R"(button-count="3")", "", -1},
        {"count only", {"-"}, R"(button-count="3")", "?/?/1 ?/?/0 ?/?/0", 0},
        {"keys after the last separator", {"Large#L", "A#B#C", "Plain"}, R"(separator-char="#" active-button="2")",
         "Large/Large#L/0 A#B/A#B#C/0 Plain/Plain/1", 2},
        {"no separator", {"Large#L", "Small"}, "", "Large#L/Large#L/1 Small/Small/0", 0},
        {"active beyond the row", {"-"}, R"(button-count="3" active-button="5")", "?/?/0 ?/?/0 ?/?/0", -1},
    };
    std::string body;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string n = std::to_string(i);
        // The list element is made in either case; what sets "no list" apart from an empty list is
        // whether the selector gets a button-title-list at all.
        const bool withList = cases[i].titles != Lines{"-"};
        std::string items;
        for (const std::string& t : cases[i].titles) items += R"(<ui:textview-p name="i" content=")" + t + R"("/>)";
        body += R"(<ui:value-list-manual name="t)" + n + R"(">)" + (withList ? items : "") +
                R"(</ui:value-list-manual><test:selector name="s)" + n + "\" " + test::rowAttrs() + " " + cases[i].attrs +
                (withList ? " button-title-list=\"win.t" + n + "\"" : "") + "/>";
    }
    openButtons(body);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        CRecordingSelector* sel = selector("win.s" + std::to_string(i));
        ASSERT_NE(sel, nullptr);
        EXPECT_EQ(row(sel), c.row);
        EXPECT_EQ(sel->getActiveButton(), c.active);
    }
}

TEST_F(CSelectorTest, ButtonsCarryTheRowAttributesAndReportTheirIndex) {
    CRecordingSelector* sel = openSelector(
        R"(button-count="3" button-width="40" button-height="18" is-right-click-allowed="1" active-button="0")");
    ASSERT_NE(sel, nullptr);
    CObject* b = sel->getButton(2);
    EXPECT_EQ(test::str(b->getFullName()), "win.sel.button2");
    EXPECT_EQ(test::str(b->getAttrString("placement")), "left");
    EXPECT_EQ(b->getAttrInt("width"), 40);
    EXPECT_EQ(b->getAttrInt("height"), 18);
    EXPECT_EQ(b->getAttrInt("is-right-click-allowed"), 1);
    EXPECT_FALSE(b->hasAttr("inner-border")) << "unset row attributes are left out";
    // The button keeps its own index in this param child, and the same 2 turns up in the "set 2
    // user" lines below.
    EXPECT_EQ(b->findObject(".run-event-params.param")->getAttrInt("value"), 2);

    // Empties the record of what building the row wrote, so that the next take holds the clicks
    // alone.
    sel->take();
    click(sel, 2);
    click(sel, 2);
    // The selector is told of both releases, although the second finds button 2 already active.
    EXPECT_EQ(sel->take(), (Lines{"set 2 user", "set 2 user"}));
    EXPECT_EQ(row(sel), "?/?/0 ?/?/0 ?/?/1") << "the second release of the active button changes nothing";
    CAttrMap x;
    x.setInt("xbutton", 2);
    run(dynamic_cast<CButton*>(sel->getButton(1)), "mouse-xbutton-release", x);
    // The button's index comes first, then the number of the mouse button.
    EXPECT_EQ(sel->take(), Lines{"xbutton 1 2"});

    // The events name button 0 while button 2 is active, so an event that wrongly moved the mark
    // would show.
    for (const char* event : {"button-enter", "button-exit", "button-cancelled-r", "button-pressed-r", "button-released-r"}) {
        SCOPED_TRACE(event);
        CAttrMap args;
        args.setInt("index", 0);
        CError* error = sel->runEvent(event, args);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    }
    EXPECT_EQ(sel->getActiveButton(), 2) << "the accepted events change nothing";
    CAttrMap junk;
    junk.setString("index", "one");
    ASSERT_EQ(sel->runEvent("button-released", junk), nullptr);
    EXPECT_EQ(sel->getActiveButton(), -1) << "an index that is no number names no button";
}

TEST_F(CSelectorTest, ARebuildKeepsTheActiveKeyOrFallsBackToTheFirstButton) {
    struct Case {
        const char* name;
        Lines titles;
        const char* row;
    };
    // Every case starts with index 1 active, which holds the key L. The key is compared at that
    // index only and is not searched for: when Large#L moves to index 2, index 1 holds M, and the
    // mark falls back to button 0 although L is still in the row.
    const Case cases[] = {
        {"same key, new text", {"Small#S", "Huge#L", "Medium#M"}, "Small/Small#S/0 Huge/Huge#L/1 Medium/Medium#M/0"},
        {"texts are taken as written", {"Small#S", "{Huge}#L"}, "Small/Small#S/0 {Huge}/{Huge}#L/1"},
        {"new key at the index", {"Small#S", "Medium#M", "Large#L"}, "Small/Small#S/1 Medium/Medium#M/0 Large/Large#L/0"},
        {"the row ends before the index", {"Small#S"}, "Small/Small#S/1"},
        {"an empty row", {}, ""},
    };
    std::string body;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string n = std::to_string(i);
        body += R"(<ui:value-list-manual name="t)" + n + R"(">)" + test::manualItems({"Small#S", "Large#L", "Medium#M"}) +
                R"(</ui:value-list-manual><test:selector name="s)" + n + "\" " + test::rowAttrs() +
                R"( separator-char="#" active-button="1" button-title-list="win.t)" + n + "\"/>";
    }
    openButtons(body);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string list = "win.t" + std::to_string(i);
        CRecordingSelector* sel = selector("win.s" + std::to_string(i));
        ASSERT_NE(sel, nullptr);
        // Checks the common starting row first, so that a wrong result below can be put down to
        // the rebuild.
        ASSERT_EQ(row(sel), "Small/Small#S/0 Large/Large#L/1 Medium/Medium#M/0");
        setTitles(c.titles, list.c_str());
        EXPECT_EQ(row(sel), c.row);
    }
}

TEST_F(CSelectorTest, NewButtonsTakeTheNamesWhileTheOldOnesAwaitRelease) {
    CRecordingSelector* sel = openSelector(R"(button-title-list="win.titles")");
    ASSERT_NE(sel, nullptr);
    setTitles({"30", "60"});
    // Kept to inspect the old button after the rebuild; it is read only before the tick that
    // releases it.
    CObject* old = sel->getButton(1);
    setTitles({"30", "60", "120"});
    ASSERT_EQ(sel->getButtonCount(), 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string name = "win.sel.button" + std::to_string(i);
        EXPECT_EQ(test::str(sel->getButton(i)->getFullName()), name);
        // A lookup by path must find the new button, so the old one has to give up its name before
        // the new one takes it. The next check does the same one level down.
        EXPECT_EQ(object(name.c_str()), sel->getButton(i));
        EXPECT_EQ(test::str(object((name + ".run-event-params").c_str())->getParent()->getFullName()), name);
    }
    EXPECT_EQ(old->getAttrInt("is-hidden"), 1);
    EXPECT_EQ(old->findChild("run-event-params")->getFullName(), CString(old->getFullName(), ".run-event-params"));
    // Two old buttons and three new ones are children at the same time until the tick.
    EXPECT_EQ(sel->getChildCount(), 5);
    tick();
    EXPECT_EQ(sel->getChildCount(), 3) << "the old buttons are released later";
    click(sel, 2);
    EXPECT_EQ(sel->getActiveButton(), 2) << "the new button's commands reach the selector";
}

TEST_F(CSelectorTest, AFailingChildStopsTheRebuildWithTheSelectorsLocation) {
    test::registerCreator("test:failing", &CFailingObject::create);
    CRecordingSelector* sel = openSelector(R"(button-count="2")");
    ASSERT_NE(sel, nullptr);
    // From here on a button's params child is made from the failing class, so the rebuild breaks
    // inside a button and not at the button itself.
    ASSERT_EQ(sel->setAttribute("run-event-params-tag", "test:failing", true), nullptr);
    CError* error = sel->rebuildButtons();
    ASSERT_NE(error, nullptr);
    std::string text;
    // The message and the source location may stand on different lines of the error, so the lines
    // are joined before the search.
    for (const std::string& line : test::takeLines(error)) text += line + "\n";
    EXPECT_NE(text.find("Refused"), std::string::npos) << text;
    EXPECT_NE(text.find("CSelector.cpp"), std::string::npos) << text;
    // The failure comes after the first button has entered the row and before the second is made,
    // which leaves a count of 1 and not 0 or 2.
    ASSERT_EQ(sel->getButtonCount(), 1) << "the first button stays in the row";
    EXPECT_EQ(test::str(sel->getButton(0)->getFullName()), "win.sel.button0");
}

}  // namespace
}  // namespace qor
