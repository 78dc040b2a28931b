#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "Platform/Headless/HeadlessSurface.h"
#include "Core/CError.h"
#include "UI/CRenderJob.h"
#include "UI/CSectorMap.h"
#include "UI/CViewColorSet.h"
#include "UI/CViewStateData.h"
#include "UI/Headless/CHeadlessRenderDriver.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

using test::CViewScene;

using Pixel = std::array<std::uint8_t, 3>;

struct DrawingScene {
    const char* name;
    double width, height;
    const char* body;
    // Layers are resampled at other scales; one step per channel is allowed there.
    bool resampled;
};

const DrawingScene kDrawingScenes[] = {
    {"view-opacity", 400, 200,
     R"(<test:draw-view name="half" placement="overlay" outer-border="L200 T60" width="120" height="80"
                        color="Blue" fill="255" opacity="0.5"/>)",
     false},
    {"view-debug-area", 400, 200,
     R"(<test:draw-view name="a" placement="overlay" outer-border="L20 T20" width="300" height="60" color="Gold"
                        fill="200" debug-area="true"/>
        <test:draw-view name="b" placement="overlay" outer-border="L200 T100" width="100" height="80"
                        debug-area="true"/>)",
     false},
    {"view-disabled", 400, 200,
     R"(<test:draw-view name="on" placement="overlay" outer-border="L20 T20" width="150" height="70" color="Teal"
                        fill="255" image-set="ui.images" image="1" image-x="10" image-y="10" color-slots="/Gold|/Red|/Blue"/>
        <test:draw-view name="off" placement="overlay" outer-border="L220 T20" width="150" height="70" color="Teal"
                        fill="255" image-set="ui.images" image="1" image-x="10" image-y="10" color-slots="/Gold|/Red|/Blue"
                        is-disabled="true"/>
        <test:draw-view name="parent" placement="overlay" outer-border="L20 T110" width="360" height="70"
                        is-disabled="true">
          <test:draw-view name="child" placement="overlay" outer-border="L200" width="150" height="60" color="Green"
                          fill="255"/>
        </test:draw-view>)",
     true},
    {"view-image-tiling", 480, 160,
     R"(<test:draw-view name="row" placement="overlay" outer-border="T10" width="480" height="20" image-set="ui.images" image="0"
                        image-x="10" tile-h="true"/>
        <test:draw-view name="grid" placement="overlay" outer-border="L15 T50" width="450" height="100" image-set="ui.images" image="0"
                        image-x="7" image-y="3" tile-h="true" tile-v="true"/>)",
     true},
    {"view-image-layers", 400, 200,
     R"(<test:draw-view name="tl" placement="overlay" outer-border="L10 T10" width="120" height="80" image-set="ui.images" image="1"
                        image-align="-1 -1" color-slots="/Gold|/Teal|/White"/>
        <test:draw-view name="c" placement="overlay" outer-border="L200 T100" width="100" height="90" image-set="ui.images" image="2"
                        image-align="0 0" color-slots="/Red|/Green|/Blue"/>
        <test:draw-view name="br" placement="overlay" outer-border="L220 T10" width="60" height="60" image-set="ui.images" image="1"
                        image-align="1 1" color-slots="/Teal|/Gold|/Red" opacity="0.6"/>)",
     true},
    {"view-lines", 260, 160,
     R"(<test:draw-view name="lines" placement="overlay" width="260" height="160" color="White"
                        lines="5 10 5 2 2 4 8 9 30 150 250 150 240 20 240 140"/>)",
     false},
    {"view-curves", 480, 300,
     R"(<test:draw-view name="thin" placement="overlay" outer-border="L10 T10" width="220" height="80" color="Gold"
                        curve="thin"/>
        <test:draw-view name="columns" placement="overlay" outer-border="L250 T10" width="220" height="80"
                        color="Teal" curve="thin columns"/>
        <test:draw-view name="gradient" placement="overlay" outer-border="L10 T110" width="220" height="80"
                        color="Green" curve="thin columns fill"/>
        <test:draw-view name="brush" placement="overlay" outer-border="L250 T110" width="220" height="80"
                        color="Red" curve="brush"/>
        <test:draw-view name="brush-columns" placement="overlay" outer-border="L10 T210" width="220" height="80"
                        color="Blue" curve="brush columns"/>
        <test:draw-view name="no-brush" placement="overlay" outer-border="L250 T210" width="220" height="80"
                        color="White" curve="columns"/>)",
     false},
};

