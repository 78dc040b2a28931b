// The editor's compressor and sidechain rows, loaded from their source files
// over the product's audio side: every user parameter's control, the gesture
// that moves it, the one parameter that moves on the audio side and which
// way, its hint, and the switches that Below locks.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CApplication.h"
#include "UI/CControlArray.h"
#include "UI/CDynListValueList.h"
#include "UI/CParamBridge.h"
#include "UI/CStateSwitch.h"
#include "UI/CUIParam.h"
#include "UI/CValueListAudio.h"
#include "UI/CWindowSharedData.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Controls/ControllerTestSupport.h"
#include "UI/Controls/TextViewTestSupport.h"
#include "UI/TextTestSupport.h"

namespace qor {
namespace {

const std::string kUiDir = QOR_PLUGIN_UI_DIR;

enum class ControlKind { knob, toggle, choice };

struct Control {
    const char* id;     // "plugin.modMain.<id>", bridge "ui.<id>-bridge", slot "<row>.<id>"
    const char* row;    // "comp" or "sidechain"
    const char* title;  // the caption, and the hint's first word
    ControlKind kind;
    const char* typed;  // a value typed into a knob's readout, in the unit it shows
    double typedValue;  // the audio side's value for it (seconds, fractions, gain factors)
};

// Every user parameter of the two rows. Bypass sits in the top row.
const Control kControls[] = {
    {"thresh", "comp", "Thresh", ControlKind::knob, "-30", -30.0},
    {"ratio", "comp", "Ratio", ControlKind::knob, "8", 8.0},
    {"knee", "comp", "Knee", ControlKind::knob, "12", 12.0},
    {"attack", "comp", "Attack", ControlKind::knob, "20", 0.02},
    {"release", "comp", "Release", ControlKind::knob, "300", 0.3},
    {"mode", "comp", "Mode", ControlKind::choice, "", 0},
    {"feedbk", "comp", "Feedbk", ControlKind::toggle, "", 0},
    {"below", "comp", "Below", ControlKind::toggle, "", 0},
    {"auto", "comp", "Auto", ControlKind::toggle, "", 0},
    {"makeup", "comp", "Makeup", ControlKind::knob, "3", 1.4125375446227544},
    {"mix", "comp", "Mix", ControlKind::knob, "50", 0.5},
    {"output", "comp", "Output", ControlKind::knob, "-6", 0.50118723362727224},
    {"sc-ext", "sidechain", "SC Ext", ControlKind::toggle, "", 0},
    {"sc-hp", "sidechain", "SC HP", ControlKind::knob, "100", 100.0},
    {"sc-lp", "sidechain", "SC LP", ControlKind::knob, "5000", 5000.0},
    {"react", "sidechain", "React", ControlKind::knob, "20", 0.02},
    {"link", "sidechain", "Link", ControlKind::knob, "50", 0.5},
    {"oversmp", "sidechain", "Oversmp", ControlKind::choice, "", 0},
    {"sat", "sidechain", "Sat", ControlKind::knob, "30", 0.3},
};

std::string slotPath(const Control& c) { return std::string("ui.main.") + c.row + "." + c.id; }

class CEditorControlRowsTest : public test::CControllerFixture {
protected:
    void SetUp() override {
        CControllerFixture::SetUp();
        test::registerViewCreators();
        test::registerTextViewCreators();
        const CCreatorTableEntry entries[] = {
            {"ui:view", &CView::create, &CView::initHandlerTable},
            {"ui:caption", &CCaption::create, &CCaption::initHandlerTable},
            {"ui:readout-alt", &CReadOutAlt::create, &CReadOutAlt::initHandlerTable},
            {"font", &CFontObject::create, &CObject::initHandlerTable},
            {"imageset", &CImageSetObject::create, &CImageSetObject::initHandlerTable},
        };
        test::registerTextCreators(entries, static_cast<std::int32_t>(std::size(entries)));
        test::registerCreator("ui:knob", &CKnob::create, &CKnob::initHandlerTable);
        test::registerCreator("ui:knob-labels", &CKnobLabels::create, &CKnobLabels::initHandlerTable);
        test::registerCreator("ui:button-base", &CButton::create, &CButton::initHandlerTable);
        test::registerCreator("ui:control-array", &CControlArray::create, &CControlArray::initHandlerTable);
        test::registerCreator("ui:value-list", &CValueListAudio::create, &CValueListAudio::initHandlerTable);
        test::registerCreator("ui:state-switch", &CStateSwitch::create);
        test::registerCreator("ui:state-data", &CApplication::createPlainObject);
        test::registerCreator("test:imageset", &CImageSetObject::create, &CImageSetObject::initHandlerTable);
    }

