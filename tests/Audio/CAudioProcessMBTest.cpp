// Multiband processes built from small documents: a test crossover pair
// (low-pass and its complement) splits the input, band processes are gain
// nodes, and a sink sums what the bands deliver.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CAudioLink.h"
#include "Audio/CAudioProcessMB.h"
#include "Audio/ConvolutionTestSupport.h"
#include "Audio/MultibandTestSupport.h"
#include "Audio/ProcessTestSupport.h"
#include "Audio/TestModulesSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;
using test::CTestMBPart;
using test::expectNear;
using test::randomSignal;
constexpr double kMultibandRate = 44100.0;

std::string freqParam(const char* defs) {
    return std::string("<audio:param name=\"freqs\" is-global=\"true\" element-size=\"1\" converter=\"cvt.lin\" "
                       "min-values=\"-100000\" max-values=\"100000\" def-values=\"") +
           defs + "\"/>";
}

std::string countParam(const char* defs) {
    return std::string("<audio:param name=\"count\" is-global=\"true\" element-size=\"1\" converter=\"cvt.lin\" "
                       "min-values=\"-10\" max-values=\"16\" def-values=\"") +
           defs + "\"/>";
}

// Crossover parts at the root, and the multiband definition "mb" (a gain
// node per band) with `attrs` and `body`.
std::string mbDoc(const std::string& attrs, const std::string& body) {
    return "<document>"
           "<test:xover-lp name=\"lp\" test-param=\"^freqs\"/>"
           "<test:xover-hp name=\"hp\" test-param=\"^freqs\"/>"
           "<test:mb-pass name=\"pre\"/>"
           "<test:mb-pass name=\"mb\" is-multiband=\"true\" " +
           attrs + ">" + body + "</test:mb-pass></document>";
}

const char* kStandard =
    "multiband-freq-param=\"freqs\" multiband-count-param=\"count\" multiband-lp=\".^lp\" multiband-hp=\".^hp\"";
const char* kNoHighPass = "multiband-freq-param=\"freqs\" multiband-count-param=\"count\" multiband-lp=\".^lp\"";

Signal sine(std::size_t n, double freq, std::size_t start = 0) {
    Signal s(n);
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(start + i) / kMultibandRate);
    }
    return s;
}

struct MBFixture {
    explicit MBFixture(const std::string& doc, std::int32_t channels = 1) {
        test::registerMultibandTestTags();
        CError* error = graph.load(doc);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        error = graph.build("mb", "mb");
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        graph.drain();
        std::vector<test::CTestGraph::CInputChannel> in;
        for (std::int32_t c = 0; c < channels; ++c) in.push_back({c, 0});
        graph.setInput(in, kMultibandRate);
    }

    CAudioProcessMB* mb() { return dynamic_cast<CAudioProcessMB*>(graph.process); }
    CTestMBPart* part(CAudioProcessBase* p) { return dynamic_cast<CTestMBPart*>(p); }
    CTestMBPart* bandPart(std::int32_t k) { return part(mb()->getBand(k)->process); }

    // Drains the parameter changes and runs one block; returns what the
    // sink received for channel 0 in that block.
    Signal step(const Signal& in) {
        const std::size_t before = graph.sink->channels[0].size();
        graph.drain();
        std::vector<Signal> block(static_cast<std::size_t>(graph.inputCount), in);
        graph.runBlock(block);
        return Signal(graph.sink->channels[0].begin() + static_cast<std::ptrdiff_t>(before),
                      graph.sink->channels[0].end());
    }

    void setCount(double c) { graph.setParam("mb.count", 0, c); }
    void setFreqs(const std::vector<double>& f) { test::setElements(graph.param("mb.freqs"), 0, f); }

    std::vector<CAudioProcessBase*> processes() {
        std::vector<CAudioProcessBase*> all{graph.process, graph.sink};
        for (std::int32_t i = 0; i < mb()->getRunCount(); ++i) all.push_back(mb()->getRunEntry(i));
        return all;
    }

    test::CTestGraph graph;
};

