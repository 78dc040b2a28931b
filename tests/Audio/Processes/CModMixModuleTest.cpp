#include "Audio/Processes/CModMixModule.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

TEST(CModMix, RaisedCosineCrossfadeWithPassingEnds) {
    enum Pass { kNone, kFirst, kSecond };
    struct Case {
        double m;
        Pass pass;
        double w;
    };
    const Case cases[] = {
        {0.0, kFirst, 0.0},
        {0.000005, kFirst, 6.2e-11},  // w below 1e-10
        {0.00001, kNone, 2.5e-10},
        {0.5, kNone, 0.5},
        {0.25, kNone, 0.5 - 0.5 * std::cos(0.25 * 3.141592653589793)},
        {0.999995, kSecond, 0.99999999994},
        {1.0, kSecond, 1.0},
    };
    const Signal a = {1.0, -2.0, 0.5}, b = {3.0, 4.0, -0.5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m);
        test::CModuleGraph g;
        g.build(test::moduleDoc("audio:modMix", {{0, "0"}}));
        g.set(CModMixModule::kAmount, c.m);
        g.graph.setInput({{0, 0}}, 48000.0);
        g.graph.setSideInput({{0, 0}}, 48000.0);
        g.graph.drain();
        g.graph.runBlock({a}, {b});
        EXPECT_NEAR(g.module<CModMixModule>()->getWeight(), c.w, 1e-11 + 1e-3 * c.w);
        const double* data = g.graph.sink->lastData[0];
        const Signal& out = g.graph.sink->channels[0];
        switch (c.pass) {
            case kFirst:
                EXPECT_EQ(data, g.graph.inputData[0]);
                break;
            case kSecond:
                EXPECT_EQ(data, g.graph.sideData[0]);
                break;
            case kNone: {
                const double w = g.module<CModMixModule>()->getWeight();
                for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(out[i], (b[i] - a[i]) * w + a[i]);
                break;
            }
        }
    }
}

TEST(CModMix, WithoutASecondInputPortZeroPasses) {
    test::CModuleGraph g;
    g.build(test::moduleDoc("audio:modMix", {{0, "0.5"}}));
    g.graph.setInput({{0, 0}}, 48000.0);
    g.graph.runBlock({Signal{1.0, 2.0}});
    EXPECT_EQ(g.graph.sink->lastData[0], g.graph.inputData[0]);
}

TEST(CModMix, RunningAllocatesNothing) {
    test::CModuleGraph g;
    g.build(test::moduleDoc("audio:modMix", {{0, "0.3"}}));
    g.graph.setInput({{0, 0}, {1, 0}}, 48000.0);
    g.graph.setSideInput({{0, 0}, {1, 0}}, 48000.0);
    EXPECT_EQ(test::countAllocations(g.graph, 128), 0);
}

}  // namespace
}  // namespace qor