    // The program's product tags keep the editor's image sets plain objects;
    // the rows need them as image sets (over the stand-in files).
    void prepareShared() override {
        CObject* shared = CObject::getSharedRoot();
        CObject* plain = shared->findObject("is");
        ASSERT_NE(plain, nullptr);
        std::string sets;
        for (std::int32_t i = 0; i < plain->getChildCount(); ++i) {
            CObject* set = plain->getChild(i);
            sets += std::string("<test:imageset name=\"") + set->getShortName().c_str() + "\" file=\"" +
                    set->getAttrString("file").c_str() + "\"/>";
        }
        plain->release();
        CError* error = test::loadDocument(shared, "<document><core:object name=\"is\">" + sets + "</core:object></document>");
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }

    // The services, group selector and bridges the rows look up under "ui",
    // as the editor's root document gives them, and both rows in a window
    // "ui.main".
    void openRows() {
        std::string bridges;
        for (const Control& c : kControls)
            bridges += std::string("<ui:param-bridge name=\"") + c.id +
                       "-bridge\" interface-client=\"ui.interface-client\" param=\"plugin.modMain." + c.id + "\"/>";
        uiObjects = "<ui:window-shared-data name=\"window-shared-data\"/><test:palette name=\"palette\"/>"
                    "<ui:global-settings name=\"global-settings\" drag-precision=\"0\" mouse-wheel-precision=\"0\" "
                    "shift-key-precision=\"0\"/>"
                    "<ui:param-group-selector name=\"group-selector\" interface-client=\"ui.interface-client\"/>" +
                    bridges +
                    "<test:view name=\"main\" is-root-view=\"true\" window=\".window\" width=\"980\" height=\"252\">"
                    "<test:drag-window name=\"window\"/>"
                    "<ui:view name=\"comp\" placement=\"top\" height=\"132\"><qor:include src=\"" + kUiDir +
                    "/Compressor.xml\"/></ui:view>"
                    "<ui:view name=\"sidechain\" placement=\"top\" height=\"120\"><qor:include src=\"" + kUiDir +
                    "/Sidechain.xml\"/></ui:view></test:view>";
        ASSERT_NO_FATAL_FAILURE(openProduct(""));
        auto* shared = dynamic_cast<CWindowSharedData*>(object("ui.window-shared-data"));
        ASSERT_NE(shared, nullptr);
        hid = &shared->hidInfo;
        pointAt(100, 100);
    }

    // Every user parameter's plain value on the audio side.
    std::map<std::string, double> audioValues() {
        tick();
        std::map<std::string, double> values;
        for (const Control& c : kControls) values[c.id] = audio(c.id, 0);
        return values;
    }
    // "<id> up" / "<id> down" for each parameter that moved since `before`.
    std::vector<std::string> moved(const std::map<std::string, double>& before) {
        std::vector<std::string> lines;
        for (const auto& [id, value] : audioValues()) {
            const double was = before.at(id);
            if (std::fabs(value - was) > 1e-9 * (std::fabs(value) + std::fabs(was) + 1.0))
                lines.push_back(id + (value > was ? " up" : " down"));
        }
        return lines;
    }

