#include "UI/CViewColorSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "LayoutTestSupport.h"
#include "Other/CColor.h"
#include "ViewTreeTestSupport.h"

namespace qor {
namespace {

// A set under a root set whose palette knows no colour: every lookup logs
// the full name it asked for, in table order.
class CViewColorSetNaming : public ::testing::Test {
protected:
    CViewColorSetNaming() : root("win"), set("win.a") {
        test::registerViewCreators();
        palette = makePalette();
        otherPalette = makePalette();
        root.rootColors = &root;
        root.palette = palette;
        set.rootColors = &root;
        set.setColorName("Panel");
    }
    ~CViewColorSetNaming() override {
        palette->release();
        otherPalette->release();
    }
    static test::CTestPalette* makePalette() {
        auto* p = static_cast<test::CTestPalette*>(test::CTestPalette::create());
        CError::destroy(p->init());
        return p;
    }

    // The names looked up since the last call.
    std::vector<std::string> lookups() {
        std::vector<std::string> names;
        for (const std::string& l : log.lines) {
            const std::size_t at = l.find("Color not found: '");
            if (at == std::string::npos) continue;
            const std::size_t from = at + 18;
            names.push_back(l.substr(from, l.find('\'', from) - from));
        }
        log.lines.clear();
        return names;
    }

