/*
 * Tests the plain button: checkbox use with undo, undefined values and empty lists, stepping
 * through an item list by wheel and extra mouse buttons, popup toggling, right clicks, pressed and
 * hover looks, and shared attributes. Scenes are built from XML by the fixture, with buttons under
 * "win" and item lists beside it under "ui". Tests raise events on a button and read the outcome
 * from three places: its attributes and states, the lines sent to the audio side, and the
 * "popup-result" events noted by the recorder. Values from the audio side arrive on a tick, so
 * checks on them come after tick(). Reading the wire or the recorder empties it, which keeps steps
 * apart.
 */
#include "UI/Controls/CButton.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CSharedAttribute.h"
#include "Other/InterfaceClientTestSupport.h"
#include "UI/CUIParam.h"
#include "UI/Controls/ButtonTestSupport.h"

namespace qor {
namespace {

using test::Lines;

// Adds nothing; it only gives these tests a suite name of their own.
class CButtonTest : public test::CButtonFixture {};

// The click is wired by a view command that flips is-active on release, and ui-param-activity ties
// that flag to the trim parameter. The second parameter object on the same bridge lets a test
// write as an outsider.
const char* const kCheckbox = R"(
  <ui:button-base name="check" is-checkbox="1">
    <ui:ui-param name="ui-param-activity" bridge="trim"/>
    <ui:view-command name="c" on-event="mouse-release" toggle-attr="is-active"/>
  </ui:button-base>
  <test:ui-param-owner name="other"><ui:ui-param name="v" bridge="trim"/></test:ui-param-owner>)";

TEST_F(CButtonTest, ACheckboxClickIsOneUndoStepAndUndoShowsItOffWithoutEcho) {
    openButtons(kCheckbox);
    CButton* check = button("check");
    ASSERT_NE(check, nullptr);
    ASSERT_FALSE(check->isActive());
    CAttrMap none;
    run(check, "mouse-press", none);
    run(check, "mouse-release", none);
    EXPECT_TRUE(check->isActive());
    const Lines sent = wire();
    // Fatal on a wrong count, because the next lines index into the list.
    ASSERT_EQ(sent.size(), 3u) << ::testing::PrintToString(sent);
    // rfind with position 0 is a prefix test, so whatever follows the name in the line is left
    // open. The order matters: the undo step is opened, the change goes inside it, then the step
    // is submitted.
    EXPECT_EQ(sent[0].rfind("create-undo-data Trim change", 0), 0u) << sent[0];
    EXPECT_EQ(sent[1].rfind("change-param", 0), 0u) << sent[1];
    EXPECT_EQ(sent[2], "submit-undo-data");
    tick();
    EXPECT_DOUBLE_EQ(param("win.check.ui-param-activity")->getValues()[0], 1.0);

    const std::int32_t position = client->getUndoHistoryPos();
    // Stepping back below needs at least one entry before the current one.
    ASSERT_GE(position, 1);
    EXPECT_EQ(test::str(*client->getUndoHistory()[position]).rfind("Trim change", 0), 0u);
    client->setUndoHistoryPos(position - 1);
    // Throws away what the history step itself sent, so the check at the end sees only what the
    // tick causes.
    wire();
    tick();
    EXPECT_FALSE(check->isActive()) << "undone on the audio side";
    // The attribute has to follow as well as the flag behind isActive.
    EXPECT_EQ(check->getAttrInt("is-active"), 0);
    EXPECT_TRUE(wire().empty()) << "an incoming value is never written back";
}

TEST_F(CButtonTest, IncomingValuesRoundHalfAwayFromZero) {
    openButtons(kCheckbox);
    CButton* check = button("check");
    CUIParam* other = param("win.other.v");
    ASSERT_NE(other, nullptr);
    // 0.5 must count as on, where rounding half to even would give 0. The rows alternate on and
    // off from an unchecked start, so each needs a real change.
    const struct {
        double value;
        bool active;
    } cases[] = {{0.5, true}, {0.4, false}, {0.6, true}, {0.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CUIParamValues v;
        v[0] = c.value;
        other->setValue(0, -1, v);
        tick();
        EXPECT_EQ(check->isActive(), c.active);
        const Lines sent = wire();
        // The outsider's write accounts for one line. If the checkbox wrote the incoming value
        // back, there would be a second.
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("change-param", 0) == 0; }),
                  1)
            << "only the writer's own change: " << ::testing::PrintToString(sent);
    }
}

