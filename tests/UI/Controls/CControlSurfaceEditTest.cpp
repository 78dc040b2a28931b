/*
 * These tests drive point editing on a control surface: adding, removing and resetting points,
 * both in layers that keep a separate band count and in simple-xy layers whose points are the
 * elements of one parameter. Each test opens an editor from markup built here, puts known values
 * into the parameters, calls the surface directly and lets the change settle. It then compares the
 * audio-side values, the layer records and the undo history with the expected ones. The view is
 * fixed at 100 by 100 pixels, so pixel positions convert to normalised values by a factor of 100.
 * Tests that loop over cases restore their starting values in each round.
 */
#include "UI/Controls/CControlSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"

namespace qor {
namespace {

using test::Lines;
using CPointPair = CControlSurfaceStructs::CPointPair;

// Eight bands (frequency 20 Hz..20 kHz on a log scale, gain, bandwidth,
// dynamics, filter mode with its previous value), their count and the
// selected band; and a two-component curve of three points.
const char* const kEditParams = R"(
  <audio:param name="csFreq" visual-name="Freq" element-size="1" converter="cvt.hz" min-values="20"
               max-values="20000" def-values="100,200,400,800,1600,3200,6400,12800" is-storable="1"/>
  <audio:param-alloc name="a20" param-name="csFreq" index="20" use-all-groups="true"/>
  <audio:param name="csGain" visual-name="Gain" element-size="1" converter="cvt.real" min-values="-24"
               max-values="24" def-values="3,3,3,3,3,3,3,3" is-storable="1"/>
  <audio:param-alloc name="a21" param-name="csGain" index="21" use-all-groups="true"/>
  <audio:param name="csBw" visual-name="Width" element-size="1" converter="cvt.real" min-values="0"
               max-values="4" def-values="1.5,1.5,1.5,1.5,1.5,1.5,1.5,1.5" is-storable="1"/>
  <audio:param-alloc name="a22" param-name="csBw" index="22" use-all-groups="true"/>
  <audio:param name="csDyn" visual-name="Dyn" element-size="1" converter="cvt.real" min-values="0"
               max-values="1" def-values="0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5" is-storable="1"/>
  <audio:param-alloc name="a23" param-name="csDyn" index="23" use-all-groups="true"/>
  <audio:param name="csMode" visual-name="Mode" element-size="1" converter="cvt.real" min-values="0"
               max-values="8" def-values="7,7,7,7,7,7,7,7" is-storable="1"/>
  <audio:param-alloc name="a24" param-name="csMode" index="24" use-all-groups="true"/>
  <audio:param name="csPrev" visual-name="Prev" element-size="1" converter="cvt.real" min-values="0"
               max-values="8" def-values="6,6,6,6,6,6,6,6" is-storable="1"/>
  <audio:param-alloc name="a25" param-name="csPrev" index="25" use-all-groups="true"/>
  <audio:param name="csCount" visual-name="Count" element-size="1" converter="cvt.real" min-values="0"
               max-values="8" def-values="0" is-storable="1"/>
  <audio:param-alloc name="a26" param-name="csCount" index="26" use-all-groups="true"/>
  <audio:param name="csSel" visual-name="Sel" element-size="1" converter="cvt.real" min-values="0"
               max-values="8" def-values="0" is-storable="1"/>
  <audio:param-alloc name="a27" param-name="csSel" index="27" use-all-groups="true"/>
  <audio:param name="csCurve" visual-name="Curve" element-size="2" converter="cvt.real" converter2="cvt.real"
               min-values="0 0" max-values="1 1" def-values="0 0.5,0.5 0.2,1 0.6" is-storable="1"/>
  <audio:param-alloc name="a28" param-name="csCurve" index="28" use-all-groups="true"/>
  <audio:param name="csLevel" visual-name="Level" element-size="1" converter="cvt.real" min-values="0"
               max-values="1" def-values="0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1" is-storable="1"/>
  <audio:param-alloc name="a29" param-name="csLevel" index="29" use-all-groups="true"/>)";

// Each bridge ties a name used in the layer markup to one parameter of kEditParams, so renaming a
// parameter means changing it here as well. The surface refers to the swatch by name through its
// color-swatch attribute.
const char* const kEditBridges = R"(
  <ui:param-bridge name="cs-freq" interface-client="client" param="plugin.modMain.csFreq"/>
  <ui:param-bridge name="cs-gain" interface-client="client" param="plugin.modMain.csGain"/>
  <ui:param-bridge name="cs-bw" interface-client="client" param="plugin.modMain.csBw"/>
  <ui:param-bridge name="cs-dyn" interface-client="client" param="plugin.modMain.csDyn"/>
  <ui:param-bridge name="cs-mode" interface-client="client" param="plugin.modMain.csMode"/>
  <ui:param-bridge name="cs-prev" interface-client="client" param="plugin.modMain.csPrev"/>
  <ui:param-bridge name="cs-count" interface-client="client" param="plugin.modMain.csCount"/>
  <ui:param-bridge name="cs-sel" interface-client="client" param="plugin.modMain.csSel"/>
  <ui:param-bridge name="cs-curve" interface-client="client" param="plugin.modMain.csCurve"/>
  <ui:param-bridge name="cs-level" interface-client="client" param="plugin.modMain.csLevel"/>
  <ui:color-swatch name="swatch"><content name="c0" is-color="true" index="0" color="Red"/></ui:color-swatch>)";

