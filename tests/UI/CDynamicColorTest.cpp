#include "UI/CDynamicColor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Audio/ParamTestSupport.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"
#include "UI/PaletteTestSupport.h"

namespace qor {
namespace {

bool sameRamp(const CColor& a, const CColor& b) {
    return a.ramp && b.ramp && a.opacity == b.opacity && std::memcmp(a.ramp, b.ramp, CColor::kRampBytes) == 0;
}

CColor built(std::int32_t r, std::int32_t g, std::int32_t b, double contrast, double opacity, double brightness) {
    CColor c;
    c.buildRamp(r, g, b, contrast, opacity, brightness);
    return c;
}

TEST(CDynamicColorData, GradientsInterpolateTheTones) {
    CDynamicColorData two(16, false);
    ASSERT_TRUE(two.update(0xFE5555, 0x000000, -1, 2.0, 0.5, 0.75, 0.0));
    EXPECT_TRUE(sameRamp(*two.colors[0], built(254, 85, 85, 0.5, 0.75, 2.0)));
    EXPECT_TRUE(sameRamp(*two.colors[5], built(169, 57, 57, 0.5, 0.75, 2.0)));
    EXPECT_TRUE(sameRamp(*two.colors[15], built(0, 0, 0, 0.5, 0.75, 2.0)));

    CDynamicColorData three(3, true);
    ASSERT_TRUE(three.update(0x102030, 0x405060, 0x708090, 0.0, 0.5, 1.0, 10.0));
    EXPECT_TRUE(sameRamp(*three.colors[0], built(0x10, 0x20, 0x30, 0.5, 1.0, 0.0)));
    EXPECT_TRUE(sameRamp(*three.colors[1], built(0x40, 0x50, 0x60, 0.5, 1.0, 0.0)));
    EXPECT_TRUE(sameRamp(*three.colors[2], built(0x70, 0x80, 0x90, 0.5, 1.0, 0.0)));
    // The hover ramp is the first tone made lighter.
    EXPECT_TRUE(sameRamp(*three.hoverColor, built(0x10, 0x20, 0x30, 0.5, 1.0, 10.0)));

    // One colour ignores tone2; a missing tone is white.
    CDynamicColorData one(1, false);
    ASSERT_TRUE(one.update(-1, 0x000000, -1, 0.0, 0.5, 1.0, 0.0));
    EXPECT_TRUE(sameRamp(*one.colors[0], built(255, 255, 255, 0.5, 1.0, 0.0)));
}

TEST(CDynamicColorData, OnlyRealInputChangesRebuild) {
    CDynamicColorData data(1, false);
    ASSERT_TRUE(data.update(0x808080, -1, -1, 1.0, 0.5, 1.0, 0.0));
    const std::int32_t builds = data.colors[0]->changeCount;
    struct Case {
        const char* what;
        std::int32_t tone;
        double brightness;
        bool rebuilds;
    };
    const Case cases[] = {
        {"same values", 0x808080, 1.0, false},
        {"next larger double", 0x808080, 1.0 + 2.2e-16, false},
        {"1.000001", 0x808080, 1.000001, true},
        {"another tone", 0x808081, 1.000001, true},
    };
    std::int32_t expected = builds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(data.update(c.tone, -1, -1, c.brightness, 0.5, 1.0, 0.0), c.rebuilds);
        expected += c.rebuilds;
        EXPECT_EQ(data.colors[0]->changeCount, expected);
    }
}

TEST(CDynamicColorData, StreamFormRoundTripsAndRefusesFalseCounts) {
    for (bool hover : {false, true}) {
        SCOPED_TRACE(hover ? "with hover" : "without hover");
        CDynamicColorData data(3, hover);
        ASSERT_TRUE(data.update(0x336699, 0x000000, -1, -3.5, 0.4, 0.9, 6.0));
        CWriteSeqBuffer out;
        ASSERT_EQ(data.write(out), nullptr);
        CByteBuffer bytes;
        out.moveToBuffer(bytes);
        EXPECT_EQ(bytes.size(), 4 * 8 + 4 * 4 + (3 + hover) * CColor::kStreamBytes + 1);

        CDynamicColorData back(0, !hover);
        CMemoryReader reader(bytes.data(), bytes.size());
        ASSERT_EQ(back.read(reader), nullptr);
        EXPECT_EQ(back.brightness, -3.5);
        EXPECT_EQ(back.hoverBrightness, 6.0);
        EXPECT_EQ(back.tone, 0x336699);
        EXPECT_EQ(back.tone2, 0);
        EXPECT_EQ(back.tone3, -1);
        ASSERT_EQ(back.gradientSize(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(sameRamp(*back.colors[i], *data.colors[i])) << i;
        EXPECT_EQ(back.hoverColor != nullptr, hover);
        // The stored inputs make the same update a no-op.
        EXPECT_FALSE(back.update(0x336699, 0x000000, -1, -3.5, 0.4, 0.9, 6.0));
    }
    // A count of colours the bytes cannot hold is refused before reading them.
    test::Bytes bytes = test::cacheRecord(0, 0.5, 1, 0, 1, 9, false);
    bytes[4 * 8 + 3 * 4] = 0xFF;
    CDynamicColorData data(1, false);
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    const std::string message = test::takeMessage(data.read(reader));
    EXPECT_NE(message.find("cannot fit"), std::string::npos) << message;
}

TEST(CDynamicColor, ParseHexColor) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"FF8800", 0xFF8800}, {"ff8800", 0xFF8800}, {"000000", 0}, {"", -1},
        {"#FF8800", -1},      {"0xFF", -1},         {"FF 88", -1}, {"-12", -1},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parseHexColor(text), value) << text;
    EXPECT_EQ(std::string(formatHexColor(0xFE5555).c_str()), "fe5555");
    EXPECT_TRUE(formatHexColor(-1).isEmpty());
}

