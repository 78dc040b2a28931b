// The compressor and sidechain controls and the sidechain filter points edit
// and show the channel group chosen in the group row: with two groups and
// the second chosen, a gesture writes the second group's values on the
// audio side and leaves the first group's alone; with one group, the first.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Core/CAttrMap.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CReadOutAlt.h"

namespace qor {
namespace {

using namespace std::chrono_literals;

class GroupFollowing : public test::CProductEditorFixture {
protected:
    enum class Kind { knob, toggle, choice };
    struct Control {
        std::string id;    // "plugin.modMain.<id>", also the slot's name
        std::string path;  // the slot under "ui."
        Kind kind;
    };

    // The editor over two main inputs; with `twoGroups` each input's
    // channel is in a group of its own.
    void open(bool twoGroups) {
        ASSERT_NO_FATAL_FAILURE(openWithInputs(2));
        if (twoGroups) {
            ASSERT_NO_FATAL_FAILURE(splitGroups(2));
            ASSERT_FALSE(view("main-window.groups")->getAttrBool("is-hidden")) << "the group row shows";
        }
        selector = dynamic_cast<CParamGroupSelector*>(ui("group-selector"));
        ASSERT_NE(selector, nullptr);
    }
    // A click on the group row's button of `group` (from 0).
    void choose(std::int32_t group) {
        ASSERT_EQ(click("main-window.groups.buttons.object" + std::to_string(group)), "");
        run(200ms);
        ASSERT_EQ(selector->getSelectedGroup(), group);
    }
    // Every parameter slot of the compressor and sidechain rows, by what it holds.
    std::vector<Control> controls() {
        std::vector<Control> out;
        for (const char* row : {"comp", "sidechain"}) {
            CObject* r = ui(std::string("main-window.") + row);
            EXPECT_NE(r, nullptr) << row;
            for (std::int32_t i = 0; r && i < r->getChildCount(); ++i) {
                const std::string id = r->getChild(i)->getShortName().c_str();
                const std::string path = std::string("main-window.") + row + "." + id;
                if (ui(path + ".knob-base")) {
                    out.push_back({id, path, Kind::knob});
                } else if (ui(path + ".button")) {
                    out.push_back({id, path, Kind::toggle});
                } else if (ui(path + ".choice")) {
                    out.push_back({id, path, Kind::choice});
                }
            }
        }
        return out;
    }
    // Element 0 of the parameter's `group` on the audio side; -12345 while
    // the group holds no value.
    double audioIn(const std::string& id, std::int32_t group) const {
        CAudioParam* p = wrapper->getParamCollector()->getParam(CString(("plugin.modMain." + id).c_str()));
        if (!p) return -12345.0;
        CAudioParamLock lock(p);
        return p->getValues().readValue(group, 0, 0, -12345.0);
    }
    void setAudio(const std::string& id, std::int32_t group, double value) {
        CAudioParam* p = wrapper->getParamCollector()->getParam(CString(("plugin.modMain." + id).c_str()));
        ASSERT_NE(p, nullptr) << id;
        CAudioParamLock lock(p);
        p->setValue(group, nullptr, &lock, value);
    }
    using Values = std::map<std::pair<std::string, std::int32_t>, double>;
    Values snapshot(const std::vector<Control>& all) {
        run(100ms);
        Values values;
        for (const Control& c : all) {
            for (std::int32_t g : {0, 1}) values[{c.id, g}] = audioIn(c.id, g);
        }
        return values;
    }
    // "<id>[<group>]" of each value that differs from `before`.
    std::vector<std::string> moved(const std::vector<Control>& all, const Values& before) {
        std::vector<std::string> lines;
        for (const auto& [key, value] : snapshot(all)) {
            const double was = before.at(key);
            if (std::fabs(value - was) > 1e-9 * (std::fabs(value) + std::fabs(was) + 1.0))
                lines.push_back(key.first + "[" + std::to_string(key.second) + "]");
        }
        return lines;
    }
    // The control's gesture: a wheel step (down from the top half), a click,
    // or the third item of its value list.
    void work(const Control& c) {
        CAttrMap args;
        switch (c.kind) {
            case Kind::knob: {
                auto* knob = dynamic_cast<CKnob*>(ui(c.path + ".knob-base"));
                ASSERT_NE(knob, nullptr);
                args.setDouble("delta", knob->getValue() > 0.5 ? -1.0 : 1.0);
                ASSERT_EQ(send(knob, "mouse-wheel", args), "");
                break;
            }
            case Kind::toggle:
                ASSERT_EQ(send(ui(c.path + ".button"), "mouse-press", args), "");
                ASSERT_EQ(send(ui(c.path + ".button"), "mouse-release", args), "");
                break;
            case Kind::choice:
                args.setInt("index", 2);
                ASSERT_EQ(send(ui(c.path + ".choice.object0"), "popup-result", args), "");
                break;
        }
    }
    // A left-button drag on `in` from (x, y) in its pixels by (dx, dy) in
    // `moves` moves. Nothing runs in between: a knob puts the desktop's
    // pointer back after a step, and the test display reports that in its
    // own frame.
    void drag(CView* in, double x, double y, double dx, double dy, std::int32_t moves) {
        ASSERT_NO_FATAL_FAILURE(viewDrag(in, x, y, dx, dy, moves));
        run(100ms);
    }