// The role becomes the last part of the path handed to param(): role "ui-param-x" in layer "bands"
// is reached as "win.cs.bands.ui-param-x". The bridge must be one of the names in kEditBridges.
std::string namedUiParam(const char* role, const char* bridge) {
    return std::string("<ui:ui-param name=\"") + role + "\" bridge=\"" + bridge + "\" group-selector=\"0\"/>";
}

// The shared surface document keeps bandwidths within 0..1 and one filter
// mode for both roles; adding and removing write every role on its own and
// bandwidths up to 2.5 octaves, so these tests bring their own parameters.
class CControlSurfaceEditTest : public test::CControlSurfaceFixture {
protected:
    // The band layer "bands" with `attrs`.
    static std::string bandsLayer(const std::string& attrs = "") {
        // The extra attributes land in the opening tag of the layer. The eight roles cover six
        // per-band parameters plus the count and the selection, which hold a single value for the
        // whole layer.
        return "<ui:control-surface-layer name=\"bands\" is-editable=\"1\" " + attrs + ">" +
               namedUiParam("ui-param-x", "cs-freq") + namedUiParam("ui-param-y", "cs-gain") + namedUiParam("ui-param-bw", "cs-bw") +
               namedUiParam("ui-param-dyn", "cs-dyn") + namedUiParam("ui-param-filter-mode", "cs-mode") +
               namedUiParam("ui-param-prev-filter-mode", "cs-prev") + namedUiParam("ui-param-count", "cs-count") +
               namedUiParam("ui-param-sel", "cs-sel") + "</ui:control-surface-layer>";
    }
    // A surface "win.cs" with `attrs` and the band layer.
    void openBands(const std::string& attrs = "") { ASSERT_NO_FATAL_FAILURE(openEditor(attrs, bandsLayer())); }
    // A simple-xy surface whose layer "curve" holds the curve's three
    // points, or none at all when `points` is 0.
    void openCurve(std::int32_t points = 3) {
        const std::string layer = "<ui:control-surface-layer name=\"curve\" is-editable=\"1\">" +
                                  namedUiParam("ui-param-xy", "cs-curve") + "</ui:control-surface-layer>";
        // The simple-xy switch sits on the surface and not on the layer. The definition of csCurve
        // supplies three points at first, so asking for zero means emptying the list afterwards.
        ASSERT_NO_FATAL_FAILURE(openEditor("is-simple-xy-param-mode=\"1\"", layer));
        if (points == 0) {
            // Every group: the layer would show another group's points.
            for (std::int32_t group : {0, 1}) {
                // A count of 0 with no value array empties the list of this one group.
                param("win.cs.curve.ui-param-xy")->setNormalizedValues(0, 0, nullptr, true, group);
            }
            settle();
        }
    }
    void openEditor(const std::string& attrs, const std::string& layer) {
        // An ASSERT inside a helper leaves just that helper. The wrapper makes this function stop
        // as well, which is why the tests wrap their calls to these helpers in the same way.
        ASSERT_NO_FATAL_FAILURE(openWin("<ui:control-surface name=\"cs\" width=\"100\" height=\"100\" "
                                        "interface-client=\"client\" color-swatch=\"swatch\" " +
                                            attrs + ">" + layer + "</ui:control-surface>",
                                        kEditBridges, kEditParams));
        // The cast gives null when the object is missing or of another type, and the next line
        // then ends the set-up before cs is used.
        cs = dynamic_cast<CControlSurface*>(object("win.cs"));
        ASSERT_NE(cs, nullptr);
        // View pixels are view-normalised positions times 100.
        cs->plotRect = {0.0, 0.0, 100.0, 100.0};
        settle();
    }
    // Lets the audio side answer and the layer take the new values.
    void settle() {
        // The order matters: the refresh comes last because it copies parameter values into layer
        // 0, and before the tick and the wire it would still see the old ones. Collecting the wire
        // here also clears it, so a later wire() reports just what was sent since. Layers other
        // than 0 are not refreshed.
        tick();
        wire();
        cs->refreshLayer(0);
    }
    // Gives the band layer one band per frequency (Hz), with these filter
    // modes.
    void setBands(const std::vector<double>& hz, const std::vector<double>& modes = {}) {
        // Bands past the end of the list keep the values of an earlier call, and so do gain,
        // bandwidth and dynamics. A test that loops over cases has to allow for such leftovers.
        CUIParam* x = param("win.cs.bands.ui-param-x");
        CUIParam* mode = param("win.cs.bands.ui-param-filter-mode");
        for (std::size_t i = 0; i < hz.size(); ++i) {
            // With -1 as the group the values arrive in group 0 in these tests, which is also the
            // group band() reads unless told otherwise.
            x->setValue(static_cast<std::int32_t>(i), -1, {{hz[i]}});
            // The mode list may be shorter than the frequency list; the remaining bands then keep
            // the mode they had, 7 from the definition if nothing has written it.
            if (i < modes.size()) mode->setValue(static_cast<std::int32_t>(i), -1, {{modes[i]}});
        }
        // The count is what makes the elements into bands. An empty frequency list therefore just
        // writes 0 here and leaves a layer without bands.
        param("win.cs.bands.ui-param-count")->setValue(0, -1, {{static_cast<double>(hz.size())}});
        settle();
    }
    // View pixel x of a frequency: the layer has no range of its own, so
    // the view follows the parameter's log scale.
    double pixelOf(double hz) {
        // The scale runs over three decades from 20 Hz to 20 kHz. 200 Hz is one decade up, so it
        // lies at 1/3 and gives pixel 33.3; 2000 Hz gives 66.7.
        return 100.0 * param("win.cs.bands.ui-param-x")->getBridge()->plainToNormalized(0, hz);
    }
    void add(double px, double py, bool temporary = false) {
        // A refused point is not an error: a simple-xy layer returns null for a position outside
        // the anchors too. Callers must look at the count or at lastAddedPoint to learn whether a
        // point was added.
        CError* error = cs->addPoint(0, temporary, -1, px, py);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        settle();
    }
    void remove(std::int32_t point, bool temporary = false) {
        // The pair names layer 0 and the point in it. As with add(), a null error does not prove
        // that something was removed; removing from an empty layer passes here as well.
        CError* error = cs->removePoint({0, point}, temporary, -1, true);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        settle();
    }
    // The three points of the curve's definition.
    void resetCurve() {
        const CUIParamValues points[] = {{{0.0, 0.5}}, {{0.5, 0.2}}, {{1.0, 0.6}}};
        // The three values go in as one complete list of length 3, so points added by an earlier
        // case disappear as well. csCurve has the range 0..1 in both components, so normalised and
        // plain values are equal.
        param("win.cs.curve.ui-param-xy")->setNormalizedValues(0, 3, points, true, -1);
        settle();
    }
    double band(const char* name, std::int32_t element, std::int32_t group = 0) {
        return audio(name, element, group);
    }
    std::int32_t curveCount() { return param("win.cs.curve.ui-param-xy")->getElementCount(-1); }
    // Component 0 is x and component 1 is y. This reads the UI parameter, while band() reads the
    // audio side.
    double curve(std::int32_t element, std::int32_t component) {
        return param("win.cs.curve.ui-param-xy")->getNormalizedValues(element, -1)[component];
    }

