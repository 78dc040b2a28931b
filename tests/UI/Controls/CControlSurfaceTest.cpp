/*
 * Checks how a control surface is built from its layout and how it reacts to attributes, events
 * and key switches afterwards. Handlers are tested through the dispatch table, with a subclass
 * whose overrides fail under their own names. The other tests open a surface in the shared fixture
 * and inspect its fields, links, layers and selection records, often with a listener or recording
 * surface that counts calls. Updates of the exported readouts are queued, so those tests have to
 * drain the run loop before they count.
 */
#include "UI/Controls/CControlSurface.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "UI/CFileDialog.h"
#include "UI/CViewColorSet.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/ConstructionTestSupport.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"
#include "UI/PresetTestSupport.h"

namespace qor {
namespace {

using test::CHandlerCases;
using test::CHandlerKind;
using CPointPair = CControlSurfaceStructs::CPointPair;

using test::kAttr;
using test::kEvent;
using test::kArgs;

// Each entry pairs a handler name with its kind: kAttr handlers take an attribute value, kArgs
// handlers an attribute map, kEvent handlers nothing. Names and kinds have to agree with the
// overrides in CFailingSurface, so a new handler needs an entry in both places.
const CHandlerCases kSurfaceHandlers = {
    {"colorized-bands-enable", kAttr},
    {"is-band-hiding-enabled", kAttr},
    {"is-crosshair-shown", kAttr},
    {"is-glued-mode", kAttr},
    {"is-slider-mode", kAttr},
    {"ui-style-shadow-hidden", kAttr},
    {"update-fps", kAttr},
    {"auto-scroll-timer", kEvent},
    {"csv-load", kEvent},
    {"csv-save", kEvent},
    {"copy-group", kArgs},
    {"disable-freeform-drawing", kEvent},
    {"dynamic-palette-updated", kEvent},
    {"freq-notify-timer", kEvent},
    {"min-max-update", kArgs},
    {"perform-csv-load", kArgs},
    {"perform-csv-save", kArgs},
    {"reset", kArgs},
    {"sel-next", kEvent},
    {"sel-prev", kEvent},
    {"toggle-freeform-drawing", kArgs},
    {"unhold-timer", kEvent},
    {"update-exported-readouts", kEvent},
    {"update-timer", kEvent},
};

// Each override fails with the name of the handler it stands for, so a table entry that leads to
// the wrong method shows in the error. The class is registered with CControlSurface's own table,
// so the overrides are reached by virtual dispatch.
class CFailingSurface : public CControlSurface, public test::CHandlerCalls {
public:
    static CObject* create() { return new CFailingSurface; }
    CError* attrColorizedBandsEnable(CAttrValue&) override { return fail("colorized-bands-enable"); }
    CError* attrIsBandHidingEnabled(CAttrValue&) override { return fail("is-band-hiding-enabled"); }
    CError* attrIsCrosshairShown(CAttrValue&) override { return fail("is-crosshair-shown"); }
    CError* attrIsGluedMode(CAttrValue&) override { return fail("is-glued-mode"); }
    CError* attrIsSliderMode(CAttrValue&) override { return fail("is-slider-mode"); }
    CError* attrUiStyleShadowHidden(CAttrValue&) override { return fail("ui-style-shadow-hidden"); }
    CError* attrUpdateFps(CAttrValue&) override { return fail("update-fps"); }
    CError* onAutoScrollTimer() override { return fail("auto-scroll-timer"); }
    CError* onCsvLoad() override { return fail("csv-load"); }
    CError* onCsvSave() override { return fail("csv-save"); }
    CError* onCopyGroup(CAttrMap&) override { return fail("copy-group"); }
    CError* onDisableFreeformDrawing() override { return fail("disable-freeform-drawing"); }
    CError* onDynamicPaletteUpdated() override { return fail("dynamic-palette-updated"); }
    CError* onFreqNotifyTimer() override { return fail("freq-notify-timer"); }
    CError* onMinMaxUpdate(CAttrMap&) override { return fail("min-max-update"); }
    CError* onPerformCsvLoad(CAttrMap&) override { return fail("perform-csv-load"); }
    CError* onPerformCsvSave(CAttrMap&) override { return fail("perform-csv-save"); }
    CError* onReset(CAttrMap&) override { return fail("reset"); }
    CError* onSelNext() override { return fail("sel-next"); }
    CError* onSelPrev() override { return fail("sel-prev"); }
    CError* onToggleFreeformDrawing(CAttrMap&) override { return fail("toggle-freeform-drawing"); }
    CError* onUnholdTimer() override { return fail("unhold-timer"); }
    CError* onUpdateExportedReadouts() override { return fail("update-exported-readouts"); }
    CError* onUpdateTimer() override { return fail("update-timer"); }
};

TEST(CControlSurfaceTable, ViewTableWithTheSurfaceHandlersOnTop) {
    test::registerCreator("ui:control-surface", &CControlSurface::create, &CControlSurface::initHandlerTable);
    // Takes the surface's table and not one of its own; otherwise the test would check a table
    // that the real class does not use.
    test::registerCreator("test:failing-control-surface", &CFailingSurface::create,
                          &CControlSurface::initHandlerTable);
    test::CConstructionRoot root;
    // "csv-load" and "csv-save" open dialogs: a desktop that files them.
    test::CQuietDesktop desktop;
    // Needed only to reach the root object, where the desktop is set before the handlers run.
    CObject* probe = root.make<CObject>("ui:control-surface");
    ASSERT_NE(probe, nullptr);
    ASSERT_EQ(probe->getRoot()->setAttrPointer("WindowSystemPtr", &desktop, true), nullptr);
    // The last named table is the base: the handlers in kSurfaceHandlers are expected on top of
    // those that CView registers.
    const test::CTableCase table = {"ui:control-surface", "test:failing-control-surface", &CView::initHandlerTable,
                                    &kSurfaceHandlers, "Sources/UI/Controls/CControlSurfaceEvents"};
    test::expectHandlerTable(root, table);
    // This state is static and would otherwise carry over into later tests in the same process.
    CFileDialog::resetState();
    // The desktop is declared after the root and so is destroyed before it. Clearing the pointer
    // keeps the root from holding a dangling one while it is torn down.
    EXPECT_EQ(probe->getRoot()->setAttrPointer("WindowSystemPtr", nullptr, true), nullptr);
}

TEST(CControlSurfaceAutoTypes, TriplesOfFromToTypeWithTrailingPiecesIgnored) {
    struct CCase {
        const char* text;
        std::vector<std::string> records;  // "from-to:type"
    };
    // The text is split at commas, trimmed and read in threes. "20,200,1,200" gives one record
    // 20-200:1 and leaves a single piece over, which is dropped; "20,200" never fills a record. In
    // the last case the blanks around 10 go, and "x" reads as 0 instead of spoiling the record.
    const CCase cases[] = {
        {"20,200,1,200", {"20-200:1"}},
        {"20,200", {}},
        {" 20 , 200 , 3", {"20-200:3"}},
        {"", {}},
        // Empty pieces are dropped before grouping.
        {"20,,200,,4", {"20-200:4"}},
        {"1,2,3,4,5,6,7", {"1-2:3", "4-5:6"}},
        {"\t10\r\n,x,7", {"10-0:7"}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.text);
        CPoolList<CControlSurfaceStructs::CAutoTypeRecord> out;
        out.append({9, 9, 9});  // a rebuild starts empty
        CControlSurfaceBase::buildAutoTypes(c.text, out);
        std::vector<std::string> got;
        // Turned into text so that a failed comparison prints readable records.
        for (const auto& r : out) {
            got.push_back(std::to_string(r.from) + "-" + std::to_string(r.to) + ":" + std::to_string(r.type));
        }
        EXPECT_EQ(got, c.records);
    }
}

// Adds nothing to the fixture and only gives these tests a suite name of their own.
class CControlSurfaceTest : public test::CControlSurfaceFixture {};

TEST_F(CControlSurfaceTest, SurfaceWithoutSettingsTakesDefaultsAndStillReportsReady) {
    // The listener stands outside the surface and finds it by path. It counts the events that the
    // surface sends while it is being set up.
    openSurface("", "", R"(<test:surface-listener name="listener" surface="win.cs"/>)");
    CControlSurface* cs = surface();
    ASSERT_NE(cs, nullptr);

    const bool switches[] = {cs->isCopyFreqToClipboard, cs->isDblclickAddPoint, cs->isDrawSegments, cs->isExportX,
                             cs->isExportY, cs->isExportBW, cs->isExportDyn, cs->isFreehandModeAllowed,
                             cs->isGainShown, cs->isReadoutPositionFixed, cs->isScaleMultiplePoints,
                             cs->isSelectionAreaEnabled, cs->isSimpleXYIgnoreMinMax, cs->isSimpleXYParamMode,
                             cs->isSnapAddBand, cs->isSnapAddBandToCurrent, cs->isSweepingEnabled,
                             cs->isZoomingEnabled, cs->isColorizedBands, cs->isBandHidingEnabled,
                             cs->isCrosshairShown, cs->isGluedMode, cs->isSliderMode};
    // A failure prints the position in the list above, counted from zero: "switch 18" is
    // isColorizedBands.
    for (std::size_t i = 0; i < std::size(switches); ++i) EXPECT_FALSE(switches[i]) << "switch " << i;
    // Unlike the switches in the list, this one is on by default, so a layout has to turn it off
    // explicitly.
    EXPECT_TRUE(cs->isShadowHidden);
    // The two integer limits are cast so that they fit in one list with the sizes and distances.
    const double numbers[] = {cs->brushSizeHorizonSegment, cs->brushSizeHoveredSegment, cs->brushSizeSegment,
                              cs->freehandRightButtonDelta, cs->maxDistToSegment, cs->minDistToSegmentVertex,
                              static_cast<double>(cs->maxPointNumberShown),
                              static_cast<double>(cs->maxPointNumberShownGroups)};
    for (std::size_t i = 0; i < std::size(numbers); ++i) EXPECT_EQ(numbers[i], 0.0) << "number " << i;

    const std::pair<const char*, const char*> published[] = {
        {"curpos-active-color", "Default"}, {"curpos-alignment", "bottom"}, {"curpos-band-sel", "-1"},
        {"curpos-hide-labels", "1"},        {"curpos-hide-spectrum", "1"},  {"curpos-hide-values", "1"},
        {"curpos-hide-td-values", "1"},
    };
    for (const auto& [name, value] : published) EXPECT_EQ(test::str(cs->getAttrString(name)), value) << name;
    // The attribute is absent at this stage, not empty or zero. The dirty flag checked below is
    // still set, so the point has yet to be worked out.
    EXPECT_FALSE(cs->hasAttr("current-graph-point"));

    EXPECT_EQ(cs->rulers.count, 0);
    EXPECT_EQ(cs->autoTypes.count, 0);
    EXPECT_EQ(cs->layerCount(), 0);
    EXPECT_TRUE(cs->isCurrentGraphPointDirty);
    // Without "update-fps" no timer child is made.
    EXPECT_EQ(cs->updateTimer.find(), nullptr);

    // Three sub-areas of its own after the layout's two.
    EXPECT_EQ(cs->selectionSubArea, 2);
    EXPECT_EQ(cs->crosshairHSubArea, 3);
    EXPECT_EQ(cs->crosshairVSubArea, 4);
    ASSERT_NE(cs->getColorSet(), nullptr);
    const CStringList& slots = cs->getColorSet()->slotNames;
    // Slots 3 and 6 are empty because their names come from attributes that this layout does not
    // give. The order matters, since colours are found by slot index.
    const char* const kSlots[] = {"/CSSelectBG", "/CSSelectLine", "/CSSegment", "", "/CrosshairLine",
                                  "/GraphCurrentLines", ""};
    // More slots may follow; only the first seven are fixed here.
    ASSERT_GE(slots.count(), 7);
    for (std::int32_t i = 0; i < 7; ++i) EXPECT_EQ(test::str(*slots[i]), kSlots[i]) << "slot " << i;

    // The empty key's selection record is the active one.
    ASSERT_NE(cs->selection, nullptr);
    // The map holds a record from the start, so the selection pointer can be used before any key
    // has been requested.
    EXPECT_EQ(cs->selectionMap.count(), 1);
    EXPECT_TRUE(cs->selectionKey.isEmpty());

    auto* listener = dynamic_cast<test::CSurfaceListener*>(object("listener"));
    ASSERT_NE(listener, nullptr);
    // Both events arrive exactly once, the second one even though the switch is off and was never
    // set.
    EXPECT_EQ(listener->ready, 1);
    EXPECT_EQ(listener->colorizedChanged, 1) << "the graph learns the initial switch";
}

TEST_F(CControlSurfaceTest, ConfigurationAttributesAreReadAndColourNamesFillSlotsThreeAndSix) {
    // Switches are given as "1" and as "true" to show that both spellings count as on. The auto
    // types "1,2,3" make up one full triple and so one record.
    openSurface(R"(brush-size-segment="1.5" max-point-number-shown="9" is-draw-segments="1" is-export-dyn="true"
                   min-dist-to-segment-vertex="4" segment-underlay-color="/Under" add-band-auto-types="1,2,3"
                   colorized-bands-color-modifier="/Modifier")",
                "");
    CControlSurface* cs = surface();
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(cs->brushSizeSegment, 1.5);
    EXPECT_EQ(cs->maxPointNumberShown, 9);
    EXPECT_TRUE(cs->isDrawSegments);
    EXPECT_TRUE(cs->isExportDyn);
    EXPECT_EQ(cs->minDistToSegmentVertex, 4.0);
    EXPECT_EQ(cs->autoTypes.count, 1);
    // The underlay colour goes to slot 3 and the modifier to slot 6, the two that stay empty
    // without these attributes.
    EXPECT_EQ(test::str(*cs->getColorSet()->slotNames[3]), "/Under");
    EXPECT_EQ(test::str(*cs->getColorSet()->slotNames[6]), "/Modifier");
}

TEST_F(CControlSurfaceTest, RulerPathsSeparatedByRunsOfBlanksGiveOneLinkEach) {
    openSurface(R"(ruler="   freq-range    gain-range  ")", "");
    CControlSurface* cs = surface();
    ASSERT_NE(cs, nullptr);
    // Blanks before, between and after the two paths must not produce links with an empty path,
    // which a plain split at each blank would do.
    ASSERT_EQ(cs->rulers.count, 2);
    EXPECT_EQ(test::str(cs->rulers[0]->getDefaultPath()), "freq-range");
    EXPECT_EQ(test::str(cs->rulers[1]->getDefaultPath()), "gain-range");
    // Not rulers: the links stay without a target, silently.
    EXPECT_EQ(cs->rulers[0]->find(), nullptr);
}

TEST_F(CControlSurfaceTest, RequestsBeforeDeliveryCostOneUpdate) {
    // The recording surface counts its readout updates, which makes merged requests visible.
    openSurface("", "", "", "test:recording-surface");
    auto* cs = dynamic_cast<test::CRecordingSurface*>(surface());
    ASSERT_NE(cs, nullptr);
    drain();
    EXPECT_EQ(cs->readoutUpdates, 1) << "the first update, requested by initChilds";
    EXPECT_FALSE(cs->isExportedReadoutsUpdatePending);

    // The first request raises the pending flag and queues an update; the second finds the flag
    // set and adds nothing. The flag drops on delivery, so later requests queue again.
    cs->requestExportedReadoutsUpdate();
    cs->requestExportedReadoutsUpdate();
    EXPECT_TRUE(cs->isExportedReadoutsUpdatePending);
    EXPECT_EQ(cs->readoutUpdates, 1) << "nothing runs before the run loop turns";
    drain();
    EXPECT_EQ(cs->readoutUpdates, 2);
    EXPECT_FALSE(cs->isExportedReadoutsUpdatePending);

    // A palette change asks the same way.
    EXPECT_EQ(cs->runEvent("dynamic-palette-updated"), nullptr);
    // The palette event has already left a request pending, so this one joins it and the count
    // goes from 2 to 3. Had the palette change queued an update of its own, it would reach 4.
    cs->requestExportedReadoutsUpdate();
    drain();
    EXPECT_EQ(cs->readoutUpdates, 3);
}

TEST_F(CControlSurfaceTest, SurfaceHearsItsFileDialogResultsAndTheWindowsFrames) {
    openSurface("", "", "", "test:recording-surface");
    auto* cs = dynamic_cast<test::CRecordingSurface*>(surface());
    CObject* window = object("win.window");
    ASSERT_TRUE(cs && window);
    // The event is sent by the window, not the surface, so the count proves that the surface is
    // subscribed to the window.
    EXPECT_EQ(window->emitEvent("render", false), nullptr);
    EXPECT_EQ(window->emitEvent("render", false), nullptr);
    EXPECT_EQ(cs->autoScrollSteps, 2) << "one step per rendered frame";

    // The surface sends this event itself and also listens to it. Checking the save counter right
    // after shows that the two results are not crossed.
    EXPECT_EQ(cs->emitEvent("on-csv-load", false), nullptr);
    EXPECT_EQ(cs->csvLoads, 1);
    EXPECT_EQ(cs->csvSaves, 0);
    EXPECT_EQ(cs->emitEvent("on-csv-save", false), nullptr);
    EXPECT_EQ(cs->csvSaves, 1);
}

TEST_F(CControlSurfaceTest, ZoomLabelIsNotBoundWithoutZooming) {
    openSurface(R"(zoom-in-label="missing")", "");
    ASSERT_NE(surface(), nullptr);
    // The owner is checked because find() would return null both for an unbound link and for a
    // bound one whose target is absent.
    EXPECT_EQ(surface()->zoomLabel.getOwner(), nullptr);
}

TEST_F(CControlSurfaceTest, ZoomLabelIsBoundWhenZoomingIsEnabled) {
    openSurface(R"(is-zooming-enabled="1" zoom-in-label="missing")", "");
    ASSERT_NE(surface(), nullptr);
    EXPECT_EQ(surface()->zoomLabel.getOwner(), surface());
    EXPECT_EQ(test::str(surface()->zoomLabel.getAttrName()), "zoom-in-label");
    // The link is bound, but no object named "missing" exists, so the lookup gives null without
    // making the opening fail.
    EXPECT_EQ(surface()->zoomLabel.find(), nullptr);
}

TEST_F(CControlSurfaceTest, AttributeSwitchesStoreTheirValues) {
    openSurface("", "");
    CControlSurface* cs = surface();
    ASSERT_NE(cs, nullptr);
    // The pointer to member lets one loop check a different switch in each row.
    struct CCase {
        const char* name;
        const char* value;
        bool CControlSurfaceBase::*field;
        bool expected;
    };
    // The rows run in order on one surface, and each one flips its switch. The crosshair and the
    // slider are turned on first, so the later "no" and "sometimes" must really turn them off and
    // cannot pass on a default.
    const CCase cases[] = {
        {"is-band-hiding-enabled", "1", &CControlSurfaceBase::isBandHidingEnabled, true},
        {"is-crosshair-shown", "true", &CControlSurfaceBase::isCrosshairShown, true},
        {"is-glued-mode", "1", &CControlSurfaceBase::isGluedMode, true},
        {"is-slider-mode", "1", &CControlSurfaceBase::isSliderMode, true},
        {"ui-style-shadow-hidden", "0", &CControlSurfaceBase::isShadowHidden, false},
        {"is-crosshair-shown", "no", &CControlSurfaceBase::isCrosshairShown, false},
        // Unreadable values read as false.
        {"is-slider-mode", "sometimes", &CControlSurfaceBase::isSliderMode, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        set("win.cs", c.name, c.value);
        EXPECT_EQ(cs->*c.field, c.expected);
    }

    // Set by hand, as no gesture runs here. Glued mode itself is still on from the table above, so
    // the "0" below really leaves it.
    cs->isGlued = true;
    set("win.cs", "is-glued-mode", "0");
    EXPECT_FALSE(cs->isGlued) << "leaving glued mode drops the glued values";
}

// One start state and one assignment, with the switch value and the number of further events
// expected from it.
struct CColorizedCase {
    const char* surfaceAttrs;
    const char* value;
    bool expected;
    std::int32_t events;  // after the one initChilds sends
};

class CControlSurfaceColorizedTest : public test::CControlSurfaceFixture,
                                     public ::testing::WithParamInterface<CColorizedCase> {};

TEST_P(CControlSurfaceColorizedTest, SwitchTellsTheGraphOnChangesOnly) {
    const CColorizedCase& c = GetParam();
    // The case's attributes apply while the surface is built, so a switch already on in the layout
    // is part of the start state.
    openSurface(c.surfaceAttrs, "", R"(<test:surface-listener name="listener" surface="win.cs"/>)");
    auto* listener = dynamic_cast<test::CSurfaceListener*>(object("listener"));
    ASSERT_TRUE(surface() && listener);
    set("win.cs", "colorized-bands-enable", c.value);
    EXPECT_EQ(surface()->isColorizedBands, c.expected);
    EXPECT_EQ(surface()->isColorizedBandsEnabled(), c.expected);
    // The initial event counts as 1. Setting "1" on a surface that is already on keeps the total
    // at 1; turning it off makes it 2.
    EXPECT_EQ(listener->colorizedChanged, 1 + c.events);
}

// The first four rows cover each start state with each value. In the last one the "1" is refused:
// the switch stays off and, as nothing changed, the graph hears nothing.
INSTANTIATE_TEST_SUITE_P(Switches, CControlSurfaceColorizedTest,
                         ::testing::Values(CColorizedCase{"", "1", true, 1}, CColorizedCase{"", "0", false, 0},
                                           CColorizedCase{R"(colorized-bands-enable="1")", "1", true, 0},
                                           CColorizedCase{R"(colorized-bands-enable="1")", "0", false, 1},
                                           // Points of a two-component parameter have no band colours.
                                           CColorizedCase{R"(is-simple-xy-param-mode="1")", "1", false, 0}));

TEST_F(CControlSurfaceTest, UpdateFpsMakesRetunesAndRemovesTheTimerChild) {
    openSurface(R"(timer-tag="ctl-timer")", "");
    CControlSurface* cs = surface();
    ASSERT_NE(cs, nullptr);
    set("win.cs", "update-fps", "30");
    // The timer is reached through the link, and the path lookup below shows that it is a child of
    // the surface named "update-timer".
    CObject* timer = cs->updateTimer.find();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer, object("win.cs.update-timer"));
    EXPECT_EQ(timer->getAttrInt("fps"), 30);

    set("win.cs", "update-fps", "60");
    // Comparing the pointers tells a retuned timer from a replaced one, which would have the same
    // rate and path.
    EXPECT_EQ(cs->updateTimer.find(), timer) << "retuned, not made again";
    EXPECT_EQ(timer->getAttrInt("fps"), 60);
    EXPECT_EQ(cs->runEvent("update-timer"), nullptr);

    set("win.cs", "update-fps", "0");
    // A rate of 0 removes the child and unbinds the link, so nothing is left that points at the
    // old timer. The next positive rate has to bind the link again.
    EXPECT_EQ(cs->updateTimer.find(), nullptr);
    EXPECT_EQ(cs->updateTimer.getOwner(), nullptr) << "the link is unbound";
    EXPECT_EQ(object("win.cs.update-timer"), nullptr);

    set("win.cs", "update-fps", "30");
    ASSERT_NE(cs->updateTimer.find(), nullptr) << "a new positive rate makes a new timer";
    EXPECT_EQ(cs->updateTimer.find()->getAttrInt("fps"), 30);
}

TEST_F(CControlSurfaceTest, LayersAreNumberedInTheOrderTheyInitialise) {
    openSurface("", bandLayer("low", R"(point-count="2")") + xyLayer("mid") + bandLayer("high", "", "x y"));
    CControlSurface* cs = surface();
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->layerCount(), 3);
    const char* const kNames[] = {"low", "mid", "high"};
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(test::str(record(i)->name), kNames[i]);
        ASSERT_NE(layer(kNames[i]), nullptr);
        // The index kept in the layer's view has to match the position of its record, as point
        // pairs name a layer by that number.
        EXPECT_EQ(layer(kNames[i])->layerIndex, i);
    }
    EXPECT_EQ(cs->currentLayer, 0);
    // The valid indices are 0 to 2. One past the end and -1 both give null, so a "no layer" value
    // can be passed in without a check.
    EXPECT_EQ(cs->getLayer(3), nullptr);
    EXPECT_EQ(cs->getLayer(-1), nullptr);
}

