#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Core/CError.h"
#include "Platform/Headless/HeadlessSurface.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/CRenderJob.h"
#include "UI/CSectorMap.h"
#include "UI/CWindowRenderer.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

using test::CSceneView;
using test::CViewScene;

using Pixel = std::array<std::uint8_t, 3>;

const Pixel kRed{255, 0, 0};
const Pixel kGold{250, 190, 40};
const Pixel kBlack{0, 0, 0};

// A view striped in gold: a one-unit line every four units, the gaps
// between them drawn by nobody, so whatever lies under it shows there.
std::string stripes(const char* name, const char* attrs) {
    std::string lines;
    for (int y = 0; y < 84; y += 4) lines += "0 " + std::to_string(y) + " 160 " + std::to_string(y) + " ";
    return std::string("<test:draw-view name=\"") + name + "\" placement=\"overlay\" " + attrs +
           " width=\"160\" height=\"84\" color=\"Gold\" opaque-border=\"L0 T0 R0 B0\" lines=\"" + lines + "\"/>";
}

std::string redBox(const char* name, const char* at) {
    return std::string("<test:draw-view name=\"") + name + "\" placement=\"overlay\" outer-border=\"" + at +
           "\" width=\"200\" height=\"104\" color=\"Red\" fill=\"255\"/>";
}

// Four sectors of 240 × 144 at scale 1, one case each: top left a red box
// under stripes that claim to cover (fill ramp starting at 0.995), top
// right the same at 0.99, bottom left the first case with a dynamic view
// between the two, bottom right a white box at opacity 0.004.
const std::string kOcclusionBody =
    redBox("red-a", "L20 T20") + stripes("cover-a", "outer-border=\"L40 T30\" fill-ramp-start=\"0.995\"") +
    redBox("red-b", "L260 T20") + stripes("cover-b", "outer-border=\"L280 T30\" fill-ramp-start=\"0.99\"") +
    redBox("red-c", "L20 T164") +
    "<test:draw-view name=\"between\" placement=\"overlay\" outer-border=\"L205 T260\" width=\"20\" height=\"20\" "
    "color=\"Teal\" fill=\"255\" is-dynamic=\"true\"/>" +
    stripes("cover-c", "outer-border=\"L40 T174\" fill-ramp-start=\"0.995\"") +
    "<test:draw-view name=\"faint\" placement=\"overlay\" outer-border=\"L260 T164\" width=\"200\" height=\"104\" "
    "color=\"White\" fill=\"255\" opacity=\"0.004\"/>";

TEST(PaintPassGolden, OpaqueStaticViewsHideWhatLiesUnderThemUnlessADynamicViewIsBetween) {
    CViewScene scene(test::sceneDocument(kOcclusionBody, 480, 288), 480, 288);
    ASSERT_EQ(scene.loadError, "");
    ASSERT_EQ(scene.render(1.0, 0), "");
    const struct {
        const char* what;
        std::int32_t x, y;
        Pixel want;
    } probes[] = {
        {"a stripe", 100, 30, kGold},
        {"a gap over the red box, covered at 0.995: neither the box nor the root drawn", 100, 32, kBlack},
        {"the red box outside the stripes", 25, 25, kRed},
        {"a gap over the red box, covered at 0.99: the box shows", 340, 32, kRed},
        {"the dynamic view stops the cover: the box shows", 100, 176, kRed},
        {"the dynamic view", 210, 265, {40, 200, 180}},
        {"the box at opacity 0.004 is not drawn", 300, 200, test::kBackPixel},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(scene.pixelAt(p.x, p.y), p.want);
    }
    EXPECT_EQ(dynamic_cast<CSceneView*>(scene.view("win.faint"))->renderCount(), 0);
    EXPECT_GT(dynamic_cast<CSceneView*>(scene.view("win.red-a"))->renderCount(), 0) << "drawn outside the cover";
    test::expectMatchesGolden(scene.surface(), "paint-occlusion-100");
}

// A static teal box over two sectors under a dynamic gold square in the
// first one.
std::string cacheBody(const char* boxColor, const char* squareFill) {
    return std::string("<test:draw-view name=\"box\" placement=\"overlay\" outer-border=\"L40 T40\" width=\"360\" "
                       "height=\"80\" color=\"") + boxColor + "\" fill=\"255\"/>"
           "<test:draw-view name=\"square\" placement=\"overlay\" outer-border=\"L60 T60\" width=\"40\" height=\"40\" "
           "color=\"Gold\" is-dynamic=\"true\" fill=\"" + squareFill + "\"/>";
}

