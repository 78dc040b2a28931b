#include "Audio/Processes/CModResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "Audio/Filters/FilterTestSupport.h"
#include "Audio/ProcessDefTestSupport.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Processes/CModFilterIIRDef.h"
#include "Audio/Processes/ModuleTestSupport.h"
#include "Audio/RegistryTestSupport.h"
#include "Audio/ZOLMA/KernelTestSupport.h"
#include "Audio/ZOLMA/ZOLMAFilterKernels.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

// Every tone sits on a bin of kBins samples at the chain's low rate, so in
// steady state each line is exact under a rectangular window.
constexpr std::int32_t kBins = 1000;
// The steep filter runs at twice the low rate with its passband to 0.2 of
// that rate: 400 low-rate bins. The soft filter, at four times the low rate,
// has its passband edge at the same frequency.
constexpr double kSteepEdge = 0.2;
constexpr double kSoftEdge = 0.1;
constexpr std::int32_t kPassBins = 400;

std::string filterTemplate(const char* name, const char* array) {
    return std::string("<audio:modFilterIIR name=\"") + name + "\" gen-array=\"shared::audio." + array + "\"/>";
}

// `latency` as the design declares it (0: none declared).
std::string hbfArray(const char* name, const test::CEllipticDesign& d, std::int32_t latency = 0) {
    const std::string declared = latency > 0 ? " latency=\"" + std::to_string(latency) + "\"" : "";
    return std::string("<audio:fltgen-hbf name=\"") + name + "Gen\" a=\"" + test::joinValues(d.a) + "\" b=\"" +
           test::joinValues(d.b) + "\"" + declared + "/><audio:fltgen-array name=\"" + name +
           "\"><audio:fltgen-array-item name=\"i\" gen=\"shared::audio." + name + "Gen\" index=\"0\"/></audio:fltgen-array>";
}

// A ×2^stages chain whose steep and soft filters are IIR modules running
// the half-band designs; with `roundTrip` up by 2^stages and back down (`up`
// then only says the input is at the low rate). Declared latencies of 5 and
// 3 samples (the product's) make some decimators meet an odd latency.
struct CHalfBandChain {
    CHalfBandChain(bool up, std::int32_t stages, const test::CEllipticDesign& steep,
                   const test::CEllipticDesign& soft, std::int32_t channels = 1, bool roundTrip = false,
                   bool declaredLatencies = false, bool mayRest = false)
        : up(up || roundTrip), factor(1 << stages) {
        test::registerModuleTags();
        test::registerDefCreators();
        test::registerFilterCreators();
        test::registerCreator("audio:modFilterIIR", &CModFilterIIRDef::create);
        const std::string shared = "<document><audio:modInterpolator name=\"modUpsamplerInterpolator\"/>"
                                   "<audio:modDecimator name=\"modDownsamplerDecimator\"/>" +
                                   hbfArray("steepGens", steep, declaredLatencies ? 5 : 0) +
                                   hbfArray("softGens", soft, declaredLatencies ? 3 : 0) +
                                   filterTemplate("modUpsamplerFilterSteep", "steepGens") +
                                   filterTemplate("modDownsamplerFilterSteep", "steepGens") +
                                   filterTemplate("modResamplerFilterSoft", "softGens") + "</document>";
        CError* error = test::loadDocument(g.graph.scope.root->findChild("audio"), shared);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        std::string kind = roundTrip ? "is-round-trip=\"true\"" : up ? "is-upsampler=\"true\"" : "";
        if (mayRest) kind += " rest-state-id=\"1\"";
        g.build(test::moduleDoc("audio:modResampler", {{0, "1"}, {1, "0"}}, kind.c_str()));
        std::vector<test::CTestGraph::CInputChannel> ids;
        for (std::int32_t ch = 0; ch < channels; ++ch) ids.push_back({ch, 0});
        g.graph.setInput(ids, this->up ? 48000.0 : 48000.0 * factor);
        g.set(0, stages + 1);
    }

