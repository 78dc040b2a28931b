// A render repeats bit for bit: two instances fed the same blocks and the
// same automation give the same samples, and so does an instance the host
// deactivates and activates again, as a host's freeze, bounce or render
// cache expects.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/VST/ProductSupport.h"
#include "CPinkNoise.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using test::CProduct;
using test::CSignal;

constexpr std::int32_t kRenderBlock = 480;
constexpr std::int32_t kRenderBlocks = 24;

// The normalized value of the display text `text` of the host parameter
// `title`.
ParamValue normalizedOf(CProduct& p, const char* title, const char* text) {
    TChar wide[32] = {};
    for (std::int32_t i = 0; text[i] && i < 31; ++i) wide[i] = static_cast<TChar>(text[i]);
    ParamValue value = -1.0;
    EXPECT_EQ(p.plugin().controller()->getParamValueByString(static_cast<ParamID>(p.paramId(title)), wide, value),
              kResultOk);
    return value;
}

// Pink noise and a tone, stereo, through the instance block by block while
// Thresh and Output are automated inside the blocks; the automation ends
// where it began, so the next render starts from the same settings.
CSignal renderAutomated(CProduct& p) {
    const std::vector<ParamValue> thresh = {normalizedOf(p, "Thresh", "-30"), normalizedOf(p, "Thresh", "-12"),
                                            normalizedOf(p, "Thresh", "-40")};
    const std::vector<ParamValue> output = {normalizedOf(p, "Output", "0"), normalizedOf(p, "Output", "-6")};
    const auto threshId = static_cast<ParamID>(p.paramId("Thresh"));
    const auto outputId = static_cast<ParamID>(p.paramId("Output"));
    qorhost::CPinkNoise left(3), right(4);
    CSignal in(4, std::vector<double>(kRenderBlock, 0.0));
    CSignal out(2);
    for (std::int32_t b = 0; b < kRenderBlocks; ++b) {
        for (std::int32_t i = 0; i < kRenderBlock; ++i) {
            const double tone = 0.3 * std::sin(2.0 * M_PI * 220.0 * (b * kRenderBlock + i) / 48000.0);
            in[0][i] = 0.5 * left.next() + tone;
            in[1][i] = 0.5 * right.next() - tone;
        }
        int32 index = 0;
        const bool last = b + 1 == kRenderBlocks;
        p.plugin().changes().queueFor(threshId)->addPoint(0, thresh[0], index);
        p.plugin().changes().queueFor(threshId)->addPoint(137, thresh[1 + b % 2], index);
        p.plugin().changes().queueFor(threshId)->addPoint(kRenderBlock - 1, last ? thresh[0] : thresh[2 - b % 2], index);
        p.plugin().changes().queueFor(outputId)->addPoint(0, output[0], index);
        p.plugin().changes().queueFor(outputId)->addPoint(300, output[last ? 0 : b % 2], index);
        for (std::int32_t c = 0; c < 4; ++c) p.plugin().setInput(c / 2, c % 2, in[c].data(), kRenderBlock);
        EXPECT_EQ(p.plugin().process(kRenderBlock), kResultOk);
        for (std::int32_t c = 0; c < 2; ++c)
            for (std::int32_t i = 0; i < kRenderBlock; ++i) out[c].push_back(p.plugin().output(0, c, i));
    }
    return out;
}

// The index of the first sample that differs in its bits, or -1.
std::int64_t firstDifferentBits(const CSignal& a, const CSignal& b) {
    for (std::size_t c = 0; c < 2; ++c) {
        if (a[c].size() != b[c].size()) return 0;
        for (std::size_t i = 0; i < a[c].size(); ++i)
            if (std::memcmp(&a[c][i], &b[c][i], sizeof(double)) != 0) return static_cast<std::int64_t>(i);
    }
    return -1;
}

// The two ways a host restarts an instance between renders: processing and
// activation off and on, or a new set-up while inactive.
void restartLikeAHost(CProduct& p, bool setUp) {
    if (!setUp) p.plugin().processor()->setProcessing(false);
    p.plugin().component()->setActive(false);
    if (setUp) {
        ProcessSetup setup{kOffline, kSample64, 4096, 48000.0};
        EXPECT_EQ(p.plugin().processor()->setupProcessing(setup), kResultOk);
    }
    p.plugin().component()->setActive(true);
    if (!setUp) p.plugin().processor()->setProcessing(true);
}