    // Set by openEditor(), so a test must open an editor before it uses any helper that goes
    // through the surface.
    CControlSurface* cs = nullptr;
};

// ---- point counts ----

struct CountCase {
    // An index into the surface's layers in markup order. It may lie past the last layer to check
    // that case.
    std::int32_t layer;
    std::int32_t count;
    std::int32_t maximum;
    const char* error;
};

// Each layer's point count and maximum over every group, or the error.
template <std::size_t N>
void expectCounts(CControlSurfaceBase& surface, const CountCase (&cases)[N]) {
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.layer);
        // Both start at -1, a value no case expects, so the rows with 0 prove that the call writes
        // its outputs even when it reports an error or finds no layer.
        std::int32_t count = -1;
        std::int32_t maximum = -1;
        EXPECT_EQ(test::takeMessage(surface.getPointCount(c.layer, count, maximum, -1)), c.error);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(maximum, c.maximum);
    }
}

TEST_F(CControlSurfaceEditTest, CountedLayersCountThroughTheirCountParameter) {
    // The second layer has a gain parameter but no count role. With two layers present, index 2 is
    // the first one past the end.
    ASSERT_NO_FATAL_FAILURE(openEditor("", bandsLayer() + "<ui:control-surface-layer name=\"gains\">" +
                                               namedUiParam("ui-param-y", "cs-gain") + "</ui:control-surface-layer>"));
    ASSERT_NO_FATAL_FAILURE(setBands({100, 1000}));
    const CountCase cases[] = {
        {0, 2, 8, ""},                           // the count's value and its largest value
        {1, 0, 0, "UIParamCount not defined."},  // no count parameter
        {2, 0, 0, ""},                           // no such layer
    };
    expectCounts(*cs, cases);
}

