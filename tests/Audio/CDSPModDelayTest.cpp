#include "Audio/CDSPModDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/CBlockBufferArena.h"
#include "Audio/ConvolutionTestSupport.h"

namespace qor {
namespace {

using test::randomSignal;

constexpr double kDelayRate = 48000.0;
constexpr std::int32_t kFade = 720;  // 15 ms at 48 kHz

struct TargetEvent {
    std::int32_t at;     // sample position the target applies from
    std::int32_t delay;  // new target
    bool feedbackTap = false;
    double gain = 0.5;
};

// The length of the next block given how many samples remain before the
// next event; 0 is allowed (an empty block).
using Splitter = std::function<std::int32_t(std::int32_t remaining)>;

// Runs `x` through `line`, setting each event's target before the sample it
// names, in blocks chosen by `next`, in place or into a separate output.
std::vector<double> runLine(CDSPModDelay& line, const std::vector<double>& x, const std::vector<TargetEvent>& events,
                            const Splitter& next, bool inPlace) {
    const auto total = static_cast<std::int32_t>(x.size());
    std::vector<double> y(x.size());
    std::size_t e = 0;
    for (std::int32_t t = 0; t < total;) {
        for (; e < events.size() && events[e].at == t; ++e) {
            const TargetEvent& event = events[e];
            CDelayTap& tap = event.feedbackTap ? line.getFeedbackTap() : line.getOutputTap();
            line.setDelay(tap, event.delay, event.gain);
        }
        const std::int32_t end = e < events.size() ? events[e].at : total;
        const std::int32_t n = std::min(next(end - t), end - t);
        if (inPlace) {
            std::copy(x.begin() + t, x.begin() + t + n, y.begin() + t);
            line.startBlock(y.data() + t, n);
            line.process(y.data() + t, y.data() + t, n);
        } else {
            line.startBlock(x.data() + t, n);
            line.process(x.data() + t, y.data() + t, n);
        }
        t += n;
    }
    return y;
}

Splitter fixed(std::int32_t n) {
    return [n](std::int32_t remaining) { return std::min(n, remaining); };
}

// Uneven lengths, now and then an empty block.
Splitter uneven(unsigned seed) {
    auto random = std::make_shared<std::mt19937>(seed);
    return [random](std::int32_t remaining) {
        const auto r = static_cast<std::int32_t>((*random)() % 700);
        return r < 40 ? 0 : std::min(r, remaining);
    };
}

// One way of cutting a signal into blocks, in place or not.
struct Split {
    const char* name;
    Splitter next;
    bool inPlace;
};

// A model of the line, sample by sample, for schedules where no event
// comes during a crossfade of its own tap: each change after the start
// fades over `fade` samples along c(k) = 0.5 cos(pi k / fade). The line
// holds w = x + the feedback tap's read times its gain (w = x with feedback
// off); history before the start reads as `fill`.
std::vector<double> expected(const std::vector<double>& x, const std::vector<TargetEvent>& events, std::int32_t fade,
                             double fill, bool feedbackOn = false) {
    struct Tap {
        std::int32_t delay, previous;
        double gain, previousGain;
        std::int32_t start;
    };
    Tap output{0, 0, 0.5, 0.5, -fade};
    Tap feedback{1, 1, 0.0, 0.0, -fade};
    const auto total = static_cast<std::int32_t>(x.size());
    std::vector<double> w(x.size());
    auto at = [&](std::int32_t p) { return p < 0 ? fill : w[static_cast<std::size_t>(p)]; };
    // The tap's read at time t, faded and scaled by its gains when `scaled`.
    auto read = [&](const Tap& tap, std::int32_t t, bool scaled) {
        const std::int32_t k = t - tap.start;
        const double g = scaled ? tap.gain : 1.0;
        if (k >= fade) return g * at(t - tap.delay);
        const double c = 0.5 * std::cos(std::numbers::pi * k / fade);
        const double g0 = scaled ? tap.previousGain : 1.0;
        return (c + 0.5) * g0 * at(t - tap.previous) + (0.5 - c) * g * at(t - tap.delay);
    };
    std::vector<double> y(x.size());
    std::size_t e = 0;
    for (std::int32_t t = 0; t < total; ++t) {
        for (; e < events.size() && events[e].at == t; ++e) {
            Tap& tap = events[e].feedbackTap ? feedback : output;
            tap.previous = tap.delay;
            tap.previousGain = tap.gain;
            tap.delay = events[e].feedbackTap ? std::max(events[e].delay, 1) : events[e].delay;
            tap.gain = events[e].gain;
            if (t == 0) {
                // Nothing ran yet: no fade.
                tap.previous = tap.delay;
                tap.previousGain = tap.gain;
            } else {
                tap.start = t;
            }
        }
        const auto i = static_cast<std::size_t>(t);
        w[i] = feedbackOn ? x[i] + read(feedback, t, true) : x[i];
        y[i] = read(output, t, false);
    }
    return y;
}

class CDSPModDelayTest : public ::testing::Test {
protected:
    std::unique_ptr<CDSPModDelay> linkDelay(bool fillFromInput = false) {
        auto line = std::make_unique<CDSPModDelay>();
        line->initLinkDelay(row, kDelayRate, fillFromInput);
        return line;
    }