class ViewDrawingGoldenScene : public ::testing::TestWithParam<DrawingScene> {};

TEST_P(ViewDrawingGoldenScene, MatchesItsGoldensAndEightThreadsDrawTheSameFrame) {
    const DrawingScene& s = GetParam();
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(scale));
        std::vector<std::uint8_t> frames[2];
        for (const std::int32_t workers : {0, 7}) {
            CViewScene scene(test::sceneDocument(s.body, s.width, s.height), s.width, s.height);
            ASSERT_EQ(scene.loadError, "");
            ASSERT_EQ(scene.render(scale, workers), "");
            ASSERT_GT(scene.driver().lastSectorCount(), 1) << "the scene must cross sector edges";
            frames[workers ? 1 : 0] = scene.pixels();
            if (workers) continue;
            const bool tolerant = s.resampled && scale != 1.0;
            test::expectMatchesGolden(scene.surface(),
                                      std::string(s.name) + "-" + std::to_string(static_cast<int>(scale * 100)),
                                      tolerant ? 1 : 0);
        }
        EXPECT_TRUE(frames[0] == frames[1]) << "eight drawing threads give another frame than one";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ViewDrawingGoldenScene, ::testing::ValuesIn(kDrawingScenes),
                         [](const ::testing::TestParamInfo<DrawingScene>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(ViewDrawingGolden, HalfOpaqueBlueOverRedMixesInsideItsClipOnly) {
    CViewScene scene(test::sceneDocument(kDrawingScenes[0].body, 400, 200, "Red"), 400, 200);
    ASSERT_EQ(scene.loadError, "");
    ASSERT_EQ(scene.render(1.0, 0), "");
    const struct {
        std::int32_t x, y;
        Pixel want;
    } probes[] = {
        {200, 60, {128, 0, 128}},   // the view's corner
        {239, 100, {128, 0, 128}},  // both sides of a sector edge
        {240, 100, {128, 0, 128}},
        {319, 139, {128, 0, 128}},
        {320, 100, {255, 0, 0}},  // just outside
        {199, 100, {255, 0, 0}},
        {250, 140, {255, 0, 0}},
        {10, 10, {255, 0, 0}},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_EQ(scene.pixelAt(p.x, p.y), p.want);
    }
}

TEST(ViewDrawingGolden, TiledImageStartsAColumnEveryThirtyPixelsFromMinusTwenty) {
    CViewScene scene(test::sceneDocument(kDrawingScenes[3].body, 480, 160), 480, 160);
    ASSERT_EQ(scene.loadError, "");
    ASSERT_EQ(scene.render(1.0, 0), "");
    // Each stripe is opaque for 24 pixels, then 6 transparent ones show the
    // background; count where the stripe starts in the first sector.
    const Pixel back = scene.pixelAt(0, 0);
    std::vector<std::int32_t> starts;
    bool inside = false;
    for (std::int32_t x = 0; x < 240; ++x) {
        const bool stripe = scene.pixelAt(x, 15) != back;
        if (stripe && !inside) starts.push_back(x);
        inside = stripe;
    }
    const std::vector<std::int32_t> want = {0, 10, 40, 70, 100, 130, 160, 190, 220};
    EXPECT_EQ(starts, want) << "the clipped column at -20, then every 30 pixels up to 220";
    EXPECT_NE(scene.pixelAt(239, 15), back) << "the column at 220 reaches the sector's edge";
}

TEST(ViewDrawingGolden, LinesCoverTheirEndPointsAndIgnoreTheSecondRow) {
    CViewScene scene(test::sceneDocument(kDrawingScenes[5].body, 260, 160), 260, 160);
    ASSERT_EQ(scene.loadError, "");
    ASSERT_EQ(scene.render(1.0, 0), "");
    const Pixel white{255, 255, 255};
    for (std::int32_t y = 0; y < 14; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(scene.pixelAt(5, y) == white, y >= 2 && y <= 10) << "column 5 from row 2 to row 10";
    }
    for (std::int32_t x = 0; x < 12; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(scene.pixelAt(x, 4) == white, x >= 2 && x <= 8) << "row 4 from column 2 to 8";
    }
    EXPECT_NE(scene.pixelAt(8, 9), white) << "p1.y is not used";
}

// A view spanning four sectors at scale 1 that cross-fades from "Red" to
// "Red_hover" (gold) when its state "hover" is set.
const char* const kFadeScene =
    R"(<test:draw-view name="fade" placement="overlay" outer-border="L100 T40" width="300" height="150" color="Red"
                      fill="255">
         <ui:view-state state-name="hover" state-attrs="color-state" color-state="hover" morph-duration="1"/>
       </test:draw-view>)";

