// The product's editor document, opened as a host opens it: through the
// VST 3 adapter, with the document and resources the module embeds.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "Core/CObject.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using Steinberg::kResultOk;

class UserInterfaceDocument : public test::CProductEditorFixture {
protected:
    // The editor attached and shown at UI scale `scale`.
    void open(const char* scale = "1.0") {
        makeEditor(scale);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(attach(), kResultOk) << faults();
        run(300ms);
    }
    static std::string frameOf(const CView* v) {
        if (!v) return "missing";
        const CViewRect& r = v->getLastTotalRect();
        return std::to_string(static_cast<int>(r.x)) + "," + std::to_string(static_cast<int>(r.y)) + " " +
               std::to_string(static_cast<int>(r.w)) + "x" + std::to_string(static_cast<int>(r.h));
    }
};

TEST_F(UserInterfaceDocument, OpensItsMainWindowWithoutAFault) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NE(editor->getWindowRenderer(), nullptr);
    EXPECT_NE(dynamic_cast<CWindowRenderer*>(editor->getWindowRenderer()), nullptr);
    EXPECT_EQ(faults(), "") << "nothing the document names is missing, no step fails";
    EXPECT_EQ(frameOf(view("main-window")), "0,0 980x640");
}

}  // namespace
}  // namespace qor
