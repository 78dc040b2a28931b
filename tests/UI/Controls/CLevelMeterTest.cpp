/*
 * Exercises a level meter from construction through geometry, lamp images, zone colours and the
 * draw list to state kept between frames. The geometry tests describe their meters as specs,
 * openMeters turns these into one window document, and place gives a meter its box, rebuilds it
 * and hands its range to its scale ruler. Tests then write levels straight into the meter's
 * listener, so no audio runs, and call buildDrawItems or prepare. Order matters: channel and band
 * counts must be set before place, because the stripes are derived there. Draw lists are compared
 * as text, and images are drawn into a bitmap and compared by pixel.
 */
#include "UI/Controls/CLevelMeter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Audio/ParamTestSupport.h"
#include "Core/CAttrMap.h"
#include "Core/CHandlerTable.h"
#include "Other/CImageLayer.h"
#include "UI/CLayerBlit.h"
#include "UI/CLinearBitmap.h"
#include "UI/CMinMax.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/ControllerTestSupport.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/Controls/ConstructionTestSupport.h"
#include "UI/Controls/LevelMeterTestSupport.h"

namespace qor {
namespace {

using Names = std::vector<std::string>;

// Every handler of the meter writes its name down and fails.
class CFailingLevelMeter : public CLevelMeter, public test::CHandlerCalls {
public:
    // Returned as a plain CObject because it is registered as a creator function for a tag, next
    // to the handler table of the ordinary meter.
    static CObject* create() { return new CFailingLevelMeter; }
    // The fail helper records the name and returns an error, so one call proves two things: which
    // override the adapter reached, and what the adapter does with a failure.
    CError* attrIsDensityMode(CAttrValue&) override { return fail("is-density-mode"); }
    CError* attrIsFlat(CAttrValue&) override { return fail("is-flat"); }
    CError* onMinMaxUpdate() override { return fail("min-max-update"); }
    CError* onShowRulerChannels(CAttrMap&) override { return fail("show-ruler-channels"); }
    CError* attrAcceptSingleBand(CAttrValue&) override { return fail("accept-single-band"); }
    CError* onFreeze(CAttrMap&) override { return fail("freeze"); }
    CError* onGroupChange() override { return fail("group-change"); }
};

// The names `table` has beyond `base`, attributes first, events marked
// "(args)" when they take the event's record.
Names addedNames(const CHandlerTable& table, const CHandlerTable& base) {
    // Looks in one direction: names that the base has and the table lacks do not show up here. To
    // prove that nothing was lost, call it again with the two tables swapped.
    Names out;
    for (const auto& node : table.attrHandlers)
        if (!base.findAttrHandler(node.key)) out.push_back(test::str(node.key));
    // Events are listed after the attributes, and the suffix is part of the compared text. An
    // event that starts or stops taking its args record therefore fails the comparison even when
    // its name stays the same.
    for (const auto& node : table.eventHandlers)
        if (!base.findEventHandler(node.key))
            out.push_back(test::str(node.key) + (node.value.takesArgs ? " (args)" : ""));
    return out;
}

// Runs a bare init function on a new table, so the names can be compared without creating an
// object of the class.
CHandlerTable* tableOf(void (*init)(CHandlerTable*)) {
    CHandlerTable* table = CHandlerTable::create();
    init(table);
    return table;
}

TEST(CLevelMeterConstruction, AFreshMeterHasItsDefaultsAndNothingBound) {
    auto* meter = static_cast<CLevelMeter*>(CLevelMeter::create());
    ASSERT_NE(meter, nullptr);
    // The four links have different target types, so they are cast to their common base to be
    // checked in one loop. An unbound link has neither an owner nor an attribute name.
    for (const CTargetBase* link : {static_cast<CTargetBase*>(&meter->minMax), static_cast<CTargetBase*>(&meter->rulerChannels),
                                    static_cast<CTargetBase*>(&meter->rulerCorrFreqs), static_cast<CTargetBase*>(&meter->rulerScale)}) {
        EXPECT_EQ(link->getOwner(), nullptr);
        EXPECT_TRUE(link->getAttrName().isEmpty());
    }
    for (CImageLayer* layer : meter->lampMasks) EXPECT_EQ(layer, nullptr);
    for (CImageLayer* layer : meter->lampStrips) EXPECT_EQ(layer, nullptr);
    EXPECT_EQ(meter->lampCount, 1);
    // A span of -1 cannot come from a range whose maximum is at or above its minimum, so it marks
    // a meter that has not read a range yet.
    EXPECT_EQ(meter->span, -1.0);
    EXPECT_EQ(meter->peakTime, 1.0);
    EXPECT_EQ(meter->stripeCount, 0);
    EXPECT_EQ(meter->densities.count, 0);
    EXPECT_EQ(meter->drawItems.count, 0);
    EXPECT_EQ(meter->zoneColors.count, 0);
    EXPECT_EQ(meter->rulerLabelSize, 0.0);
    EXPECT_EQ(meter->tint.opacity, 1.0);
    EXPECT_EQ(meter->tint.ramp, nullptr);
    EXPECT_EQ(meter->peakTimeParam, nullptr);
    // The base's and the owner's defaults.
    EXPECT_EQ(meter->singleBand, -1);
    EXPECT_EQ(meter->comboMode, CLevelMeterListenerOwner::kComboSum);
    EXPECT_EQ(meter->peakComboMode, CLevelMeterListenerOwner::kComboMax);
    EXPECT_TRUE(meter->layoutChanged);
    // The combined values start at -300, far below the ranges used in these tests, so a meter that
    // has received nothing shows no level and no peak.
    EXPECT_EQ(meter->sumPeak, -300.0);
    EXPECT_EQ(meter->sumValue, -300.0);
    EXPECT_EQ(meter->listeners.count, 0);
    meter->release();
}

TEST(CLevelMeterConstruction, EachTagAddsItsHandlersToItsBasesTable) {
    struct Case {
        const char* tag;
        void (*init)(CHandlerTable*);
        void (*base)(CHandlerTable*);
        Names added;
    };
    // Each row pairs a class with its direct base, so the expected names are just those that this
    // one step of the inheritance adds.
    const Case cases[] = {
        {"ui:level-meter-base", &CLevelMeterBase::initHandlerTable, &CView::initHandlerTable,
         {"accept-single-band", "freeze (args)", "group-change"}},
        {"ui:level-meter", &CLevelMeter::initHandlerTable, &CLevelMeterBase::initHandlerTable,
         {"is-density-mode", "is-flat", "min-max-update", "show-ruler-channels (args)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const CHandlerTable* table = tableOf(c.init);
        const CHandlerTable* base = tableOf(c.base);
        // The order of the names counts too: attributes come first, then events, both in the order
        // in which the table yields them.
        EXPECT_EQ(addedNames(*table, *base), c.added);
        EXPECT_TRUE(addedNames(*base, *table).empty()) << "the base's names stay";
    }
}

TEST(CLevelMeterConstruction, AFailingHandlerGetsOneLineFromItsAdapter) {
    using test::CHandlerKind;
    static std::once_flag once;
    // The creators are registered at most once in a process, also when the test is repeated in the
    // same run.
    std::call_once(once, [] {
        test::registerCreator("ui:level-meter", &CLevelMeter::create, &CLevelMeter::initHandlerTable);
        // The failing class is registered with the unchanged handler table of CLevelMeter. The
        // adapters under test are thus the real ones, and they reach the overrides through virtual
        // calls.
        test::registerCreator("test:failing-level-meter", &CFailingLevelMeter::create, &CLevelMeter::initHandlerTable);
    });
    // Each adapter's line names the file that registers it.
    const test::CHandlerCases meterCases = {{"is-density-mode", CHandlerKind::kAttr},
                                            {"is-flat", CHandlerKind::kAttr},
                                            {"min-max-update", CHandlerKind::kEvent},
                                            {"show-ruler-channels", CHandlerKind::kEventArgs}};
    const test::CHandlerCases baseCases = {{"accept-single-band", CHandlerKind::kAttr},
                                           {"freeze", CHandlerKind::kEventArgs},
                                           {"group-change", CHandlerKind::kEvent}};
    // Both meters are made through the root by tag, so they come from the registered creators and
    // carry the registered handler tables, which a plain new would bypass.
    test::CConstructionRoot root;
    CObject* plain = root.make<CObject>("ui:level-meter");
    ASSERT_NE(plain, nullptr);
    test::runAdapters(plain, meterCases, "Sources/UI/Controls/CLevelMeter");
    test::runAdapters(plain, baseCases, "Sources/UI/Controls/CLevelMeterBase");
    auto* failing = root.make<CFailingLevelMeter>("test:failing-level-meter");
    ASSERT_NE(failing, nullptr);
    test::runAdapters(failing, meterCases, "Sources/UI/Controls/CLevelMeter", failing);
    test::runAdapters(failing, baseCases, "Sources/UI/Controls/CLevelMeterBase", failing);
    // The expected list follows the order of the two runs on the failing meter, its own cases
    // first and the base's second. Swapping those runs means swapping this concatenation as well.
    Names expected = test::namesOf(meterCases);
    for (const std::string& name : test::namesOf(baseCases)) expected.push_back(name);
    EXPECT_EQ(failing->names, expected) << "each name reaches its own operation";
}

class CLevelMeterTest : public test::CLevelMeterFixture {};

TEST_F(CLevelMeterTest, InitialisationBindsTheLinksAndMakesTheLampLayers) {
    ASSERT_NO_FATAL_FAILURE(make("ui:level-meter", R"(min-max="range" ruler-scale="rulers.scale" ruler-label-size="11.5")",
                                 R"(<ui:ui-param name="ui-param-zone-red" is-simple-attr="1"/>)",
                                 R"(<ui:min-max name="range" min="-60" max="6"/><test:view name="rulers" is-root-view="true"><ui:ruler name="scale" hairline-lengths="0 0 0 0"/></test:view>)"));
    // The fixture holds the meter by a more general type, and the links and lamp images are
    // members of CLevelMeter.
    auto* m = dynamic_cast<CLevelMeter*>(meter);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->minMax.find(), object("range"));
    EXPECT_EQ(static_cast<CObject*>(m->rulerScale.find()), object("rulers.scale"));
    EXPECT_TRUE(m->rulerScale.isRequired());
    // No ruler-channels attribute was given, so this link finds nothing and initialisation still
    // succeeds. The ruler-corr-freqs link below is unset too, yet it already knows its attribute
    // name, which shows that binding does not depend on the attribute being present.
    EXPECT_EQ(m->rulerChannels.find(), nullptr);
    EXPECT_EQ(test::str(m->rulerCorrFreqs.getAttrName()), "ruler-corr-freqs");
    EXPECT_EQ(m->rulerLabelSize, 11.5);
    for (CImageLayer* layer : m->lampMasks) EXPECT_NE(layer, nullptr);
    for (CImageLayer* layer : m->lampStrips) EXPECT_NE(layer, nullptr);
    EXPECT_EQ(static_cast<CObject*>(m->zoneRedParam), object("win.m.ui-param-zone-red"));
    EXPECT_EQ(test::str(m->getTag()), "ui:level-meter");
    EXPECT_EQ(m->min, -60.0);
    // 6 - (-60) = 66 units. The zero position is the share of the span below zero, 60 / 66, or
    // about 0.909.
    EXPECT_EQ(m->span, 66.0);
    EXPECT_NEAR(m->zeroPosition, 60.0 / 66.0, 1e-15);
    ASSERT_NE(m->getColorSet(), nullptr);
    Names slots;
    // The slots are addressed by index, as in kZone1 + z, so this order is a contract. The name
    // table in slotOf repeats it and must change together with it.
    for (std::int32_t i = 0; i < CLevelMeter::kSlotCount; ++i) slots.push_back(test::str(*m->getColorSet()->slotNames[i]));
    EXPECT_EQ(slots, (Names{"Peak", "PeakRed", "Threshold", "Zone1", "Zone2", "Zone3"}));
}

// Meters "win.m<i>" in one window, each over its own range "range<i>"
// (0..10 unless told) and with a first listener of the given channel count;
// `place` gives a meter a box and rebuilds it.
struct MeterSpec {
    // Not explicit on purpose of use: the tests write specs as nested braces, and a lone attribute
    // string gives a meter with one channel over 0 to 10.
    MeterSpec(std::string a, std::int32_t c = 1, std::string r = R"(min="0" max="10")", std::string i = "")
        : attrs(std::move(a)), channels(c), range(std::move(r)), inner(std::move(i)) {}
    std::string attrs;
    std::int32_t channels;
    std::string range;
    std::string inner;  // beside the listener
};

class CLevelMeterGeometryTest : public test::CLevelMeterFixture {
protected:
    // Returns void because the ASSERT macros need that. A fatal failure leaves only this helper,
    // so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well. The extra text goes to three
    // places: `more` before the window element, `rootAttrs` into its tag, and `rootInner` ahead of
    // the rulers and meters.
    void openMeters(const std::vector<MeterSpec>& specs, const std::string& more = "", const std::string& rootAttrs = "",
                    const std::string& rootInner = "") {
        std::string before;
        std::string body;
        for (std::size_t i = 0; i < specs.size(); ++i) {
            const std::string n = std::to_string(i);
            // The index ties the pieces together: meter m2 uses range2 and win.scale2. Meters in
            // one document thus do not disturb each other's scales.
            before += "<ui:min-max name=\"range" + n + "\" " + specs[i].range + "/>";
            body += "<ui:ruler name=\"scale" + n + "\" hairline-lengths=\"0 0 0 0\"/><ui:level-meter name=\"m" + n + "\" min-max=\"range" + n +
                    "\" ruler-scale=\"win.scale" + n + "\" is-update-ruler-scale=\"1\" combo-mode=\"sum\" combo-mode-peak=\"max\" " + specs[i].attrs +
                    "><ui:level-meter-listener name=\"l\" viz-name=\"meters\"/>" + specs[i].inner + "</ui:level-meter>";
        }
        ASSERT_NO_FATAL_FAILURE(open(std::string(test::kVizExchangeXml) + before + more +
                                     "<test:view name=\"win\" is-root-view=\"true\" " + rootAttrs + ">" + rootInner + body +
                                     "</test:view>"));
        // Pointers from an earlier document must not remain when a test opens a second one.
        meters.clear();
        for (std::size_t i = 0; i < specs.size(); ++i) {
            const std::string path = "win.m" + std::to_string(i);
            auto* m = dynamic_cast<CLevelMeter*>(object(path.c_str()));
            auto* l = dynamic_cast<CLevelMeterListener*>(object((path + ".l").c_str()));
            ASSERT_NE(m, nullptr) << path;
            ASSERT_NE(l, nullptr) << path;
            // The channel count comes from the spec, not from incoming data. It has to be known
            // before place, which divides the cross extent into stripes by it.
            l->setChannelCount(specs[i].channels);
            meters.push_back(m);
        }
    }
    // Takes a meter through one layout: the box goes into the view area, the view is told of it
    // with a clip equal to the box, and rebuildAll derives lamps, stripes, images and colours.
    // Both calls return an error object, which takeMessage turns into text, empty on success.
    static void place(CLevelMeter* m, double width, double height) {
        const CViewRect box{0, 0, width, height};
        m->getArea()->totalRect = box;
        ASSERT_EQ(test::takeMessage(m->handleViewAreaUpdate(box, box)), "");
        ASSERT_EQ(test::takeMessage(m->rebuildAll()), "");
        // The scale ruler takes its range at its own layout pass.
        CRuler* ruler = m->rulerScale.find();
        CMinMax* range = m->minMax.find();
        ASSERT_NE(ruler, nullptr);
        ASSERT_NE(range, nullptr);
        // That layout pass does not run in these tests, so the range is copied by hand. Without
        // the copy the ruler would map levels with its own limits, and the expected pixel
        // positions would not hold. The extent, start and end, is left alone, since the meter sets
        // it.
        ruler->scale.min = range->min;
        ruler->scale.max = range->max;
        ruler->scale.power = range->scalePower;
        ruler->scale.isLog = range->isLog;
    }
    // Zone1 blue, Zone2 yellow, Zone3 red (or the colours given), as raw
    // colours of the meter's slots.
    void paintZones(CLevelMeter* m,
                    std::array<std::array<int, 3>, 3> rgb = {{{0, 0, 255}, {255, 255, 0}, {255, 0, 0}}}) {
        // Tests call this before place, so that the rebuild there already computes the lamp
        // colours from these slots.
        CViewColorSet* colors = m->getColorSet();
        ASSERT_NE(colors, nullptr);
        for (std::int32_t z = 0; z < 3; ++z) {
            CColor* color = new CColor;
            // The fixture owns the colours and the colour set refers to the same objects. A test
            // can therefore change zones[2], the Zone3 colour of the first meter painted, and see
            // the meter follow it.
            zones.emplace_back(color);
            color->buildLinearRamp(rgb[z][0], rgb[z][1], rgb[z][2]);
            colors->setSlotName(CLevelMeter::kZone1 + z, CString("RAW"));
            colors->setRawColor(CLevelMeter::kZone1 + z, color);
        }
        // Tells the set that its slots changed, so that they are resolved again before they are
        // next used.
        colors->markDirty();
    }
    std::vector<CLevelMeter*> meters;
    std::vector<std::unique_ptr<CColor>> zones;
};

// The layer drawn through a ramp from black to `top` over a background.
std::vector<std::array<int, 3>> drawLayer(const CImageLayer& layer, std::array<int, 3> top = {255, 255, 255},
                                          std::array<int, 3> background = {0, 0, 0}) {
    // Makes a layer's content comparable as numbers. The ramp runs linearly from black to `top`,
    // so with a white top a mask value of 160 comes out as grey 160. The result is row by row:
    // pixel (x, y) is at y * width + x.
    CColor ramp;
    ramp.buildLinearRamp(top[0], top[1], top[2]);
    CColor fill;
    fill.buildLinearRamp(background[0], background[1], background[2]);
    CLinearBitmap bitmap;
    EXPECT_EQ(bitmap.resize(layer.width, layer.height, true), nullptr);
    const CRect all{0, 0, layer.width, layer.height};
    // The background is filled opaquely first. Where the layer is transparent the result is then
    // exactly the background colour, and not whatever the bitmap held before.
    bitmap.fillRect(all, fill, 255, 1.0);
    CLayerBlit blit;
    blit.prepare(layer, ramp, false, 1.0);
    bitmap.blitLayer(blit, 0, 0, all);
    std::vector<std::array<int, 3>> out;
    for (std::int32_t y = 0; y < layer.height; ++y)
        for (std::int32_t x = 0; x < layer.width; ++x) {
            // A pixel takes four bytes. The first three are compared and the fourth is dropped.
            const std::uint8_t* p = bitmap.row(y) + x * 4;
            out.push_back({p[0], p[1], p[2]});
        }
    return out;
}

std::vector<int> greysOf(const CImageLayer& layer) {
    std::vector<int> out;
    // Drawn with a white ramp over black, the three channels are equal, so one of them stands for
    // the mask value.
    for (const auto& p : drawLayer(layer)) out.push_back(p[0]);
    return out;
}

TEST_F(CLevelMeterGeometryTest, LampGridAndScaleExtentsFollowLengthLampSizeAndZeroBase) {
    struct Case {
        const char* attrs;
        double length;
        // `partial` is the number of pixels of a cut last lamp that still fit, or 0 when none is
        // cut. The cut lamp is included in `lamps`: 15 lamps of 7 over 100 pixels are 14 whole
        // ones, 98 pixels, and one showing 2.
        std::int32_t lamps, partial, gridOffset;
        double start, end;
    };
    // Zero-based example, lamp size 7 over 100: the centre lamp starts at 47, six lamps fit below
    // it, so the grid starts at 47 - 6 * 7 = 5 and holds 13 lamps. The scale from 94 to 4 spans 90
    // = 13 * 7 - 1. Halves round away from zero, also below zero: over 4 pixels (4 - 7) / 2 = -1.5
    // gives the offset -2.
    const Case cases[] = {
        // A horizontal meter fills from the left: lamp 0 at x 0, the scale from 99 (max) to 0.
        {R"(lamp-size="6")", 100, 17, 0, 0, 99, 0},  // the last lamp sticks out by 2 = 6 / 3: kept
        {R"(lamp-size="7")", 100, 15, 2, 0, 97, 0},  // out by 5: a cut lamp, the scale ends before it
        // A vertical meter fills from the bottom: the scale's start is its top.
        {R"(lamp-size="7" is-vertical="1")", 100, 15, 2, 0, 2, 99},
        {R"(lamp-size="7" is-vertical="1" is-inverted="1")", 100, 15, 2, 0, 0, 97},
        // Zero-based: an odd count centred on the lamp at round((L - 7) / 2) = 47.
        {R"(lamp-size="7" is-zerobase="1")", 100, 13, 0, 5, 94, 4},
        {R"(lamp-size="6" is-zerobase="1")", 101, 15, 0, 6, 94, 5},
        // Flat: one lamp per pixel, an odd count when zero-based.
        {R"(is-flat="1")", 100, 100, 0, 0, 99, 0},
        {R"(is-flat="1" is-zerobase="1")", 100, 99, 0, 0, 99, 1},
        {R"(lamp-size="150")", 100, 1, 0, 0, 99, 0},
        // Zero-based on a view shorter than one lamp: still the centre lamp.
        {R"(lamp-size="7" is-zerobase="1")", 4, 1, 0, -2, 3, 0},
        {R"(lamp-size="30" is-zerobase="1")", 1, 1, 0, -15, 0, 0},
        {R"(lamp-size="7" is-zerobase="1" is-vertical="1")", 4, 1, 0, 1, 0, 3},
        {R"(is-flat="1" is-zerobase="1")", 2, 1, 0, 0, 1, 1},
        {R"(is-flat="1" is-zerobase="1")", 0, 1, 0, 0, -1, 1},
    };
    std::vector<MeterSpec> specs;
    for (const Case& c : cases) specs.push_back({c.attrs});
    ASSERT_NO_FATAL_FAILURE(openMeters(specs));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.attrs);
        CLevelMeter* m = meters[i];
        // The length goes along the direction in which the meter fills, and 20 is an arbitrary
        // cross extent that the lamp count does not depend on.
        ASSERT_NO_FATAL_FAILURE(place(m, m->vertical ? 20 : c.length, m->vertical ? c.length : 20));
        EXPECT_EQ(m->lampCount, c.lamps);
        EXPECT_EQ(m->partialLamp, c.partial);
        EXPECT_EQ(m->gridOffset, c.gridOffset);
        EXPECT_EQ(m->scaleStart, c.start);
        EXPECT_EQ(m->scaleEnd, c.end);
        CRuler* ruler = m->rulerScale.find();
        ASSERT_NE(ruler, nullptr);
        // The ruler must hold the meter's extent as fixed, or its own layout could replace it and
        // its marks would no longer match the lamps. Since place copies just the range, the start
        // and end checked here were written by the meter.
        EXPECT_TRUE(ruler->isFixedExtent);
        EXPECT_EQ(ruler->scale.start, c.start);
        EXPECT_EQ(ruler->scale.end, c.end);
    }
}

TEST_F(CLevelMeterGeometryTest, ABadLampSizeFailsAndKeepsTheLamps) {
    ASSERT_NO_FATAL_FAILURE(openMeters({{R"(lamp-size="6")"}}));
    CLevelMeter* m = meters[0];
    ASSERT_NO_FATAL_FAILURE(place(m, 100, 20));
    // The attribute accepts the value, and the error comes later from updateLamps. A size under
    // one pixel cannot form a lamp grid.
    ASSERT_EQ(test::takeMessage(m->setAttrDouble("lamp-size", 0.4, true)), "");
    EXPECT_NE(test::takeMessage(m->updateLamps()).find("Invalid lamp height."), std::string::npos);
    // 17 lamps of 6 pixels are the result of the successful layout above. The failing update must
    // return before it overwrites anything, so that the meter can go on drawing with a consistent
    // grid.
    EXPECT_EQ(m->lampCount, 17);
    EXPECT_EQ(m->maskWidth, 6);
}

TEST_F(CLevelMeterGeometryTest, StripesShareTheCrossExtentAndTheRoundingGivesExtraPixels) {
    struct Case {
        const char* attrs;
        std::int32_t channels;
        double cross;
        std::int32_t width;
        std::vector<std::int32_t> extra;
    };
    // Stripe borders are rounded, not the widths. Three stripes over 100 have borders at 0, 33, 67
    // and 100, so they are 33, 34 and 33 pixels wide: the common width is 33 and the middle stripe
    // has one extra. With no channels there are no stripes, and the width is the whole cross
    // extent.
    const Case cases[] = {
        {"", 2, 101, 50, {1, 0}},  // 51 + 50 pixels
        {"", 3, 100, 33, {0, 1, 0}},
        {"", 4, 100, 25, {0, 0, 0, 0}},
        {R"(is-half-lamp-margin="1")", 2, 100, 75, {0, 0}},  // half a stripe cut off at each edge
        {"", 1, 20.4, 20, {0}},
        {R"(is-minimal="1")", 5, 30, 30, {0}},  // one stripe for all channels
        {"", 0, 30, 30, {}},
    };
    std::vector<MeterSpec> specs;
    for (const Case& c : cases) specs.push_back({std::string(R"(lamp-size="5" )") + c.attrs, c.channels});
    ASSERT_NO_FATAL_FAILURE(openMeters(specs));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << c.attrs << " " << c.channels << " over " << c.cross);
        CLevelMeter* m = meters[i];
        // Called directly with the cross extent, without place. Besides returning the common width
        // it fills stripeCount and stripeExtraPixels, which are read next.
        EXPECT_EQ(m->computeStripeWidth(false, c.cross), c.width);
        EXPECT_EQ(m->stripeCount, static_cast<std::int32_t>(c.extra.size()));
        EXPECT_EQ(std::vector<std::int32_t>(m->stripeExtraPixels.begin(), m->stripeExtraPixels.end()), c.extra);
    }
}