// The scene with the fade at `progress` (and the view at `opacity`).
struct FadeScene {
    CViewScene scene{test::sceneDocument(kFadeScene, 500, 300), 500, 300};
    explicit FadeScene(double progress, const char* opacity = "1") {
        EXPECT_EQ(scene.loadError, "");
        CView* fade = scene.view("win.fade");
        EXPECT_EQ(scene.render(1.0, 0), "");
        for (CError* error : {fade->setAttribute("opacity", opacity, true), fade->setState(CString("hover"), false)}) {
            EXPECT_EQ(error, nullptr) << CError::getText(error).narrowCopy().c_str();
            CError::destroy(error);
        }
        CViewStateData* data = fade->getStateData();
        EXPECT_TRUE(data && data->morphRunning) << "the fade runs";
        // The fade passes 0.95 by time only to switch; the frame is drawn
        // at the progress wanted.
        if (data) data->morphFraction = progress;
        fade->invalidate();
    }
};

TEST(ViewMorphGolden, FadesDrawTheStatesTheirProgressWeighsAndMatchTheirGoldens) {
    const struct {
        const char* name;
        double progress;
        const char* opacity;
        Pixel inside;
    } cases[] = {
        // Only the state left, at 0.995 over the background (30, 60, 90).
        {"view-morph-0005", 0.005, "1", {254, 0, 0}},
        // Only the state entered (gold 250, 190, 40), at 0.995.
        {"view-morph-0995", 0.995, "1", {249, 189, 40}},
        // The half fade (196, 110, 42) at half weight over the background.
        {"view-morph-half-opacity", 0.5, "0.5", {113, 85, 66}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
            SCOPED_TRACE(scale);
            FadeScene fade(c.progress, c.opacity);
            ASSERT_EQ(fade.scene.render(scale, 0), "");
            if (scale == 1.0) {
                for (const auto& [x, y] : {std::pair{100, 40}, std::pair{250, 150}, std::pair{399, 189}}) {
                    const Pixel p = fade.scene.pixelAt(x, y);
                    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.inside[i], 1) << x << "," << y << " channel " << i;
                }
                EXPECT_EQ(fade.scene.pixelAt(99, 40), (Pixel{30, 60, 90})) << "outside the view";
            }
            test::expectMatchesGolden(fade.scene.surface(),
                                      std::string(c.name) + "-" + std::to_string(static_cast<int>(scale * 100)));
        }
    }
}

TEST(ViewMorphGolden, ACrossFadeOverFourSectorsDrawsTheSameWithEightThreads) {
    std::vector<std::uint8_t> frames[2];
    for (const std::int32_t workers : {0, 7}) {
        FadeScene fade(0.5, "0.7");
        ASSERT_EQ(fade.scene.render(1.0, workers), "");
        EXPECT_EQ(fade.scene.driver().lastSectorCount(), 4);
        frames[workers ? 1 : 0] = fade.scene.pixels();
        CViewColorSet* set = fade.scene.view("win.fade")->getColorSet();
        EXPECT_EQ(set->stateNames.count(), 2) << "both states registered before the jobs";
        EXPECT_FALSE(set->dirty) << "and resolved";
    }
    EXPECT_TRUE(frames[0] == frames[1]) << "eight drawing threads give another frame than one";
}

}  // namespace
}  // namespace qor
