// The settings window of the product's editor, opened by the top row's gear
// and driven by pointer events through its own window: the switches and
// precision sliders write the user's settings, the colour list and picker
// edit and store the colour scheme.
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CByteBuffer.h"
#include "Platform/X11/X11ProbeSupport.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "Other/CColor.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CGlobalSettings.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CTextView.h"

namespace qor {
namespace {

using namespace std::chrono_literals;

std::string str(const CString& s) { return s.narrowCopy().c_str(); }

class SettingsWindow : public test::CProductEditorFixture {
protected:
    // The editor at scale 1 with the settings window opened by the gear.
    void open() {
        ASSERT_NO_FATAL_FAILURE(openAtScaleOne());
        gear = view("main-window.top.settings");
        ASSERT_NE(gear, nullptr);
        ASSERT_EQ(send(gear, "mouse-press"), "");
        ASSERT_EQ(send(gear, "mouse-release"), "");
        run(150ms);
        const CString* name = gear->getLocalPopupName();
        CObject* renderer = name ? gear->findObject(*name) : nullptr;
        window = renderer ? dynamic_cast<CView*>(renderer->getParent()) : nullptr;
        ASSERT_NE(window, nullptr) << faults();
    }
    CView* at(const char* path) const { return dynamic_cast<CView*>(window->findObject(CString(path))); }

    void click(CView* in, double x, double y) {
        windowPointer(in, "mouse-move", x, y);
        windowPointer(in, "mouse-button", x, y, 1);
        windowPointer(in, "mouse-button", x, y, 0);
        run(50ms);
    }
    // A press at (x, y) of `in`, moves by `dx` in `steps`, and the release.
    void drag(CView* in, double x, double y, double dx, int steps = 4) {
        windowPointer(in, "mouse-move", x, y);
        windowPointer(in, "mouse-button", x, y, 1);
        for (int step = 1; step <= steps; ++step) windowPointer(in, "mouse-move", x + dx * step / steps, y);
        windowPointer(in, "mouse-button", x + dx, y, 0);
        run(100ms);
    }

    // The thumb's centre in the slider's own pixels.
    static std::pair<double, double> thumbOf(CSimpleSlider* slider) {
        const CViewRect& box = slider->getArea()->totalRect;
        return {slider->thumbX() - box.x, slider->thumbY() - box.y};
    }
    // Picks the list entry of the palette colour `name` with a click.
    void pickColour(const char* name) {
        auto* list = dynamic_cast<CTextView*>(at(".colors"));
        auto* entries = dynamic_cast<CValueList*>(ui("color-list"));
        ASSERT_TRUE(list && entries);
        std::int32_t index = -1;
        for (std::int32_t i = 0; i < entries->items.count(); ++i) {
            const std::string item = str(*entries->items[i]);
            if (item.size() > std::strlen(name) && item.compare(item.size() - std::strlen(name) - 1, std::string::npos,
                                                                std::string(";") + name) == 0) {
                index = i;
            }
        }
        ASSERT_GE(index, 0) << name << " is listed";
        ASSERT_LT(index, list->getWrapper()->paragraphs.count) << "the list shows every entry";
        const CTextWrapper::Paragraph* p = list->getWrapper()->paragraphs[index];
        const double y = p->top + p->height / 2 - list->getAttrDouble("offset-y");
        ASSERT_LT(y, list->getArea()->totalRect.h) << name << " is in sight";
        click(list, 20, y);
        EXPECT_EQ(list->getWrapper()->selectedParagraph, index) << name;
    }
    std::string storedScheme() const {
        CByteBuffer block;
        getAppDataLocal()->loadItem(CString("uicolor-palette"), block, CAppData::kDataTag, false);
        return std::string(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(block.size()));
    }