    // The output spectrum, scaled to line amplitudes, for a unit sine on
    // bin `k` of the input's measuring window, once the filters settled.
    std::vector<double> lines(std::int32_t k) {
        const std::int32_t in = up ? kBins : kBins * factor;
        const std::int32_t out = up ? kBins * factor : kBins;
        const std::int32_t settle = 8 * in;
        Signal x(static_cast<std::size_t>(settle + in));
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = std::sin(2 * std::numbers::pi * static_cast<double>(k) * static_cast<double>(i % in) / in);
        }
        g.graph.sink->channels[0].clear();
        g.graph.run({x}, 200);
        const Signal& y = g.graph.sink->channels[0];
        EXPECT_EQ(y.size(), x.size() * static_cast<std::size_t>(out) / static_cast<std::size_t>(in));
        if (y.size() < static_cast<std::size_t>(out)) return std::vector<double>(static_cast<std::size_t>(out / 2 + 1));
        const Signal tail(y.end() - out, y.end());
        const auto bins = test::spectrum(tail, out);
        std::vector<double> amplitudes(bins.size());
        for (std::size_t i = 0; i < bins.size(); ++i) amplitudes[i] = 2 * std::abs(bins[i]) / out;
        return amplitudes;
    }

    CModResampler* resampler() { return dynamic_cast<CModResampler*>(g.graph.process); }
    // The filters of the chain, in chain order.
    std::vector<CModFilterIIR*> filters() {
        std::vector<CModFilterIIR*> out;
        for (std::int32_t i = 0; i < resampler()->getCount(); ++i) {
            if (auto* f = dynamic_cast<CModFilterIIR*>(resampler()->getEntry(i).process)) out.push_back(f);
        }
        return out;
    }
    void clearRateRoles() {
        for (CModFilterIIR* f : filters()) f->setRateRole(CModFilterIIRModule::RateRole::kNone);
    }
    // The output of one more stretch of input.
    Signal run(const Signal& x, std::int32_t block) { return runAll({x}, block)[0]; }
    std::vector<Signal> runAll(const std::vector<Signal>& x, std::int32_t block) {
        for (Signal& channel : g.graph.sink->channels) channel.clear();
        g.graph.run(x, block);
        return std::vector<Signal>(g.graph.sink->channels, g.graph.sink->channels + x.size());
    }

    bool up;
    std::int32_t factor;
    test::CModuleGraph g;
};

double db(double gain) { return 20 * std::log10(std::max(gain, 1e-30)); }