TEST_F(CButtonTest, UndefinedTitlesAndEmptyListsDisable) {
    // Only the exact titles "---" and "?" make a value undefined; "--" and " ?" do not. A list
    // counts as empty with no items or with a single "---", while two such items make it filled.
    // An empty list also makes the value undefined whatever the title: "On" with "---" gives true
    // for both.
    const struct {
        const char* title;
        const char* items;  // null: no item list
        bool undefined;
        bool empty;
    } cases[] = {
        {"---", nullptr, true, false}, {"?", nullptr, true, false},  {"--", nullptr, false, false},
        {" ?", nullptr, false, false}, {"On", "---", true, true},     {"On", "---|---", false, false},
        {"On", "", true, true},        {"On", "A|B", false, false},   {"?", "A|B", true, false},
    };
    std::string body;
    std::string lists;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The index ties each button to its own list, so b4 uses ui.l4. Rows with null items get
        // neither a list nor the item-list attribute.
        const std::string n = std::to_string(i);
        body += "<ui:button-base name=\"b" + n + "\" title=\"" + cases[i].title + "\"" +
                (cases[i].items ? " item-list=\"ui.l" + n + "\"" : std::string()) + "/>";
        if (cases[i].items) lists += "<test:item-list name=\"l" + n + "\" items=\"" + cases[i].items + "\"/>";
    }
    openButtons(body, lists);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.title) + " / " + (c.items ? c.items : "no list"));
        CButton* b = button(("b" + std::to_string(i)).c_str());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->getAttrInt("is-value-undefined"), c.undefined ? 1 : 0);
        EXPECT_EQ(b->getAttrInt("is-item-list-empty"), c.empty ? 1 : 0);
        // Disabling follows the empty list alone. The rows with title "---" or "?" and no empty
        // list have an undefined value and still stay enabled.
        EXPECT_EQ(b->isDisabled(), c.empty);
    }
}

TEST_F(CButtonTest, AChangedListReachesTheButtonAsItemListUpdated) {
    openButtons(R"(<ui:button-base name="b" item-list="ui.l"/>)", R"(<test:item-list name="l" items="A|B"/>)");
    CButton* b = button("b");
    EXPECT_FALSE(b->isDisabled());
    CObject* list = object("ui.l");
    set(list, "items", "---");
    // Tells listeners that the items changed. The static_cast relies on ui.l being the item list
    // built above.
    ASSERT_EQ(static_cast<CDynListObject*>(list)->notifyListUpdated(), nullptr);
    EXPECT_EQ(b->getAttrInt("is-item-list-empty"), 1);
    EXPECT_TRUE(b->isDisabled());
    set(b, "is-disabled", "0");
    // A reason to be disabled that comes from the list is kept apart from the button's own
    // attribute, so clearing the attribute does not enable it.
    EXPECT_TRUE(b->isDisabled()) << "the empty list keeps it disabled";
}

// Items: 0 "A", 1 separator, 2 "[N/A]C", 3 "D" (unavailable), 4 "E".
const char* const kStepList =
    R"(<test:item-list name="l" items="A|[IMG=is.button#HR:Action]|[N/A]C|D|E" unavailable="3"/>
       <ui:global-settings name="global-settings" is-mouse-wheel-on-lists="1"/>)";

