#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "Core/CError.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CFrameBand.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/TextTestSupport.h"

namespace qor {
namespace {

using test::CViewScene;
using Pixel = std::array<std::uint8_t, 3>;

std::string frame(const char* tag, const char* name, int x, int y, int w, int h, const std::string& attrs) {
    return "<" + std::string(tag) + " name=\"" + name + "\" placement=\"overlay\" outer-border=\"L" + std::to_string(x) +
           " T" + std::to_string(y) + "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
           "\" image-set=\"ui.frames\" color=\"Teal\" " + attrs + "/>";
}

// The caption over "gap" is 40 wide: the 200-pixel top edge keeps 0-75 and 125-200.
const std::string kFrames =
    "<ui:caption name=\"title\" placement=\"overlay\" outer-border=\"L108 T2\" width=\"40\" height=\"12\" title=\"T\"/>" +
    frame("ui:frame-base", "gap", 10, 10, 216, 60, "has-borders=\"true\" has-center=\"true\" path-caption=\"^.title\"") +
    frame("ui:frame-base", "narrow", 240, 10, 12, 40, "has-borders=\"true\" has-center=\"true\" second-layer-color=\"Gold\"") +
    frame("ui:shadow", "corners", 270, 10, 100, 60, "has-corners-only=\"true\" has-center=\"true\"") +
    frame("ui:frame-base", "textured", 10, 90, 150, 60,
          "has-borders=\"true\" is-textured-background=\"true\" textured-background-offset-x=\"3\"") +
    frame("ui:frame-base", "disabled", 180, 90, 100, 60, "has-borders=\"true\" has-center=\"true\" is-disabled=\"true\"") +
    frame("ui:frame-base", "plain", 300, 90, 80, 40, "") +
    frame("ui:frame-band", "band", 300, 140, 80, 50,
          "has-borders=\"true\" has-center=\"true\" color-opacity=\"0.5\" colorized-bands-color-modifier=\"White\"");

const std::string kFills =
    R"(<test:draw-view name="grey" placement="overlay" outer-border="L90 T10" width="130" height="100" color="Disabled" fill="255"/>
       <ui:gradient-base name="rgb" placement="overlay" outer-border="L10 T10" width="60" height="100" is-rgb-mode="true"
                         color-top="0xFF0000" color-center="0" color-bottom="0x0000FF"/>
       <ui:gradient-base name="mult" placement="overlay" outer-border="L90 T10" width="60" height="100"
                         mult-top="1" mult-center="2" mult-bottom="1"/>
       <ui:gradient-base name="half" placement="overlay" outer-border="L160 T10" width="60" height="100"
                         mult-top="1" mult-center="2" mult-bottom="1" draw-opacity="0.5"/>
       <ui:spotlight-base name="spot" placement="overlay" outer-border="L230 T10" width="120" height="100" color="White"
                          brightness="1" center-x="50%" center-y="50%" radius="30"/>
       <ui:spotlight-base name="dark" placement="overlay" outer-border="L230 T110" width="120" height="20" color="White"
                          brightness="1" center-x="50%" center-y="50%"/>
       <ui:spotlight-base name="blank" placement="overlay" outer-border="L10 T115" width="200" height="20" brightness="1"
                          center-x="50%" center-y="50%" radius="30"/>)";

std::string picture(const char* name, int x, int y, int w, int h, const std::string& attrs) {
    return "<ui:picture name=\"" + std::string(name) + "\" placement=\"overlay\" outer-border=\"L" + std::to_string(x) +
           " T" + std::to_string(y) + "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
           "\" image-set=\"ui.pictures\" " + attrs + "/>";
}

const std::string kPictures =
    picture("centred", 10, 10, 100, 50, R"(pic-alignment-h="center" pic-alignment-v="center")") +
    picture("corner", 120, 10, 100, 50, R"(pic-alignment-h="right" pic-alignment-v="bottom")") +
    picture("cropped", 10, 70, 100, 30, R"(crop="L10 R10" pic-alignment-h="right" is-tiling-y="true")") +
    picture("tiled", 120, 70, 170, 30, R"(pic-alignment-h="center" is-tiling-x="true")");

struct Scene {
    const char* name;
    double width, height;
    const std::string* body;
};

const Scene kScenes[] = {
    {"controls-frames", 400, 200, &kFrames},
    {"controls-fills", 360, 140, &kFills},
    {"controls-pictures", 300, 110, &kPictures},
};

std::unique_ptr<CViewScene> load(const Scene& s) {
    test::registerControlCreators();
    auto scene = std::make_unique<CViewScene>(test::controlDocument(*s.body, s.width, s.height), s.width, s.height);
    EXPECT_EQ(scene->loadError, "");
    return scene;
}

std::string setColor(CViewScene& scene, const char* path, const char* value) {
    CError* error = scene.view((std::string("win.") + path).c_str())->setAttribute("color", value, true);
    std::string text = CError::getText(error).narrowCopy().c_str();
    CError::destroy(error);
    return text;
}

TEST(BasicControlsGolden, ScenesMatchTheirGoldensAtScalesOneAndTwo) {
    for (const Scene& s : kScenes) {
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(scale));
            auto scene = load(s);
            if (!scene->loadError.empty()) continue;
            if (scene->view("win.band")) {
                EXPECT_EQ(setColor(*scene, "band", "#FF8000"), "");
            }
            ASSERT_EQ(scene->render(scale, 0), "");
            // Pieces and pictures are resampled at scale 2.
            test::expectMatchesGolden(scene->surface(), std::string(s.name) + (scale == 1.0 ? "-100" : "-200"),
                                      scale == 1.0 ? 0 : 1);
        }
    }
}

