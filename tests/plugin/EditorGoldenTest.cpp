// Golden images of the product's editor, rendered headless from the
// instance in this program fed a fixed signal on a virtual clock. Each
// state opens an editor of its own, so no state reaches the next.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProductEditorHeadlessSupport.h"
#include "UI/CView.h"
#include "UI/CTextWrapper.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CTextView.h"
#include "pluginterfaces/gui/iplugview.h"

namespace qor {
namespace {

class EditorGoldenAtScale : public test::CHeadlessEditorFixture,
                            public ::testing::WithParamInterface<const char*> {
protected:
    std::string suffix() const {
        const std::string scale = GetParam();
        return "-s" + (scale.compare(1, 2, ".0") == 0 ? scale.substr(0, 1) : scale);
    }
};

// At defaults with silence, then in the same window after 3 s of signal:
// the level meters, the gain-reduction meter and the spectrum live, and
// nothing left of the frames drawn in between.
TEST_P(EditorGoldenAtScale, SilenceThenCompressing) {
    ASSERT_NO_FATAL_FAILURE(openHeadless(GetParam()));
    ASSERT_EQ(frame(), "");
    expectGolden("editor-silence" + suffix());
    input = Input::kNoiseAndBursts;
    advance(3000);
    ASSERT_EQ(frame(), "");
    expectGolden("editor-compressing" + suffix());
    EXPECT_EQ(faults(), "");
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorGoldenAtScale, ::testing::Values("1.0", "1.5", "2.0"));

class EditorGolden : public test::CHeadlessEditorFixture {};

// A desktop of 1.5 or 2 device pixels per point (an X server's Xft.dpi of
// 144 or 192) draws the editor at UI scale 1 as UI scale 1.5 or 2 draws it,
// pixel for pixel, but for the scale button: that shows the user's pick, to
// which the desktop adds its own scale.
TEST_F(EditorGolden, DesktopScaleDrawsAsTheUIScale) {
    struct Case {
        const char* uiScale;
        double backingScale;
        const char* golden;
        const char* title;
    } const cases[] = {{"1.5", 1.5, "editor-silence-s1.5", "150%"}, {"2.0", 2.0, "editor-silence-s2", "200%"}};
    const std::string buttonPath = "main-window.top.scale-button";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        ASSERT_NO_FATAL_FAILURE(openHeadless(c.uiScale));
        ASSERT_EQ(frame(), "");
        expectGolden(c.golden);
        const std::vector<std::uint8_t> scaled = pixels();
        const std::int32_t w = width();
        const std::int32_t h = height();
        CView* button = view(buttonPath);
        ASSERT_TRUE(button && button->getArea());
        const CViewRect box = button->getArea()->totalRect;
        EXPECT_STREQ(button->getAttrString("title").c_str(), c.title);
        TearDown();
        SetUp();

        ASSERT_NO_FATAL_FAILURE(openHeadless("1.0"));
        ASSERT_EQ(frame(0, c.backingScale), "");
        ASSERT_EQ(width(), w);
        ASSERT_EQ(height(), h);
        EXPECT_STREQ(view(buttonPath)->getAttrString("title").c_str(), "100%");
        const std::vector<std::uint8_t>& desktop = pixels();
        std::int32_t differing = 0;
        std::int32_t outside = 0;
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 4;
                if (std::equal(&scaled[at], &scaled[at] + 3, &desktop[at])) continue;
                ++differing;
                if (x < box.x || x >= box.x + box.w || y < box.y || y >= box.y + box.h) ++outside;
            }
        }
        EXPECT_GT(differing, 0) << "the button's text differs";
        EXPECT_EQ(outside, 0) << "pixels outside the scale button differ";
        TearDown();
        SetUp();
    }
}

// The pointer over "Thresh": its labels, glow and hint.
TEST_F(EditorGolden, HoverOnThresh) {
    ASSERT_NO_FATAL_FAILURE(openHeadless());
    double x = 0.0, y = 0.0;
    ASSERT_TRUE(centreOf("main-window.comp.thresh.knob-base", x, y));
    hover(x, y);
    advance(500);
    ASSERT_EQ(frame(), "");
    expectGolden("editor-hover-thresh");
}

// The "SC HP" point dragged from the graph's left edge: the parameter,
// the knob's value and the response curve follow.
TEST_F(EditorGolden, DragOfTheSidechainHighPassPoint) {
    ASSERT_NO_FATAL_FAILURE(openHeadless());
    const double before = audio("sc-hp");
    double x = 0.0, y = 0.0;
    ASSERT_TRUE(centreOf("main-window.graph.spectrum.plot.points", x, y));
    CView* plot = view("main-window.graph.spectrum.plot.points");
    const double left = plot->getArea()->totalRect.x;
    drag(left, y, left + 200.0, y);
    advance(500);
    EXPECT_NE(audio("sc-hp"), before);
    ASSERT_EQ(frame(), "");
    expectGolden("editor-drag-sc-hp");
}