std::string colorXml(const std::string& name, const std::string& extra) {
    return "<ui:dynamic-color name=\"" + name + "\" palette=\"palette\" gradient-size=\"1\" contrast=\"0.5\" " +
           "opacity=\"1\" " + extra + "/>";
}

TEST(CDynamicColor, InitReadsFeaturesNamesAndBounds) {
    test::CPaletteScope scope;
    CError* error = scope.load(colorXml("Panel", "editable-features=\"b-o+c\" editable-brightness-max=\"40\"") +
                               colorXml("Panel_Back", "editable-features=\"\"") +
                               colorXml("_Panel", "editable-features=\"bcot-t+e\" tone=\"FE5555\""));
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    CDynamicColor* panel = scope.color("Panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isBrightnessEditable);
    EXPECT_TRUE(panel->isContrastEditable);
    EXPECT_FALSE(panel->isOpacityEditable);
    EXPECT_FALSE(panel->isToneEditable);
    EXPECT_EQ(panel->editableBrightnessMin, -25.0);
    EXPECT_EQ(panel->editableBrightnessMax, 40.0);
    EXPECT_EQ(std::string(panel->hoverName.c_str()), "Panel_Hover");
    CDynamicColor* back = scope.color("Panel_Back");
    EXPECT_FALSE(back->isEditable());
    EXPECT_EQ(std::string(back->hoverName.c_str()), "Panel_BackHover");
    CDynamicColor* under = scope.color("_Panel");
    EXPECT_EQ(std::string(under->hoverName.c_str()), "_Panel_Hover");
    EXPECT_TRUE(under->isOpacityEditable);
    EXPECT_FALSE(under->isToneEditable);
    EXPECT_TRUE(under->isBrightnessSwitch);
    EXPECT_EQ(under->initialTone, 0xFE5555);
}

TEST(CDynamicColor, InitErrors) {
    struct Case {
        const char* what;
        std::string xml;
        const char* message;
    };
    const Case cases[] = {
        {"bad feature letter", colorXml("A", "editable-features=\"bx\""),
         "Invalid characters in editable-features attribute."},
        {"no gradient size",
         "<ui:dynamic-color name=\"A\" palette=\"palette\" opacity=\"1\"/>", "Gradient size not defined."},
        {"copying a parent that is no colour", colorXml("A", "is-copy-parent-color=\"1\""),
         "Parent dynamic color not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::CPaletteScope scope;
        const std::vector<std::string> lines = test::takeLines(scope.load(c.xml));
        bool found = false;
        for (const std::string& line : lines) found |= line == c.message;
        EXPECT_TRUE(found) << (lines.empty() ? "" : lines[0]);
    }
}

}  // namespace
}  // namespace qor