TEST_F(CLevelMeterGeometryTest, TheLampMaskShadesTowardsTheGapLineAndTheWideVariantHasOneMorePixel) {
    // `greys` lists the mask row by row as it is laid out on screen. 100 is the gap between two
    // lamps, 160 the darker edge of the stripe, and the gap wins where both meet.
    struct Case {
        const char* attrs;
        double width, height;
        std::int32_t maskWidth, maskHeight;
        std::vector<int> greys;
    };
    const Case cases[] = {
        // Lamp length 4 by stripe width 5: gap column 3; the shading falls 255, 224, 192.
        {R"(lamp-size="4")", 40, 5, 4, 5,
         {160, 160, 160, 100,  //
          255, 224, 192, 100,  //
          255, 224, 192, 100,  //
          255, 224, 192, 100,  //
          160, 160, 160, 100}},
        // Inverted: the gap moves to the start and the shading with it.
        {R"(lamp-size="4" is-inverted="1")", 40, 5, 4, 5,
         {100, 160, 160, 160,  //
          100, 255, 224, 192,  //
          100, 255, 224, 192,  //
          100, 255, 224, 192,  //
          100, 160, 160, 160}},
        // Vertical: the gap is the first row, two rows shaded.
        {R"(lamp-size="4" is-vertical="1")", 5, 40, 5, 4,
         {100, 100, 100, 100, 100,  //
          160, 255, 255, 255, 160,  //
          160, 224, 224, 224, 160,  //
          160, 160, 160, 160, 160}},
        // Flat: a one-pixel lamp, grey 240 with grey 160 ends.
        {R"(is-flat="1")", 40, 3, 1, 3, {160, 240, 160}},
        {R"(lamp-size="2")", 40, 4, 2, 4, {160, 100, 255, 100, 255, 100, 160, 100}},
    };
    std::vector<MeterSpec> specs;
    for (const Case& c : cases) specs.push_back({c.attrs});
    ASSERT_NO_FATAL_FAILURE(openMeters(specs));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.attrs);
        CLevelMeter* m = meters[i];
        ASSERT_NO_FATAL_FAILURE(place(m, c.width, c.height));
        EXPECT_EQ(m->maskWidth, c.maskWidth);
        EXPECT_EQ(m->maskHeight, c.maskHeight);
        // Index 0 is the mask of the common stripe width and index 1 the wide variant. The extra
        // pixel goes across the stripe: into the width of a vertical meter and into the height of
        // a horizontal one. This matches the single extra pixel that the stripe rounding can give.
        ASSERT_EQ(m->lampMasks[0]->depth, 2);
        EXPECT_EQ(greysOf(*m->lampMasks[0]), c.greys);
        EXPECT_EQ(m->lampMasks[1]->width, c.maskWidth + (m->vertical ? 1 : 0));
        EXPECT_EQ(m->lampMasks[1]->height, c.maskHeight + (m->vertical ? 0 : 1));
    }
}

