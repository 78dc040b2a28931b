#include "Audio/Processes/CModSpectrumDef.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioVizData.h"
#include "Audio/CAudioVizRepeatFilter.h"
#include "Audio/ConvolutionTestSupport.h"
#include "Audio/TestModulesSupport.h"
#include "Audio/VizTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

// Keys 0..7 from global parameters "k0".."k7" with the module's defaults.
const char* kSpectrumDoc = R"(<document>
  <audio:modSpectrum name="spectrum">
    <audio:param name="k0" is-global="true" element-size="1" converter="cvt.lin" min-values="-100" max-values="100" def-values="5"/>
    <audio:param name="k1" is-global="true" element-size="1" converter="cvt.lin" min-values="-100" max-values="100" def-values="0"/>
    <audio:param name="k2" is-global="true" element-size="1" converter="cvt.lin" min-values="-100" max-values="100" def-values="0.5"/>
    <audio:param name="k3" is-global="true" element-size="1" converter="cvt.lin" min-values="-100" max-values="100" def-values="0.3"/>
    <audio:param name="k4" is-global="true" element-size="1" converter="cvt.lin" min-values="-100" max-values="100" def-values="0"/>
    <audio:param name="k5" is-global="true" element-size="1" converter="cvt.lin" min-values="-100" max-values="100" def-values="0"/>
    <audio:param name="k6" is-global="true" element-size="1" converter="cvt.lin" min-values="-100" max-values="100" def-values="0"/>
    <audio:param name="k7" is-global="true" element-size="1" converter="cvt.lin" min-values="-100" max-values="100" def-values="0"/>
    <audio:param-alloc name="a0" param-name="k0" index="0"/>
    <audio:param-alloc name="a1" param-name="k1" index="1"/>
    <audio:param-alloc name="a2" param-name="k2" index="2"/>
    <audio:param-alloc name="a3" param-name="k3" index="3"/>
    <audio:param-alloc name="a4" param-name="k4" index="4"/>
    <audio:param-alloc name="a5" param-name="k5" index="5"/>
    <audio:param-alloc name="a6" param-name="k6" index="6"/>
    <audio:param-alloc name="a7" param-name="k7" index="7"/>
  </audio:modSpectrum>
</document>)";

class CModSpectrumTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    // A fresh graph with one analyser "proc", both sources listened to.
    void start() {
        test::initFftDispatch();
        test::registerCreator("audio:modSpectrum", &CModSpectrumDef::create);
        holder.reset();  // its shared root goes before the next one comes
        holder = std::make_unique<test::CTestGraph>();
        test::CTestGraph& graph = *holder;
        graph.addVizCollector();
        CError* error = graph.load(kSpectrumDoc);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        error = graph.build("spectrum", "proc");
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        graph.listenViz("proc");
        graph.listenViz("proc-sec");
    }
    void key(std::int32_t k, double v) { holder->setParam(("proc.k" + std::to_string(k)).c_str(), 0, v); }
    // The spectrum records of one source since the last collection; with
    // `collect` the queued records are collected first.
    std::vector<const CAudioVizDataSpectrum*> records(const char* source, bool collect = true) {
        if (collect || bodies.empty()) bodies.push_back(test::readVizBody(test::vizDataOf(holder->viz)));
        std::vector<const CAudioVizDataSpectrum*> out;
        for (const auto& item : bodies.back().items) {
            if (item.source != source) continue;
            if (const auto* s = dynamic_cast<const CAudioVizDataSpectrum*>(item.record.get())) out.push_back(s);
        }
        return out;
    }
    const CModSpectrumModule* module() const {
        const auto* terminal = dynamic_cast<const CAudioProcessTerminalBase*>(holder->process);
        return terminal && terminal->getEntryCount() > 0
                   ? static_cast<const CModSpectrumModule*>(terminal->getEntry(0)->module)
                   : nullptr;
    }

    std::unique_ptr<test::CTestGraph> holder;
    std::vector<test::CVizBody> bodies;
};

