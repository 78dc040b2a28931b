/*
 * Runs a control surface's sweep from beginSweep() to endSweep() in a built layout and compares
 * the state before, during and after. The fixture opens a surface with layers, a linked graph and
 * two unit labels, then clears the wire so that later reads show the sweep's own requests. While a
 * sweep runs, each group that takes part holds one extra band, recorded in tempPoints, and the
 * labels, graph flags and selection change with it. The end has to undo all of that, even after a
 * begin that failed halfway.
 */
#include "UI/Controls/CControlSurfaceSweep.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UI/CParamGroupSelector.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/CGraph.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"
#include "UI/LayoutTestSupport.h"

namespace qor {
namespace {

using test::Lines;
using CPointPair = CControlSurfaceStructs::CPointPair;

// The unit labels and the group selector of the graph.
const char* const kOutside = R"(
  <content name="ux" title="Frequency"/><content name="uy" title="Gain"/>
  <ui:param-group-selector name="sel" interface-client="client"/>)";

// The linked graph, a view inside the surface.
const char* const kGraph = R"(<ui:graph name="graph" width="10" height="10" group-selector="sel"/>)";

// Ends in a blank because further attributes are appended directly behind it. The x label is kept
// apart in kLabelX so that one test can leave it out.
const char* const kSweepAttrs = R"(graph="win.cs.graph" label-units-y="uy" is-sweeping-enabled="1" )";
const char* const kLabelX = R"(label-units-x="ux" )";

class CControlSurfaceSweepTest : public test::CControlSurfaceFixture {
protected:
    // The base fixture is set up first; then come the two element types that kGraph and kOutside
    // name in their markup.
    void SetUp() override {
        CControlSurfaceFixture::SetUp();
        test::registerCreator("ui:graph", &CGraph::create, &CGraph::initHandlerTable);
        test::registerCreator("ui:param-group-selector", &CParamGroupSelector::create,
                              &CParamGroupSelector::initHandlerTable);
    }

    // A band surface with three of eight bands in use in every group;
    // `attrs` adds surface attributes.
    void openBands(const std::string& attrs, bool withLabelX = true) {
        // openSurface reports fatal failures by returning early from itself only, so the macro is
        // needed to stop here as well. The tests wrap openBands in the same way.
        ASSERT_NO_FATAL_FAILURE(openSurface(kSweepAttrs + std::string(withLabelX ? kLabelX : "") + attrs,
                                            bandLayer("bands") + kGraph, kOutside));
        drain();
        // The result is dropped on purpose: reading the wire here takes away what the opening
        // wrote, so writtenGroups() later starts with the sweep's requests.
        wire();
    }

