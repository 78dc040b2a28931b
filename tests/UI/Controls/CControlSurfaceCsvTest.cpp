// CSV point files of the curve editor: the two table layouts read into the
// current layer as one undo step, written back as plain numbers, the
// dialogs that ask for the file, and the state events of file problems.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/CAttrMap.h"
#include "Core/ServicesTestSupport.h"
#include "UI/CFileDialog.h"
#include "UI/CUIParam.h"
#include "UI/CViewCommand.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"
#include "UI/DesktopTestSupport.h"
#include "UI/PresetTestSupport.h"

namespace qor {
namespace {

// A two-component frequency/gain parameter for layout 1, bands reaching
// 96 kHz for layout 2 (at most 8), a named filter type and a freehand flag.
const char* const kCsvParams = R"(
  <audio:cvt-enum name="cv-modes" state-names="Off;Peaking;Low shelf;High shelf" is-discrete="true"/>
  <audio:param name="cvXY" visual-name="Curve" element-size="2" converter="cvt.real" converter2="cvt.real"
               min-values="20 -24" max-values="20000 24" def-values="100 1,1000 2" is-storable="1"/>
  <audio:param-alloc name="cv0" param-name="cvXY" index="40" use-all-groups="true"/>
  <audio:param name="cvFreq" visual-name="Frequency" element-size="1" converter="cvt.real" min-values="20"
               max-values="96000" def-values="100,1000,10000" is-storable="1"/>
  <audio:param-alloc name="cv1" param-name="cvFreq" index="41" use-all-groups="true"/>
  <audio:param name="cvGain" visual-name="Gain" element-size="1" converter="cvt.real" min-values="-24"
               max-values="24" def-values="0,0,0" is-storable="1"/>
  <audio:param-alloc name="cv2" param-name="cvGain" index="42" use-all-groups="true"/>
  <audio:param name="cvBw" visual-name="Bandwidth" element-size="1" converter="cvt.real" min-values="0"
               max-values="4" def-values="1,1,1" is-storable="1"/>
  <audio:param-alloc name="cv3" param-name="cvBw" index="43" use-all-groups="true"/>
  <audio:param name="cvDyn" visual-name="Dynamics" element-size="1" converter="cvt.real" min-values="0"
               max-values="4" def-values="2,2,2" is-storable="1"/>
  <audio:param-alloc name="cv4" param-name="cvDyn" index="44" use-all-groups="true"/>
  <audio:param name="cvMode" visual-name="Filter" element-size="1" converter="audio.modMain.cv-modes"
               min-values="0" max-values="3" def-values="1,1,1" is-storable="1"/>
  <audio:param-alloc name="cv5" param-name="cvMode" index="45" use-all-groups="true"/>
  <audio:param name="cvCount" visual-name="Band count" element-size="1" converter="cvt.real" min-values="0"
               max-values="8" def-values="3" is-storable="1"/>
  <audio:param-alloc name="cv6" param-name="cvCount" index="46" use-all-groups="true"/>
  <audio:param name="cvFree" visual-name="Freehand" element-size="1" converter="cvt.real" min-values="0"
               max-values="1" def-values="0" is-storable="1"/>
  <audio:param-alloc name="cv7" param-name="cvFree" index="47" use-all-groups="true"/>)";

// The layers take their limits from these ranges, not from the parameters. "wide-range" reaches as
// far as the band frequency parameter, while "freq-range" and "mid-range" are narrower, so a test
// can tell the two sources apart.
const char* const kCsvObjects = R"(
  <ui:param-bridge name="cvXY" interface-client="client" param="plugin.modMain.cvXY"/>
  <ui:param-bridge name="cvFreq" interface-client="client" param="plugin.modMain.cvFreq"/>
  <ui:param-bridge name="cvGain" interface-client="client" param="plugin.modMain.cvGain"/>
  <ui:param-bridge name="cvBw" interface-client="client" param="plugin.modMain.cvBw"/>
  <ui:param-bridge name="cvDyn" interface-client="client" param="plugin.modMain.cvDyn"/>
  <ui:param-bridge name="cvMode" interface-client="client" param="plugin.modMain.cvMode"/>
  <ui:param-bridge name="cvCount" interface-client="client" param="plugin.modMain.cvCount"/>
  <ui:param-bridge name="cvFree" interface-client="client" param="plugin.modMain.cvFree"/>
  <ui:min-max name="freq-range" min="20" max="20000" is-log="1"/>
  <ui:min-max name="wide-range" min="20" max="96000" is-log="1"/>
  <ui:min-max name="mid-range" min="100" max="10000" is-log="1"/>
  <ui:min-max name="gain-range" min="-24" max="24"/>
  <ui:color-swatch name="swatch"/>)";

