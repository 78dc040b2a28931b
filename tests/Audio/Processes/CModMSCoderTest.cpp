#include "Audio/Processes/CModMSCoder.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

struct CCoder {
    CCoder(std::int32_t channels, double direction) {
        g.build(test::moduleDoc("audio:modMSCoder", {{0, "1"}, {1, "0"}, {2, "0"}}));
        g.set(CModMSCoder::kDirection, direction);
        std::vector<test::CTestGraph::CInputChannel> ids;
        for (std::int32_t c = 0; c < channels; ++c) ids.push_back({c, 0});
        g.graph.setInput(ids, 48000.0);
    }
    std::vector<Signal> run(const std::vector<Signal>& in) {
        for (Signal& s : g.graph.sink->channels) s.clear();
        g.graph.run(in, 64);
        std::vector<Signal> out;
        for (std::size_t c = 0; c < in.size(); ++c) out.push_back(g.graph.sink->channels[c]);
        return out;
    }
    test::CModuleGraph g;
};

std::vector<Signal> roundTrip(const std::vector<Signal>& in) {
    CCoder encode(2, 0.0), decode(2, 1.0);
    test::setElements(encode.g.graph, "proc.k0", 0, {1, 1});
    test::setElements(decode.g.graph, "proc.k0", 0, {1, 1});
    const std::vector<Signal> ms = encode.run(in);
    for (std::size_t i = 0; i < in[0].size(); ++i) {
        const double scale = std::max(std::fabs(in[0][i]), std::fabs(in[1][i]));
        EXPECT_NEAR(ms[0][i], (in[0][i] + in[1][i]) / 2, 1e-15 * scale) << "mid";
        EXPECT_NEAR(ms[1][i], (in[0][i] - in[1][i]) / 2, 1e-15 * scale) << "side";
    }
    return decode.run(ms);
}

TEST(CModMSCoder, EncodeThenDecodeRestoresPcmExactly) {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> sample(-8388608, 8388607);
    std::vector<Signal> in(2, Signal(500));
    for (Signal& s : in) {
        for (double& v : s) v = std::ldexp(sample(random), -23);
    }
    in[0][0] = -1.0;
    in[1][0] = 8388607 * 0x1p-23;
    EXPECT_EQ(roundTrip(in), in);
}

TEST(CModMSCoder, EncodeThenDecodeOfDoublesIsWithinFourUlps) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<Signal> in(2, Signal(2000));
    for (Signal& s : in) {
        for (double& v : s) v = value(random) * std::pow(10.0, value(random) * 3);
    }
    const std::vector<Signal> out = roundTrip(in);
    for (std::size_t i = 0; i < in[0].size(); ++i) {
        const double larger = std::max(std::fabs(in[0][i]), std::fabs(in[1][i]));
        const double ulp = std::nextafter(larger, INFINITY) - larger;
        for (std::size_t c = 0; c < 2; ++c) EXPECT_LE(std::fabs(out[c][i] - in[c][i]), 4 * ulp) << i;
    }
}

TEST(CModMSCoder, PairsAndPassThrough) {
    struct Case {
        const char* what;
        std::int32_t channels;
        std::vector<double> pairs;
        double bypass;
        std::vector<bool> passed;  // per channel: by reference
    };
    const Case cases[] = {
        {"0 and 2 pair, 1 passes", 3, {1, 0, 1}, 0, {false, true, false}},
        {"three of pair 1: the third passes", 3, {1, 1, 1}, 0, {false, false, true}},
        {"a lone member passes", 1, {1}, 0, {true}},
        {"two pairs", 4, {2, 1, 1, 2}, 0, {false, false, false, false}},
        {"bypass passes everything", 3, {1, 1, 0}, 1, {true, true, true}},
        {"elements past the list are unpaired", 3, {1, 1}, 0, {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCoder coder(c.channels, 0.0);
        test::setElements(coder.g.graph, "proc.k0", 0, c.pairs);
        coder.g.set(CModMSCoder::kBypass, c.bypass);
        std::vector<Signal> in;
        for (std::int32_t ch = 0; ch < c.channels; ++ch) in.push_back(Signal(8, 0.5 + ch));
        coder.run(in);
        for (std::int32_t ch = 0; ch < c.channels; ++ch) {
            EXPECT_EQ(coder.g.graph.sink->lastData[ch] == coder.g.graph.inputData[ch], c.passed[ch]) << ch;
        }
    }
}

TEST(CModMSCoder, PairsFollowANewInputFormat) {
    CCoder coder(2, 0.0);
    test::setElements(coder.g.graph, "proc.k0", 0, {0, 1, 1});
    coder.run({Signal(8, 1.0), Signal(8, 2.0)});
    EXPECT_EQ(coder.g.graph.sink->lastData[1], coder.g.graph.inputData[1]) << "channel 1 has no partner yet";
    coder.g.graph.setInput({{0, 0}, {1, 0}, {2, 0}}, 48000.0);
    const std::vector<Signal> out = coder.run({Signal(8, 1.0), Signal(8, 2.0), Signal(8, 4.0)});
    EXPECT_EQ(out[1][0], 3.0);
    EXPECT_EQ(out[2][0], -1.0);
    EXPECT_EQ(coder.g.graph.sink->lastData[0], coder.g.graph.inputData[0]);
}

TEST(CModMSCoder, WithoutBoundKeysEveryChannelPasses) {
    test::CModuleGraph g;
    g.build(test::moduleDoc("audio:modMSCoder", {}));
    g.graph.setInput({{0, 0}, {1, 0}}, 48000.0);
    g.graph.run({Signal(8, 1.0), Signal(8, 2.0)}, 8);
    EXPECT_EQ(g.graph.sink->lastData[0], g.graph.inputData[0]);
    EXPECT_EQ(g.graph.sink->lastData[1], g.graph.inputData[1]);
}

TEST(CModMSCoder, RunningAllocatesNothing) {
    CCoder coder(3, 1.0);
    test::setElements(coder.g.graph, "proc.k0", 0, {1, 1, 0});
    EXPECT_EQ(test::countAllocations(coder.g.graph, 128), 0);
}

}  // namespace
}  // namespace qor