TEST(CModSpectrumModule, OrderAndFramesPerPostStayInRange) {
    EXPECT_EQ(CModSpectrumModule::orderOf(5), 11);
    EXPECT_EQ(CModSpectrumModule::orderOf(4.5), 11);
    EXPECT_EQ(CModSpectrumModule::orderOf(-10), 6);
    EXPECT_EQ(CModSpectrumModule::orderOf(30), 20);
    EXPECT_EQ(CModSpectrumModule::framesPerPost(48000, 1024, 30), 1);
    EXPECT_EQ(CModSpectrumModule::framesPerPost(48000, 1024, 10), 4);
    EXPECT_EQ(CModSpectrumModule::framesPerPost(48000, 1024, 100), 0);
    EXPECT_EQ(CModSpectrumModule::framesPerPost(48000, 1, 0), 2147483647);
}

TEST_F(CModSpectrumTest, DefaultsAndTheFirstFrame) {
    test::CTestGraph& graph = *holder;
    graph.env->time = 5.0;
    graph.setInput({{3, 1}}, 48000.0);
    graph.run({Signal(1023, 0.25)}, 1023);
    ASSERT_NE(module(), nullptr);
    EXPECT_EQ(module()->getFFTSize(), 2048);
    EXPECT_EQ(module()->getHop(), 1024);
    EXPECT_EQ(module()->getBinCount(), 1025);
    EXPECT_EQ(module()->getFramesPerPost(), 1);
    EXPECT_NEAR(module()->getC1(), 0.15104, 5e-6);
    EXPECT_NEAR(module()->getC2(), 0.27926, 5e-6);
    EXPECT_TRUE(records("proc").empty());

    graph.run({Signal(1, 0.25)}, 1);
    const std::vector<const CAudioVizDataSpectrum*> got = records("proc");
    ASSERT_EQ(got.size(), 1u);
    const CAudioVizDataSpectrum& r = *got[0];
    EXPECT_EQ(r.kind, CAudioVizData::kSpectrum);
    EXPECT_EQ(r.channel, 3);
    EXPECT_EQ(r.group, 1);
    EXPECT_EQ(r.element, 0);
    EXPECT_EQ(r.sampleRate, 48000.0);
    EXPECT_EQ(r.fftSize, 2048);
    EXPECT_EQ(r.windowType, 0);
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.timeSpan, 0.3);
    // The end of the frame less half its length.
    EXPECT_NEAR(r.time, 5.0 + 1024.0 / 48000.0 - 2048.0 / (2 * 48000.0), 1e-12);
    EXPECT_EQ(r.getValueCount(), 1025);
    EXPECT_TRUE(records("proc-sec").empty()) << "the secondary channel is off";
}

// The analysis done independently: frames of the input (silence before
// it) with the Hann window from its formula, FFTW, magnitudes, and each
// mode's accumulation; every posted record must match within 1e-12 of its
// largest value.
// Values as the repeat check compares them.
std::vector<double> floored(std::vector<double> values) {
    for (double& v : values) {
        if (std::fabs(v) < CAudioVizRepeatFilter::kFloor) v = 0.0;
    }
    return values;
}