// Builds one binding of a layer. The role completes the child's name, so "bw" with "cvBw" gives
// "ui-param-bw" bound to that bridge; the group is fixed to 0, which is the group the tests read
// back.
std::string uiParam(const char* role, const char* bridge) {
    return std::string("<ui:ui-param name=\"ui-param-") + role + "\" bridge=\"" + bridge + "\" group-selector=\"0\"/>";
}

// One band in the column order of layout 2: frequency, gain, bandwidth, dynamics and the name of
// the filter type.
struct Band {
    double freq, gain, bw, dyn;
    std::string mode;
    // Compares the numbers exactly, with no tolerance. The test values have to come through the
    // file and the parameters unchanged.
    bool operator==(const Band&) const = default;
};

// Lets a failed comparison print the bands as readable values. It sits in the namespace of the
// type so that the test library finds it.
std::ostream& operator<<(std::ostream& out, const Band& b) {
    return out << "{" << b.freq << ", " << b.gain << ", " << b.bw << ", " << b.dyn << ", " << b.mode << "}";
}

using XY = std::vector<std::pair<double, double>>;

// Opens a surface with one layer, writes small files into a scratch folder and sends the events a
// file dialog would send. Results are read from the audio side after a drain; file problems show
// up in an attribute of the surface that two view commands set.
class CControlSurfaceCsvTest : public test::CControlSurfaceFixture {
protected:
    // The view commands in the surface's XML need their creator before a window opens.
    void SetUp() override {
        CControlSurfaceFixture::SetUp();
        test::registerCreator("ui:view-command", &CViewCommand::create, &CObject::initHandlerTable);
    }
    // The dialog's state and the noted requests do not belong to the window, so they are cleared
    // here; otherwise they would carry over into the next test.
    void TearDown() override {
        CFileDialog::resetState();
        test::forgetFileDialogRequests();
        CControlSurfaceFixture::TearDown();
    }

