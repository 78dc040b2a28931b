/*
 * Checks the frequency response calculator at two levels. The first tests call its static
 * functions on hand-made stages and compare the power and dB arrays with an independent long
 * double evaluation, including how a direct-form job is cut into chunks and shared by threads. The
 * later tests open a small document in which bridged parameters select and feed a probe generator,
 * then read single-filter, summed and level-weighted curves through the calculator. Two side
 * channels make hidden work visible: a journal of what the generators were given, and an observer
 * that counts the calculator's "update" events. Most of these tests need a grid before a curve
 * exists, and drain the event count before the step they measure.
 */
#include "UI/CFilterResponse.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterGenArrayItem.h"
#include "Audio/Filters/CFilterGenParams.h"
#include "Audio/Filters/CFilterProgram.h"
#include "Audio/Filters/CFilterStage.h"
#include "Core/CWorkerThreadPool.h"
#include "Other/InterfaceClientTestSupport.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CUIParam.h"
#include "UI/CWindowSharedData.h"
#include "UI/LayoutTestSupport.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

// Fills output arrays so that a point nobody wrote stays recognisable. NaN is unequal to itself,
// so it has to be looked for with std::isnan; a computation that wrongly read the old contents
// would also carry it into its result.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// A stage with taps or section coefficients `a` and feedback `b` (a1 first).
struct TestStage {
    TestStage(std::initializer_list<double> a, std::initializer_list<double> b) {
        for (double x : a) stage.listA.append(x);
        for (double x : b) stage.listB.append(x);
    }
    CFilterStage stage{};
};

// |b(e^{jw}) / (1 + a1 e^{-jw} + ...)|^2 in long double.
long double referencePower(const CFilterStage& stage, double omega) {
    using C = std::complex<long double>;
    // The numerator sum starts at delay 0, while the denominator starts from the implied
    // coefficient 1 and its first listed entry belongs to delay 1, hence k + 1 in the second loop.
    // Taps {1, -1} with no feedback give |1 - e^{-jw}|^2 = 2 - 2 cos w.
    C num = 0;
    C den = 1;
    for (std::int32_t k = 0; k < stage.listA.count; ++k)
        num += C(stage.listA[k]) * std::polar(1.0L, -k * static_cast<long double>(omega));
    for (std::int32_t k = 0; k < stage.listB.count; ++k)
        den += C(stage.listB[k]) * std::polar(1.0L, -(k + 1) * static_cast<long double>(omega));
    return std::norm(num) / std::norm(den);
}

// Restores the online processor count after a test that set its own.
struct ProcessorCount {
    // The override is global to the process and lasts until the end of the enclosing scope. Scopes
    // must not be nested: leaving the inner one sets the override to 0, not back to the outer
    // value.
    explicit ProcessorCount(std::int32_t n) { CFilterResponse::setProcessorCountOverride(n); }
    ~ProcessorCount() { CFilterResponse::setProcessorCountOverride(0); }
};

// Runs the chunks of an n-point job one at a time and lists the points each
// chunk wrote.
std::vector<std::vector<std::int32_t>> chunkPoints(std::int32_t n) {
    const double taps[] = {2.0};
    // The job below holds raw pointers into these arrays and into the taps, so they must stay
    // alive and keep their size until the last chunk has run.
    std::vector<double> power(n, kNotANumber), dB(n, kNotANumber);
    CFilterResponse::CFIRJob job;
    job.coefficients = taps;
    job.coefficientCount = 1;
    job.power = power.data();
    job.dB = dB.data();
    job.firstFrequency = 0.01;
    job.ratio = 1.01;
    job.pointCount = n;
    // As the first stage, a chunk overwrites its points. With false it would combine with the NaN
    // already there, and no point would ever look written.
    job.first = true;
    std::vector<std::vector<std::int32_t>> chunks;
    // Remembers points already credited to an earlier chunk, since a written point stays a number
    // for all the scans that follow.
    std::vector<bool> seen(n, false);
    // Each call claims the next chunk recorded in the job and returns false once they are used up,
    // so this loop plays the part that several threads share in a real run.
    while (CFilterResponse::runFIRChunk(job)) {
        // The list is added before the scan so that a chunk without points still takes its place
        // and the index in the result stays equal to the chunk number.
        chunks.emplace_back();
        for (std::int32_t p = 0; p < n; ++p) {
            if (!std::isnan(power[p]) && !seen[p]) {
                seen[p] = true;
                chunks.back().push_back(p);
            }
        }
    }
    EXPECT_FALSE(CFilterResponse::runFIRChunk(job)) << "no chunk after the last";
    return chunks;
}

TEST(CFilterResponseStage, ChunksCoverThePointsByIntegerDivision) {
    struct Case {
        std::int32_t n;
        std::int32_t chunk;
        std::int32_t from;
        std::int32_t to;  // past the last; from == to for an empty chunk
    };
    // Chunk c covers the points from n * c / 32 up to n * (c + 1) / 32, both rounded down. For n =
    // 100, chunk 7 runs from 700 / 32 = 21 to 800 / 32 = 25. For n = 10, chunk 2 runs from 20 / 32
    // = 0 to 30 / 32 = 0 and is empty, while chunk 3 ends at 40 / 32 = 1 and gets point 0.
    const Case cases[] = {{100, 0, 0, 3}, {100, 7, 21, 25}, {100, 8, 25, 28}, {100, 31, 96, 100},
                          {10, 0, 0, 0},  {10, 2, 0, 0},    {10, 3, 0, 1},    {10, 31, 9, 10}};
    for (std::int32_t n : {100, 10}) {
        const auto chunks = chunkPoints(n);
        // The number of chunks does not depend on the number of points: with 10 points there are
        // still 32 chunks, 22 of them empty. This has to be an assertion that stops the test,
        // because the cases below index the list directly.
        ASSERT_EQ(chunks.size(), 32u);
        std::int32_t covered = 0;
        for (const auto& chunk : chunks) covered += static_cast<std::int32_t>(chunk.size());
        EXPECT_EQ(covered, n) << "every point once";
        for (const Case& c : cases) {
            if (c.n != n) continue;
            SCOPED_TRACE("n " + std::to_string(n) + " chunk " + std::to_string(c.chunk));
            std::vector<std::int32_t> expected;
            for (std::int32_t p = c.from; p < c.to; ++p) expected.push_back(p);
            EXPECT_EQ(chunks[c.chunk], expected);
        }
    }
}

TEST(CFilterResponseStage, ThreadCountGrowsWithTheProcessorsUpToNine) {
    // The pairs sit on both sides of the steps, for example 2 processors give 1 thread and 3 give
    // 2, and 22 already reach the ceiling of 9. Zero and negative counts must still give 1, since
    // the calling thread takes part in the work.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{1, 1},  {2, 1},  {3, 2},  {5, 2}, {6, 3}, {8, 3},
                                                           {16, 6}, {22, 9}, {64, 9}, {0, 1}, {-4, 1}};
    for (const auto& [processors, threads] : cases) {
        EXPECT_EQ(CFilterResponse::firThreadCount(processors), threads) << processors << " processors";
    }
    ProcessorCount seam(16);
    EXPECT_EQ(CFilterResponse::getProcessorCount(), 16);
}

