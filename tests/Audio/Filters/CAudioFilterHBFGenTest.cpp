#include "Audio/Filters/CAudioFilterHBFGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "Audio/Filters/FilterTestSupport.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"
#include "Audio/ZOLMA/KernelTestSupport.h"

namespace qor {
namespace {

using test::CFilterDocument;
using test::CTestParams;


std::string document(const std::string& a, const std::string& b) {
    return "<document><audio:fltgen-hbf name=\"h\" a=\"" + a + "\" b=\"" + b + "\"/></document>";
}

// 0.5·(A(z²) + z^-1·B(z²)) with A, B cascades of (c + z^-2)/(1 + c·z^-2).
std::complex<long double> halfBandAt(const std::vector<double>& a, const std::vector<double>& b, long double w) {
    const std::complex<long double> z2 = std::polar(1.0L, -2 * w);
    auto branch = [&](const std::vector<double>& c) {
        std::complex<long double> h = 1;
        for (double v : c) h *= (static_cast<long double>(v) + z2) / (1.0L + static_cast<long double>(v) * z2);
        return h;
    };
    return 0.5L * (branch(a) + std::polar(1.0L, -w) * branch(b));
}

TEST(CAudioFilterHBFGen, CoefficientListsAreCheckedAtInit) {
    test::registerFilterCreators();
    const struct {
        std::string a, b;
        const char* message;
    } cases[] = {
        {",,,", "0.5", "Not enough 'a' coefficients defined."},
        {"", "0.5", "Not enough 'a' coefficients defined."},
        {"0.5", "", "Not enough 'b' coefficients defined."},
        {"0.1,0.2,0.3", "0.1,0.2", "Coefficient count should match in 'a' and 'b' coefficient lists."},
        {"1,2,3,4,5,6,7,8,9", "1,2,3,4,5,6,7,8,9", "At most 8 coefficients per list are supported."},
        {"1,2,3,4,5,6,7,8", "1,2,3,4,5,6,7,8", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(test::loadError(document(c.a, c.b)), c.message);
    }
}

TEST(CAudioFilterHBFGen, PiecesThatAreNoNumberCountAsZeroAndEmptyOnesAreDropped) {
    CFilterDocument doc;
    CError* error = doc.load(document(",0.25,,x,0.75", "0.5,0.125,1e-1"));
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    CBlockBufferArena context;
    CTestParams none;
    const auto program = test::generate(doc.gen("h"), none, 48000, &context);
    ASSERT_EQ(program->getStageCount(), 1);
    const CFilterStage* s = program->getStage(0);
    EXPECT_EQ(std::vector<double>(s->listA.begin(), s->listA.end()), (std::vector<double>{0.25, 0, 0.75}));
    EXPECT_EQ(std::vector<double>(s->listB.begin(), s->listB.end()), (std::vector<double>{0.5, 0.125, 0.1}));
    EXPECT_STREQ(s->kernelSet->process->name, "ZOLMA_flthbf6");
    EXPECT_EQ(s->kernelSet->stateBytes, 320);
}

// "latency" is what the program is late by; a negative one counts as none.
TEST(CAudioFilterHBFGen, TheStoredLatencyIsTheProgramsDelay) {
    const struct {
        const char* attr;
        std::int32_t latency;
    } cases[] = {{"", 0}, {" latency=\"5\"", 5}, {" latency=\"-3\"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attr);
        CFilterDocument doc;
        CError* error = doc.load(std::string("<document><audio:fltgen-hbf name=\"h\" a=\"0.1\" b=\"0.6\"") + c.attr +
                                 "/></document>");
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        CBlockBufferArena context;
        CTestParams none;
        const auto program = test::generate(doc.gen("h"), none, 48000, &context);
        EXPECT_EQ(program->latency, c.latency);
    }
}

// The kernels' response, measured with FFTW from the impulse response, is
// the analytic 0.5·(A(z²) + z^-1·B(z²)).
TEST(CAudioFilterHBFGen, MeasuredResponseIsTheAnalyticOne) {
    const std::vector<double> pool = {0.0798, 0.2643, 0.4833, 0.6829, 0.8317, 0.9257, 0.9730, 0.9938,
                                      0.0313, 0.1692, 0.3691, 0.5772, 0.7539, 0.8809, 0.9528, 0.9880};
    for (std::size_t k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        const std::vector<double> a(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(k));
        const std::vector<double> b(pool.begin() + 8, pool.begin() + 8 + static_cast<std::ptrdiff_t>(k));
        CFilterDocument doc;
        CError* error = doc.load(document(test::joinValues(a), test::joinValues(b)));
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        CBlockBufferArena context;
        CTestParams none;
        const auto program = test::generate(doc.gen("h"), none, 48000, &context);
        ASSERT_EQ(program->getStageCount(), 1);
        const std::string name = "ZOLMA_flthbf" + std::to_string(2 * k);
        EXPECT_EQ(program->getStage(0)->kernelSet->process->name, name);
        const std::vector<double> ir = test::impulseResponse(*program, 48000);
        std::int32_t size = 1 << 12;
        while (size < static_cast<std::int32_t>(ir.size())) size *= 2;
        const auto bins = test::spectrum(ir, size);
        double worst = 0;
        for (std::size_t i = 0; i < bins.size(); ++i) {
            const std::complex<double> h(halfBandAt(a, b, 2 * std::numbers::pi * static_cast<double>(i) / size));
            worst = std::max(worst, std::abs(bins[i] - h));
        }
        EXPECT_LT(worst, 1e-12);
    }
}

// Coefficient sets of the standard elliptic design meet the ripple and
// attenuation the design predicts, measured from the kernels' output.
TEST(CAudioFilterHBFGen, EllipticDesignsMeetTheirPredictedRippleAndAttenuation) {
    const struct {
        int n;
        double fp;
    } designs[] = {{2, 0.15}, {4, 0.2}, {6, 0.22}, {8, 0.2}, {8, 0.24}, {2, 0.05}};
    for (const auto& d : designs) {
        SCOPED_TRACE(std::to_string(d.n) + " coefficients, passband to " + std::to_string(d.fp));
        const test::CEllipticDesign e = test::ellipticHalfBand(d.n, d.fp);
        CFilterDocument doc;
        CError* error = doc.load(document(test::joinValues(e.a), test::joinValues(e.b)));
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        CTestParams none;
        CBlockBufferArena context;
        const auto running = test::generate(doc.gen("h"), none, 48000, &context);
        const std::vector<double> ir = test::impulseResponse(*running, 48000, 1e-15);
        const std::int32_t size = 1 << 16;
        const auto bins = test::spectrum(ir, size);
        double passMin = 0, stopMax = -400;
        for (std::size_t i = 0; i < bins.size(); ++i) {
            const double f = static_cast<double>(i) / size;
            const double db = 20 * std::log10(std::abs(bins[i]));
            if (f <= d.fp) passMin = std::min(passMin, db);
            if (f >= 0.5 - d.fp) stopMax = std::max(stopMax, db);
        }
        EXPECT_NEAR(stopMax, e.stopbandDb, 0.5);
        EXPECT_NEAR(passMin, -e.passbandRippleDb, 0.5);
        EXPECT_LT(e.stopbandDb, -20) << "a real design, not a flat one";
    }
}

}  // namespace
}  // namespace qor
