#include "UI/CDynamicPalette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Audio/ParamTestSupport.h"
#include "Core/CByteBuffer.h"
#include "Core/CObjectTestSupport.h"
#include "Core/CStringList.h"
#include "Other/CColor.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/ListItemMarkup.h"
#include "UI/PaletteTestSupport.h"

namespace qor {
namespace {

using test::BlockEntry;
using test::Bytes;

std::string paletteColorXml(const std::string& name, const std::string& extra) {
    return "<ui:dynamic-color name=\"" + name + "\" palette=\"palette\" contrast=\"0.5\" opacity=\"1\" " + extra +
           "/>";
}

// Three colours: one editable in brightness only, one in tone and opacity
// that copies its defaults from the first, one not editable with a gradient.
const std::string kColors = paletteColorXml("Accent", "gradient-size=\"1\" tone=\"FE5555\" brightness=\"2\" "
                                               "editable-features=\"b\" title=\"Accent colour\"") +
                            "<core:object name=\"heading\" title=\"Knobs\"/><core:object name=\"untitled\"/>" +
                            paletteColorXml("Knob", "gradient-size=\"1\" tone=\"336699\" brightness=\"-1\" "
                                             "editable-features=\"to\" copy-default-from=\"Accent\" "
                                             "is-hoverable=\"1\" hover-brightness=\"8\" title=\"Knob\"") +
                            paletteColorXml("Meter", "gradient-size=\"16\" tone=\"FE5555\" tone2=\"000000\" "
                                              "editable-features=\"e\"");

CError* setBlock(test::CPaletteScope& scope, const Bytes& block) {
    CByteBuffer bytes;
    bytes.assign(block.data(), static_cast<std::int32_t>(block.size()));
    scope.param()->setRawValue(0, 0, bytes);
    return nullptr;
}

class CDynamicPaletteTest : public ::testing::Test {
protected:
    void SetUp() override {
        CError* error = scope.load(kColors);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        palette = scope.palette();
        ASSERT_NE(palette, nullptr);
        ASSERT_EQ(palette->getState(), CObject::kLoaded);
        // No block yet: apply the first one so every colour is active.
        ASSERT_EQ(setBlock(scope, test::paletteBlock(1, {})), nullptr);
    }