TEST_F(CControlSurfaceTest, SelectionKeptPerKeyExceptForLayersWhoseParameterHoldsIt) {
    // Layer 0 keeps its band selection in "ui-param-sel"; layer 1 has none.
    openSurface("", bandLayer("held", R"(point-count="3")") + bandLayer("keyed", R"(point-count="3")", "x y"));
    CControlSurface* cs = surface();
    ASSERT_NE(cs, nullptr);
    // Lets the work queued by the opening finish before the selection is changed and compared.
    drain();
    // Reads cs->selection anew at each call, so it follows a switch to another record.
    auto selected = [cs]() {
        std::vector<std::string> out;
        for (const CPointPair& p : cs->selection->selected) {
            out.push_back(std::to_string(p.layer) + ":" + std::to_string(p.point));
        }
        return out;
    };
    CControlSurfaceSelection* first = cs->selection;
    // One pick on each layer: 0:1 belongs to the layer whose parameter holds the selection, 1:0 to
    // the one kept per key.
    first->add({0, 1}, true);
    first->add({1, 0}, true);

    // A switch takes two steps: store the wanted key, then call switchSelectionRecord(), which
    // compares it with the active one.
    cs->requestedSelectionKey = "Group=1,Bridge=csFreq";
    cs->switchSelectionRecord();
    EXPECT_NE(cs->selection, first);
    EXPECT_EQ(test::str(cs->selectionKey), "Group=1,Bridge=csFreq");
    EXPECT_EQ(selected(), (std::vector<std::string>{"0:1"})) << "the held layer's pick follows";
    // Added under the second key. On the way back 1:2 must stay behind in this record, while 0:2
    // must come along.
    cs->selection->add({1, 2}, true);
    cs->selection->add({0, 2}, true);

    cs->requestedSelectionKey = "";
    cs->switchSelectionRecord();
    EXPECT_EQ(cs->selection, first);
    // The order shows how the record is put together: the keyed pair 1:0 stays, and the held
    // layer's current pairs 0:1 and 0:2 are appended after it.
    EXPECT_EQ(selected(), (std::vector<std::string>{"1:0", "0:1", "0:2"}))
        << "the keyed layer gets its old pick back, the held one keeps the new";

    // Asking for the active key changes nothing.
    CControlSurfaceSelection* active = cs->selection;
    cs->switchSelectionRecord();
    EXPECT_EQ(cs->selection, active);
    // Two records, for the empty key and the named one: going back reused the first instead of
    // making a third.
    EXPECT_EQ(cs->selectionMap.count(), 2);
}

TEST_F(CControlSurfaceTest, SwitchingKeysDropsPairsOfPointsThatAreGone) {
    openSurface("", bandLayer("a", R"(point-count="3")", "x y"));
    CControlSurface* cs = surface();
    ASSERT_NE(cs, nullptr);
    cs->selection->add({0, 2}, true);
    // The second argument decides whether the pair also enters explicitlySelected. Here only 0:2
    // does, so that list must be empty once point 2 is gone.
    cs->selection->add({0, 0}, false);
    cs->requestedSelectionKey = "other";
    cs->switchSelectionRecord();
    // Cuts layer 0 to the points 0 and 1 while the other record is active. The first record still
    // holds 0:2 and is cleaned up when it becomes active again.
    EXPECT_EQ(cs->setPointCount(0, 2), nullptr);
    cs->requestedSelectionKey = "";
    cs->switchSelectionRecord();
    ASSERT_EQ(cs->selection->selected.count, 1);
    EXPECT_EQ(cs->selection->selected[0], (CPointPair{0, 0}));
    // The explicit list needs the same clean-up as the selected one, or it would keep naming a
    // point that no longer exists.
    EXPECT_EQ(cs->selection->explicitlySelected.count, 0);
}

}  // namespace
}  // namespace qor