    CView* gear = nullptr;
    CView* window = nullptr;
};

TEST_F(SettingsWindow, EveryControlFitsTheWindowWithoutOverlap) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(faults(), "") << "every path of the window finds its object";
    const char* const controls[] = {
        ".general.fps", ".general.show-knob-labels", ".general.radial-knob-mode",
        ".general.is-mouse-wheel-on-lists", ".general.tablet-mode", ".general.show-virtual-keyboard",
        ".general.ui-shadows", ".general.ui-spotlight", ".general.ui-textures",
        ".general.drag-precision.title", ".general.drag-precision.slider", ".general.drag-precision.value",
        ".general.shift-key-precision.title", ".general.shift-key-precision.slider",
        ".general.shift-key-precision.value", ".general.mouse-wheel-precision.title",
        ".general.mouse-wheel-precision.slider", ".general.mouse-wheel-precision.value", ".colors",
        // A look switch's on/off group takes the brightness row's place.
        ".picker.field-box.grad", ".picker.spec", ".picker.tone-group", ".picker.tone",
        ".picker.brightness", ".picker.contrast", ".picker.opacity",
    };
    const CViewRect& bounds = window->getArea()->totalRect;
    std::vector<std::pair<const char*, CViewRect>> boxes;
    for (const char* path : controls) {
        CView* v = at(path);
        ASSERT_NE(v, nullptr) << path;
        const CViewRect r = v->getArea()->totalRect;
        EXPECT_GT(r.w, 0) << path;
        EXPECT_GT(r.h, 0) << path;
        EXPECT_GE(r.x, bounds.x) << path;
        EXPECT_GE(r.y, bounds.y) << path;
        EXPECT_LE(r.x + r.w, bounds.x + bounds.w) << path;
        EXPECT_LE(r.y + r.h, bounds.y + bounds.h) << path;
        for (const auto& [other, o] : boxes) {
            const bool apart = r.x >= o.x + o.w || o.x >= r.x + r.w || r.y >= o.y + o.h || o.y >= r.y + r.h;
            EXPECT_TRUE(apart) << path << " overlaps " << other;
        }
        boxes.emplace_back(path, r);
    }
    // The colour list shows every colour: none is cut off at its bottom.
    auto* colors = dynamic_cast<CTextView*>(at(".colors"));
    ASSERT_NE(colors, nullptr);
    CTextWrapper* list = colors->getWrapper();
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->paragraphs.count, 20);
    const CTextWrapper::Paragraph* last = list->paragraphs[list->paragraphs.count - 1];
    EXPECT_LE(last->top + last->height, colors->getArea()->totalRect.h)
        << list->paragraphs.count << " items; the last ends below the list";
    // Every text in sight has its font and draws.
    std::vector<CView*> texts;
    std::function<void(CObject*)> collect = [&](CObject* o) {
        auto* v = dynamic_cast<CView*>(o);
        const bool text = dynamic_cast<CCaption*>(v) || dynamic_cast<CTextView*>(v);
        if (text && v->getArea()->isActive && v->getEffectiveOpacity() > 0.0 && v->getArea()->totalRect.w > 0) {
            texts.push_back(v);
        }
        for (std::int32_t i = 0; i < o->getChildCount(); ++i) collect(o->getChild(i));
    };
    collect(window);
    EXPECT_GT(texts.size(), 20u);
    for (CView* v : texts) EXPECT_TRUE(v->isPrepared()) << str(v->getFullName());
}

// Each precision slider, dragged with the pointer, sets its setting and the
// factor the global settings derive from it; the setting stays within 0..1
// however far the drag goes.
TEST_F(SettingsWindow, PrecisionSlidersSetTheirSettingWithinZeroToOne) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    auto* global = dynamic_cast<CGlobalSettings*>(ui("global-settings"));
    ASSERT_NE(global, nullptr);
    struct Case {
        const char* name;
        double CGlobalSettings::*factor;
        double (*factorOf)(double);
    };
    // The drag precision last: it sets how far the other sliders move.
    const Case cases[] = {
        {"shift-key-precision", &CGlobalSettings::shiftKeyPrecision, &CGlobalSettings::shiftKeyPrecisionOf},
        {"mouse-wheel-precision", &CGlobalSettings::mouseWheelPrecision, &CGlobalSettings::mouseWheelPrecisionOf},
        {"drag-precision", &CGlobalSettings::dragPrecision, &CGlobalSettings::dragPrecisionOf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CObject* setting = ui(std::string("settings.") + c.name);
        auto* slider = dynamic_cast<CSimpleSlider*>(at((std::string(".general.") + c.name + ".slider").c_str()));
        CObject* readout = at((std::string(".general.") + c.name + ".value").c_str());
        ASSERT_TRUE(setting && slider && readout);
        const double start = setting->getAttrDouble("value");
        EXPECT_EQ(start, 0.5);
        EXPECT_EQ(slider->getValue(), start);

        auto [x, y] = thumbOf(slider);
        drag(slider, x, y, 12);
        const double moved = setting->getAttrDouble("value");
        EXPECT_GT(moved, start + 0.05) << "a drag to the right makes it finer";
        EXPECT_LT(moved, 1.0);
        EXPECT_DOUBLE_EQ(global->*c.factor, c.factorOf(moved));
        EXPECT_EQ(std::stod(str(readout->getAttrString("title"))), moved) << "the readout shows the value";
        EXPECT_EQ(slider->getValue(), moved);

        // To 20 pixels past each end, in steps of about a pixel; each drag
        // is released beside the slider.
        const double width = slider->getArea()->totalRect.w;
        std::tie(x, y) = thumbOf(slider);
        drag(slider, x, y, -x - 20, static_cast<int>(x) + 20);
        EXPECT_EQ(setting->getAttrDouble("value"), 0.0) << "held at the coarse end";
        EXPECT_DOUBLE_EQ(global->*c.factor, c.factorOf(0.0));
        std::tie(x, y) = thumbOf(slider);
        drag(slider, x, y, width - x + 20, static_cast<int>(width - x) + 20);
        EXPECT_EQ(setting->getAttrDouble("value"), 1.0) << "held at the fine end";
        EXPECT_DOUBLE_EQ(global->*c.factor, c.factorOf(1.0));
    }
    EXPECT_EQ(faults(), "");
}