// Up: tones across the passband; the line at the tone is the passband gain,
// every other line an image. Down: tones across the whole input band; a tone
// in the passband keeps its gain, one whose alias falls into the passband
// is an alias. Tones on the passband edge, and (down) on the stopband edges,
// reach the design's extremes: ripple and attenuation are met, not just
// bounded. The cascade of ×4 adds the ripples; its worst image or alias is
// the soft design's, chosen weaker than the steep one.
TEST(CModResamplerHalfBand, EllipticChainsKeepTheDesignedRippleAndRejection) {
    // The generator takes lists of equal length: even coefficient counts.
    const test::CEllipticDesign steep2 = test::ellipticHalfBand(2, kSteepEdge);  // -36 dB
    const test::CEllipticDesign steep6 = test::ellipticHalfBand(6, kSteepEdge);  // -104 dB
    const test::CEllipticDesign steep8 = test::ellipticHalfBand(8, kSteepEdge);  // -138 dB
    const test::CEllipticDesign soft2 = test::ellipticHalfBand(2, kSoftEdge);    // -73 dB
    const test::CEllipticDesign soft4 = test::ellipticHalfBand(4, kSoftEdge);    // -136 dB
    struct Case {
        const char* what;
        std::int32_t stages;
        const test::CEllipticDesign& steep;
        const test::CEllipticDesign& soft;
    };
    const Case cases[] = {
        {"x2, 2 coefficients", 1, steep2, soft2},
        {"x2, 6 coefficients", 1, steep6, soft2},
        {"x4, 6 + 2 coefficients", 2, steep6, soft2},
        {"x4, 8 + 4 coefficients", 2, steep8, soft4},
    };
    const bool longRun = std::getenv("QOR_LONG_TESTS") != nullptr;
    const std::int32_t step = longRun ? 1 : 25;
    for (bool up : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (up ? ", up" : ", down"));
            const bool cascade = c.stages == 2;
            const double ripple = c.steep.passbandRippleDb + (cascade ? c.soft.passbandRippleDb : 0.0);
            const double stop = cascade ? std::max(c.steep.stopbandDb, c.soft.stopbandDb) : c.steep.stopbandDb;
            ASSERT_LT(stop, -15.0) << "a real design, not a flat one";
            CHalfBandChain chain(up, c.stages, c.steep, c.soft);
            const std::int32_t last = up ? kPassBins : kBins * chain.factor / 2;
            double passMin = 0, passMax = -400, worst = -400;
            std::int32_t tones = 0;
            for (std::int32_t k = step; k <= last; k += step) {
                const std::vector<double> a = chain.lines(k);
                if (up) {
                    passMin = std::min(passMin, db(a[static_cast<std::size_t>(k)]));
                    passMax = std::max(passMax, db(a[static_cast<std::size_t>(k)]));
                    for (std::size_t i = 0; i < a.size(); ++i) {
                        if (i != static_cast<std::size_t>(k)) worst = std::max(worst, db(a[i]));
                    }
                    ++tones;
                    continue;
                }
                std::int32_t alias = k % kBins;
                if (alias > kBins / 2) alias = kBins - alias;
                if (alias > kPassBins) continue;  // lands in the transition band
                const double gain = db(a[static_cast<std::size_t>(alias)]);
                if (k <= kPassBins) {
                    passMin = std::min(passMin, gain);
                    passMax = std::max(passMax, gain);
                } else {
                    worst = std::max(worst, gain);
                }
                ++tones;
            }
            EXPECT_GT(tones, up ? 15 : 30);
            EXPECT_NEAR(passMin, -ripple, 0.5);
            EXPECT_LT(passMax, 0.5);
            EXPECT_NEAR(worst, stop, 0.5);
        }
    }
}

// The filters next to the rate changers skip the zero-stuffed and the
// dropped samples; what leaves the chain is the same to the bit, also across
// a change of the stage count (which moves the decimators' parities: the
// stale histories restart, so afterwards the outputs only settle together).
TEST(CModResamplerHalfBand, SkippingTheZeroAndDroppedSamplesChangesNoOutput) {
    const test::CEllipticDesign steep = test::ellipticHalfBand(10, kSteepEdge);
    const test::CEllipticDesign soft = test::ellipticHalfBand(6, kSoftEdge);
    const Signal x = test::noise(12000, 3);
    for (bool up : {true, false}) {
        for (std::int32_t stages = 1; stages <= 3; ++stages) {
            SCOPED_TRACE(::testing::Message() << (up ? "up x" : "down x") << (1 << stages));
            CHalfBandChain skipping(up, stages, steep, soft);
            CHalfBandChain full(up, stages, steep, soft);
            full.clearRateRoles();
            const std::int32_t block = up ? 64 : 64 << stages;
            const Signal y = skipping.run(x, block);
            EXPECT_EQ(y, full.run(x, block));
            ASSERT_EQ(skipping.filters().size(), static_cast<std::size_t>(stages));
            for (CModFilterIIR* f : skipping.filters()) {
                auto* module = dynamic_cast<CModFilterIIRModule*>(f->getEntry(0)->module);
                ASSERT_NE(module, nullptr);
                const std::string kernel = module->getLastKernel()->name;
                EXPECT_NE(kernel.find(up ? "up" : "dn"), std::string::npos) << kernel;
            }
            if (up) continue;
            // One stage more and back: the down chain's stages change parity.
            for (std::int32_t more : {stages + 1, stages}) {
                skipping.g.set(0, more + 1);
                full.g.set(0, more + 1);
                full.clearRateRoles();
                const Signal a = skipping.run(x, 64 << stages);
                const Signal b = full.run(x, 64 << stages);
                ASSERT_EQ(a.size(), b.size());
                for (std::size_t n = a.size() / 2; n < a.size(); ++n) ASSERT_NEAR(a[n], b[n], 1e-12) << n;
            }
        }
    }
}