    CControlSurfaceSweep& sweep() { return surface()->sweep; }
    std::string title(const char* path) { return test::str(object(path)->getAttrString("title")); }
    std::int32_t graphFlag(const char* name) { return object("win.cs.graph")->getAttrInt(name); }
    // Reads the number of bands as a plain value, such as 3 or 8, not as the 0 to 1 value that
    // preset() takes.
    double count(std::int32_t group) { return audio("csCount", 0, group); }
    Lines groups() {
        Lines out;
        for (const std::int32_t g : sweep().sweepGroups) out.push_back(std::to_string(g));
        return out;
    }
    // Written as "group:layer,point". "1:0,3" means that group 1 has its temporary band on layer 0
    // at point index 3, the fourth band.
    Lines tempPoints() {
        Lines out;
        for (const auto& node : sweep().tempPoints)
            out.push_back(std::to_string(node.key) + ":" + std::to_string(node.value.layer) + "," +
                          std::to_string(node.value.point));
        return out;
    }
    // The groups that the change requests on the wire wrote, in turn.
    Lines writtenGroups() {
        Lines out;
        for (const std::string& line : wire()) {
            if (line.rfind("change-param ", 0) != 0) continue;
            // The prefix "change-param " is 13 characters long, so the group runs from index 13 to
            // the next blank. In "change-param 1 ..." that blank is at 14, which gives the
            // one-character text "1".
            const std::string group = line.substr(13, line.find(' ', 13) - 13);
            // Only neighbouring repeats are merged: writes to 1, 1, 0 give {1, 0}, while 1, 0, 1
            // would stay three entries. A group that is written again later therefore shows up.
            if (out.empty() || out.back() != group) out.push_back(group);
        }
        return out;
    }
    // Returns the error text, empty on success. The tick comes before the return, so callers read
    // parameter values and the wire after it.
    std::string begin() {
        const std::string message = test::takeMessage(sweep().beginSweep(100, 50));
        tick();
        return message;
    }
    // Also works after a begin that returned an error, which the test without unit labels relies
    // on.
    std::string end() {
        const std::string message = test::takeMessage(sweep().endSweep());
        tick();
        return message;
    }
};

TEST_F(CControlSurfaceSweepTest, ASweepAddsTheBandInEveryListedGroupAndTakesItAwayAgain) {
    ASSERT_NO_FATAL_FAILURE(openBands(R"(temp-point-filter-mode="3" temp-point-audio-groups="groups")"));
    // The number behind the semicolon counts from one, the sweep's groups from zero: "Low;1" is
    // group 0 and "High;2" is group 1. The other three entries cover a missing number, an
    // unreadable one and a repeat.
    setItems("groups", {"Low;1", "High;2", "no group here", "not a number;x", "Low again;1"});
    // Taken after the setup and before the sweep, so the comparison at the end covers both begin
    // and end.
    const std::size_t steps = history().size();

    ASSERT_EQ(begin(), "");
    EXPECT_EQ(groups(), (Lines{"0", "1"})) << "no group twice, none from a text without a number";
    // Three bands are in use, at indices 0 to 2, so the added one gets index 3 in both groups.
    EXPECT_EQ(tempPoints(), (Lines{"0:0,3", "1:0,3"}));
    EXPECT_EQ(sweep().currentTempPoint, (CPointPair{0, 3}));
    EXPECT_EQ(writtenGroups(), (Lines{"1", "0"})) << "the current group's band comes last";
    for (const std::int32_t group : {0, 1}) {
        SCOPED_TRACE(group);
        EXPECT_NEAR(count(group), 4, 1e-9);
        EXPECT_NEAR(audio("csMode", 3, group), 3, 1e-9) << "the configured filter mode";
        EXPECT_NEAR(audio("csBw", 3, group), 0.5, 1e-9) << "the first sweep's bandwidth";
    }
    EXPECT_NEAR(count(2), 3, 1e-9) << "an unlisted group";
    EXPECT_EQ(title("ux"), "Hz");
    EXPECT_EQ(title("uy"), "dB");
    EXPECT_EQ(graphFlag("is-sum-ignores-current-graph"), 1);
    EXPECT_EQ(graphFlag("is-sweep-mode"), 0) << "only in simple-xy mode";
    // The new band replaces whatever was selected, and only the current group's pair is in the
    // list.
    ASSERT_EQ(surface()->selection->selected.count, 1);
    EXPECT_EQ(surface()->selection->selected[0], (CPointPair{0, 3}));

    ASSERT_EQ(end(), "");
    EXPECT_TRUE(tempPoints().empty());
    EXPECT_EQ(sweep().currentTempPoint, CPointPair{});
    EXPECT_NEAR(count(0), 3, 1e-9);
    EXPECT_NEAR(count(1), 3, 1e-9);
    // The labels get back the titles they had in kOutside, not some fixed default.
    EXPECT_EQ(title("ux"), "Frequency");
    EXPECT_EQ(title("uy"), "Gain");
    EXPECT_EQ(graphFlag("is-sum-ignores-current-graph"), 0);
    EXPECT_EQ(history().size(), steps) << "a sweep leaves no undo step";
}

TEST_F(CControlSurfaceSweepTest, TheNextSweepStartsWithTheBandwidthTheLastOneEndedWith) {
    ASSERT_NO_FATAL_FAILURE(openBands(R"(temp-point-filter-mode="3" temp-point-audio-groups="groups")"));
    setItems("groups", {"High;2"});
    ASSERT_EQ(begin(), "");
    // Changes the running band's bandwidth in group 0 only. The end stores it in tempBandwidth,
    // and the next begin gives 0.8 to group 1 too.
    preset("win.cs.bands.ui-param-bw", 3, 0.8, 0);
    ASSERT_EQ(end(), "");
    EXPECT_NEAR(sweep().tempBandwidth, 0.8, 1e-9);
    ASSERT_EQ(begin(), "");
    EXPECT_NEAR(audio("csBw", 3, 0), 0.8, 1e-9);
    EXPECT_NEAR(audio("csBw", 3, 1), 0.8, 1e-9);
    ASSERT_EQ(end(), "");
}

TEST_F(CControlSurfaceSweepTest, AGroupWithoutRoomGetsNoTemporaryBand) {
    ASSERT_NO_FATAL_FAILURE(openBands(R"(temp-point-filter-mode="3" temp-point-audio-groups="groups")"));
    // The list names group 1 only, yet group 0 gets a band below: the current group takes part
    // without being listed.
    setItems("groups", {"High;2"});
    // The value 1.0 is the top of the count's range and reads back as 8 bands, so group 1 has no
    // free index left.
    preset("win.cs.bands.ui-param-count", 0, 1.0, 1);
    ASSERT_NEAR(count(1), 8, 1e-9);
    ASSERT_EQ(begin(), "");
    EXPECT_EQ(tempPoints(), (Lines{"0:0,3"}));
    EXPECT_NEAR(count(1), 8, 1e-9);
    // The end takes bands away only where tempPoints has an entry. Cutting the last band of every
    // listed group would leave group 1 with 7.
    ASSERT_EQ(end(), "");
    EXPECT_NEAR(count(1), 8, 1e-9) << "the full group keeps its own last band";
    EXPECT_NEAR(count(0), 3, 1e-9);
}

TEST_F(CControlSurfaceSweepTest, WithoutAFilterModeNoBandIsAddedAndNothingIsLogged) {
    struct Case {
        const char* attrs;
        std::int32_t mode;
        bool bound;   // the group list is linked
        bool adds;    // the sweep adds its band
        bool logged;  // a missing list is reported
    };
    // A mode of -1, given or by default, leaves the list unlinked even when its attribute is set.
    // Mode 2 without a list links and complains but adds nothing. Mode 0 is a real mode, so a test
    // for "not zero" would be wrong.
    const Case cases[] = {
        {"", -1, false, false, false},
        {R"(temp-point-filter-mode="-1" temp-point-audio-groups="groups")", -1, false, false, false},
        {R"(temp-point-filter-mode="2")", 2, true, false, true},
        {R"(temp-point-filter-mode="0" temp-point-audio-groups="groups")", 0, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        ASSERT_NO_FATAL_FAILURE(openBands(c.attrs));
        setItems("groups", {"High;2"});
        EXPECT_EQ(sweep().tempFilterMode, c.mode);
        EXPECT_EQ(sweep().groupList.getOwner() != nullptr, c.bound);
        // Created after the surface is open, so messages from the opening do not count.
        test::CLogCapture log;
        ASSERT_EQ(begin(), "");
        EXPECT_EQ(tempPoints().empty(), !c.adds);
        EXPECT_NEAR(count(0), c.adds ? 4 : 3, 1e-9);
        EXPECT_EQ(title("ux"), c.adds ? "Hz" : "Frequency");
        if (c.adds) {
            EXPECT_NEAR(audio("csMode", 3, 1), c.mode, 1e-9);
            ASSERT_EQ(end(), "");
        }
        EXPECT_EQ(log.countContaining("(attr: temp-point-audio-groups)") > 0, c.logged);
    }
}

TEST_F(CControlSurfaceSweepTest, ASimpleXYSweepRunsOnTheTemporaryLayer) {
    // The curve comes first and becomes layer 0; the band layer "temp" becomes layer 1. Three
    // bands are in use there as well, hence the pair 1,3 below.
    ASSERT_NO_FATAL_FAILURE(openSurface(std::string(kSweepAttrs) + kLabelX +
                                            R"(is-simple-xy-param-mode="1" temp-point-filter-mode="2"
                                               temp-point-audio-groups="groups" temp-point-layer-name="temp")",
                                        xyLayer("curve") + bandLayer("temp", "", "x y bw filter-mode count") + kGraph,
                                        kOutside));
    drain();
    wire();
    EXPECT_EQ(sweep().tempLayer, 1);
    ASSERT_EQ(begin(), "");
    EXPECT_EQ(surface()->currentLayer, 1);
    EXPECT_EQ(tempPoints(), (Lines{"0:1,3"}));
    EXPECT_NEAR(audio("csMode", 3), 2, 1e-9);
    EXPECT_EQ(graphFlag("is-sweep-mode"), 1);
    EXPECT_EQ(graphFlag("is-sum-ignores-current-graph"), 1);
    ASSERT_EQ(end(), "");
    // The sweep makes the temporary layer current and the end returns to the curve. A
    // savedCurrentLayer of -1 means that no layer is waiting to be restored; 0 could not say this,
    // being a valid index.
    EXPECT_EQ(surface()->currentLayer, 0);
    EXPECT_EQ(sweep().savedCurrentLayer, -1);
    EXPECT_EQ(graphFlag("is-sweep-mode"), 0);
    EXPECT_NEAR(count(0), 3, 1e-9);
}

TEST_F(CControlSurfaceSweepTest, WithoutUnitLabelsTheSweepFailsAndTheReleaseStillRemovesItsBands) {
    ASSERT_NO_FATAL_FAILURE(openBands(R"(temp-point-filter-mode="3" temp-point-audio-groups="groups")", false));
    setItems("groups", {"High;2"});
    // The labels are looked up after the bands are added, so this error leaves both groups with an
    // extra band.
    EXPECT_NE(begin().find("Object name attribute 'label-units-x' cannot be empty"), std::string::npos);
    EXPECT_EQ(tempPoints(), (Lines{"0:0,3", "1:0,3"})) << "the bands added so far stay for the release";
    // The end meets the same missing label and returns the error, but the bands must be gone all
    // the same.
    EXPECT_NE(end().find("label-units-x"), std::string::npos);
    EXPECT_TRUE(tempPoints().empty());
    EXPECT_NEAR(count(0), 3, 1e-9);
    EXPECT_NEAR(count(1), 3, 1e-9);
}

// Layer 0 is no temporary layer by default: it keeps its fixed end anchors
// and its simple-xy removal.
TEST_F(CControlSurfaceSweepTest, OnlyANamedLayerIsTheTemporaryLayer) {
    // Both a missing name and one that matches no layer must give -1, since 0 would point at the
    // curve.
    const struct {
        const char* attrs;
        std::int32_t layer;
    } cases[] = {{"", -1}, {R"(temp-point-layer-name="nothing")", -1}, {R"(temp-point-layer-name="temp")", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attrs);
        ASSERT_NO_FATAL_FAILURE(openSurface(std::string(R"(is-simple-xy-param-mode="1" )") + c.attrs,
                                            xyLayer("curve") + bandLayer("temp", "", "x y count")));
        EXPECT_EQ(sweep().tempLayer, c.layer);
    }
}

}  // namespace
}  // namespace qor
