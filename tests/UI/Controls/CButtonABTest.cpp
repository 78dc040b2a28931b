/*
 * Tests the A/B button, which swaps two settings on a click and shows the current one on itself,
 * on its two labels and on a separate copy button. A click sends an exchange request to the audio
 * side, and the parameter then follows on a tick. A change of the parameter from elsewhere must
 * switch the look without sending a request. For this the scene holds a second parameter object on
 * the same bridge, through which a test writes as an outsider. The look is compared as one line of
 * text, so button, copy and labels are checked together.
 */
#include "UI/Controls/CButtonAB.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "Audio/ParamTestSupport.h"
#include "UI/CPluginControl.h"
#include "UI/CUIParam.h"
#include "UI/Controls/ButtonTestSupport.h"

namespace qor {
namespace {

using test::Lines;

// The A/B state: 0 A, 1 B.
const char* const kABParam =
    R"(<audio:param name="ab" visual-name="AB" is-single-group="1" element-size="1" converter="cvt.real"
                   min-values="0" max-values="1" def-values="0" is-storable="1"/>
       <audio:param-alloc name="a3" param-name="ab" index="3"/>)";

// Given to both the A/B button and its copy, so that each has state data in which "b-state" can be
// seen.
const char* const kStates = R"(<ui:view-state name="s-b" state-name="b-state" state-attrs="draw-opacity" draw-opacity="0.9"/>)";

class CButtonABTest : public test::CButtonFixture {
protected:
    void SetUp() override {
        CButtonFixture::SetUp();
        test::registerCreator("ui:button-ab", &CButtonAB::create, &CButtonAB::initHandlerTable);
        test::registerCreator("ui:plugin-control", &CPluginControl::create, &CPluginControl::initHandlerTable);
    }

    // Without the copy button, copy-button-path points at an object that does not exist yet, which
    // a test can then build later. The host's parameter object shares ab-bridge with the button.
    void openAB(bool withCopy = true) {
        const std::string body =
            std::string(R"(<ui:button-ab name="ab" copy-button-path="^.copy">)") +
            kStates + R"(<ui:ui-param name="ui-param-ab-state" bridge="ab-bridge"/>
              <test:view name="labels"><test:view name="a"/><test:view name="b"/></test:view>
            </ui:button-ab>
            <test:ui-param-owner name="host"><ui:ui-param name="v" bridge="ab-bridge"/></test:ui-param-owner>)" +
            (withCopy ? std::string(R"(<ui:button-base name="copy">)") + kStates + "</ui:button-base>" : std::string());
        open(R"(<ui:param-bridge name="ab-bridge" interface-client="client" param="plugin.modMain.ab"/>
                <test:group name="ui"><ui:window-shared-data name="window-shared-data"/><test:palette name="palette"/>
                  <ui:plugin-control name="plugin-control" interface-client="client" param-registry="plugin.param-registry"/>
                </test:group>
                <test:view name="win" is-root-view="true">)" +
                 body + "</test:view>",
             kABParam);
        ab = dynamic_cast<CButtonAB*>(object("win.ab"));
        ASSERT_NE(ab, nullptr);
    }

    // Gives a line such as "A ab:- copy:- Selection/ButtonAB": the state, whether button and copy
    // have "b-state" active, then the colours of labels a and b. An object that is null or has no
    // state data reads as "-".
    std::string look() {
        auto has = [](CObject* o) {
            auto* view = dynamic_cast<CViewBaseState*>(o);
            return view && view->getStateData() && view->getStateData()->isActive("b-state");
        };
        return std::string(ab->isA() ? "A" : "B") + " ab:" + (has(ab) ? "b" : "-") +
               " copy:" + (has(object("win.copy")) ? "b" : "-") + " " +
               test::str(object("win.ab.labels.a")->getAttrString("color")) + "/" +
               test::str(object("win.ab.labels.b")->getAttrString("color"));
    }

    // Takes the lines sent since the last call and keeps only the exchange requests. Reading
    // wire() uses the lines up, so a test that needs other lines as well must call wire() itself
    // and keep the result.
    Lines exchanges() {
        Lines out;
        for (const std::string& line : wire()) {
            if (line == "exchange-shadow-preset") out.push_back(line);
        }
        return out;
    }

    // One full click; a test that looks at the pressed look sends the two events by itself.
    void click() {
        CAttrMap none;
        run(ab, "mouse-press", none);
        run(ab, "mouse-release", none);
    }

    // Not owned. Null until openAB has built the scene.
    CButtonAB* ab = nullptr;
};

