/*
 * Compares each vector kernel in a table with a one-element scalar formula for the same operation.
 * The main test fills one block of memory, runs the kernel on it through a ZOLMAKernelCall,
 * applies the formula element by element to a copy, and compares the bytes of both blocks. Output
 * and inputs are offsets into that single block, so overlapping arrays are covered along with
 * separate ones. Two smaller tests cover counts that are not positive when read as signed, and
 * what clip and absolute value make of NaN and negative zero.
 */
#include "Audio/ZOLMA/ZOLMAVectorKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qor {
namespace {

// One element of an operation, read element by element from the memory the
// call sees (so overlapping arrays read what earlier elements wrote).
using CElement = double (*)(const double* out, const double* const* a, std::int32_t i, double s);

// A kernel and its definition, side by side. The kernel gets everything through a ZOLMAKernelCall,
// while element returns the value for one index i; both see the same scalar s, which the kernel
// finds in the call's sampleRate field.
struct COperation {
    const char* name;
    ZOLMAKernelFn kernel;
    int inputs;  // arrays a1.. that the operation reads
    CElement element;
};

// The operand order matters: whenever the comparison is false the result is b. So mx(NaN, 1) is 1
// but mx(1, NaN) is NaN, and mx(0.0, -0.0) is -0.0. The nested calls in the table therefore fix a
// left-to-right order that the kernels must match bit for bit.
double mx(double a, double b) { return a > b ? a : b; }
// Returns b on a false comparison, like mx. The clip row relies on it: for a NaN input mn(NaN, s)
// gives s, and mx(s, -s) then leaves s.
double mn(double a, double b) { return a < b ? a : b; }

// clang-format off
const COperation kOperations[] = {
    {"copy", ZOLMA_veccopy, 1, [](const double*, const double* const* a, std::int32_t i, double) { return a[0][i]; }},
    {"add scalar", ZOLMA_vecadds, 1, [](const double*, const double* const* a, std::int32_t i, double s) { return a[0][i] + s; }},
    {"add first value, in place", ZOLMA_vecadd1i, 1, [](const double* o, const double* const* a, std::int32_t i, double) { return o[i] + a[0][0]; }},
    {"add 2", ZOLMA_vecadd2, 2, [](const double*, const double* const* a, std::int32_t i, double) { return a[0][i] + a[1][i]; }},
    {"accumulate, in place", ZOLMA_vecacci, 1, [](const double* o, const double* const* a, std::int32_t i, double) { return o[i] + a[0][i]; }},
    {"add 3", ZOLMA_vecadd3, 3, [](const double*, const double* const* a, std::int32_t i, double) { return a[0][i] + a[1][i] + a[2][i]; }},
    {"add 4", ZOLMA_vecadd4, 4, [](const double*, const double* const* a, std::int32_t i, double) { return a[0][i] + a[1][i] + a[2][i] + a[3][i]; }},
    {"scale and add", ZOLMA_vecmuladds, 2, [](const double*, const double* const* a, std::int32_t i, double s) { return a[0][i] * s + a[1][i]; }},
    {"scaled accumulate, in place", ZOLMA_vecaccsi, 1, [](const double* o, const double* const* a, std::int32_t i, double s) { return o[i] + a[0][i] * s; }},
    {"subtract", ZOLMA_vecsub, 2, [](const double*, const double* const* a, std::int32_t i, double) { return a[0][i] - a[1][i]; }},
    {"maximum of 2", ZOLMA_vecmax2, 2, [](const double*, const double* const* a, std::int32_t i, double) { return mx(a[0][i], a[1][i]); }},
    {"maximum, in place", ZOLMA_vecmaxi, 1, [](const double* o, const double* const* a, std::int32_t i, double) { return mx(o[i], a[0][i]); }},
    {"maximum of 3", ZOLMA_vecmax3, 3, [](const double*, const double* const* a, std::int32_t i, double) { return mx(mx(a[0][i], a[1][i]), a[2][i]); }},
    {"maximum of 4", ZOLMA_vecmax4, 4, [](const double*, const double* const* a, std::int32_t i, double) { return mx(mx(mx(a[0][i], a[1][i]), a[2][i]), a[3][i]); }},
    {"minimum of 2", ZOLMA_vecmin2, 2, [](const double*, const double* const* a, std::int32_t i, double) { return mn(a[0][i], a[1][i]); }},
    {"minimum of 3", ZOLMA_vecmin3, 3, [](const double*, const double* const* a, std::int32_t i, double) { return mn(mn(a[0][i], a[1][i]), a[2][i]); }},
    {"minimum of 4", ZOLMA_vecmin4, 4, [](const double*, const double* const* a, std::int32_t i, double) { return mn(mn(mn(a[0][i], a[1][i]), a[2][i]), a[3][i]); }},
    {"blend by scalar", ZOLMA_vecblends, 2, [](const double*, const double* const* a, std::int32_t i, double s) { return (a[0][i] - a[1][i]) * s + a[1][i]; }},
    {"mix with two gains", ZOLMA_vecmixg, 3, [](const double*, const double* const* a, std::int32_t i, double) { return a[0][i] * a[2][0] + a[1][i] * a[2][1]; }},
    {"blend by array", ZOLMA_vecblend, 3, [](const double*, const double* const* a, std::int32_t i, double) { return (a[0][i] - a[1][i]) * a[2][i] + a[1][i]; }},
    {"blend by array, scaled", ZOLMA_vecblendscale, 3, [](const double*, const double* const* a, std::int32_t i, double s) { return ((a[0][i] - a[1][i]) * a[2][i] + a[1][i]) * s; }},
    {"sum of 2, scaled", ZOLMA_vecsum2s, 2, [](const double*, const double* const* a, std::int32_t i, double s) { return (a[0][i] + a[1][i]) * s; }},
    {"sum of 3, scaled", ZOLMA_vecsum3s, 3, [](const double*, const double* const* a, std::int32_t i, double s) { return (a[0][i] + a[1][i] + a[2][i]) * s; }},
    {"scale", ZOLMA_vecscale, 1, [](const double*, const double* const* a, std::int32_t i, double s) { return a[0][i] * s; }},
    {"scale, in place", ZOLMA_vecscalei, 0, [](const double* o, const double* const*, std::int32_t i, double s) { return o[i] * s; }},
    {"multiply", ZOLMA_vecmul, 2, [](const double*, const double* const* a, std::int32_t i, double) { return a[0][i] * a[1][i]; }},
    {"multiply, in place", ZOLMA_vecmuli, 1, [](const double* o, const double* const* a, std::int32_t i, double) { return o[i] * a[0][i]; }},
    {"multiply-accumulate, in place", ZOLMA_vecmaci, 2, [](const double* o, const double* const* a, std::int32_t i, double) { return o[i] + a[0][i] * a[1][i]; }},
    {"divide", ZOLMA_vecdiv, 2, [](const double*, const double* const* a, std::int32_t i, double) { return a[0][i] / a[1][i]; }},
    {"absolute value", ZOLMA_vecabs, 1, [](const double*, const double* const* a, std::int32_t i, double) { return std::copysign(a[0][i], 1.0); }},
    {"square root", ZOLMA_vecsqrt, 1, [](const double*, const double* const* a, std::int32_t i, double) { return std::sqrt(a[0][i]); }},
    {"zero", ZOLMA_veczero, 0, [](const double*, const double* const*, std::int32_t, double) { return 0.0; }},
    {"fill with scalar", ZOLMA_vecfills, 0, [](const double*, const double* const*, std::int32_t, double s) { return s; }},
    {"fill with first value", ZOLMA_vecfill1, 1, [](const double*, const double* const* a, std::int32_t, double) { return a[0][0]; }},
    {"clip", ZOLMA_vecclip, 1, [](const double*, const double* const* a, std::int32_t i, double s) { return mx(mn(a[0][i], s), -s); }},
};
// clang-format on

// Where the output and the inputs sit in one block of memory (in elements).
struct CLayout {
    const char* name;
    std::int32_t out;
    // The bases lie 48 apart and the largest count used is 40, so the inputs do not overlap one
    // another; only the output is moved onto them. The last input ends before 192 + 40 = 232,
    // inside the 260 elements of the block.
    std::int32_t in[4];
};

// With the output one after a1, each write lands on the element of a1 that is read next, so a
// plain copy spreads a1[0] over the whole output. One before a1, the writes only hit elements
// already read. With the output on a3, the gains of the two-gain mix are overwritten by the first
// two results, and later elements must use the new values.
const CLayout kLayouts[] = {
    {"separate", 0, {48, 96, 144, 192}},
    {"output one after a1", 49, {48, 96, 144, 192}},
    {"output one before a1", 47, {48, 96, 144, 192}},
    {"output on a1", 48, {48, 96, 144, 192}},
    {"output three after a1 (24 bytes)", 51, {48, 96, 144, 192}},
    {"output four after a1 (32 bytes)", 52, {48, 96, 144, 192}},
    {"output four before a2 (32 bytes)", 92, {48, 96, 144, 192}},
    {"output on a3", 144, {48, 96, 144, 192}},
};

// The same seed gives the same block. Seen from the bases in kLayouts, index 50 is a1[2], 99 is
// a2[3] and 100 is a2[4], while 53 and 101 put -0.0 at element 5 of both a1 and a2, so their sum
// must keep its negative sign.
std::vector<double> memoryBlock(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-4.0, 4.0);
    std::vector<double> m(260);
    for (double& v : m) v = uniform(random);
    // Values whose handling differs between careless implementations.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i : {3u, 50u, 99u, 150u, 197u}) m[i] = nan;
    for (std::size_t i : {5u, 53u, 101u}) m[i] = -0.0;
    m[7] = std::numeric_limits<double>::infinity();
    m[100] = -std::numeric_limits<double>::infinity();
    return m;
}