TEST(CFilterResponseStage, DirectFormMatchesTheTapSum) {
    // The lengths 1, 2, 3, 4 and 33 cover odd and even counts, very short lists and one long list,
    // so that a method which treats taps in pairs or handles the ends apart is exercised in each
    // form.
    const std::vector<std::vector<double>> tapLists = {
        {0.75},
        {0.5, -0.25},
        {0.3, 0.2, -0.7},
        {1.0, -2.0, 1.5, 0.25},
        {0.1,   -0.2, 0.3,   -0.4, 0.5,  0.6,  -0.7, 0.8,  -0.9, 1.0,  0.05, -0.15, 0.25,  -0.35, 0.45,  -0.55, 0.65,
         -0.75, 0.85, -0.95, 0.12, 0.22, 0.32, 0.42, 0.52, 0.62, 0.72, 0.82, 0.92,  -0.12, -0.22, -0.32, 0.33}};
    constexpr std::int32_t n = 64;
    const double omega0 = 0.002;
    // The step that makes a geometric grid of n points end at 3.1: omega0 * ratio^63 = 3.1, just
    // below pi. The grid therefore spans nearly the whole band up to half the sample rate.
    const double ratio = std::exp(std::log(3.1 / omega0) / (n - 1));
    for (const auto& taps : tapLists) {
        SCOPED_TRACE(std::to_string(taps.size()) + " taps");
        TestStage t({}, {});
        for (double x : taps) t.stage.listA.append(x);
        std::vector<double> power(n, kNotANumber), dB(n, kNotANumber);
        // No calculator object is passed here; the direct form does without one.
        CFilterResponse::addStageResponse(nullptr, t.stage, power.data(), dB.data(), n, true, omega0, ratio);
        for (std::int32_t p = 0; p < n; ++p) {
            const double omega = omega0 * std::pow(ratio, p);
            const double expected = static_cast<double>(referencePower(t.stage, omega));
            // The tolerance is relative down to a power of 1e-3 and a fixed 1e-12 below that. Near
            // a zero of the response the terms cancel, and a purely relative bound would demand
            // more digits than double arithmetic keeps.
            EXPECT_NEAR(power[p], expected, 1e-9 * std::max(expected, 1e-3)) << "point " << p;
            EXPECT_NEAR(dB[p], 10.0 * std::log10(power[p]), 1e-9) << "point " << p;
            if (taps.size() == 1) {
                // Exact equality is intended: a single tap has the same magnitude at all
                // frequencies, so its square must come out without the rounding of any cosine.
                EXPECT_EQ(power[p], taps[0] * taps[0]) << "one tap is flat";
            }
        }
    }
}

TEST(CFilterResponseStage, SectionsMatchTheirTransferFunctionsAndLaterStagesMultiply) {
    // A peaking biquad and a first-order shelf, as generators normalise them.
    TestStage biquad({1.0321, -1.8916, 0.8735}, {-1.8916, 0.9056});
    TestStage shelf({0.9, -0.6}, {-0.7});
    constexpr std::int32_t n = 200;
    // The grid runs from 20 Hz to 20 kHz at a rate of 48000 Hz, as radians per sample; the factor
    // of 1000 between the ends is spread over n - 1 = 199 steps.
    const double omega0 = 2 * M_PI * 20 / 48000;
    const double ratio = std::exp(std::log(1000.0) / (n - 1));
    CFilterResponse calc;
    std::vector<double> power(n, kNotANumber), dB(n, kNotANumber);
    CFilterResponse::addStageResponse(&calc, biquad.stage, power.data(), dB.data(), n, true, omega0, ratio);
    // A copy of the first stage's result, needed because the next call multiplies the second stage
    // into the same arrays.
    const std::vector<double> biquadPower = power;
    // With the first-stage flag off, power is multiplied and dB is added to. The expected values
    // follow from that: pb * ps for power, and the sum of the two logarithms for dB.
    CFilterResponse::addStageResponse(&calc, shelf.stage, power.data(), dB.data(), n, false, omega0, ratio);
    for (std::int32_t p = 0; p < n; ++p) {
        const double omega = omega0 * std::pow(ratio, p);
        const double pb = static_cast<double>(referencePower(biquad.stage, omega));
        const double ps = static_cast<double>(referencePower(shelf.stage, omega));
        EXPECT_NEAR(biquadPower[p], pb, 1e-9 * pb) << "point " << p;
        EXPECT_NEAR(power[p], pb * ps, 1e-9 * pb * ps) << "point " << p;
        EXPECT_NEAR(dB[p], 10 * std::log10(pb) + 10 * std::log10(ps), 1e-8) << "point " << p;
    }
}

TEST(CFilterResponseStage, ZeroResponsesStopAtMinus2000dB) {
    // A direct form without taps, and sections whose numerator is zero.
    const TestStage stages[] = {TestStage({}, {}), TestStage({0.0, 0.0, 0.0}, {0.1, 0.2}),
                                TestStage({0.0, 0.0}, {0.5})};
    for (const TestStage& t : stages) {
        // One point and a longer grid are both tried, as a single point is handled without storing
        // a table of angles and the floor has to hold either way.
        for (std::int32_t n : {1, 40}) {
            std::vector<double> power(n, kNotANumber), dB(n, kNotANumber);
            CFilterResponse::addStageResponse(nullptr, t.stage, power.data(), dB.data(), n, true, 0.01, 1.05);
            for (std::int32_t p = 0; p < n; ++p) {
                // Power is held at 1e-200 instead of 0, so the logarithm stays finite: 10 *
                // log10(1e-200) = -2000 dB. Without the floor a zero numerator would give minus
                // infinity, which would then spread into sums and differences of curves.
                EXPECT_EQ(power[p], 1e-200);
                EXPECT_NEAR(dB[p], -2000.0, 1e-9);
            }
        }
    }
}

TEST(CFilterResponseStage, OtherStageShapesAndEmptyGridsWriteNothing) {
    // The shapes that are evaluated are three coefficients with two feedbacks, two with one, and
    // any number of taps with no feedback. These five miss each of them by their counts alone, for
    // example 3 with 1 or 1 with 1.
    const TestStage skipped[] = {TestStage({1, 2, 3}, {0.5}), TestStage({1, 2, 3, 4}, {0.1, 0.2, 0.3}),
                                 TestStage({1, 2}, {0.1, 0.2}), TestStage({1}, {0.5}), TestStage({}, {0.5})};
    CFilterResponse calc;
    for (const TestStage& t : skipped) {
        // The value 7.0 is a marker that none of these calls may change. Even with the first-stage
        // flag set, a skipped stage does not initialise the arrays, so a caller cannot count on
        // them being filled.
        std::vector<double> power(8, 7.0), dB(8, 7.0);
        CFilterResponse::addStageResponse(&calc, t.stage, power.data(), dB.data(), 8, true, 0.01, 1.5);
        EXPECT_EQ(power, std::vector<double>(8, 7.0)) << t.stage.listB.count << " " << t.stage.listA.count;
        EXPECT_EQ(dB, std::vector<double>(8, 7.0));
    }
    EXPECT_EQ(calc.getTrigTable().pointCount, 0) << "skipped stages need no table";
    // These shapes are ones that would be evaluated, so here it is the point count of 0 or -3
    // alone that must prevent any write to the single-element outputs.
    const TestStage shapes[] = {TestStage({1, 2, 3}, {0.1, 0.2}), TestStage({1, 2}, {0.5}), TestStage({1, 2}, {})};
    for (const TestStage& t : shapes) {
        for (std::int32_t n : {0, -3}) {
            double power = 7.0, dB = 7.0;
            CFilterResponse::addStageResponse(&calc, t.stage, &power, &dB, n, true, 0.01, 1.5);
            EXPECT_EQ(power, 7.0);
            EXPECT_EQ(dB, 7.0);
        }
    }
}