// Parameter states, each an editor of its own at scale 1.
TEST_F(EditorGolden, ParameterStates) {
    struct State {
        const char* golden;
        std::vector<std::pair<const char*, double>> plain;  // bridge, value
    } const states[] = {
        {"editor-bypassed", {{"bypass-bridge", 1.0}}},
        {"editor-auto-off-sc-filters", {{"auto-bridge", 0.0}, {"sc-hp-bridge", 120.0}, {"sc-lp-bridge", 6000.0}}},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.golden);
        ASSERT_NO_FATAL_FAILURE(openHeadless());
        for (const auto& [bridge, value] : s.plain) ASSERT_NO_FATAL_FAILURE(setPlain(bridge, {value}));
        input = Input::kNoiseAndBursts;
        advance(1000);
        ASSERT_EQ(frame(), "");
        expectGolden(s.golden);
        EXPECT_EQ(faults(), "");
        TearDown();
        SetUp();
    }
}

// Windows the top row opens, each drawn as the first frame of its editor.
TEST_F(EditorGolden, WindowsOfTheTopRow) {
    struct State {
        const char* golden;
        std::vector<const char*> clicks;  // buttons below "main-window.top"
    } const states[] = {
        {"editor-b-quick-presets", {"ab", "preset.quick"}},
        {"editor-preset-manager", {"presets"}},
        {"editor-settings", {"settings"}},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.golden);
        ASSERT_NO_FATAL_FAILURE(openHeadless());
        for (const char* button : s.clicks) {
            CView* b = view(std::string("main-window.top.") + button);
            ASSERT_NE(b, nullptr) << button;
            ASSERT_EQ(send(b, "mouse-press"), "");
            ASSERT_EQ(send(b, "mouse-release"), "");
            advance(300);
        }
        ASSERT_EQ(frameNewestWindow(), "");
        expectGolden(s.golden);
        EXPECT_EQ(faults(), "");
        TearDown();
        SetUp();
    }
}

// A value list is as tall as its items: the Oversmp list holds its five
// and no empty box below them.
TEST_F(EditorGolden, TheOversmpListIsAsTallAsItsItems) {
    ASSERT_NO_FATAL_FAILURE(openHeadless());
    const std::string button = "main-window.sidechain.oversmp.choice.object0";
    CView* b = view(button);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(send(b, "mouse-press"), "");
    ASSERT_EQ(send(b, "mouse-release"), "");
    advance(300);
    ASSERT_EQ(frameNewestWindow(), "");
    CTextView* list = popupList(button, ".list");
    ASSERT_NE(list, nullptr);
    CTextWrapper* items = list->getWrapper();
    ASSERT_EQ(items->paragraphs.count, 5);
    const CTextWrapper::Paragraph* last = items->paragraphs[4];
    const double bottom = last->top + last->height;
    EXPECT_GE(height(), bottom) << "every item shows";
    EXPECT_LE(height(), bottom + 8) << "no empty room below the last item";
    expectGolden("editor-oversmp-list");
    EXPECT_EQ(faults(), "");
}

// Inputs 1 to 3 in groups 1, 2 and 3: the groups row shows.
TEST_F(EditorGolden, ThreeChannelGroups) {
    ASSERT_NO_FATAL_FAILURE(openHeadless("1.0", 4));
    ASSERT_NO_FATAL_FAILURE(splitGroups(3));
    input = Input::kNoiseAndBursts;
    advance(1000);
    ASSERT_EQ(frame(), "");
    expectGolden("editor-three-groups");
}

// Window sizes the host gives through onSize; a request below the minimum
// comes back widened from checkSizeConstraint.
TEST_F(EditorGolden, WindowSizes) {
    struct Size {
        const char* golden;
        std::int32_t width, height;        // asked
        std::int32_t frameWidth, frameHeight;  // drawn
    } const sizes[] = {
        {"editor-size-min", 860, 560, 860, 560},
        {"editor-size-default", 980, 640, 980, 640},
        {"editor-size-1400x900", 1400, 900, 1400, 900},
        {"editor-size-min", 700, 400, 860, 560},
    };
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        ASSERT_NO_FATAL_FAILURE(openHeadless());
        Steinberg::ViewRect r(0, 0, s.width, s.height);
        ASSERT_EQ(editor->checkSizeConstraint(&r), Steinberg::kResultOk);
        ASSERT_EQ(editor->onSize(&r), Steinberg::kResultTrue);
        advance(300);
        ASSERT_EQ(frame(), "");
        EXPECT_EQ(width(), s.frameWidth);
        EXPECT_EQ(height(), s.frameHeight);
        expectGolden(s.golden);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace qor
