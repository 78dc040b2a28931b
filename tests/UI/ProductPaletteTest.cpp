// The product's palette document and the application-data defaults the
// build makes from it: every name the views look up exists and builds its
// ramps, the embedded cache is exactly what the palette saves, and starting
// with it builds nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/Application.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CObjectTestSupport.h"
#include "Other/CColor.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/PaletteTestSupport.h"

namespace qor {
namespace {

using test::Bytes;

Bytes diskBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string paletteDocument() {
    const Bytes bytes = diskBytes(QOR_PALETTE_DOCUMENT);
    return std::string(bytes.begin(), bytes.end());
}

// A built default item: the content of its block.
Bytes builtItem(const char* item, std::uint32_t tag = CAppData::kDataTag) {
    const Bytes file = diskBytes(std::string(QOR_APPDATA_DIR) + "/AppDataLocal_" + item);
    EXPECT_FALSE(file.empty()) << item;
    CMemoryReaderStatic reader(file.data(), static_cast<std::int32_t>(file.size()));
    CByteBuffer content;
    CError* error = reader.readCompressedData(content, tag);
    EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    return Bytes(content.data(), content.data() + content.size());
}

std::string userItemPath(const char* item) {
    return std::string(getAppDataLocal()->getFolder(0).narrowCopy().c_str()) + item;
}

void applyBlock(test::CPaletteScope& scope, const Bytes& block) {
    CByteBuffer bytes;
    bytes.assign(block.data(), static_cast<std::int32_t>(block.size()));
    scope.param()->setRawValue(0, 0, bytes);
}

class ProductPaletteTest : public ::testing::Test {
protected:
    // Loads the document over whatever the user folder holds by now.
    void open() {
        CError* error = scope.loadPaletteDocument(paletteDocument());
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        palette = scope.palette();
        ASSERT_NE(palette, nullptr);
        ASSERT_EQ(palette->getState(), CObject::kLoaded);
    }