TEST(CFilterResponseStage, OnePointLeavesTheTrigTableOfTheGrid) {
    TestStage biquad({0.2, 0.4, 0.2}, {-0.5, 0.3});
    CFilterResponse calc;
    constexpr std::int32_t n = 50;
    std::vector<double> power(n), dB(n);
    CFilterResponse::addStageResponse(&calc, biquad.stage, power.data(), dB.data(), n, true, 0.003, 1.1);
    // A reference, not a copy: the checks after each later call see the table as that call left
    // it.
    const auto& table = calc.getTrigTable();
    ASSERT_EQ(table.pointCount, n);
    EXPECT_EQ(table.firstFrequency, 0.003);
    EXPECT_EQ(table.ratio, 1.1);
    const double lastCos = table.cosW.data[n - 1];
    // The table holds the cosine and sine of each grid angle, and of twice that angle for
    // second-order terms. The last entry is checked because an error in stepping by the ratio
    // would be largest there.
    EXPECT_DOUBLE_EQ(lastCos, std::cos(0.003 * std::pow(1.1, n - 1)));
    EXPECT_DOUBLE_EQ(table.sin2W.data[n - 1], std::sin(2 * 0.003 * std::pow(1.1, n - 1)));

    double one = 0.0, oneDb = 0.0;
    // The frequency and ratio differ from the grid's on purpose. If a single-point evaluation went
    // through the table, it would replace the 50 stored angles and the next curve on the grid
    // would have to compute them again.
    CFilterResponse::addStageResponse(&calc, biquad.stage, &one, &oneDb, 1, true, 1.234, 9.0);
    EXPECT_NEAR(one, static_cast<double>(referencePower(biquad.stage, 1.234)), 1e-12);
    EXPECT_EQ(table.pointCount, n);
    EXPECT_EQ(table.firstFrequency, 0.003);
    EXPECT_EQ(table.ratio, 1.1);
    EXPECT_EQ(table.cosW.data[n - 1], lastCos);

    // A new first frequency on the same grid size renews the table.
    CFilterResponse::addStageResponse(&calc, biquad.stage, power.data(), dB.data(), n, true, 0.004, 1.1);
    EXPECT_EQ(table.firstFrequency, 0.004);
    EXPECT_DOUBLE_EQ(table.cosW.data[n - 1], std::cos(0.004 * std::pow(1.1, n - 1)));
    for (std::int32_t p = 0; p < n; ++p) {
        EXPECT_NEAR(power[p], static_cast<double>(referencePower(biquad.stage, 0.004 * std::pow(1.1, p))),
                    1e-9 * power[p]);
    }
}

// Workers and the caller share the chunks: each point is combined exactly
// once, and a thread count gives the same values as the caller alone.
TEST(CFilterResponseThreads, ConcurrentChunksCombineEveryPointOnce) {
    std::vector<double> taps;
    // The 33 taps have no symmetry or repeated pattern, so a mix-up of taps or points shows in the
    // result.
    for (std::int32_t k = 0; k < 33; ++k) taps.push_back(std::sin(0.7 * k + 0.3));
    TestStage fir({}, {});
    for (double x : taps) fir.stage.listA.append(x);
    TestStage gain({2.0}, {});

    std::vector<double> aloneP, aloneDb;
    // These counts stand for 1, 2, 3 and 9 threads. The first must be 1, because its result
    // becomes the reference for the others.
    for (std::int32_t processors : {1, 3, 8, 22}) {
        SCOPED_TRACE(std::to_string(processors) + " processors");
        ProcessorCount seam(processors);
        // Drops workers kept from the previous round, so that the idle count checked below comes
        // from this processor count alone.
        CWorkerThreadPool::releaseIdleThreads();
        for (std::int32_t n : {1000, 10}) {
            // Power 1 and 0 dB are neutral, so one pass of the tap 2.0 must give exactly 4 and
            // 6.02 dB. A point combined twice would show 16, and one left out would still show 1.
            std::vector<double> power(n, 1.0), dB(n, 0.0);
            CFilterResponse::addStageResponse(nullptr, gain.stage, power.data(), dB.data(), n, false, 0.001, 1.003);
            for (std::int32_t p = 0; p < n; ++p) {
                ASSERT_EQ(power[p], 4.0) << "point " << p;
                ASSERT_NEAR(dB[p], 6.020599913279624, 1e-12) << "point " << p;
            }
        }
        // The caller is one of the threads, so 22 processors mean 9 threads and 8 workers. The
        // 10-point job has to reuse the idle workers of the 1000-point job, or the count would be
        // higher.
        EXPECT_EQ(CWorkerThreadPool::getIdleThreadCount(), CFilterResponse::firThreadCount(processors) - 1)
            << "the workers went back to the idle list";

        std::vector<double> power(1000), dB(1000);
        CFilterResponse::addStageResponse(nullptr, fir.stage, power.data(), dB.data(), 1000, true, 0.001, 1.003);
        if (aloneP.empty()) {
            aloneP = power;
            aloneDb = dB;
        } else {
            // Compared bit for bit: a point's value must not depend on which thread or chunk
            // computed it.
            EXPECT_EQ(power, aloneP);
            EXPECT_EQ(dB, aloneDb);
        }
    }
}

// ---- the calculator ----

std::vector<std::string>& genJournal() {
    // One list for all generator instances, which the document creates by itself and the tests do
    // not hold. It outlives a single test, so the fixture empties it in SetUp.
    static std::vector<std::string> lines;
    return lines;
}