TEST_F(CButtonABTest, EachClickSwapsOnceAndShowsTheState) {
    openAB();
    EXPECT_EQ(look(), "A ab:- copy:- Selection/ButtonAB");
    click();
    // Kept in a local because both the count and the failure message need the lines, and a second
    // read would not return them.
    const Lines sent = wire();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "exchange-shadow-preset"), 1) << ::testing::PrintToString(sent);
    EXPECT_EQ(look(), "B ab:b copy:b ButtonAB/Selection");
    tick();
    EXPECT_DOUBLE_EQ(param("win.host.v")->getValues()[0], 1.0) << "the parameter follows the click";
    EXPECT_EQ(look(), "B ab:b copy:b ButtonAB/Selection") << "the exchange leaves the shown state";
    click();
    // The first click's lines were already taken above, so exactly one request here belongs to the
    // second click.
    EXPECT_EQ(exchanges(), Lines{"exchange-shadow-preset"});
    EXPECT_EQ(look(), "A ab:- copy:- Selection/ButtonAB");
}

TEST_F(CButtonABTest, AParameterChangeFromElsewhereSwitchesWithoutARequest) {
    openAB();
    // The state turns between 0.4 and 0.6. Starting from A, the rows go B, A, B, A, so every row
    // has to cause a switch and a missed one shows.
    const struct {
        double value;
        const char* state;
    } cases[] = {{1.0, "B"}, {0.4, "A"}, {0.6, "B"}, {0.0, "A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CUIParamValues v;
        v[0] = c.value;
        param("win.host.v")->setValue(0, -1, v);
        tick();
        EXPECT_EQ(look().substr(0, 1), c.state);
        // Looks at exchange requests alone, since the host's own write may put other lines on the
        // wire.
        EXPECT_TRUE(exchanges().empty());
    }
}

TEST_F(CButtonABTest, PressingShiftsTheLabels) {
    openAB();
    CAttrMap none;
    run(ab, "mouse-press", none);
    EXPECT_EQ(test::str(object("win.ab.labels.a")->getAttrString("outer-border")), "LT1 BR-1");
    EXPECT_EQ(test::str(object("win.ab.labels.b")->getAttrString("outer-border")), "LT1 BR-1");
    run(ab, "mouse-release", none);
    EXPECT_EQ(test::str(object("win.ab.labels.a")->getAttrString("outer-border")), "");
    // The release that puts the labels back also completes the click, so the state is now B.
    EXPECT_FALSE(ab->isA());
}

TEST_F(CButtonABTest, ACopyButtonMadeLaterGetsTheStateWhenItsViewIsReady) {
    openAB(false);
    click();
    wire();
    CObject* made = nullptr;
    CError* error = test::buildObject(object("win"), "ui:button-base", "copy", {}, made);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    CObject* state = nullptr;
    error = test::buildObject(made, "ui:view-state", "s-b",
                              {{"state-name", "b-state"}, {"state-attrs", "draw-opacity"}, {"draw-opacity", "0.9"}}, state);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    // The copy exists and has its state data, yet nothing has passed the B state on to it so far.
    EXPECT_EQ(look(), "B ab:b copy:- ButtonAB/Selection");
    // This event on the new button is what makes the A/B button hand over its state.
    ASSERT_EQ(made->emitEvent("view-ready", false), nullptr);
    EXPECT_EQ(look(), "B ab:b copy:b ButtonAB/Selection");
}

TEST_F(CButtonABTest, WithoutThePluginControlInitFails) {
    CObject* made = nullptr;
    // This tree has no plugin control, so the lookup made while the button is built fails and the
    // error comes back from buildObject.
    open("");
    CError* error = test::buildObject(editor, "ui:button-ab", "ab", {}, made);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(test::takeMessage(error).find("Unable to find object"), std::string::npos);
}

}  // namespace
}  // namespace qor
