#include "Audio/Processes/CModMultModule.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

TEST(CModMult, OperationFromTheDefinition) {
    struct Case {
        const char* attrs;
        double (*op)(double a, double b);
    };
    const Case cases[] = {
        {"", [](double a, double b) { return a * b; }},
        {"is-division=\"true\"", [](double a, double b) { return a / b; }},
        {"is-inverted=\"true\"", [](double a, double b) { return (1 - b) * a; }},
        {"is-inverted=\"true\" is-division=\"true\"", [](double a, double b) { return (1 - b) * a; }},
    };
    const Signal a = {0.5, -1.0, 2.0, 0.0, 1.0};
    const Signal b = {0.25, 0.5, -4.0, 0.0, 0.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        test::CModuleGraph g;
        g.build(test::moduleDoc("audio:modMult", {}, c.attrs));
        g.graph.setInput({{0, 0}}, 48000.0);
        g.graph.setSideInput({{0, 0}}, 48000.0);
        g.graph.runBlock({a}, {b});
        const Signal& out = g.graph.sink->channels[0];
        for (std::size_t i = 0; i < a.size(); ++i) {
            const double expected = c.op(a[i], b[i]);
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(out[i])) << "0 / 0 follows floating point";
            } else {
                EXPECT_EQ(out[i], expected) << i;
            }
        }
    }
}

TEST(CModMult, WithoutAMatchingSecondChannelPortZeroPassesByReference) {
    test::CModuleGraph g;
    g.build(test::moduleDoc("audio:modMult", {}));
    g.graph.setInput({{0, 0}}, 48000.0);
    g.graph.setSideInput({{0, 3}}, 48000.0);
    g.graph.runBlock({Signal{1.0, 2.0}}, {Signal{5.0, 5.0}});
    EXPECT_EQ(g.graph.sink->lastData[0], g.graph.inputData[0]);
    // Wiring a matching channel later takes effect with the new format.
    g.graph.setSideInput({{0, 0}}, 48000.0);
    g.graph.runBlock({Signal{1.0, 2.0}}, {Signal{5.0, 5.0}});
    EXPECT_EQ(g.graph.sink->channels[0].back(), 10.0);
}

TEST(CModMult, RunningAllocatesNothing) {
    test::CModuleGraph g;
    g.build(test::moduleDoc("audio:modMult", {}));
    g.graph.setInput({{0, 0}, {1, 0}}, 48000.0);
    g.graph.setSideInput({{0, 0}, {1, 0}}, 48000.0);
    EXPECT_EQ(test::countAllocations(g.graph, 128), 0);
}

}  // namespace
}  // namespace qor
