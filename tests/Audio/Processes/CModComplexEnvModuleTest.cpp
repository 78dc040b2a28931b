#include "Audio/Processes/CModComplexEnvModule.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;
using Channels = std::vector<test::CTestGraph::CInputChannel>;

TEST(CModComplexEnv, MagnitudeOfTheMatchingPairOrThePortZeroSignal) {
    struct Case {
        const char* what;
        Channels side;
        bool magnitude;
    };
    const Case cases[] = {
        {"same id and group", {{1, 0}, {0, 0}}, true},
        {"only another id of the same group", {{1, 0}}, true},
        {"another group only", {{0, 1}}, false},
        {"no second port", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::CModuleGraph g;
        g.build(test::moduleDoc("audio:modComplexEnv", {}));
        g.graph.setInput({{0, 0}}, 48000.0);
        if (!c.side.empty()) g.graph.setSideInput(c.side, 48000.0);
        Signal a(64), b(64);
        for (std::size_t i = 0; i < a.size(); ++i) {
            a[i] = 0.5 * std::cos(0.3 * i);
            b[i] = 0.5 * std::sin(0.3 * i);
        }
        g.graph.runBlock({a}, std::vector<Signal>(c.side.size(), b));
        const Signal& out = g.graph.sink->channels[0];
        if (c.magnitude) {
            for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(out[i], std::sqrt(b[i] * b[i] + a[i] * a[i]) + 1e-15);
        } else {
            EXPECT_EQ(out, a);
            EXPECT_EQ(g.graph.sink->lastData[0], g.graph.inputData[0]) << "passed on by reference";
        }
    }
}

TEST(CModComplexEnv, RunningAllocatesNothing) {
    test::CModuleGraph g;
    g.build(test::moduleDoc("audio:modComplexEnv", {}));
    g.graph.setInput({{0, 0}, {1, 0}}, 48000.0);
    g.graph.setSideInput({{0, 0}, {1, 0}}, 48000.0);
    EXPECT_EQ(test::countAllocations(g.graph, 128), 0);
}

}  // namespace
}  // namespace qor
