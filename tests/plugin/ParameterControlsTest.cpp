// The compressor and sidechain rows inside the product's editor: each user
// parameter's control, worked by its gesture, moves that parameter on the
// audio side and no other, through the bridges the editor document makes.
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Core/CAttrMap.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CControlArray.h"
#include "UI/CView.h"
#include "UI/Controls/CKnob.h"

namespace qor {
namespace {

using namespace std::chrono_literals;

// Drives the editor's controls with the gesture that fits their kind and compares the audio side's
// values before and after. One table supplies both the view path and the parameter id, so a
// snapshot covers the same parameters that are worked. Each turn takes a fresh snapshot, sends its
// events and expects exactly one line naming the parameter and its direction. A second test checks
// that switching one toggle on disables two others, a lock the first test must undo before it goes
// on.
enum class Kind { knob, toggle, choice };

struct Control {
    const char* id;   // "plugin.modMain.<id>"
    const char* row;  // the row under "main-window"
    Kind kind;
};

// The order matters: "below" comes before "auto", and a lock left on would reach that later turn.
// A parameter missing here is not watched for stray movement either.
const Control kControls[] = {
    {"thresh", "comp", Kind::knob},        {"ratio", "comp", Kind::knob},       {"knee", "comp", Kind::knob},
    {"attack", "comp", Kind::knob},        {"release", "comp", Kind::knob},     {"mode", "comp", Kind::choice},
    {"feedbk", "comp", Kind::toggle},      {"below", "comp", Kind::toggle},     {"auto", "comp", Kind::toggle},
    {"makeup", "comp", Kind::knob},        {"mix", "comp", Kind::knob},         {"output", "comp", Kind::knob},
    {"sc-ext", "sidechain", Kind::toggle}, {"sc-hp", "sidechain", Kind::knob},  {"sc-lp", "sidechain", Kind::knob},
    {"react", "sidechain", Kind::knob},    {"link", "sidechain", Kind::knob},   {"oversmp", "sidechain", Kind::choice},
    {"sat", "sidechain", Kind::knob},
};

class ParameterControls : public test::CProductEditorFixture {
protected:
    void open() { openAtScaleOne(); }
    static std::string slot(const Control& c) { return std::string("main-window.") + c.row + "." + c.id; }
    // The wait comes first so that a gesture just sent can reach the audio side before the values
    // are read.
    std::map<std::string, double> audioValues() {
        run(100ms);
        std::map<std::string, double> values;
        for (const Control& c : kControls) values[c.id] = audio(c.id);
        return values;
    }
    // Reports ids in the map's sorted order. The tolerance grows with the values: for two values
    // near 1000 it is about 0.000002, for two near 0 about 0.000000001, so rounding is not taken
    // for a move. Each id must be in the earlier snapshot, or at() throws.
    std::vector<std::string> moved(const std::map<std::string, double>& before) {
        std::vector<std::string> lines;
        for (const auto& [id, value] : audioValues()) {
            const double was = before.at(id);
            if (std::fabs(value - was) > 1e-9 * (std::fabs(value) + std::fabs(was) + 1.0))
                lines.push_back(id + (value > was ? " up" : " down"));
        }
        return lines;
    }
};

TEST_F(ParameterControls, EachControlMovesOnlyItsOwnParameter) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    for (const Control& c : kControls) {
        SCOPED_TRACE(c.id);
        const auto before = audioValues();
        // Up is right for a toggle that starts off and for a choice that starts below the picked
        // entry; only the knob case may change it.
        std::string expected = std::string(c.id) + " up";
        CAttrMap args;
        switch (c.kind) {
            case Kind::knob: {
                // A wheel step up, or down from the top end.
                auto* knob = dynamic_cast<CKnob*>(ui(slot(c) + ".knob-base"));
                ASSERT_NE(knob, nullptr);
                // The midpoint decides, so the step always has room: a knob at 0.8 is turned down,
                // one at exactly 0.5 is turned up.
                const bool atTop = knob->getValue() > 0.5;
                args.setDouble("delta", atTop ? -1.0 : 1.0);
                ASSERT_EQ(send(knob, "mouse-wheel", args), "");
                if (atTop) expected = std::string(c.id) + " down";
                break;
            }
            case Kind::toggle: {
                CObject* button = ui(slot(c) + ".button");
                ASSERT_EQ(send(button, "mouse-press", args), "");
                ASSERT_EQ(send(button, "mouse-release", args), "");
                break;
            }
            case Kind::choice: {
                // The value popup hands its pick to the list button.
                args.setInt("index", 2);
                ASSERT_EQ(send(ui(slot(c) + ".choice.object0"), "popup-result", args), "");
                break;
            }
        }
        const std::vector<std::string> lines = moved(before);
        // Wrapping the literal in a string compares the characters, not the two pointers.
        if (c.id == std::string("below")) {
            // Switched back, so that Auto and Feedbk are not locked for their turn.
            EXPECT_EQ(lines, std::vector<std::string>{expected});
            // This comes after the comparison, and the next turn takes its own snapshot, so
            // switching back is not counted as a move.
            ASSERT_EQ(send(ui(slot(c) + ".button"), "mouse-press", args), "");
            ASSERT_EQ(send(ui(slot(c) + ".button"), "mouse-release", args), "");
            run(100ms);
            continue;
        }
        // Comparing the whole list catches both a control that moved nothing and one that moved a
        // second parameter.
        EXPECT_EQ(lines, std::vector<std::string>{expected});
    }
    EXPECT_EQ(faults(), "");
}

TEST_F(ParameterControls, BelowLocksAutoAndFeedbk) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    // A view that is not found reads as unlocked, so the later true results also show that the
    // views exist.
    auto locked = [&](const char* id) {
        const CView* v = view(std::string("main-window.comp.") + id);
        return v && v->isDisabled();
    };
    // Checked before the click, so that the lock seen afterwards can be put down to it.
    EXPECT_FALSE(locked("auto"));
    EXPECT_FALSE(locked("feedbk"));
    CAttrMap args;
    CObject* below = ui("main-window.comp.below.button");
    ASSERT_EQ(send(below, "mouse-press", args), "");
    ASSERT_EQ(send(below, "mouse-release", args), "");
    run(200ms);
    EXPECT_EQ(audio("below"), 1.0);
    EXPECT_TRUE(locked("auto"));
    EXPECT_TRUE(locked("feedbk"));
    EXPECT_FALSE(locked("below"));
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
