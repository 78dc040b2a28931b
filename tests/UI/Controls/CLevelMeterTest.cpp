#include "UI/Controls/CLevelMeter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Audio/ParamTestSupport.h"
#include "Core/CAttrMap.h"
#include "Core/CHandlerTable.h"
#include "Other/CImageLayerData.h"
#include "UI/Controls/ConstructionTestSupport.h"
#include "UI/Controls/LevelMeterTestSupport.h"

namespace qor {
namespace {

using Names = std::vector<std::string>;

// Every handler of the meter writes its name down and fails.
class CFailingLevelMeter : public CLevelMeter, public test::CHandlerCalls {
public:
    static CObject* create() { return new CFailingLevelMeter; }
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
    Names out;
    for (const auto& node : table.attrHandlers)
        if (!base.findAttrHandler(node.key)) out.push_back(test::str(node.key));
    for (const auto& node : table.eventHandlers)
        if (!base.findEventHandler(node.key))
            out.push_back(test::str(node.key) + (node.value.takesArgs ? " (args)" : ""));
    return out;
}

CHandlerTable* tableOf(void (*init)(CHandlerTable*)) {
    CHandlerTable* table = CHandlerTable::create();
    init(table);
    return table;
}

TEST(CLevelMeterConstruction, AFreshMeterHasItsDefaultsAndNothingBound) {
    auto* meter = static_cast<CLevelMeter*>(CLevelMeter::create());
    ASSERT_NE(meter, nullptr);
    for (const CTargetBase* link : {static_cast<CTargetBase*>(&meter->minMax), static_cast<CTargetBase*>(&meter->rulerChannels),
                                    static_cast<CTargetBase*>(&meter->rulerCorrFreqs), static_cast<CTargetBase*>(&meter->rulerScale)}) {
        EXPECT_EQ(link->getOwner(), nullptr);
        EXPECT_TRUE(link->getAttrName().isEmpty());
    }
    for (auto& pair : meter->lampLayers)
        for (CImageLayerData* layer : pair) EXPECT_EQ(layer, nullptr);
    EXPECT_EQ(meter->lampCount, 0);
    EXPECT_EQ(meter->lampIndices.count, 0);
    EXPECT_EQ(meter->densityValues.count, 0);
    EXPECT_EQ(meter->lampColors.count, 0);
    EXPECT_EQ(meter->rulerLabelSize, 0.0);
    EXPECT_EQ(meter->lampColor.opacity, 1.0);
    EXPECT_EQ(meter->lampColor.ramp, nullptr);
    EXPECT_EQ(meter->peakTimeParam, nullptr);
    // The base's and the owner's defaults.
    EXPECT_EQ(meter->singleBand, -1);
    EXPECT_EQ(meter->comboMode, CLevelMeterListenerOwner::kComboSum);
    EXPECT_EQ(meter->peakComboMode, CLevelMeterListenerOwner::kComboMax);
    EXPECT_TRUE(meter->layoutChanged);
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
        EXPECT_EQ(addedNames(*table, *base), c.added);
        EXPECT_TRUE(addedNames(*base, *table).empty()) << "the base's names stay";
    }
}

TEST(CLevelMeterConstruction, AFailingHandlerGetsOneLineFromItsAdapter) {
    using test::CHandlerKind;
    static std::once_flag once;
    std::call_once(once, [] {
        test::registerCreator("ui:level-meter", &CLevelMeter::create, &CLevelMeter::initHandlerTable);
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
    test::CConstructionRoot root;
    CObject* plain = root.make<CObject>("ui:level-meter");
    ASSERT_NE(plain, nullptr);
    test::runAdapters(plain, meterCases, "Sources/UI/Controls/CLevelMeter");
    test::runAdapters(plain, baseCases, "Sources/UI/Controls/CLevelMeterBase");
    auto* failing = root.make<CFailingLevelMeter>("test:failing-level-meter");
    ASSERT_NE(failing, nullptr);
    test::runAdapters(failing, meterCases, "Sources/UI/Controls/CLevelMeter", failing);
    test::runAdapters(failing, baseCases, "Sources/UI/Controls/CLevelMeterBase", failing);
    Names expected = test::namesOf(meterCases);
    for (const std::string& name : test::namesOf(baseCases)) expected.push_back(name);
    EXPECT_EQ(failing->names, expected) << "each name reaches its own operation";
}

class CLevelMeterTest : public test::CLevelMeterFixture {};

TEST_F(CLevelMeterTest, InitialisationBindsTheLinksAndMakesTheLampLayers) {
    ASSERT_NO_FATAL_FAILURE(make("ui:level-meter", R"(min-max="range" ruler-scale="scale" ruler-label-size="11.5")",
                                 R"(<ui:ui-param name="ui-param-zone-red" is-simple-attr="1"/>)",
                                 R"(<ui:min-max name="range" min="-60" max="6"/><test:view name="scale" is-root-view="true"/>)"));
    auto* m = dynamic_cast<CLevelMeter*>(meter);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->minMax.find(), object("range"));
    EXPECT_EQ(m->rulerScale.find(), object("scale"));
    EXPECT_TRUE(m->rulerScale.isRequired());
    EXPECT_EQ(m->rulerChannels.find(), nullptr);
    EXPECT_EQ(test::str(m->rulerCorrFreqs.getAttrName()), "ruler-corr-freqs");
    EXPECT_EQ(m->rulerLabelSize, 11.5);
    for (auto& pair : m->lampLayers)
        for (CImageLayerData* layer : pair) EXPECT_NE(layer, nullptr);
    EXPECT_EQ(m->zoneRedParam, object("win.m.ui-param-zone-red"));
    EXPECT_EQ(test::str(m->getTag()), "ui:level-meter");
}

}  // namespace
}  // namespace qor