TEST_F(CLevelMeterGeometryTest, ZoneColoursRunFromZone1ThroughYellowToRed) {
    struct Case {
        const char* attrs;
        const char* range;
        std::vector<std::array<double, 3>> expected;  // per lamp, 0..1
    };
    const double q = 0.16;  // lamp 2: (0.2 / 0.5)^2 / 2 of the way, doubled
    // Lamp i of 11 stands for the value i, so yellow is at lamp 5 and red at lamp 8. Above yellow
    // the blend is quadratic as well: lamp 6 is 1/3 of the way to red, (1/3)^2 = 1/9, which leaves
    // green at 8/9. For lamp 7, (2/3)^2 = 4/9 leaves 5/9.
    const Case cases[] = {
        {R"(zone-yellow="5" zone-red="8")", R"(min="0" max="10")",
         {{0, 0, 1}, {0.04, 0.04, 0.96}, {q, q, 1 - q}, {0.36, 0.36, 0.64}, {0.64, 0.64, 0.36},  //
          {1, 1, 0}, {1, 8.0 / 9, 0}, {1, 5.0 / 9, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}},
        // Red equal to yellow: every lamp red.
        {R"(zone-yellow="5" zone-red="5")", R"(min="0" max="10")", std::vector<std::array<double, 3>>(11, {1, 0, 0})},
        // Without a range both zones sit at the bottom: red again.
        {R"(zone-yellow="5" zone-red="8")", R"(min="3" max="3")", std::vector<std::array<double, 3>>(11, {1, 0, 0})},
    };
    std::vector<MeterSpec> specs;
    // Ten pixels per lamp over a length of 110 give exactly 11 lamps, so the lamp positions are
    // whole tenths of the range.
    for (const Case& c : cases) specs.push_back({std::string(R"(lamp-size="10" )") + c.attrs, 1, c.range});
    ASSERT_NO_FATAL_FAILURE(openMeters(specs));
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(::testing::Message() << c.attrs << " " << c.range);
        CLevelMeter* m = meters[n];
        ASSERT_NO_FATAL_FAILURE(paintZones(m));
        ASSERT_NO_FATAL_FAILURE(place(m, 110, 5));
        // One colour is kept per lamp, with components from 0 to 1. They are compared before any
        // rounding to bytes.
        ASSERT_EQ(m->zoneColors.count, 11);
        for (std::int32_t i = 0; i < 11; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(m->zoneColors[i].r, c.expected[i][0], 1e-12);
            EXPECT_NEAR(m->zoneColors[i].g, c.expected[i][1], 1e-12);
            EXPECT_NEAR(m->zoneColors[i].b, c.expected[i][2], 1e-12);
        }
    }
}