    CParamGroupSelector* selector = nullptr;
};

// Each control's gesture writes the chosen group's value and no other:
// group 0 with one group, the second group once it is chosen.
struct Layout {
    const char* what;
    bool twoGroups;
    std::int32_t chosen;
};

// Test names and listings carry the name, never the bytes.
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.what; }

class GroupFollowingControls : public GroupFollowing, public ::testing::WithParamInterface<Layout> {};

TEST_P(GroupFollowingControls, EachControlEditsOnlyTheChosenGroup) {
    QOR_REQUIRE_X_DISPLAY();
    const Layout& s = GetParam();
    ASSERT_NO_FATAL_FAILURE(open(s.twoGroups));
    if (s.twoGroups) {
        ASSERT_NO_FATAL_FAILURE(choose(s.chosen));
    }
    const std::vector<Control> all = controls();
    EXPECT_EQ(all.size(), 19u) << "knobs, switches and lists of both rows";
    for (const Control& c : all) {
        SCOPED_TRACE(c.id);
        const Values before = snapshot(all);
        ASSERT_NO_FATAL_FAILURE(work(c));
        EXPECT_EQ(moved(all, before), std::vector<std::string>{c.id + "[" + std::to_string(s.chosen) + "]"});
        if (c.id == "below") {
            // Off again, so that Auto and Feedbk are not locked for their turn.
            ASSERT_NO_FATAL_FAILURE(work(c));
        }
    }
    EXPECT_EQ(faults(), "");
}

INSTANTIATE_TEST_SUITE_P(Groups, GroupFollowingControls,
                         ::testing::Values(Layout{"OneGroup", false, 0}, Layout{"SecondOfTwo", true, 1}),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.what); });

// Drags and typing with the second group chosen: the Thresh knob, the SC HP
// point on the response graph and the Thresh readout move the second group's
// value only.
TEST_F(GroupFollowing, DragsAndTypedValuesEditTheChosenGroup) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open(true));
    ASSERT_NO_FATAL_FAILURE(choose(1));
    const std::vector<Control> all = controls();

    Values before = snapshot(all);
    auto* knob = view("main-window.comp.thresh.knob-base");
    ASSERT_NE(knob, nullptr);
    const CViewRect& k = knob->getArea()->totalRect;
    ASSERT_NO_FATAL_FAILURE(drag(knob, k.w / 2, k.h / 2, 0, -6, 1));
    EXPECT_EQ(moved(all, before), std::vector<std::string>{"thresh[1]"});
    EXPECT_GT(audioIn("thresh", 1), before.at({"thresh", 0}) + 0.5) << "a drag up raises it";

    before = snapshot(all);
    auto* cs = dynamic_cast<CControlSurface*>(ui("main-window.graph.spectrum.plot.points"));
    ASSERT_NE(cs, nullptr);
    const CControlSurfaceStructs::CDrawnPointRecord* hp = drawnPoint(cs, 0, 0);
    ASSERT_NE(hp, nullptr) << "the SC HP point is drawn";
    ASSERT_NO_FATAL_FAILURE(drag(cs, hp->x, hp->y, cs->plotRect.w * 0.2, 0, 4));
    EXPECT_EQ(moved(all, before), std::vector<std::string>{"sc-hp[1]"});

    // A value typed into the readout under the knob.
    before = snapshot(all);
    auto* field = dynamic_cast<CReadOutAlt*>(ui("main-window.comp.thresh.value"));
    ASSERT_NE(field, nullptr);
    CAttrMap tab;
    tab.setInt("is-tab", 1);
    ASSERT_EQ(send(field, "focus", tab), "");
    for (char ch : std::string("-30")) {
        CAttrMap key;
        key.setInt("keycode", static_cast<unsigned char>(ch));
        ASSERT_EQ(send(field, "key-press", key), "");
    }
    ASSERT_EQ(send(field, "blur"), "");
    EXPECT_EQ(moved(all, before), std::vector<std::string>{"thresh[1]"});
    EXPECT_NEAR(audioIn("thresh", 1), -30.0, 1e-9);
    EXPECT_EQ(faults(), "");
}