TEST_F(CControlSurfaceEditTest, SimpleXYLayersCountTheirElements) {
    // The second layer has just a bandwidth, so it lacks the position parameter whose elements
    // would be counted. Unlike a missing count parameter in a counted layer, this is expected to
    // give zeros without an error.
    ASSERT_NO_FATAL_FAILURE(openEditor("is-simple-xy-param-mode=\"1\"",
                                       "<ui:control-surface-layer name=\"curve\">" +
                                           namedUiParam("ui-param-xy", "cs-curve") +
                                           "</ui:control-surface-layer><ui:control-surface-layer name=\"widths\">" +
                                           namedUiParam("ui-param-bw", "cs-bw") + "</ui:control-surface-layer>"));
    const CountCase cases[] = {
        {0, 3, 999, ""},  // the elements of the position parameter
        {1, 0, 0, ""},    // no position parameter
    };
    expectCounts(*cs, cases);
}

// ---- counted layers ----

TEST_F(CControlSurfaceEditTest, AddFillsTheElementAfterTheLastBandAndRaisesTheCount) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    ASSERT_NO_FATAL_FAILURE(setBands({100, 1000}, {1, 1}));
    // Taken after the set-up, so whatever setBands() may have put into the history is part of the
    // baseline and the comparison at the end concerns the add alone.
    const Lines before = history();

    ASSERT_NO_FATAL_FAILURE(add(pixelOf(5000), 25));

    EXPECT_EQ(band("csCount", 0), 3.0);
    EXPECT_NEAR(band("csFreq", 2), 5000, 0.5) << "x from the pixel, through the parameter's scale";
    // The gain runs from -24 to 24, so 0.75 of the way up is -24 + 0.75 * 48 = 12.
    EXPECT_NEAR(band("csGain", 2), 12.0, 1e-9) << "y counts upwards: 25 px from the top is 0.75";
    EXPECT_NEAR(band("csBw", 2), 1.5, 1e-9) << "bandwidth back at its default";
    EXPECT_NEAR(band("csDyn", 2), 0.5, 1e-9);
    // The definition gives this element mode 7 and setBands() wrote just modes 0 and 1, so a 0
    // here shows that adding the band wrote the type itself.
    EXPECT_EQ(band("csMode", 2), 0.0) << "no automatic types: type 0";
    EXPECT_NEAR(band("csPrev", 2), 6.0, 1e-9) << "the default of the element";
    EXPECT_NEAR(band("csFreq", 1), 1000, 0.5) << "the other bands stay";
    EXPECT_EQ(cs->lastAddedPoint, (CPointPair{0, 2}));
    // The selection parameter counts from one: the band with index 2 is published as 3.
    EXPECT_EQ(band("csSel", 0), 3.0) << "the new band is the published selection";

    Lines expected = before;
    expected.push_back("Control point add (MONO)");
    EXPECT_EQ(history(), expected) << "one step for every parameter of the new band";
}