    test::CPaletteScope scope;
    CDynamicPalette* palette = nullptr;
};

TEST_F(ProductPaletteTest, EveryNameTheViewsUseBuildsItsRamps) {
    open();
    applyBlock(scope, builtItem("uicolor-palette"));
    ASSERT_GT(palette->colors.count(), 40);
    test::CCapturingConsole console;
    for (const auto& node : palette->colors) {
        SCOPED_TRACE(node.key.narrowCopy().c_str());
        CDynamicColorData* data = node.value->data;
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(data->hasRamps());
        for (const double position : {0.0, 0.5, 1.0}) {
            CColor* color = palette->findColor(node.key, position);
            EXPECT_NE(color, &palette->fallbackColor);
            EXPECT_NE(color->ramp, nullptr);
        }
    }
    // Names fixed by the styles, the views' colour slots and the controls
    // (hover names included).
    for (const char* name :
         {"Panel", "PanelGradient", "RealisticPanel", "RealisticPanelGradient", "Invisible", "Action", "Action_Hover",
          "Selection", "ButtonAB", "Disabled", "DisabledText", "Indicator", "RulerLabelText", "KnobHoverGlow", "Peak",
          "PeakRed", "Threshold", "Zone1", "Zone2", "Zone3", "SpectrumFillOpacity", "SpectrumSecondaryOpacity",
          "CSSelectBG", "CSSegment", "CrosshairLine", "GraphCurrentLines", "CSSliderBarPit", "CSPoint",
          "CSPoint_Hover", "CSSelectLine", "Shadow", "FlatPanels", "LargerPanelBorder", "MeterInnerBorder"}) {
        palette->findColor(name, 0.0);
    }
    EXPECT_EQ(console.lines(), std::vector<std::string>{});

    // The look switches: flat panels on, the two borders off.
    EXPECT_TRUE(scope.color("FlatPanels")->isBrightnessPositive);
    EXPECT_FALSE(scope.color("LargerPanelBorder")->isBrightnessPositive);
    EXPECT_FALSE(scope.color("MeterInnerBorder")->isBrightnessPositive);
    EXPECT_DOUBLE_EQ(scope.color("SpectrumFillOpacity")->data->colors[0]->opacity, 0.3);
    EXPECT_EQ(palette->findColor("Invisible", 0.0)->opacity, 0.0);
}

TEST_F(ProductPaletteTest, TheDarkSchemeEndsEachRampInItsTone) {
    open();
    applyBlock(scope, builtItem("uicolor-palette"));
    struct Tone {
        const char* name;
        std::uint32_t rgb;
    };
    const Tone tones[] = {{"Window", 0x1C1F23}, {"Panel", 0x2A2F35},  {"Text", 0xD9DEE4}, {"Action", 0xF0A030},
                          {"Zone1", 0x4CC38A},  {"Zone2", 0xE8C547},  {"Zone3", 0xE5484D}, {"GR", 0xF08A24},
                          {"Output", 0x6CC4F0}, {"Input", 0x8A939C}};
    for (const Tone& t : tones) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(scope.color(t.name)->data->tone, static_cast<std::int32_t>(t.rgb));
        const std::uint8_t* top = palette->findColor(t.name, 0.0)->ramp + 255 * 4;
        EXPECT_NEAR(top[0], (t.rgb >> 16) & 0xFF, 2);
        EXPECT_NEAR(top[1], (t.rgb >> 8) & 0xFF, 2);
        EXPECT_NEAR(top[2], t.rgb & 0xFF, 2);
    }
}

TEST_F(ProductPaletteTest, TheColourEditorListsEveryEditableColourUnderAHeading) {
    open();
    const auto* list = dynamic_cast<CValueList*>(scope.root->findObject("ui.color-list"));
    ASSERT_NE(list, nullptr);
    std::int32_t editable = 0;
    for (const auto& node : palette->colors) {
        if (!node.value->isEditable()) continue;
        ++editable;
        EXPECT_FALSE(node.value->getAttrString("title").isEmpty()) << node.key.narrowCopy().c_str();
    }
    std::int32_t headings = 0;
    std::int32_t colours = 0;
    for (std::int32_t i = 0; i < list->items.count(); ++i) {
        const std::string item = list->items[i]->narrowCopy().c_str();
        if (item.rfind("[N/A]", 0) == 0) {
            ++headings;
            EXPECT_EQ(colours == 0 && headings == 1, i == 0) << "the list opens with a heading";
        } else {
            ++colours;
            EXPECT_EQ(item.find("] ;"), std::string::npos) << item;
        }
    }
    EXPECT_EQ(colours, editable);
    EXPECT_GE(headings, 5);
}

TEST_F(ProductPaletteTest, TheDefaultsAreWhatThePaletteItselfWrites) {
    open();
    CByteBuffer block;
    ASSERT_EQ(palette->writeBlock(block), nullptr);
    EXPECT_EQ(Bytes(block.data(), block.data() + block.size()), builtItem("uicolor-palette"));
    applyBlock(scope, builtItem("uicolor-palette"));
    EXPECT_TRUE(palette->isCacheDirty);
    scope.releaseTree();
    EXPECT_EQ(scope.storedCache(), builtItem("ui-palette-cache"));
    // A text item, as the store keeps every text.
    const Bytes name = builtItem("uicolor-name", CAppData::kStringTag);
    CMemoryReaderStatic reader(name.data(), static_cast<std::int32_t>(name.size()));
    CString text;
    ASSERT_EQ(reader.readString(text), nullptr);
    EXPECT_STREQ(text.narrowCopy().c_str(), "Default");
}

TEST_F(ProductPaletteTest, StartingWithTheBuiltCacheBuildsNoRamp) {
    // The built item in the user's folder, as the store reads it.
    scope.storeCache(builtItem("ui-palette-cache"));
    open();
    for (const auto& node : palette->colors) EXPECT_TRUE(node.value->data->hasRamps()) << node.key.narrowCopy().c_str();
    const std::uint8_t* before = scope.color("Panel")->data->colors[0]->ramp;
    applyBlock(scope, builtItem("uicolor-palette"));
    EXPECT_FALSE(palette->isCacheDirty) << "a ramp was rebuilt";
    EXPECT_EQ(scope.color("Panel")->data->colors[0]->ramp, before);
    std::remove(userItemPath("ui-palette-cache").c_str());
    scope.releaseTree();
    EXPECT_FALSE(std::ifstream(userItemPath("ui-palette-cache")).good()) << "an unchanged cache was saved";
}

TEST(ProductPalette, ADamagedUserCacheStillOpens) {
    const Bytes cache = builtItem("ui-palette-cache");
    // Cut in the header, in the first record and before the last byte.
    for (const std::size_t keep : {std::size_t{6}, std::size_t{200}, cache.size() - 1}) {
        SCOPED_TRACE(keep);
        test::CPaletteScope scope;
        scope.storeCache(Bytes(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(keep)));
        test::CCapturingConsole console;
        CError* error = scope.loadPaletteDocument(paletteDocument());
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        ASSERT_NE(scope.palette(), nullptr);
        EXPECT_EQ(scope.palette()->getState(), CObject::kLoaded);
        applyBlock(scope, builtItem("uicolor-palette"));
        for (const auto& node : scope.palette()->colors) EXPECT_TRUE(node.value->data->hasRamps());
        bool logged = false;
        for (const std::string& line : console.lines()) {
            logged = logged || line.find("cache discarded") != std::string::npos;
        }
        EXPECT_TRUE(logged);
    }
}

}  // namespace
}  // namespace qor
