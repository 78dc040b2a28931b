// The compressor and sidechain controls and the sidechain filter points edit
// and show the channel group chosen in the group row: with two groups and
// the second chosen, a gesture writes the second group's values on the
// audio side and leaves the first group's alone; with one group, the first.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CReadOutAlt.h"

namespace qor {
namespace {

using namespace std::chrono_literals;

enum class Kind { knob, toggle, choice };

struct Control {
    std::string id;    // "plugin.modMain.<id>", also the slot's name
    std::string path;  // the slot under "ui."
    Kind kind;
};

class GroupFollowing : public test::CProductEditorFixture {
protected:
    // The editor over two main inputs; with `twoGroups` the second input's
    // channel is put in a group of its own.
    void open(bool twoGroups) {
        makeEditor("1.0");
        ASSERT_FALSE(HasFatalFailure());
        wrapper->setChannelCounts(2, 0, 2);
        ASSERT_EQ(attach(), Steinberg::kResultOk) << faults();
        run(300ms);
        if (twoGroups) {
            ASSERT_NO_FATAL_FAILURE(routing("in-routing", {1, 2, 0, 0, 0, 0, 0, 0}));
            ASSERT_NO_FATAL_FAILURE(routing("grouping", {0, 1, 1, 1, 1, 1, 1, 1}));
            ASSERT_FALSE(view("main-window.groups")->getAttrBool("is-hidden")) << "the group row shows";
        }
        selector = dynamic_cast<CParamGroupSelector*>(ui("group-selector"));
        ASSERT_NE(selector, nullptr);
    }
    void routing(const char* id, const std::vector<double>& values) {
        auto* b = dynamic_cast<CParamBridge*>(ui(std::string(id) + "-bridge"));
        ASSERT_NE(b, nullptr) << id;
        std::vector<CUIParamValues> normalized(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) normalized[i][0] = b->plainToNormalized(0, values[i]);
        b->setNormalizedValues(0, 0, static_cast<std::int32_t>(values.size()), normalized.data(), true);
        run(200ms);
    }
    // A click on the group row's button of `group` (from 0).
    void choose(std::int32_t group) {
        CObject* button = ui("main-window.groups.buttons.object" + std::to_string(group));
        ASSERT_NE(button, nullptr) << group;
        ASSERT_EQ(send(button, "mouse-press"), "");
        ASSERT_EQ(send(button, "mouse-release"), "");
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
    // `moves` moves, the window's pointer put there first as the platform
    // does. Nothing runs in between: a knob puts the desktop's pointer back
    // after a step, and the test display reports that in its own frame.
    void drag(CView* in, double x, double y, double dx, double dy, std::int32_t moves) {
        ASSERT_NE(in, nullptr);
        auto* shared = dynamic_cast<CWindowSharedData*>(ui("window-shared-data"));
        CWindowRenderer* window = in->getWindow();
        ASSERT_TRUE(shared && window);
        const double scale = window->getPixelScale() > 0.0 ? window->getPixelScale() : 1.0;
        const double* origin = window->getActualPos();
        ASSERT_NE(origin, nullptr);
        const CViewRect& box = in->getArea()->totalRect;
        auto event = [&](const char* name, double px, double py, bool down) {
            shared->hidInfo.pointer = shared->hidInfo.currentPointer = {origin[0] + (box.x + px) / scale,
                                                                        origin[1] + (box.y + py) / scale};
            shared->hidInfo.isButtonL = down;
            CAttrMap args;
            args.setDouble("x", px);
            args.setDouble("y", py);
            if (down) {
                args.setInt("is-button-l", 1);
                args.setInt("button", 'L');
            }
            EXPECT_EQ(send(in, name, args), "") << name;
        };
        event("mouse-move", x, y, false);
        event("mouse-press", x, y, true);
        for (std::int32_t step = 1; step <= moves; ++step) {
            event("mouse-move", x + dx * step / moves, y + dy * step / moves, true);
        }
        event("mouse-release", x + dx, y + dy, false);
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

// Drags with the second group chosen: the Thresh
// knob and the SC HP point on the response graph move the second group's
// value only.
TEST_F(GroupFollowing, DragsEditTheChosenGroup) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open(true));
    ASSERT_NO_FATAL_FAILURE(choose(1));
    const std::vector<Control> all = controls();

    Values before = snapshot(all);
    auto* knob = view("main-window.comp.thresh.knob-base");
    ASSERT_NE(knob, nullptr);
    const CViewRect& k = knob->getArea()->totalRect;
    ASSERT_NO_FATAL_FAILURE(drag(knob, k.w / 2, k.h / 2, 6, 0, 1));
    EXPECT_EQ(moved(all, before), std::vector<std::string>{"thresh[1]"});
    EXPECT_GT(audioIn("thresh", 1), before.at({"thresh", 0}) + 0.5) << "a drag to the right raises it";

    before = snapshot(all);
    auto* cs = dynamic_cast<CControlSurface*>(ui("main-window.graph.spectrum.plot.points"));
    ASSERT_NE(cs, nullptr);
    const CControlSurfaceStructs::CDrawnPointRecord* hp = nullptr;
    for (const auto& d : cs->drawnPoints) {
        if (d.layer == 0 && d.point == 0) hp = &d;
    }
    ASSERT_NE(hp, nullptr) << "the SC HP point is drawn";
    ASSERT_NO_FATAL_FAILURE(drag(cs, hp->x, hp->y, cs->plotRect.w * 0.2, 0, 4));
    EXPECT_EQ(moved(all, before), std::vector<std::string>{"sc-hp[1]"});
    EXPECT_EQ(faults(), "");
}

// A change of the second group made on the audio side shows on the knob,
// the readout, the SC point and the Below lock while that group is chosen,
// and not while the first is.
TEST_F(GroupFollowing, AnAudioSideChangeShowsOnlyWithItsGroup) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open(true));
    auto* knob = dynamic_cast<CKnob*>(ui("main-window.comp.thresh.knob-base"));
    auto* readout = dynamic_cast<CReadOutAlt*>(ui("main-window.comp.thresh.value"));
    auto* cs = dynamic_cast<CControlSurface*>(ui("main-window.graph.spectrum.plot.points"));
    ASSERT_TRUE(knob && readout && cs);
    auto hpX = [&] {
        for (const auto& d : cs->drawnPoints) {
            if (d.layer == 0 && d.point == 0) return d.x;
        }
        return -1.0;
    };
    auto locked = [&] { return view("main-window.comp.auto")->isDisabled(); };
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
    }
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