// The type of the first "add-band-auto-types" row whose range holds the
// rounded frequency.
TEST_F(CControlSurfaceEditTest, NewBandsTakeTheTypeOfTheirFrequencyRange) {
    // Each row of three is lowest frequency, highest frequency and type, and the rows overlap on
    // purpose. 1000 Hz fits the second and the third row and takes type 4 from the earlier one;
    // 3000 Hz fits just the third. 200.6 Hz lies between the first two rows until it is rounded to
    // 201; unrounded, it would fit just the third row and give 5. 12000 Hz fits no row and falls
    // back to 0.
    ASSERT_NO_FATAL_FAILURE(openBands("add-band-auto-types=\"20,200,1, 201,2000,4, 150,5000,5\""));
    const struct {
        double hz;
        double type;
    } cases[] = {
        {100, 1}, {200.4, 1}, {200.6, 4} /* rounds to 201 */, {1000, 4}, {3000, 5}, {12000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        // Emptying the layer makes the new band element 0 in every round, which is the element
        // checked below.
        ASSERT_NO_FATAL_FAILURE(setBands({}));
        ASSERT_NO_FATAL_FAILURE(add(pixelOf(c.hz), 50));
        EXPECT_EQ(band("csMode", 0), c.type);
    }
}

// With "is-snap-add-band" the new band is as wide as the distance to the
// nearest band that is on, in octaves, 0.25..2.5.
TEST_F(CControlSurfaceEditTest, SnappedBandwidthIsTheOctaveDistanceToTheNearestActiveBand) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-snap-add-band=\"1\""));
    // The expected width is the absolute log2 of the frequency ratio, limited to 0.25..2.5. From
    // 1000 Hz, 4000 Hz is log2(4) = 2 octaves away; 1001 Hz is about 0.0014 away and is raised to
    // 0.25; 20 Hz to 20 kHz is nearly 10 octaves and is cut to 2.5. Mode 0 means off, so a band at
    // 1100 Hz with that mode does not count although it is nearer. Without any active band the
    // upper limit applies.
    const struct {
        const char* name;
        std::vector<double> hz;
        std::vector<double> modes;
        double newHz;
        double bandwidth;
    } cases[] = {
        {"one octave", {2000}, {1}, 1000, 1.0},
        {"half an octave down", {100, 1000 * std::sqrt(2.0)}, {1, 1}, 1000, 0.5},
        {"no band", {}, {}, 1000, 2.5},
        {"only a band that is off", {2000}, {0}, 1000, 2.5},
        {"the band that is off is nearer", {1100, 4000}, {0, 3}, 1000, 2.0},
        {"1000 next to 1001", {1001}, {1}, 1000, 0.25},
        {"far apart", {20}, {1}, 20000, 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case lists as many modes as frequencies, so no mode left by the case before can
        // change which bands are on.
        ASSERT_NO_FATAL_FAILURE(setBands(c.hz, c.modes));
        ASSERT_NO_FATAL_FAILURE(add(pixelOf(c.newHz), 50));
        // The new band follows the existing ones, so its index equals their number before the add.
        const auto n = static_cast<std::int32_t>(c.hz.size());
        EXPECT_NEAR(band("csBw", n), c.bandwidth, 1e-6);
    }
}

TEST_F(CControlSurfaceEditTest, RemovalMovesTheLastBandIntoTheGap) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    ASSERT_NO_FATAL_FAILURE(setBands({100, 200, 400, 800, 1600}, {1, 2, 3, 4, 5}));
    // Band 4 gets a width other than the default 1.5. Otherwise the check after the removal could
    // not tell a moved width from one that was there already.
    param("win.cs.bands.ui-param-bw")->setValue(4, -1, {{3.0}});
    const Lines before = history();

    // The gap is filled from the end instead of shifting the later bands down: 100, 200, 400, 800,
    // 1600 becomes 100, 200, 1600, 800. The order by frequency is not kept, and an index held from
    // before the removal may now mean another band.
    ASSERT_NO_FATAL_FAILURE(remove(2));

    EXPECT_EQ(band("csCount", 0), 4.0);
    EXPECT_NEAR(band("csFreq", 2), 1600, 0.5) << "the former band 4 takes index 2";
    EXPECT_EQ(band("csMode", 2), 5.0);
    EXPECT_EQ(band("csBw", 2), 3.0);
    EXPECT_NEAR(band("csFreq", 3), 800, 0.5);
    Lines expected = before;
    expected.push_back("Control point remove (MONO)");
    EXPECT_EQ(history(), expected);
}