TEST(CorvelRepeat, TwoInstancesAndARestartedOneRenderTheSameBits) {
    for (const char* os : {"1x", "4x"}) {
        SCOPED_TRACE(os);
        CProduct a(48000.0, true), b(48000.0, true);
        ASSERT_TRUE(a.ok() && b.ok());
        for (CProduct* p : {&a, &b}) {
            ASSERT_TRUE(p->set("Oversmp", os) && p->set("Ratio", "4") && p->set("Mix", "70"));
            p->run({std::vector<double>(kRenderBlock, 0.0), std::vector<double>(kRenderBlock, 0.0)});
        }
        const CSignal first = renderAutomated(a);
        EXPECT_EQ(firstDifferentBits(renderAutomated(b), first), -1) << "another instance";

        restartLikeAHost(a, false);
        const CSignal again = renderAutomated(a);
        for (bool setUp : {false, true}) {
            SCOPED_TRACE(setUp ? "set up again" : "processing and activation off and on");
            restartLikeAHost(a, setUp);
            EXPECT_EQ(firstDifferentBits(renderAutomated(a), again), -1) << "the same instance, restarted";
            restartLikeAHost(b, setUp);
            EXPECT_EQ(firstDifferentBits(renderAutomated(b), again), -1) << "another instance, restarted";
        }
    }
}

// An offline set-up leaves out what a real-time one makes ahead (block
// buffers, the modules of parts a switch takes in): a render that switches
// the factor and takes parts in is still a real-time render's bits.
TEST(CorvelRepeat, AnOfflineRenderThatSwitchesFactorsAndPartsMatchesARealTimeOne) {
    CProduct offline(48000.0, true), realtime(48000.0, false);
    ASSERT_TRUE(offline.ok() && realtime.ok());
    const ParamValue start = normalizedOf(offline, "Oversmp", "1x");
    const std::vector<ParamValue> factors = {normalizedOf(offline, "Oversmp", "4x"),
                                             normalizedOf(offline, "Oversmp", "2x"),
                                             normalizedOf(offline, "Oversmp", "8x")};
    const auto id = static_cast<ParamID>(offline.paramId("Oversmp"));
    // Saturation, the sidechain high-pass and the dual mode come in.
    const std::pair<const char*, ParamValue> parts[] = {{"Sat", 0.5}, {"SC HP", 0.4}, {"Mode", 1.0}};
    CSignal out[2];
    CProduct* instances[2] = {&offline, &realtime};
    for (std::int32_t k = 0; k < 2; ++k) {
        CProduct& p = *instances[k];
        ASSERT_TRUE(p.set("Oversmp", "1x") && p.set("Ratio", "4") && p.set("Thresh", "-30"));
        p.run({std::vector<double>(kRenderBlock, 0.0), std::vector<double>(kRenderBlock, 0.0)});
        qorhost::CPinkNoise left(5), right(6);
        CSignal in(4, std::vector<double>(kRenderBlock, 0.0));
        out[k].resize(2);
        for (std::int32_t b = 0; b < kRenderBlocks; ++b) {
            for (std::int32_t i = 0; i < kRenderBlock; ++i) in[0][i] = 0.5 * left.next(), in[1][i] = 0.5 * right.next();
            // Inside a block, at a block's start, and back to where it began.
            int32 index = 0;
            if (b == 3) p.plugin().changes().queueFor(id)->addPoint(211, factors[0], index);
            if (b == 9) p.plugin().changes().queueFor(id)->addPoint(0, factors[1], index);
            if (b == 14) p.plugin().changes().queueFor(id)->addPoint(57, factors[2], index);
            if (b == 19) p.plugin().changes().queueFor(id)->addPoint(400, start, index);
            if (b >= 5 && b < 8) {
                const auto& [title, x] = parts[b - 5];
                p.plugin().changes().queueFor(static_cast<ParamID>(p.paramId(title)))->addPoint(100 * (b - 4), x, index);
            }
            for (std::int32_t c = 0; c < 4; ++c) p.plugin().setInput(c / 2, c % 2, in[c].data(), kRenderBlock);
            ASSERT_EQ(p.plugin().process(kRenderBlock), kResultOk);
            for (std::int32_t c = 0; c < 2; ++c)
                for (std::int32_t i = 0; i < kRenderBlock; ++i) out[k][c].push_back(p.plugin().output(0, c, i));
        }
    }
    EXPECT_EQ(firstDifferentBits(out[0], out[1]), -1);
}

}  // namespace
}  // namespace qor
