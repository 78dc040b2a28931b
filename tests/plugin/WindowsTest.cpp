// The editor's windows and popups, opened through their real triggers in
// the product's editor: each opens without a lookup error, does its job and
// closes again.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CView.h"
#include "UI/Controls/CTextView.h"
#include "UI/CTextWrapper.h"

namespace qor {
namespace {

using namespace std::chrono_literals;

class Windows : public test::CProductEditorFixture {
protected:
    void open() {
        makeEditor("1.0");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(attach(), Steinberg::kResultOk) << faults();
        run(300ms);
    }
    double audio(const char* id) {
        CAudioParam* p = wrapper->getParamCollector()->getParam(CString((std::string("plugin.modMain.") + id).c_str()));
        if (!p) return -12345.0;
        CAudioParamLock lock(p);
        return p->getValues().readValue(0, 0, 0, -12345.0);
    }
    static std::string send(CObject* o, const char* event, CAttrMap args = {}) {
        if (!o) return "missing";
        CError* error = o->runEvent(event, args);
        const std::string text = CError::getText(error).c_str();
        CError::destroy(error);
        return text;
    }
    // The root view of the popup a view has open, null when none.
    static CView* popupOf(CView* opener) {
        const CString* name = opener ? opener->getLocalPopupName() : nullptr;
        CObject* window = name ? opener->findObject(*name) : nullptr;
        return window ? dynamic_cast<CView*>(window->getParent()) : nullptr;
    }
    using CProductEditorFixture::run;
};

TEST_F(Windows, ModeListOpensOnAClickAndItsPickSetsMode) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CView* button = view("main-window.comp.mode.choice.object0");
    ASSERT_NE(button, nullptr);
    const double before = audio("mode");
    ASSERT_EQ(send(button, "mouse-press"), "");
    CView* popup = popupOf(button);
    ASSERT_EQ(send(button, "mouse-release"), "");
    run(100ms);
    ASSERT_NE(popup, nullptr) << faults();
    auto* list = dynamic_cast<CTextView*>(popup->findObject(".list"));
    ASSERT_NE(list, nullptr);
    CTextWrapper* w = list->getWrapper();
    ASSERT_EQ(w->paragraphs.count, 3);
    EXPECT_EQ(faults(), "");
    EXPECT_EQ(before, 0.0);
    // A click on the third item: Dual.
    CAttrMap at;
    at.setDouble("x", 10);
    at.setDouble("y", w->paragraphs[2]->top + w->paragraphs[2]->height * 0.5);
    ASSERT_EQ(send(list, "mouse-press", at), "");
    ASSERT_EQ(send(list, "mouse-release", at), "");
    run(200ms);
    EXPECT_EQ(audio("mode"), 2.0);
    EXPECT_EQ(popupOf(button), nullptr) << "a pick closes the list";
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