TEST_F(CButtonTest, WheelAndXButtonsStepOverUnacceptableItemsAndWrap) {
    openButtons(R"(<ui:button-base name="b" item-list="ui.l" is-x-button-allowed="1" popup-result-target="rec"/>)",
                kStepList);
    CButton* b = button("b");
    // Only items 0 and 4 can be chosen. From 0, a step up passes 1, 2 and 3 to reach 4, and a step
    // down wraps to 4; from 4 both ways lead to 0. Index 7 lies outside the list and gives 0
    // either way. A wheel delta of 0 still steps, and an xbutton of 3 does nothing.
    const struct {
        std::int32_t selected;
        const char* event;
        const char* param;
        double value;
        const char* result;  // null: nothing raised
    } cases[] = {
        {0, "mouse-xbutton-release", "xbutton", 1, "4 E 1"},  {4, "mouse-xbutton-release", "xbutton", 1, "0 A 1"},
        {0, "mouse-xbutton-release", "xbutton", 2, "4 E 1"},  {4, "mouse-xbutton-release", "xbutton", 2, "0 A 1"},
        {0, "mouse-wheel", "delta", -1, "4 E 1"},             {0, "mouse-wheel", "delta", 1, "4 E 1"},
        {4, "mouse-wheel", "delta", 0, "0 A 1"},              {7, "mouse-xbutton-release", "xbutton", 1, "0 A 1"},
        {7, "mouse-xbutton-release", "xbutton", 2, "0 A 1"},  {0, "mouse-xbutton-release", "xbutton", 3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " " + std::to_string(c.value) + " from " + std::to_string(c.selected));
        // Set afresh for each row, so no row depends on where the one before it ended.
        ASSERT_EQ(b->setAttrInt("selected-item", c.selected, true), nullptr);
        CAttrMap args;
        args.setDouble(c.param, c.value);
        // The table holds doubles, but the button number is handed over as an integer.
        if (std::string(c.param) == "xbutton") args.setInt(c.param, static_cast<std::int32_t>(c.value));
        run(b, c.event, args);
        // take() empties the recorder, so each row is compared with its own result only. A step
        // reports index, text and a combine-changes of 1.
        EXPECT_EQ(recorder()->take(), c.result ? Lines{c.result} : Lines{});
    }
}