TEST_F(CModSpectrumTest, EveryPostedRecordMatchesAnFftwAnalysis) {
    struct {
        const char* name;
        double primary, secondary;
        double overlap;
        double fps;
        double averaging;
        std::size_t steadyFrom;  // the input holds 0.5 from this sample on
    } cases[] = {
        {"average and peak hold, every frame posted", 0, 1, 0.5, 400, 0.3, 20000},
        {"mean and peak decay, a post every third frame", 2, 3, 0.5, 100, 0.3, 20000},
        {"deviation, quarter overlap, every eighth frame", 4, 0, 0.25, 30, 0.3, 20000},
        {"a steady input: average and peak hold settle to keep-alives", 0, 1, 0.5, 400, 0.001, 4000},
    };
    const double rate = 48000;
    const std::int32_t n = 256;
    const std::int32_t bins = n / 2 + 1;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        start();
        test::CTestGraph& graph = *holder;
        key(0, 2);  // 256 points
        key(2, k.overlap);
        key(4, k.primary);
        key(6, k.secondary);
        key(7, 1);
        key(3, k.averaging);
        graph.env->vizRate = k.fps;
        graph.setInput({{0, 0}}, rate);
        Signal x = test::randomSignal(20000, 3);
        std::fill(x.begin() + static_cast<std::ptrdiff_t>(k.steadyFrom), x.end(), 0.5);
        graph.run({x}, 333);
        const std::int32_t hop = module()->getHop();
        const std::int32_t perPost = std::max(1, module()->getFramesPerPost());
        const double c1 = module()->getC1();
        const double c2 = module()->getC2();

        std::vector<double> in(n);
        std::vector<std::complex<double>> out(bins);
        fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
        struct CChannel {
            double mode;
            std::vector<double> a, q;
            int count = 0;
            std::vector<std::vector<double>> posted;
            double sentTime = 0.0;
        } channels[2] = {{k.primary, Signal(bins), Signal(bins), 0, {}, 0.0},
                         {k.secondary, Signal(bins), Signal(bins), 0, {}, 0.0}};
        int frame = 0;
        for (std::size_t end = static_cast<std::size_t>(hop); end <= x.size(); end += static_cast<std::size_t>(hop)) {
            for (std::int32_t i = 0; i < n; ++i) {
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(end) - n + i;
                const double w = 2.82842712474619 / n * 0.5 * (1 - std::cos(2 * M_PI * i / n));
                in[static_cast<std::size_t>(i)] = at < 0 ? 0.0 : w * x[static_cast<std::size_t>(at)];
            }
            fftw_execute(plan);
            ++frame;
            for (CChannel& ch : channels) {
                for (std::int32_t b = 0; b < bins; ++b) {
                    const double s = std::abs(out[static_cast<std::size_t>(b)]);
                    double& a = ch.a[static_cast<std::size_t>(b)];
                    double& q = ch.q[static_cast<std::size_t>(b)];
                    switch (static_cast<int>(ch.mode)) {
                    case 1: a = std::max(a, s); break;
                    case 2: a += s; break;
                    case 3: a = s > a ? s : a + (s - a) * c1; break;
                    case 4:
                        q += (s - q) * c2;
                        a = std::sqrt(std::fabs(((s - q) * (s - q) - a * a) * c2 + a * a));
                        break;
                    default: a += (s - a) * c1; break;
                    }
                }
                if (ch.mode == 2) ++ch.count;
                if (frame % perPost == 0) {
                    std::vector<double> values = ch.a;
                    if (ch.count > 0) {
                        for (double& v : values) v /= ch.count;
                    }
                    // A record that repeats the last one sent (a peak hold
                    // that has its maxima) goes out a quarter second later.
                    const double time = (static_cast<double>(end) - n / 2.0) / rate;
                    if (!ch.posted.empty() && floored(values) == floored(ch.posted.back()) &&
                        time - ch.sentTime < CAudioVizRepeatFilter::kKeepAliveSeconds) {
                        continue;
                    }
                    ch.sentTime = time;
                    ch.posted.push_back(values);
                }
            }
        }
        fftw_destroy_plan(plan);

        const char* sources[2] = {"proc", "proc-sec"};
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(sources[c]);
            const std::vector<const CAudioVizDataSpectrum*> got = records(sources[c], c == 0);
            ASSERT_GT(channels[c].posted.size(), 10u);
            if (k.steadyFrom < x.size()) {
                EXPECT_LT(channels[c].posted.size(), static_cast<std::size_t>(frame) / 2) << "the input settles";
            }
            ASSERT_EQ(got.size(), channels[c].posted.size());
            for (std::size_t r = 0; r < got.size(); ++r) {
                ASSERT_EQ(got[r]->getValueCount(), bins);
                const auto mode = static_cast<std::int32_t>(channels[c].mode);
                EXPECT_EQ(got[r]->mode, mode);
                // Modes 1 and 2 report the seconds since the reset at 0, the
                // others their averaging time.
                const double span = mode == 1 || mode == 2 ? got[r]->time + n / (2 * rate) : k.averaging;
                EXPECT_NEAR(got[r]->timeSpan, span, 1e-9);
                const double* v = got[r]->getValues();
                const double largest = *std::max_element(v, v + bins);
                for (std::int32_t b = 0; b < bins; ++b) {
                    ASSERT_NEAR(v[b], channels[c].posted[r][static_cast<std::size_t>(b)], 1e-12 * largest)
                        << "record " << r << ", bin " << b;
                }
            }
        }
    }
}