TEST_F(CLevelMeterGeometryTest, TheStripTintsEachLampAndLeavesBlackTransparent) {
    ASSERT_NO_FATAL_FAILURE(openMeters({{R"(lamp-size="4" zone-yellow="5" zone-red="8")"}}));
    CLevelMeter* m = meters[0];
    // Zone1 black: the lamps below yellow fade in from transparent.
    ASSERT_NO_FATAL_FAILURE(paintZones(m, {{{0, 0, 0}, {255, 255, 0}, {255, 0, 0}}}));
    ASSERT_NO_FATAL_FAILURE(place(m, 44, 5));
    ASSERT_EQ(m->lampCount, 11);
    const CImageLayer& strip = *m->lampStrips[0];
    ASSERT_EQ(strip.depth, 4);
    ASSERT_EQ(strip.width, 44);
    ASSERT_EQ(strip.height, 5);
    // The strip of the second variant is one pixel higher, in step with the wide lamp mask.
    EXPECT_EQ(m->lampStrips[1]->height, 6);
    // The background has three different small values, so a transparent pixel cannot be mistaken
    // for a black one.
    const auto pixels = drawLayer(strip, {255, 255, 255}, {7, 8, 9});
    // 44 is the strip's width, 11 lamps of 4 pixels. Lamp i starts at x = 4 * i and has its gap in
    // column 4 * i + 3. Row 2 is the middle of the five rows, away from the shaded edges.
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * 44 + x)]; };
    EXPECT_EQ(at(0, 2), (std::array<int, 3>{7, 8, 9})) << "lamp 0 is black: transparent";
    EXPECT_EQ(at(20, 2), (std::array<int, 3>{255, 255, 0})) << "lamp 5 sits on yellow";
    EXPECT_EQ(at(40, 2), (std::array<int, 3>{255, 0, 0})) << "lamp 10 is red";
    EXPECT_EQ(at(43, 2), (std::array<int, 3>{100, 0, 0})) << "its gap column, ramp entry 100";
    EXPECT_EQ(at(40, 0), (std::array<int, 3>{160, 0, 0})) << "its edge row, ramp entry 160";
    // Lamp 3: 2u = 2 (0.3 / 0.5)^2 / 2 = 0.36 of the way to yellow.
    EXPECT_EQ(at(12, 2), (std::array<int, 3>{92, 92, 0}));
}

TEST_F(CLevelMeterGeometryTest, MirroredZonesShareTheColourOfTheLampsBesideTheZeroLamp) {
    ASSERT_NO_FATAL_FAILURE(
        openMeters({{R"(lamp-size="4" zone-yellow="3" zone-red="4" is-mirrored-zones="1")", 1, R"(min="-5" max="5")"}}));
    CLevelMeter* m = meters[0];
    ASSERT_NO_FATAL_FAILURE(paintZones(m));
    ASSERT_NO_FATAL_FAILURE(place(m, 44, 5));
    ASSERT_EQ(m->lampCount, 11);
    // The range runs from -5 to 5 over 11 lamps, so lamp 5 stands for zero.
    const std::int32_t zero = 5;
    // The numbers follow zero + distance - 1: lamps 4 and 6 give 5 + 1 - 1 = 5, lamps 0 and 10
    // give 5 + 5 - 1 = 9, and the zero lamp itself gives 4. Index 9 stands for the value 4, where
    // red starts, so both ends are red.
    EXPECT_EQ(m->getZoneColorIndex(zero, 4), 5);
    EXPECT_EQ(m->getZoneColorIndex(zero, 6), 5);
    EXPECT_EQ(m->getZoneColorIndex(zero, 5), 4);
    EXPECT_EQ(m->getZoneColorIndex(zero, 0), 9);
    EXPECT_EQ(m->getZoneColorIndex(zero, 10), 9);
    const auto pixels = drawLayer(*m->lampStrips[0]);
    // Reads the first column of lamp i in row 2 of a strip 44 pixels wide, clear of the gap column
    // and the edge rows, so that differences come from the colour alone.
    auto lamp = [&](int i) { return pixels[static_cast<std::size_t>(2 * 44 + 4 * i)]; };
    EXPECT_EQ(lamp(4), lamp(6));
    EXPECT_EQ(lamp(0), lamp(10));
    EXPECT_EQ(lamp(10), (std::array<int, 3>{255, 0, 0})) << "both ends red";
    EXPECT_NE(lamp(5), lamp(6));
}

TEST_F(CLevelMeterGeometryTest, ASingleLampKeepsOnlyZone1AndBuildsNoStrip) {
    ASSERT_NO_FATAL_FAILURE(openMeters({{R"(lamp-size="40" zone-yellow="5" zone-red="8")"}}));
    CLevelMeter* m = meters[0];
    ASSERT_NO_FATAL_FAILURE(paintZones(m));
    ASSERT_NO_FATAL_FAILURE(place(m, 30, 5));
    // A lamp of 40 pixels on a length of 30 still counts as one lamp. With a single lamp there is
    // no position along the range to blend by, so its colour is plain Zone1.
    ASSERT_EQ(m->lampCount, 1);
    ASSERT_EQ(m->zoneColors.count, 1);
    EXPECT_EQ(m->zoneColors[0].b, 1.0);
    EXPECT_EQ(m->lampStrips[0]->width, 0);
}

TEST_F(CLevelMeterGeometryTest, TheStripeRulersSpanTheStripeCentres) {
    struct Case {
        const char* attrs;
        double start, end, labelSize;
    };
    // Four stripes over 100 pixels are 25 wide: the first centre is 12.5, the last 100 - 12.5 =
    // 87.5. Without an explicit label size the label takes the stripe width less one, 24 here and
    // 99 for the one stripe of a minimal meter.
    const Case cases[] = {
        {"", 12.5, 87.5, 24},  // four stripes of 25 pixels
        {R"(ruler-label-size="11")", 12.5, 87.5, 11},
        {R"(is-minimal="1")", 50, 50, 99},
        {R"(is-half-lamp-margin="1" ruler-corr-freqs="win.second")", 1, 100, 24},
    };
    std::vector<MeterSpec> specs;
    for (const Case& c : cases) {
        specs.push_back({std::string(R"(lamp-size="4" is-vertical="1" ruler-channels="win.channels" )") + c.attrs, 4});
    }
    ASSERT_NO_FATAL_FAILURE(openMeters(specs, "", "", R"(<ui:ruler name="channels" hairline-lengths="0 0 0 0"/><ui:ruler name="second" hairline-lengths="0 0 0 0"/>)"));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.attrs);
        CLevelMeter* m = meters[i];
        ASSERT_NO_FATAL_FAILURE(place(m, 100, 60));
        // The four meters share the ruler win.channels, and the last one placed determines what it
        // holds. The values are therefore read from each meter's own fields.
        EXPECT_EQ(m->stripeRulerStart, c.start);
        EXPECT_EQ(m->stripeRulerEnd, c.end);
        EXPECT_EQ(m->stripeRulerLabelSize, c.labelSize);
        EXPECT_EQ(m->rulerCorrFreqs.find() != nullptr, std::string(c.attrs).find("corr") != std::string::npos);
        // Just one case names this second ruler, so its scale can be checked directly.
        if (CRuler* second = m->rulerCorrFreqs.find()) {
            EXPECT_TRUE(second->isFixedExtent);
            EXPECT_EQ(second->scale.start, c.start);
            EXPECT_EQ(second->scale.end, c.end);
            EXPECT_EQ(second->getAttrDouble("label-size"), c.labelSize);
        }
    }
}

// ---------------------------------------------------------------- frames

// Slots 0..5 get colours of their own, so an item's colour names its slot.
void paintSlots(CLevelMeter* m, std::vector<std::unique_ptr<CColor>>& owned) {
    // The meter's colour set keeps the objects it is given, and slotOf later finds a slot by
    // comparing pointers. The caller's vector must therefore live as long as the draw items are
    // inspected.
    CViewColorSet* colors = m->getColorSet();
    ASSERT_NE(colors, nullptr);
    for (std::int32_t i = 0; i < CLevelMeter::kSlotCount; ++i) {
        auto* color = new CColor;
        owned.emplace_back(color);
        color->buildLinearRamp(10 * (i + 1), 0, 0);
        colors->setSlotName(i, CString("RAW"));
        colors->setRawColor(i, color);
    }
    colors->markDirty();
}

std::string slotOf(CLevelMeter* m, const CColor* color) {
    static const char* const kNames[] = {"Peak", "PeakRed", "Threshold", "Zone1", "Zone2", "Zone3"};
    // Compares addresses, not colour values. A question mark means that the item's colour belongs
    // to none of the six slots, and it makes the expected text fail visibly.
    for (std::int32_t i = 0; i < CLevelMeter::kSlotCount; ++i)
        if (m->getColorSet()->getColor(i) == color) return kNames[i];
    return "?";
}