std::vector<std::uint8_t> freshFrame(const std::string& body) {
    CViewScene fresh(test::sceneDocument(body, 480, 288), 480, 288);
    EXPECT_EQ(fresh.loadError, "");
    EXPECT_EQ(fresh.render(1.0, 0), "");
    return fresh.pixels();
}

TEST(PaintPassGolden, StaticViewsAreReplayedFromTheCacheUntilOneOfThemChanges) {
    // New windows of the views as they will be (one desktop at a time).
    const std::vector<std::uint8_t> squareChanged = freshFrame(cacheBody("Teal", "128"));
    const std::vector<std::uint8_t> boxChanged = freshFrame(cacheBody("Red", "128"));

    CViewScene scene(test::sceneDocument(cacheBody("Teal", "255"), 480, 288), 480, 288);
    ASSERT_EQ(scene.loadError, "");
    ASSERT_EQ(scene.render(1.0, 0), "");
    auto* box = dynamic_cast<CSceneView*>(scene.view("win.box"));
    auto* square = dynamic_cast<CSceneView*>(scene.view("win.square"));
    CRenderJob* first = scene.root()->getSectorMap()->sector(0, 0);
    EXPECT_EQ(first->cachedViews.count, 2) << "the root and the box, below the dynamic square";
    const std::int32_t boxDraws = box->renderCount();
    const std::int32_t squareDraws = square->renderCount();

    // The square changes: its rectangle is drawn again over the cache.
    CError* error = square->setAttribute("fill", "128", true);
    ASSERT_EQ(error, nullptr) << CError::getText(error).narrowCopy().c_str();
    square->invalidate();
    ASSERT_EQ(scene.render(1.0, 0), "");
    EXPECT_EQ(box->renderCount(), boxDraws) << "the box comes from the cache";
    EXPECT_EQ(square->renderCount(), squareDraws + 1);
    EXPECT_TRUE(scene.pixels() == squareChanged) << "the frame a new window of the same views draws";

    // The box changes: both its sectors drop their cache and draw whole.
    error = box->setAttribute("color", "Red", true);
    ASSERT_EQ(error, nullptr) << CError::getText(error).narrowCopy().c_str();
    box->invalidate();
    ASSERT_EQ(scene.render(1.0, 0), "");
    EXPECT_EQ(box->renderCount(), boxDraws + 2) << "once in each sector it meets";
    EXPECT_EQ(first->cachedViews.count, 2) << "and the cache is rebuilt";
    EXPECT_TRUE(scene.pixels() == boxChanged) << "the frame a new window of the same views draws";
    test::expectMatchesGolden(scene.surface(), "paint-cache-redrawn-100");
}

// Nine full-window views at half opacity: about 5.5 million pixels of
// work, enough for eight workers where the machine allows them.
std::string heavyBody() {
    std::string body;
    const char* colors[] = {"Red", "Blue", "Gold", "Teal", "Green", "White", "Red", "Blue", "Gold"};
    for (int i = 0; i < 9; ++i) {
        body += "<test:draw-view name=\"layer" + std::to_string(i) + "\" placement=\"overlay\" outer-border=\"L" +
                std::to_string(i * 7) + " T" + std::to_string(i * 5) + "\" width=\"1000\" height=\"600\" color=\"" +
                colors[i] + "\" fill=\"" + std::to_string(120 + i * 15) + "\" opacity=\"0.5\"/>";
    }
    return body;
}

TEST(PaintPassThreads, OneAndEightWorkersDrawTheSameFrame) {
    std::vector<std::uint8_t> frames[2];
    const std::int32_t processors[2] = {1, 22};
    const std::int32_t workers[2] = {0, 8};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(processors[i]);
        CViewScene scene(test::sceneDocument(heavyBody(), 1000, 600), 1000, 600);
        ASSERT_EQ(scene.loadError, "");
        scene.system().setProcessorCount(processors[i]);
        ASSERT_EQ(scene.render(1.0, -1), "");
        EXPECT_EQ(scene.window()->lastPaintWorkers, workers[i]);
        frames[i] = scene.pixels();
    }
    EXPECT_TRUE(frames[0] == frames[1]) << "eight render threads give another frame than the UI thread alone";
}

}  // namespace
}  // namespace qor