TEST_F(CControlSurfaceEditTest, RemovingTheLastBandsNeverTakesTheCountBelowZero) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    ASSERT_NO_FATAL_FAILURE(setBands({300}, {2}));
    ASSERT_NO_FATAL_FAILURE(remove(0));
    EXPECT_EQ(band("csCount", 0), 0.0);

    // No band left to move into the gap: nothing is written.
    const Lines before = history();
    // The same call on a count of 0 must leave both the count and the history as they are, since
    // an undo step without a change would be visible to the user.
    ASSERT_NO_FATAL_FAILURE(remove(0));
    EXPECT_EQ(band("csCount", 0), 0.0);
    EXPECT_EQ(history(), before);
}

// The sweep's band: its own filter mode and bandwidth, no undo step, and a
// removal only where the band still has the sweep's filter mode.
TEST_F(CControlSurfaceEditTest, TemporaryBandsLeaveNoUndoStep) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    ASSERT_NO_FATAL_FAILURE(setBands({100}, {1}));
    // setBands() fills group 0, so group 1 needs its own count of 1. With that the temporary band
    // gets index 1 in both groups.
    param("win.cs.bands.ui-param-count")->setValue(0, 1, {{1.0}});
    // Both values differ from what a normal add writes, which is mode 0 and width 1.5, so the
    // checks show which source was used.
    cs->sweep.tempFilterMode = 3;
    cs->sweep.tempBandwidth = 0.75;
    const Lines before = history();

    for (std::int32_t group : {0, 1}) {
        // Called directly because add() passes -1 as the group, while here each group receives its
        // band in a call of its own.
        CError* error = cs->addPoint(0, true, group, pixelOf(1000), 50);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        EXPECT_EQ(cs->lastAddedPoint, (CPointPair{0, 1}));
    }
    settle();
    for (std::int32_t group : {0, 1}) {
        SCOPED_TRACE(group);
        EXPECT_EQ(band("csCount", 0, group), 2.0);
        EXPECT_EQ(band("csMode", 1, group), 3.0) << "the sweep's filter mode";
        EXPECT_NEAR(band("csBw", 1, group), 0.75, 1e-9) << "the sweep's bandwidth";
    }

    // Group 1's band has been given another type meanwhile: it stays there.
    param("win.cs.bands.ui-param-filter-mode")->setValue(1, 1, {{2.0}});
    settle();
    // One removal covers both groups, but the decision is made for each group separately. Group 0
    // still has mode 3, equal to tempFilterMode, so its count drops from 2 to 1; group 1 now has
    // mode 2 and keeps both bands.
    CPoolList<std::int32_t> groups;
    groups.append(0);
    groups.append(1);
    CError* error = cs->removePoint({0, 1}, true, -1, true, &groups);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    settle();
    EXPECT_EQ(band("csCount", 0, 0), 1.0);
    EXPECT_EQ(band("csCount", 0, 1), 2.0);

    const Lines after = history();
    // If the history had become shorter, the loop below would not run at all and the test would
    // pass without checking anything.
    ASSERT_GE(after.size(), before.size());
    for (std::size_t i = before.size(); i < after.size(); ++i) {
        // Other new entries are accepted here; what must not appear is a step for adding or
        // removing a control point.
        EXPECT_EQ(after[i].find("Control point"), std::string::npos) << after[i];
    }
}

TEST_F(CControlSurfaceEditTest, ResetLayerPointTakesOneBandOrTheWholeLayerToItsDefaults) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    ASSERT_NO_FATAL_FAILURE(setBands({150, 250, 350}, {1, 2, 3}));
    const Lines before = history();

    // A point index of 0 or more resets that one band, while -1 further down takes the whole
    // layer. The surface is called directly, so settle() has to follow before any value is read.
    cs->resetLayerPoint(*cs->layers[0], 1, -1);
    settle();
    EXPECT_NEAR(band("csFreq", 1), 200, 0.5) << "band 1 back to its default";
    EXPECT_EQ(band("csMode", 1), 7.0);
    EXPECT_NEAR(band("csFreq", 0), 150, 0.5) << "the others stay";
    EXPECT_EQ(band("csCount", 0), 3.0) << "one band leaves the count alone";
    Lines expected = before;
    // The order is the order of the resets. Gain, Width, Dyn and Prev were at their defaults
    // already and still give a step each; count and selection are absent because a single band's
    // reset does not touch them.
    for (const char* name : {"Freq", "Gain", "Width", "Dyn", "Mode", "Prev"}) {
        expected.push_back(std::string(name) + " reset (MONO)");
    }
    EXPECT_EQ(history(), expected) << "one step for each reset";

    cs->resetLayerPoint(*cs->layers[0], -1, -1);
    settle();
    EXPECT_NEAR(band("csFreq", 0), 100, 0.5);
    EXPECT_NEAR(band("csFreq", 2), 400, 0.5);
    EXPECT_EQ(band("csCount", 0), 0.0) << "the whole layer takes the count too";
}