    test::CPaletteScope scope;
    CDynamicPalette* palette = nullptr;
};

TEST_F(CDynamicPaletteTest, FindColorByNamePositionAndHover) {
    CDynamicColorData* meter = scope.color("Meter")->data;
    struct Case {
        double position;
        std::int32_t index;
    };
    for (const Case& c : {Case{0.0, 0}, Case{0.5, 8}, Case{1.0, 15}, Case{1.1, 0}, Case{-0.02, 0}}) {
        EXPECT_EQ(palette->findColor("Meter", c.position), meter->colors[c.index]) << c.position;
    }
    // The hover name of a colour without a hover ramp gives its gradient colour.
    EXPECT_EQ(palette->findColor("Meter_Hover", 1.0), meter->colors[15]);
    EXPECT_EQ(palette->findColor("Knob_Hover", 0.0), scope.color("Knob")->data->hoverColor);

    test::CCapturingConsole console;
    CColor* fallback = palette->findColor("Nope", 0.0);
    EXPECT_EQ(fallback, &palette->fallbackColor);
    CColor grey;
    grey.buildRamp(69, 69, 69, 0.5, 1.0, 0.0);
    EXPECT_EQ(std::memcmp(fallback->ramp, grey.ramp, CColor::kRampBytes), 0);
    EXPECT_EQ(console.lines(), std::vector<std::string>{"Color not found: 'Nope' // palette"});
}

TEST_F(CDynamicPaletteTest, BlockEntriesChangeOnlyEditableValues) {
    test::CPaletteListener* ears = scope.ears();
    ears->updated = ears->fromParam = 0;
    const Bytes block = test::paletteBlock(
        1, {{"Accent", 7.0, 0.9, 0.3, 0x00FF00, 0x111111, 0x222222}, {"Stranger", 1, 1, 1, 1, 1, 1},
            {"Knob", 5.0, 0.8, 0.25, 0x0000FF, 0x333333, 0x444444}});
    ASSERT_EQ(setBlock(scope, block), nullptr);
    CDynamicColor* accent = scope.color("Accent");
    EXPECT_EQ(accent->getAttrDouble("brightness"), 7.0);
    EXPECT_EQ(accent->getAttrDouble("contrast"), 0.5);
    EXPECT_EQ(accent->getAttrDouble("opacity"), 1.0);
    EXPECT_EQ(test::str(accent->getAttrString("tone")), "FE5555");
    CDynamicColor* knob = scope.color("Knob");
    EXPECT_EQ(knob->getAttrDouble("brightness"), -1.0);
    EXPECT_EQ(knob->getAttrDouble("opacity"), 0.25);
    EXPECT_EQ(test::str(knob->getAttrString("tone")), "0000ff");
    EXPECT_TRUE(knob->getAttrString("tone2").isEmpty());  // tone2 and tone3 are not applied
    EXPECT_EQ(knob->data->tone, 0x0000FF);
    EXPECT_EQ(ears->updated, 1);
    EXPECT_EQ(ears->fromParam, 1);
    EXPECT_TRUE(accent->isActive);
    EXPECT_TRUE(accent->isBrightnessPositive);
}

TEST_F(CDynamicPaletteTest, ColoursTheBlockLeavesOutTakeTheirDefaults) {
    ASSERT_EQ(setBlock(scope, test::paletteBlock(1, {{"Accent", 9.0, 0.5, 1, 0xFE5555, -1, -1},
                                                      {"Knob", 0, 0.5, 0.5, 0x123456, -1, -1}})),
              nullptr);
    test::CPaletteListener* ears = scope.ears();
    ears->updated = 0;
    // Version 2: no entry applies; Knob copies Accent's current tone and
    // opacity, Accent goes back to its own initial brightness.
    ASSERT_EQ(setBlock(scope, test::paletteBlock(2, {{"Accent", 4.0, 0.5, 1, 0, -1, -1}})), nullptr);
    EXPECT_EQ(scope.color("Accent")->getAttrDouble("brightness"), 2.0);
    EXPECT_EQ(test::str(scope.color("Knob")->getAttrString("tone")), "FE5555");
    EXPECT_EQ(scope.color("Knob")->getAttrDouble("opacity"), 1.0);
    EXPECT_EQ(ears->updated, 1);
}

TEST_F(CDynamicPaletteTest, AMalformedBlockStillLeavesEveryColourActive) {
    test::CPaletteListener* ears = scope.ears();
    ears->updated = 0;
    Bytes block = test::paletteBlock(1, {{"Accent", 6.0, 0.5, 1, 0, -1, -1}}, false);
    block.resize(block.size() + 3, 0);  // a name length cut short
    test::CCapturingConsole console;
    ASSERT_EQ(setBlock(scope, block), nullptr);
    EXPECT_FALSE(console.lines().empty()) << "the bridge logs what its listeners failed";
    EXPECT_FALSE(palette->isApplying);
    EXPECT_EQ(ears->updated, 1);
    EXPECT_EQ(scope.color("Accent")->getAttrDouble("brightness"), 6.0);
    for (const char* name : {"Accent", "Knob", "Meter"}) EXPECT_TRUE(scope.color(name)->isActive) << name;
    // Edits write back again afterwards.
    ASSERT_EQ(scope.color("Accent")->setAttrDouble("brightness", 3.0, true), nullptr);
    EXPECT_EQ(ears->updated, 3);  // the edit, and the block it wrote coming back
}

TEST_F(CDynamicPaletteTest, AnEditIsStoredAsABlockThatChangesNothingWhenApplied) {
    ASSERT_EQ(scope.color("Knob")->setAttribute("tone", "00ff00", true), nullptr);
    const CByteBuffer* stored = scope.param()->getRawValue(0, 0);
    ASSERT_NE(stored, nullptr);
    // Editable colours in name order, all three tones, the empty end.
    const Bytes want = test::paletteBlock(1, {{"Accent", 2.0, 0.5, 1.0, 0xFE5555, -1, -1},
                                              {"Knob", -1.0, 0.5, 1.0, 0x00FF00, -1, -1}});
    EXPECT_EQ(Bytes(stored->data(), stored->data() + stored->size()), want);
    EXPECT_EQ(scope.param()->editDepth(), 0);

    const std::int32_t builds = scope.color("Knob")->data->colors[0]->changeCount;
    ASSERT_EQ(setBlock(scope, want), nullptr);
    EXPECT_EQ(scope.color("Knob")->data->colors[0]->changeCount, builds);
}

TEST_F(CDynamicPaletteTest, ColourListHasEditableColoursAndTitledHeadings) {
    auto* list = dynamic_cast<CValueList*>(scope.root->findObject("colors"));
    ASSERT_NE(list, nullptr);
    std::vector<std::string> items;
    for (const CString* item : list->items) items.push_back(test::str(*item));
    EXPECT_EQ(items, (std::vector<std::string>{
                         "[IMG=is.button#Swatch:Accent] Accent colour;Accent",
                         "[N/A][IMG=is.button#Color:Invisible] [B]Knobs[/B][IMG=is.button#IconCMD:Invisible]",
                         "[IMG=is.button#Swatch:Knob] Knob;Knob",
                     }));
    EXPECT_FALSE(isSelectableItem(CString(items[1].c_str())));
    EXPECT_FALSE(isSelectableItem("[IMG=is.button#HR:Action]"));
    EXPECT_TRUE(isSelectableItem(CString(items[0].c_str())));
    EXPECT_EQ(test::str(applyListTitlePrefix("[N/A]x")), "[N/A]x");
}

TEST(CDynamicPalette, CacheRecordsAreTakenOverAndOnlyRebuiltsAreSaved) {
    test::ByteWriter cache;
    cache.u32(2).u32(2);
    cache.str("Accent").raw(test::cacheRecord(2.0, 0.5, 1.0, 0xFE5555, 1, 77, false));
    cache.str("Knob").raw(test::cacheRecord(0.0, 0.5, 1.0, 0x336699, 3, 88, false));  // another gradient size
    test::CPaletteScope scope;
    scope.storeCache(cache.bytes);
    ASSERT_EQ(scope.load(kColors), nullptr);
    // Before any block: Accent draws its cached ramp, Knob (replaced) a flat grey.
    EXPECT_EQ(scope.palette()->findColor("Accent", 0)->ramp[0], 77);
    EXPECT_EQ(scope.palette()->findColor("Knob", 0)->ramp[0], 64);
    // The first block with Accent's cached inputs builds nothing for it.
    ASSERT_EQ(setBlock(scope, test::paletteBlock(1, {{"Accent", 2.0, 0.5, 1.0, 0xFE5555, -1, -1}})), nullptr);
    EXPECT_EQ(scope.palette()->findColor("Accent", 0)->ramp[0], 77);
    EXPECT_TRUE(scope.palette()->isCacheDirty);  // Knob and Meter were built
    scope.releaseTree();
    const Bytes saved = scope.storedCache();
    ASSERT_GE(saved.size(), 8u);
    EXPECT_EQ(saved[0], 2);
    EXPECT_EQ(saved[4], 3);  // Accent, Knob, Meter
}

TEST(CDynamicPalette, NothingRebuiltMeansNoCacheWrite) {
    test::CPaletteScope scope;
    test::ByteWriter cache;
    cache.u32(2).u32(1).str("Accent").raw(test::cacheRecord(2.0, 0.5, 1.0, 0xFE5555, 1, 77, false));
    scope.storeCache(cache.bytes);
    ASSERT_EQ(scope.load(paletteColorXml("Accent", "gradient-size=\"1\" tone=\"FE5555\" brightness=\"2\" "
                                            "editable-features=\"b\"")),
              nullptr);
    ASSERT_EQ(setBlock(scope, test::paletteBlock(1, {})), nullptr);
    EXPECT_FALSE(scope.palette()->isCacheDirty);
    scope.releaseTree();
    EXPECT_EQ(scope.storedCache(), cache.bytes);
}

TEST(CDynamicPalette, ADamagedCacheIsLoggedOnceAndDropped) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    test::ByteWriter truncated;
    truncated.u32(2).u32(1).str("Accent").raw(test::cacheRecord(2.0, 0.5, 1.0, 0xFE5555, 1, 77, false));
    truncated.bytes.resize(truncated.bytes.size() - 10);
    test::ByteWriter tooMany;
    tooMany.u32(2).u32(0x7FFFFFFF).str("Accent");
    const Case cases[] = {{"truncated", truncated.bytes}, {"count past the bytes", tooMany.bytes}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::CPaletteScope scope;
        scope.storeCache(c.bytes);
        test::CCapturingConsole console;
        ASSERT_EQ(scope.load(paletteColorXml("Accent", "gradient-size=\"1\" tone=\"FE5555\" editable-features=\"b\"")),
                  nullptr);
        int discarded = 0;
        for (const std::string& line : console.lines()) discarded += line.find("Palette cache discarded") == 0;
        EXPECT_EQ(discarded, 1);
        // Nothing of the damaged cache is drawn.
        EXPECT_EQ(scope.palette()->findColor("Accent", 0)->ramp[0], 64);
    }
    // Another version is simply ignored.
    test::CPaletteScope scope;
    test::ByteWriter old;
    old.u32(1).u32(1).str("Accent").raw(test::cacheRecord(2.0, 0.5, 1.0, 0xFE5555, 1, 77, false));
    scope.storeCache(old.bytes);
    ASSERT_EQ(scope.load(paletteColorXml("Accent", "gradient-size=\"1\"")), nullptr);
    EXPECT_EQ(scope.palette()->findColor("Accent", 0)->ramp[0], 64);
}

TEST(CDynamicPalette, ASecondColourOfOneNameRetiresTheFirstRecord) {
    test::CPaletteScope scope;
    test::CCapturingConsole console;
    ASSERT_EQ(scope.load(paletteColorXml("Twin", "gradient-size=\"1\" tone=\"112233\"") +
                         "<core:object name=\"group\">" +
                         "<ui:dynamic-color name=\"Twin\" palette=\"palette\" gradient-size=\"4\" opacity=\"1\"/>" +
                         "</core:object>"),
              nullptr);
    int retired = 0;
    for (const std::string& line : console.lines()) retired += line.find("replaced while in use") != std::string::npos;
    EXPECT_EQ(retired, 1);
    // The first colour still holds a live record (AddressSanitizer checks
    // the reads); the name now leads to the second.
    CDynamicColor* first = scope.color("Twin");
    ASSERT_NE(first->data, nullptr);
    EXPECT_EQ(first->data->gradientSize(), 1);
    ASSERT_EQ(setBlock(scope, test::paletteBlock(1, {})), nullptr);
    EXPECT_EQ(first->data->gradientSize(), 1);
    EXPECT_EQ(first->recompute(), nullptr);
    EXPECT_EQ(scope.palette()->colors.find("Twin")->value->data->gradientSize(), 4);
}

}  // namespace
}  // namespace qor