// Two channels run through the filters side by side give each what it gets
// alone, to the bit, before and after a change of the stage count, and
// allocate nothing doing so. Two channels run in chunks (where the
// processor has the paired kernels) and one channel alone runs child by
// child: the same bits again.
TEST(CModResamplerHalfBand, StereoChannelsMatchMonoRunsExactly) {
    const test::CEllipticDesign steep = test::ellipticHalfBand(10, kSteepEdge);
    const test::CEllipticDesign soft = test::ellipticHalfBand(6, kSoftEdge);
    const std::vector<Signal> x = {test::noise(6000, 3), test::noise(6000, 4)};
    for (const char* kind : {"up", "down", "round trip"}) {
        const bool up = kind[0] != 'd';
        const bool roundTrip = kind[0] == 'r';
        for (std::int32_t stages = 1; stages <= 3; ++stages) {
            SCOPED_TRACE(::testing::Message() << kind << " x" << (1 << stages));
            CHalfBandChain stereo(up, stages, steep, soft, 2, roundTrip, roundTrip);
            std::vector<std::unique_ptr<CHalfBandChain>> mono;
            for (int ch = 0; ch < 2; ++ch) {
                mono.push_back(std::make_unique<CHalfBandChain>(up, stages, steep, soft, 1, roundTrip, roundTrip));
            }
            // Blocks of several chunks, and short ones of odd length.
            for (std::int32_t count : {stages, stages + 1}) {
                for (std::int32_t base : {600, 7}) {
                    SCOPED_TRACE(::testing::Message() << count << " stages, blocks of " << base);
                    const std::int32_t block = up ? base : base << count;
                    stereo.g.set(0, count + 1);
                    for (auto& m : mono) m->g.set(0, count + 1);
                    const std::vector<Signal> y = stereo.runAll(x, block);
                    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(y[ch], mono[ch]->run(x[ch], block)) << "channel " << ch;
                }
            }
            const std::int32_t block = up ? 64 : 64 << stages;
            if (ZOLMA_hbfPairs()) {
                EXPECT_GT(stereo.resampler()->getChunkedBlockCount(), 0);
            }
            for (auto& m : mono) EXPECT_EQ(m->resampler()->getChunkedBlockCount(), 0);
            EXPECT_EQ(test::countAllocations(stereo.g.graph, block, 100), 0);
        }
    }
}

// A round trip gives what an upsampler and then a downsampler of the same
// stages give, bit for bit, with the latency that pair reports: in blocks of
// any length, odd and single samples among them, and with the input's
// latency odd or even, so that the decimators meet both parities.
TEST(CModResamplerHalfBand, RoundTripGivesWhatAnUpsamplerThenADownsamplerGive) {
    const test::CEllipticDesign steep = test::ellipticHalfBand(10, kSteepEdge);
    const test::CEllipticDesign soft = test::ellipticHalfBand(6, kSoftEdge);
    const std::vector<Signal> x = {test::noise(3000, 5), test::noise(3000, 6)};
    const std::vector<std::int32_t> blocks = {64, 7, 512, 2, 33, 256, 1, 100};
    for (std::int32_t stages = 1; stages <= 4; ++stages) {
        for (std::int32_t latency : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "x" << (1 << stages) << ", input latency " << latency);
            CHalfBandChain trip(true, stages, steep, soft, 2, true, true);
            CHalfBandChain up(true, stages, steep, soft, 2, false, true);
            CHalfBandChain down(false, stages, steep, soft, 2, false, true);
            trip.g.graph.setInput({{0, 0}, {1, 0}}, 48000.0, latency);
            up.g.graph.setInput({{0, 0}, {1, 0}}, 48000.0, latency);
            std::vector<std::size_t> lengths;
            for (std::size_t at = 0, turn = 0; at < x[0].size(); ++turn) {
                const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(blocks[turn % blocks.size()]),
                                                            x[0].size() - at);
                std::vector<Signal> part(2);
                for (int ch = 0; ch < 2; ++ch) part[ch].assign(x[ch].begin() + at, x[ch].begin() + at + n);
                for (CHalfBandChain* chain : {&trip, &up}) {
                    chain->g.graph.drain();
                    chain->g.graph.runBlock(part);
                }
                lengths.push_back(n << stages);
                at += n;
            }
            // The downsampler hears the upsampler's output with its latency.
            const test::CTestSink& high = *up.g.graph.sink;
            down.g.graph.setInput({{0, 0}, {1, 0}}, 48000.0 * (1 << stages), high.lastLatency[0]);
            std::size_t at = 0;
            for (std::size_t n : lengths) {
                std::vector<Signal> part(2);
                for (int ch = 0; ch < 2; ++ch) {
                    part[ch].assign(high.channels[ch].begin() + at, high.channels[ch].begin() + at + n);
                }
                down.g.graph.drain();
                down.g.graph.runBlock(part);
                at += n;
            }
            for (int ch = 0; ch < 2; ++ch) {
                EXPECT_EQ(trip.g.graph.sink->channels[ch], down.g.graph.sink->channels[ch]) << "channel " << ch;
                EXPECT_EQ(trip.g.graph.sink->lastLatency[ch], down.g.graph.sink->lastLatency[ch]);
            }
            EXPECT_EQ(trip.g.graph.sink->inputRate, 48000.0);
            if (stages <= 3 && ZOLMA_hbfPairs()) {
                EXPECT_GT(trip.resampler()->getChunkedBlockCount(), 0);
            }
        }
    }
}