    CBlockBufferArena arena;
    CBlockBufferRow* row = arena.getRow(0);
};

TEST(CDSPModDelay, CrossfadeLengthIsFifteenMillisecondsRoundedHalfAway) {
    struct Case {
        double rate;
        std::int32_t samples;
    };
    const Case cases[] = {{48000, 720}, {44100, 662}, {96000, 1440}, {22050, 331},
                          {10, 1},      {0, 1},       {-44100, 1},   {std::nan(""), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(CDSPModDelayBase::crossfadeLengthFor(c.rate), c.samples);
    }
}

TEST_F(CDSPModDelayTest, LinkDelayIsSetUpForItsRate) {
    auto line = linkDelay();
    EXPECT_EQ(line->getBlockSize(), 1024);
    EXPECT_EQ(line->getCrossfadeLength(), kFade);
    EXPECT_EQ(line->getMinimumSpan(), kFade);
    EXPECT_EQ(line->getOutputTap().delay, 0);
    EXPECT_EQ(line->getOutputTap().gain, 0.5);
    EXPECT_TRUE(line->isFillPending());
    EXPECT_FALSE(line->isCrossfading());
    EXPECT_FALSE(line->isFeedbackOn());
    EXPECT_EQ(line->getRingLength(), 1);
}

TEST_F(CDSPModDelayTest, RingSpansTheLargestDelayInUse) {
    struct Case {
        std::int32_t blockSize;
        std::int32_t minimumSpan;
        std::int32_t delay;
        std::int32_t blocks;
    };
    const Case cases[] = {
        {1024, 662, 0, 1},  {1024, 662, 768, 1}, {1024, 662, 769, 2}, {1024, 662, 2000, 3},
        {512, 0, 0, 1},     {512, 0, 256, 1},    {512, 0, 257, 2},    {512, 900, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.blockSize << "/" << c.minimumSpan << "/" << c.delay);
        CDSPModDelay line;
        line.init(row, c.blockSize, 100, false, c.minimumSpan);
        line.setTargetDelay(c.delay);
        EXPECT_EQ(line.getRingLength(), c.blocks);
    }

    // While fading down from 2000 the ring still serves the old tap.
    auto line = linkDelay();
    line->setTargetDelay(2000);
    const std::vector<double> x = randomSignal(3000, 1);
    runLine(*line, x, {}, fixed(512), true);
    line->setTargetDelay(0);
    EXPECT_EQ(line->getRingLength(), 3);
    runLine(*line, std::vector<double>(kFade - 1, 0.0), {}, fixed(100), true);
    EXPECT_EQ(line->getRingLength(), 3);
    runLine(*line, std::vector<double>(1, 0.0), {}, fixed(1), true);
    EXPECT_FALSE(line->isCrossfading());
    EXPECT_EQ(line->getRingLength(), 1);

    // The feedback tap is read only while feedback is on.
    line->setDelay(line->getFeedbackTap(), 2000, 0.5);
    EXPECT_EQ(line->getRingLength(), 1);
    line->setFeedback(true);
    EXPECT_EQ(line->getRingLength(), 3);
    line->setFeedback(false);
    EXPECT_EQ(line->getRingLength(), 1);
}

TEST_F(CDSPModDelayTest, SteadyDelayReadsTheSampleThatManySamplesBack) {
    const std::vector<double> x = randomSignal(6000, 2);
    for (std::int32_t delay : {0, 1, 64, 255, 256, 257, 1000, 1023, 1024, 1025, 3000}) {
        SCOPED_TRACE(delay);
        auto line = linkDelay();
        const std::vector<double> y = runLine(*line, x, {{0, delay}}, fixed(100), false);
        for (std::size_t t = 0; t < x.size(); ++t) {
            const double want = t < static_cast<std::size_t>(delay) ? 0.0 : x[t - static_cast<std::size_t>(delay)];
            ASSERT_EQ(y[t], want) << "at " << t;
        }
    }
}

TEST_F(CDSPModDelayTest, HistoryBeforeTheFirstSampleReadsAsTheFillValue) {
    struct Case {
        const char* name;
        bool fillFromInput;
        bool emptyBlockFirst;
        double expectedFill;
    };
    const Case cases[] = {
        {"zero without fill from input", false, false, 0.0},
        {"first sample with fill from input", true, false, 0.8},
        {"an empty block does not fix the fill", true, true, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto line = linkDelay(c.fillFromInput);
        line->setTargetDelay(100);
        std::vector<double> x(300, 0.8);
        x[150] = -1.0;
        if (c.emptyBlockFirst) {
            double none = 0.0;
            line->startBlock(&none, 0);
            line->process(&none, &none, 0);
            EXPECT_TRUE(line->isFillPending());
        }
        const std::vector<double> y = runLine(*line, x, {}, fixed(64), true);
        EXPECT_FALSE(line->isFillPending());
        for (std::size_t t = 0; t < 100; ++t) ASSERT_EQ(y[t], c.expectedFill) << t;
        EXPECT_EQ(y[100], 0.8);
        EXPECT_EQ(y[250], -1.0);
    }
}

// Two channels of latency 0 and 64 meet at a process: the early one is
// delayed by 64 so an impulse present in both arrives at the same sample.
TEST_F(CDSPModDelayTest, ImpulseArrivesAlignedThroughTheLinkDelay) {
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "buffer shared with another consumer" : "buffer held alone");
        auto line = linkDelay();
        line->setTargetDelay(64 - 0);
        constexpr std::int32_t kBlock = 128;
        std::vector<double> early, late, otherConsumer;
        for (std::int32_t start = 0; start < 1024; start += kBlock) {
            double* a = allocBlockBuffer(row, kBlock * 8);
            double* b = allocBlockBuffer(row, kBlock * 8);
            for (std::int32_t i = 0; i < kBlock; ++i) {
                a[i] = start + i == 100 ? 1.0 : 0.0;
                b[i] = start + i == 164 ? 1.0 : 0.0;
            }
            if (shared) retainBlockBuffer(a);
            double* const source = a;
            a = line->processBuffer(a, kBlock);
            EXPECT_EQ(a == source, !shared);
            EXPECT_EQ(blockBufferRefCount(a), 1);
            if (shared) {
                EXPECT_EQ(blockBufferRefCount(source), 1);
                otherConsumer.insert(otherConsumer.end(), source, source + kBlock);
                releaseBlockBuffer(source);
            }
            early.insert(early.end(), a, a + kBlock);
            late.insert(late.end(), b, b + kBlock);
            releaseBlockBuffer(a);
            releaseBlockBuffer(b);
        }
        auto peak = [](const std::vector<double>& v) { return std::max_element(v.begin(), v.end()) - v.begin(); };
        EXPECT_EQ(peak(early), 164);
        EXPECT_EQ(peak(late), 164);
        EXPECT_EQ(early, late);
        if (shared) {
            EXPECT_EQ(peak(otherConsumer), 100);  // the other holder's data is untouched
        }
        EXPECT_TRUE(arena.listsAreSound());
        EXPECT_EQ(row->refusedReleases, 0);
    }
}

TEST_F(CDSPModDelayTest, DelayChangeFollowsTheRaisedCosineAndLandsOnTheNewTap) {
    const std::vector<double> x = randomSignal(4000, 3);
    auto line = linkDelay();
    const std::vector<double> y = runLine(*line, x, {{0, 100}, {2000, 300}}, fixed(256), false);
    const std::vector<double> want = expected(x, {{0, 100}, {2000, 300}}, kFade, 0.0);
    EXPECT_EQ(y[2000], x[1900]);  // the first faded sample is the old tap alone
    for (std::size_t t = 0; t < x.size(); ++t) ASSERT_NEAR(y[t], want[t], 1e-9) << t;
    for (std::size_t t = 2000 + kFade; t < x.size(); ++t) ASSERT_EQ(y[t], x[t - 300]) << t;
    EXPECT_FALSE(line->isCrossfading());
}

TEST_F(CDSPModDelayTest, ChangeDuringACrossfadeWaitsForItsEnd) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> targets;  // set while 32 -> 64 fades
        std::int32_t pending;
        std::int32_t last;  // delay once everything has faded
    };
    const Case cases[] = {
        {"a new target waits", {128}, 128, 128},
        {"back to the current target leaves nothing pending", {128, 64}, -1, 64},
        {"the latest target wins", {128, 200}, 200, 200},
        {"the current target itself", {64}, -1, 64},
    };
    const std::vector<double> x = randomSignal(1000 + 3 * kFade, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto line = linkDelay();
        std::vector<TargetEvent> events{{0, 32}, {1000, 64}};
        for (std::int32_t target : c.targets) events.push_back({1100, target});
        const std::vector<double> head(x.begin(), x.begin() + 1100);
        std::vector<double> y = runLine(*line, head, events, fixed(100), false);
        for (std::size_t e = 2; e < events.size(); ++e) line->setTargetDelay(events[e].delay);
        EXPECT_TRUE(line->isCrossfading());
        EXPECT_EQ(line->getOutputTap().delay, 64);
        EXPECT_EQ(line->getOutputTap().pendingDelay, c.pending);

        // Feed the rest through one line, sample positions continuing.
        std::vector<double> tail(x.begin() + 1100, x.end());
        line->startBlock(tail.data(), static_cast<std::int32_t>(tail.size()));
        line->process(tail.data(), tail.data(), kFade - 100);
        EXPECT_EQ(line->isCrossfading(), c.pending >= 0);
        EXPECT_EQ(line->getOutputTap().delay, c.pending >= 0 ? c.pending : 64);
        EXPECT_EQ(line->getOutputTap().previousDelay, c.pending >= 0 ? 64 : 32);
        line->process(tail.data() + kFade - 100, tail.data() + kFade - 100,
                      static_cast<std::int32_t>(tail.size()) - (kFade - 100));
        y.insert(y.end(), tail.begin(), tail.end());
        EXPECT_FALSE(line->isCrossfading());
        EXPECT_EQ(line->getOutputTap().delay, c.last);

        // The second fade starts where the first one ends, from 64.
        std::vector<TargetEvent> reference{{0, 32}, {1000, 64}};
        if (c.pending >= 0) reference.push_back({1000 + kFade, c.pending});
        const std::vector<double> want = expected(x, reference, kFade, 0.0);
        for (std::size_t t = 0; t < x.size(); ++t) ASSERT_NEAR(y[t], want[t], 1e-9) << t;
    }
}