// "test:fr-gen": by "shape", "tap" gives one tap sqrt(gain) (power = gain),
// "diff" the first-order section 1 - z^-1 (|H|^2 = 2 - 2 cos w), "odd" a
// stage no evaluation knows followed by such a tap, any other shape
// nothing. Writes down the values it read.
class CProbeGen : public CAudioFilterGen {
public:
    static CObject* create() { return new CProbeGen; }
    CError* init() override {
        // The base class is initialised first and its error is passed on; the shape is read only
        // after that has succeeded.
        if (CError* error = CAudioFilterGen::init()) return error;
        mShape = test::str(getAttrString("shape"));
        return nullptr;
    }
    void generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena* context,
                  double sampleRate) override {
        std::string line = mShape + " fs=" + std::to_string(static_cast<int>(sampleRate));
        double size = 0.0, count = 0.0, v = 0.0;
        for (const char* name : {"gain", "freq", "element-size", "element-count"}) {
            // A name that is not found leaves no trace in the line, so the journal also tells
            // which parameters a filter was not given.
            if (params.find(name, v)) line += std::string(" ") + name + "=" + test::str(CString::fromDouble(v, 1));
        }
        // The extra block carries the spline points as a flat array of size times count doubles.
        // Two points of two values each give size 2 and count 2, so four numbers are read. Without
        // both sizes the length is unknown and the block is left alone.
        if (params.extra && params.find("element-size", size) && params.find("element-count", count)) {
            line += " points";
            const auto* points = static_cast<const double*>(params.extra);
            for (std::int32_t i = 0; i < static_cast<std::int32_t>(size * count); ++i)
                line += " " + test::str(CString::fromDouble(points[i], 1));
        }
        // Written before the shape is looked at, so a generator that adds no stage is still seen
        // to have run.
        genJournal().push_back(line);
        double gain = 1.0;
        params.find("gain", gain);
        // The response is a power, so the tap is the square root: gain 9 gives tap 3 and power 9.
        // The gain must not be negative here, although the parameter's range would allow it.
        const double tap = std::sqrt(gain);
        if (mShape == "tap") {
            appendStage(program, context, -1, &tap, 1, nullptr, 0);
        } else if (mShape == "diff") {
            // In these branches b is the numerator and a the feedback, the reverse of TestStage
            // above. The feedback of 0 changes nothing in the response but gives the stage the
            // counts 2 and 1, so it is evaluated as a first-order section and not as two taps.
            const double b[] = {1.0, -1.0};
            const double a[] = {0.0};
            appendStage(program, context, -1, b, 2, a, 1);
        } else if (mShape == "odd") {
            // Three coefficients with one feedback are a shape that is skipped. The tap after it
            // then becomes the first stage that really writes.
            const double b[] = {1.0, 2.0, 3.0};
            const double a[] = {0.5};
            appendStage(program, context, -1, b, 3, a, 1);
            appendStage(program, context, -1, &tap, 1, nullptr, 0);
        }
    }

private:
    std::string mShape;
};

// Four parameter-driven filters (gain, freq and type per element) after one
// spline filter of two points, types 0 "tap", 1 "diff", 2 "none", 3 "odd".
const char* const kResponseParams = R"(
  <audio:param name="fr-gain" element-size="1" converter="cvt.real" min-values="-10" max-values="100"
               def-values="4,1,9,1" is-storable="1"/>
  <audio:param-alloc name="a3" param-name="fr-gain" index="3" use-all-groups="true"/>
  <audio:param name="fr-freq" element-size="1" converter="cvt.real" min-values="-100" max-values="100000"
               def-values="1000,2000,3000,4000" is-storable="1"/>
  <audio:param-alloc name="a4" param-name="fr-freq" index="4" use-all-groups="true"/>
  <audio:param name="fr-type" element-size="1" converter="cvt.real" min-values="0" max-values="9"
               def-values="0,0,0,0" is-storable="1"/>
  <audio:param-alloc name="a5" param-name="fr-type" index="5" use-all-groups="true"/>
  <audio:param name="fr-count" element-size="1" converter="cvt.real" min-values="-8" max-values="8"
               def-values="4" is-storable="1"/>
  <audio:param-alloc name="a6" param-name="fr-count" index="6" use-all-groups="true"/>
  <audio:param name="fr-points" element-size="2" converter="cvt.real" converter2="cvt.real" min-values="-1000 -1000" max-values="100000 1000"
               def-values="100 1,1000 2" is-storable="1"/>
  <audio:param-alloc name="a7" param-name="fr-points" index="7" use-all-groups="true"/>)";

// The index of an item in "gens" is the value of the filter type that selects it, so type 1 means
// "g-diff". The spline filter takes its generator from the separate array "pgens", whose one item
// is also a difference; that is why record 0 has a sloping curve while the four default filters
// are flat taps.
const char* const kResponseDocument = R"(
  <test:group name="ui"><ui:window-shared-data name="window-shared-data"/></test:group>
  <ui:sample-rate-monitor name="srm" interface-client="client"/>
  <test:fr-gen name="g-tap" shape="tap"/><test:fr-gen name="g-diff" shape="diff"/>
  <test:fr-gen name="g-none" shape="none"/><test:fr-gen name="g-odd" shape="odd"/>
  <test:fr-gen name="g-points" shape="diff"/>
  <audio:fltgen-array name="gens">
    <audio:fltgen-array-item name="i0" gen="g-tap" index="0"/><audio:fltgen-array-item name="i1" gen="g-diff" index="1"/>
    <audio:fltgen-array-item name="i2" gen="g-none" index="2"/><audio:fltgen-array-item name="i3" gen="g-odd" index="3"/>
  </audio:fltgen-array>
  <audio:fltgen-array name="pgens"><audio:fltgen-array-item name="i0" gen="g-points" index="0"/></audio:fltgen-array>
  <ui:param-bridge name="b-gain" interface-client="client" param="plugin.modMain.fr-gain"/>
  <ui:param-bridge name="b-freq" interface-client="client" param="plugin.modMain.fr-freq"/>
  <ui:param-bridge name="b-type" interface-client="client" param="plugin.modMain.fr-type"/>
  <ui:param-bridge name="b-count" interface-client="client" param="plugin.modMain.fr-count"/>
  <ui:param-bridge name="b-points" interface-client="client" param="plugin.modMain.fr-points"/>
  <test:event-observer name="ears"/>)";

// The order of the parameters matters: the spline comes first, before the generator parameters
// gain and freq, and another test shows the messages logged when it comes after gain. The name in
// "spline-filters" must equal the genname of the spline parameter. The timeout of 0.5 is what the
// band level test counts against.
const char* const kCalculator = R"(
  <ui:filter-response name="fr" combo-mode="max" combo-mode-peak="max" sample-rate-monitor="srm" gen-array="gens" gen-array-points="pgens"
                      spline-filters="curve" inactive-timeout="0.5">
    <ui:ui-param name="points" bridge="b-points" group-selector="0" genname="curve" is-spline="1"/>
    <ui:ui-param name="filter-count-param" bridge="b-count" group-selector="0"/>
    <ui:ui-param name="filter-type-param" bridge="b-type" group-selector="0"/>
    <ui:ui-param name="gain" bridge="b-gain" group-selector="0" genname="gain"/>
    <ui:ui-param name="freq" bridge="b-freq" group-selector="0" genname="freq"/>
    <ui:level-meter-listener name="levels" viz-name="none"/>
  </ui:filter-response>)";

