/*
 * Exercises the shared pool of FFT plans: what a request gets after a release, which orders are
 * refused, and whether two threads can draw from it at once. Tests that transform call
 * test::initFftDispatch() first, then take plans with acquireFFTPlan and hand them back with
 * releaseFFTPlan. A plan counts as usable when transformsCorrectly gets the known spectrum of a
 * shifted impulse out of it.
 */
#include "Audio/CFFTPlan.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/ConvolutionTestSupport.h"
#include "Core/Application.h"
#include "fft/fft.h"

namespace qor {
namespace {

// A transform of an impulse at sample 1 through the plan: bin k is
// e^(−2πik/N), so the packed output has DC 1, Nyquist −1.
bool transformsCorrectly(CFFTPlan& plan) {
    std::vector<double> data(static_cast<std::size_t>(plan.size), 0.0);
    data[1] = 1.0;
    (void)fftForward(data.data(), data.data(), plan.spec, plan.work);
    // Slots 2 and 3, checked below, are the real and imaginary parts of bin 1; N = 512 gives an
    // angle of −2π/512.
    if (std::fabs(data[0] - 1.0) > 1e-12 || std::fabs(data[1] + 1.0) > 1e-12) return false;
    const double angle = -2.0 * M_PI / plan.size;
    return std::fabs(data[2] - std::cos(angle)) < 1e-12 && std::fabs(data[3] - std::sin(angle)) < 1e-12;
}

TEST(CFFTPlan, AReleasedPlanServesTheNextRequestOfItsOrder) {
    test::initFftDispatch();
    CFFTPlan* first = acquireFFTPlan(9);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->order, 9);
    EXPECT_EQ(first->size, 512);
    EXPECT_EQ(first->invSize, 1.0 / 512);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first->work) % 64, 0u);
    EXPECT_TRUE(transformsCorrectly(*first));

    // The first plan is still held, so the pool must supply a different one; two holders would
    // otherwise share one work buffer.
    CFFTPlan* second = acquireFFTPlan(9);
    EXPECT_NE(second, first);
    releaseFFTPlan(first);
    // Unload must be able to free what now waits in the pool.
    EXPECT_NE(getFFTPlanPool().freeList, nullptr);
    CFFTPlan* other = acquireFFTPlan(10);  // another order is not served from this list
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->order, 10);
    releaseFFTPlan(other);
    CFFTPlan* again = acquireFFTPlan(9);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(transformsCorrectly(*again));
    releaseFFTPlan(again);
    releaseFFTPlan(second);
    releaseFFTPlan(nullptr);
}

TEST(CFFTPlan, OrdersOutsideThePoolGiveNoPlan) {
    EXPECT_EQ(acquireFFTPlan(-1), nullptr);
    EXPECT_EQ(acquireFFTPlan(31), nullptr);
}

TEST(CFFTPlan, ConcurrentThreadsShareThePoolOverMixedOrders) {
    test::initFftDispatch();
    std::atomic<int> failures{0};
    auto worker = [&](int offset) {
        for (int round = 0; round < 200; ++round) {
            // Orders run from 5 to 12. As 3 and 8 share no factor, eight rounds visit each order
            // once: offset 0 goes 5, 8, 11, 6 and so on.
            const int order = 5 + (round * 3 + offset) % 8;
            CFFTPlan* plan = acquireFFTPlan(order);
            if (!plan || plan->order != order || !transformsCorrectly(*plan)) ++failures;
            if (plan) releaseFFTPlan(plan);
        }
    };
    std::thread a(worker, 0);
    std::thread b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace qor