TEST(CAudioProcessMB, BandCountFollowsCountAndAscendingFrequenciesBelowNyquist) {
    struct Case {
        double count;
        std::vector<double> freqs;
        std::int32_t bands;
    };
    const Case cases[] = {
        {3, {200, 2000}, 3},
        {3, {2000, 200}, 2},       // a falling frequency ends the list
        {3, {200, 30000}, 2},      // at or above half the sample rate
        {3, {200, 22050}, 2},      // exactly half the rate is too high
        {3, {200, 200}, 3},        // equal frequencies are allowed
        {2, {200, 2000}, 2},       // the count caps the bands
        {5, {200, 2000}, 3},       // and so do the frequencies
        {3, {-5, 2000}, 1},        // below 0 (the first must be at least 0)
        {2.5, {100, 200, 300}, 3}, // the count is rounded half away from zero
        {3.49, {100, 200, 300}, 3},
        {4, {100, 200, 300}, 4},
        {0, {200, 2000}, 1},
        {-3, {200, 2000}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << " freqs " << ::testing::PrintToString(c.freqs));
        MBFixture f(mbDoc(kStandard, freqParam("200,2000") + countParam("1")));
        f.setCount(c.count);
        f.setFreqs(c.freqs);
        f.step(Signal(32, 1.0));
        EXPECT_EQ(f.mb()->getBandCount(), c.bands);
        EXPECT_EQ(CAudioProcessMB::computeBandCount(static_cast<std::int32_t>(std::floor(c.count + 0.5)),
                                                    c.freqs.data(), static_cast<std::int32_t>(c.freqs.size()),
                                                    kMultibandRate),
                  c.bands);
    }
}

TEST(CAudioProcessMB, FrequencyChangesRebuildTheBands) {
    MBFixture f(mbDoc(kStandard, freqParam("200,2000") + countParam("3")));
    f.step(Signal(32, 1.0));
    EXPECT_EQ(f.mb()->getBandCount(), 3);
    f.setFreqs({500});
    f.step(Signal(32, 1.0));
    EXPECT_EQ(f.mb()->getBandCount(), 2);
}