    CKnob* knob(const Control& c) { return dynamic_cast<CKnob*>(object((slotPath(c) + ".knob-base").c_str())); }
    CButton* toggle(const Control& c) { return dynamic_cast<CButton*>(object((slotPath(c) + ".button").c_str())); }
    CControlArray* choice(const Control& c) {
        return dynamic_cast<CControlArray*>(object((slotPath(c) + ".choice").c_str()));
    }
    const Control& control(const char* id) {
        for (const Control& c : kControls)
            if (std::string(c.id) == id) return c;
        ADD_FAILURE() << id;
        return kControls[0];
    }

    std::string wheel(CView* v, double delta) {
        CAttrMap args;
        args.setDouble("delta", delta);
        return test::takeMessage(v->runEvent("mouse-wheel", args));
    }
    std::string click(CView* v) {
        CAttrMap none;
        std::string error = test::takeMessage(v->runEvent("mouse-press", none));
        if (error.empty()) error = test::takeMessage(v->runEvent("mouse-release", none));
        return error;
    }
    // Tab into the field, type `text`, leave it.
    std::string type(CReadOutAlt* field, const std::string& text) {
        CAttrMap tab;
        tab.setInt("is-tab", 1);
        std::string error = test::takeMessage(field->runEvent("focus", tab));
        for (char ch : text) {
            CAttrMap key;
            key.setInt("keycode", static_cast<unsigned char>(ch));
            if (error.empty()) error = test::takeMessage(field->runEvent("key-press", key));
        }
        if (error.empty()) error = test::takeMessage(field->runEvent("blur"));
        return error;
    }
};

// The hint names a click gesture, in any case.
bool mentionsClick(const std::string& hint) {
    std::string lower = hint;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("click") != std::string::npos;
}

// A range with its ends: "0 to 24 dB", "1:1 to 1000:1", "-60 to +6".
bool statesARange(const std::string& hint) {
    const auto digit = [&hint](std::size_t i) { return i < hint.size() && hint[i] >= '0' && hint[i] <= '9'; };
    for (std::size_t at = hint.find(" to "); at != std::string::npos; at = hint.find(" to ", at + 1)) {
        std::size_t next = at + 4;
        if (next < hint.size() && (hint[next] == '-' || hint[next] == '+')) ++next;
        if (at > 0 && digit(at - 1) && digit(next)) return true;
    }
    return false;
}

TEST_F(CEditorControlRowsTest, EveryUserParameterHasItsControlBoundToItsBridgeWithAHint) {
    ASSERT_NO_FATAL_FAILURE(openRows());
    for (const Control& c : kControls) {
        SCOPED_TRACE(c.id);
        CObject* slot = object(slotPath(c).c_str());
        ASSERT_NE(slot, nullptr);
        const std::string hint = slot->getAttrString("hint").c_str();
        EXPECT_EQ(hint.rfind(std::string(c.title) + ": ", 0), 0u) << "named first: " << hint;
        EXPECT_TRUE(mentionsClick(hint)) << "tells the gestures: " << hint;
        auto* title = dynamic_cast<CCaption*>(object((slotPath(c) + ".title").c_str()));
        ASSERT_NE(title, nullptr);
        EXPECT_STREQ(title->getAttrString("title").c_str(), c.title);

        const std::string bridge = std::string("ui.") + c.id + "-bridge";
        CUIParam* bound = nullptr;
        switch (c.kind) {
            case ControlKind::knob: {
                ASSERT_NE(knob(c), nullptr);
                bound = knob(c)->getUIParam();
                auto* field = dynamic_cast<CReadOutAlt*>(object((slotPath(c) + ".value").c_str()));
                ASSERT_NE(field, nullptr);
                ASSERT_NE(field->getUIParam(), nullptr);
                EXPECT_STREQ(field->getUIParam()->getBridge()->getFullName().c_str(), bridge.c_str());
                EXPECT_FALSE(field->getEditText().isEmpty()) << "shows the value";
                EXPECT_NE(hint.find("double-click"), std::string::npos);
                // A range with its unit: "0 to 24 dB", "1:1 to 1000:1", ...
                EXPECT_TRUE(statesARange(hint)) << hint;
                break;
            }
            case ControlKind::toggle:
                ASSERT_NE(toggle(c), nullptr);
                bound = param((slotPath(c) + ".button.ui-param-activity").c_str());
                EXPECT_NE(hint.find("Off or On"), std::string::npos) << hint;
                break;
            case ControlKind::choice:
                ASSERT_NE(choice(c), nullptr);
                EXPECT_EQ(choice(c)->getObjectCount(), 1);
                bound = param((slotPath(c) + ".choice.ui-param-values").c_str());
                break;
        }
        ASSERT_NE(bound, nullptr);
        ASSERT_NE(bound->getBridge(), nullptr);
        EXPECT_STREQ(bound->getBridge()->getFullName().c_str(), bridge.c_str());
        EXPECT_TRUE(bound->checkActive());
    }
}

TEST_F(CEditorControlRowsTest, AttackAndReleaseStateTheAudioSidesTimeDefinition) {
    ASSERT_NO_FATAL_FAILURE(openRows());
    for (const char* id : {"attack", "release"}) {
        SCOPED_TRACE(id);
        const std::string hint = object(slotPath(control(id)).c_str())->getAttrString("hint").c_str();
        EXPECT_NE(hint.find(" ms"), std::string::npos) << hint;
        EXPECT_NE(hint.find("in Smooth mode the gain covers about"), std::string::npos) << hint;
        EXPECT_NE(hint.find("with Below on"), std::string::npos) << "the times trade places: " << hint;
    }
}

TEST_F(CEditorControlRowsTest, KnobGesturesMoveOnlyTheirOwnParameterTheRightWay) {
    ASSERT_NO_FATAL_FAILURE(openRows());
    for (const Control& c : kControls) {
        if (c.kind != ControlKind::knob) continue;
        SCOPED_TRACE(c.id);
        CKnob* k = knob(c);
        ASSERT_NE(k, nullptr);
        const double centre = k->getArea()->totalRect.w / 2;
        const std::vector<std::string> up{std::string(c.id) + " up"}, down{std::string(c.id) + " down"};

        // Up and right raise the value; a knob at its top end is dragged down.
        const bool atTop = k->getUIParam()->getNormalizedValues(0, -1)[0] > 0.5;
        const double step = atTop ? -4 : 4;
        auto before = audioValues();
        ASSERT_EQ(mouse(k, "mouse-press", centre, centre), "");
        ASSERT_EQ(mouse(k, "mouse-move", centre + step, centre - step, {}, 76), "");
        ASSERT_EQ(mouse(k, "mouse-release", centre + step, centre - step), "");
        EXPECT_EQ(moved(before), atTop ? down : up) << "drag";

        before = audioValues();
        ASSERT_EQ(wheel(k, -1.0), "");
        EXPECT_EQ(moved(before), down) << "wheel down";
        before = audioValues();
        ASSERT_EQ(wheel(k, 1.0), "");
        EXPECT_EQ(moved(before), up) << "wheel up";

        ASSERT_EQ(mouse(k, "mouse-press", centre, centre, {"is-double-click"}), "");
        ASSERT_EQ(mouse(k, "mouse-release", centre, centre), "");
        tick();
        EXPECT_NEAR(k->getUIParam()->getNormalizedValues(0, -1)[0], k->getUIParam()->getDefaultNormalized(0, 0), 1e-9)
            << "double-click resets";

        auto* field = dynamic_cast<CReadOutAlt*>(object((slotPath(c) + ".value").c_str()));
        ASSERT_NE(field, nullptr);
        before = audioValues();
        ASSERT_EQ(type(field, c.typed), "");
        tick();
        EXPECT_NEAR(audio(c.id, 0), c.typedValue, 1e-6 * std::fabs(c.typedValue)) << "typed " << c.typed;
        for (const std::string& line : moved(before))
            EXPECT_EQ(line.rfind(std::string(c.id) + " ", 0), 0u) << "typing moved " << line;
    }
}

TEST_F(CEditorControlRowsTest, ToggleClicksSwitchTheirParameterOnAndOff) {
    ASSERT_NO_FATAL_FAILURE(openRows());
    for (const Control& c : kControls) {
        if (c.kind != ControlKind::toggle) continue;
        SCOPED_TRACE(c.id);
        CButton* b = toggle(c);
        ASSERT_NE(b, nullptr);
        auto before = audioValues();
        ASSERT_EQ(click(b), "");
        EXPECT_EQ(moved(before), std::vector<std::string>{std::string(c.id) + " up"});
        EXPECT_TRUE(b->isActive());
        before = audioValues();
        ASSERT_EQ(click(b), "");
        EXPECT_EQ(moved(before), std::vector<std::string>{std::string(c.id) + " down"});
        EXPECT_FALSE(b->isActive());
    }
}

TEST_F(CEditorControlRowsTest, AChoiceOffersTheParametersValuesAndAPickSetsIt) {
    ASSERT_NO_FATAL_FAILURE(openRows());
    struct Case {
        const char* id;
        std::vector<std::string> items;
        std::int32_t pick;
    };
    const Case cases[] = {
        {"mode", {"Smooth", "Peak", "Dual"}, 2},
        {"oversmp", {"Auto", "1x", "2x", "4x", "8x"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* values = dynamic_cast<CValueList*>(object((slotPath(control(c.id)) + ".values").c_str()));
        ASSERT_NE(values, nullptr);
        std::vector<std::string> items;
        for (const CString* s : values->texts) items.push_back(s->c_str());
        EXPECT_EQ(items, c.items) << "the menu";

        CControlArray* array = choice(control(c.id));
        ASSERT_NE(array, nullptr);
        auto* button = dynamic_cast<CButton*>(array->getControl(0));
        ASSERT_NE(button, nullptr);
        const double was = audio(c.id, 0);
        const std::size_t steps = history().size();
        // What the value popup sends its button when an item is chosen.
        CAttrMap result;
        result.setInt("index", c.pick);
        ASSERT_EQ(test::takeMessage(button->runEvent("popup-result", result)), "");
        tick();
        EXPECT_EQ(audio(c.id, 0), c.pick) << "was " << was;
        EXPECT_EQ(history().size(), steps + 1) << "one undo step";
        EXPECT_STREQ(button->getAttrString("object-value-title").c_str(), c.items[c.pick].c_str());
        auto* text = dynamic_cast<CCaption*>(object((std::string(button->getFullName().c_str()) + ".text").c_str()));
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text->getAttrString("title").c_str(), c.items[c.pick].c_str()) << "the button shows it";
    }
}

TEST_F(CEditorControlRowsTest, BelowDisablesAutoAndFeedbkAndAutoMarksMakeup) {
    ASSERT_NO_FATAL_FAILURE(openRows());
    auto disabled = [&](const char* id) { return toggle(control(id))->isEffectivelyDisabled() ||
                                                 dynamic_cast<CView*>(object(slotPath(control(id)).c_str()))->isDisabled(); };
    for (const char* id : {"auto", "feedbk", "below"}) EXPECT_FALSE(disabled(id)) << id;

    ASSERT_EQ(click(toggle(control("below"))), "");
    tick();
    EXPECT_TRUE(disabled("auto"));
    EXPECT_TRUE(disabled("feedbk"));
    EXPECT_FALSE(disabled("below"));
    EXPECT_FALSE(dynamic_cast<CView*>(object(slotPath(control("makeup")).c_str()))->isDisabled());

    // An automation or undo from the audio side unlocks them as well.
    const std::int32_t position = client->getUndoHistoryPos();
    undoTo(position - 1);
    EXPECT_EQ(audio("below", 0), 0.0);
    EXPECT_FALSE(disabled("auto"));
    EXPECT_FALSE(disabled("feedbk"));

    auto* makeup = dynamic_cast<CCaption*>(object((slotPath(control("makeup")) + ".title").c_str()));
    ASSERT_NE(makeup, nullptr);
    ASSERT_EQ(click(toggle(control("auto"))), "");
    tick();
    EXPECT_STREQ(makeup->getAttrString("title").c_str(), "Makeup +A") << "Makeup adds to the automatic makeup";
    ASSERT_EQ(click(toggle(control("auto"))), "");
    tick();
    EXPECT_STREQ(makeup->getAttrString("title").c_str(), "Makeup");
}

TEST_F(CEditorControlRowsTest, AHoveredKnobShowsItsParametersScale) {
    ASSERT_NO_FATAL_FAILURE(openRows());
    ASSERT_EQ(test::takeMessage(object("ui.global-settings")->setAttrInt("show-knob-labels", 1, true)), "");
    struct Case {
        const char* id;
        std::vector<std::string> labels;
    };
    // The converter's own texts at evenly spaced knob positions: the log
    // scale puts the geometric middle at the top, the bottom stop reads Off.
    const Case cases[] = {{"thresh", {"-60.0", "-45.0", "-30.0", "-15.0", "0.0"}}, {"sc-hp", {"Off", "179", "2.00k"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CKnob* k = knob(control(c.id));
        ASSERT_NE(k, nullptr);
        const double centre = k->getArea()->totalRect.w / 2;
        ASSERT_EQ(mouse(k, "mouse-move", centre, centre), "");
        CView* labels = k->getLabelsView();
        ASSERT_NE(labels, nullptr);
        auto* scale = dynamic_cast<CValueList*>(labels->findObject(".scale"));
        ASSERT_NE(scale, nullptr);
        std::vector<std::string> texts;
        for (const CString* t : scale->texts) texts.push_back(t->c_str());
        EXPECT_EQ(texts, c.labels);
        ASSERT_EQ(test::takeMessage(k->runEvent("mouse-exit")), "");
    }
}

TEST_F(CEditorControlRowsTest, SlotsKeepTheirWidthsAndEachRowFitsTheSmallestWindow) {
    ASSERT_NO_FATAL_FAILURE(openRows());
    for (const char* row : {"comp", "sidechain"}) {
        SCOPED_TRACE(row);
        auto* container = dynamic_cast<CView*>(object((std::string("ui.main.") + row).c_str()));
        ASSERT_NE(container, nullptr);
        double right = 0;
        for (std::int32_t i = 0; i < container->getChildCount(); ++i) {
            auto* slot = dynamic_cast<CView*>(container->getChild(i));
            if (!slot) continue;
            const CViewRect& box = slot->getArea()->totalRect;
            right = std::max(right, box.x + box.w - container->getArea()->totalRect.x);
            if (dynamic_cast<CKnob*>(slot->findObject(".knob-base"))) {
                EXPECT_EQ(box.w, 80) << slot->getFullName().c_str();
            }
        }
        EXPECT_LE(right, 860) << "the minimum window width";
    }
}

TEST(EditorDocumentFormats, EveryFormatIsOneFixedPointConversion) {
    // A format is handed to printf with one double: anything but a single
    // %.Nf reads arguments that are not there.
    std::int32_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kUiDir)) {
        if (entry.path().extension() != ".xml") continue;
        ++files;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        const std::string key = "format=\"";
        for (std::size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + 1)) {
            std::size_t name = at;
            while (name > 0 && ((s[name - 1] >= 'a' && s[name - 1] <= 'z') || s[name - 1] == '-')) --name;
            const std::size_t open = at + key.size();
            const std::string value = s.substr(open, s.find('"', open) - open);
            const bool fixed = value.size() == 4 && value.compare(0, 2, "%.") == 0 && value[2] >= '0' &&
                               value[2] <= '9' && value[3] == 'f';
            EXPECT_TRUE(fixed) << entry.path().filename() << ": " << s.substr(name, open - 2 - name) << "=\"" << value
                               << "\"";
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace qor
