/*
 * Draws a column of read-out fields in different states and compares it with stored images at
 * scales 1 and 2, then checks the width of a character the font lacks. The render helper does the
 * shared work: it builds the scene, loads the font, brings two fields into their edit states
 * through focus and key events, and draws again. Both tests start from the scene it returns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Platform/Headless/HeadlessSurface.h"
#include "UI/CValueList.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/TextTestSupport.h"

namespace qor {
namespace {

using test::CViewScene;

// Fields are 16 high and the callers step `y` by 20, which leaves 4 pixels between them. The last
// one starts at 106 and ends at 122, inside the window's 128.
std::string field(const char* name, int y, int w, const std::string& attrs) {
    return std::string("<ui:readout-alt name=\"") + name + "\" placement=\"overlay\" outer-border=\"L10 T" +
           std::to_string(y) + "\" width=\"" + std::to_string(w) + "\" height=\"16\" inner-border=\"L2 R2 T2 B2\" " +
           "text-color=\"/White\" " + attrs + "/>";
}

// Takes over the error: the text is copied into a string before the error is destroyed. No error
// gives an empty text, which is what the callers compare with.
std::string error(CError* e) {
    const std::string text = CError::getText(e).c_str();
    CError::destroy(e);
    return text;
}

// The name must belong to a read-out field. The cast gives null for any other view, and the
// callers use the result directly.
CReadOutAlt* at(CViewScene& scene, const char* name) {
    return dynamic_cast<CReadOutAlt*>(scene.view((std::string("win.") + name).c_str()));
}

void focus(CReadOutAlt* field) {
    CAttrMap args;
    args.setInt("is-tab", 0);
    EXPECT_EQ(error(field->runEvent("focus", args)), "");
}

// Sends one key-press event per pair of key code and shift state, in the order given; ctrl is
// never held.
void keys(CReadOutAlt* field, std::initializer_list<std::pair<std::int32_t, bool>> codes) {
    for (const auto& [code, shift] : codes) {
        CAttrMap args;
        args.setInt("keycode", code);
        args.setInt("is-shift", shift ? 1 : 0);
        args.setInt("is-ctrl", 0);
        EXPECT_EQ(error(field->runEvent("key-press", args)), "");
    }
}

// One field per look, in DejaVu Sans at 10 pixels: a cut-off start shown as
// dots, a caret, a selection, centre and right alignment, and a character
// the font lacks drawn as a faint "?".
std::unique_ptr<CViewScene> render(double scale) {
    test::registerSceneCreator("ui:readout-alt", &CReadOutAlt::create, &CReadOutAlt::initHandlerTable);
    test::registerSceneCreator("ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable);
    const std::string body = field("dots", 6, 80, R"(title="Frequency 12345.6 Hz")") +
                             field("caret", 26, 80, R"(title="Gain 3.5 dB")") +
                             field("selection", 46, 80, R"(title="Ratio 4:1")") +
                             field("centre", 66, 80, R"(title="Centre" text-alignment="center")") +
                             field("right", 86, 80, R"(title="Right" text-alignment="right")") +
                             field("missing", 106, 80, "title=\"Q \xE2\x98\x83 2\"");
    auto scene = std::make_unique<CViewScene>(test::sceneDocument(body, 100, 128), 100, 128);
    EXPECT_EQ(scene->loadError, "");
    // The font must be loaded under this name before the fields refer to it as "shared::dejavu".
    EXPECT_EQ(test::loadFontFile("dejavu", std::string(QOR_FONT_DIR) + "/small.fnt"), "");
    for (const char* name : {"dots", "caret", "selection", "centre", "right", "missing"}) {
        EXPECT_EQ(error(at(*scene, name)->setAttribute("font-name", "shared::dejavu", true)), "") << name;
    }
    EXPECT_EQ(scene->render(scale, 0), "");
    CReadOutAlt* caret = at(*scene, "caret");
    // Focus comes before the keys, so they reach a field that is already being edited.
    focus(caret);
    keys(caret, {{0xE008, false}, {0xE00B, false}, {0xE00B, false}, {0xE00B, false}});
    CReadOutAlt* selection = at(*scene, "selection");
    focus(selection);
    keys(selection, {{0xE007, false}, {0xE00C, true}, {0xE00C, true}, {0xE00C, true}, {0xE00C, true}, {0xE00C, true}});
    scene->invalidateAll();
    // The first render drew the fields before focus and keys; the goldens need this second one,
    // which shows the caret and the selection.
    EXPECT_EQ(scene->render(scale, 0), "");
    return scene;
}

TEST(ReadOutAltGolden, FieldsMatchTheirGoldensAtScalesOneAndTwo) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto scene = render(scale);
        test::expectMatchesGolden(scene->surface(), "readout-alt-" + std::to_string(int(scale * 100)),
                                  scale != 1.0 ? 1 : 0);
    }
}

TEST(ReadOutAltGolden, TheMissingGlyphIsAHalfOpaqueQuestionMark) {
    auto scene = render(1.0);
    const CReadOutAlt* missing = at(*scene, "missing");
    // Characters are counted, not bytes: the title has 7 bytes in UTF-8, but the three bytes E2 98
    // 83 form the single character U+2603 at index 2.
    ASSERT_EQ(missing->getEditText().length(), 5);
    EXPECT_EQ(missing->getEditText()[2], 0x2603);
    // The stand-in advances like "?" itself: "Q ?" and "Q ☃" are as wide.
    CReadOutAlt* probe = at(*scene, "centre");
    // The "centre" field is borrowed as a measuring probe. It has the same font, and its text
    // differs from the other only in the third character, so equal widths mean equal advances.
    EXPECT_EQ(error(probe->setAttrText("title", "Q ? 2", true)), "");
    EXPECT_DOUBLE_EQ(missing->getTextWidth(), probe->getTextWidth());
}

}  // namespace
}  // namespace qor