// Compares bytes, not values: NaN matches an identical NaN, and -0.0 differs from 0.0, neither of
// which holds for the == operator. The length comes from a alone, so b must be at least as long.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Every operation, every layout, counts around the four-element step: the
// kernel leaves memory exactly as the element-by-element definition does.
TEST(ZOLMAVector, EveryOperationMatchesItsElementByElementDefinition) {
    // Counts below four, exact multiples of four (4, 8, 40) and counts that leave one or three
    // elements over (5, 7, 13).
    const std::int32_t counts[] = {1, 2, 3, 4, 5, 7, 8, 13, 40};
    for (const COperation& op : kOperations) {
        for (const CLayout& layout : kLayouts) {
            for (std::int32_t n : counts) {
                SCOPED_TRACE(std::string(op.name) + ", " + layout.name + ", count " + std::to_string(n));
                std::vector<double> got = memoryBlock(static_cast<std::uint32_t>(n));
                // Copied before the kernel runs. Since the whole block is compared afterwards, a
                // kernel that writes before its output or past its last element fails as well.
                std::vector<double> want = got;
                const double s = 0.75;
                ZOLMAKernelCall call{};
                call.count = static_cast<std::uint32_t>(n);
                call.sampleRate = s;
                call.args[0] = got.data() + layout.out;
                // All four input pointers are set for every operation, also for those that read
                // fewer arrays.
                for (int k = 0; k < 4; ++k) call.args[k + 1] = got.data() + layout.in[k];
                op.kernel(&call);

                double* out = want.data() + layout.out;
                const double* a[4];
                for (int k = 0; k < 4; ++k) a[k] = want.data() + layout.in[k];
                // Must run upwards and read from want itself: in the overlapping layouts a later
                // element depends on what an earlier one stored.
                for (std::int32_t i = 0; i < n; ++i) out[i] = op.element(out, a, i, s);
                ASSERT_TRUE(sameBits(got, want));
            }
        }
    }
}