    // One curve parameter with both components, plus the freehand flag that a load switches off.
    // The attributes can be replaced to give another range, or to leave one out.
    static std::string xyLayer(const std::string& attrs = R"(min-max-x="freq-range" min-max-y="gain-range")") {
        return "<ui:control-surface-layer name=\"L\" " + attrs + ">" + uiParam("xy", "cvXY") +
               uiParam("freeform-drawing", "cvFree") + "</ui:control-surface-layer>";
    }
    // Binds the roles named in a list separated by spaces. A test leaves a role out to see how a
    // load or a save copes without that parameter.
    static std::string bandLayer(const std::string& roles = "x y bw dyn filter-mode count",
                                 const char* range = "wide-range") {
        std::string params;
        const struct {
            const char* role;
            const char* bridge;
        } all[] = {{"x", "cvFreq"},   {"y", "cvGain"},           {"bw", "cvBw"},
                   {"dyn", "cvDyn"},  {"filter-mode", "cvMode"}, {"count", "cvCount"}};
        for (const auto& r : all) {
            // Spaces are put around both the list and the role so that whole words are compared:
            // "x" must not be found inside a longer role name.
            if ((" " + roles + " ").find(std::string(" ") + r.role + " ") != std::string::npos)
                params += uiParam(r.role, r.bridge);
        }
        return std::string(R"(<ui:control-surface-layer name="L" min-max-x=")") + range +
               R"(" min-max-y="gain-range">)" + params +
               "</ui:control-surface-layer>";
    }
    // The surface with `attrs`, one layer, and the error state events
    // noted in its attribute "csv-error".
    void open(const std::string& attrs, const std::string& layer) {
        // The two commands turn the state events into something a test can read: "error-csv-load"
        // stores "load" and "error-csv-save" stores "save" in the same attribute, so the later
        // event replaces the earlier.
        const std::string xml =
            R"(<ui:control-surface name="cs" width="200" height="100" color-swatch="swatch" interface-client="client" )" +
            attrs + ">" + layer +
            R"(<ui:view-command name="el" on-event="error-csv-load" set-attr="csv-error" set-attr-value="load"/>)"
            R"(<ui:view-command name="es" on-event="error-csv-save" set-attr="csv-error" set-attr-value="save"/>)"
            "</ui:control-surface>";
        ASSERT_NO_FATAL_FAILURE(openWin(xml, kCsvObjects, kCsvParams));
        cs = surface();
        // These checks end the helper before a null surface or layer is used; the callers stop
        // too, as they wrap the call in a check for fatal failures.
        ASSERT_NE(cs, nullptr);
        ASSERT_NE(cs->getLayer(0), nullptr);
    }

    std::string file(const char* name) const { return files.path() + "/" + name; }
    // Binary mode keeps the line ends as the test gives them. The stream is a temporary that
    // closes at the end of the statement, so the file is complete before a load reads it.
    void write(const char* name, const std::string& text) {
        std::ofstream(file(name), std::ios::binary) << text;
    }
    // Binary mode again, so that the carriage returns of a saved file stay visible in the
    // comparison. A file that cannot be opened reads as an empty string.
    std::string read(const char* name) const {
        std::ifstream in(file(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Runs a "perform" event the way the dialog sends it: the folder
    // without a trailing "/".
    void perform(const char* event, const char* name) {
        CAttrMap args;
        args.setString("path", files.path().c_str());
        args.setString("filename", name);
        // A file problem does not come back as an error here; it is reported by a state event. The
        // check below therefore holds for missing files too.
        CError* error = cs->runEvent(event, args);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        drain();
    }
    // Stays empty until one of the error events has run in the current window.
    std::string csvError() { return test::str(cs->getAttrString("csv-error")); }

    // Reads the curve of group 0 as pairs of frequency and gain. The drain first lets pending
    // changes arrive, and the length comes from the parameter, since a load changes the number of
    // points.
    XY xyPoints() {
        drain();
        XY out;
        for (std::int32_t i = 0; i < cs->getLayer(0)->uiParamXY->getElementCount(0); ++i)
            out.emplace_back(audio("cvXY", i, 0, 0), audio("cvXY", i, 0, 1));
        return out;
    }
    // Reads as many bands as the count parameter says, so elements left over beyond the count do
    // not show. The layer must bind a filter type, because its parameter supplies the name; a test
    // whose layer has none reads the audio values directly.
    std::vector<Band> bands() {
        drain();
        std::vector<Band> out;
        CUIParam* mode = cs->getLayer(0)->uiParamFilterMode;
        const auto n = static_cast<std::int32_t>(audio("cvCount", 0));
        for (std::int32_t i = 0; i < n; ++i) {
            CString text;
            mode->getValueText(i, text, 0, 0);
            out.push_back({audio("cvFreq", i), audio("cvGain", i), audio("cvBw", i), audio("cvDyn", i), test::str(text)});
        }
        return out;
    }

    qor::testing::ScratchFolder files{"cs-csv"};
    CControlSurface* cs = nullptr;
};

// Allows a difference of 1e-6, as the values pass through the parameter's conversion. A wrong
// number of points prints the whole list that was found.
void expectNear(const XY& got, const XY& expected) {
    ASSERT_EQ(got.size(), expected.size()) << ::testing::PrintToString(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, expected[i].first, 1e-6) << i;
        EXPECT_NEAR(got[i].second, expected[i].second, 1e-6) << i;
    }
}

TEST_F(CControlSurfaceCsvTest, TwoColumnRowsBecomePointsWithTheEndsOfTheRangeCompleted) {
    ASSERT_NO_FATAL_FAILURE(open(R"(csv-table-format="1" is-simple-xy-param-mode="1")", xyLayer()));
    const struct {
        const char* name;
        const char* text;
        XY expected;
    } cases[] = {
        {"one row", "1000;3", {{20, 0}, {1000, 3}, {20000, 0}}},
        {"19.995 is the 20 Hz row", "19.995;5\n1000;3", {{20, 5}, {1000, 3}, {20000, 0}}},
        {"19.95 gives way to the added row", "19.95;5\n1000;3", {{20, 0}, {1000, 3}, {20000, 0}}},
        {"20000.08 replaces the added row", "20000.08;7\n1000;3", {{20, 0}, {1000, 3}, {20000, 7}}},
        {"20000.2 is dropped", "20000.2;7\n1000;3", {{20, 0}, {1000, 3}, {20000, 0}}},
        {"within 0.1 Hz the later row wins", "500.05;2\n500;1", {{20, 0}, {500.05, 2}, {20000, 0}}},
        {"sorted, quoted, commented, CR LF",
         "# exported\r\nFrequency;Gain\r\n\"2000\",\"4\" # note\r\n1000;3\r\n\r\n800\r\n",
         {{20, 0}, {1000, 3}, {2000, 4}, {20000, 0}}},
    };
    for (const auto& c : cases) {
        // The cases share one window, so each load starts from the points of the case before. A
        // load that added to the list instead of replacing it would fail from the second case on.
        SCOPED_TRACE(c.name);
        write("in.csv", c.text);
        perform("perform-csv-load", "in.csv");
        expectNear(xyPoints(), c.expected);
    }
    // Dropped rows, a header line and a row with one cell are no file problem: no error event has
    // run.
    EXPECT_EQ(csvError(), "");
}

// A row needs valid numbers in its first three cells. A missing fourth cell gives the default
// dynamics, 2, but an unreadable one such as "z" gives 0; a missing type gives "Peaking". Unlike
// the curve layout, bands are not merged when their frequencies are equal, and the ends of the
// range are not added.
TEST_F(CControlSurfaceCsvTest, BandRowsNeedGainAndBandwidthAndStopAtTheBandMaximum) {
    ASSERT_NO_FATAL_FAILURE(open(R"(csv-table-format="2")", bandLayer()));
    std::string ten;
    // Ten rows from 100 to 1000 Hz with gains 1 to 10. The count parameter ends at 8, so the rows
    // for 900 and 1000 Hz must be left out.
    for (int i = 1; i <= 10; ++i) ten += std::to_string(i * 100) + ";" + std::to_string(i) + ";1;0;High shelf\r\n";
    const struct {
        const char* name;
        std::string text;
        std::vector<Band> expected;
    } cases[] = {
        {"96000 in, 96000.5 out, two cells out, three cells default",
         "96000.5;1;2\n96000;1;2\n1000;3\n500;-4;0.5;0.75;Low shelf\n",
         {{500, -4, 0.5, 0.75, "Low shelf"}, {96000, 1, 2, 2, "Peaking"}}},
        {"equal frequencies keep their order", "700;1;1;0;Off\n700;2;1;0;Off\n",
         {{700, 1, 1, 0, "Off"}, {700, 2, 1, 0, "Off"}}},
        {"beyond eight bands", ten,
         {{100, 1, 1, 0, "High shelf"}, {200, 2, 1, 0, "High shelf"}, {300, 3, 1, 0, "High shelf"},
          {400, 4, 1, 0, "High shelf"}, {500, 5, 1, 0, "High shelf"}, {600, 6, 1, 0, "High shelf"},
          {700, 7, 1, 0, "High shelf"}, {800, 8, 1, 0, "High shelf"}}},
        {"words and bad numbers", "Frequency;Gain;Q\n10;1;1\n300;x;1\n300;1;y\n400;1;1;z\n",
         {{400, 1, 1, 0, "Peaking"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("bands.csv", c.text);
        // The loads follow one another in one window with 2, 2, 8 and 1 bands, so the count has to
        // go down as well as up.
        perform("perform-csv-load", "bands.csv");
        EXPECT_EQ(bands(), c.expected);
    }
}

TEST_F(CControlSurfaceCsvTest, RowLimitsAndCompletedEndsFollowTheLayersRange) {
    ASSERT_NO_FATAL_FAILURE(open(R"(csv-table-format="1" is-simple-xy-param-mode="1")",
                                 xyLayer(R"(min-max-x="mid-range" min-max-y="gain-range")")));
    // With a range of 100 to 10000, the rows at 50 and 12000 are dropped. 10000.05 is close enough
    // to become the upper end and keeps its gain of 4, and the missing lower end is added with
    // gain 0.
    write("in.csv", "50;1\n1000;3\n10000.05;4\n12000;5\n");
    perform("perform-csv-load", "in.csv");
    expectNear(xyPoints(), {{100, 0}, {1000, 3}, {10000, 4}});

    // The frequency parameter would accept 30000, but this layer's range ends at 20000, so one of
    // the two rows remains.
    ASSERT_NO_FATAL_FAILURE(open(R"(csv-table-format="2")", bandLayer("x y bw count", "freq-range")));
    write("bands.csv", "30000;1;1\n1000;2;1\n");
    perform("perform-csv-load", "bands.csv");
    // Read straight from the audio side, because this layer binds no filter type and the band
    // helper needs one.
    ASSERT_EQ(audio("cvCount", 0), 1.0);
    EXPECT_EQ(audio("cvFreq", 0), 1000.0);
}

// A band load changes several parameters, and undoing its single step must restore them together:
// from 2 bands back to the 3 of the defaults. With the curve layout, switching freehand off is a
// step of its own and comes before the change of the points.
TEST_F(CControlSurfaceCsvTest, ALoadIsOneUndoStepWithTheCountAfterSwitchingFreehandOff) {
    ASSERT_NO_FATAL_FAILURE(open(R"(csv-table-format="2")", bandLayer()));
    const std::vector<Band> before = bands();
    ASSERT_EQ(before.size(), 3u);
    const auto steps = history().size();
    write("two.csv", "300;1;1;0;Off\n600;2;1;0;Off\n");
    perform("perform-csv-load", "two.csv");
    ASSERT_EQ(bands().size(), 2u);
    const test::Lines log = history();
    ASSERT_EQ(log.size(), steps + 1);
    EXPECT_EQ(log.back().rfind("CSV file load", 0), 0u) << log.back();
    // Steps are counted from 0, so the last one before the load has the index `steps` - 1.
    undoTo(static_cast<std::int32_t>(steps) - 1);
    EXPECT_EQ(bands(), before) << "the count comes back with the bands";

    ASSERT_NO_FATAL_FAILURE(open(R"(csv-table-format="1" is-simple-xy-param-mode="1")", xyLayer()));
    // Switches freehand drawing on through its parameter. The layer's flag is checked first,
    // because a load could not show that it turns off something that was already off.
    preset("win.cs.L.ui-param-freeform-drawing", 0, 1.0);
    ASSERT_TRUE(cs->getLayer(0)->isFreeformDrawing);
    // Taken after the flag was set, so the two steps counted below both come from the load.
    const auto xySteps = history().size();
    write("one.csv", "1000;3");
    perform("perform-csv-load", "one.csv");
    EXPECT_FALSE(cs->getLayer(0)->isFreeformDrawing);
    // The load changes one parameter only, so its step bears that name.
    const test::Lines xyLog = history();
    ASSERT_EQ(xyLog.size(), xySteps + 2);
    EXPECT_EQ(xyLog[xySteps].rfind("Freeform drawing mode toggle", 0), 0u) << xyLog[xySteps];
    EXPECT_EQ(xyLog[xySteps + 1], "Curve change (MONO)");
    expectNear(xyPoints(), {{20, 0}, {1000, 3}, {20000, 0}});
}

TEST_F(CControlSurfaceCsvTest, ASaveReloadsToTheSamePoints) {
    ASSERT_NO_FATAL_FAILURE(open(R"(csv-table-format="1" is-simple-xy-param-mode="1")", xyLayer()));
    write("in.csv", "1234.5678;-3.25\n440;12\n");
    perform("perform-csv-load", "in.csv");
    const XY saved = xyPoints();
    perform("perform-csv-save", "out.csv");
    EXPECT_EQ(read("out.csv"), "20.000;0.000\r\n440.000;12.000\r\n1234.568;-3.250\r\n20000.000;0.000\r\n");
    // Loads something else in between. Without it the final comparison would pass even if reading
    // the saved file did nothing.
    write("in.csv", "100;1");
    perform("perform-csv-load", "in.csv");
    perform("perform-csv-load", "out.csv");
    expectNear(xyPoints(), {{20, 0}, {440, 12}, {1234.568, -3.25}, {20000, 0}});
    ASSERT_EQ(saved.size(), 4u);

    ASSERT_NO_FATAL_FAILURE(open(R"(csv-table-format="2")", bandLayer("x y bw filter-mode count")));
    // The rows are out of order on purpose; the saved text has 50 Hz first. The fourth cell, 0,
    // has no parameter to go to in this layer.
    write("bands.csv", "5000;-1.5;0.7;0;High shelf\n50;6;2;0;Low shelf\n");
    perform("perform-csv-load", "bands.csv");
    const std::vector<Band> bandsSaved = bands();
    perform("perform-csv-save", "bands-out.csv");
    EXPECT_EQ(read("bands-out.csv"), "50.000;6.000;2.000;;Low shelf\r\n5000.000;-1.500;0.700;;High shelf\r\n")
        << "no dynamics parameter: an empty fourth cell";
    write("bands.csv", "100;1;1\n");
    perform("perform-csv-load", "bands.csv");
    perform("perform-csv-load", "bands-out.csv");
    // An exact comparison works here because the numbers have no more than three decimals and so
    // lose nothing in the file. Both filter types come back by name, although the load in between
    // left a single band of the default type.
    EXPECT_EQ(bands(), bandsSaved);
}

TEST_F(CControlSurfaceCsvTest, OtherFormatsDoNothingButTheDialogsStillOpen) {
    ASSERT_NO_FATAL_FAILURE(open(R"(is-simple-xy-param-mode="1")", xyLayer()));
    for (const char* format : {"", "0", "3", "1.5"}) {
        SCOPED_TRACE(format);
        // For the empty format the attribute is not set at all, which covers a surface that was
        // never given one.
        if (*format) set("win.cs", "csv-table-format", format);
        write("in.csv", "1000;3");
        perform("perform-csv-load", "in.csv");
        perform("perform-csv-save", "out.csv");
        // The two default points are still there and have not gained the ends of the range, so the
        // load did not touch them.
        expectNear(xyPoints(), {{100, 1}, {1000, 2}});
        EXPECT_FALSE(std::filesystem::exists(file("out.csv")));

        test::CQuietDesktop desktop;
        // The dialogs need a window system, so the root is lent a quiet one that notes the request
        // instead of showing it. It lives for one pass of the loop, so the pointer is taken back
        // before the pass ends.
        ASSERT_EQ(cs->getRoot()->setAttrPointer("WindowSystemPtr", &desktop, true), nullptr);
        for (const auto& [event, dialog] : {std::pair{"csv-load", "0|.||csv=Comma-separated values file |on-csv-load|"},
                                            std::pair{"csv-save", "1|.||csv=Comma-separated values file |on-csv-save|"}}) {
            CError* error = cs->runEvent(event);
            ASSERT_EQ(error, nullptr) << test::takeMessage(error);
            // The text that was noted starts with 0 for opening and 1 for saving, and ends with
            // the name of the event that the dialog sends back.
            EXPECT_EQ(test::takeLastDialog(), dialog);
        }
        ASSERT_EQ(cs->getRoot()->setAttrPointer("WindowSystemPtr", nullptr, true), nullptr);
    }
}

// A file that cannot be read or written leads to an event, not to a returned error, and the points
// stay as they were. The save is tried after the load so that "save" has to replace the "load"
// already stored in the attribute.
TEST_F(CControlSurfaceCsvTest, FileProblemsRunTheStateEventsAndChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(open(R"(csv-table-format="1" is-simple-xy-param-mode="1")", xyLayer()));
    const XY before = xyPoints();
    perform("perform-csv-load", "missing.csv");
    EXPECT_EQ(csvError(), "load");
    expectNear(xyPoints(), before);
    perform("perform-csv-save", "no-such-folder/out.csv");
    EXPECT_EQ(csvError(), "save");

    // Without its y range the layer cannot be written.
    ASSERT_NO_FATAL_FAILURE(open(R"(csv-table-format="1" is-simple-xy-param-mode="1")",
                                 xyLayer(R"(min-max-x="freq-range")")));
    // The folder exists this time, so the missing range is what stops the save, and it must do so
    // before a file is created.
    perform("perform-csv-save", "out.csv");
    EXPECT_EQ(csvError(), "save");
    EXPECT_FALSE(std::filesystem::exists(file("out.csv")));

    // A folder given with its trailing "/" is not doubled.
    write("in.csv", "1000;3");
    CAttrMap args;
    // Built by hand because the helper passes the folder without its last "/". The layer is still
    // the one without a y range: that prevents a save, but the load works and gives the added ends
    // a gain of 0.
    args.setString("path", (files.path() + "/").c_str());
    args.setString("filename", "in.csv");
    ASSERT_EQ(cs->runEvent("perform-csv-load", args), nullptr);
    expectNear(xyPoints(), {{20, 0}, {1000, 3}, {20000, 0}});
}

}  // namespace
}  // namespace qor