class CFilterResponseTest : public test::CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        // The element names must be registered before openWith parses the document, or its
        // calculator, listener and generator elements could not be created.
        test::registerCreator("ui:filter-response", &CFilterResponse::create, &CFilterResponse::initHandlerTable);
        test::registerCreator("ui:level-meter-listener", &CLevelMeterListener::create,
                              &CLevelMeterListener::initHandlerTable);
        test::registerCreator("test:fr-gen", &CProbeGen::create);
        test::registerCreator("audio:fltgen-array", &CAudioFilterGenArray::create);
        test::registerCreator("audio:fltgen-array-item", &CAudioFilterGenArrayItem::create);
        genJournal().clear();
    }

    // The fixture's objects and `calculators` (kCalculator by default).
    void openWith(const std::string& calculators = kCalculator) {
        ASSERT_NO_FATAL_FAILURE(open(std::string(kResponseDocument) + calculators, kResponseParams));
        // Stays null for a document that names its calculators differently. Such a test must fetch
        // its own objects and must not use fr, and no events are collected for it.
        fr = dynamic_cast<CFilterResponse*>(object("fr"));
        ears = dynamic_cast<test::CEventObserver*>(object("ears"));
        ASSERT_NE(ears, nullptr);
        if (fr) ears->listenObject(fr->getFullName(), "update", "heard");
    }
    // Sets one element of a ui-param of "fr" and lets the change come back.
    void set(const char* name, std::int32_t element, double value) {
        // The change goes through the ui-param to its bridge and comes back as a notification, so
        // it is complete only after the ticks. A curve read before them could still be the old
        // one.
        CUIParamValues v;
        v[0] = value;
        param((std::string("fr.") + name).c_str())->setValue(element, -1, v);
        tick();
        tick();
    }
    void setRate(double rate) {
        // The calculator learns of the rate through the sample rate monitor, so the new value
        // needs ticks as well before a curve is read.
        core->setSampleRate(rate);
        tick();
        tick();
    }
    // Reading also resets: the result is the number of updates since the previous call. Tests call
    // it once with the result unused to discard events caused by their own preparation.
    std::int32_t updates() {
        const auto n = static_cast<std::int32_t>(ears->events.size());
        ears->events.clear();
        return n;
    }
    std::vector<double> curve(const CPoolList<double>* list) {
        // Copies the values, because the calculator keeps the list and may refill it at the next
        // computation. A null list and an empty one both become an empty vector, so tests that
        // must tell them apart look at the pointer.
        return list ? std::vector<double>(list->begin(), list->end()) : std::vector<double>();
    }
    CWindowSharedData* shared() { return dynamic_cast<CWindowSharedData*>(object("ui.window-shared-data")); }

    CFilterResponse* fr = nullptr;
    test::CEventObserver* ears = nullptr;
};

// Grid point p of an N-point grid from lo to hi Hz, in radians per sample.
double gridOmega(std::int32_t p, std::int32_t n, double lo, double hi, double fs) {
    // The ratio comes from the full N-point grid even when fewer points are in use. On 500 points
    // from 20 Hz to 20 kHz, point 283 lies at 20 * 1000^(283/499), about 1005.6 Hz. N must be
    // above 1, or the step would divide by zero.
    return 2 * M_PI * lo / fs * std::pow(std::exp(std::log(hi / lo) / (n - 1)), p);
}

// Follows from |1 - e^{-jw}|^2 = 2 - 2 cos w. It rises steadily with frequency up to half the
// sample rate, so a curve shifted by one point would not match it. At w = 0 it has no finite
// value.
double diffDb(double omega) { return 10 * std::log10(2 - 2 * std::cos(omega)); }

TEST_F(CFilterResponseTest, RecordsFollowTheSplinesAndTheFilterCount) {
    ASSERT_NO_FATAL_FAILURE(openWith());
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(fr->getSplineCount(), 1);
    EXPECT_EQ(fr->getFilterCount(), 5) << "one spline filter and four from \"filter-count-param\"";
    struct Case {
        double count;
        std::int32_t records;
    };
    // The count is rounded up and held at 0 or more, then the spline record is added: 2.5 becomes
    // 3 + 1 = 4 records, and -4 becomes 0 + 1 = 1.
    const Case cases[] = {{2, 3}, {0, 1}, {2.5, 4}, {-4, 1}, {8, 9}};
    for (const Case& c : cases) {
        updates();
        set("filter-count-param", 0, c.count);
        EXPECT_EQ(fr->getFilterCount(), c.records) << "count " << c.count;
        EXPECT_EQ(updates(), 1);
    }
    // One generator parameter that cannot be used removes every filter.
    ASSERT_EQ(object("fr.freq")->setAttribute("bridge", "", true), nullptr);
    // The sum is null here, unlike the empty list it gives when there are filters but no grid.
    EXPECT_EQ(fr->getFilterCount(), 0);
    EXPECT_EQ(fr->getSumResponse(false), nullptr);
    ASSERT_EQ(object("fr.freq")->setAttribute("bridge", "b-freq", true), nullptr);
    // The count parameter still holds 8 from the last case, so restoring the bridge brings back 8
    // filters and the spline without any further set.
    EXPECT_EQ(fr->getFilterCount(), 9);
}

TEST_F(CFilterResponseTest, TheFilterCountAttributeReadsAtLeastOne) {
    ASSERT_NO_FATAL_FAILURE(openWith(R"(
        <ui:filter-response name="c0" combo-mode="max" combo-mode-peak="max" sample-rate-monitor="srm" gen-array="gens" filter-count="0">
          <ui:ui-param name="gain" bridge="b-gain" group-selector="0" genname="gain"/></ui:filter-response>
        <ui:filter-response name="cm" combo-mode="max" combo-mode-peak="max" sample-rate-monitor="srm" gen-array="gens" filter-count="-3">
          <ui:ui-param name="gain" bridge="b-gain" group-selector="0" genname="gain"/></ui:filter-response>
        <ui:filter-response name="c3" combo-mode="max" combo-mode-peak="max" sample-rate-monitor="srm" gen-array="gens" filter-count="3">
          <ui:ui-param name="gain" bridge="b-gain" group-selector="0" genname="gain"/></ui:filter-response>
        <ui:filter-response name="p" combo-mode="max" combo-mode-peak="max" sample-rate-monitor="srm" gen-array="gens" filter-count="3">
          <ui:ui-param name="filter-count-param" bridge="b-count" group-selector="0"/>
          <ui:ui-param name="gain" bridge="b-gain" group-selector="0" genname="gain"/></ui:filter-response>)"));
    // The attribute is raised to 1 for 0 and -3. In "p" the bridged parameter, whose default is 4,
    // takes precedence over the attribute's 3. None of these calculators names a spline, so
    // nothing is added.
    const std::pair<const char*, std::int32_t> cases[] = {{"c0", 1}, {"cm", 1}, {"c3", 3}, {"p", 4}};
    for (const auto& [name, count] : cases) {
        auto* calc = dynamic_cast<CFilterResponse*>(object(name));
        ASSERT_NE(calc, nullptr) << name;
        EXPECT_EQ(calc->getFilterCount(), count) << name;
    }
}

TEST_F(CFilterResponseTest, TheGridEndsBelowHalfTheSampleRate) {
    ASSERT_NO_FATAL_FAILURE(openWith());
    EXPECT_EQ(fr->getFilterResponse(1), nullptr) << "no grid yet";
    ASSERT_NE(fr->getSumResponse(false), nullptr);
    // Without a grid the sum is an empty list, whereas a single filter gives null; callers have to
    // handle both forms.
    EXPECT_EQ(fr->getSumResponse(false)->count, 0);
    set("filter-type-param", 1, 1);  // filter 2: the difference
    struct Case {
        double rate;
        std::int32_t points;
        double lastHz;
    };
    // At 32000 Hz the limit is 16000 Hz, and 499 * ln(800) / ln(1000) = 482.9, so points 0 to 482
    // remain, which makes 483. The last one lies at 15806 Hz. At 48000 Hz the whole grid is below
    // 24000 Hz and all 500 points stay.
    const Case cases[] = {{48000, 500, 20000}, {32000, 483, 15806}};
    updates();
    fr->setGrid(500, 20, 20000);
    EXPECT_EQ(updates(), 1);
    fr->setGrid(500, 20, 20000);
    EXPECT_EQ(updates(), 0) << "the same grid again";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        setRate(c.rate);
        for (std::int32_t i = 0; i < fr->getFilterCount(); ++i) {
            const auto* dB = fr->getFilterResponse(i);
            ASSERT_NE(dB, nullptr) << "filter " << i;
            EXPECT_EQ(dB->count, c.points) << "filter " << i;
        }
        EXPECT_EQ(fr->getSumResponse(false)->count, c.points);
        // Still uses 500 as the grid size: a lower rate cuts points off the end and does not
        // spread the rest out again, so point 7 keeps its frequency in Hz at both rates.
        const double lastOmega = gridOmega(c.points - 1, 500, 20, 20000, c.rate);
        EXPECT_NEAR(lastOmega * c.rate / (2 * M_PI), c.lastHz, 0.5);
        EXPECT_NEAR((*fr->getFilterResponse(2))[c.points - 1], diffDb(lastOmega), 1e-9);
        EXPECT_NEAR((*fr->getFilterResponse(2))[7], diffDb(gridOmega(7, 500, 20, 20000, c.rate)), 1e-9);
        EXPECT_NE(genJournal().back().find(" fs=" + std::to_string(static_cast<int>(c.rate)) + " "), std::string::npos);
    }
    // One point has no step; a grid that starts above half the rate has no point.
    for (const auto& [n, lo, hi] : {std::tuple{1, 20.0, 20000.0}, std::tuple{100, 17000.0, 20000.0}}) {
        // The rate is still 32000 Hz from the last case, so a start at 17000 Hz lies above the
        // limit of 16000 Hz.
        fr->setGrid(n, lo, hi);
        EXPECT_EQ(fr->getFilterResponse(1), nullptr) << n << " points from " << lo;
        EXPECT_EQ(fr->getSumResponse(false)->count, 0);
    }
}