TEST_F(CModSpectrumTest, OverlapChangesKeepTheAccumulatorsOtherChangesClearThem) {
    test::CTestGraph& graph = *holder;
    key(0, 0);  // 64 points
    key(4, 1);  // peak hold
    graph.env->vizRate = 3000;  // every frame posted
    graph.setInput({{0, 0}}, 48000.0);
    graph.run({Signal(512, 1.0)}, 64);
    auto peakOfDc = [&] {
        const std::vector<const CAudioVizDataSpectrum*> got = records("proc");
        return got.empty() ? -1.0 : got.back()->getValues()[0];
    };
    const double loud = peakOfDc();
    ASSERT_GT(loud, 1.0);

    key(2, 0.75);
    graph.run({Signal(512, 0.1)}, 64);
    EXPECT_EQ(module()->getHop(), 16);
    EXPECT_EQ(peakOfDc(), loud) << "the held peak survives an overlap change";

    key(6, 3);  // secondary mode while the secondary channel is off
    graph.run({Signal(512, 0.1)}, 64);
    EXPECT_EQ(peakOfDc(), loud);

    key(1, 1);  // another window restarts the analysis
    graph.run({Signal(512, 0.1)}, 64);
    EXPECT_LT(peakOfDc(), 0.2);
}

TEST_F(CModSpectrumTest, OverlapOfOneOrMoreStillMovesOn) {
    test::CTestGraph& graph = *holder;
    key(0, 0);  // 64 points
    graph.env->vizRate = 3000;  // every frame posted
    graph.setInput({{0, 0}}, 48000.0);
    for (double overlap : {1.0, 1.5}) {
        SCOPED_TRACE(overlap);
        key(2, overlap);
        graph.run({Signal(200, 0.5)}, 100);
        EXPECT_EQ(module()->getHop(), 1);
        EXPECT_FALSE(records("proc").empty());
    }
}

TEST_F(CModSpectrumTest, NoAnalysisWithoutARate) {
    test::CTestGraph& graph = *holder;
    graph.setInput({{0, 0}}, 0.0);
    graph.run({Signal(8192, 0.5)}, 512);
    EXPECT_TRUE(records("proc").empty());
}

TEST_F(CModSpectrumTest, ProcessingAllocatesNothingOnceWarm) {
    // Records are pool objects: only a count of system memory alone tells.
    if (!test::CAllocationCounter::isAvailable() || test::CAllocationCounter::poolCounts()) {
        GTEST_SKIP() << "no count of system memory alone in this build";
    }
    test::CTestGraph& graph = *holder;
    key(7, 1);
    graph.setInput({{0, 0}}, 48000.0);
    // Blocks that differ, so that no record repeats the one before.
    std::vector<std::vector<Signal>> blocks;
    for (std::uint32_t seed = 9; seed < 16; ++seed) blocks.push_back({test::randomSignal(1024, seed)});
    // Enough posts to fill both sources' queues to their limit.
    for (int i = 0; i < 1100; ++i) graph.runBlock(blocks[static_cast<std::size_t>(i) % blocks.size()]);
    test::CAllocationCounter counter;
    for (int i = 0; i < 50; ++i) graph.runBlock(blocks[static_cast<std::size_t>(i) % blocks.size()]);
    EXPECT_EQ(counter.count(), 0);
}

}  // namespace
}  // namespace qor
