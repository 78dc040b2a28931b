#include "UI/CIntervalTimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LayoutTestSupport.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "WindowServicesTestSupport.h"

namespace qor {
namespace {

using platform::HeadlessWindowSystem;
using test::CServicesTree;
using test::serviceJournal;
using test::windowViewXml;

// The numbers (from 1) of the renders after which the timer ticked, over
// `renders` renders at 60 per second.
std::vector<int> ticksOver(HeadlessWindowSystem& system, CServicesTree& tree, int renders) {
    std::vector<int> ticks;
    CWindowRenderer* window = tree.window("main");
    for (int i = 1; i <= renders; ++i) {
        system.advance(1000.0 / 60.0);
        const std::size_t before = serviceJournal().size();
        CError* error = window->emitEvent("render", false);
        EXPECT_EQ(error, nullptr);
        CError::destroy(error);
        if (serviceJournal().size() > before) ticks.push_back(i);
    }
    return ticks;
}

std::string timedView(const char* interval) {
    return windowViewXml("main", "",
                         std::string("<ui:interval-timer name=\"t\" interval=\"") + interval + "\"/>") +
           "<test:tick-listener name=\"l\" listen=\"ui.main.t\"/>";
}

TEST(CIntervalTimer, TicksOnTheFirstRenderOnceItsIntervalHasPassed) {
    HeadlessWindowSystem system;
    CServicesTree tree(timedView("0.25"));
    EXPECT_EQ(ticksOver(system, tree, 45), (std::vector<int>{15, 30, 45}));
}

TEST(CIntervalTimer, AnIntervalThatIsNoNumberTicksOnEveryRender) {
    HeadlessWindowSystem system;
    CServicesTree tree(timedView("soon"));
    EXPECT_EQ(ticksOver(system, tree, 3), (std::vector<int>{1, 2, 3}));
}

TEST(CIntervalTimer, WithoutAWindowItNeverTicksAndSaysSoOnlyUnderAView) {
    struct Case {
        const char* name;
        std::string body;
        bool logged;
    };
    const Case cases[] = {
        {"a view without a window",
         "<test:close-view name=\"main\" is-root-view=\"true\"><ui:interval-timer name=\"t\"/></test:close-view>",
         true},
        {"no view above", "<test:group name=\"main\"><ui:interval-timer name=\"t\"/></test:group>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::CLogCapture log;
        {
            CServicesTree tree(c.body);
        }
        EXPECT_EQ(log.countContaining("No parent CView for the interval timer! // ui.main.t"), c.logged ? 1 : 0);
    }
}

}  // namespace
}  // namespace qor