// In slider mode a double click puts the band under the pointer back to its
// defaults; when linked, also the same band of the layer named by
// "linked-layer".
TEST_F(CControlSurfaceEditTest, SliderDoubleClickResetsTheBandUnderThePointer) {
    // Band 1 starts at 250 Hz with level 0.9, and the defaults are 200 Hz and 0.1. Each pair of
    // expected values therefore shows which of the two layers was reset.
    const struct {
        const char* name;
        double px;
        bool linked;
        double freq1;
        double level1;
    } cases[] = {
        {"beside every band", 80, true, 250, 0.9},
        {"on band 1", 50, false, 200, 0.9},
        {"on band 1, linked", 50, true, 200, 0.1},
    };
    ASSERT_NO_FATAL_FAILURE(openEditor("", bandsLayer("linked-layer=\"levels\"") +
                                                "<ui:control-surface-layer name=\"levels\" point-count=\"8\">" +
                                                namedUiParam("ui-param-y", "cs-level") + "</ui:control-surface-layer>"));
    cs->isSliderMode = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(setBands({150, 250, 350}, {1, 1, 1}));
        // Set again in each round, because a linked reset puts the level back to 0.1.
        param("win.cs.levels.ui-param-y")->setValue(1, -1, {{0.9}});
        settle();
        // The drawn point is entered by hand, so the hit test does not depend on the surface
        // having been painted. Its hit box covers 45 to 55 in both directions: a click at x = 50
        // meets band 1 and one at 80 misses it.
        CControlSurfaceStructs::CDrawnPointRecord drawn;
        drawn.x = drawn.y = 50;
        drawn.hitX = drawn.hitY = 45;
        drawn.hitWidth = drawn.hitHeight = 10;
        drawn.layer = 0;
        drawn.point = 1;
        cs->drawnPoints.assign(1, drawn);
        // Set before each click so that the last check can see it being cleared, also when the
        // click hits nothing.
        cs->hoveredSlider = {0, 1};

        cs->resetPointAt(c.linked, c.px, 50);
        settle();
        EXPECT_NEAR(band("csFreq", 1), c.freq1, 0.5);
        EXPECT_NEAR(band("csLevel", 1), c.level1, 1e-9);
        EXPECT_NEAR(band("csFreq", 0), 150, 0.5) << "only the band under the pointer";
        EXPECT_EQ(cs->hoveredSlider, CPointPair{}) << "the hover goes in every case";
    }
}

// ---- simple-xy layers ----

// A new point goes between the end anchors, at least 0.001 of the width
// away from each.
TEST_F(CControlSurfaceEditTest, SimpleXYAddsOnlyBetweenTheAnchors) {
    ASSERT_NO_FATAL_FAILURE(openCurve());
    // The cases sit just on either side of both limits. 0.001 itself is accepted, 0.0009999 is
    // not; at the right end 0.9989999 passes and 0.9990001 fails. A position left of the view,
    // -0.2, is refused too.
    const struct {
        double u;
        bool added;
    } cases[] = {
        {0.001, true}, {0.0009999, false}, {0.9989999, true}, {0.9990001, false}, {-0.2, false}, {0.25, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.u);
        // Without this the points accepted in earlier rounds would stay in the list and shift both
        // the count and the index.
        ASSERT_NO_FATAL_FAILURE(resetCurve());
        const Lines before = history();
        ASSERT_NO_FATAL_FAILURE(add(100.0 * c.u, 40));
        ASSERT_EQ(curveCount(), c.added ? 4 : 3);
        if (c.added) {
            // The curve has its middle point at 0.5. A point left of it becomes element 1, one
            // right of it element 2, and the elements behind move up by one.
            EXPECT_EQ(cs->lastAddedPoint, (CPointPair{0, c.u < 0.5 ? 1 : 2}));
            for (std::int32_t i = 1; i < 4; ++i) EXPECT_LE(curve(i - 1, 0), curve(i, 0)) << "kept in x order";
            // y counts upwards, so 40 pixels from the top is 1 - 0.4 = 0.6.
            EXPECT_NEAR(curve(cs->lastAddedPoint.point, 1), 0.6, 1e-9);
            EXPECT_EQ(cs->selection->selected.count, 0) << "no current band in simple-xy mode";
        } else {
            // A refused add must not leave the pair from an accepted one behind, or a caller would
            // take the old point for the new one.
            EXPECT_EQ(cs->lastAddedPoint, CPointPair{});
        }
        EXPECT_EQ(history(), before) << "the undo step is the caller's";
    }
}