// "strip<v> [x y w h] @(x, y) opacity", "mask<v> @(x, y) <slot>" or
// "fill [x y w h] <slot>".
Names describeItems(CLevelMeter* m) {
    Names out;
    for (const CLevelMeterDrawItem& item : m->drawItems) {
        // A default stream prints six significant digits, so an opacity such as 0.2280725 appears
        // rounded. Expected texts must be written to that precision.
        std::ostringstream s;
        auto rect = [&] { s << "[" << item.rect.x << " " << item.rect.y << " " << item.rect.w << " " << item.rect.h << "]"; };
        // Strips are tested before the general layer case, since a strip has a layer too. The
        // digit after the word is the variant: 0 for the common stripe width, 1 for the wide one.
        if (item.layer == m->lampStrips[0] || item.layer == m->lampStrips[1]) {
            s << "strip" << (item.layer == m->lampStrips[1]) << " ";
            rect();
            s << " @(" << item.x << "," << item.y << ") " << item.opacity;
        } else if (item.layer) {
            s << "mask" << (item.layer == m->lampMasks[1]) << " @(" << item.x << "," << item.y << ") "
              << slotOf(m, item.color) << " " << item.opacity;
        } else {
            s << "fill ";
            rect();
            s << " " << slotOf(m, item.color);
        }
        // Strips and fills are clipped to a rectangle of their own, while a peak mask is placed by
        // its offset alone. The check runs for each item described, so tests that use this helper
        // cover the rule as well.
        EXPECT_EQ(item.usesSubArea, item.layer != m->lampMasks[0] && item.layer != m->lampMasks[1]) << s.str();
        out.push_back(s.str());
    }
    return out;
}

// One stripe of 4 lamps of 10 pixels over 40 x 10, values 0..39 on pixels 0..39.
TEST_F(CLevelMeterGeometryTest, TheDrawListLightsRunsOfLampsAndAddsPeakAndThreshold) {
    struct Case {
        const char* what;
        const char* attrs;
        bool fresh;
        double level, peak;
        Names items;
        double threshold = -1;  // none
    };
    // A lamp's opacity is 0.1 + 0.9 * coverage. Level 34 ends at (34 + 5) / 10 = 3.9, so lamps 0
    // to 2 are full and lamp 3 gets 0.1 + 0.9 * 0.9 = 0.91. Level 15 ends at 2.0: lamp 2 has
    // coverage 0 but stays an item of its own. The run at -10 is the half lamp before the centre
    // of lamp 0, at 0.55. A disabled meter multiplies these by 0.25.
    const Case cases[] = {
        // A channel without data (and no earlier one of its group) draws nothing.
        {"a channel without data", "", false, 20, 0, {}},
        {"minimal without data: every lamp dim", R"(is-minimal="1")", false, 20, 0, {"strip0 [-10 0 60 10] @(0,0) 0.1"}},
        {"a bar from 0 to 34 px", "", true, 34, 0,
         {"strip0 [-10 0 10 10] @(0,0) 0.55", "strip0 [0 0 30 10] @(0,0) 1", "strip0 [30 0 10 10] @(0,0) 0.91"}},
        {"a level at the centre of lamp 1", "", true, 15, 0,
         {"strip0 [-10 0 10 10] @(0,0) 0.55", "strip0 [0 0 20 10] @(0,0) 1", "strip0 [20 0 10 10] @(0,0) 0.1",
          "strip0 [30 0 10 10] @(0,0) 0.1"}},
        {"disabled: a quarter", R"(is-disabled="1")", true, 15, 0,
         {"strip0 [-10 0 10 10] @(0,0) 0.1375", "strip0 [0 0 20 10] @(0,0) 0.25", "strip0 [20 0 10 10] @(0,0) 0.025",
          "strip0 [30 0 10 10] @(0,0) 0.025"}},
        // A level of 0 sits on the first lamp's lower half.
        {"peak below red", R"(is-peak-shown="1" zone-red="30")", true, 0, 20,
         {"strip0 [-10 0 10 10] @(0,0) 0.55", "strip0 [0 0 10 10] @(0,0) 0.55", "strip0 [10 0 30 10] @(0,0) 0.1",
          "mask0 @(15,0) Peak 1"}},
        {"peak above red, kept inside at the end", R"(is-peak-shown="1" zone-red="30")", true, 0, 39,
         {"strip0 [-10 0 10 10] @(0,0) 0.55", "strip0 [0 0 10 10] @(0,0) 0.55", "strip0 [10 0 30 10] @(0,0) 0.1",
          "mask0 @(30,0) PeakRed 1"}},
        {"threshold line over the bar", R"(threshold-bridge="b")", true, 34, 0,
         {"strip0 [-10 0 10 10] @(0,0) 0.55", "strip0 [0 0 30 10] @(0,0) 1", "strip0 [30 0 10 10] @(0,0) 0.91",
          "fill [9 0 2 10] Threshold"},
         10},
        {"minimal: the combined level and peak", R"(is-minimal="1" is-peak-shown="1" zone-red="30")", true, 34, 20,
         {"strip0 [-10 0 10 10] @(0,0) 0.55", "strip0 [0 0 30 10] @(0,0) 1", "strip0 [30 0 10 10] @(0,0) 0.91",
          "mask0 @(15,0) Peak 1"}},
        // Inverted: the bar grows from the right end (the maximum) to 34, lamp 0 at the right.
        {"inverted", R"(is-inverted="1")", true, 34, 0,
         {"strip0 [40 0 10 10] @(0,0) 0.55", "strip0 [30 0 10 10] @(0,0) 1", "strip0 [20 0 10 10] @(0,0) 0.1",
          "strip0 [0 0 20 10] @(0,0) 0.1"}},
    };
    std::vector<MeterSpec> specs;
    for (const Case& c : cases) specs.push_back({std::string(R"(lamp-size="10" )") + c.attrs, 1, R"(min="0" max="39")"});
    ASSERT_NO_FATAL_FAILURE(openMeters(specs));
    std::vector<std::unique_ptr<CColor>> colors;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        CLevelMeter* m = meters[i];
        ASSERT_NO_FATAL_FAILURE(paintSlots(m, colors));
        ASSERT_NO_FATAL_FAILURE(place(m, 40, 10));
        // A peak marker is centred on its value: 20 gives x = 20 - 5 = 15. For 39 it would start
        // at 34 and stick out, so it is held at 40 - 10 = 30. The threshold line is two pixels
        // wide around its value, 9 and 10 for a threshold of 10.
        ASSERT_EQ(m->lampCount, 4);
        CLevelMeterListener* l = m->listeners[0];
        l->channelLive[0] = c.fresh;
        l->channelLevelDb[0] = c.level;
        l->channelPeakDb[0] = c.peak;
        // A minimal meter reads the combined values, the others read their channel arrays. The
        // other meters get -300 here, so a bar drawn from the wrong source would show up as a
        // missing level.
        m->sumValue = m->minimal ? c.level : -300.0;
        m->sumPeak = m->minimal ? c.peak : -300.0;
        // Looking up a missing key creates the entry, and a created threshold gets drawn. The
        // lookup must therefore be skipped in the cases without one.
        if (c.threshold >= 0) m->thresholds.findOrInsert(0)->value = c.threshold;
        // Called directly instead of through prepare, so just the list is built and no blit
        // records or sub-areas are involved.
        m->buildDrawItems();
        EXPECT_EQ(describeItems(m), c.items);
    }
}

TEST_F(CLevelMeterGeometryTest, AChannelWithoutDataShowsAnEarlierChannelOfItsGroupOrOnlyItsThreshold) {
    ASSERT_NO_FATAL_FAILURE(openMeters({{R"(lamp-size="10" threshold-bridge="b")", 3, R"(min="0" max="39")"}}));
    CLevelMeter* m = meters[0];
    std::vector<std::unique_ptr<CColor>> colors;
    ASSERT_NO_FATAL_FAILURE(paintSlots(m, colors));
    ASSERT_NO_FATAL_FAILURE(place(m, 40, 30));
    CLevelMeterListener* l = m->listeners[0];
    // The groups are replaced by 0, 0, 1. Channel 1 shares its group with channel 0, which has
    // data, while channel 2 is alone in its group and has nothing to borrow.
    l->groupPerChannel.clear();
    for (std::int32_t group : {0, 0, 1}) l->groupPerChannel.append(group);
    l->channelLive[0] = 1;
    l->channelLevelDb[0] = 34;
    m->thresholds.findOrInsert(2)->value = 10;
    m->buildDrawItems();
    // Three stripes of 10 pixels lie at y = 0, 10 and 20. A strip rectangle starts at its stripe's
    // y but keeps the view's height of 30, whereas the threshold fill is exactly one stripe high.
    EXPECT_EQ(describeItems(m), (Names{"strip0 [-10 0 10 30] @(0,0) 0.55", "strip0 [0 0 30 30] @(0,0) 1",
                                       "strip0 [30 0 10 30] @(0,0) 0.91",  // channel 0
                                       "strip0 [-10 10 10 30] @(0,10) 0.55", "strip0 [0 10 30 30] @(0,10) 1",
                                       "strip0 [30 10 10 30] @(0,10) 0.91",  // channel 1 shows channel 0
                                       "fill [9 20 2 10] Threshold"}));   // channel 2: another group
}

