/*
 * These tests drive parameter controllers through whole gestures and check the audio values, the
 * undo history and the messages sent to the bridge. A gesture begins with beginDrag or a start
 * event, which fixes the elements and their start values; each dragStep turns the pointer's
 * movement into a change of the normalised value, and endDrag closes the undo step. Wheel, scale,
 * reset and absolute calls change values without a pointer distance. Bands in group 0 start at
 * 0.2, 0.4, 0.6 and 0.8, and one pixel is worth 0.05 unless a test says otherwise. Many loops end
 * with undoTo(0) so that the next case meets the same start values, and reading wire() also
 * empties it.
 */
#include "UI/Controls/CUIParamController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CAttrMap.h"
#include "Core/CSharedAttribute.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/Controls/ControllerTestSupport.h"

namespace qor {
namespace {

using test::Lines;

// A scale readout whose "title" refuses every text.
class CRefusingReadout : public CObject {
public:
    static CObject* create() { return new CRefusingReadout; }
    static void initHandlerTable(CHandlerTable* table) {
        // The inherited handlers are entered first, so the readout still behaves as a plain object
        // for every attribute except "title".
        CObject::initHandlerTable(table);
        QOR_ATTR_HANDLER(table, "title", CRefusingReadout, attrTitle);
    }
    // The value is ignored and an error comes back for any text, so even the first "100%" of a
    // gesture is refused.
    CError* attrTitle(CAttrValue&) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_Test_attrTitle_Fail Refused");
    }
};

// Most tests call make first and then work on ctl. Tests that open their own window or compare
// several knobs look their controllers up by path instead.
class CUIParamControllerTest : public test::CControllerFixture {
protected:
    // One knob "win.k" on `bridge` whose controller has `attrs`.
    void make(const std::string& attrs, const char* bridge = "bands", const std::string& more = "") {
        // A failed ASSERT inside openWin leaves only openWin. Without this wrapper make would
        // carry on and look for a controller in a window that did not open; callers wrap make and
        // run for the same reason.
        ASSERT_NO_FATAL_FAILURE(openWin(knob("k", bridge, attrs) + more));
        ctl = controller("win.k.ctl");
        ASSERT_NE(ctl, nullptr);
    }
    void run(const char* event, CAttrMap& args) {
        CError* error = ctl->runEvent(event, args);
        // The message is evaluated only when the check fails, so the text is taken from an error
        // that really exists.
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }
    void run(const char* event) {
        CAttrMap args;
        run(event, args);
    }
    // A knob on "bands" whose ui-param and controller each set "is-axis-zero".
    static std::string axisKnob(const char* name, const char* onParam, const char* onController) {
        const std::string path = std::string("win.") + name;
        return "<test:ui-param-view name=\"" + std::string(name) +
               "\" is-keep-enabled=\"1\"><ui:ui-param name=\"value\" bridge=\"bands\" group-selector=\"0\" "
               "is-axis-zero=\"" + onParam + "\"/><ui:ui-param-controller name=\"ctl\" ui-param=\"" + path +
               ".value\" interface-client=\"client\" is-axis-zero=\"" + onController + "\"/></test:ui-param-view>";
    }
    std::string readoutTitle() { return test::str(object("box.readout")->getAttrString("title")); }
    double bands(std::int32_t element, std::int32_t group = 0) { return audio("bands", element, group); }