TEST_F(CControlSurfaceEditTest, SimpleXYRemovalRewritesTheListWithoutThePoint) {
    ASSERT_NO_FATAL_FAILURE(openCurve());
    const Lines before = history();
    ASSERT_NO_FATAL_FAILURE(remove(1));
    ASSERT_EQ(curveCount(), 2);
    // The right anchor has moved from element 2 to element 1, so the list closed up instead of
    // leaving a hole.
    EXPECT_EQ(curve(1, 0), 1.0);
    Lines expected = before;
    expected.push_back("Curve change (MONO)");
    EXPECT_EQ(history(), expected) << "one parameter changed: the step names it";
}

// Removing an end anchor never shortens the list: its y goes back to the
// default of its element.
TEST_F(CControlSurfaceEditTest, RemovingAnAnchorResetsItsHeight) {
    ASSERT_NO_FATAL_FAILURE(openCurve());
    CUIParam* xy = param("win.cs.curve.ui-param-xy");
    // Both anchors are moved away from their default heights of 0.5 and 0.6 first; otherwise a
    // removal that did nothing would pass as well.
    xy->setNormalizedValue(0, -1, {{0.0, 0.9}});
    xy->setNormalizedValue(2, -1, {{1.0, 0.1}});
    settle();
    const Lines before = history();
    const struct {
        std::int32_t point;
        double y;  // the default of its element
    } cases[] = {{0, 0.5}, {2, 0.6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        ASSERT_NO_FATAL_FAILURE(remove(c.point));
        ASSERT_EQ(curveCount(), 3);
        EXPECT_NEAR(curve(c.point, 1), c.y, 1e-9);
        // The layer's own record must agree with the parameter, since the surface works with these
        // records too.
        EXPECT_NEAR(cs->layers[0]->points[c.point]->y, c.y, 1e-9);
    }
    EXPECT_NEAR(curve(1, 1), 0.2, 1e-9) << "the middle point stays";
    EXPECT_EQ(history(), before) << "an anchor reset submits no undo step";
}

// A simple-xy layer without points has no anchors to add between or to
// reset: nothing is written and no point record is made up.
TEST_F(CControlSurfaceEditTest, EmptySimpleXYLayerTakesNoPointAndNoAnchorReset) {
    ASSERT_NO_FATAL_FAILURE(openCurve(0));
    ASSERT_EQ(curveCount(), 0);
    // The list had three points before it was emptied, so three records remain while pointCount is
    // 0. Code that walks the records has to go by pointCount and not by the length of the array.
    CControlSurfaceStructs::CLayerRecord* layer = cs->layers[0];
    ASSERT_EQ(layer->pointCount, 0);
    // Records outlive their points: the stale ones must not be taken for
    // anchors.
    ASSERT_EQ(layer->points.count, 3);
    // 0.125 is none of the default heights 0.5, 0.2 and 0.6, so an anchor reset applied to this
    // stale record would show.
    layer->points[0]->y = layer->points[0]->lookupY = 0.125;
    // Drops what the set-up has sent, so that the later wire() shows the effect of the two calls
    // alone.
    wire();

    CError* error = cs->addPoint(0, false, -1, 50, 50);
    EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    EXPECT_EQ(cs->lastAddedPoint, CPointPair{});
    error = cs->removePoint({0, 0}, false, -1, true);
    EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    // Gives pending writes the chance to go out before the wire is checked.
    tick();
    EXPECT_EQ(wire(), Lines{}) << "nothing written";
    EXPECT_EQ(curveCount(), 0);
    EXPECT_EQ(layer->points[0]->y, 0.125) << "no anchor reset of a point that is not there";
}

}  // namespace
}  // namespace qor
