/*
 * Checks a table of four-point interpolation weights and the curve sampler that reads it. init()
 * builds one row of weights per sub-step, and interpolate() then walks the segments between the
 * given points and writes values onto a grid that spans x from 0 to 1. Positions the curve doesn't
 * reach take a fill value, and a decimation above 1 averages neighbouring positions into fewer
 * outputs. Nearly all sampling goes through sample(), so init() has to run on the table before it.
 */
#include "Audio/CInterpTable.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qor {
namespace {

using Values = std::vector<double>;

// The weights apply, in order, to the point before the segment, its start, its end and the point
// after it.
Values row(const CInterpTable& table, std::int32_t r) { return Values(table.getRow(r), table.getRow(r) + 4); }

Values sample(const CInterpTable& table, const Values& x, const Values& y, std::int32_t count, double fill,
              std::int32_t decimation = 1) {
    // The marker −99 differs from each fill value used here, so an entry that interpolate() left
    // alone can be told from one it filled.
    Values out(static_cast<std::size_t>(count), -99.0);
    table.interpolate(x.data(), y.data(), static_cast<std::int32_t>(x.size()), out.data(), count, fill, decimation);
    return out;
}

void expectEntriesNear(const Values& got, const Values& expected, double tolerance = 1e-12) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << "entry " << i;
}

TEST(CInterpTable, RowsHoldTheWeightsOfEachFraction) {
    // Row r stands for t = (r + 1) / steps: with 4 steps row 0 is t = 0.25, and the last row falls
    // on the end point. The start point, t = 0, has no row.
    CInterpTable linear;
    linear.init(4, true, 0.5);
    ASSERT_EQ(linear.getSteps(), 4);
    EXPECT_EQ(row(linear, 0), (Values{0, 0.75, 0.25, 0}));
    EXPECT_EQ(row(linear, 1), (Values{0, 0.5, 0.5, 0}));
    EXPECT_EQ(row(linear, 2), (Values{0, 0.25, 0.75, 0}));
    EXPECT_EQ(row(linear, 3), (Values{0, 0, 1, 0}));

    CInterpTable cubic;
    cubic.init(4, false, 0.5);
    // Halfway, the cubic takes 9/16 of each inner point and −1/16 of each outer one; the weights
    // still add up to 1.
    EXPECT_EQ(row(cubic, 1), (Values{-0.0625, 0.5625, 0.5625, -0.0625}));
    EXPECT_EQ(row(cubic, 3), (Values{0, 0, 1, 0}));
    // Rebuilding replaces the table.
    cubic.init(2, true, 1.0);
    EXPECT_EQ(cubic.getSteps(), 2);
    EXPECT_EQ(row(cubic, 0), (Values{0, 0.5, 0.5, 0}));
}

TEST(CInterpTable, StraightLineLandsOnEveryGridPositionIncludingTheLastPoint) {
    CInterpTable table;
    table.init(16, true, 0.5);
    Values expected;
    // The rows hold sixteenths only, so no single row yields 0.1. The sampler has to interpolate
    // between sub-steps to meet these values.
    for (int k = 0; k <= 10; ++k) expected.push_back(k / 10.0);
    expectEntriesNear(sample(table, {0, 1}, {0, 1}, 11, -5.0), expected);
}

TEST(CInterpTable, PositionsNoSegmentReachesTakeTheFillValue) {
    CInterpTable table;
    table.init(16, true, 0.5);
    // The curve ends at x = 0.5, which is position 5 of 0 to 10 and still gets its value;
    // positions 6 to 10 lie past it.
    expectEntriesNear(sample(table, {0, 0.5}, {0, 1}, 11, -5.0), {0, 0.2, 0.4, 0.6, 0.8, 1, -5, -5, -5, -5, -5});
    // An empty table samples no segment.
    CInterpTable empty;
    empty.init(0, true, 0.5);
    expectEntriesNear(sample(empty, {0, 1}, {0, 1}, 4, -5.0), {-5, -5, -5, -5});
}

