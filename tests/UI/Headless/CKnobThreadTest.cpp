// A panel of dial and teeth knobs, some fading their glow in or out and two
// tinting their pointer, prepared on the UI thread and drawn by several
// render threads over frames whose values change in between: every frame is
// the one the UI thread alone draws.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/CAttrMap.h"
#include "UI/Controls/CKnob.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/KnobSceneSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

using test::CViewScene;
using test::errorText;

constexpr std::int32_t kPerRow = 6;
constexpr std::int32_t kFrameCount = 6;
// Shorter than the 0.15 s fade, so glows are caught half way.
constexpr double kFrameMs = 40.0;

std::vector<test::PanelKnob> panel() {
    std::vector<test::PanelKnob> knobs;
    for (std::int32_t i = 0; i < 12; ++i) {
        test::PanelKnob k;
        k.imageSet = i % 2 == 0 ? "knob3" : "knob4";
        k.value = (i % 5) * 0.25;
        if (i == 4 || i == 7) k.attrs = "is-use-knob-pointer-color=\"1\"";
        knobs.push_back(k);
    }
    return knobs;
}

std::string pointerAt(CKnob* knob, double x, double y) {
    CAttrMap args;
    args.setDouble("x", x);
    args.setDouble("y", y);
    return errorText(knob->runEvent("mouse-move", args));
}

struct Frames {
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<double> hoverLevels;  // every knob's after every frame
    bool sawFadeRunning = false;
};

// The same frames, drawn at `scale` by the pass and `workers` render threads.
Frames play(double scale, std::int32_t workers) {
    Frames run;
    const std::vector<test::PanelKnob> knobs = panel();
    double width = 0, height = 0;
    const std::string xml = test::knobPanelDocument(knobs, kPerRow, width, height);
    CViewScene scene(xml, width, height);
    EXPECT_EQ(scene.loadError, "");
    if (!scene.loadError.empty()) return run;
    EXPECT_EQ(scene.render(scale, workers), "");
    for (std::int32_t f = 0; f < kFrameCount; ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        // Values move on every frame; the pointer enters two knobs and
        // leaves the one it entered the frame before last.
        for (std::size_t i = 0; i < knobs.size(); ++i) {
            if ((i + static_cast<std::size_t>(f)) % 3 == 0) {
                EXPECT_EQ(test::setKnobValue(scene, i, 0.05 * static_cast<double>((f * 7 + static_cast<std::int32_t>(i)) % 21)), "");
            }
        }
        const auto entered = static_cast<std::size_t>((2 * f) % 12);
        EXPECT_EQ(pointerAt(test::knobIn(scene, entered), 28, 28), "");
        EXPECT_EQ(pointerAt(test::knobIn(scene, (entered + 5) % 12), 28, 28), "");
        if (f >= 2) {
            EXPECT_EQ(pointerAt(test::knobIn(scene, static_cast<std::size_t>((2 * f - 4) % 12)), 1, 1), "");
        }
        scene.system().advance(kFrameMs);
        EXPECT_EQ(scene.render(scale, workers), "");
        run.frames.push_back(scene.pixels());
        for (std::size_t i = 0; i < knobs.size(); ++i) {
            CKnob* k = test::knobIn(scene, i);
            run.hoverLevels.push_back(k->getHoverLevel());
            run.sawFadeRunning |= k->isListeningRender() && k->getHoverLevel() > 0 && k->getHoverLevel() < 1;
        }
    }
    return run;
}

TEST(KnobPanelThreads, RenderThreadsDrawEveryFrameAsTheUIThreadAloneDoes) {
    test::registerKnobCreators();
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        const Frames alone = play(scale, 0);
        ASSERT_EQ(alone.frames.size(), static_cast<std::size_t>(kFrameCount));
        EXPECT_TRUE(alone.sawFadeRunning) << "some glow is half way in some frame";
        for (std::size_t f = 1; f < alone.frames.size(); ++f) {
            EXPECT_FALSE(alone.frames[f] == alone.frames[f - 1]) << "frame " << f << " shows the changes";
        }
        for (const std::int32_t workers : {2, 5}) {
            SCOPED_TRACE(testing::Message() << workers << " render threads");
            const Frames threaded = play(scale, workers);
            ASSERT_EQ(threaded.frames.size(), alone.frames.size());
            for (std::size_t f = 0; f < alone.frames.size(); ++f) {
                EXPECT_TRUE(threaded.frames[f] == alone.frames[f]) << "frame " << f << " differs";
            }
            ASSERT_EQ(threaded.hoverLevels.size(), alone.hoverLevels.size());
            for (std::size_t i = 0; i < alone.hoverLevels.size(); ++i) {
                // The clocks of two scenes start apart: their seconds differ in the last bits.
                EXPECT_NEAR(threaded.hoverLevels[i], alone.hoverLevels[i], 1e-9) << "knob " << i % 12 << ", frame " << i / 12;
            }
        }
    }
}

}  // namespace
}  // namespace qor
