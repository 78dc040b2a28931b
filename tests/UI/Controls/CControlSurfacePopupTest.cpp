/*
 * Drives a control surface's band popup and the state around it: switching a band's filter type
 * off and on, the "current-graph-point" attribute, what a chosen popup item does, and how long
 * parameter changes made during a gesture stay held back. The surface is a subclass that records
 * popup requests in a list and listens to its own "band-mode-changed" event. Most tests call
 * openBands first, then write the surface's fields directly, place points with drawPoint and call
 * one method. Results are read from the audio values, the undo history and those records once
 * drain has run. Time comes from a global counter that a test moves by hand.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Platform/MonotonicClock.h"
#include "UI/CIntervalTimer.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/ControlSurfaceHitSupport.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"

namespace qor {
namespace {

using CPointPair = CControlSurfaceStructs::CPointPair;
using test::drawPoint;
using test::Lines;
using test::pairsOf;
using test::Pairs;
using test::takeMessage;

// What one "popup-toggle" asked for.
struct CPopupCall {
    std::string tag;
    std::int32_t manualCoords = 0;
    std::int32_t alwaysCreate = 0;
    double shiftX = 0.0;
    double shiftY = 0.0;
    std::string border;
    std::string source;
    // Kept apart from the value, because -1 is also what a missing "selected-item" reads as; the
    // test that takes the filter mode away checks this flag alone.
    bool hasSelectedItem = false;
    std::int32_t selectedItem = 0;
};

// "test:popup-surface": records the popups it is asked to open and the
// "band-mode-changed" indexes it sends.
class CPopupSurface : public CControlSurface {
public:
    static CObject* create() { return new CPopupSurface(); }
    // The base fills the table first, then the recording handler is added under the name that
    // initChilds listens with; the two strings must stay equal.
    static void initHandlerTable(CHandlerTable* table) {
        CControlSurface::initHandlerTable(table);
        QOR_EVENT_HANDLER_ARGS(table, "record-band-mode", CPopupSurface, onBandMode);
    }
    // The surface subscribes to itself by full name, so a toggle's event comes back through the
    // normal event path to onBandMode. A failing base set-up is passed on before anything is
    // subscribed.
    CError* initChilds() override {
        if (CError* error = CControlSurface::initChilds()) return error;
        listenObject(getFullName(), "band-mode-changed", "record-band-mode");
        return nullptr;
    }
    // Does not call the base, so the request ends here as a record and a null error reports
    // success to the caller.
    CError* onPopupToggle(CAttrMap& args) override {
        CPopupCall call;
        call.tag = args.getString("popup-tag").narrowCopy().c_str();
        // The fallbacks of -1 differ from the 1 the tests expect, so an attribute the surface
        // failed to send shows up as a mismatch.
        call.manualCoords = args.getInt("is-manual-coords", -1);
        call.alwaysCreate = args.getInt("is-popup-toggle-always-create", -1);
        call.shiftX = args.getDouble("shift-x", -1.0);
        call.shiftY = args.getDouble("shift-y", -1.0);
        call.border = args.getString("popup-inner-border").narrowCopy().c_str();
        call.source = args.getString("popup-text-source").narrowCopy().c_str();
        call.hasSelectedItem = args.find("selected-item") != nullptr;
        call.selectedItem = args.getInt("selected-item", -1);
        popups.push_back(call);
        return nullptr;
    }
    CError* onBandMode(CAttrMap& args) {
        bandModes.push_back(args.getInt("index", -1));
        return nullptr;
    }
    // Both lists only grow during a test. Checks on their size are therefore running totals, as in
    // the auto type test, which counts events across its cases.
    std::vector<CPopupCall> popups;
    std::vector<std::int32_t> bandModes;
};

// The virtual clock the unhold timer reads.
std::uint64_t gPopupClockNanos = 0;
// A free function over a global, because the clock source is installed as a function pointer and
// has no way to reach the fixture.
std::uint64_t popupClockNanos() noexcept { return gPopupClockNanos; }

// One band layer "L" with three bands at 100, 200 and 400 Hz, all of type 1
// and never switched off; its filter types come from "types", whose two
// fixed items ("---" and "Remove") precede the types. The surface sits away
// from the window's corner and holds the unhold timer's template.
class CControlSurfacePopupTest : public test::CControlSurfaceFixture {
protected:
    void SetUp() override {
        CControlSurfaceFixture::SetUp();
        // The types have to be registered before openSurface meets them in the markup, so this
        // belongs in SetUp and not in the tests.
        test::registerCreator("test:popup-surface", &CPopupSurface::create, &CPopupSurface::initHandlerTable);
        test::registerCreator("ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::initHandlerTable);
        test::registerCreator("ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable);
        // Every test starts at one second, however far the test before it advanced the global.
        gPopupClockNanos = 1'000'000'000;
        platform::setMonotonicSource(&popupClockNanos);
    }
    // The fixture goes down first, while the virtual clock is still installed, so objects that end
    // here do not see time jump to another source.
    void TearDown() override {
        CControlSurfaceFixture::TearDown();
        platform::setMonotonicSource(nullptr);
    }

    // Arguments replace the defaults and are not added to them: the hold tests pass their own
    // surface attributes and so run without a "popup-list-tag".
    void openBands(const std::string& surfaceAttrs = "popup-list-tag=\"band-menu\"",
                   const std::string& layerAttrs = "filter-mode-value-list=\"^^^types\"") {
        // "other.freq" is bound to the same "csFreq" as the bands but lies outside the surface.
        // Presetting it is how the hold tests change a frequency behind the surface's back.
        const std::string outside =
            R"(<ui:value-list-manual name="types" add-empty-value="1" is-add-manual-items="1">
                 <content name="r" value="Remove"/></ui:value-list-manual>
               <qor:template name="unhold-tpl" base="ui:interval-timer"/>
               <test:ui-param-owner name="other">
                 <ui:ui-param name="freq" bridge="csFreq" group-selector="0"/></test:ui-param-owner>)";
        // An ASSERT inside a helper returns from that helper alone, hence the wrapper here and
        // around each openBands call; without it a test would go on with a null surface.
        ASSERT_NO_FATAL_FAILURE(openSurface(
            "placement=\"overlay\" outer-border=\"L30 T20\" " + surfaceAttrs,
            bandLayer("L", "is-editable=\"1\" " + layerAttrs, "x y filter-mode prev-filter-mode count"), outside,
            "test:popup-surface"));
        cs = dynamic_cast<CPopupSurface*>(surface());
        ASSERT_NE(cs, nullptr);
        ASSERT_EQ(record(0)->pointCount, 3);
        // Forgets what was drawn while opening, so that hit tests find just the points a test
        // places itself.
        test::clearDrawn(*cs);
    }

    CUIParam* role(const char* name) { return param((std::string("win.cs.L.ui-param-") + name).c_str()); }
    // Plain value of band `band` through the layer's parameter `name`.
    void setPlain(const char* name, std::int32_t band, double value) {
        // Slot 0 alone is filled, as these parameters carry one value per band.
        CUIParamValues values;
        values[0] = value;
        role(name)->setValue(band, -1, values);
        drain();
    }
    std::int32_t graphPoint() { return cs->getAttrInt("current-graph-point"); }
    // Toggles band `band`; the undo step is submitted.
    bool toggle(std::int32_t band, bool switchOnOnly = false) {
        // Starts as true, so a false result proves that toggleFilterType wrote the flag and did
        // not merely leave it.
        bool follow = true;
        CError* error = cs->toggleFilterType({0, band}, switchOnOnly, true, follow);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        drain();
        return follow;
    }
    // Moves the counter and nothing else. The timer notices at the next frame(), so the two calls
    // go together in that order.
    void advance(double seconds) { gPopupClockNanos += static_cast<std::uint64_t>(seconds * 1e9); }
    // One rendered frame as the unhold timer sees it.
    void frame() {
        // Having no timer is a normal state, reached once the hold is over; the frame then just
        // drains.
        if (CObject* timer = object("win.cs.unhold-timer")) {
            CError* error = timer->runEvent("update-timer");
            ASSERT_EQ(error, nullptr) << takeMessage(error);
        }
        drain();
    }

    // Borrowed from the window that the fixture opens, and null until openBands or the test itself
    // has set it.
    CPopupSurface* cs = nullptr;
};

TEST_F(CControlSurfacePopupTest, ToggleSwitchesABandOffAndBackToItsRememberedType) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    // Type 3 differs from the type 1 the bands open with, so the value that comes back can only be
    // the remembered one.
    setPlain("filter-mode", 1, 3.0);
    // With nothing hovered the graph point falls back to the current point, which is why
    // graphPoint() is 1 once the band is on again.
    cs->currentPoint = {0, 1};
    const std::size_t before = history().size();

    EXPECT_FALSE(toggle(1));
    EXPECT_DOUBLE_EQ(audio("csMode", 1), 0.0);
    EXPECT_DOUBLE_EQ(audio("csPrev", 1), 3.0);

    EXPECT_FALSE(toggle(1)) << "the cursor follows only glued bands";
    EXPECT_DOUBLE_EQ(audio("csMode", 1), 3.0);
    EXPECT_DOUBLE_EQ(audio("csPrev", 1), 3.0) << "the remembered type stays";
    EXPECT_EQ(graphPoint(), 1);

    // Both directions send the event with the band's index, so off and on together leave two
    // entries.
    EXPECT_EQ(cs->bandModes, (std::vector<std::int32_t>{1, 1}));
    const Lines steps = history();
    ASSERT_EQ(steps.size(), before + 2);
    EXPECT_EQ(steps[before], "Filter type change (MONO)");
    // One changed parameter: the undo group names the step after it.
    EXPECT_EQ(steps[before + 1], "Filter change (MONO)");

    // Switch-on-only leaves an active band alone: no write, no event.
    toggle(1, true);
    EXPECT_DOUBLE_EQ(audio("csMode", 1), 3.0);
    EXPECT_EQ(cs->bandModes.size(), 2u);
    EXPECT_EQ(history().size(), before + 2);

    // A glued band coming back on asks the cursor to follow it.
    toggle(1);
    // Band 1 is off at this moment, so the next toggle switches it on. The same step returned
    // false earlier, with isGlued unset.
    cs->isGlued = true;
    EXPECT_TRUE(toggle(1));
}

TEST_F(CControlSurfacePopupTest, BandThatNeverHadATypeTakesTheAutoTypeOfItsFrequency) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    struct Case {
        // Three numbers per range: lowest frequency, highest frequency, type. With
        // "20,150,4,151,1000,5" the 100 Hz band falls in 20 to 150 and gets 4, and the 400 Hz band
        // falls in 151 to 1000 and gets 5.
        const char* autoTypes;
        std::int32_t band;  // 100, 200 or 400 Hz
        double expected;
    } const cases[] = {
        {"20,150,4,151,1000,5", 0, 4.0},
        {"20,150,4,151,1000,5", 2, 5.0},
        {"20,150,4,151,1000,5,", 1, 5.0},
        {"20,150,4", 1, 0.0},  // no range holds 200 Hz
        {"", 2, 0.0},
    };
    std::size_t events = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.autoTypes) + " band " + std::to_string(c.band));
        // Ranges left from the previous case could otherwise match a band that this case expects
        // to find no type for.
        cs->autoTypes.clear();
        CControlSurfaceBase::buildAutoTypes(c.autoTypes, cs->autoTypes);
        // Both values must be zero: a remembered type would win over the automatic one, and a band
        // that is on would be switched off.
        setPlain("filter-mode", c.band, 0.0);
        setPlain("prev-filter-mode", c.band, 0.0);
        toggle(c.band);
        EXPECT_DOUBLE_EQ(audio("csMode", c.band), c.expected);
        // Switching on does not store the automatic type as remembered; the earlier test shows
        // that happening when a band goes off.
        EXPECT_DOUBLE_EQ(audio("csPrev", c.band), 0.0);
        ASSERT_EQ(cs->bandModes.size(), ++events) << "the event goes out even without a type";
        EXPECT_EQ(cs->bandModes.back(), c.band);
    }
}

TEST_F(CControlSurfacePopupTest, ToggleNeedsBothFilterModeParameters) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    // Only the remembered type's parameter is taken away. The toggle then has to give up as a
    // whole, without an error, an event, an undo step or a half-done write to the other parameter.
    record(0)->uiParamPrevFilterMode = nullptr;
    const std::size_t before = history().size();
    toggle(0);
    EXPECT_DOUBLE_EQ(audio("csMode", 0), 1.0);
    EXPECT_TRUE(cs->bandModes.empty());
    EXPECT_EQ(history().size(), before);
}

TEST_F(CControlSurfacePopupTest, CurrentGraphPointNamesTheHoveredElseTheCurrentBandWhileItIsOn) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    // Band 2 is off while 0 and 1 stay on, so rows that name point 2 show the difference that
    // force makes.
    setPlain("filter-mode", 2, 0.0);
    struct Case {
        CPointPair hovered;
        CPointPair current;
        // Force accepts a band that is off but not a pair outside the layer. Without it, a hovered
        // band that is off yields -1 and does not fall back to the current band: hover 2 with
        // current 0 gives -1, not 0.
        bool force;
        std::int32_t expected;
    } const cases[] = {
        {{0, 1}, {0, 0}, false, 1},
        {{}, {0, 0}, false, 0},
        {{0, -1}, {0, 1}, false, 1},  // a half-set hover is none
        {{0, 2}, {0, 0}, false, -1},  // hovered band is off
        {{0, 2}, {0, 0}, true, 2},
        {{}, {0, 2}, false, -1},
        {{}, {0, 5}, true, -1},  // beyond the layer's bands
        {{}, {1, 0}, true, -1},  // no such layer
        {{}, {}, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "hovered " << c.hovered.point << " current " << c.current.layer << ","
                                        << c.current.point << " force " << c.force);
        cs->hoveredPoint = c.hovered;
        cs->currentPoint = c.current;
        CError* error = cs->updateCurrentGraphPoint(c.force);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        EXPECT_EQ(graphPoint(), c.expected);
    }
}

TEST_F(CControlSurfacePopupTest, PreparePassRepublishesTheGraphPointUnlessAPopupJustOpened) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    cs->hoveredPoint = {0, 1};
    // prepare() acts on this mark and clears it, so each pass in this test has to be asked for
    // anew.
    cs->isCurrentGraphPointDirty = true;
    cs->prepare();
    EXPECT_EQ(graphPoint(), 1);
    EXPECT_FALSE(cs->isCurrentGraphPointDirty);

    drawPoint(*cs, 0, 2, 60.0, 40.0);
    CError* error = cs->openBandPopup(60.0, 40.0);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    ASSERT_EQ(cs->popups.size(), 1u);
    cs->hoveredPoint = {0, 2};
    cs->isCurrentGraphPointDirty = true;
    // This pass uses up both flags, the popup one and the dirty one. The hover on band 2 is
    // therefore not published later by itself, and the test marks it dirty again below.
    cs->prepare();
    EXPECT_EQ(graphPoint(), 1) << "the frame after the popup opened keeps the old value";
    EXPECT_FALSE(cs->isPopupOpened);
    EXPECT_FALSE(cs->isCurrentGraphPointDirty);

    cs->isCurrentGraphPointDirty = true;
    cs->prepare();
    EXPECT_EQ(graphPoint(), 2);
}

TEST_F(CControlSurfacePopupTest, PopupAtABandListsItsLayersTypesWithItsOwnMarked) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    setPlain("filter-mode", 2, 3.0);
    const CString listPath = record(0)->filterModeListPath;
    auto* list = dynamic_cast<CValueList*>(cs->findObject(listPath));
    ASSERT_NE(list, nullptr) << listPath.narrowCopy().c_str();
    // The mark in the popup is an item index, so the two fixed items shift it: type 3 becomes item
    // 5.
    ASSERT_EQ(list->fixedCount, 2);
    // Starts with a different band selected, to show that opening the popup replaces the selection
    // and does not add to it.
    cs->selection->selectOnly({0, 0});
    drawPoint(*cs, 0, 0, 20.0, 50.0);
    drawPoint(*cs, 0, 2, 60.0, 40.0);

    // One pixel off band 2's centre on both axes, so the hit is found by distance and the shift
    // has to come from the pointer, not from the band.
    CError* error = cs->openBandPopup(61.0, 41.0);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    ASSERT_EQ(cs->popups.size(), 1u);
    const CPopupCall& call = cs->popups[0];
    const CViewArea* area = cs->getArea();
    ASSERT_NE(area, nullptr);
    const double scale = cs->uiScale();
    EXPECT_EQ(call.tag, "band-menu");
    EXPECT_EQ(call.manualCoords, 1);
    EXPECT_EQ(call.alwaysCreate, 1);
    // The pointer is in view pixels and the popup wants unscaled window units: add the area's
    // corner, then divide by the scale. An area at x 30 with scale 2 would give (30 + 61) / 2 =
    // 45.5.
    EXPECT_DOUBLE_EQ(call.shiftX, (area->totalRect.x + 61.0) / scale);
    EXPECT_DOUBLE_EQ(call.shiftY, (area->totalRect.y + 41.0) / scale);
    EXPECT_NE(area->totalRect.x, 0.0) << "view and window pixels must differ here";
    EXPECT_EQ(call.border, "LR6");
    EXPECT_EQ(call.source, listPath.narrowCopy().c_str());
    ASSERT_TRUE(call.hasSelectedItem);
    EXPECT_EQ(call.selectedItem, 2 + 3) << "past the list's fixed items";
    EXPECT_EQ(pairsOf(cs->selection->selected), (Pairs{{0, 2}})) << "the band under the pointer alone";
    EXPECT_TRUE(cs->isPopupOpened);

    // Without a filter mode there is no type to mark, yet the popup still opens, and the absent
    // attribute tells the two situations apart.
    record(0)->uiParamFilterMode = nullptr;
    error = cs->openBandPopup(61.0, 41.0);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    ASSERT_EQ(cs->popups.size(), 2u);
    EXPECT_FALSE(cs->popups[1].hasSelectedItem) << "no filter mode to mark";
}

TEST_F(CControlSurfacePopupTest, PopupOpensOnlyOverABandOfACountedLayerWithATypeList) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    // Saved because the cases blank the record's path and the ones with a list need it back.
    const CString listPath = record(0)->filterModeListPath;
    drawPoint(*cs, 0, 2, 60.0, 40.0);
    struct Case {
        const char* what;
        // Only the first row misses the band, at 150 against 60. The others press right on it, so
        // the one changed setting is what keeps the popup shut.
        double x;
        bool sliderMode;
        bool simpleXY;
        bool withList;
    } const cases[] = {
        {"empty place", 150.0, false, false, true},
        {"slider mode", 60.0, true, false, true},
        {"simple-xy mode", 60.0, false, true, true},
        {"no type list", 60.0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cs->isSliderMode = c.sliderMode;
        cs->isSimpleXYParamMode = c.simpleXY;
        record(0)->filterModeListPath = c.withList ? listPath : CString();
        CError* error = cs->openBandPopup(c.x, 40.0);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        EXPECT_TRUE(cs->popups.empty());
        EXPECT_FALSE(cs->isPopupOpened);
    }
}

TEST_F(CControlSurfacePopupTest, PopupResultSetsTheTypeOfEverySelectedBandOrRemovesTheBand) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    cs->selection->selectOnly({0, 0});
    // Band 1 stays out of the selection and serves as the control for the type written below.
    cs->selection->add({0, 2}, true);
    const std::size_t before = history().size();
    auto result = [&](std::int32_t index) {
        CAttrMap args;
        args.findOrInsert("index").setInt(index);
        CError* error = cs->onPopupResult(args);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        drain();
    };

    // Item 8 is the two fixed items plus type 6. Each selected band gets its own undo step, so two
    // bands make two steps.
    result(2 + 6);
    EXPECT_DOUBLE_EQ(audio("csMode", 0), 6.0);
    EXPECT_DOUBLE_EQ(audio("csMode", 1), 1.0) << "not selected";
    EXPECT_DOUBLE_EQ(audio("csMode", 2), 6.0);
    EXPECT_EQ(history().size(), before + 2) << "one step per band";

    // The first item after the fixed ones is type 0, which switches both selected bands off and
    // adds two more steps.
    result(2 + 0);
    EXPECT_DOUBLE_EQ(audio("csMode", 0), 0.0);
    EXPECT_DOUBLE_EQ(audio("csMode", 2), 0.0);

    result(1);  // "---": nothing
    EXPECT_EQ(history().size(), before + 4);
    EXPECT_DOUBLE_EQ(audio("csCount", 0), 3.0);

    // Two bands are selected but one goes: the count falls from 3 to 2 with a single step, the
    // fifth since the start.
    result(0);  // "Remove": the first selected band, with its own step
    EXPECT_DOUBLE_EQ(audio("csCount", 0), 2.0);
    const Lines steps = history();
    ASSERT_EQ(steps.size(), before + 5);
    EXPECT_EQ(steps.back(), "Control point remove (MONO)");
    auto* window = dynamic_cast<test::CDragTestWindow*>(object("win.window"));
    ASSERT_NE(window, nullptr);
    // Four results were delivered, including the one that changes nothing, and each counts once.
    EXPECT_EQ(window->popupCloses, 4) << "the view's own handling runs every time";
}

TEST_F(CControlSurfacePopupTest, PopupResultRemovesAPointOfASimpleXYLayerOneItemEarlier) {
    ASSERT_NO_FATAL_FAILURE(openSurface(
        "is-simple-xy-param-mode=\"1\"", xyLayer("C", "is-editable=\"1\" filter-mode-value-list=\"^^^types\""),
        R"(<ui:value-list-manual name="types" add-empty-value="1" is-add-manual-items="1">
             <content name="r" value="Remove"/></ui:value-list-manual>)",
        "test:popup-surface"));
    cs = dynamic_cast<CPopupSurface*>(surface());
    ASSERT_NE(cs, nullptr);
    CUIParam* xy = param("win.cs.C.ui-param-xy");
    ASSERT_EQ(xy->getElementCount(), 3);
    // The middle one of three points, so an end point is not what gets removed.
    cs->selection->selectOnly({0, 1});
    // In this mode item 0 leaves all three points and item 1 removes the selected one, whereas on
    // a band layer item 0 is the one that removes.
    for (std::int32_t index : {0, 1}) {
        CAttrMap args;
        args.findOrInsert("index").setInt(index);
        CError* error = cs->onPopupResult(args);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        drain();
        EXPECT_EQ(xy->getElementCount(), index == 0 ? 3 : 2) << "index " << index;
    }
}

TEST_F(CControlSurfacePopupTest, HeldNotificationsArriveWhenTheUnholdTimeHasPassed) {
    ASSERT_NO_FATAL_FAILURE(
        openBands("unhold-time=\"0.25\" interval-timer-tag=\"unhold-tpl\"", "filter-mode-value-list=\"^^^types\""));
    // The point's x in the record follows the frequency, so it tells whether the change to
    // "csFreq" has reached the surface.
    const double x0 = record(0)->points[0]->x;
    cs->holdUpdates();
    preset("other.freq", 0, 0.5);
    EXPECT_DOUBLE_EQ(record(0)->points[0]->x, x0) << "held while the gesture runs";

    CError* error = cs->startUnholdTimer();
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    auto* timer = dynamic_cast<CIntervalTimer*>(object("win.cs.unhold-timer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_DOUBLE_EQ(timer->getInterval(), 0.25);
    // The clock is moved in two steps around the limit: 0.2 s is short of 0.25 s and keeps the
    // hold, 0.3 s in total is past it and ends it.
    advance(0.2);
    frame();
    EXPECT_DOUBLE_EQ(record(0)->points[0]->x, x0) << "0.2 s of 0.25 s";
    ASSERT_NE(object("win.cs.unhold-timer"), nullptr);

    advance(0.1);
    frame();
    EXPECT_NE(record(0)->points[0]->x, x0);
    EXPECT_EQ(object("win.cs.unhold-timer"), nullptr) << "the timer goes with the hold";

    // A later gesture is held anew.
    const double x1 = record(0)->points[0]->x;
    cs->holdUpdates();
    // A value other than the earlier 0.5, since presetting the same one would leave the point in
    // place even without a hold.
    preset("other.freq", 0, 0.2);
    EXPECT_DOUBLE_EQ(record(0)->points[0]->x, x1);
}

TEST_F(CControlSurfacePopupTest, GestureEndingWhileTheTimerRunsDeliversAtOnceAndStartsAnew) {
    ASSERT_NO_FATAL_FAILURE(
        openBands("unhold-time=\"0.25\" interval-timer-tag=\"unhold-tpl\"", "filter-mode-value-list=\"^^^types\""));
    const double x0 = record(0)->points[0]->x;
    cs->holdUpdates();
    preset("other.freq", 0, 0.5);
    CError* error = cs->startUnholdTimer();
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    advance(0.1);
    frame();

    cs->holdUpdates();  // already held: the pending change stays
    // The clock has not moved since 0.1 s, so the delivery checked next comes from this second
    // call and not from the first timer running out.
    error = cs->startUnholdTimer();
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    drain();
    EXPECT_NE(record(0)->points[0]->x, x0) << "delivered when the second gesture ended";
    ASSERT_NE(object("win.cs.unhold-timer"), nullptr) << "a new timer";
}

TEST_F(CControlSurfacePopupTest, WithoutATimerTemplateHeldNotificationsArriveAtOnce) {
    ASSERT_NO_FATAL_FAILURE(openBands("unhold-time=\"0.25\"", "filter-mode-value-list=\"^^^types\""));
    struct Case {
        const char* tag;
        bool fails;
        // The two values differ, so the second case moves the point away from where the first one
        // left it.
        double value;
    } const cases[] = {{"", false, 0.5}, {"no-such-template", true, 0.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        set("win.cs", "interval-timer-tag", c.tag);
        const double x0 = record(0)->points[0]->x;
        cs->holdUpdates();
        preset("other.freq", 0, c.value);
        EXPECT_DOUBLE_EQ(record(0)->points[0]->x, x0);
        CError* error = cs->startUnholdTimer();
        // Noted before the pointer is handed to takeMessage. A tag that names no template is an
        // error, an empty one is not, and in both cases the held change must still arrive.
        const bool failed = error != nullptr;
        const std::string message = takeMessage(error);
        EXPECT_EQ(failed, c.fails) << message;
        drain();
        EXPECT_NE(record(0)->points[0]->x, x0);
        EXPECT_EQ(object("win.cs.unhold-timer"), nullptr);
        EXPECT_EQ(cs->unholdTimer.find(), nullptr);
    }
}

}  // namespace
}  // namespace qor
