#include "UI/CFilterResponse.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Filters/CFilterStage.h"
#include "Core/CWorkerThreadPool.h"

namespace qor {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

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
    C num = 0;
    C den = 1;
    for (std::int32_t k = 0; k < stage.listA.count; ++k) num += C(stage.listA[k]) * std::polar(1.0L, -k * (long double)omega);
    for (std::int32_t k = 0; k < stage.listB.count; ++k)
        den += C(stage.listB[k]) * std::polar(1.0L, -(k + 1) * (long double)omega);
    return std::norm(num) / std::norm(den);
}

// Restores the online processor count after a test that set its own.
struct ProcessorCount {
    explicit ProcessorCount(std::int32_t n) { CFilterResponse::setProcessorCountOverride(n); }
    ~ProcessorCount() { CFilterResponse::setProcessorCountOverride(0); }
};

// Runs the chunks of an n-point job one at a time and lists the points each
// chunk wrote.
std::vector<std::vector<std::int32_t>> chunkPoints(std::int32_t n) {
    const double taps[] = {2.0};
    std::vector<double> power(n, kNaN), dB(n, kNaN);
    CFilterResponse::CFIRJob job;
    job.coefficients = taps;
    job.coefficientCount = 1;
    job.power = power.data();
    job.dB = dB.data();
    job.firstFrequency = 0.01;
    job.ratio = 1.01;
    job.pointCount = n;
    job.first = true;
    std::vector<std::vector<std::int32_t>> chunks;
    std::vector<bool> seen(n, false);
    while (CFilterResponse::runFIRChunk(job)) {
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
    const Case cases[] = {{100, 0, 0, 3}, {100, 7, 21, 25}, {100, 8, 25, 28}, {100, 31, 96, 100},
                          {10, 0, 0, 0},  {10, 2, 0, 0},    {10, 3, 0, 1},    {10, 31, 9, 10}};
    for (std::int32_t n : {100, 10}) {
        const auto chunks = chunkPoints(n);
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
    const std::pair<std::int32_t, std::int32_t> cases[] = {{1, 1}, {2, 1}, {3, 2}, {5, 2},  {6, 3},  {8, 3},
                                                           {16, 6}, {22, 9}, {64, 9}, {0, 1}, {-4, 1}};
    for (const auto& [processors, threads] : cases) {
        EXPECT_EQ(CFilterResponse::firThreadCount(processors), threads) << processors << " processors";
    }
    ProcessorCount seam(16);
    EXPECT_EQ(CFilterResponse::getProcessorCount(), 16);
}

TEST(CFilterResponseStage, DirectFormMatchesTheTapSum) {
    const std::vector<std::vector<double>> tapLists = {
        {0.75}, {0.5, -0.25}, {0.3, 0.2, -0.7}, {1.0, -2.0, 1.5, 0.25},
        {0.1, -0.2, 0.3, -0.4, 0.5, 0.6, -0.7, 0.8, -0.9, 1.0, 0.05, -0.15, 0.25, -0.35, 0.45, -0.55, 0.65,
         -0.75, 0.85, -0.95, 0.12, 0.22, 0.32, 0.42, 0.52, 0.62, 0.72, 0.82, 0.92, -0.12, -0.22, -0.32, 0.33}};
    constexpr std::int32_t n = 64;
    const double omega0 = 0.002;
    const double ratio = std::exp(std::log(3.1 / omega0) / (n - 1));
    for (const auto& taps : tapLists) {
        SCOPED_TRACE(std::to_string(taps.size()) + " taps");
        TestStage t({}, {});
        for (double x : taps) t.stage.listA.append(x);
        std::vector<double> power(n, kNaN), dB(n, kNaN);
        CFilterResponse::addStageResponse(nullptr, t.stage, power.data(), dB.data(), n, true, omega0, ratio);
        for (std::int32_t p = 0; p < n; ++p) {
            const double omega = omega0 * std::pow(ratio, p);
            const double expected = static_cast<double>(referencePower(t.stage, omega));
            EXPECT_NEAR(power[p], expected, 1e-9 * std::max(expected, 1e-3)) << "point " << p;
            EXPECT_NEAR(dB[p], 10.0 * std::log10(power[p]), 1e-9) << "point " << p;
            if (taps.size() == 1) {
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
    const double omega0 = 2 * M_PI * 20 / 48000;
    const double ratio = std::exp(std::log(1000.0) / (n - 1));
    CFilterResponse calc;
    std::vector<double> power(n, kNaN), dB(n, kNaN);
    CFilterResponse::addStageResponse(&calc, biquad.stage, power.data(), dB.data(), n, true, omega0, ratio);
    const std::vector<double> biquadPower = power;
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
        for (std::int32_t n : {1, 40}) {
            std::vector<double> power(n, kNaN), dB(n, kNaN);
            CFilterResponse::addStageResponse(nullptr, t.stage, power.data(), dB.data(), n, true, 0.01, 1.05);
            for (std::int32_t p = 0; p < n; ++p) {
                EXPECT_EQ(power[p], 1e-200);
                EXPECT_NEAR(dB[p], -2000.0, 1e-9);
            }
        }
    }
}

TEST(CFilterResponseStage, OtherStageShapesAndEmptyGridsWriteNothing) {
    const TestStage skipped[] = {TestStage({1, 2, 3}, {0.5}), TestStage({1, 2, 3, 4}, {0.1, 0.2, 0.3}),
                                 TestStage({1, 2}, {0.1, 0.2}), TestStage({1}, {0.5}), TestStage({}, {0.5})};
    CFilterResponse calc;
    for (const TestStage& t : skipped) {
        std::vector<double> power(8, 7.0), dB(8, 7.0);
        CFilterResponse::addStageResponse(&calc, t.stage, power.data(), dB.data(), 8, true, 0.01, 1.5);
        EXPECT_EQ(power, std::vector<double>(8, 7.0)) << t.stage.listB.count << " " << t.stage.listA.count;
        EXPECT_EQ(dB, std::vector<double>(8, 7.0));
    }
    EXPECT_EQ(calc.getTrigTable().pointCount, 0) << "skipped stages need no table";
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
    const auto& table = calc.getTrigTable();
    ASSERT_EQ(table.pointCount, n);
    EXPECT_EQ(table.firstFrequency, 0.003);
    EXPECT_EQ(table.ratio, 1.1);
    const double lastCos = table.cosW.data[n - 1];
    EXPECT_DOUBLE_EQ(lastCos, std::cos(0.003 * std::pow(1.1, n - 1)));
    EXPECT_DOUBLE_EQ(table.sin2W.data[n - 1], std::sin(2 * 0.003 * std::pow(1.1, n - 1)));

    double one = 0.0, oneDb = 0.0;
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
    for (std::int32_t k = 0; k < 33; ++k) taps.push_back(std::sin(0.7 * k + 0.3));
    TestStage fir({}, {});
    for (double x : taps) fir.stage.listA.append(x);
    TestStage gain({2.0}, {});

    std::vector<double> aloneP, aloneDb;
    for (std::int32_t processors : {1, 3, 8, 22}) {
        SCOPED_TRACE(std::to_string(processors) + " processors");
        ProcessorCount seam(processors);
        CWorkerThreadPool::releaseIdleThreads();
        for (std::int32_t n : {1000, 10}) {
            std::vector<double> power(n, 1.0), dB(n, 0.0);
            CFilterResponse::addStageResponse(nullptr, gain.stage, power.data(), dB.data(), n, false, 0.001, 1.003);
            for (std::int32_t p = 0; p < n; ++p) {
                ASSERT_EQ(power[p], 4.0) << "point " << p;
                ASSERT_NEAR(dB[p], 6.020599913279624, 1e-12) << "point " << p;
            }
        }
        EXPECT_EQ(CWorkerThreadPool::getIdleThreadCount(), CFilterResponse::firThreadCount(processors) - 1)
            << "the workers went back to the idle list";

        std::vector<double> power(1000), dB(1000);
        CFilterResponse::addStageResponse(nullptr, fir.stage, power.data(), dB.data(), 1000, true, 0.001, 1.003);
        if (aloneP.empty()) {
            aloneP = power;
            aloneDb = dB;
        } else {
            EXPECT_EQ(power, aloneP);
            EXPECT_EQ(dB, aloneDb);
        }
    }
}

}  // namespace
}  // namespace qor