TEST_F(CButtonTest, StepsNeedTheirSettings) {
    // Each row lacks one thing: the first turns the wheel off on the button, the second turns it
    // off in the global settings, and the third leaves out is-x-button-allowed. The last shows
    // that the wheel needs that attribute too.
    const struct {
        const char* button;
        const char* settings;
    } cases[] = {
        {R"(is-x-button-allowed="1" is-mouse-wheel-disabled="1")", R"(is-mouse-wheel-on-lists="1")"},
        {R"(is-x-button-allowed="1")", R"(is-mouse-wheel-on-lists="0")"},
        {"", R"(is-mouse-wheel-on-lists="1")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.settings);
        openButtons(std::string(R"(<ui:button-base name="b" item-list="ui.l" popup-result-target="rec" )") +
                        c.button + "/>",
                    std::string(R"(<test:item-list name="l" items="A|B|C"/><ui:global-settings name="global-settings" )") +
                        c.settings + "/>");
        CAttrMap wheel;
        // The same delta raises a result in the stepping test, so silence here comes from the
        // settings.
        wheel.setDouble("delta", -1.0);
        run(button("b"), "mouse-wheel", wheel);
        EXPECT_TRUE(recorder()->take().empty());
        editor->release();
        // The next row builds a whole new tree, so this one is released first and no pointer to it
        // is kept.
        editor = nullptr;
        core.reset();
    }
}

// A is the one item that can be chosen: B carries the [N/A] mark and C is listed as unavailable.
// Neither direction finds another item, and the search has to end without raising A again.
TEST_F(CButtonTest, WithoutOtherAcceptableItemsNothingIsRaised) {
    openButtons(R"(<ui:button-base name="b" item-list="ui.l" is-x-button-allowed="1" popup-result-target="rec"/>)",
                R"(<test:item-list name="l" items="A|[N/A]B|C" unavailable="2"/>)");
    CButton* b = button("b");
    for (std::int32_t x : {1, 2}) {
        CAttrMap args;
        args.setInt("xbutton", x);
        run(b, "mouse-xbutton-release", args);
    }
    EXPECT_TRUE(recorder()->take().empty());
}

TEST_F(CButtonTest, TwoItemsToggleOnReleaseAndThreePopUpOnPress) {
    openButtons(R"(<test:counting-button name="two" item-list="ui.two" popup-result-target="rec" selected-item="1"/>
                   <test:counting-button name="three" item-list="ui.three" popup-result-target="rec"/>)",
                R"(<test:item-list name="two" items="A|B"/><test:item-list name="three" items="A|B|C"/>)");
    CAttrMap none;
    run(button("two"), "popup-toggle-check-release");
    // With two items the release picks the other one directly, from 1 to 0. Unlike a wheel step,
    // this result carries no text and no combine-changes, hence the two dashes.
    EXPECT_EQ(recorder()->take(), Lines{"0 - -"});
    run(button("three"), "popup-toggle-check-release");
    EXPECT_TRUE(recorder()->take().empty()) << "three items never cycle";

    auto* shortList = dynamic_cast<test::CCountingButton*>(object("win.two"));
    auto* longList = dynamic_cast<test::CCountingButton*>(object("win.three"));
    ASSERT_NE(shortList, nullptr);
    ASSERT_NE(longList, nullptr);
    run(shortList, "popup-toggle-check-press", none);
    run(longList, "popup-toggle-check-press", none);
    // A press on the two-item button must not open a popup, as its release does the switching.
    // Three items open one on the press.
    EXPECT_EQ(shortList->toggles, 0);
    EXPECT_EQ(longList->toggles, 1);

    // While its popup is open a second press leaves closing to the popup.
    CAttrMap created;
    created.setBool("is-local-popup", true);
    // The recorder's path serves as the popup's window here.
    created.setString("window", "rec");
    run(longList, "popup-created", created);
    run(longList, "popup-toggle-check-press", none);
    // Still the one toggle from the first press.
    EXPECT_EQ(longList->toggles, 1);
}

TEST_F(CButtonTest, ARightPressNeedsPermission) {
    openButtons(std::string(R"(<ui:button-base name="no">)") + test::buttonStates() +
                R"(<ui:view-command name="c" on-event="mouse-press-r" set-attr="hit" set-attr-value="1"/></ui:button-base>
                   <ui:button-base name="yes" is-right-click-allowed="1">)" +
                test::buttonStates() +
                R"(<ui:view-command name="c" on-event="mouse-press-r" set-attr="hit" set-attr-value="1"/></ui:button-base>)");
    CAttrMap none;
    // The two buttons differ only in is-right-click-allowed, so any difference in outcome comes
    // from that attribute.
    for (const char* name : {"no", "yes"}) {
        SCOPED_TRACE(name);
        CButton* b = button(name);
        run(b, "mouse-press-r", none);
        const bool allowed = std::string(name) == "yes";
        EXPECT_EQ(b->isPushed(), allowed);
        EXPECT_EQ(state(b, "pushed"), allowed);
        // A refused press also keeps the button's view command from running, so "hit" is never set
        // and reads as 0.
        EXPECT_EQ(b->getAttrInt("hit"), allowed ? 1 : 0);
        // Sent to the refused button as well: a release without an accepted press must leave it
        // unpushed.
        run(b, "mouse-release-r", none);
        EXPECT_FALSE(b->isPushed());
    }
}