TEST(BasicControlsGolden, FramePiecesLeaveTheCaptionGapAndShareAShortage) {
    auto scene = load(kScenes[0]);
    ASSERT_EQ(scene->render(1.0, 0), "");
    const Pixel back = {30, 60, 90};
    // Top edge of "gap": cell from x 20; its parts end at 95 and start at 145.
    EXPECT_NE(scene->pixelAt(94, 12), back);
    EXPECT_EQ(scene->pixelAt(95, 12), back);
    EXPECT_EQ(scene->pixelAt(144, 12), back);
    EXPECT_NE(scene->pixelAt(145, 12), back);
    EXPECT_NE(scene->pixelAt(150, 12), back);

    // A new title re-lays the frame out at the next frame: no title, no gap.
    CError* error = scene->view("win.title")->setAttribute("title", "", true);
    ASSERT_EQ(error, nullptr);
    scene->invalidateAll();
    ASSERT_EQ(scene->render(1.0, 0), "");
    EXPECT_NE(scene->pixelAt(100, 12), back);

    // "narrow": 12 wide from corners 10 and 6: 8 of the left one, 4 of the right one.
    auto* narrow = dynamic_cast<CFrame*>(scene->view("win.narrow"));
    ASSERT_NE(narrow, nullptr);
    // Its layers of colour slot 1 take the second layer colour, slot 0 the view's own.
    ASSERT_GE(narrow->getColorSet()->layerSlotNames.count(), 2);
    EXPECT_TRUE(narrow->getColorSet()->layerSlotNames[0]->isEmpty());
    EXPECT_EQ(std::string(narrow->getColorSet()->layerSlotNames[1]->narrowCopy().c_str()), "/Gold");
    EXPECT_EQ(scene->pixelAt(247, 12), (Pixel{220, 40, 40}));
    EXPECT_EQ(scene->pixelAt(248, 12), (Pixel{40, 220, 40}));
    EXPECT_EQ(scene->pixelAt(251, 12), (Pixel{40, 220, 40}));

    // Corners only: no edge between the corners, the centre filled.
    EXPECT_EQ(scene->pixelAt(300, 12), back);
    EXPECT_NE(scene->pixelAt(320, 40), back);

    // Without borders the whole view is image 5's colour; that fill is opaque.
    auto* plain = dynamic_cast<CFrame*>(scene->view("win.plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(scene->pixelAt(301, 91), scene->pixelAt(378, 128));
    EXPECT_NE(scene->pixelAt(301, 91), back);
    EXPECT_EQ(plain->getCoverValue(nullptr, {}, 1, 1, 1), 1.0);
    auto* textured = dynamic_cast<CFrame*>(scene->view("win.textured"));
    EXPECT_EQ(textured->getCoverValue(nullptr, {}, 1, 1, 1), 0.0) << "a textured centre has no fill";
}

TEST(BasicControlsGolden, TextureOffsetMovesTheEdgePhaseByTheScaledOffset) {
    auto scene = load(kScenes[0]);
    ASSERT_EQ(scene->render(2.0, 0), "");
    auto* textured = dynamic_cast<CFrame*>(scene->view("win.textured"));
    auto* gap = dynamic_cast<CFrame*>(scene->view("win.gap"));
    std::int32_t x = 0, y = 0, plainX = 0, plainY = 0;
    for (const std::int32_t slot : {3, 4, 5}) {
        SCOPED_TRACE(slot);
        textured->getSlotPosition(slot, x, y);
        EXPECT_EQ(x, textured->getSubArea(textured->getSlotSubArea(slot))->raw.x + 6);
    }
    gap->getSlotPosition(0, plainX, plainY);
    EXPECT_EQ(plainX, gap->getSubArea(gap->getSlotSubArea(0))->raw.x) << "corners keep their place";
}

TEST(BasicControlsGolden, BandTintsWithItsHexColourUntilAPaletteColourReplacesIt) {
    auto scene = load(kScenes[0]);
    auto* band = dynamic_cast<CFrameBand*>(scene->view("win.band"));
    ASSERT_NE(band, nullptr);
    ASSERT_EQ(setColor(*scene, "band", "#FF8000"), "");
    ASSERT_NE(band->getBandColor(), nullptr);
    EXPECT_DOUBLE_EQ(band->getBandColor()->opacity, 0.5);
    ASSERT_EQ(scene->render(1.0, 0), "");
    EXPECT_EQ(band->getFillColor(), band->getBandColor());
    EXPECT_EQ(band->getCoverValue(nullptr, {}, 1, 1, 1), 1.0) << "the band colour leaves the opaque answer alone";
    const Pixel tinted = scene->pixelAt(340, 165);

    ASSERT_EQ(setColor(*scene, "band", "Red"), "");
    EXPECT_EQ(band->getBandColor(), nullptr);
    scene->invalidateAll();
    ASSERT_EQ(scene->render(1.0, 0), "");
    EXPECT_NE(scene->pixelAt(340, 165), tinted);
}

TEST(BasicControlsGolden, GradientRowsFollowTheirStopsAndTheDrawOpacity) {
    auto scene = load(kScenes[1]);
    ASSERT_EQ(scene->render(1.0, 0), "");
    const struct {
        std::int32_t x, y;
        Pixel expected;
    } cases[] = {
        {20, 10, {255, 0, 0}},    // rgb: top row
        {20, 35, {128, 0, 0}},    // row 25: 127.5 rounds up
        {20, 60, {0, 0, 0}},      // row 50: the centre stop
        {100, 10, {128, 128, 128}},  // multipliers 1-2-1: the top row unchanged
        {100, 60, {255, 255, 255}},  // doubled and saturated
        {170, 60, {192, 192, 192}},  // at draw opacity 0.5 the middle is 1.5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(scene->pixelAt(c.x, c.y), c.expected);
    }
}

TEST(BasicControlsGolden, SpotlightPullsTowardItsColourAndNeedsARadius) {
    auto scene = load(kScenes[1]);
    ASSERT_EQ(scene->render(2.0, 0), "");
    auto* spot = dynamic_cast<CSpotlightBase*>(scene->view("win.spot"));
    ASSERT_NE(spot, nullptr);
    // Percentages of the view's own size; pixels times the scale.
    EXPECT_DOUBLE_EQ(spot->getCenterX(), 120.0);
    EXPECT_DOUBLE_EQ(spot->getCenterY(), 100.0);
    EXPECT_DOUBLE_EQ(spot->getRadius(), 60.0);
    EXPECT_NEAR(spot->getWeight(100), 32768 * 0.0017196962734455372, 1e-9);
    EXPECT_NEAR(spot->getWeight(0), 32768.0, 1e-6);
    const Pixel centre = scene->pixelAt(2 * 230 + 120, 2 * 10 + 100);
    EXPECT_GE(centre[0], 250);
    const Pixel tail = scene->pixelAt(2 * 230 + 2, 2 * 10 + 2);
    EXPECT_LT(tail[0], 40) << "far pixels get only the tail weight";

    // No radius, or no colour: nothing is prepared or drawn (no division by
    // zero, no null colour read).
    EXPECT_FALSE(scene->view("win.dark")->prepare());
    EXPECT_EQ(scene->pixelAt(2 * 290, 2 * 120), (Pixel{30, 60, 90}));
    EXPECT_FALSE(scene->view("win.blank")->prepare());
    EXPECT_EQ(scene->pixelAt(2 * 110, 2 * 125), (Pixel{30, 60, 90}));
}

// Spotlights over the root's Back (30, 60, 90): centred, off-centre at full
// strength, a radius so small that neighbours are many table steps apart,
// one so weak that the far pixels keep their value, a negative brightness
// that no fast path takes, and a centre on the half-pixel grid near the
// right edge, whose far rows and columns have no mirror inside the view.
const std::string kSpots = R"(
    <ui:spotlight-base name="centred" placement="overlay" outer-border="L10 T10" width="120" height="100" color="Gold"
                       brightness="0.8" center-x="50%" center-y="50%" radius="40"/>
    <ui:spotlight-base name="offset" placement="overlay" outer-border="L140 T10" width="91" height="70" color="White"
                       brightness="1" center-x="33.3" center-y="17.7" offset-x="5" radius="25"/>
    <ui:spotlight-base name="small" placement="overlay" outer-border="L240 T10" width="61" height="41" color="White"
                       brightness="1" center-x="50%" center-y="50%" radius="3"/>
    <ui:spotlight-base name="weak" placement="overlay" outer-border="L10 T120" width="150" height="60" color="Teal"
                       brightness="0.01" center-x="40%" center-y="50%" radius="30"/>
    <ui:spotlight-base name="negative" placement="overlay" outer-border="L170 T120" width="80" height="60" color="Gold"
                       brightness="-0.1" center-x="50%" center-y="50%" radius="20"/>
    <ui:spotlight-base name="edge" placement="overlay" outer-border="L255 T120" width="60" height="70" color="White"
                       brightness="1" center-x="80%" center-y="25%" radius="15"/>)";

TEST(BasicControlsGolden, SpotlightPixelsFollowTheWeightFormulaWhateverTheTiling) {
    struct Spot {
        const char* name;
        Pixel colour;
    };
    const Spot spots[] = {{"centred", {250, 190, 40}}, {"offset", {255, 255, 255}}, {"small", {255, 255, 255}},
                          {"weak", {40, 200, 180}},    {"negative", {250, 190, 40}},
                          {"edge", {255, 255, 255}}};
    const Pixel back{30, 60, 90};
    test::registerControlCreators();
    for (const double scale : {1.0, 2.0}) {
        for (const std::int32_t workers : {0, 4}) {
            CViewScene scene(test::controlDocument(kSpots, 320, 200), 320, 200);
            ASSERT_EQ(scene.loadError, "");
            ASSERT_EQ(scene.render(scale, workers), "");
            for (const Spot& s : spots) {
                SCOPED_TRACE(std::string(s.name) + " at scale " + std::to_string(scale) + ", workers " +
                             std::to_string(workers));
                auto* spot = dynamic_cast<CSpotlightBase*>(scene.view((std::string("win.") + s.name).c_str()));
                ASSERT_NE(spot, nullptr);
                const CViewRect& r = spot->getArea()->totalRect;
                const double cx = r.x + spot->getCenterX();
                const double cy = r.y + spot->getCenterY();
                const double k = (1.5 / spot->getRadius()) * (1.5 / spot->getRadius()) * 14.285714285714285;
                std::int32_t off = 0;
                std::int32_t changed = 0;
                for (auto y = static_cast<std::int32_t>(r.y); y < r.y + r.h; ++y) {
                    for (auto x = static_cast<std::int32_t>(r.x); x < r.x + r.w; ++x) {
                        const double v = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) * k;
                        const auto n = static_cast<std::int32_t>(std::min(v, 1000.0));
                        const double w = n > 99 ? spot->getWeight(100)
                                                : spot->getWeight(n) + (spot->getWeight(n + 1) - spot->getWeight(n)) * (v - n);
                        const auto weight = static_cast<std::int32_t>(w);
                        const Pixel got = scene.pixelAt(x, y);
                        for (int c = 0; c < 3; ++c) {
                            const std::int32_t d = s.colour[c] - back[c];
                            const std::int32_t expected = back[c] + static_cast<std::int32_t>(
                                                                        std::floor(double(weight) * d / 32768.0));
                            // v summed in another order may cross a truncation.
                            off += std::abs(got[c] - expected) > 1;
                            changed += got[c] != back[c];
                        }
                    }
                }
                EXPECT_EQ(off, 0);
                EXPECT_GT(changed, 0);
            }
        }
    }
}

