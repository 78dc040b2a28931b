// Every window and popup of the product's editor, opened through its real
// trigger and closed again, one after the other in one editor: each finds
// what it looks up, and nothing stays open.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CView.h"

namespace qor {
namespace {

using namespace std::chrono_literals;

using WalkAllWindows = test::CProductEditorFixture;

TEST_F(WalkAllWindows, EachOpensAndClosesWithoutALookupError) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(openAtScaleOne());
    ASSERT_TRUE(openWindows().empty());
    const std::string nameField = kPresetNameField;
    for (const WindowStep& s : windowSteps()) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(s.open(), "");
        run(200ms);
        const std::vector<CView*> open = openWindows();
        ASSERT_EQ(open.size(), s.windows) << faults();
        if (s.inside) {
            EXPECT_NE(open.back()->findObject(CString(s.inside)), nullptr) << s.inside;
        }
        if (s.windows == 0) {
            EXPECT_NE(ui(nameField), nullptr) << "the edit box";
        }
        ASSERT_EQ(s.close(), "");
        run(300ms);
        EXPECT_TRUE(openWindows().empty()) << openWindows().size() << " left";
        EXPECT_EQ(ui(nameField), nullptr);
        EXPECT_EQ(faults(), "");
    }
}

}  // namespace
}  // namespace qor