// A resting round trip leaves its filters and outputs its input delayed by
// the latency it reports, across block ends; running again, it gives what
// one that never rested gives: to the bit where its kept input reaches back
// to its start, else below the rounding of samples of about 1. A cold
// restart would be off by the signal itself.
TEST(CModResamplerHalfBand, ARestingRoundTripPicksUpAsIfItHadNeverRested) {
    if (!ZOLMA_hbfPairs()) GTEST_SKIP() << "rests only where two channels run in chunks";
    const test::CEllipticDesign steep = test::ellipticHalfBand(10, kSteepEdge);
    const test::CEllipticDesign soft = test::ellipticHalfBand(6, kSoftEdge);
    struct CCase {
        std::int32_t stages;
        std::int32_t block;
        std::int32_t heard;   // blocks before the rest
        std::int32_t rested;  // blocks of rest
        bool exact;           // everything since the start is kept
    };
    const CCase cases[] = {
        {2, 64, 4, 8, true},    {1, 512, 2, 1, false}, {2, 512, 10, 12, false},
        {3, 300, 5, 3, false},  {2, 7, 200, 41, false}, {3, 4096, 1, 2, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "x" << (1 << c.stages) << ", blocks of " << c.block << ", " << c.heard
                                          << " heard, " << c.rested << " rested");
        CHalfBandChain resting(true, c.stages, steep, soft, 2, true, true, true);
        CHalfBandChain steady(true, c.stages, steep, soft, 2, true, true, true);
        const std::int32_t total = (c.heard + c.rested + 6) * c.block;
        const std::vector<Signal> x = {test::noise(total, 7), test::noise(total, 8)};
        for (std::int32_t b = 0; b * c.block < total; ++b) {
            resting.resampler()->restRequested = b >= c.heard && b < c.heard + c.rested;
            std::vector<Signal> part(2);
            for (int ch = 0; ch < 2; ++ch) part[ch].assign(x[ch].begin() + b * c.block, x[ch].begin() + (b + 1) * c.block);
            for (CHalfBandChain* chain : {&resting, &steady}) {
                chain->g.graph.drain();
                chain->g.graph.runBlock(part);
            }
        }
        EXPECT_EQ(resting.resampler()->getRestedBlockCount(), c.rested);
        for (int ch = 0; ch < 2; ++ch) {
            const Signal& a = resting.g.graph.sink->channels[ch];
            const Signal& b = steady.g.graph.sink->channels[ch];
            ASSERT_EQ(a.size(), b.size());
            const std::size_t restFrom = static_cast<std::size_t>(c.heard * c.block);
            const std::size_t wake = static_cast<std::size_t>((c.heard + c.rested) * c.block);
            for (std::size_t i = 0; i < restFrom; ++i) ASSERT_EQ(a[i], b[i]) << i;
            const std::size_t delay = static_cast<std::size_t>(resting.g.graph.sink->lastLatency[ch]);
            ASSERT_GT(delay, 0u);
            for (std::size_t i = restFrom; i < wake; ++i) ASSERT_EQ(a[i], x[ch][i - delay]) << i;
            double worst = 0.0;
            for (std::size_t i = wake; i < a.size(); ++i) {
                if (c.exact) {
                    ASSERT_EQ(a[i], b[i]) << i;
                }
                worst = std::max(worst, std::fabs(a[i] - b[i]));
            }
            EXPECT_LT(worst, 1e-13) << "channel " << ch;
        }
    }
}