// The weights a spotlight keeps between frames follow a change of scale:
// drawn at 1 and then at 2, the scene matches one drawn at 2 alone.
TEST(BasicControlsGolden, SpotlightWeightsFollowTheAreaBetweenFrames) {
    test::registerControlCreators();
    auto scene = std::make_unique<CViewScene>(test::controlDocument(kSpots, 320, 200), 320, 200);
    ASSERT_EQ(scene->loadError, "");
    ASSERT_EQ(scene->render(2.0, 0), "");
    const std::vector<std::uint8_t> expected = scene->pixels();
    // One window system at a time.
    scene.reset();
    scene = std::make_unique<CViewScene>(test::controlDocument(kSpots, 320, 200), 320, 200);
    ASSERT_EQ(scene->render(1.0, 0), "");
    ASSERT_EQ(scene->render(2.0, 0), "");
    EXPECT_TRUE(scene->pixels() == expected);
}

TEST(BasicControlsGolden, PicturesAlignCropAndTileWithTheAlignedPhase) {
    auto scene = load(kScenes[2]);
    ASSERT_EQ(scene->render(2.0, 0), "");
    const struct {
        const char* name;
        std::int32_t x, y;  // from the view's corner, window pixels at scale 2
    } cases[] = {
        {"centred", 60, 30},
        {"corner", 120, 60},
        {"cropped", 20 + 160 - 80, 0},  // right-aligned in the 80 middle units
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* p = dynamic_cast<CPicture*>(scene->view((std::string("win.") + c.name).c_str()));
        ASSERT_NE(p, nullptr);
        const CRect box = p->getSubArea(1)->raw;
        EXPECT_EQ(p->getPositionX() - box.x, c.x);
        EXPECT_EQ(p->getPositionY() - box.y, c.y);
    }
    auto* cropped = dynamic_cast<CPicture*>(scene->view("win.cropped"));
    const CRect inner = cropped->getSubArea(cropped->getDrawSubArea())->raw;
    EXPECT_EQ(inner.w, 160);
    EXPECT_EQ(scene->pixelAt(2 * 10 + 19, 2 * 80), (Pixel{30, 60, 90})) << "nothing drawn in the crop";
    auto* tiled = dynamic_cast<CPicture*>(scene->view("win.tiled"));
    EXPECT_EQ(tiled->getAttrDouble("compact-width"), 40.0) << "unscaled image size";
    EXPECT_EQ(tiled->getAttrDouble("compact-height"), 20.0);
}