// Each switch, clicked, flips its setting and what reads it; a second click
// flips it back.
TEST_F(SettingsWindow, EachSwitchFlipsItsSettingAndItsReader) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    auto* global = dynamic_cast<CGlobalSettings*>(ui("global-settings"));
    CObject* style = ui("style");
    ASSERT_TRUE(global && style);
    struct Case {
        const char* name;
        std::function<int()> reader;  // what the setting drives
    };
    const Case cases[] = {
        {"show-knob-labels", [&] { return int(global->showKnobLabels); }},
        {"radial-knob-mode", [&] { return int(global->radialKnobMode); }},
        {"is-mouse-wheel-on-lists", [&] { return int(global->isMouseWheelOnLists); }},
        {"tablet-mode", [&] { return int(global->tabletMode); }},
        {"show-virtual-keyboard", [&] { return int(global->showVirtualKeyboard); }},
        {"ui-shadows", [&] { return style->getAttrInt("ui-shadows"); }},
        {"ui-spotlight", [&] { return style->getAttrInt("ui-spotlight"); }},
        {"ui-textures", [&] { return style->getAttrInt("ui-textures"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CView* button = at((std::string(".general.") + c.name).c_str());
        CObject* setting = ui(std::string("settings.") + c.name);
        ASSERT_TRUE(button && setting);
        const bool start = setting->getAttrBool("value");
        EXPECT_EQ(c.reader(), start ? 1 : 0);
        EXPECT_EQ(button->getAttrBool("is-active"), start);
        for (const bool expected : {!start, start}) {
            click(button, 10, 10);
            EXPECT_EQ(setting->getAttrBool("value"), expected);
            EXPECT_EQ(c.reader(), expected ? 1 : 0);
            EXPECT_EQ(button->getAttrBool("is-active"), expected);
        }
    }
    EXPECT_EQ(faults(), "");
}

// A colour picked in the list, then its tone moved in the field and its
// brightness with its slider: the palette colour changes, and so does the
// scheme stored for the next session.
TEST_F(SettingsWindow, PickedColourTakesToneAndBrightnessAndIsStored) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(pickColour("Action"));
    auto* accent = dynamic_cast<CDynamicColor*>(ui("palette.Action"));
    ASSERT_NE(accent, nullptr);
    CObject* tone = at(".picker.tone");
    ASSERT_NE(tone, nullptr);
    EXPECT_EQ(str(tone->getAttrString("title")), "f0a030") << "the readout shows the picked colour";
    const std::string scheme = storedScheme();
    ASSERT_FALSE(scheme.empty());
    // What the views paint the colour with.
    auto shades = [&] {
        const CColor* c = accent->data ? accent->data->colors[0] : nullptr;
        return c && c->ramp ? std::string(reinterpret_cast<const char*>(c->ramp), CColor::kRampBytes) : std::string();
    };
    const std::string before = shades();
    ASSERT_FALSE(before.empty());

    // Up and to the left in the field: lighter and less saturated.
    CView* field = at(".picker.field-box.grad");
    ASSERT_NE(field, nullptr);
    drag(field, 200, 60, -120);
    const std::string toned = str(accent->getAttrString("tone"));
    EXPECT_NE(toned, "f0a030");
    EXPECT_EQ(str(tone->getAttrString("title")), toned);
    const std::string afterTone = storedScheme();
    EXPECT_NE(afterTone, scheme) << "the tone reaches the stored scheme";
    EXPECT_NE(shades(), before) << "the editor is recoloured";

    auto* brightness = dynamic_cast<CSimpleSlider*>(at(".picker.brightness.slider"));
    ASSERT_NE(brightness, nullptr);
    const double dim = accent->getAttrDouble("brightness");
    auto [x, y] = thumbOf(brightness);
    drag(brightness, x, y, 20);
    const double after = accent->getAttrDouble("brightness");
    EXPECT_GT(after, dim);
    EXPECT_EQ(after, std::round(after)) << "brightness is written in whole steps";
    EXPECT_NE(storedScheme(), afterTone) << "the brightness reaches the stored scheme";
    EXPECT_EQ(str(accent->getAttrString("tone")), toned) << "the brightness leaves the tone";
    EXPECT_EQ(faults(), "");
}

// The tone typed as six hexadecimal digits with real keys: Return sets the
// colour, Escape leaves it, and only hexadecimal digits get in.
TEST_F(SettingsWindow, ATypedToneSetsTheColourOnReturnOnly) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(pickColour("Action"));
    auto* accent = dynamic_cast<CDynamicColor*>(ui("palette.Action"));
    CView* tone = at(".picker.tone");
    ASSERT_TRUE(accent && tone);
    auto field = [&] { return tone->findObject(CString(".temp-editbox.readout")); };
    auto settle = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 40 && !done(); ++i) run(25ms);
        return done();
    };
    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    CWindowRenderer* renderer = tone->getWindow();
    ASSERT_NE(renderer, nullptr);
    const double* origin = renderer->getActualPos();
    ASSERT_NE(origin, nullptr);
    const CViewRect& box = tone->getArea()->totalRect;

    constexpr std::uint32_t kReturn = 0xff0d, kEscape = 0xff1b;
    struct Case {
        const char* typed;
        std::uint32_t end;
        const char* tone;  // the colour's tone afterwards
    };
    const Case cases[] = {
        {"123456", kEscape, "f0a030"},
        {"12zq34ab", kReturn, "1234ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        probe.moveTo(static_cast<std::int32_t>(origin[0] + box.x + box.w / 2),
                     static_cast<std::int32_t>(origin[1] + box.y + box.h / 2));
        probe.sync();
        click(tone, box.w / 2, box.h / 2);
        ASSERT_TRUE(settle([&] { return field() != nullptr; })) << "no edit box\n" << faults();
        run(100ms);
        // Clear what the box starts with, then type.
        for (int i = 0; i < 8; ++i) probe.tap(0xff08);
        probe.type(c.typed);
        probe.tap(c.end);
        probe.sync();
        EXPECT_TRUE(settle([&] { return field() == nullptr; })) << "the edit box stays open";
        run(100ms);
        EXPECT_EQ(str(accent->getAttrString("tone")), c.tone);
        EXPECT_EQ(str(tone->getAttrString("title")), c.tone);
    }
    EXPECT_EQ(faults(), "");
}

// A look switch (a colour the editor turns on or off) shows its checkbox in
// the brightness row's place; a click turns it off and back on, and each
// state is stored.
TEST_F(SettingsWindow, ALookSwitchTurnsOffAndOnWithItsCheckbox) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(pickColour("FlatPanels"));
    auto* flat = dynamic_cast<CDynamicColor*>(ui("palette.FlatPanels"));
    CView* checkbox = at(".picker.enabled.checkbox");
    ASSERT_TRUE(flat && checkbox);
    EXPECT_EQ(at(".picker.brightness")->getAttrInt("is-hidden"), 1);
    EXPECT_EQ(at(".picker.enabled")->getAttrInt("is-hidden"), 0);
    EXPECT_EQ(checkbox->getAttrInt("is-active"), 1) << "flat panels are on by default";
    std::string stored = storedScheme();
    for (const double brightness : {-1.0, 1.0}) {
        SCOPED_TRACE(brightness);
        click(checkbox, 5, 10);
        EXPECT_EQ(flat->getAttrDouble("brightness"), brightness);
        EXPECT_NE(storedScheme(), stored);
        stored = storedScheme();
    }
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