// A unit sine through a delay that jumps (within the history the ring
// holds), also while a jump is fading and with feedback on: the output
// never steps further than the sine itself plus the fade's slope,
// 2 sin(pi f / fs) + pi / L, times the comb's peak gain 1 / (1 - |k|) with
// feedback k.
TEST_F(CDSPModDelayTest, DelayChangeLeavesNoDiscontinuityBeyondTheCrossfade) {
    constexpr double kOmega = 2.0 * std::numbers::pi * 440.0 / kDelayRate;
    std::vector<double> x(8000);
    for (std::size_t t = 0; t < x.size(); ++t) x[t] = std::sin(kOmega * static_cast<double>(t));
    const double sineStep = 2.0 * std::sin(kOmega / 2.0);
    const double fadeSlope = std::numbers::pi / kFade;  // |dc/dk| <= pi / (2 L), times |old - new| <= 2

    struct Case {
        const char* name;
        std::vector<TargetEvent> events;
        Splitter next;
        double feedback;
    };
    const Case cases[] = {
        {"one jump, uneven blocks", {{0, 64}, {3000, 700}}, uneven(5), 0.0},
        {"jumps while fading, 512-sample blocks", {{0, 64}, {3000, 700}, {3200, 100}, {3300, 900}}, fixed(512), 0.0},
        {"feedback on, 512-sample blocks",
         {{0, 64}, {0, 50, true, 0.6}, {3000, 700}, {3200, 100}, {3300, 900}},
         fixed(512),
         0.6},
        {"negative feedback, uneven blocks", {{0, 64}, {0, 7, true, -0.5}, {3000, 700}, {3100, 20}}, uneven(6), -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto line = linkDelay();
        line->setFeedback(c.feedback != 0.0);
        const std::vector<double> y = runLine(*line, x, c.events, c.next, true);
        double largest = 0.0;
        for (std::size_t t = 1000; t < y.size(); ++t) largest = std::max(largest, std::abs(y[t] - y[t - 1]));
        EXPECT_LE(largest, (sineStep + fadeSlope) / (1.0 - std::abs(c.feedback)) + 1e-12);
        EXPECT_FALSE(line->isCrossfading());
    }

    // The same jump without a fade steps by far more.
    CDSPModDelay hard;
    hard.init(row, 1024, 1, false, 0);
    std::vector<double> z(x);
    hard.setTargetDelay(64);
    hard.startBlock(z.data(), 3000);
    hard.process(z.data(), z.data(), 3000);
    hard.setTargetDelay(700);
    hard.process(z.data() + 3000, z.data() + 3000, 5000);
    EXPECT_GT(std::abs(z[3001] - z[3000]), 10 * (sineStep + fadeSlope));
    for (std::size_t t = 3001; t < z.size(); ++t) ASSERT_EQ(z[t], x[t - 700]) << t;
}

// With feedback k every d samples (d below 1 counts as 1), an impulse comes
// back as k^m at m d, and any signal leaves as the comb w[t] = x[t] +
// k w[t - d] read D samples back.
TEST_F(CDSPModDelayTest, FeedbackMakesACombOfTheFeedbackDelay) {
    struct Case {
        std::int32_t d;  // as set
        double k;
        std::int32_t outputDelay;
    };
    const Case cases[] = {{1, 0.5, 0},   {0, 0.5, 0},     {100, 0.9, 0},     {100, -0.7, 37},
                          {255, 0.5, 0}, {256, 0.5, 300}, {1000, 0.8, 2000}, {3000, 1.0, 5}};
    for (const Case& c : cases) {
        const std::int32_t d = std::max(c.d, 1);
        const std::int32_t total = 4 * d + c.outputDelay + 700;
        SCOPED_TRACE(::testing::Message() << "d " << c.d << " k " << c.k << " D " << c.outputDelay);
        const std::vector<TargetEvent> events{{0, c.outputDelay}, {0, c.d, true, c.k}};

        std::vector<double> impulse(static_cast<std::size_t>(total), 0.0);
        impulse[0] = 1.0;
        auto line = linkDelay();
        line->setFeedback(true);
        const std::vector<double> y = runLine(*line, impulse, events, fixed(512), true);
        EXPECT_EQ(line->getFeedbackTap().delay, d);
        for (std::int32_t t = 0; t < total; ++t) {
            const std::int32_t m = (t - c.outputDelay) / d;
            const bool echo = t >= c.outputDelay && (t - c.outputDelay) % d == 0;
            ASSERT_NEAR(y[static_cast<std::size_t>(t)], echo ? std::pow(c.k, m) : 0.0, 1e-12) << t;
        }

        const std::vector<double> x = randomSignal(static_cast<std::size_t>(total), 10);
        const auto lag = static_cast<std::size_t>(d);
        const auto late = static_cast<std::size_t>(c.outputDelay);
        std::vector<double> w(x.size());
        std::vector<double> comb(x.size(), 0.0);
        for (std::size_t t = 0; t < x.size(); ++t) {
            w[t] = x[t] + (t >= lag ? w[t - lag] * c.k : 0.0);
            if (t >= late) comb[t] = w[t - late];
        }
        line->reset();
        EXPECT_EQ(runLine(*line, x, {}, uneven(11), false), comb);
    }
}

// Delay and gain changes of the feedback tap fade along the same raised
// cosine, alone and together with the output tap's, in any split; every
// read stays within the history the ring held.
TEST_F(CDSPModDelayTest, FeedbackTapChangeCrossfadesLikeTheOutputTap) {
    const std::vector<TargetEvent> schedule = {
        {0, 64},     {0, 300, true, 0.5},   {2000, 700, true, 0.5}, {3000, 700, true, -0.3},
        {3200, 100}, {5000, 20, true, 0.6}, {5100, 900},            {6500, 1000, true, 0.6},
    };
    const std::vector<double> x = randomSignal(9500, 12);
    const std::vector<double> want = expected(x, schedule, kFade, 0.0, true);
    const Split splits[] = {
        {"whole segments", fixed(1 << 30), false},
        {"sample by sample", fixed(1), true},
        {"512 in place", fixed(512), true},
        {"uneven with empty blocks", uneven(13), false},
    };
    for (const Split& split : splits) {
        SCOPED_TRACE(split.name);
        auto line = linkDelay();
        line->setFeedback(true);
        const std::vector<double> y = runLine(*line, x, schedule, split.next, split.inPlace);
        for (std::size_t t = 0; t < x.size(); ++t) ASSERT_NEAR(y[t], want[t], 1e-9) << t;
        EXPECT_FALSE(line->getFeedbackTap().crossfading);
        EXPECT_EQ(line->getRingLength(), 2);
    }
}

// Changes that grow the ring (1 -> 2 -> 3 blocks) and shrink it (3 -> 1)
// while every read stays within the history the ring held; the fade to 700
// right after the shrink reads samples from before it.
const std::vector<TargetEvent> kSchedule = {{0, 64},    {2000, 1000}, {3000, 2000},
                                      {4500, 20}, {5300, 700},  {7500, 900}};

TEST_F(CDSPModDelayTest, AnySplitIntoBlocksGivesTheSameOutput) {
    const std::vector<double> x = randomSignal(9000, 6);
    const Split splits[] = {
        {"whole segments", fixed(1 << 30), false},
        {"sample by sample", fixed(1), true},
        {"64", fixed(64), false},
        {"4096 in place", fixed(4096), true},
        {"uneven with empty blocks", uneven(7), false},
        {"uneven in place", uneven(8), true},
    };
    for (bool fillFromInput : {false, true}) {
        SCOPED_TRACE(fillFromInput ? "fill from input" : "fill 0");
        const std::vector<double> want = expected(x, kSchedule, kFade, fillFromInput ? x[0] : 0.0);
        std::vector<double> first;
        for (const Split& s : splits) {
            SCOPED_TRACE(s.name);
            auto line = linkDelay(fillFromInput);
            const std::vector<double> y = runLine(*line, x, kSchedule, s.next, s.inPlace);
            if (first.empty()) first = y;
            ASSERT_EQ(y, first);
            for (std::size_t t = 0; t < x.size(); ++t) ASSERT_NEAR(y[t], want[t], 1e-9) << t;
            EXPECT_EQ(line->getRingLength(), 2);
        }
    }
}

// Growing from one block to four while the new tap reaches 3000 back: the
// 1024 samples the ring held stay readable, older ones read as the fill.
TEST_F(CDSPModDelayTest, HistoryOlderThanTheRingReadsAsTheFillValue) {
    const std::vector<double> ones(7000, 1.0);
    auto line = linkDelay();
    const std::vector<double> y = runLine(*line, ones, {{0, 64}, {3000, 3000}}, fixed(333), false);
    EXPECT_EQ(line->getRingLength(), 4);
    for (std::size_t t = 3000; t < y.size(); ++t) {
        ASSERT_GE(y[t], 0.0) << t;
        ASSERT_LE(y[t], 1.0) << t;
    }
    for (std::size_t t = 3000 + kFade; t < 4976; ++t) ASSERT_EQ(y[t], 0.0) << t;
    for (std::size_t t = 4976; t < y.size(); ++t) ASSERT_EQ(y[t], 1.0) << t;
}

TEST_F(CDSPModDelayTest, ResetEmptiesTheHistoryAndEndsTheFadeAtItsTarget) {
    for (bool fillFromInput : {false, true}) {
        SCOPED_TRACE(fillFromInput ? "fill from input" : "fill 0");
        auto line = linkDelay(fillFromInput);
        runLine(*line, std::vector<double>(2500, 1.0), {{0, 64}, {2000, 200}, {2100, 300}}, fixed(100), true);
        ASSERT_TRUE(line->isCrossfading());
        ASSERT_EQ(line->getOutputTap().pendingDelay, 300);

        line->reset();
        EXPECT_FALSE(line->isCrossfading());
        EXPECT_TRUE(line->isFillPending());
        EXPECT_EQ(line->getOutputTap().delay, 300);
        EXPECT_EQ(line->getOutputTap().pendingDelay, -1);
        EXPECT_EQ(arena.countWaitingBuffers(), row->newBlocks);  // every ring block is back

        std::vector<double> x(400, 0.3);
        x[0] = 0.25;
        const std::vector<double> y = runLine(*line, x, {}, fixed(128), false);
        for (std::size_t t = 0; t < 300; ++t) ASSERT_EQ(y[t], fillFromInput ? 0.25 : 0.0) << t;
        EXPECT_EQ(y[300], 0.25);
        EXPECT_EQ(y[301], 0.3);
    }

    // With feedback on, the feedback tap's fade ends the same way.
    auto line = linkDelay();
    line->setFeedback(true);
    runLine(*line, std::vector<double>(2500, 1.0), {{0, 100, true, 0.5}, {2000, 200, true, 0.5}, {2100, 300, true, 0.25}},
            fixed(100), true);
    ASSERT_TRUE(line->getFeedbackTap().crossfading);
    line->reset();
    EXPECT_FALSE(line->getFeedbackTap().crossfading);
    EXPECT_EQ(line->getFeedbackTap().delay, 300);
    EXPECT_EQ(line->getFeedbackTap().gain, 0.25);
    EXPECT_EQ(line->getFeedbackTap().pendingDelay, -1);
    EXPECT_EQ(line->getFeedbackTap().pendingGain, -1.0);
}

TEST_F(CDSPModDelayTest, LineThatWasNeverSetUpPassesItsInputThrough) {
    CDSPModDelay line;
    std::vector<double> x = randomSignal(300, 9);
    std::vector<double> y(300);
    line.setTargetDelay(10);
    line.startBlock(x.data(), 300);
    line.process(x.data(), y.data(), 300);
    EXPECT_EQ(y, x);
}

// Link delays on several channels, with target changes, resets, empty and
// uneven blocks and shared buffers: once every shape has been seen, running
// the same traffic again must not reach any allocator.
TEST_F(CDSPModDelayTest, RunningLinkDelaysAllocatesNothing) {
    constexpr int kChannels = 6;
    std::vector<std::unique_ptr<CDSPModDelay>> lines;
    for (int c = 0; c < kChannels; ++c) {
        lines.push_back(linkDelay(c % 2 == 0));
        lines.back()->setFeedback(c >= 4);
    }
    const std::int32_t lengths[] = {64, 512, 4096, 1, 0, 333, 512, 4096};
    const std::int32_t targets[] = {0, 64, 700, 1000, 2000, 20, 1500};

    auto runTraffic = [&] {
        for (int c = 0; c < kChannels; ++c) {
            lines[c]->reset();
            lines[c]->setTargetDelay(targets[c % 3]);
        }
        for (int block = 0; block < 96; ++block) {
            const std::int32_t n = lengths[block % 8];
            for (int c = 0; c < kChannels; ++c) {
                CDSPModDelay& line = *lines[c];
                if ((block + c) % 5 == 0) line.setTargetDelay(targets[(block / 5 + c) % 7]);
                if ((block + c) % 7 == 0) line.setDelay(line.getFeedbackTap(), targets[(block / 7 + c) % 7], 0.5);
                if (block % 37 == c) line.reset();
                double* data = allocBlockBuffer(row, n * 8);
                for (std::int32_t i = 0; i < n; ++i) data[i] = std::sin(0.01 * (block * 4096 + i));
                const bool shared = (block + c) % 3 == 0;
                if (shared) retainBlockBuffer(data);
                double* delayed = line.processBuffer(data, n);
                releaseBlockBuffer(delayed);
                if (shared) releaseBlockBuffer(data);
            }
        }
    };
    runTraffic();
    const std::int64_t blocks = row->newBlocks;
    {
        test::CAllocationCounter counter;
        for (int round = 0; round < 3; ++round) runTraffic();
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_EQ(row->newBlocks, blocks);
    EXPECT_EQ(row->refusedReleases, 0);
    lines.clear();
    EXPECT_TRUE(arena.listsAreSound());
    EXPECT_EQ(arena.countWaitingBuffers(), row->newBlocks - row->freedBlocks);
}

}  // namespace
}  // namespace qor