TEST_F(CFilterResponseTest, AnUnknownRateIsTakenAs44100) {
    ASSERT_NO_FATAL_FAILURE(openWith(R"(
        <ui:filter-response name="fr" combo-mode="max" combo-mode-peak="max" sample-rate-monitor="nowhere" gen-array="gens">
          <ui:ui-param name="filter-type-param" bridge="b-type" group-selector="0"/>
          <ui:ui-param name="gain" bridge="b-gain" group-selector="0" genname="gain"/></ui:filter-response>)"));
    // The upper end is above half of 44100 Hz on purpose, so the number of points left reveals
    // which rate was assumed.
    fr->setGrid(500, 20, 40000);
    ASSERT_NE(fr->getFilterResponse(0), nullptr);
    EXPECT_EQ(fr->getFilterResponse(0)->count, 460) << "K = ceil(459.9) at 44100 Hz";
    EXPECT_EQ(genJournal().back().substr(0, 13), "tap fs=44100 ");
}

// A fixed filter type may live in the document as a simple attribute: it is
// as active as one bridged to the audio side.
TEST_F(CFilterResponseTest, AFilterTypeHeldInASimpleAttributeSelectsTheGenerator) {
    ASSERT_NO_FATAL_FAILURE(openWith(R"(
        <ui:filter-response name="fr" combo-mode="max" combo-mode-peak="max" sample-rate-monitor="srm" gen-array="gens">
          <ui:ui-param name="filter-type-param" is-simple-attr="1" simple-min-value="0" simple-max-value="3"
                       shared-attribute-value="1"/>
          <ui:ui-param name="freq" bridge="b-freq" group-selector="0" genname="freq"/></ui:filter-response>)"));
    setRate(48000);
    fr->setGrid(50, 20, 20000);
    // Without splines, a count parameter or the count attribute there is one filter, and it is
    // record 0.
    ASSERT_EQ(fr->getFilterCount(), 1);
    ASSERT_NE(fr->getFilterResponse(0), nullptr);
    EXPECT_EQ(fr->getFilterResponse(0)->count, 50);
    EXPECT_EQ(genJournal().back().substr(0, 5), "diff ") << "item 1 of the array";
}

TEST_F(CFilterResponseTest, TheExactValueAtTheFilterFrequencyTakesItsNearestPoint) {
    ASSERT_NO_FATAL_FAILURE(openWith());
    setRate(48000);
    set("filter-type-param", 0, 1);  // filter 1: the difference
    fr->setGrid(500, 20, 20000);
    struct Case {
        double freq;
        std::int32_t point;  // -1: none
    };
    // The nearest point is found on the logarithmic scale: 499 * ln(1000 / 20) / ln(1000) = 282.6,
    // which rounds to 283. That point then shows the response at exactly 1000 Hz instead of at its
    // own 1005.6 Hz. Zero, negative frequencies and 30000 Hz, beyond the end of the grid, change
    // no point.
    const Case cases[] = {{1000, 283}, {20, 0}, {0, -1}, {-50, -1}, {30000, -1}, {19999, 499}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freq);
        set("freq", 0, c.freq);
        const std::vector<double> dB = curve(fr->getFilterResponse(1));
        // Must stop the test on a mismatch, since the loop below indexes 500 entries.
        ASSERT_EQ(dB.size(), 500u);
        for (std::int32_t p = 0; p < 500; ++p) {
            const double expected =
                p == c.point ? diffDb(2 * M_PI * c.freq / 48000) : diffDb(gridOmega(p, 500, 20, 20000, 48000));
            ASSERT_NEAR(dB[p], expected, 1e-9) << "point " << p;
        }
        // Checked in all the cases, also those where another point or none is replaced: power and
        // dB have to describe the same value, because the sum and the weighting may be built from
        // either.
        EXPECT_NEAR(fr->getRecord(1)->power[283], std::pow(10.0, dB[283] / 10), 1e-12) << "power follows";
    }
}

TEST_F(CFilterResponseTest, ChangesMarkOnlyTheFiltersTheyReach) {
    ASSERT_NO_FATAL_FAILURE(openWith());
    set("filter-count-param", 0, 8);  // records 1..8 for elements 0..7
    fr->setGrid(50, 20, 20000);
    // Reading a curve computes it and clears its dirty mark, so reading all of them and the sum
    // gives a known starting state. The updates collected so far are dropped too.
    const auto clean = [this] {
        for (std::int32_t i = 0; i < fr->getFilterCount(); ++i) (void)fr->getFilterResponse(i);
        (void)fr->getSumResponse(false);
        updates();
    };
    // One character per record, record 0 being the spline filter, so a failed comparison shows at
    // a glance which filters were marked.
    const auto dirty = [this] {
        std::string out;
        for (std::int32_t i = 0; i < fr->getFilterCount(); ++i) out += fr->getRecord(i)->dirty ? 'D' : '.';
        return out;
    };
    struct Case {
        const char* param;
        std::int32_t first;
        std::int32_t count;
        const char* marked;
    };
    // Element e belongs to record e + 1, after the spline. Gain from element 2 with count 2 marks
    // records 3 and 4. A count of 0 means all elements, and 6 with count 5 is cut at the last
    // element, 7, so records 7 and 8 are marked. Element 9 has no record, yet one update is still
    // sent.
    const Case cases[] = {{"gain", 2, 2, "...DD...."},
                          {"freq", 0, 0, ".DDDDDDDD"},
                          {"filter-type-param", 6, 5, ".......DD"},
                          {"points", 0, 0, "D........"},
                          {"gain", 9, 1, "........."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.param) + " " + std::to_string(c.first) + " " + std::to_string(c.count));
        clean();
        ASSERT_EQ(fr->onUIParamChanged(param((std::string("fr.") + c.param).c_str()), c.first, c.count), nullptr);
        EXPECT_EQ(dirty(), c.marked);
        EXPECT_EQ(updates(), 1);
    }
    clean();
    fr->invalidateAll();
    EXPECT_EQ(dirty(), "DDDDDDDDD");
    EXPECT_EQ(updates(), 1);
}