TEST(BasicControlsGolden, AnOpaqueFrameHidesWhatLiesUnderItInThePaintPass) {
    // A red view under each frame: the filled one covers its opaque
    // rectangle, the one with only its edges never does.
    const std::string body =
        R"(<test:draw-view name="under" placement="overlay" outer-border="L20 T20" width="100" height="60" color="Red"
                           fill="255"/>
           <test:draw-view name="under-edges" placement="overlay" outer-border="L160 T20" width="100" height="60"
                           color="Red" fill="255"/>)" +
        frame("ui:frame-base", "cover", 10, 10, 120, 80, "opaque-border=\"0\"") +
        frame("ui:frame-base", "edges", 150, 10, 120, 80, "has-borders=\"true\" opaque-border=\"0\"");
    test::registerControlCreators();
    CViewScene scene(test::controlDocument(body, 280, 100), 280, 100);
    ASSERT_EQ(scene.loadError, "");
    ASSERT_EQ(scene.render(1.0, 0), "");
    auto* cover = dynamic_cast<CFrame*>(scene.view("win.cover"));
    auto* edges = dynamic_cast<CFrame*>(scene.view("win.edges"));
    EXPECT_EQ(cover->getCoverValue(nullptr, {}, 1, 1, 1), 1.0);
    EXPECT_EQ(edges->getCoverValue(nullptr, {}, 1, 1, 1), 0.0);
    EXPECT_EQ(dynamic_cast<test::CSceneView*>(scene.view("win.under"))->renderCount(), 0);
    EXPECT_GT(dynamic_cast<test::CSceneView*>(scene.view("win.under-edges"))->renderCount(), 0);
    EXPECT_EQ(scene.pixelAt(200, 50), (Pixel{255, 0, 0})) << "seen through the frame without a centre";
    test::expectMatchesGolden(scene.surface(), "controls-cover-100");
}

