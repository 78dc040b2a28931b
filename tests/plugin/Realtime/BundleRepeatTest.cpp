// The product bundle, loaded as hosts load it, renders the same bits for
// the same input and parameter history whatever it ran before: fresh, after
// a host has fed it silence for a while, restarted after a render, at every
// oversampling factor, stereo and mono, with 32-bit and 64-bit samples; with
// other host block sizes within rounding.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CHostPlugin.h"
#include "CPinkNoise.h"
#include "CBundleTest.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace qorhost::repeat {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kRate = 48000.0;
constexpr std::int32_t kMaxBlock = 4096;
constexpr std::int32_t kSegment = 480;
constexpr std::int32_t kSegments = 24;
constexpr std::int32_t kLength = kSegment * kSegments;

using CStereo = std::vector<std::vector<double>>;

class CBundleRepeat : public CBundleTest {
protected:
    // A started stereo (or mono) instance with 32-bit (or 64-bit) blocks,
    // the sidechain off.
    static std::unique_ptr<CHostPlugin> startedPlugin(bool mono = false, bool sample64 = false) {
        std::unique_ptr<CHostPlugin> plugin = makePlugin(false, mono);
        std::string error;
        if (plugin && !plugin->start(kRate, kMaxBlock, sample64, false, error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        return plugin;
    }
};

std::pair<ParamID, ParamValue> pointOf(CHostPlugin& plugin, const char* title, const char* text) {
    return parameterValue(plugin.controller(), title, text);
}

// One silent block carrying `settings` at its start, then `blocks` more.
void runSilence(CHostPlugin& plugin, const std::vector<std::pair<ParamID, ParamValue>>& settings, std::int32_t blocks,
                std::int32_t block) {
    const std::vector<double> zeros(static_cast<std::size_t>(block), 0.0);
    for (std::int32_t b = 0; b <= blocks; ++b) {
        if (b == 0) {
            for (const auto& [id, value] : settings) {
                int32 index = 0;
                plugin.changes().queueFor(id)->addPoint(0, value, index);
            }
        }
        for (std::int32_t c = 0; c < plugin.inputChannels(0); ++c) plugin.setInput(0, c, zeros.data(), block);
        plugin.process(block);
    }
}

// Pink noise and a tone, with Thresh moved three times in every 480 samples
// and back where it began at the end, in host blocks of `block` samples:
// every point goes into the block holding its sample.
CStereo render(CHostPlugin& plugin, std::int32_t block) {
    const ParamID thresh = pointOf(plugin, "Thresh", "-30").first;
    const double levels[3] = {pointOf(plugin, "Thresh", "-30").second, pointOf(plugin, "Thresh", "-12").second,
                              pointOf(plugin, "Thresh", "-40").second};
    std::vector<std::pair<std::int32_t, double>> points;
    for (std::int32_t s = 0; s < kSegments; ++s) {
        const bool last = s + 1 == kSegments;
        points.emplace_back(s * kSegment, levels[0]);
        points.emplace_back(s * kSegment + 137, levels[1 + s % 2]);
        points.emplace_back(s * kSegment + kSegment - 1, last ? levels[0] : levels[2 - s % 2]);
    }
    CPinkNoise left(3), right(4);
    std::vector<double> in[2];
    for (std::int32_t i = 0; i < kLength; ++i) {
        const double tone = 0.3 * std::sin(2.0 * M_PI * 220.0 * i / kRate);
        in[0].push_back(0.5 * left.next() + tone);
        in[1].push_back(0.5 * right.next() - tone);
    }
    const std::int32_t channels = plugin.outputChannels(0);
    CStereo out(static_cast<std::size_t>(channels));
    std::size_t next = 0;
    for (std::int32_t at = 0; at < kLength; at += block) {
        const std::int32_t n = std::min(block, kLength - at);
        int32 index = 0;
        for (; next < points.size() && points[next].first < at + n; ++next)
            plugin.changes().queueFor(thresh)->addPoint(points[next].first - at, points[next].second, index);
        for (std::int32_t c = 0; c < channels; ++c) plugin.setInput(0, c, in[c].data() + at, n);
        EXPECT_EQ(plugin.process(n), kResultOk);
        for (std::int32_t c = 0; c < channels; ++c)
            for (std::int32_t i = 0; i < n; ++i) out[c].push_back(plugin.output(0, c, i));
    }
    return out;
}

// Where the bits first differ ("" when nowhere), with how many samples
// differ and the last of them, and the largest difference.
std::pair<std::string, double> compare(const CStereo& a, const CStereo& b) {
    std::string first;
    double worst = 0.0;
    std::size_t count = 0;
    std::size_t lastAt = 0;
    if (a.size() != b.size()) return {"channel counts differ", INFINITY};
    for (std::size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size()) return {"lengths differ", INFINITY};
        for (std::size_t i = 0; i < a[c].size(); ++i) {
            if (first.empty() && std::memcmp(&a[c][i], &b[c][i], sizeof(double)) != 0)
                first = "channel " + std::to_string(c) + " sample " + std::to_string(i);
            worst = std::max(worst, std::fabs(a[c][i] - b[c][i]));
            if (a[c][i] != b[c][i]) {
                ++count;
                lastAt = i;
            }
        }
    }
    if (!first.empty()) first += " count " + std::to_string(count) + " last " + std::to_string(lastAt);
    return {first, worst};
}

TEST_F(CBundleRepeat, FreshAfterSilenceRestartedAndOtherBlockSizesRenderTheSame) {
    struct CCase {
        const char* name;
        std::int32_t silentBlocks;  // before the render, at the block size
        bool restarted;             // after a render: processing and activation off and on
        std::int32_t block;
        bool exact;                 // else within 1e-9
        std::int32_t silentBlock;   // of the silence, when not the render's
    };
    const CCase cases[] = {
        {"after 1 silent block", 1, false, kSegment, true, 0},
        {"after 50 silent blocks", 50, false, kSegment, true, 0},
        {"after 1000 silent blocks", 1000, false, kSegment, true, 0},
        // An odd count: settled filters can cycle with a period of two samples.
        {"after 3 silent samples", 2, false, kSegment, true, 1},
        {"restarted after a render", 0, true, kSegment, true, 0},
        {"blocks of 32", 0, false, 32, false, 0},
        {"blocks of 4096", 0, false, 4096, false, 0},
    };
    for (const auto& [mono, sample64] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        for (const char* os : {"1x", "2x", "4x", "8x"}) {
            SCOPED_TRACE(std::string(os) + (mono ? ", mono" : ", stereo") + (sample64 ? ", 64-bit" : ", 32-bit"));
            std::unique_ptr<CHostPlugin> fresh = startedPlugin(mono, sample64);
            ASSERT_TRUE(fresh);
            const std::vector<std::pair<ParamID, ParamValue>> settings = {
                pointOf(*fresh, "Oversmp", os), pointOf(*fresh, "Ratio", "4"), pointOf(*fresh, "Mix", "70")};
            runSilence(*fresh, settings, 0, kSegment);
            const CStereo reference = render(*fresh, kSegment);
            fresh->destroy();
            for (const CCase& c : cases) {
                SCOPED_TRACE(c.name);
                std::unique_ptr<CHostPlugin> plugin = startedPlugin(mono, sample64);
                ASSERT_TRUE(plugin);
                runSilence(*plugin, settings, c.silentBlocks, c.silentBlock > 0 ? c.silentBlock : c.block);
                if (c.restarted) {
                    render(*plugin, c.block);
                    plugin->processor()->setProcessing(false);
                    plugin->component()->setActive(false);
                    plugin->component()->setActive(true);
                    plugin->processor()->setProcessing(true);
                }
                const auto [first, worst] = compare(render(*plugin, c.block), reference);
                if (c.exact) {
                    EXPECT_EQ(first, "") << "largest difference " << worst;
                } else {
                    EXPECT_LE(worst, 1e-9) << "first different bits at " << first;
                }
                plugin->destroy();
            }
        }
    }
}

// Ratio 1:1 at Thresh 0 dB and 1x: every float sample comes out as it went in.
TEST_F(CBundleRepeat, RatioOneToOneAtZeroDecibelsPassesFloatInputBitForBit) {
    std::unique_ptr<CHostPlugin> plugin = startedPlugin();
    ASSERT_TRUE(plugin);
    runSilence(*plugin,
               {pointOf(*plugin, "Oversmp", "1x"), pointOf(*plugin, "Ratio", "1"), pointOf(*plugin, "Thresh", "0")},
               3, kSegment);
    ASSERT_EQ(plugin->processor()->getLatencySamples(), 0u);
    CPinkNoise noise(7);
    for (std::int32_t b = 0; b < 20; ++b) {
        std::vector<double> in[2];
        for (std::int32_t i = 0; i < kSegment; ++i) {
            // Quiet stretches too, down to single float steps and zeros.
            const double scale = b % 4 == 3 ? 1e-6 : 0.8;
            in[0].push_back(static_cast<float>(scale * noise.next()));
            in[1].push_back(i % 7 == 0 ? 0.0 : static_cast<float>(scale * noise.next()));
        }
        for (std::int32_t c = 0; c < 2; ++c) plugin->setInput(0, c, in[c].data(), kSegment);
        ASSERT_EQ(plugin->process(kSegment), kResultOk);
        for (std::int32_t c = 0; c < 2; ++c) {
            for (std::int32_t i = 0; i < kSegment; ++i) {
                const auto want = static_cast<float>(in[c][static_cast<std::size_t>(i)]);
                const auto got = static_cast<float>(plugin->output(0, c, i));
                ASSERT_EQ(std::memcmp(&want, &got, sizeof(float)), 0)
                    << "block " << b << " channel " << c << " sample " << i << ": " << want << " became " << got;
            }
        }
    }
    plugin->destroy();
}

}  // namespace
}  // namespace qorhost::repeat