TEST(ZOLMAVector, CountsOfZeroOrLessLeaveTheOutputAlone) {
    for (const COperation& op : kOperations) {
        // Read as a signed 32-bit number, 0xffffffff is -1 and 0x80000000 is the lowest value. A
        // kernel that took them as unsigned would run far beyond the 260 elements.
        for (std::uint32_t count : {0u, 0xffffffffu, 0x80000000u}) {
            SCOPED_TRACE(std::string(op.name) + " " + std::to_string(count));
            std::vector<double> memory = memoryBlock(1);
            const std::vector<double> before = memory;
            ZOLMAKernelCall call{};
            call.count = count;
            call.sampleRate = 2.0;
            call.args[0] = memory.data();
            for (int k = 0; k < 4; ++k) call.args[k + 1] = memory.data() + 48 * (k + 1);
            op.kernel(&call);
            EXPECT_TRUE(sameBits(memory, before));
        }
    }
}

TEST(ZOLMAVector, ClipAbsoluteValueAndNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With s = 1 the formula takes 2 to 1, -3 to -1 and 7 to 1, and leaves 0.5 alone. The vector
    // comparison below uses ==, which cannot tell -0.0 from 0.0, so the sign of zero is looked at
    // separately for the absolute value.
    std::vector<double> in = {2, -3, 0.5, nan, -0.0, 1, -1, 7};
    std::vector<double> out(in.size());
    ZOLMAKernelCall call{};
    call.count = static_cast<std::uint32_t>(in.size());
    call.sampleRate = 1.0;
    call.args[0] = out.data();
    call.args[1] = in.data();
    ZOLMA_vecclip(&call);
    EXPECT_EQ(out, (std::vector<double>{1, -1, 0.5, 1, -0.0, 1, -1, 1})) << "NaN clips to s";
    // Reuses the call: the input is a separate array that clip left as it was, so index 3 is still
    // NaN and index 4 still -0.0.
    ZOLMA_vecabs(&call);
    EXPECT_EQ(out[1], 3.0);
    // A NaN equals nothing, itself included, hence isnan. Its sign bit must be clear too, as
    // copysign with 1.0 gives in the table's definition.
    EXPECT_TRUE(std::isnan(out[3]) && !std::signbit(out[3]));
    EXPECT_FALSE(std::signbit(out[4])) << "the sign bit of -0 is cleared";
}

}  // namespace
}  // namespace qor
