#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UI/CMinMax.h"
#include "UI/Controls/CRuler.h"
#include "UI/Headless/CHeadlessRenderDriver.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "Platform/Headless/HeadlessSurface.h"

namespace qor {
namespace {

using test::CViewScene;

void registerRulerCreators() {
    test::registerSceneCreators();
    test::registerSceneCreator("ui:ruler", &CRuler::create, &CRuler::initHandlerTable);
    test::registerSceneCreator("ui:min-max", &CMinMax::create, &CMinMax::initHandlerTable);
}

// A frame of rulers docked around a filled graph; `graph` sizes the graph
// to the space the rulers leave.
std::string frame(const std::string& range, const std::string& rulers, const char* graphSize) {
    return range + R"(<test:draw-view name="frame" placement="overlay" outer-border="L20 T20" width="280" height="200">)" +
           rulers + R"(<test:draw-view name="graph" placement="full" )" + graphSize +
           R"( color="Blue" fill="90"/></test:draw-view>)";
}

std::string ruler(const char* name, const char* placement, const std::string& more) {
    const std::string along = placement[0] == 'l' || placement[0] == 'r' ? "height" : "width";
    return std::string("<ui:ruler name=\"") + name + "\" placement=\"" + placement + "\" " + along + "=\"100%" +
           "\" ruled-view=\"^.graph\" min-max=\"ui.win.range\" hairline-lengths=\"3 5 7 9\" ruler-size=\"16\" "
           "label-size=\"12\" label-format=\"%g\" is-show-hairlines=\"true\" color=\"White\" " + more + "/>";
}

struct Scene {
    const char* name;
    std::string body;
};

std::vector<Scene> scenes() {
    return {
        {"ruler-sides",
         frame(R"(<ui:min-max name="range" min="-10" max="10"/>)",
               ruler("top", "top", "ruler-stepping=\"1/5/10\" is-hairline-inward=\"true\"") +
                   ruler("bottom", "bottom", "ruler-stepping=\"1/5/10\"") +
                   ruler("left", "left", "ruler-stepping=\"2/4/10\"") +
                   ruler("right", "right", "ruler-stepping=\"2/4/10\" is-hairline-inward=\"true\""),
               R"(width="248" height="168")")},
        {"ruler-log-frequency",
         frame(R"(<ui:min-max name="range" min="20" max="20000" is-log="true"/>)",
               ruler("bottom", "bottom", "ruler-stepping=\"1/1/1\""), R"(width="280" height="184")")},
    };
}

TEST(RulerGolden, HairlinesMatchTheirGoldens) {
    registerRulerCreators();
    for (const Scene& s : scenes()) {
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(scale));
            CViewScene scene(test::sceneDocument(s.body, 320, 240), 320, 240);
            ASSERT_EQ(scene.loadError, "");
            ASSERT_EQ(scene.render(scale, 0), "");
            test::expectMatchesGolden(scene.surface(),
                                      std::string(s.name) + "-" + std::to_string(static_cast<int>(scale * 100)));
        }
    }
}

}  // namespace
}  // namespace qor