TEST_F(CLevelMeterGeometryTest, DensitiesGrowWhereTheLevelWasAndDecayByTheTimeBetweenUpdates) {
    ASSERT_NO_FATAL_FAILURE(openMeters({{R"(lamp-size="10" is-density-mode="1")", 1, R"(min="0" max="39")"},
                                        {R"(lamp-size="7" is-density-mode="1" is-minimal="1")", 1, R"(min="0" max="39")"}}));
    CLevelMeter* m = meters[0];
    ASSERT_NO_FATAL_FAILURE(place(m, 40, 10));
    CLevelMeterListener* l = m->listeners[0];
    l->channelLive[0] = 1;
    l->channelLevelDb[0] = 34;
    m->onChannelValue(0, 0, 1.0);
    m->onChannelValue(0, 0, 1.5);  // the first time between updates is known only now
    // Moving from 34 to 14 marks the stretch between the two levels. Its lower end (14 - 5) / 10 =
    // 0.9 leaves 0.1 of lamp 0, and its upper end 3.9 covers 0.9 of lamp 3. Times 4.5 this gives
    // 0.45, 4.5, 4.5 and 4.05. Nothing from the first two reports is left in these sums.
    l->channelLevelDb[0] = 14;
    m->onChannelValue(0, 0, 2.0);  // 0.5 s at peak time 1: 4.5 per lamp swept, 14 to 34
    ASSERT_EQ(m->densities.count, 1);
    const std::vector<double> swept{0.45, 4.5, 4.5, 4.05};
    ASSERT_EQ(m->densities[0]->count, 4);
    for (std::int32_t i = 0; i < 4; ++i) EXPECT_NEAR((*m->densities[0])[i], swept[i], 1e-12) << i;
    // A channel without data adds nothing, so this report isolates the decay.
    l->channelLive[0] = 0;
    m->onChannelValue(0, 0, 2.5);
    for (std::int32_t i = 0; i < 4; ++i)
        EXPECT_NEAR((*m->densities[0])[i], swept[i] * std::pow(10.0, -0.5), 1e-12) << "x 10^-0.5 after 0.5 s";

    l->channelLive[0] = 1;
    m->buildDrawItems();
    // Densities become opacities by the same 0.1 + 0.9 * d, with d capped at 1. Lamp 0 has 0.45 *
    // 10^-0.5 = 0.1423, which gives 0.228072. The other three are above 1 and merge into one run
    // at full opacity.
    EXPECT_EQ(describeItems(m), (Names{"strip0 [-10 0 10 10] @(0,0) 0.1", "strip0 [0 0 10 10] @(0,0) 0.228072",
                                       "strip0 [10 0 30 10] @(0,0) 1", "strip0 [40 0 10 10] @(0,0) 0.1"}));

    // A channel report at -1 drops everything.
    m->onChannelValue(0, -1, 0.0);
    EXPECT_EQ(m->densities.count, 0);
    EXPECT_EQ(m->lastTimes.count, 0);

    // The cut last lamp of the second meter is never drawn (here every lamp dim: no data).
    CLevelMeter* cut = meters[1];
    ASSERT_NO_FATAL_FAILURE(place(cut, 100, 10));
    // Lamps of 7 over 100 pixels leave 2 pixels for the fifteenth. The drawn run ends at 14 * 7 =
    // 98.
    ASSERT_EQ(cut->partialLamp, 2);
    cut->buildDrawItems();
    EXPECT_EQ(describeItems(cut), (Names{"strip0 [0 0 98 10] @(0,0) 0.1"}));
}

TEST_F(CLevelMeterGeometryTest, ATimeOfItsOwnStartsAChannelAndABadPeakTimeIsAMillisecond) {
    ASSERT_NO_FATAL_FAILURE(openMeters({{R"(lamp-size="10" is-density-mode="1")", 2}}));
    CLevelMeter* m = meters[0];
    auto* shared = dynamic_cast<CWindowSharedData*>(object("ui.window-shared-data"));
    ASSERT_NE(shared, nullptr);
    shared->uiTime = 5.0;
    // A negative time means that the report has none, and the shared ui time of 5.0 is taken
    // instead. Reporting channel 1 first also grows the arrays to two entries, so channel order
    // does not matter.
    m->updateChannelTime(1, -1.0);  // no time of its own: the frame's
    ASSERT_EQ(m->lastTimes.count, 2);
    EXPECT_EQ(m->lastTimes[1], 5.0);
    EXPECT_EQ(m->timeDeltas[1], 0.0) << "a new channel has no time between updates yet";
    // Now there is an earlier time to compare with: 5.25 - 5.0 = 0.25. The times are chosen to be
    // exact in binary, so plain equality works.
    m->updateChannelTime(1, 5.25);
    EXPECT_EQ(m->timeDeltas[1], 0.25);
}

TEST_F(CLevelMeterGeometryTest, APeakTimeThatIsNoPositiveNumberCountsAsAMillisecond) {
    ASSERT_NO_FATAL_FAILURE(openMeters({{R"(lamp-size="10")", 1, R"(min="0" max="10")",
                                         R"(<ui:ui-param name="ui-param-peaktime" is-simple-attr="1" )"
                                         R"(simple-min-value="-5" simple-max-value="10"/>)"}}));
    CLevelMeter* m = meters[0];
    ASSERT_NE(m->peakTimeParam, nullptr);
    // The parameter's range reaches down to -5, so -2 is a valid value for it and the replacement
    // by 0.001 has to come from the meter. The last entry, 3, shows that a normal value is taken
    // again after the bad ones.
    for (const auto& [text, seconds] : std::vector<std::pair<const char*, double>>{{"0.5", 0.5}, {"0", 0.001}, {"-2", 0.001}, {"3", 3.0}}) {
        ASSERT_EQ(test::takeMessage(m->peakTimeParam->setAttribute("shared-attribute-value", text, true)), "");
        EXPECT_EQ(m->peakTime, seconds) << text;
    }
}

// A knob that writes down the mouse events it gets and the meter's flags.
class CRecordingKnob : public CKnob {
public:
    static CObject* create() { return new CRecordingKnob; }
    // Only the view's own set-up: no ui-param, no controller.
    CError* init() override { return CView::init(); }
    CError* initChilds() override { return CView::initChilds(); }
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override {
        return CView::handleViewAreaUpdate(total, clip);
    }
    // Returning nullptr from the handlers reports success, so the meter's forwarding is not
    // stopped by an error.
    CError* onMouseEnter() override { return note("enter"); }
    CError* onMouseMove(CAttrMap& args) override { return note("move", &args); }
    CError* onMousePress(CAttrMap& args) override { return note("press", &args); }
    CError* onMouseRelease(CAttrMap& args) override { return note("release", &args); }
    CError* note(const char* event, CAttrMap* args = nullptr) {
        std::string line = event;
        if (args) {
            // A flag that is not in the record is written as -1, which tells it apart from one
            // sent as 0. One line thus shows both which flags came and what they held.
            for (const char* flag : {"is-from-level-meter", "is-level-meter-vertical", "is-level-meter-inverse"})
                line += " " + std::to_string(args->getInt(flag, -1));
        }
        log.push_back(line);
        return nullptr;
    }
    Names log;
};

TEST_F(CLevelMeterGeometryTest, WithAThresholdADragReachesTheKnobAndTheReleasePutsThePointerOnTheLine) {
    // The document opened below names these two tags, so their creators must be registered before
    // it is loaded. The knob keeps the handler table of CKnob, and its overrides are reached
    // through virtual calls.
    test::registerCreator("test:drag-window", &test::CDragTestWindow::create, &test::CDragTestWindow::initHandlerTable);
    test::registerCreator("test:recording-knob", &CRecordingKnob::create, &CKnob::initHandlerTable);
    ASSERT_NO_FATAL_FAILURE(
        openMeters({{R"(lamp-size="10" is-vertical="1" is-threshold-inverse="1" target-knob="win.k")", 1,
                     R"(min="0" max="39")"}},
                   "", R"(window=".window")",
                   R"(<test:drag-window name="window"/><test:view name="k"><test:recording-knob name="knob-base"/></test:view>)"));
    CLevelMeter* m = meters[0];
    auto* knob = dynamic_cast<CRecordingKnob*>(object("win.k.knob-base"));
    ASSERT_NE(knob, nullptr);
    ASSERT_NO_FATAL_FAILURE(place(m, 10, 40));
    auto* shared = dynamic_cast<CWindowSharedData*>(object("ui.window-shared-data"));
    ASSERT_NE(shared, nullptr);
    // The pointer starts at the same place as the events sent below, so a later difference can
    // come only from the meter moving it.
    shared->hidInfo.pointer = shared->hidInfo.currentPointer = {3, 7};
    // Builds a fresh record for each event, so flags that the meter may add to one event cannot
    // carry over to the next.
    auto run = [&](const char* event) {
        CAttrMap args;
        args.setDouble("x", 3);
        args.setDouble("y", 7);
        return test::takeMessage(m->runEvent(event, args));
    };

    for (const char* event : {"mouse-press", "mouse-move", "mouse-release"}) EXPECT_EQ(run(event), "") << event;
    EXPECT_TRUE(knob->log.empty()) << "without a threshold the meter keeps its input";

    // Two things turn the press into a threshold drag: a stored threshold and the index of the
    // current one.
    m->thresholds.findOrInsert(0)->value = 10;
    m->currentThresholdIndex = 0;
    for (const char* event : {"mouse-press", "mouse-move", "mouse-release"}) EXPECT_EQ(run(event), "") << event;
    // The inverse flag comes with the move and is absent from the press, and the release carries
    // no flags. The drag arrives without an enter event.
    EXPECT_EQ(knob->log, (Names{"press 1 1 -1", "move 1 1 1", "release -1 -1 -1"}));
    // 10 of 0..39 on a meter filling upwards over 40 pixels: row 29.
    EXPECT_EQ(shared->hidInfo.pointer.x, 3.0);
    // Value 0 lies on the bottom row 39 and value 39 on row 0, so 10 lies on 39 - 10 = 29. The
    // column stays the 3 it was.
    EXPECT_EQ(shared->hidInfo.pointer.y, 29.0);

    // A press and release without a move leaves the pointer where it is.
    shared->hidInfo.pointer = shared->hidInfo.currentPointer = {3, 7};
    // The threshold is still set, so what differs from the drag above is just the missing move.
    EXPECT_EQ(run("mouse-press"), "");
    EXPECT_EQ(run("mouse-release"), "");
    EXPECT_EQ(shared->hidInfo.pointer.y, 7.0);
}

TEST_F(CLevelMeterGeometryTest, TheLampRangeCoversTheLampsBetweenTwoLevels) {
    ASSERT_NO_FATAL_FAILURE(openMeters({{R"(lamp-size="10")", 1, R"(min="0" max="39")"},
                                        {R"(lamp-size="10" is-flat="1")", 1, R"(min="0" max="39")"}}));
    ASSERT_NO_FATAL_FAILURE(place(meters[0], 40, 10));
    CLevelMeter::LampRange r;
    // With a half-lamp shift the lower end is (0 - 5) / 10 = -0.5, half of lamp -1, and the upper
    // end (34 + 5) / 10 = 3.9, lamp 3 at 0.9. The return value says whether the levels could be
    // mapped, and `r` is meaningful just when it is true.
    ASSERT_TRUE(meters[0]->getLampRange(34, 0, r));
    // Lamps 0 to 2 fully lit, lamp 3 at 0.9; lamp -1 is the half below lamp 0's centre.
    EXPECT_EQ(r.first, -1);
    EXPECT_NEAR(r.firstCoverage, 0.5, 1e-12);
    EXPECT_EQ(r.last, 3);
    EXPECT_NEAR(r.lastCoverage, 0.9, 1e-12);
    // Flat: one lamp per pixel, no half-lamp shift.
    ASSERT_NO_FATAL_FAILURE(place(meters[1], 40, 10));
    // The flat meter ignores its lamp size of 10 and counts pixels: 34.5 + 1 = 35.5 is lamp 35
    // with half coverage.
    ASSERT_TRUE(meters[1]->getLampRange(34.5, 10, r));
    EXPECT_EQ(r.first, 10);
    EXPECT_EQ(r.last, 35);
    EXPECT_NEAR(r.lastCoverage, 0.5, 1e-12);
}