// A change of the second group made on the audio side shows on the knob,
// the readout, the SC point, the Below lock, a list button and a switch
// while that group is chosen, and not while the first is.
TEST_F(GroupFollowing, AnAudioSideChangeShowsOnlyWithItsGroup) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open(true));
    auto* knob = dynamic_cast<CKnob*>(ui("main-window.comp.thresh.knob-base"));
    auto* readout = dynamic_cast<CReadOutAlt*>(ui("main-window.comp.thresh.value"));
    auto* cs = dynamic_cast<CControlSurface*>(ui("main-window.graph.spectrum.plot.points"));
    ASSERT_TRUE(knob && readout && cs);
    auto hpX = [&] {
        const CControlSurfaceStructs::CDrawnPointRecord* hp = drawnPoint(cs, 0, 0);
        return hp ? hp->x : -1.0;
    };
    auto locked = [&] { return view("main-window.comp.auto")->isDisabled(); };
    auto mode = [&] {
        return std::string(ui("main-window.comp.mode.choice.object0.text")->getAttrString("title").c_str());
    };
    auto scExt = [&] { return ui("main-window.sidechain.sc-ext.button")->getAttrInt("is-active"); };
    run(100ms);
    const double knobFirst = knob->getValue();
    const std::string textFirst = readout->getEditText().c_str();
    const double hpFirst = hpX();
    ASSERT_NO_FATAL_FAILURE(choose(1));
    // The second group starts from the defaults, as the first did.
    EXPECT_EQ(knob->getValue(), knobFirst);

    ASSERT_NO_FATAL_FAILURE(setAudio("thresh", 1, -40.0));
    ASSERT_NO_FATAL_FAILURE(setAudio("sc-hp", 1, 400.0));
    ASSERT_NO_FATAL_FAILURE(setAudio("below", 1, 1.0));
    ASSERT_NO_FATAL_FAILURE(setAudio("mode", 1, 2.0));
    ASSERT_NO_FATAL_FAILURE(setAudio("sc-ext", 1, 1.0));
    run(200ms);
    ASSERT_EQ(audioIn("thresh", 0), -18.0) << "the first group keeps its value";
    struct Step {
        std::int32_t group;
        bool changed;
    } const steps[] = {{1, true}, {0, false}, {1, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.group);
        ASSERT_NO_FATAL_FAILURE(choose(s.group));
        EXPECT_EQ(knob->getValue() < knobFirst, s.changed);
        EXPECT_EQ(std::string(readout->getEditText().c_str()) != textFirst, s.changed)
            << readout->getEditText().c_str();
        EXPECT_EQ(hpX() > hpFirst + 1.0, s.changed) << hpX();
        EXPECT_EQ(locked(), s.changed) << "Below locks Auto in its own group only";
        EXPECT_EQ(mode(), s.changed ? "Dual" : "Smooth");
        EXPECT_EQ(scExt(), s.changed ? 1 : 0);
    }
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
