/*
 * Stores two preset banks, lets a quick preset selector build its menu from them, and compares the
 * menu, shown in a text view, with a stored image. The banks are written before the scene loads,
 * because the selector finds them by their item names. The text view reads the selector as its
 * text source, so the picture covers the path from the saved bytes to the drawn rows.
 */
#include <gtest/gtest.h>

#include <string>

#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/Headless/HeadlessSurface.h"
#include "UI/AppDataTestSupport.h"
#include "UI/CTextWrapper.h"
#include "UI/Controls/CQuickPresetSelector.h"
#include "UI/Controls/CTextView.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/TextTestSupport.h"

namespace qor {
namespace {

// Serialises one bank and saves it under the given item name. Each fallible step runs only if none
// failed before it, so the first error is the one reported, and it is destroyed at the end.
void storeBank(const char* item, const char* bankName, std::initializer_list<const char*> presets) {
    CAudioPresetBank bank(bankName);
    for (const char* name : presets) bank.appendCopy(CAudioPreset(name));
    CWriteSeqBuffer out;
    // The value 1 goes ahead of the bank's own data, so the saved item does not start with the
    // bank itself.
    CError* error = out.writeInt32(1);
    if (!error) error = bank.save(out);
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    if (!error) error = getAppDataLocal()->saveItem(item, bytes, nullptr, CAppData::kListTag);
    EXPECT_EQ(error, nullptr) << CError::getText(error).c_str();
    CError::destroy(error);
}

// The selector's menu as a list view shows it: the stored presets, the
// separator, the user's presets, names from the store drawn as text.
TEST(QuickPresetMenuGolden, TheMenuListsBothBanksAroundTheSeparator) {
    test::CScopedAppData appData;
    storeBank("banks", "Mine", {"Corvel:Tight", "Drums:[Room]"});
    storeBank("user-banks", "User", {"Corvel:Late night"});
    test::registerSceneCreator("ui:textview", &CTextView::create, &CTextView::initHandlerTable);
    test::registerSceneCreator("ui:quick-preset-selector", &CQuickPresetSelector::create,
                               &CQuickPresetSelector::initHandlerTable);
    const std::string body =
        R"(<ui:quick-preset-selector name="sel" store-name="banks" store-name-user="user-banks" width="10" height="10"
               placement="overlay"/>
           <ui:textview name="menu" text-source="^.sel" dynamic-list-parent-id="-1" placement="overlay" outer-border="L10 T10" width="100"
               height="80" text-color="/White" is-paragraph-selectable="true" is-paragraph-hoverable="true"
               text-alignment="left" paragraph-hover-color="/Teal" paragraph-select-color="/Blue"
               paragraph-select-text-color="/Gold"/>)";
    test::CViewScene scene(test::sceneDocument(body, 120, 100), 120, 100);
    ASSERT_EQ(scene.loadError, "");
    ASSERT_EQ(test::loadTextResources(), "");
    auto* menu = dynamic_cast<CTextView*>(scene.view("win.menu"));
    ASSERT_NE(menu, nullptr);
    CError* error = menu->setAttribute("font-name", "shared::text-font", true);
    ASSERT_EQ(error, nullptr) << CError::getText(error).c_str();
    ASSERT_EQ(scene.render(1.0, 0), "");
    // Two stored presets, the separator and one user preset make 2 + 1 + 1 = 4 rows.
    ASSERT_EQ(menu->getWrapper()->paragraphs.count, 4);
    // Counting from 0, the separator is row 2 and the user's "Corvel:Late night" is row 3, so the
    // selection colours land on the user's part of the menu.
    menu->selectParagraph(3);
    menu->updateSubAreas();
    scene.invalidateAll();
    ASSERT_EQ(scene.render(1.0, 0), "");
    test::expectMatchesGolden(scene.surface(), "quick-preset-menu-100");
}

}  // namespace
}  // namespace qor
