#include "Audio/Processes/CModRouter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

const char* kCounts = R"(<audio:param name="counts" is-global="true" element-size="1" converter="cvt.lin"
  min-values="-1e12" max-values="1e12" def-values="-5"/>)";

struct CRouter {
    explicit CRouter(const char* attrs = "", std::int32_t channels = 2) {
        const std::string a = std::string("channel-counts-param=\"proc.counts\" ") + attrs;
        g.build(test::moduleDoc("audio:modRouter", {{0, "1"}, {1, "0"}}, a.c_str(), kCounts));
        std::vector<test::CTestGraph::CInputChannel> ids;
        for (std::int32_t c = 0; c < channels; ++c) ids.push_back({c, 0});
        g.graph.setInput(ids, 48000.0);
        for (std::int32_t c = 0; c < channels; ++c) in.push_back(Signal(16, 0.125 * (c + 1)));
    }
    void map(const std::vector<double>& values) { test::setElements(g.graph, "proc.k0", 0, values); }
    void groups(const std::vector<double>& values) { test::setElements(g.graph, "proc.k1", 0, values); }
    void run() { g.graph.run(in, 16); }
    const CModRouter& router() { return *dynamic_cast<CModRouter*>(g.graph.process); }
    // Output i of the process: {id, group}.
    std::pair<std::int32_t, std::int32_t> output(std::int32_t i) {
        const CAudioChannelInfo& c = g.graph.process->outputChannels[i];
        return {c.id, c.channelGroup};
    }

    test::CModuleGraph g;
    std::vector<Signal> in;
};

TEST(CModRouter, Routes) {
    struct Case {
        const char* what;
        const char* attrs;
        std::vector<double> map;
        // Output ids in creation order, and per output the input it shares
        // (-1: the mean of inputs 0 and 1, -2: exact zeros).
        std::vector<std::pair<std::int32_t, std::int32_t>> outputs;
    };
    const Case cases[] = {
        {"input mode, both into 1", "", {1, 1}, {{0, -1}}},
        {"input mode, swapped", "", {2, 1}, {{1, 0}, {0, 1}}},
        {"input mode, 0 and negative drop", "", {0, -3}, {{0, -2}}},
        {"input mode, past 16 makes no route", "", {17, 1}, {{0, 1}}},
        {"output mode, twice input 1", "is-output=\"true\"", {2, 2}, {{0, 1}, {1, 1}}},
        {"output mode, missing input", "is-output=\"true\"", {3, 1}, {{1, 0}}},
        {"an empty map", "", {}, {{0, -2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRouter r(c.attrs);
        r.map(c.map);
        r.run();
        ASSERT_EQ(r.g.graph.process->outputChannelCount, static_cast<std::int32_t>(c.outputs.size()));
        for (std::size_t i = 0; i < c.outputs.size(); ++i) {
            const auto [id, source] = c.outputs[i];
            EXPECT_EQ(r.output(static_cast<std::int32_t>(i)).first, id) << "output " << i;
            const Signal& out = r.g.graph.sink->channels[id];
            const double* data = r.g.graph.sink->lastData[id];
            if (source >= 0) {
                EXPECT_EQ(data, r.g.graph.inputData[source]) << "by reference";
            } else if (source == -1) {
                EXPECT_EQ(out.back(), (0.125 + 0.25) / 2);
            } else {
                EXPECT_EQ(out, Signal(16, 0.0)) << "exact zeros, not noise";
            }
        }
    }
}

TEST(CModRouter, OutputModeStopsAtSixteenOutputs) {
    CRouter r("is-output=\"true\"");
    r.map(std::vector<double>(18, 1.0));
    r.run();
    EXPECT_EQ(r.router().getRouteCount(), 16);
    for (std::int32_t i = 0; i < 16; ++i) EXPECT_EQ(r.output(i).first, i);
}

TEST(CModRouter, GroupsAndTheirCountsWrittenOnlyOnChange) {
    CRouter r;
    CAudioParam* counts = r.g.graph.param("proc.counts");
    r.map({1, 2});
    r.groups({0, 1});
    r.run();
    EXPECT_EQ(r.output(0), std::make_pair(0, 0));
    EXPECT_EQ(r.output(1), std::make_pair(1, 1));
    EXPECT_EQ(r.g.graph.sink->lastGroup[1], 1);
    EXPECT_EQ(r.g.graph.drain(), 8) << "every count is written once";
    for (std::int32_t g = 0; g < 8; ++g) EXPECT_EQ(counts->getValues().getValue(g, 0), g < 2 ? 1.0 : 0.0) << g;

    r.map({1, 2});  // an update with the same layout
    r.run();
    EXPECT_EQ(r.g.graph.drain(), 0) << "unchanged counts are not written again";

    r.groups({1, 1});
    r.run();
    EXPECT_EQ(r.g.graph.drain(), 2);
    EXPECT_EQ(counts->getValues().getValue(0, 0), 0.0);
    EXPECT_EQ(counts->getValues().getValue(1, 0), 2.0);
}

TEST(CModRouter, RunningAllocatesNothing) {
    CRouter r("", 4);
    r.map({1, 1, 1, 2});
    EXPECT_EQ(test::countAllocations(r.g.graph, 128), 0);
}

}  // namespace
}  // namespace qor