TEST_F(CLevelMeterGeometryTest, PrepareBuildsTheListWithItsBlitsAndSubAreasOnlyWithARange) {
    ASSERT_NO_FATAL_FAILURE(openMeters({{R"(lamp-size="10" is-peak-shown="1" threshold-bridge="b")", 1, R"(min="0" max="39")"},
                                        {R"(lamp-size="10")", 1, R"(min="5" max="5")"}}));
    CLevelMeter* m = meters[0];
    ASSERT_NO_FATAL_FAILURE(paintZones(m));
    ASSERT_NO_FATAL_FAILURE(place(m, 40, 10));
    CLevelMeterListener* l = m->listeners[0];
    l->channelLive[0] = 1;
    l->channelLevelDb[0] = 34;
    l->channelPeakDb[0] = 20;
    m->thresholds.findOrInsert(0)->value = 10;
    ASSERT_TRUE(m->prepare());
    ASSERT_EQ(m->drawItems.count, 5);  // three runs, the peak marker, the threshold line
    // A plain fill such as the threshold line has no layer and gets no blit record, and the items
    // with a layer must have one.
    for (const CLevelMeterDrawItem& item : m->drawItems) EXPECT_EQ(item.layer != nullptr, item.blit != nullptr);
    // The id list runs parallel to the draw items, so an item and its sub-area are found by the
    // same index.
    EXPECT_EQ(m->subAreaIds.count, 5) << "the peak marker uses the view's whole area, but keeps its index";
    const std::int32_t areas = m->subAreaCount();
    // The list has five items again, but index 3 changes from peak marker to fourth run and index
    // 4 from threshold line to peak marker. The stored sub-areas must serve the new roles without
    // the count growing.
    l->channelLevelDb[0] = 15;  // four runs
    m->thresholds.erase(0);
    ASSERT_TRUE(m->prepare());
    EXPECT_EQ(m->subAreaCount(), areas) << "sub-areas are reused, never removed";

    // A palette change recolours the strips at the next frame.
    zones[2]->buildLinearRamp(0, 255, 0);
    CViewColorSet* root = m->getColorSet()->rootColors;
    ASSERT_NE(root, nullptr);
    root->markDirty();
    root->resolve();
    ASSERT_TRUE(m->prepare());
    EXPECT_EQ(m->zoneColors[3].g, 1.0) << "the top lamp takes the new red";

    // With minimum and maximum both 5 a level has no position on the scale, so prepare reports
    // that there is nothing to draw and leaves the list empty.
    EXPECT_FALSE(meters[1]->prepare()) << "an empty range draws nothing";
    EXPECT_EQ(meters[1]->drawItems.count, 0);
}

// Items keep their blit records between frames; a record must be bound
// again whenever its item's opacity, its strip or its colour changed, or
// the frame draws the last frame's brightness or a freed ramp.
TEST_F(CLevelMeterGeometryTest, KeptBlitRecordsFollowOpacityStripsAndColour) {
    ASSERT_NO_FATAL_FAILURE(openMeters({{R"(lamp-size="10" is-peak-shown="1")", 1, R"(min="0" max="39")"}}));
    CLevelMeter* m = meters[0];
    ASSERT_NO_FATAL_FAILURE(paintZones(m));
    ASSERT_NO_FATAL_FAILURE(place(m, 40, 10));
    CLevelMeterListener* l = m->listeners[0];
    l->channelLive[0] = 1;
    l->channelPeakDb[0] = 20;
    // Every record as a freshly bound one of the same item.
    auto expectFresh = [m](const char* step) {
        SCOPED_TRACE(step);
        CViewColorSet* colors = m->getColorSet();
        ASSERT_GT(m->drawItems.count, 0);
        for (const CLevelMeterDrawItem& item : m->drawItems) {
            if (!item.layer) continue;
            ASSERT_NE(item.blit, nullptr);
            // While the meter is disabled the set's disabled colour replaces the item's own, so
            // the expected ramp has to be chosen in the same way.
            const CColor* color = m->isEffectivelyDisabled() && colors ? colors->disabledColor : item.color;
            if (!color) continue;
            CLayerBlit fresh;
            // The bound opacity is the product of the item's and the view's. A change in either
            // must lead to a new binding.
            fresh.prepare(*item.layer, *color, false, item.opacity * m->getEffectiveDrawOpacity());
            EXPECT_EQ(item.blit->alpha, fresh.alpha);
            EXPECT_EQ(item.blit->ramp, fresh.ramp);
            EXPECT_EQ(item.blit->layer, fresh.layer);
            EXPECT_EQ(item.blit->width, fresh.width);
            EXPECT_EQ(item.blit->height, fresh.height);
        }
    };
    // From 34 to 34.5 the list keeps its shape and just lamp 3 changes, from 0.91 to 0.1 + 0.9 *
    // 0.95 = 0.955, which a check of the item count would miss. At 15 there are four runs, so the
    // later items move to other indices.
    const double levels[] = {34, 34.5, 15, 15};  // same, the last lamp dimmer, runs shifted, same
    for (const double level : levels) {
        l->channelLevelDb[0] = level;
        ASSERT_TRUE(m->prepare());
        m->getWindowSharedData()->prepareImageLayers(0);
        expectFresh(("level " + std::to_string(level)).c_str());
    }
    // Wider: the strips are made again at another length.
    m->getArea()->totalRect = {0, 0, 60, 10};
    ASSERT_EQ(test::takeMessage(m->handleViewAreaUpdate(m->getArea()->totalRect, {0, 0, 60, 30})), "");
    ASSERT_TRUE(m->prepare());
    expectFresh("wider");
    m->setEffectivelyDisabled(true);
    ASSERT_TRUE(m->prepare());
    expectFresh("disabled");
}

// The meter keeps its links' targets and its items' sub-areas between
// frames; a frame must still follow a link whose path was changed, a
// target that left the tree under an unchanged path, and a view that moved.
TEST_F(CLevelMeterGeometryTest, EachFrameFollowsChangedLinksRemovedTargetsAndAMovedView) {
    ASSERT_NO_FATAL_FAILURE(openMeters({{R"(lamp-size="10")", 1, R"(min="0" max="39")"},
                                        {R"(lamp-size="10")", 1, R"(min="0" max="79")"}}));
    CLevelMeter* m = meters[0];
    ASSERT_NO_FATAL_FAILURE(place(m, 40, 10));
    // The second meter is placed just so that its ruler scale1 gets an extent and the range 0 to
    // 79. The first meter is pointed at that ruler later.
    ASSERT_NO_FATAL_FAILURE(place(meters[1], 40, 10));
    CLevelMeterListener* l = m->listeners[0];
    l->channelLive[0] = 1;
    l->channelLevelDb[0] = 34;
    // The window rectangles of the items' sub-areas.
    auto subAreas = [m] {
        std::vector<std::array<std::int32_t, 4>> out;
        for (std::int32_t i = 0; i < m->drawItems.count; ++i) {
            if (!m->drawItems[i].usesSubArea) continue;
            // Ids are looked up by the item's own index. Items that do not use a sub-area are
            // skipped, as their entry carries no rectangle of interest.
            const CRect& r = m->getSubArea(m->subAreaIds[i])->raw;
            out.push_back({r.x, r.y, r.w, r.h});
        }
        return out;
    };
    ASSERT_TRUE(m->prepare());
    const auto onScale0 = subAreas();
    ASSERT_FALSE(onScale0.empty());

    // On the scale of 0 to 79 over the same 40 pixels, level 34 falls near pixel 34 * 39 / 79 =
    // 16.8 instead of 34, so the runs must differ.
    ASSERT_EQ(test::takeMessage(m->setAttribute("ruler-scale", "win.scale1", true)), "");
    ASSERT_TRUE(m->prepare());
    EXPECT_NE(subAreas(), onScale0) << "the level maps through the twice as long scale of the new ruler";

    // The size stays 40 by 10 and the first ruler is linked again, so the level maps as at the
    // start. What remains is a shift by 5 and 7, which the sub-areas must follow although the draw
    // items themselves are the same.
    m->getArea()->totalRect = {5, 7, 40, 10};
    ASSERT_EQ(test::takeMessage(m->handleViewAreaUpdate(m->getArea()->totalRect, {0, 0, 60, 30})), "");
    ASSERT_EQ(test::takeMessage(m->setAttribute("ruler-scale", "win.scale0", true)), "");
    ASSERT_TRUE(m->prepare());
    auto moved = onScale0;
    for (auto& r : moved) {
        r[0] += 5;
        r[1] += 7;
    }
    EXPECT_EQ(subAreas(), moved) << "the sub-areas move with the view";

    // The link still holds the path of the released ruler. The meter must notice that the target
    // is gone and not use a pointer kept from the last frame.
    object("win.scale0")->release();
    // A lost ruler and a lost range differ: without the ruler prepare still succeeds with an empty
    // list, without the range it returns false.
    ASSERT_TRUE(m->prepare());
    EXPECT_EQ(m->drawItems.count, 0) << "no level without the ruler that the unchanged path named";

    ASSERT_EQ(test::takeMessage(m->setAttribute("min-max", "range9", true)), "");
    EXPECT_FALSE(m->prepare()) << "the range link names nothing now";
}

TEST_F(CLevelMeterGeometryTest, WithoutItsScaleRulerOrItsRangeTheMeterDrawsNoLevels) {
    ASSERT_NO_FATAL_FAILURE(openMeters({{R"(lamp-size="10" is-peak-shown="1" threshold-bridge="b")", 1, R"(min="0" max="39")"}}));
    CLevelMeter* m = meters[0];
    ASSERT_NO_FATAL_FAILURE(place(m, 40, 10));
    CLevelMeterListener* l = m->listeners[0];
    l->channelLive[0] = 1;
    l->channelLevelDb[0] = 34;
    l->channelPeakDb[0] = 20;
    m->thresholds.findOrInsert(0)->value = 10;
    // The level, the peak and the threshold are all set, so an empty list can come only from the
    // missing ruler.
    m->rulerScale.unbind();
    CLevelMeter::LampRange r;
    EXPECT_FALSE(m->getLampRange(34, 0, r));
    m->buildDrawItems();
    EXPECT_EQ(m->drawItems.count, 0) << "no bar, no peak marker, no threshold line without the value mapping";
    m->minMax.unbind();
    EXPECT_FALSE(m->prepare());
    EXPECT_FALSE(m->hasRange);
}