// Fonts live under the scene's shared root, so they are named after loading.
TEST(BasicControlsGolden, CaptionsInEveryAlignmentWithOutlineAndGlow) {
    const std::string body =
        R"(<ui:caption name="lt" placement="overlay" outer-border="L10 T10" width="120" height="30" title="Left top"
                       text-color="/White" shadow-color="/Red"/>
           <ui:caption name="cc" placement="overlay" outer-border="L140 T10" width="120" height="30" title="Centred"
                       text-color="/Gold" shadow-color="/Blue" text-alignment="center" text-alignment-v="center"/>
           <ui:caption name="rb" placement="overlay" outer-border="L10 T50" width="120" height="30" title="Right bottom"
                       text-color="/Teal" text-alignment="right" text-alignment-v="bottom" right-side-gap="4"/>
           <ui:caption name="wide" placement="overlay" outer-border="L140 T50" width="40" height="12"
                       title="wider than its box" text-color="/White" text-alignment="center" text-alignment-v="center"/>)";
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        test::registerControlCreators();
        CViewScene scene(test::controlDocument(body, 280, 90), 280, 90);
        ASSERT_EQ(scene.loadError, "");
        ASSERT_EQ(test::loadTextResources(), "");
        for (const char* name : {"lt", "cc", "rb", "wide"}) {
            CError* error = scene.view((std::string("win.") + name).c_str())->setAttribute("font-name", "shared::text-font", true);
            ASSERT_EQ(CError::getText(error).narrowCopy().c_str(), std::string());
            CError::destroy(error);
        }
        ASSERT_EQ(scene.render(scale, 0), "");
        test::expectMatchesGolden(scene.surface(), scale == 1.0 ? "controls-captions-100" : "controls-captions-200");
        double w = 0, h = 0;
        dynamic_cast<CCaption*>(scene.view("win.cc"))->getTextSize(w, h, false);
        EXPECT_EQ(h, 9.0 * scale);
    }
}

TEST(BasicControlsGoldenThread, FramesGradientsAndSpotlightsDrawAlikeOnManyThreads) {
    for (const Scene& s : kScenes) {
        SCOPED_TRACE(s.name);
        auto single = load(s);
        ASSERT_EQ(single->render(2.0, 0), "");
        const std::vector<std::uint8_t> expected = single->pixels();
        single.reset();
        auto threaded = load(s);
        ASSERT_EQ(threaded->render(2.0, 4), "");
        EXPECT_TRUE(threaded->pixels() == expected);
    }
}

}  // namespace
}  // namespace qor