TEST(CInterpTable, SubStepsOnOneGridPositionKeepTheFirstValue) {
    // A steep segment whose sub-steps all round to position 0: that position
    // takes the first sub-step's value (t = 3/16), not the start point's.
    CInterpTable table;
    table.init(16, true, 0.5);
    // With ten intervals, x = 0.01 is only a tenth of a grid position.
    const Values out = sample(table, {0, 0.01}, {0, 1}, 11, -5.0);
    EXPECT_DOUBLE_EQ(out[0], 0.1875);
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(out[k], -5.0) << k;
}

TEST(CInterpTable, CubicCurvePassesThroughItsPoints) {
    CInterpTable table;
    table.init(64, false, 0.5);
    const Values out = sample(table, {0, 0.5, 1}, {0, 1, 0}, 65, -5.0);
    EXPECT_NEAR(out[0], 0.0, 1e-12);
    EXPECT_NEAR(out[32], 1.0, 1e-12);
    EXPECT_NEAR(out[64], 0.0, 1e-12);
    // Strict rise to the peak at position 32 and the mirrored fall: k = 1 compares out[1] with
    // out[0], and out[63] with out[64].
    for (int k = 1; k <= 32; ++k) {
        EXPECT_GT(out[k], out[k - 1]) << k;
        EXPECT_GT(out[64 - k], out[65 - k]) << k;
    }
}

TEST(CInterpTable, FewerThanTwoPointsGiveAConstant) {
    CInterpTable table;
    table.init(16, false, 0.5);
    // A single point gives its y everywhere and no points give 0; the fill value −5 is used in
    // neither case. Decimation still sets the number of outputs, (count − 1) / decimation + 1, so
    // 5 positions by 2 write 3 entries.
    struct {
        const char* name;
        Values x, y;
        std::int32_t decimation;
        Values expected;  // entries past the outputs stay as they were (-99)
    } cases[] = {
        {"one point", {0.3}, {0.7}, 1, {0.7, 0.7, 0.7, 0.7, 0.7}},
        {"no points", {}, {}, 1, {0, 0, 0, 0, 0}},
        {"one point, decimated", {0.3}, {0.7}, 2, {0.7, 0.7, 0.7, -99, -99}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(sample(table, k.x, k.y, 5, -5.0, k.decimation), k.expected);
    }
}

TEST(CInterpTable, DecimationAveragesGroupsWithHalfGroupsAtTheEnds) {
    CInterpTable table;
    table.init(16, true, 0.5);
    // For 10 by 3 the positions hold k/9. The first output is (2·o0 + o1)/3 = 1/27, the second the
    // mean of o2 to o4 = 9/27, and the last (o8 + 2·o9)/3 = 26/27.
    struct {
        std::int32_t count;
        std::int32_t decimation;
        Values expected;  // of the line y = x on count positions
    } cases[] = {
        // out[0] = o0, then (o1 + o2)/2, (o3 + o4)/2, (o5 + o6)/2, out[4] = o8.
        {9, 2, {0, 3.0 / 16, 7.0 / 16, 11.0 / 16, 1}},
        {10, 3, {1.0 / 27, 9.0 / 27, 18.0 / 27, 26.0 / 27}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.count) + " by " + std::to_string(k.decimation));
        Values out = sample(table, {0, 1}, {0, 1}, k.count, -5.0, k.decimation);
        out.resize(k.expected.size());
        expectEntriesNear(out, k.expected);
    }
}

TEST(CInterpTable, DecimationOfAShortGridStaysInside) {
    // Two positions averaged by 8: the half groups reach past both ends, and
    // every read falls back onto the grid.
    CInterpTable table;
    table.init(16, true, 0.5);
    // Both points have y = 2, so averaging grid values can give nothing but 2, whatever their
    // weights; a value read from elsewhere would show.
    const Values out = sample(table, {0, 1}, {2, 2}, 2, -5.0, 8);
    EXPECT_DOUBLE_EQ(out[0], 2.0);
}

}  // namespace
}  // namespace qor