TEST_F(CLevelMeterGeometryTest, AMultibandDisplayShowsBandsInDbAndABandWithoutDataTheFirstBandWithData) {
    ASSERT_NO_FATAL_FAILURE(openMeters({{R"(lamp-size="10" is-multiband-display="1" is-peak-shown="1" zone-red="30")", 1,
                                         R"(min="0" max="39")"}}));
    CLevelMeter* m = meters[0];
    CLevelMeterListener* l = m->listeners[0];
    // The bands must exist before place, which makes one stripe per band in this display: two of
    // 10 pixels each.
    l->setBandCount(2, true);
    std::vector<std::unique_ptr<CColor>> colors;
    ASSERT_NO_FATAL_FAILURE(paintSlots(m, colors));
    ASSERT_NO_FATAL_FAILURE(place(m, 40, 20));
    ASSERT_EQ(m->stripeCount, 2);
    l->bandLive[0] = 1;
    // Band levels are linear amplitudes and are shown as 20 * log10(a). So 10^(34 / 20), about
    // 50.1, is 34 dB, and a peak of 100 is 40 dB, just beyond the range's end at 39.
    l->bandLevel[0] = std::pow(10.0, 34.0 / 20.0);  // 34 dB
    l->bandPeak[0] = 100.0;                          // 40 dB: kept inside, red
    // Band 1 has no data, so its stripe repeats band 0 with bar and peak, 10 pixels lower.
    l->bandLive[1] = 0;
    m->buildDrawItems();
    EXPECT_EQ(describeItems(m), (Names{"strip0 [-10 0 10 20] @(0,0) 0.55", "strip0 [0 0 30 20] @(0,0) 1",
                                       "strip0 [30 0 10 20] @(0,0) 0.91", "mask0 @(30,0) PeakRed 1",
                                       "strip0 [-10 10 10 20] @(0,10) 0.55", "strip0 [0 10 30 20] @(0,10) 1",
                                       "strip0 [30 10 10 20] @(0,10) 0.91", "mask0 @(30,10) PeakRed 1"}));
}

// The band reports of a multiband density display, fed the same levels as
// dB (converted from linear amplitudes) and as raw numbers.
TEST_F(CLevelMeterGeometryTest, AMultibandDensityDisplayAccumulatesEachBandFromItsOwnReports) {
    struct Case {
        const char* attrs;
        double high, low;  // band 0's value: 34 dB, then 14 dB
    };
    const Case cases[] = {
        {R"(lamp-size="10" is-density-mode="1" is-multiband-display="1")", std::pow(10.0, 34.0 / 20.0),
         std::pow(10.0, 14.0 / 20.0)},
        {R"(lamp-size="10" is-density-mode="1" is-multiband-display="1" is-raw-data="1")", 34, 14},
    };
    std::vector<MeterSpec> specs;
    for (const Case& c : cases) specs.push_back({c.attrs, 1, R"(min="0" max="39")"});
    // The extra meter shows channels, not bands. It is used after the loop to check that band
    // reports are ignored there.
    specs.push_back({R"(lamp-size="10" is-density-mode="1")", 1, R"(min="0" max="39")"});
    ASSERT_NO_FATAL_FAILURE(openMeters(specs));
    const std::vector<double> swept{0.45, 4.5, 4.5, 4.05};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.attrs);
        CLevelMeter* m = meters[i];
        CLevelMeterListener* l = m->listeners[0];
        l->setBandCount(2, true);
        ASSERT_NO_FATAL_FAILURE(place(m, 40, 20));
        ASSERT_EQ(m->stripeCount, 2);
        l->channelLive[0] = 1;
        l->channelLevelDb[0] = 34;
        // The channel is live with a valid level, so the empty densities below show that the
        // report was ignored for the kind of display and not for want of data.
        m->onChannelValue(0, 0, 1.0);
        EXPECT_EQ(m->densities.count, 0) << "channel reports do not feed a multiband display";
        EXPECT_EQ(m->lastTimes.count, 0);

        l->bandLive[0] = 1;
        l->bandLevel[0] = c.high;
        // Band 1 is not live but has a high level, so a meter that looked at the level without the
        // live mark would build up densities here.
        l->bandLive[1] = 0;
        l->bandLevel[1] = c.high;
        // Two reports are needed before a time between updates is known. The third, with the lower
        // level, then produces the sweep from 14 to 34.
        for (const double t : {1.0, 1.5}) {
            m->onBandValue(0, 0, t);
            m->onBandValue(0, 1, t);
        }
        l->bandLevel[0] = c.low;
        m->onBandValue(0, 0, 2.0);  // 0.5 s at peak time 1: 4.5 per lamp swept, 14 to 34
        m->onBandValue(0, 1, 2.0);
        ASSERT_EQ(m->densities.count, 2);
        ASSERT_EQ(m->densities[0]->count, 4);
        ASSERT_EQ(m->densities[1]->count, 4);
        for (std::int32_t k = 0; k < 4; ++k) {
            EXPECT_NEAR((*m->densities[0])[k], swept[k], 1e-12) << k;
            EXPECT_EQ((*m->densities[1])[k], 0.0) << "a band without data only decays";
        }
        // Time is kept for a band without data too, so its densities can decay at the right rate.
        EXPECT_EQ(m->timeDeltas[1], 0.5);

        // A band beyond the listener's bands is silent and not fresh.
        m->onBandValue(0, 3, 2.0);
        // The listener has two bands, so band 3 is out of its range. The arrays still grow to four
        // entries, and the new ones stay at zero instead of reading past the listener's data.
        m->onBandValue(0, 3, 2.5);
        ASSERT_EQ(m->densities.count, 4);
        for (std::int32_t k = 0; k < 4; ++k) EXPECT_EQ((*m->densities[3])[k], 0.0) << k;
        EXPECT_EQ(m->previousValues.count, 1) << "only band 0 ever had a level";

        // Band 1 has no data: its stripe shows band 0's densities.
        m->buildDrawItems();
        // Lamp 0 has a density of 0.45, giving 0.1 + 0.9 * 0.45 = 0.505, and the lamps above
        // exceed 1 and are drawn at full opacity.
        EXPECT_EQ(describeItems(m),
                  (Names{"strip0 [-10 0 10 20] @(0,0) 0.1", "strip0 [0 0 10 20] @(0,0) 0.505", "strip0 [10 0 30 20] @(0,0) 1",
                         "strip0 [40 0 10 20] @(0,0) 0.1", "strip0 [-10 10 10 20] @(0,10) 0.1",
                         "strip0 [0 10 10 20] @(0,10) 0.505", "strip0 [10 10 30 20] @(0,10) 1",
                         "strip0 [40 10 10 20] @(0,10) 0.1"}));

        // A band report at -1 drops everything.
        m->onBandValue(0, -1, 0.0);
        EXPECT_EQ(m->densities.count, 0);
        EXPECT_EQ(m->lastTimes.count, 0);
        EXPECT_EQ(m->timeDeltas.count, 0);
        EXPECT_EQ(m->previousValues.count, 0);
    }
    CLevelMeter* channels = meters.back();
    ASSERT_NO_FATAL_FAILURE(place(channels, 40, 10));
    channels->onBandValue(0, 0, 1.0);
    EXPECT_EQ(channels->densities.count, 0) << "band reports do not feed a channel meter";
    EXPECT_EQ(channels->lastTimes.count, 0);
}

TEST_F(CLevelMeterGeometryTest, HandlersRebuildOnAChangeOfFlatOrRangeAndHideTheChannelRuler) {
    ASSERT_NO_FATAL_FAILURE(openMeters({{R"(lamp-size="10" is-flat="1" is-density-mode="1" ruler-channels="win.channels")", 1,
                                         R"(min="0" max="39")"}},
                                       "", "", R"(<ui:ruler name="channels" hairline-lengths="0 0 0 0"/>)"));
    CLevelMeter* m = meters[0];
    EXPECT_TRUE(m->flat) << "the document's value reaches its handler after init";
    ASSERT_NO_FATAL_FAILURE(place(m, 40, 10));
    // Called just to create one density entry, so that the checks below can see whether an
    // attribute change clears it.
    m->accumulateDensity(0, false, -300.0);
    ASSERT_EQ(m->densities.count, 1);
    // The flag is cleared by hand, so that a later true can come only from the attribute under
    // test.
    m->layoutChanged = false;
    ASSERT_EQ(test::takeMessage(m->setAttribute("is-flat", "1", true)), "");
    EXPECT_FALSE(m->layoutChanged) << "the same value changes nothing";
    EXPECT_EQ(m->densities.count, 1);
    // A flat meter has one lamp per pixel and this one otherwise has four of 10 pixels. Densities
    // are stored per lamp, so the old ones would not fit the new grid.
    ASSERT_EQ(test::takeMessage(m->setAttribute("is-flat", "0", true)), "");
    EXPECT_TRUE(m->layoutChanged);
    EXPECT_EQ(m->densities.count, 0) << "the densities start again";

    auto* range = dynamic_cast<CMinMax*>(object("range0"));
    ASSERT_NE(range, nullptr);
    // The range object is changed directly, which tells no one. The event is what makes the meter
    // read it again: 79 - 0 = 79.
    range->max = 79;
    ASSERT_EQ(test::takeMessage(m->runEvent("min-max-update")), "");
    EXPECT_EQ(m->span, 79.0);

    CAttrMap args;
    // The meter passes the flag on to the ruler that its ruler-channels link names, so the result
    // is read from the ruler and not from the meter.
    args.setInt("is-hidden", 1);
    ASSERT_EQ(test::takeMessage(m->runEvent("show-ruler-channels", args)), "");
    EXPECT_EQ(object("win.channels")->getAttrInt("is-hidden"), 1);
}

}  // namespace
}  // namespace qor