TEST_F(CFilterResponseTest, TheSumIsTheFiltersInSeries) {
    ASSERT_NO_FATAL_FAILURE(openWith());
    setRate(48000);
    fr->setGrid(40, 20, 20000);
    // Gains 4, 1, 9, 1 (taps) after the spline filter (difference).
    const std::vector<double> all = curve(fr->getSumResponse(false));
    const std::vector<double> spline = curve(fr->getFilterResponse(0));
    ASSERT_EQ(all.size(), 40u);
    ASSERT_EQ(spline.size(), 40u);
    EXPECT_NEAR(spline[3], diffDb(gridOmega(3, 40, 20, 20000, 48000)), 1e-9);
    // Filters in series multiply their powers: 4 * 1 * 9 * 1 = 36 adds 15.56 dB to the spline
    // curve at each point.
    for (std::int32_t p = 0; p < 40; ++p) EXPECT_NEAR(all[p], spline[p] + 10 * std::log10(36.0), 1e-9) << "point " << p;
    fr->invalidateSum();
    set("gain", 3, 100);
    // The true flag leaves out the last filter, whose gain is now 100. What remains is 4 * 1 * 9 =
    // 36, the same as before, because the last gain had been 1.
    EXPECT_NEAR(curve(fr->getSumResponse(true))[5] - all[5], 0.0, 1e-9) << "without the last filter";
    // The sum is invalidated before the flag changes, so that the next read is computed afresh and
    // not taken from the one just made. With the gain of 100 included, the curve lies 10 *
    // log10(100) = 20 dB higher.
    fr->invalidateSum();
    EXPECT_NEAR(curve(fr->getSumResponse(false))[5] - all[5], 20.0, 1e-9);

    set("filter-count-param", 0, 0);  // the spline filter alone
    // When only one filter exists, the flag does not remove it, so the sum is that filter's own
    // curve and not an empty one.
    EXPECT_EQ(curve(fr->getSumResponse(true)), curve(fr->getFilterResponse(0)));
}