TEST_F(CButtonTest, APressKeepsItsLookOnlyWhileThePointerIsOver) {
    openButtons(std::string(R"(<ui:button-base name="b">)") + test::buttonStates() + "</ui:button-base>");
    CButton* b = button("b");
    CAttrMap none;
    run(b, "mouse-enter-top");
    EXPECT_TRUE(state(b, "hover"));
    // From here two things are tracked apart: the press itself, read by isPushed, and the pushed
    // look, which also needs the pointer over the button. The shadow goes with the look, not with
    // the press.
    run(b, "mouse-press", none);
    EXPECT_TRUE(state(b, "pushed"));
    EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), 1);
    run(b, "mouse-exit-top");
    EXPECT_FALSE(state(b, "pushed"));
    EXPECT_FALSE(state(b, "hover"));
    EXPECT_TRUE(b->isPushed()) << "the press goes on outside";
    EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), 0);
    run(b, "mouse-enter-top");
    // Coming back restores the pushed look without a new press, because the press was never ended.
    EXPECT_TRUE(state(b, "pushed"));
    EXPECT_TRUE(state(b, "hover"));
    // Cancelling ends the press itself, so the look goes although the pointer has not left.
    run(b, "mouse-cancel");
    EXPECT_FALSE(b->isPushed());
    EXPECT_FALSE(state(b, "pushed"));
}

TEST_F(CButtonTest, ActiveStateFollowsTheFlagOrItsInverse) {
    openButtons(std::string(R"(<ui:button-base name="plain">)") + test::buttonStates() +
                R"(</ui:button-base><ui:button-base name="inverse" is-inverse="1">)" + test::buttonStates() +
                "</ui:button-base>");
    test::CEventObserver* ears = nullptr;
    CObject* made = nullptr;
    ASSERT_EQ(test::buildObject(editor, "test:event-observer", "ears", {}, made), nullptr);
    // Used through the typed pointer from here on, while the object is built as a child of the
    // editor.
    ears = dynamic_cast<test::CEventObserver*>(made);
    ears->listenObject("win.plain", "state-changed", "heard");
    CButton* plain = button("plain");
    CButton* inverse = button("inverse");
    EXPECT_FALSE(state(inverse, "active")) << "applied only on a change";
    // The repeated "1" checks that setting the same value again changes nothing.
    for (const char* value : {"1", "1", "0"}) {
        set(plain, "is-active", value);
        set(inverse, "is-active", value);
        const bool on = value[0] == '1';
        EXPECT_EQ(state(plain, "active"), on);
        EXPECT_EQ(state(inverse, "active"), !on);
        EXPECT_EQ(plain->getAttrInt("is-shadow-hidden"), on ? 1 : 0) << "an active plain button drops its shadow";
    }
    // Of the three writes only 0 to 1 and 1 to 0 are changes, which makes two events.
    EXPECT_EQ(ears->events.size(), 2u) << "no event for the same value again";
}

TEST_F(CButtonTest, SharedAttrToggleFlipsTheStoredValue) {
    openButtons(R"(<ui:button-base name="b" shared-attribute="ui.shared"/>)",
                R"(<core:shared-attribute name="shared" storage-type="local" data-name="button-toggle" attribute="value" def-value="1"/>)");
    auto* shared = dynamic_cast<CSharedAttribute*>(object("ui.shared"));
    ASSERT_NE(shared, nullptr);
    // The stored text is read as a truth value and written back as a word: "1" becomes "false",
    // not "0". Text that is no truth value counts as false, so "junk" turns into "true".
    const struct {
        const char* before;
        const char* after;
    } cases[] = {{"1", "false"}, {"false", "true"}, {"junk", "true"}, {"true", "false"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        ASSERT_EQ(shared->storeValue(c.before), nullptr);
        // A tick follows the store and another follows the toggle, so the value is used and read
        // only after an update has run.
        tick();
        run(button("b"), "shared-attr-toggle");
        tick();
        EXPECT_EQ(test::str(shared->getAttrString("value")), c.after);
    }
}

}  // namespace
}  // namespace qor