    test::CLogCapture log;
    test::CTestPalette* palette = nullptr;
    test::CTestPalette* otherPalette = nullptr;
    CViewColorSet root;
    CViewColorSet set;
};

TEST_F(CViewColorSetNaming, NamesJoinPrefixSlotAndStateRowByRow) {
    set.setSlotName(1, "Text");
    set.setLayerSlotName(0, "Text");
    set.setLayerSlotName(1, "/Accent");
    set.setColorState("hover");
    set.disabledName = "Grey";
    set.getColor(1);
    EXPECT_EQ(lookups(),
              (std::vector<std::string>{"Panel", "PanelText", "PanelText", "Accent", "Panel_hover", "PanelText_hover",
                                        "PanelText_hover", "Accent_hover", "Grey", "DisabledText"}));
    EXPECT_FALSE(set.dirty);
    EXPECT_EQ(set.slotColorCount, 4);
    EXPECT_EQ(set.layerSlotColorCount, 4);
    EXPECT_EQ(set.stateIndex, 1);
}

TEST_F(CViewColorSetNaming, RebuildsOnlyWhenANameStateOrPaletteChanged) {
    set.setSlotName(1, "Text");
    set.resolve();
    lookups();
    const struct {
        const char* what;
        std::function<void()> change;
        bool rebuilds;
    } cases[] = {
        {"nothing", [] {}, false},
        {"same slot name", [this] { set.setSlotName(1, "Text"); }, false},
        {"same colour name", [this] { set.setColorName("Panel"); }, false},
        {"known state", [this] { set.setColorState(""); }, false},
        {"same phase", [this] { set.setGradientPhase(0.0); }, false},
        {"slot name", [this] { set.setSlotName(1, "Line"); }, true},
        {"colour name", [this] { set.setColorName("Knob"); }, true},
        {"new state", [this] { set.setColorState("pressed"); }, true},
        {"phase", [this] { set.setGradientPhase(0.25); }, true},
        {"layer slot beyond the list", [this] { set.setLayerSlotName(3, ""); }, true},
        {"root palette object", [this] { root.palette = otherPalette; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        set.getColor(0);
        EXPECT_EQ(!lookups().empty(), c.rebuilds);
    }
    EXPECT_EQ(set.layerSlotNames.count(), 4) << "the list grew to index 3";
}

TEST_F(CViewColorSetNaming, RawNamesTakeTheRawColourOfTheirIndex) {
    CColor raw0;
    CColor raw2;
    set.setSlotName(2, "RAW");
    set.setRawColor(0, &raw0);
    set.setRawColor(2, &raw2);
    set.setLayerSlotName(0, "RAW");
    set.setColorState("hover");
    EXPECT_EQ(set.getColor(2), &raw2) << "row of the current state";
    EXPECT_EQ(set.colorInState(2, 0), &raw2);
    EXPECT_NE(set.getColor(0), &raw0) << "slot 0 is not named RAW";
    const std::vector<std::string> names = lookups();
    EXPECT_EQ(std::count(names.begin(), names.end(), "PanelRAW_hover"), 1) << "layer slots have no RAW case";
    set.setSlotName(3, "RAW");
    EXPECT_EQ(set.getColor(3), &palette->fallbackColor) << "RAW without a raw colour";
}

TEST_F(CViewColorSetNaming, OutOfRangeIndicesLogAndGiveTheFallback) {
    set.setLayerSlotName(1, "A");
    set.resolve();
    log.lines.clear();
    const struct {
        bool layer;
        std::int32_t index;
        const char* line;
    } cases[] = {
        {false, 5, "WRONG COLOR INDEX 5"},
        {false, -1, "WRONG COLOR INDEX -1"},
        {true, 2, "WRONG SLOT INDEX 2 (state 0) // 0x"},
        {true, -1, "WRONG SLOT INDEX -1 (state 0) // 0x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CColor* color = c.layer ? set.getLayerSlotColor(c.index) : set.getColor(c.index);
        EXPECT_EQ(color, &palette->fallbackColor);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].rfind(c.line, 0), 0u) << log.lines[0];
        EXPECT_NE(log.lines[0].find("win.a"), std::string::npos) << "the owner's name";
        log.lines.clear();
    }
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(&set));
    set.getLayerSlotColor(7);
    EXPECT_NE(log.lines[0].find(address), std::string::npos) << log.lines[0];

    root.palette = nullptr;
    set.markDirty();
    EXPECT_EQ(set.getColor(3), nullptr) << "no palette, no fallback";
}

TEST_F(CViewColorSetNaming, MissingRootOrPaletteLeavesTheTablesAlone) {
    set.resolve();
    CColor* before = set.getColor(0);
    log.lines.clear();

    CViewColorSet orphan("win.c");
    orphan.getColor(0);
    EXPECT_EQ(log.countContaining("RootColors IS NULL"), 1);
    EXPECT_TRUE(orphan.dirty);
    EXPECT_EQ(orphan.slotColorCount, 0);

    root.palette = nullptr;
    set.setSlotName(1, "Text");
    log.lines.clear();
    set.resolve();
    EXPECT_EQ(log.countContaining("PALETTE IS NULL"), 1);
    EXPECT_FALSE(set.dirty) << "cleared before the palette test";
    EXPECT_EQ(set.slotColorCount, 1) << "tables unchanged";
    EXPECT_EQ(set.slotColors.data[0], before);
    EXPECT_GT(set.resolveTime, 0.0);
}

// ---------------------------------------------------------------- in a tree

class CViewColorSetTree : public ::testing::Test {
protected:
    CViewColorSetTree()
        : tree(test::windowXml(R"(<test:view name="a" color-slots="One|Two">
                                    <ui:view-color-slot name="s" slot-index="3" color="Four"/>
                                    <test:view name="b" shared-color="^" disabled-color="Ghost">
                                      <ui:view-color-slot name="s" slot-index="1" color="Abs" is-color-abs-path="true"/>
                                    </test:view>
                                  </test:view>
                                  <test:window name="w"/>)",
                               R"(window=".w")")) {
        EXPECT_EQ(tree.loadError, nullptr) << tree.loadText();
    }
    test::CViewTree tree;
};

TEST_F(CViewColorSetTree, SlotChildrenAndSharedSetsNameTheOwnersColours) {
    CViewColorSet* set = tree.view("win.a")->getColorSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(tree.view("win.a.b")->getColorSet(), set);
    EXPECT_TRUE(tree.view("win.a.b")->isColorSetShared());
    ASSERT_EQ(set->layerSlotNames.count(), 4);
    const char* expected[] = {"One", "/Abs", "", "Four"};
    for (std::int32_t i = 0; i < 4; ++i) EXPECT_STREQ(set->layerSlotNames[i]->c_str(), expected[i]) << i;
    EXPECT_STREQ(set->disabledName.c_str(), "Ghost") << "a sharing view renames the shared set's disabled colours";
    EXPECT_STREQ(set->disabledTextName.c_str(), "Ghost");
    EXPECT_EQ(set->rootColors, tree.view("win")->getColorSet());
    EXPECT_EQ(set->rootColors->rootColors, set->rootColors);
    EXPECT_EQ(set->rootColors->palette, tree.root->findObject("ui.palette"));
}

TEST_F(CViewColorSetTree, PaletteUpdateMarksTheRootSetDirty) {
    CViewColorSet* rootSet = tree.view("win")->getColorSet();
    rootSet->resolve();
    ASSERT_FALSE(rootSet->dirty);
    CError* error = tree.root->findObject("ui.palette")->emitEvent("dynamic-palette-updated", false);
    EXPECT_EQ(error, nullptr) << CError::getText(error).c_str();
    CError::destroy(error);
    EXPECT_TRUE(rootSet->dirty);
}

TEST_F(CViewColorSetTree, SlotIndexMustNotBeNegative) {
    test::CViewTree bad(
        test::windowXml(R"(<test:view name="a"><ui:view-color-slot name="s" slot-index="-2"/></test:view>)"));
    EXPECT_NE(bad.loadText().find("Invalid slot index -2."), std::string::npos) << bad.loadText();
}

// ---------------------------------------------------------------- gradient

TEST_F(CViewColorSetTree, GradientPhaseFollowsTheFrameClock) {
    auto* shared = dynamic_cast<CWindowSharedData*>(tree.root->findObject("ui.window-shared-data"));
    auto* window = tree.root->findObject("win.w");
    auto* a = tree.view("win.a");
    shared->uiTime = 10.0;
    ASSERT_EQ(tree.set("win.a", "is-gradient-animated", "true"), "");
    EXPECT_EQ(a->getGradientStartTime(), 10.0);
    EXPECT_EQ(tree.view("win.a.b")->getAttrInt("is-gradient-animated"), 1) << "handed to child views";
    const double period = M_PI * M_PI / 10.0;
    const struct {
        double t, phase;
    } frames[] = {{0.0, 0.0}, {period / 4, 0.5}, {period / 2, 1.0}, {period * 3 / 4, 0.5}, {period, 0.0}, {0.1, 0.0}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.t);
        shared->uiTime = 10.0 + f.t;
        ASSERT_EQ(window->emitEvent("render", false), nullptr);
        const double expected = f.t == 0.1 ? (std::sin(0.1 * 20 / M_PI - M_PI / 2) + 1) / 2 : f.phase;
        EXPECT_NEAR(a->getColorSet()->gradientPhase, expected, 1e-12);
    }
    ASSERT_EQ(tree.set("win.a", "is-gradient-animated", "true"), "");
    EXPECT_EQ(a->getGradientStartTime(), 10.0) << "switching on twice starts one animation";

    ASSERT_EQ(tree.set("win.a", "is-gradient-animated", "false"), "");
    EXPECT_GT(a->getColorSet()->gradientPhase, 0.0) << "the phase waits for the next frame";
    ASSERT_EQ(window->emitEvent("render", false), nullptr);
    EXPECT_EQ(a->getColorSet()->gradientPhase, 0.0);
    a->getColorSet()->setGradientPhase(0.3);
    ASSERT_EQ(window->emitEvent("render", false), nullptr);
    EXPECT_EQ(a->getColorSet()->gradientPhase, 0.3) << "no longer listening";
}

}  // namespace
}  // namespace qor