TEST_F(CFilterResponseTest, AnEmptyFirstRecordEmptiesTheSum) {
    // A spline name that no parameter carries gives record 0 no curve.
    ASSERT_NO_FATAL_FAILURE(openWith(R"(
        <ui:filter-response name="fr" combo-mode="max" combo-mode-peak="max" sample-rate-monitor="srm" gen-array="gens" spline-filters="lost" filter-count="2">
          <ui:ui-param name="filter-type-param" bridge="b-type" group-selector="0"/>
          <ui:ui-param name="gain" bridge="b-gain" group-selector="0" genname="gain"/></ui:filter-response>)"));
    fr->setGrid(40, 20, 20000);
    // The missing spline still takes up record 0, in front of the two filters from the attribute.
    ASSERT_EQ(fr->getFilterCount(), 3);
    EXPECT_EQ(fr->getFilterResponse(0), nullptr);
    ASSERT_NE(fr->getFilterResponse(1), nullptr);
    ASSERT_NE(fr->getSumResponse(false), nullptr);
    // Filter 1 has a curve of its own, but the sum is built on record 0, and without that curve
    // there is nothing to combine the others with.
    EXPECT_EQ(fr->getSumResponse(false)->count, 0);
}

TEST_F(CFilterResponseTest, ParametersOutOfOrderAndMissingArraysAreLogged) {
    test::CLogCapture log;
    ASSERT_NO_FATAL_FAILURE(openWith(R"(
        <ui:filter-response name="fr" combo-mode="max" combo-mode-peak="max" sample-rate-monitor="srm"
                            gen-array="nowhere" gen-array-points="pgens" spline-filters="curve" filter-count="2">
          <ui:ui-param name="filter-type-param" bridge="b-type" group-selector="0"/>
          <ui:ui-param name="gain" bridge="b-gain" group-selector="0" genname="gain"/>
          <ui:ui-param name="points" bridge="b-points" group-selector="0" genname="curve" is-spline="1"/>
        </ui:filter-response>)"));
    // The spline parameter stands after a generator parameter here, and each of the two is
    // reported once.
    EXPECT_EQ(log.countContaining("Invalid filter 'gain' precedence."), 1);
    EXPECT_EQ(log.countContaining("Invalid filter 'curve' precedence."), 1) << "still registered";
    ASSERT_EQ(fr->getFilterCount(), 3);
    fr->setGrid(40, 20, 20000);
    // Drops the lines logged while opening, so the counts below come from the curve requests
    // alone.
    log.lines.clear();
    EXPECT_EQ(fr->getFilterResponse(1), nullptr);
    EXPECT_EQ(log.countContaining("CFilterResponse :: GenArray is NULL"), 1);
    // A failed computation also clears the mark. The second read of filter 1 therefore neither
    // tries again nor logs again, and the total of 2 is one message each for filters 1 and 2.
    EXPECT_FALSE(fr->getRecord(1)->dirty);
    EXPECT_EQ(fr->getFilterResponse(2), nullptr);
    EXPECT_EQ(fr->getFilterResponse(1), nullptr);
    EXPECT_EQ(log.countContaining("CFilterResponse :: GenArray is NULL"), 2) << "once per computation";
}

TEST_F(CFilterResponseTest, GeneratorsReadTheirElementAndSplinesTheirPoints) {
    ASSERT_NO_FATAL_FAILURE(openWith());
    setRate(48000);
    fr->setGrid(20, 20, 20000);
    // Cleared after the grid is set, so the journal holds just what the one request for the sum
    // causes.
    genJournal().clear();
    (void)fr->getSumResponse(false);
    // The sum computes the records in order, and each generator runs once. The spline line shows
    // element 0 of gain and freq, the same as the first filter, followed by its own size, count
    // and points. The four filters read elements 0 to 3 and get no points.
    EXPECT_EQ(genJournal(),
              (std::vector<std::string>{
                  "diff fs=48000 gain=4.0 freq=1000.0 element-size=2.0 element-count=2.0 points 100.0 1.0 1000.0 2.0",
                  "tap fs=48000 gain=4.0 freq=1000.0", "tap fs=48000 gain=1.0 freq=2000.0",
                  "tap fs=48000 gain=9.0 freq=3000.0", "tap fs=48000 gain=1.0 freq=4000.0"}));
    // Types outside the array and generators without stages.
    set("filter-type-param", 0, 7);
    set("filter-type-param", 1, 2);
    EXPECT_EQ(fr->getFilterResponse(1), nullptr) << "no generator of type 7";
    // An existing generator that adds no stage passes the signal unchanged: 0 dB and power 1. This
    // differs from a type without a generator, which gives null.
    EXPECT_EQ(curve(fr->getFilterResponse(2)), std::vector<double>(20, 0.0)) << "no stage: flat";
    EXPECT_EQ(fr->getRecord(2)->power.count, 20);
    EXPECT_EQ(fr->getRecord(2)->power[19], 1.0);
}

TEST_F(CFilterResponseTest, AStageThatCannotBeEvaluatedLeavesNothingStale) {
    ASSERT_NO_FATAL_FAILURE(openWith());
    setRate(48000);
    fr->setGrid(30, 20, 20000);
    set("filter-type-param", 0, 1);
    // Leaves the sloping difference curve in the record's arrays, so that old values would be
    // noticed after the change of type.
    ASSERT_NE(fr->getFilterResponse(1), nullptr);
    set("filter-type-param", 0, 3);  // an odd stage first, then the tap of gain 4
    const std::vector<double> dB = curve(fr->getFilterResponse(1));
    ASSERT_EQ(dB.size(), 30u);
    for (std::int32_t p = 0; p < 30; ++p) {
        // The skipped stage writes nothing, so the tap must still count as the first stage and
        // overwrite. Multiplying into the arrays instead would give the old curve raised by 6 dB,
        // not a flat 10 * log10(4).
        EXPECT_NEAR(dB[p], 10 * std::log10(4.0), 1e-12) << "point " << p;
        EXPECT_NEAR(fr->getRecord(1)->power[p], 4.0, 1e-12) << "point " << p;
    }
}

TEST_F(CFilterResponseTest, BandLevelsWeightTheResponseWhileFresh) {
    ASSERT_NO_FATAL_FAILURE(openWith());
    setRate(48000);
    fr->setGrid(10, 20, 20000);
    auto* levels = dynamic_cast<CLevelMeterListener*>(object("fr.levels"));
    ASSERT_NE(levels, nullptr);
    ASSERT_EQ(fr->listeners.count, 1);
    EXPECT_TRUE(fr->isRawData());
    CWindowSharedData* window = shared();
    ASSERT_NE(window, nullptr);
    // The window's time decides whether a level is fresh, and the tests set it by hand. The times
    // passed to onBandValue are a separate clock that only orders the levels.
    window->uiTime = 100.0;
    EXPECT_EQ(fr->getWeightedResponse(1), nullptr) << "never levelled: stale";

    levels->setBandCount(3, true);
    // Writes the listener's arrays directly and tells the calculator nothing; the weights change
    // at the next onBandValue.
    const auto band = [&](std::int32_t b, double level, bool live) {
        levels->bandLevel[b] = level;
        levels->bandLive[b] = live ? 1 : 0;
    };
    // With one spline in front, band b weights record b + 1, so bands 0, 1 and 2 belong to records
    // 1, 2 and 3.
    band(1, 0.25, true);
    band(2, 0.7, false);
    struct Case {
        double level;
        double dB;  // weighted value of filter 1 (power 4); NaN: the plain response
    };
    // The weight moves the amplitude between 1 and the filter's own: power 4 is amplitude 2, and
    // level 0.5 gives 1 + 0.5 * (2 - 1) = 1.5, or 3.52 dB. Levels of 0 and below give 0 dB. At
    // 0.99 and 1.7 the plain response is returned.
    const Case cases[] = {{0.5, 20 * std::log10(1.5)}, {0.0, 0.0}, {-0.5, 0.0}, {0.99, kNotANumber}, {1.7, kNotANumber}};
    double time = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        band(0, c.level, true);
        updates();
        fr->onBandValue(0, 0, time++);
        EXPECT_EQ(updates(), 1);
        const auto* weighted = fr->getWeightedResponse(1);
        ASSERT_NE(weighted, nullptr);
        if (std::isnan(c.dB)) {
            // The pointers are compared, so this checks that the filter's own list is handed out
            // and no weighted copy is made.
            EXPECT_EQ(weighted, fr->getFilterResponse(1));
        } else {
            ASSERT_EQ(weighted->count, 10);
            for (double x : *weighted) EXPECT_NEAR(x, c.dB, 1e-12);
        }
    }
    EXPECT_NEAR(3.5218251811136247, 20 * std::log10(1.5), 1e-15);
    // The calls above named band 0 alone, yet record 2 has the level of band 1: one notification
    // takes over the weights of the other bands as well.
    EXPECT_EQ(fr->getRecord(2)->weight, 0.25);
    EXPECT_EQ(fr->getRecord(3)->weight, 1.0) << "a band without fresh data";
    EXPECT_EQ(fr->getRecord(4)->weight, 1.0) << "beyond the listener's bands";

    // An older level changes nothing; an equal time is taken.
    band(0, 0.5, true);
    // After the loop time is 6 and the last level taken was stamped 5, so this call brings 4 and
    // is ignored, while the next brings 5 again and is accepted.
    fr->onBandValue(0, 0, time - 2);
    EXPECT_EQ(updates(), 0);
    // The weight is stored as it came, here 1.7. Limiting it happens when the curve is weighted.
    EXPECT_EQ(fr->getRecord(1)->weight, 1.7);
    fr->onBandValue(0, 0, time - 1);
    EXPECT_EQ(updates(), 1);
    EXPECT_EQ(fr->getRecord(1)->weight, 0.5);

    // Fresh until the inactive timeout has passed since the level came.
    window->uiTime = 100.5;
    // Exactly 0.5 has passed since the level came at 100.0, and that still counts as fresh; a
    // little more does not.
    EXPECT_NE(fr->getWeightedResponse(1), nullptr);
    window->uiTime = 100.5001;
    EXPECT_EQ(fr->getWeightedResponse(1), nullptr);

    // A reset listener gives full weight; a listener without bands only stamps.
    fr->onBandValue(0, -1, -1.0);
    EXPECT_EQ(updates(), 1);
    for (std::int32_t i = 1; i < fr->getFilterCount(); ++i) EXPECT_EQ(fr->getRecord(i)->weight, 1.0);
    levels->setBandCount(0, true);
    // Band 2 belongs to record 3. With no bands there is no weight to take over, so no update is
    // sent, but the record still gets the window's time and the level's time.
    fr->onBandValue(0, 2, time + 5);
    EXPECT_EQ(updates(), 0);
    EXPECT_EQ(fr->getRecord(3)->levelStamp, 100.5001);
    EXPECT_EQ(fr->getRecord(3)->lastLevelTime, time + 5);

    // Sets the weight to full and lets it go stale at the first step of the window's time: 0.01
    // later the response is null, although the timeout is 0.5.
    fr->resetFilterWeight(3);
    EXPECT_EQ(fr->getRecord(3)->weight, 1.0);
    EXPECT_NE(fr->getWeightedResponse(3), nullptr) << "fresh until the window's time moves on";
    window->uiTime += 0.01;
    EXPECT_EQ(fr->getWeightedResponse(3), nullptr);
    // Indices outside the records are ignored. The update count below also covers the valid reset
    // of filter 3, which sends no event either.
    fr->resetFilterWeight(-1);
    fr->resetFilterWeight(99);
    EXPECT_EQ(updates(), 0);
}

}  // namespace
}  // namespace qor
