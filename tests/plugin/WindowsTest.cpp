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

TEST_F(Windows, ScalePicksReachTheWindowsOnlyWithinItsRange) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CObject* button = ui("main-window.top.scale-button");
    CObject* scale = ui("settings.ui-scale");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(scale, nullptr);
    auto stored = [&] { return std::string(scale->getAttrString("value").narrowCopy().c_str()); };
    const std::string start = stored();
    struct Case {
        const char* text;  // what the popup hands back
        const char* after;  // the stored scale then; null: unchanged
    };
    const Case cases[] = {
        {"150%;1.5", "1.5000"}, {"0%;0", nullptr},     {"abc", nullptr},     {"x;y", nullptr},
        {"", nullptr},          {"500%;5", nullptr},   {"75%;0.75", "0.7500"}, {"-100%;-1", nullptr},
        {"nan;nan", nullptr},   {"200%;2.0", "2.0000"}, {"100%;1.0", "1.0000"},
    };
    std::string expected = start;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CAttrMap args;
        args.setInt("index", 0);
        args.setString("text", CString(c.text));
        ASSERT_EQ(send(button, "popup-result", args), "");
        run(50ms);
        if (c.after) expected = c.after;
        EXPECT_EQ(stored(), expected);
    }
    // Every item the list offers lies in the range.
    CObject* titles = ui("main-window.top.scale.ui-scale-titles");
    ASSERT_NE(titles, nullptr);
    ASSERT_EQ(titles->getChildCount(), 8);
    for (std::int32_t i = 0; i < titles->getChildCount(); ++i) {
        const std::string item = titles->getChild(i)->getAttrString("content").narrowCopy().c_str();
        const double value = std::stod(item.substr(item.find(';') + 1));
        EXPECT_GE(value, 0.75) << item;
        EXPECT_LE(value, 2.0) << item;
    }
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