// After a reset, a rest at the value the filters settled on, however many
// samples long, leaves them as it found them: settled filters on a constant
// can cycle through two rounding states, so an odd rest and an even one
// would meet the signal in different states. Stereo runs in chunks, mono one
// by one; up (the gain's rest at 1) and down (silence).
TEST(CModResamplerHalfBand, ARestAfterAResetLeavesTheSettledFiltersAsTheyWere) {
    const test::CEllipticDesign steep = test::ellipticHalfBand(10, kSteepEdge);
    const test::CEllipticDesign soft = test::ellipticHalfBand(6, kSoftEdge);
    for (const bool up : {true, false}) {
        for (const std::int32_t channels : {2, 1}) {
            for (std::int32_t stages = 1; stages <= 3; ++stages) {
                SCOPED_TRACE(::testing::Message() << (up ? "up" : "down") << " x" << (1 << stages) << ", "
                                                  << channels << " channels");
                const std::int32_t factor = up ? 1 : 1 << stages;
                const double rest = up ? 1.0 : 0.0;
                const std::vector<Signal> x = {test::noise(2000 * factor, 5), test::noise(2000 * factor, 6)};
                std::vector<Signal> reference;
                // Rests of one, two, three and 481 base-rate samples, in one
                // block and in single samples.
                for (const std::int32_t rested : {2, 1, 3, 481}) {
                    for (const bool single : {false, true}) {
                        SCOPED_TRACE(::testing::Message() << rested << " rested, single samples " << single);
                        CHalfBandChain chain(up, stages, steep, soft, channels);
                        // Whatever ran before the reset does not matter either.
                        chain.runAll({x.begin(), x.begin() + channels}, 100 * factor);
                        chain.resampler()->reset();
                        const std::vector<Signal> quiet(static_cast<std::size_t>(channels),
                                                        Signal(static_cast<std::size_t>(rested * factor), rest));
                        chain.runAll(quiet, single ? factor : rested * factor);
                        const std::vector<Signal> y = chain.runAll({x.begin(), x.begin() + channels}, 100 * factor);
                        if (reference.empty()) {
                            reference = y;
                            EXPECT_GT(chain.resampler()->getHeldBlockCount(), 0);
                        }
                        for (std::int32_t c = 0; c < channels; ++c) ASSERT_EQ(y[c], reference[c]) << "channel " << c;
                    }
                }
            }
        }
    }
}

// Resting and picking up again allocate nothing.
TEST(CModResamplerHalfBand, RestingAndPickingUpAllocateNothing) {
    const test::CEllipticDesign steep = test::ellipticHalfBand(10, kSteepEdge);
    const test::CEllipticDesign soft = test::ellipticHalfBand(6, kSoftEdge);
    CHalfBandChain trip(true, 2, steep, soft, 2, true, true, true);
    trip.runAll({test::noise(4096, 1), test::noise(4096, 2)}, 512);
    EXPECT_EQ(test::countAllocations(trip.g.graph, 512, 10), 0);
    trip.resampler()->restRequested = true;
    EXPECT_EQ(test::countAllocations(trip.g.graph, 512, 10), 0);
    trip.resampler()->restRequested = false;
    EXPECT_EQ(test::countAllocations(trip.g.graph, 512, 3), 0);
}

}  // namespace
}  // namespace qor
