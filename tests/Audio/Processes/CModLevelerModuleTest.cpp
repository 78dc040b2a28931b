#include "Audio/Processes/CModLevelerModule.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

// Distinct positive levels per channel, crossing each other.
std::vector<Signal> levels(std::int32_t channels, std::size_t n) {
    std::vector<Signal> x(static_cast<std::size_t>(channels), Signal(n));
    for (std::int32_t j = 0; j < channels; ++j) {
        for (std::size_t i = 0; i < n; ++i) {
            x[static_cast<std::size_t>(j)][i] = 0.1 + 0.05 * j + 0.3 * std::fabs(std::sin(0.01 * i * (j + 1)));
        }
    }
    return x;
}

double maxOf(const std::vector<Signal>& x, std::size_t i) {
    double m = x[0][i];
    for (const Signal& s : x) m = std::max(m, s[i]);
    return m;
}

double meanPower(const std::vector<Signal>& x, std::size_t i) {
    double sum = 0.0;
    for (const Signal& s : x) sum += s[i] * s[i];
    return sum / static_cast<double>(x.size());
}

struct CLeveler {
    CLeveler(double minimum, double mean, double link, double combining, double output, std::int32_t channels) {
        const std::string v[] = {std::to_string(minimum), std::to_string(mean), std::to_string(link),
                                 std::to_string(combining), std::to_string(output)};
        g.build(test::moduleDoc("audio:modLeveler",
                                {{0, v[0].c_str()}, {1, v[1].c_str()}, {2, v[2].c_str()}, {3, v[3].c_str()},
                                 {4, v[4].c_str()}},
                                "is-terminal-whole=\"true\""));
        std::vector<test::CTestGraph::CInputChannel> ids;
        for (std::int32_t j = 0; j < channels; ++j) ids.push_back({j, 0});
        g.graph.setInput(ids, 48000.0);
    }
    test::CModuleGraph g;
};

TEST(CModLeveler, LinkedLevels) {
    struct Case {
        const char* what;
        double minimum, mean, link, combining, output;
        std::int32_t channels;
        std::int32_t outputs;
        // Expected output j at sample i from the inputs.
        double (*expected)(const std::vector<Signal>& x, std::size_t j, std::size_t i);
    };
    const Case cases[] = {
        {"one channel carries the maximum", 0, 0, 1, 0, 0, 2, 1,
         [](const std::vector<Signal>& x, std::size_t, std::size_t i) { return maxOf(x, i); }},
        {"the maximum over six channels, folded in passes", 0, 0, 1, 0, 0, 6, 1,
         [](const std::vector<Signal>& x, std::size_t, std::size_t i) { return maxOf(x, i); }},
        {"the minimum", 1, 0, 1, 0, 0, 3, 1,
         [](const std::vector<Signal>& x, std::size_t, std::size_t i) {
             double m = x[0][i];
             for (const Signal& s : x) m = std::min(m, s[i]);
             return m;
         }},
        {"half way to the mean power, in powers", 0, 1, 0.5, 1, 1, 2, 2,
         [](const std::vector<Signal>& x, std::size_t j, std::size_t i) {
             return 0.5 * x[j][i] * x[j][i] + 0.5 * meanPower(x, i);
         }},
        {"extreme and mean blended in powers, levels out", 0, 0.25, 1, 1, 0, 3, 1,
         [](const std::vector<Signal>& x, std::size_t, std::size_t i) {
             const double e = maxOf(x, i) * maxOf(x, i);
             return std::sqrt(e + (meanPower(x, i) - e) * 0.25);
         }},
        {"levels pulled towards the maximum, squared out", 0, 0, 0.25, 0, 1, 2, 2,
         [](const std::vector<Signal>& x, std::size_t j, std::size_t i) {
             const double v = (maxOf(x, i) - x[j][i]) * 0.25 + x[j][i];
             return v * v;
         }},
        {"another combining domain: levels, no correction", 0, 1, 1, 2, 1, 2, 1,
         [](const std::vector<Signal>& x, std::size_t, std::size_t i) { return (x[0][i] + x[1][i]) / 2; }},
        {"one channel ignores the link, output in powers", 0, 1, 1, 0, 1, 1, 1,
         [](const std::vector<Signal>& x, std::size_t, std::size_t i) { return x[0][i] * x[0][i]; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLeveler lev(c.minimum, c.mean, c.link, c.combining, c.output, c.channels);
        const std::vector<Signal> x = levels(c.channels, 300);
        lev.g.graph.run(x, 128);
        ASSERT_EQ(lev.g.graph.sink->lastChannelCount, c.outputs);
        for (std::int32_t j = 0; j < c.outputs; ++j) {
            const Signal& out = lev.g.graph.sink->channels[j];
            ASSERT_EQ(out.size(), 300u);
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_NEAR(out[i], c.expected(x, static_cast<std::size_t>(j), i), 1e-14) << "output " << j << " at " << i;
            }
        }
    }
}

TEST(CModLeveler, UnlinkedChannelsPassByReference) {
    CLeveler lev(0, 1, 0, 1, 0, 3);
    lev.g.graph.run(levels(3, 64), 64);
    for (std::int32_t j = 0; j < 3; ++j) EXPECT_EQ(lev.g.graph.sink->lastData[j], lev.g.graph.inputData[j]) << j;
}

TEST(CModLeveler, OutputCountFollowsTheLink) {
    CLeveler lev(0, 0, 1, 0, 0, 2);
    lev.g.graph.run(levels(2, 64), 64);
    EXPECT_EQ(lev.g.graph.sink->lastChannelCount, 1);
    lev.g.set(CModLevelerModule::kLink, 0.5);
    lev.g.graph.run(levels(2, 64), 64);
    EXPECT_EQ(lev.g.graph.sink->lastChannelCount, 2);
    lev.g.set(CModLevelerModule::kLink, 1.0);
    lev.g.graph.setInput({{0, 0}, {1, 0}, {2, 0}}, 48000.0);
    lev.g.graph.run(levels(3, 64), 64);
    EXPECT_EQ(lev.g.graph.sink->lastChannelCount, 1);
}

TEST(CModLeveler, RunningAllocatesNothing) {
    for (double link : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(link);
        CLeveler lev(0, 0.5, link, 1, 1, 5);
        EXPECT_EQ(test::countAllocations(lev.g.graph, 128), 0);
    }
}

}  // namespace
}  // namespace qor