TEST(CAudioProcessMB, CountZeroOrACountWithoutLayoutGivesOneBandReadingTheInput) {
    struct Case {
        const char* what;
        std::string doc;
    };
    const Case cases[] = {
        {"count 0", mbDoc(kStandard, freqParam("200,2000") + countParam("0"))},
        {"count without layout", mbDoc(kStandard, freqParam("200,2000"))},
        {"count 0 without high-pass", mbDoc(kNoHighPass, freqParam("200,2000") + countParam("0"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int32_t before = test::mbPartStats().created;
        MBFixture f(c.doc);
        const Signal in = randomSignal(64, 7);
        const Signal out = f.step(in);
        ASSERT_EQ(f.mb()->getBandCount(), 1);
        const CAudioProcessMB::CBand* band = f.mb()->getBand(0);
        ASSERT_GE(band->wiring.count, 1);
        EXPECT_EQ(band->wiring[0], CAudioProcessMB::kFromInput);
        EXPECT_EQ(band->lowPass[0], nullptr);
        EXPECT_EQ(band->highPass[0], nullptr);
        ASSERT_EQ(f.mb()->getRunCount(), 1);
        EXPECT_EQ(f.mb()->getRunEntry(0), band->process);
        EXPECT_EQ(test::mbPartStats().created - before, 1) << "no filter was made";
        expectNear(out, in, 0.0);
    }
}

TEST(CAudioProcessMB, ShrinkingWithAHighPassRebuildsTheNewLastBand) {
    MBFixture f(mbDoc(kStandard, freqParam("200,2000") + countParam("3")));
    f.step(Signal(32, 1.0));
    ASSERT_EQ(f.mb()->getBandCount(), 3);
    const std::int32_t band0 = f.bandPart(0)->serial;
    const std::int32_t band1 = f.bandPart(1)->serial;
    EXPECT_EQ(f.mb()->getBand(1)->wiring[0], CAudioProcessMB::kFiltered);

    f.setCount(2);
    f.step(Signal(32, 1.0));
    ASSERT_EQ(f.mb()->getBandCount(), 2);
    EXPECT_EQ(f.bandPart(0)->serial, band0) << "band 0 stays";
    EXPECT_GT(f.bandPart(1)->serial, band1) << "band 1 is made anew as the last band";
    EXPECT_EQ(f.mb()->getBand(1)->wiring[0], CAudioProcessMB::kFromHighPass);
    EXPECT_EQ(f.mb()->getBand(1)->lowPass[0], nullptr);
    EXPECT_NE(f.mb()->getBand(0)->highPass[0], nullptr);
    test::expectLinksSound(f.processes(), {f.graph.input});
}

TEST(CAudioProcessMB, ShrinkingWithoutAHighPassKeepsTheFilteredBands) {
    MBFixture f(mbDoc(kNoHighPass, freqParam("200,2000,5000") + countParam("4")));
    f.step(Signal(32, 1.0));
    ASSERT_EQ(f.mb()->getBandCount(), 4);
    for (std::int32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(f.mb()->getBand(k)->wiring[0], CAudioProcessMB::kFiltered) << "each band filters the input";
        EXPECT_EQ(f.mb()->getBand(k)->highPass[0], nullptr);
    }
    const std::int32_t band1 = f.bandPart(1)->serial;
    const std::int32_t band2 = f.bandPart(2)->serial;
    f.setCount(3);
    f.step(Signal(32, 1.0));
    ASSERT_EQ(f.mb()->getBandCount(), 3);
    EXPECT_EQ(f.bandPart(1)->serial, band1);
    EXPECT_EQ(f.bandPart(2)->serial, band2) << "the new last band filters like before";
    f.setCount(1);
    f.step(Signal(32, 1.0));
    ASSERT_EQ(f.mb()->getBandCount(), 1);
    EXPECT_EQ(f.mb()->getBand(0)->wiring[0], CAudioProcessMB::kFromInput) << "a single band is remade unfiltered";
    test::expectLinksSound(f.processes(), {f.graph.input});
}

TEST(CAudioProcessMB, RunListPutsEachBandsFiltersBeforeItsBandProcess) {
    MBFixture f(mbDoc(std::string(kStandard) + " multiband-pre=\".^pre\"", freqParam("200,2000") + countParam("3")));
    f.step(Signal(32, 1.0));
    struct Entry {
        CTestMBPart::Mode mode;
        const char* name;
        std::int32_t element;
    };
    const Entry want[] = {
        {CTestMBPart::kLowPass, "mb.lp", 0}, {CTestMBPart::kPass, "mb.pre", 0}, {CTestMBPart::kHighPass, "mb.hp", 0},
        {CTestMBPart::kPass, "mb.mod", 0},   {CTestMBPart::kLowPass, "mb.lp", 1}, {CTestMBPart::kPass, "mb.pre", 1},
        {CTestMBPart::kHighPass, "mb.hp", 1}, {CTestMBPart::kPass, "mb.mod", 1}, {CTestMBPart::kPass, "mb.mod", 2},
    };
    ASSERT_EQ(f.mb()->getRunCount(), static_cast<std::int32_t>(std::size(want)));
    for (std::int32_t i = 0; i < f.mb()->getRunCount(); ++i) {
        SCOPED_TRACE(i);
        CTestMBPart* p = f.part(f.mb()->getRunEntry(i));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mode, want[i].mode);
        EXPECT_EQ(test::str(*p->name), want[i].name);
        EXPECT_EQ(p->elementIndex, want[i].element);
        EXPECT_EQ(p->groupIndex, 0);
        EXPECT_GT(p->runs, 0);
    }
    // Each filter reads its band's crossover frequency.
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    EXPECT_NEAR(f.part(f.mb()->getRunEntry(0))->coefficient, std::exp(-kTwoPi * 200.0 / kMultibandRate), 1e-12);
    EXPECT_NEAR(f.part(f.mb()->getRunEntry(4))->coefficient, std::exp(-kTwoPi * 2000.0 / kMultibandRate), 1e-12);
}

TEST(CAudioProcessMB, BandsSumBackToTheInputThroughEveryBandChange) {
    struct Case {
        const char* what;
        std::string attrs;
    };
    const Case cases[] = {
        {"high-pass chain", kStandard},
        {"high-pass chain with pre", std::string(kStandard) + " multiband-pre=\".^pre\""},
    };
    const double counts[] = {3, 3, 1, 4, 2, 2, 5, 0, 3, 1, 1, 2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MBFixture f(mbDoc(c.attrs, freqParam("150,900,4000,9000") + countParam("3")), 2);
        std::size_t t = 0;
        for (double count : counts) {
            SCOPED_TRACE(::testing::Message() << "count " << count);
            f.setCount(count);
            for (int b = 0; b < 3; ++b) {
                const Signal in = randomSignal(48, static_cast<unsigned>(t));
                t += in.size();
                expectNear(f.step(in), in, 1e-12);
            }
            EXPECT_EQ(f.mb()->getBandCount(), std::max(1, std::min(static_cast<int>(count), 5)));
            test::expectLinksSound(f.processes(), {f.graph.input});
        }
        const Signal second(f.graph.sink->channels[1].end() - 48, f.graph.sink->channels[1].end());
        expectNear(second, randomSignal(48, static_cast<unsigned>(t - 48)), 1e-12);
    }
}

TEST(CAudioProcessMB, EachBandCarriesItsOwnFrequencyRange) {
    struct Case {
        double freq;
        std::int32_t loudest;
    };
    const Case cases[] = {{60.0, 0}, {800.0, 1}, {12000.0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freq);
        MBFixture f(mbDoc(kStandard, freqParam("200,3000") + countParam("3")));
        for (std::size_t start = 0; start < 8192; start += 512) f.step(sine(512, c.freq, start));
        double energy[3];
        for (std::int32_t k = 0; k < 3; ++k) energy[k] = f.bandPart(k)->port0Energy;
        for (std::int32_t k = 0; k < 3; ++k) {
            if (k != c.loudest) {
                EXPECT_GT(energy[c.loudest], 2.0 * energy[k]) << "band " << k;
            }
        }
    }
}

TEST(CAudioProcessMB, PassThroughPortReachesEveryBandUnfiltered) {
    MBFixture f(mbDoc(std::string(kStandard) + " multiband-pt-ports=\"1\"", freqParam("200,2000") + countParam("3")));
    CAudioLink* side = f.graph.process->addOutputLink(1, 0);
    const auto table = test::channelTable(1);
    CAudioProcessBase::setLinkFormat(side, table.data(), 1, kMultibandRate);
    const Signal in = randomSignal(64, 3);
    const Signal key = randomSignal(64, 99);
    for (int b = 0; b < 3; ++b) {
        side->putData(0, test::makeBuffer(f.graph.row, key));
        side->blockLength = 64;
        f.step(in);
    }
    ASSERT_EQ(f.mb()->getBandCount(), 3);
    for (std::int32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const CAudioProcessMB::CBand* band = f.mb()->getBand(k);
        ASSERT_GE(band->wiring.count, 2);
        EXPECT_EQ(band->wiring[1], CAudioProcessMB::kPassThrough);
        EXPECT_EQ(band->lowPass[1], nullptr);
        CTestMBPart* p = f.bandPart(k);
        ASSERT_EQ(p->port1Length, 64);
        expectNear(Signal(p->port1, p->port1 + 64), key, 0.0);
    }
    // Filters see port 0 only.
    for (std::int32_t i = 0; i < f.mb()->getRunCount(); ++i) {
        CTestMBPart* p = f.part(f.mb()->getRunEntry(i));
        if (p->mode != CTestMBPart::kPass) {
            EXPECT_EQ(p->port1Length, 0);
        }
    }
    test::expectLinksSound(f.processes(), {f.graph.input, side});
}

TEST(CAudioProcessMB, PortAppearingLaterIsSplitAcrossTheExistingBands) {
    MBFixture f(mbDoc(kStandard, freqParam("200,2000") + countParam("3")));
    const Signal in = randomSignal(64, 3);
    f.step(in);
    ASSERT_EQ(f.mb()->getBandCount(), 3);
    const std::int32_t band2 = f.bandPart(2)->serial;

    CAudioLink* side = f.graph.process->addOutputLink(1, 0);
    const auto table = test::channelTable(1);
    CAudioProcessBase::setLinkFormat(side, table.data(), 1, kMultibandRate);
    for (int b = 0; b < 4; ++b) {
        SCOPED_TRACE(b);
        const Signal key = randomSignal(64, 100 + static_cast<unsigned>(b));
        side->putData(0, test::makeBuffer(f.graph.row, key));
        side->blockLength = 64;
        f.step(in);
        // Band k reads port 1 through band k's split of what band k − 1's
        // high-pass left, so the bands' port 1 inputs add up to the key.
        Signal sum(64, 0.0);
        for (std::int32_t k = 0; k < 3; ++k) {
            CTestMBPart* p = f.bandPart(k);
            ASSERT_EQ(p->port1Length, 64) << "band " << k;
            for (std::size_t i = 0; i < 64; ++i) sum[i] += p->port1[i];
        }
        expectNear(sum, key, 1e-12);
    }
    EXPECT_EQ(f.bandPart(2)->serial, band2) << "the bands stay";
    const CAudioProcessMB::CBand* last = f.mb()->getBand(2);
    ASSERT_GE(last->wiring.count, 2);
    EXPECT_EQ(last->wiring[1], CAudioProcessMB::kFromHighPass);
    EXPECT_EQ(f.mb()->getBand(0)->wiring[1], CAudioProcessMB::kFiltered);
    EXPECT_EQ(f.mb()->getRunCount(), 3 + 4 + 4) << "two filters per port in bands 0 and 1";
    test::expectLinksSound(f.processes(), {f.graph.input, side});
}

TEST(CAudioProcessMB, InitFailsWithoutItsAttributes) {
    struct Case {
        const char* what;
        std::string attrs;
        const char* message;
    };
    const Case cases[] = {
        {"no frequency parameter", "multiband-count-param=\"count\" multiband-lp=\".^lp\"",
         "No 'multiband-freq-param' attribute defined."},
        {"no count parameter", "multiband-freq-param=\"freqs\" multiband-lp=\".^lp\"",
         "No 'multiband-count-param' attribute defined."},
        {"no low-pass", "multiband-freq-param=\"freqs\" multiband-count-param=\"count\"",
         "Object name attribute 'multiband-lp' cannot be empty"},
        {"low-pass not found", "multiband-freq-param=\"freqs\" multiband-count-param=\"count\" multiband-lp=\".^nope\"",
         "Name attribute 'multiband-lp' refers to a non-existent object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::registerMultibandTestTags();
        test::CTestGraph graph;
        CError* error = graph.load(mbDoc(c.attrs, ""));
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        error = graph.build("mb", "mb");
        const std::vector<std::string> lines = test::takeLines(error);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
        EXPECT_EQ(graph.process, nullptr);
    }
}

TEST(CAudioProcessMB, PartsThatCannotBeMadeLeaveGapsAndBuildingGoesOn) {
    struct Case {
        const char* what;
        std::string doc;
    };
    // "test:module-def" makes no process.
    const Case cases[] = {
        {"no low-pass", "<document><test:module-def name=\"nolp\"/>"
                        "<test:xover-hp name=\"hp\" test-param=\"^freqs\"/>"
                        "<test:mb-pass name=\"mb\" is-multiband=\"true\" multiband-freq-param=\"freqs\" "
                        "multiband-count-param=\"count\" multiband-lp=\".^nolp\" multiband-hp=\".^hp\">" +
                            freqParam("200,2000") + countParam("3") + "</test:mb-pass></document>"},
        {"no band process", "<document><test:xover-lp name=\"lp\" test-param=\"^freqs\"/>"
                            "<test:xover-hp name=\"hp\" test-param=\"^freqs\"/>"
                            "<test:module-def name=\"mb\" is-multiband=\"true\" multiband-freq-param=\"freqs\" "
                            "multiband-count-param=\"count\" multiband-lp=\".^lp\" multiband-hp=\".^hp\">" +
                                freqParam("200,2000") + countParam("3") + "</test:module-def></document>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MBFixture f(c.doc);
        for (double count : {3.0, 2.0, 1.0, 3.0}) {
            f.setCount(count);
            const Signal out = f.step(randomSignal(32, 4));
            EXPECT_EQ(out.size(), 32u) << "the sink still gets a block";
            EXPECT_EQ(f.mb()->getBandCount(), static_cast<std::int32_t>(count));
            test::expectLinksSound(f.processes(), {f.graph.input});
        }
    }
}

TEST(CAudioProcessMB, PassThroughPortListSkipsWhatIsNoPortNumber) {
    MBFixture f(mbDoc(std::string(kStandard) + " multiband-pt-ports=\"1,,x, 3,-2,0x2\"",
                      freqParam("200") + countParam("2")));
    std::vector<std::int32_t> ports;
    for (std::int32_t p : f.mb()->passThroughPorts) ports.push_back(p);
    EXPECT_EQ(ports, (std::vector<std::int32_t>{1, 3, 2}));
    EXPECT_EQ(test::str(f.mb()->getLowPassName()), "mb.lp");
    EXPECT_EQ(test::str(f.mb()->getHighPassName()), "mb.hp");
    EXPECT_EQ(test::str(f.mb()->getPreName()), "mb.pre");
    EXPECT_EQ(test::str(f.mb()->getBandName()), "mb.mod");
}

TEST(CAudioProcessMB, ResetReachesEveryPart) {
    MBFixture f(mbDoc(kStandard, freqParam("200,2000") + countParam("3")));
    f.step(randomSignal(32, 1));
    f.graph.process->reset();
    for (std::int32_t i = 0; i < f.mb()->getRunCount(); ++i) {
        CTestMBPart* p = f.part(f.mb()->getRunEntry(i));
        EXPECT_EQ(p->resets, 1);
        EXPECT_EQ(p->state[0], 0.0);
    }
}

TEST(CAudioProcessMB, RunsAsAContainerChildAndComesBackAfterABypass) {
    // main: P (×2) → mb (bands of ×0.5, bypassable) → st (two layers of ×3).
    const std::string doc =
        "<document><audio:process-def name=\"main\" is-auto-links=\"true\">"
        "<audio:param name=\"bypass\" is-global=\"true\" element-size=\"1\" converter=\"cvt.lin\" min-values=\"0\" "
        "max-values=\"1\" def-values=\"0\"/>"
        "<audio:process-bypass-state name=\"bs\" id=\"1\" param=\"bypass\" value=\"1\"/>"
        "<test:xover-lp name=\"lp\" is-prototype=\"true\" test-param=\"^freqs\"/>"
        "<test:xover-hp name=\"hp\" is-prototype=\"true\" test-param=\"^freqs\"/>"
        "<test:mb-pass name=\"P\" test-gain=\"2\"/>"
        "<test:mb-pass name=\"mb\" is-multiband=\"true\" test-gain=\"0.5\" bypass-state-id=\"1\" " +
        std::string(kStandard) + ">" + freqParam("300,3000") + countParam("3") +
        "</test:mb-pass>"
        "<test:mb-pass name=\"st\" is-stacked=\"true\" test-gain=\"3\" stack-param=\"layers\">"
        "<audio:param name=\"layers\" is-global=\"true\" element-size=\"1\" converter=\"cvt.lin\" min-values=\"0\" "
        "max-values=\"8\" def-values=\"2\"/></test:mb-pass>"
        "</audio:process-def></document>";
    test::registerMultibandTestTags();
    test::CTestGraph graph;
    CError* error = graph.load(doc);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    error = graph.build("main", "main");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    graph.drain();
    graph.setInput({{0, 0}, {1, 0}}, kMultibandRate);
    const std::int32_t destroyedBefore = test::mbPartStats().destroyed;
    struct Step {
        double bypass;
        double factor;
    };
    const Step steps[] = {{0, 9.0}, {1, 18.0}, {0, 9.0}};
    std::size_t t = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.bypass);
        graph.setParam("main.bypass", 0, s.bypass);
        for (int b = 0; b < 3; ++b) {
            const Signal in = randomSignal(40, static_cast<unsigned>(t));
            t += 40;
            const std::size_t before = graph.sink->channels[1].size();
            graph.drain();
            graph.runBlock({in, in});
            const Signal out(graph.sink->channels[1].begin() + static_cast<std::ptrdiff_t>(before),
                             graph.sink->channels[1].end());
            Signal want(in);
            for (double& v : want) v *= s.factor;
            expectNear(out, want, 1e-9);
        }
    }
    EXPECT_EQ(test::mbPartStats().destroyed, destroyedBefore)
        << "the bypassed multiband process is kept for its return, not made again";
}

TEST(CAudioProcessMB, SettledBlocksDoNotAllocate) {
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counting in this build";
    MBFixture f(mbDoc(std::string(kStandard) + " multiband-pre=\".^pre\"", freqParam("200,2000") + countParam("3")),
                2);
    const std::vector<Signal> block(2, randomSignal(256, 5));
    f.step(block[0]);
    f.setCount(2);
    f.step(block[0]);
    f.step(block[0]);
    f.graph.sink->recording = false;
    test::CAllocationCounter counter;
    for (int b = 0; b < 200; ++b) f.graph.runBlock(block);
    EXPECT_EQ(counter.count(), 0);
}

}  // namespace
}  // namespace qor
