// Host automation of the product bundle: a value automated at a sample
// offset is in force from there, whether or not the host gives its main
// thread time between blocks (an offline bounce may give it none).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/VST/ProductSupport.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using test::CProduct;
using test::CSignal;

constexpr std::int32_t kAutomationBlock = 512;
constexpr std::int32_t kAutomationBlocks = 8;
constexpr std::int32_t kChangeBlock = 2;
constexpr std::int32_t kChangeOffset = 300;
// A value that lags its automation differs by orders of magnitude more than
// this.
constexpr double kSame = 1e-9;

bool same(double a, double b) { return std::fabs(a - b) <= kSame; }

// Main left/right (the right one quieter, so that linking them matters),
// then an external sidechain louder than the main input, so that switching
// to it changes the reduction.
CSignal input(double rate) {
    const std::int32_t n = kAutomationBlock * kAutomationBlocks;
    CSignal in(4, std::vector<double>(static_cast<std::size_t>(n)));
    for (std::int32_t i = 0; i < n; ++i) {
        const double t = i / rate;
        const double envelope = 0.3 + 0.25 * std::sin(2.0 * M_PI * 7.0 * t);
        in[0][static_cast<std::size_t>(i)] = envelope * std::sin(2.0 * M_PI * 220.0 * t);
        in[1][static_cast<std::size_t>(i)] = 0.1 * std::sin(2.0 * M_PI * 330.0 * t + 0.5);
        in[2][static_cast<std::size_t>(i)] = 0.9 * std::sin(2.0 * M_PI * 60.0 * t);
        in[3][static_cast<std::size_t>(i)] = 0.9 * std::sin(2.0 * M_PI * 3000.0 * t);
    }
    return in;
}

// An offline render with one automation point of `id` at kChangeOffset of
// block kChangeBlock; with `mainLoop` the host's main thread runs its timers
// after every block from that one on, as an idle host would.
CSignal render(std::int32_t id, double value, bool mainLoop) {
    const double rate = 48000.0;
    CProduct product(rate, true);
    EXPECT_TRUE(product.ok());
    if (!product.ok()) return {};
    qorhost::CHostPlugin& plugin = product.plugin();
    const CSignal in = input(rate);
    CSignal out(2, std::vector<double>(in[0].size()));
    for (std::int32_t b = 0; b < kAutomationBlocks; ++b) {
        const std::int32_t pos = b * kAutomationBlock;
        if (b == kChangeBlock && id >= 0) {
            int32 index = 0;
            if (auto* queue = plugin.changes().queueFor(static_cast<ParamID>(id))) {
                queue->addPoint(kChangeOffset, value, index);
            }
        }
        for (std::int32_t c = 0; c < 4; ++c) plugin.setInput(c / 2, c % 2, in[static_cast<std::size_t>(c)].data() + pos, kAutomationBlock);
        EXPECT_EQ(plugin.process(kAutomationBlock), kResultOk);
        for (std::int32_t c = 0; c < 2; ++c) {
            for (std::int32_t i = 0; i < kAutomationBlock; ++i) {
                out[static_cast<std::size_t>(c)][static_cast<std::size_t>(pos + i)] = plugin.output(0, c, i);
            }
        }
        if (mainLoop && b >= kChangeBlock && b <= kChangeBlock + 2) {
            plugin.host().runFor(std::chrono::milliseconds(25));
        }
    }
    return out;
}

TEST(CorvelAutomation, EveryParameterRendersTheSameWithOrWithoutMainThreadTimeBetweenBlocks) {
    struct CCase {
        const char* title;
        double value;  // normalized, away from the default
        bool heard = true;
    };
    // Each value moves its parameter far enough to change what is heard:
    // ratio 1:1 to about 4:1, React, the toggles across their thresholds,
    // Oversmp 1x to 4x.
    const CCase cases[] = {
        {"Thresh", 0.1}, {"Ratio", 0.6},  {"Knee", 0.9},  {"Attack", 0.9},
        {"Release", 0.1}, {"Mode", 1.0},  {"Feedbk", 1.0}, {"Below", 1.0},
        {"React", 0.9},
        // This input comes out the same linked or not.
        {"Link", 0.0, false},
        {"SC Ext", 1.0}, {"SC HP", 0.6},  {"SC LP", 0.3},  {"Auto", 1.0},
        {"Makeup", 0.9}, {"Sat", 0.8},    {"Mix", 0.3},    {"Output", 0.2},
        {"Oversmp", 0.75}, {"Bypass", 1.0},
    };
    CProduct probe(48000.0, true);
    ASSERT_TRUE(probe.ok());
    // Without the change: each change must be heard after its offset.
    const CSignal plain = render(-1, 0.0, false);
    ASSERT_EQ(plain.size(), 2u);
    const std::size_t at = static_cast<std::size_t>(kChangeBlock * kAutomationBlock + kChangeOffset);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.title);
        const std::int32_t id = probe.paramId(c.title);
        ASSERT_GE(id, 0);
        const CSignal idle = render(id, c.value, false);
        const CSignal served = render(id, c.value, true);
        ASSERT_EQ(idle.size(), 2u);
        ASSERT_EQ(served.size(), 2u);
        std::int32_t differing = 0;
        std::int32_t first = -1;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            for (std::size_t i = 0; i < idle[ch].size(); ++i) {
                if (same(idle[ch][i], served[ch][i])) continue;
                ++differing;
                if (first < 0) first = static_cast<std::int32_t>(i);
            }
        }
        EXPECT_EQ(differing, 0) << "first difference at sample " << first << " (the change is at " << at << ")";
        bool before = true;
        bool after = false;
        for (std::size_t i = 0; i < plain[0].size(); ++i) {
            const bool equal = same(idle[0][i], plain[0][i]) && same(idle[1][i], plain[1][i]);
            if (i < at) before = before && equal;
            if (i >= at) after = after || !equal;
        }
        EXPECT_TRUE(before) << "nothing changes before the automation point";
        if (c.heard) {
            EXPECT_TRUE(after) << "the automated value is heard from its offset on";
        }
    }
}

}  // namespace
}  // namespace qor