    CUIParamController* ctl = nullptr;
};

// ---- scale gestures ----

TEST_F(CUIParamControllerTest, ScaleGesturesMoveEveryElementTowardsTheCentre) {
    ASSERT_NO_FATAL_FAILURE(make("scale-readout=\"box.readout\""));
    struct Case {
        double dx;  // pixels; leftwards shrinks the spread
        const char* title;
        double values[4];
        Lines history;  // empty: not checked
    };
    // Bands 0.2, 0.4, 0.6, 0.8: the centre is 0.5.
    const Case cases[] = {
        {0, "100%", {0.2, 0.4, 0.6, 0.8}, {}},
        {-5, "75%", {0.275, 0.425, 0.575, 0.725}, {"Undo history start", "Bands change (MONO)"}},
        {-20, "0%", {0.5, 0.5, 0.5, 0.5}, {"Undo history start", "Bands change (MONO)"}},
        {10, "150%", {0.05, 0.35, 0.65, 0.95}, {"Undo history start", "Bands change (MONO)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CAttrMap start;
        // An index and a count of -1 ask for the whole range, here all four bands.
        start.setInt("element", -1);
        start.setInt("element-count", -1);
        ASSERT_NO_FATAL_FAILURE(run("start-scale", start));
        EXPECT_EQ(readoutTitle(), "100%");
        EXPECT_EQ(object("box")->getAttrInt("is-hidden"), 0) << "the readout shows during the gesture";
        moveBy(c.dx, 0);
        CAttrMap step;
        ASSERT_NO_FATAL_FAILURE(run("advance-scale", step));
        EXPECT_EQ(readoutTitle(), c.title);
        ASSERT_NO_FATAL_FAILURE(run("finish-scale"));
        // The readout's box is hidden again by the finish, which has to happen even when the
        // pointer did not move.
        EXPECT_EQ(object("box")->getAttrInt("is-hidden"), 1);
        for (std::int32_t e = 0; e < 4; ++e) EXPECT_NEAR(bands(e), c.values[e], 1e-9) << "element " << e;
        if (!c.history.empty()) {
            EXPECT_EQ(history(), c.history) << "one step per gesture";
        }
        // Index 0 is the entry "Undo history start", so this goes back to the values before any
        // gesture.
        undoTo(0);
        EXPECT_NEAR(bands(0), 0.2, 1e-9) << "the step takes the whole gesture back";
        EXPECT_NEAR(bands(3), 0.8, 1e-9);
    }
}

TEST_F(CUIParamControllerTest, AScaleReadoutThatRefusesItsTitleStartsNoGesture) {
    // The type must be known before make loads the markup that names it.
    test::registerCreator("test:refusing-readout", &CRefusingReadout::create, &CRefusingReadout::initHandlerTable);
    ASSERT_NO_FATAL_FAILURE(make("scale-readout=\"win.bad\"", "bands", "<test:refusing-readout name=\"bad\"/>"));
    CAttrMap start;
    start.setInt("element", -1);
    start.setInt("element-count", -1);
    // The error is taken over here instead of going through run, which would treat it as a failed
    // test.
    const Lines lines = test::takeLines(ctl->runEvent("start-scale", start));
    ASSERT_FALSE(lines.empty()) << "the refusal reaches the caller";
    EXPECT_NE(lines[0].find("Refused"), std::string::npos) << lines[0];
    bool located = false;
    for (const std::string& line : lines) located |= line.find("CUIParamController") != std::string::npos;
    EXPECT_TRUE(located) << "the controller adds its location";
    EXPECT_FALSE(ctl->isDragging());
    // Steps and the finish of a gesture that never began write nothing.
    moveBy(-20, 0);
    CAttrMap step;
    ASSERT_NO_FATAL_FAILURE(run("advance-scale", step));
    ASSERT_NO_FATAL_FAILURE(run("finish-scale"));
    EXPECT_NEAR(bands(0), 0.2, 1e-9);
    EXPECT_NEAR(bands(3), 0.8, 1e-9);
    // A lone start entry shows that the refused gesture did not leave an empty undo step behind
    // either.
    EXPECT_EQ(history(), (Lines{"Undo history start"}));
}

// Only the elements the curve editor has selected take part.
TEST_F(CUIParamControllerTest, AScaleGestureLeavesElementsTheSurfaceHasNotSelected) {
    ASSERT_NO_FATAL_FAILURE(make("control-surface=\"win.surface\"",
                                 "bands", "<test:control-surface name=\"surface\" selected=\"1 3\"/>"));
    // The arguments are the mode, the first element, the count, the master (none here), and
    // whether to use an axis given by the caller, followed by that axis. A count of -1 again means
    // the whole range.
    ctl->beginDrag(CUIParamController::kModeScale, -1, -1, nullptr, false, false);
    moveBy(-20, 0);
    ctl->dragStep(false, false, false);
    ctl->endDrag();
    EXPECT_NEAR(bands(0), 0.2, 1e-9);
    // With a factor of 0 the selected elements land exactly on the centre. It is 0.5, the middle
    // of all four bands, and not 0.6, the middle of the selected 0.4 and 0.8: the selection
    // decides what moves, not where the centre lies.
    EXPECT_NEAR(bands(1), 0.5, 1e-9);
    EXPECT_NEAR(bands(2), 0.6, 1e-9);
    EXPECT_NEAR(bands(3), 0.5, 1e-9);
}

// ---- offset gestures ----

TEST_F(CUIParamControllerTest, OffsetDragsRiseRightwardsAndUpwardsOnTheGesturesAxis) {
    ASSERT_NO_FATAL_FAILURE(make("", "bands", knob("v", "bands", "is-vertical=\"1\"")));
    struct Case {
        const char* label;
        const char* controller;
        bool useAxisArgument;
        bool vertical;
        double dx, dy;
        bool invert;
        double change;
    };
    // Screen y grows downwards, so a dy of -4 is a movement up. Four pixels at 0.05 make 0.2, and
    // the invert flag only turns the sign round.
    const Case cases[] = {
        {"right", "win.k.ctl", false, false, 4, 0, false, 0.2},
        {"right inverted", "win.k.ctl", false, false, 4, 0, true, -0.2},
        {"up", "win.v.ctl", false, false, 0, -4, false, 0.2},
        {"up inverted", "win.v.ctl", false, false, 0, -4, true, -0.2},
        {"cross movement is ignored", "win.v.ctl", false, false, 10, 0, false, 0.0},
        // The axis the owner asks for decides the sign, not "is-vertical".
        {"up by argument", "win.k.ctl", true, true, 0, -4, false, 0.2},
        {"right by argument", "win.v.ctl", true, false, 4, 0, false, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CUIParamController* drag = controller(c.controller);
        ASSERT_NE(drag, nullptr);
        const double start = bands(1);
        // The last two arguments override the knob's own direction only when the first of them is
        // true. That is why the horizontal knob can follow an upward movement and the vertical one
        // a movement to the right.
        drag->beginDrag(CUIParamController::kModeOffset, 1, 1, nullptr, c.useAxisArgument, c.vertical);
        moveBy(c.dx, c.dy);
        drag->dragStep(false, c.invert, true);
        drag->endDrag();
        EXPECT_NEAR(bands(1), start + c.change, 1e-9);
        EXPECT_NEAR(bands(0), 0.2, 1e-9) << "only the gesture's element moves";
        undoTo(0);
    }
}

// However far one motion event goes past an end, the value moves at the
// first step back.
TEST_F(CUIParamControllerTest, FreezingAtTheLimitLetsAReversedDragActAtOnce) {
    ASSERT_NO_FATAL_FAILURE(make(""));
    struct Case {
        const char* what;
        bool freeze;
        bool bothAxes;
        double pushX, pushY;  // one motion event past the end
        double backX, backY;  // each step back
        double atEnd;
        std::vector<double> back;  // after each step back
    };
    // Element 3 starts at 0.8, 0.05 per pixel: the top is 4 px away, the bottom 16 px.
    const Case cases[] = {
        {"past the top", true, false, 40, 0, -2, 0, 1.0, {0.9, 0.8}},
        {"past the bottom", true, false, -200, 0, 2, 0, 0.0, {0.1, 0.2}},
        {"up past the top, both axes", true, true, 0, -40, 0, 2, 1.0, {0.9, 0.8}},
        {"left past the bottom, both axes", true, true, -200, 0, 2, 0, 0.0, {0.1, 0.2}},
        {"without freezing the overshoot counts", false, false, 40, 0, -2, 0, 1.0, {1.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The extra last argument lets both axes drive the value. The other gestures leave it out
        // and follow a single axis.
        ctl->beginDrag(CUIParamController::kModeOffset, 3, 1, nullptr, false, false, c.bothAxes);
        moveBy(c.pushX, c.pushY);
        ctl->dragStep(false, false, c.freeze);
        EXPECT_NEAR(bands(3), c.atEnd, 1e-9) << "the bridge keeps the value in range";
        for (double expected : c.back) {
            moveBy(c.backX, c.backY);
            ctl->dragStep(false, false, c.freeze);
            EXPECT_NEAR(bands(3), expected, 1e-9);
        }
        ctl->endDrag();
        undoTo(0);
    }
}

// A setting bound through a shared attribute has no bridge to keep it in
// range: a drag past either end stores that end, not the overshoot.
TEST_F(CUIParamControllerTest, DragsOfASharedAttributeStopAtItsEnds) {
    test::registerCreator("core:shared-attribute", &CSharedAttribute::create, &CSharedAttribute::initHandlerTable);
    ASSERT_NO_FATAL_FAILURE(openWin(
        R"(<test:ui-param-view name="s" is-keep-enabled="1"><ui:ui-param name="value" shared-attribute="setting"
             shared-attribute-value="{*/setting value}"/><ui:ui-param-controller name="ctl" ui-param="win.s.value"/>
           </test:ui-param-view>)",
        R"(<core:shared-attribute name="setting" storage-type="local" data-name="controller-setting"
                                attribute="value" def-value="0.9"/>)"));
    ctl = controller("win.s.ctl");
    CObject* setting = object("setting");
    ASSERT_TRUE(ctl && setting);
    struct Case {
        double dx;
        const char* stored;
    };
    // The cases build on each other, as nothing is undone between them. From 0.9, 12 pixels would
    // reach 1.5 and store 1; from there -40 pixels would reach -1 and store 0.
    const Case cases[] = {{12.0, "1.0000"}, {-40.0, "0.0000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        ctl->beginDrag(CUIParamController::kModeOffset, 0, 1, nullptr, false, false);
        // The way is split into four steps so that the limit is also met in the middle of the
        // drag, with more movement in the same direction following.
        for (int step = 0; step < 4; ++step) {
            moveBy(c.dx / 4, 0);
            ctl->dragStep(false, false, true);
        }
        ctl->endDrag();
        // The window clock runs once before the stored text is read, so a value handed on with the
        // tick is counted as well.
        tick();
        EXPECT_EQ(test::str(setting->getAttrString("value")), c.stored);
    }
}

TEST_F(CUIParamControllerTest, FineDragsAndSensitivityScaleTheMovement) {
    ASSERT_NO_FATAL_FAILURE(make("sensitivity=\"2\""));
    struct Case {
        bool fine;
        double change;
    };
    // 3 px at 0.05 per pixel, twice as sensitive; fine is 2/3 at precision 0.
    const Case cases[] = {{false, 0.3}, {true, 0.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fine);
        // Each case starts from 0.4, and the flag for fine movement is passed with the step, not
        // with the start of the gesture, so it may change during a drag.
        ctl->beginDrag(CUIParamController::kModeOffset, 1, 1, nullptr, false, false);
        moveBy(3, 0);
        ctl->dragStep(c.fine, false, true);
        ctl->endDrag();
        EXPECT_NEAR(bands(1), 0.4 + c.change, 1e-9);
        undoTo(0);
    }
}

TEST_F(CUIParamControllerTest, RelativeDragsHideAndWrapTheCursorAndPutItBack) {
    ASSERT_NO_FATAL_FAILURE(make(""));
    auto* window = dynamic_cast<test::CDragTestWindow*>(object("win.window"));
    ASSERT_NE(window, nullptr);
    struct Case {
        std::int32_t mode;
        bool hidden;
        std::int32_t wraps;
        double endX;  // where the pointer is after the release
    };
    // Scale and offset gestures use only the distance moved, so the cursor can be hidden, wrapped
    // at the window's edge and set back to where it was pressed. An absolute gesture depends on
    // the pointer's place, so the cursor stays visible and ends where it was moved, at 105.
    const Case cases[] = {
        {CUIParamController::kModeScale, true, 1, 100.0},
        {CUIParamController::kModeOffset, true, 1, 100.0},
        {CUIParamController::kModeAbsolute, false, 0, 105.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        pointAt(100, 100);
        // The window's counter runs on across gestures, so it is cleared to count this case alone.
        window->wraps = 0;
        ctl->beginDrag(c.mode, 0, 1, nullptr, false, false);
        moveBy(5, 0);
        ctl->dragStep(false, false, true);
        EXPECT_EQ(hid->isCursorHidden, c.hidden);
        EXPECT_EQ(window->wraps, c.wraps);
        ctl->endDrag();
        EXPECT_FALSE(hid->isCursorHidden);
        EXPECT_EQ(hid->pointer.x, c.endX);
        EXPECT_FALSE(ctl->isDragging());
        undoTo(0);
    }
}

TEST_F(CUIParamControllerTest, WithoutGlobalSettingsTheDefaultFactorsApply) {
    ASSERT_NO_FATAL_FAILURE(make(""));
    // The settings go away after the controller was set up, so this also covers a controller that
    // had them and must cope with their absence at the next gesture.
    object("ui.global-settings")->release();
    ASSERT_EQ(object("ui.global-settings"), nullptr);
    ctl->beginDrag(CUIParamController::kModeOffset, 0, 1, nullptr, false, false);
    moveBy(2, 0);
    ctl->dragStep(false, false, true);
    ctl->endDrag();
    EXPECT_NEAR(bands(0), 0.3, 1e-9) << "0.05 per pixel";
    // No drag is running here, so the wheel makes its own edit: element 1 goes from 0.4 to 0.6.
    // The fine step after it is -1.5 * 0.2 * 2/3 = -0.2 and brings it back.
    ctl->applyWheel(1, 1, false, 1.0);
    EXPECT_NEAR(bands(1), 0.6, 1e-9) << "0.2 per wheel unit";
    ctl->applyWheel(1, 1, true, -1.5);
    EXPECT_NEAR(bands(1), 0.4, 1e-9) << "fine: 2/3 of that";
}

// ---- discrete parameters and the wheel ----

TEST_F(CUIParamControllerTest, DiscreteParametersMoveInWholePlainSteps) {
    ASSERT_NO_FATAL_FAILURE(make("", "steps"));
    // The bridge reports plain values while the controller works on the normalised ones. Plain 1
    // is 0.25 here, so the whole range of 0 to 1 spans four plain steps.
    ASSERT_DOUBLE_EQ(audio("steps", 0), 1.0);
    ctl->beginDrag(CUIParamController::kModeOffset, 0, 1, nullptr, false, false);
    moveBy(3, 0);  // 0.25 + 0.15: plain 1.6
    ctl->dragStep(false, false, true);
    EXPECT_DOUBLE_EQ(audio("steps", 0), 2.0) << "rounded to the nearest whole value";
    ctl->endDrag();

    struct Case {
        double delta;
        double value;
    };
    // One plain unit whatever the size of delta; not above 0.01 steps down.
    const Case cases[] = {{1.0, 3.0}, {25.0, 4.0}, {0.0, 3.0}, {0.005, 2.0}, {0.02, 3.0}, {-7.0, 2.0}};
    // Nothing is undone between the cases, so each starts from the value before it: 2, 3, 4, 3, 2,
    // 3, 2. A new case in the middle would shift all that follow. A delta of 0 steps down too,
    // because only deltas above 0.01 step up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        ctl->applyWheel(0, 1, false, c.delta);
        EXPECT_DOUBLE_EQ(audio("steps", 0), c.value);
    }
}

TEST_F(CUIParamControllerTest, WheelStepsAreMergeableEditsThatStopAtTheEnds) {
    ASSERT_NO_FATAL_FAILURE(make(""));
    ASSERT_NO_FATAL_FAILURE(preset("win.k.value", 0, 0.995));
    // The preset may have left entries of its own, so the test counts from here and not from zero.
    const std::size_t before = history().size();
    struct Case {
        double delta;
        bool fine;
        double value;
    };
    // delta 1 is 0.2 at precision 0; fine is 2/3 of that.
    const Case cases[] = {{0.05, false, 1.0}, {-1.0, false, 0.8}, {-0.75, true, 0.7}, {-5.0, false, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        ctl->applyWheel(0, 1, c.fine, c.delta);
        EXPECT_NEAR(bands(0), c.value, 1e-9);
    }
    // Each wheel step opens, writes and submits its own edit. The "(mergeable)" mark is what lets
    // the history join the four into one entry, so the wire shows twelve lines while the history
    // grows by one.
    Lines each;
    for (int i = 0; i < 4; ++i)
        each.insert(each.end(), {"create-undo-data Bands change (MONO) (mergeable)", "change-param 0 0 1", "submit-undo-data"});
    EXPECT_EQ(wire(), each) << "one edit per step";
    EXPECT_EQ(history().size(), before + 1) << "consecutive wheel steps on one element merge into one step";

    ctl->applyWheel(1, 0, false, 1.0);
    ctl->applyWheel(1, -3, false, 1.0);
    EXPECT_TRUE(wire().empty()) << "a count of 0 or less changes nothing";
}

TEST_F(CUIParamControllerTest, TheWheelWaitsForADragThatHasWrittenAndOtherwiseMovesItsStart) {
    ASSERT_NO_FATAL_FAILURE(make(""));
    ctl->beginDrag(CUIParamController::kModeOffset, 0, 2, nullptr, false, false);
    // The gesture has begun but has written nothing, so the wheel may still act. It returns the
    // new value and also raises the drag's start value for element 1, or the first step would
    // throw the wheel's change away.
    EXPECT_NEAR(ctl->applyWheel(1, 1, false, 1.0), 0.6, 1e-9) << "start value of element 1, raised";
    EXPECT_NEAR(bands(1), 0.6, 1e-9);
    moveBy(2, 0);
    ctl->dragStep(false, false, true);
    EXPECT_NEAR(bands(0), 0.3, 1e-9);
    // The 2 pixels add 0.1 to both elements: 0.2 becomes 0.3, and element 1 goes from the wheel's
    // 0.6 to 0.7, not from its old 0.4 to 0.5.
    EXPECT_NEAR(bands(1), 0.7, 1e-9) << "the drag goes on from the wheel's value";
    // The step above has opened the undo edit, so the wheel now returns 0 and writes nothing.
    EXPECT_EQ(ctl->applyWheel(0, 1, false, 1.0), 0.0);
    EXPECT_NEAR(bands(0), 0.3, 1e-9) << "ignored while the gesture's edit is open";
    ctl->endDrag();
    // The wheel's edit and the drag's edit stay two separate steps, since the wheel finished its
    // own before the drag wrote.
    EXPECT_EQ(history(), (Lines{"Undo history start", "Bands change (MONO)", "Bands change (MONO)"}));
}

// ---- limits ----

// "pair" edits its second component (0..1); the first one's range is 0..0.5.
TEST_F(CUIParamControllerTest, TheMinMaxClampUsesTheEditedComponentsLimits) {
    ASSERT_NO_FATAL_FAILURE(make("is-param-min-max-enabled=\"1\"", "pair"));
    ctl->beginDrag(CUIParamController::kModeOffset, 0, 1, nullptr, false, false);
    // The result of 0.7 lies above the first component's limit of 0.5. If the clamp used the wrong
    // component's range, the value would stop at 0.5.
    moveBy(6, 0);  // 0.4 + 0.3
    ctl->dragStep(false, false, true);
    ctl->endDrag();
    EXPECT_NEAR(audio("pair", 0, 0, 1), 0.7, 1e-9);
    EXPECT_NEAR(audio("pair", 0, 0, 0), 0.25, 1e-9) << "the other component stays";
    EXPECT_NEAR(ctl->getValue(0), 0.7, 1e-9);
}

// ---- ranges, centre and scale events ----

TEST_F(CUIParamControllerTest, TheDefaultRangeIsTheCountParameterOrEveryElement) {
    // The second knob takes its range from the parameter "win.c.n", whose value is 2. Its gesture
    // therefore covers elements 0 and 1 and leaves element 3 at 0.8, while the first knob has no
    // count and moves all four.
    ASSERT_NO_FATAL_FAILURE(make("", "bands",
                                 knob("c", "bands", "ui-param-count=\"win.c.n\"",
                                      "<ui:ui-param name=\"n\" bridge=\"count\" group-selector=\"0\"/>")));
    struct Case {
        const char* controller;
        std::int32_t count;
        double last;  // element 3 after a 2 px rise
    };
    const Case cases[] = {{"win.k.ctl", 4, 0.9}, {"win.c.ctl", 2, 0.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controller);
        ctl = controller(c.controller);
        // The arguments stay empty, and this is what makes the start event fall back to the
        // default range.
        CAttrMap start;
        ASSERT_NO_FATAL_FAILURE(run("start-shift", start));
        EXPECT_EQ(ctl->getElementCount(), c.count);
        moveBy(2, 0);
        ASSERT_NO_FATAL_FAILURE(run("advance-shift", start));
        ASSERT_NO_FATAL_FAILURE(run("finish-shift"));
        EXPECT_NEAR(bands(0), 0.3, 1e-9);
        EXPECT_NEAR(bands(3), c.last, 1e-9);
        undoTo(0);
    }
}

TEST_F(CUIParamControllerTest, ScaleEventsScaleAboutTheCentreAsOneStep) {
    struct Case {
        const char* scale;  // null: absent
        double values[4];
    };
    // Without the argument the factor is 0, which brings all values together at the centre. With 2
    // the distance of 0.3 doubles to 0.6, so the outer bands would be at -0.1 and 1.1, and the
    // inner ones at 0.3 and 0.7.
    const Case cases[] = {
        {nullptr, {0.5, 0.5, 0.5, 0.5}},
        {"0.5", {0.35, 0.45, 0.55, 0.65}},
        {"2", {0.0, 0.3, 0.7, 1.0}},  // -0.1 and 1.1 end at the limits
    };
    ASSERT_NO_FATAL_FAILURE(make(""));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale ? c.scale : "absent");
        CAttrMap args;
        if (c.scale) args.setText("scale", c.scale);
        ASSERT_NO_FATAL_FAILURE(run("scale", args));
        for (std::int32_t e = 0; e < 4; ++e) EXPECT_NEAR(bands(e), c.values[e], 1e-9) << "element " << e;
        // One event leaves one history entry, even though it writes four elements.
        EXPECT_EQ(history(), (Lines{"Undo history start", "Bands change (MONO)"}));
        undoTo(0);
    }
}

TEST_F(CUIParamControllerTest, TheCentreIsTheMidRangeOrTheNormalisedZero) {
    // The six knobs differ in the bridge they edit and in where "is-axis-zero" is set, so one
    // window covers each way the centre can be chosen.
    ASSERT_NO_FATAL_FAILURE(make("", "bands",
                                 knob("z", "bands", "is-axis-zero=\"1\"") + knob("p", "pair", "is-axis-zero=\"1\"") +
                                     knob("one", "count", "") + axisKnob("uz", "1", "0") +
                                     axisKnob("un", "0", "1")));
    struct Case {
        const char* controller;
        double centre;
    };
    const Case cases[] = {
        {"win.k.ctl", 0.5},    // (0.2 + 0.8) / 2
        {"win.z.ctl", 0.0},    // display 0 of 0..1
        {"win.p.ctl", 0.0},    // of the second component
        {"win.one.ctl", 0.5},  // one element: 2 of 0..4
        {"win.uz.ctl", 0.0},   // the ui-param's own flag on ...
        {"win.un.ctl", 0.5},   // ... or off wins over the controller's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controller);
        CUIParamController* centre = controller(c.controller);
        ASSERT_NE(centre, nullptr);
        // The centre is worked out for a gesture, so an empty one is run first and getScaleCentre
        // is read afterwards. The gesture names a single element, yet the expected 0.5 for
        // "win.k.ctl" is the middle of all four bands.
        centre->beginDrag(CUIParamController::kModeOffset, 0, 1, nullptr, false, false);
        centre->endDrag();
        EXPECT_NEAR(centre->getScaleCentre(), c.centre, 1e-9);
    }
}

// ---- groups, masters and undo ----

class CUIParamControllerGroupsTest : public CUIParamControllerTest {
protected:
    void SetUp() override {
        // The base fixture is set up first and the project data is put in after it, but still
        // before a test opens its window with make.
        CUIParamControllerTest::SetUp();
        project = {{"plugin-group-count", "3"}};
    }
};

TEST_F(CUIParamControllerGroupsTest, MultiGroupEditsRepeatTheDifferenceInEveryActiveGroup) {
    ASSERT_NO_FATAL_FAILURE(make("active-audio-groups=\"groups\""));
    // The number behind ';' counts groups from 1, so these items make groups 0 and 2 active, as
    // the wire lines below show.
    ASSERT_NO_FATAL_FAILURE(setItems("groups", {"A;1", "B;3"}));
    // Group 2 gets a start value of its own, 0.3 against 0.6 in group 0. That separates repeating
    // the difference from copying the value, which would give 0.7 in both groups.
    ASSERT_NO_FATAL_FAILURE(preset("win.k.value", 2, 0.3, 2));
    const std::int32_t before = static_cast<std::int32_t>(history().size());
    ctl->setMultiChange(true);
    ctl->beginDrag(CUIParamController::kModeOffset, 2, 1, nullptr, false, false);
    moveBy(2, 0);
    ctl->dragStep(false, false, true);
    // The current group is also in the active list and must not be written twice. A wire line
    // names the group first and then the element.
    EXPECT_EQ(wire(), (Lines{"change-param 0 2 1", "change-param 2 2 1"})) << "group 0 is set once";
    ctl->endDrag();
    EXPECT_NEAR(bands(2, 0), 0.7, 1e-9);
    EXPECT_NEAR(bands(2, 2), 0.4, 1e-9) << "the same difference";
    EXPECT_NEAR(bands(2, 1), 0.6, 1e-9) << "an inactive group stays";
    ASSERT_EQ(history().size(), static_cast<std::size_t>(before + 1));
    // The last entry before the gesture has the index before - 1. Going back to 0 would also take
    // away the preset that group 2 needs for its 0.3.
    undoTo(before - 1);
    EXPECT_NEAR(bands(2, 0), 0.6, 1e-9) << "one step for both groups";
    EXPECT_NEAR(bands(2, 2), 0.3, 1e-9);

    ctl->setMultiChange(false);
    ctl->applyWheel(2, 1, false, 0.5);
    EXPECT_NEAR(bands(2, 0), 0.7, 1e-9);
    EXPECT_NEAR(bands(2, 2), 0.3, 1e-9) << "without the flag only the current group";
}

// A reset asks for the groups active now, not those of the last edit.
TEST_F(CUIParamControllerGroupsTest, AResetCollectsTheActiveGroupsAnew) {
    ASSERT_NO_FATAL_FAILURE(make("active-audio-groups=\"groups\""));
    ASSERT_NO_FATAL_FAILURE(setItems("groups", {"A;1", "B;2"}));
    ctl->setMultiChange(true);
    // This edit collects groups 0 and 1, so a reset that reused them would fail the cases below.
    ctl->applyWheel(0, 1, false, 1.0);
    EXPECT_NEAR(bands(0, 1), 0.4, 1e-9) << "the wheel moved both groups";
    // The lines of the wheel step are read and dropped, so the first reset is judged on its own
    // messages.
    wire();
    struct Case {
        Lines items;
        bool multi;
        Lines resets;
    };
    // In the second case the current group is missing from the list and is not reset. In the third
    // the list names two groups, but with multi change off only the current one counts.
    const Case cases[] = {
        {{"A;1"}, true, {"reset-param 0 0"}},
        {{"B;2", "C;3"}, true, {"reset-param 1 0", "reset-param 2 0"}},
        {{"A;1", "B;2"}, false, {"reset-param 0 0"}},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(setItems("groups", c.items));
        ctl->setMultiChange(c.multi);
        ctl->resetToDefault(0, 1);
        Lines resets;
        // Only the reset lines are compared; the messages around them are not part of this rule.
        for (const std::string& line : wire())
            if (line.rfind("reset-param", 0) == 0) resets.push_back(line);
        EXPECT_EQ(resets, c.resets);
    }
}

TEST_F(CUIParamControllerTest, ASlaveOnItsMastersBridgeWritesUnderTheMastersStep) {
    ASSERT_NO_FATAL_FAILURE(make("", "bands", knob("s", "bands", "")));
    CUIParamController* slave = controller("win.s.ctl");
    ASSERT_NE(slave, nullptr);
    ctl->beginDrag(CUIParamController::kModeOffset, 0, 1, nullptr, false, false);
    // The fourth argument names the master. The master must have begun its gesture already, since
    // the slave takes over its pointer movement and writes into its undo step.
    slave->beginDrag(CUIParamController::kModeOffset, 3, 1, ctl, false, false);
    moveBy(-2, 0);
    ctl->dragStep(false, false, true);
    slave->dragStep(false, false, true);
    // The slave ends first, while the master's step is still open. It submits nothing itself, so
    // the wire shows a single submit for both elements.
    slave->endDrag();
    ctl->endDrag();
    EXPECT_EQ(wire(), (Lines{"change-param 0 0 1", "change-param 0 3 1", "submit-undo-data Bands change (MONO)",
                             "create-undo-data"}))
        << "one step, opened by the master";
    EXPECT_NEAR(bands(0), 0.1, 1e-9);
    EXPECT_NEAR(bands(3), 0.7, 1e-9) << "the slave follows the master's pointer";
    EXPECT_EQ(history(), (Lines{"Undo history start", "Bands change (MONO)"}));
    undoTo(0);
    EXPECT_NEAR(bands(3), 0.8, 1e-9);
}

TEST_F(CUIParamControllerTest, AbsoluteGesturesSetEveryElementAndIgnoreDrags) {
    ASSERT_NO_FATAL_FAILURE(make(""));
    // Outside an absolute gesture the call has no elements to write to and is ignored.
    ctl->setAbsolute(0.9);
    EXPECT_NEAR(bands(0), 0.2, 1e-9) << "no gesture";
    ctl->beginDrag(CUIParamController::kModeAbsolute, 1, 2, nullptr, false, false);
    moveBy(10, 0);
    // The pointer has moved 10 pixels, which would be 0.5 in an offset gesture. In absolute mode
    // the step changes nothing, and only setAbsolute writes.
    ctl->dragStep(false, false, true);
    EXPECT_NEAR(bands(1), 0.4, 1e-9);
    ctl->setAbsolute(0.9);
    // Both calls fall into one gesture, so the last value stands and the history still gains a
    // single step. The range is elements 1 and 2, which is why element 3 keeps 0.8.
    ctl->setAbsolute(0.1);
    ctl->endDrag();
    EXPECT_NEAR(bands(1), 0.1, 1e-9);
    EXPECT_NEAR(bands(2), 0.1, 1e-9);
    EXPECT_NEAR(bands(3), 0.8, 1e-9);
    EXPECT_EQ(history(), (Lines{"Undo history start", "Bands change (MONO)"}));
}

// A press that comes before the last release must not leave an edit open.
TEST_F(CUIParamControllerTest, ASecondGestureClosesTheFirstOnesStep) {
    ASSERT_NO_FATAL_FAILURE(make(""));
    for (double dx : {2.0, 2.0}) {
        // The second round begins without an endDrag for the first. beginDrag has to submit the
        // open edit itself and then take 0.3 as the new start, which leads to 0.4.
        ctl->beginDrag(CUIParamController::kModeOffset, 0, 1, nullptr, false, false);
        moveBy(dx, 0);
        ctl->dragStep(false, false, true);
    }
    ctl->endDrag();
    // A depth other than 0 would mean that an edit was opened and not closed, and later changes
    // would then be drawn into it.
    EXPECT_EQ(param("win.k.value")->editDepth(), 0);
    EXPECT_NEAR(bands(0), 0.4, 1e-9);
    EXPECT_EQ(history(), (Lines{"Undo history start", "Bands change (MONO)", "Bands change (MONO)"}));
}

// ---- the update timer ----

TEST_F(CUIParamControllerTest, TheUpdateTimerSendsTheLatestValuesOncePerTick) {
    ASSERT_NO_FATAL_FAILURE(make("timer-tag=\"ctl-timer\" update-fps=\"30\""));
    auto* timer = dynamic_cast<CUpdateTimer*>(object("win.k.ctl.update-timer"));
    ASSERT_NE(timer, nullptr);
    // The gesture starts at element 2 and covers two elements, so each tick may send two lines,
    // however many steps came before it.
    ctl->beginDrag(CUIParamController::kModeOffset, 2, 2, nullptr, false, false);
    for (double dx : {1.0, 1.0}) {
        moveBy(dx, 0);
        ctl->dragStep(false, false, true);
    }
    EXPECT_TRUE(wire().empty()) << "nothing before the tick";
    CError* error = timer->emitTick();
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    EXPECT_EQ(wire(), (Lines{"change-param 0 2 1", "change-param 0 3 1"})) << "once per element, in element order";
    EXPECT_NEAR(bands(2), 0.7, 1e-9);
    moveBy(1, 0);
    ctl->dragStep(false, false, true);
    ctl->endDrag();
    // The third pixel had no tick, so the release must send it: 0.8 + 3 * 0.05 = 0.95. Without
    // that the last movement of a quick drag would be lost.
    EXPECT_NEAR(bands(3), 0.95, 1e-9) << "the release sends what the tick has not";
    EXPECT_EQ(history(), (Lines{"Undo history start", "Bands change (MONO)"}));

    error = ctl->setAttribute("update-fps", "0", true);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    EXPECT_EQ(object("win.k.ctl.update-timer"), nullptr) << "a rate of 0 releases the timer";
    ctl->beginDrag(CUIParamController::kModeOffset, 0, 1, nullptr, false, false);
    moveBy(1, 0);
    ctl->dragStep(false, false, true);
    // The value is read before endDrag and without a tick, so it can only have come from the step
    // itself.
    EXPECT_NEAR(bands(0), 0.25, 1e-9) << "and values apply at once again";
    ctl->endDrag();
}

TEST_F(CUIParamControllerTest, TheTimerTicksWithTheWindowClock) {
    ASSERT_NO_FATAL_FAILURE(make("timer-tag=\"ctl-timer\" update-fps=\"30\""));
    ctl->beginDrag(CUIParamController::kModeOffset, 0, 1, nullptr, false, false);
    moveBy(2, 0);
    ctl->dragStep(false, false, true);
    // The check comes before the release on purpose. endDrag sends what is pending anyway and
    // would hide a timer that is not driven by the window's clock.
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_NEAR(bands(0), 0.3, 1e-9);
    ctl->endDrag();
}

TEST_F(CUIParamControllerTest, ALinkedSurfaceSetsTheTimerRateAndTheControllersOwnIsIgnored) {
    ASSERT_NO_FATAL_FAILURE(make("control-surface=\"win.surface\" timer-tag=\"ctl-timer\"", "bands",
                                 "<test:control-surface name=\"surface\" update-fps=\"20\"/>"));
    EXPECT_EQ(object("win.k.ctl.update-timer"), nullptr) << "the surface is found at the first gesture";
    // A factor of 1 changes no value, but the call is a gesture, and that is when the controller
    // looks for its surface and takes over the rate.
    ctl->scaleBy(0, 1, 1.0);
    auto* timer = dynamic_cast<CUpdateTimer*>(object("win.k.ctl.update-timer"));
    ASSERT_NE(timer, nullptr);
    // 20 updates a second make a period of 1000 / 20 = 50 milliseconds.
    EXPECT_EQ(timer->getPeriod(), 50);
    CError* error = ctl->setAttribute("update-fps", "0", true);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    // On a controller without a surface a rate of 0 releases the timer. Here the surface's rate
    // holds, so the timer stays.
    EXPECT_NE(object("win.k.ctl.update-timer"), nullptr);
}

TEST_F(CUIParamControllerTest, ATimerTemplateThatIsMissingFailsTheRate) {
    ASSERT_NO_FATAL_FAILURE(make(""));
    // make sets no "timer-tag" here, so there is no template to build the timer from and the
    // attribute call itself returns the error.
    const Lines lines = test::takeLines(ctl->setAttribute("update-fps", "25", true));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("Run-time template"), std::string::npos);
    // Each level the error passes through adds a line with its location, so the controller must
    // show up at least twice.
    std::int32_t located = 0;
    for (const std::string& line : lines) located += line.find("CUIParamController") != std::string::npos ? 1 : 0;
    EXPECT_GE(located, 2) << "the handler's line and its table entry's";
    EXPECT_EQ(object("win.k.ctl.update-timer"), nullptr);
}

}  // namespace
}  // namespace qor
