#include "UI/CLevelMeterListenerOwner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Core/CApplication.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CString.h"

namespace qor {
namespace {

TEST(CLevelMeterListenerOwner, CombinesLinearValuesByEachMode) {
    const double values[] = {0.5, 0.25};
    struct Case {
        const char* mode;
        double result;
    };
    const Case cases[] = {
        {"sum", 0.75}, {"max", 0.5}, {"min", 0.25}, {"avg", 0.375}, {"rms", 0.39528470752104744},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::int32_t mode = CLevelMeterListenerOwner::parseComboMode(c.mode);
        ASSERT_GE(mode, 0);
        double result = -1.0;
        ASSERT_TRUE(CLevelMeterListenerOwner::combine(mode, values, 2, result));
        EXPECT_NEAR(result, c.result, 1e-15);
        double untouched = 7.0;
        EXPECT_FALSE(CLevelMeterListenerOwner::combine(mode, values, 0, untouched)) << "nothing to combine";
        EXPECT_EQ(untouched, 7.0);
    }
}

TEST(CLevelMeterListenerOwner, ExtremesStartFarOffAndUnknownModesGiveZero) {
    const double huge[] = {2e15};
    const double tiny[] = {-2e15};
    double r = 0.0;
    ASSERT_TRUE(CLevelMeterListenerOwner::combine(CLevelMeterListenerOwner::kComboMax, tiny, 1, r));
    EXPECT_EQ(r, -1e15) << "max starts at -1e15 and only a greater value replaces it";
    ASSERT_TRUE(CLevelMeterListenerOwner::combine(CLevelMeterListenerOwner::kComboMin, huge, 1, r));
    EXPECT_EQ(r, 1e15);
    ASSERT_TRUE(CLevelMeterListenerOwner::combine(7, huge, 1, r));
    EXPECT_EQ(r, 0.0);
}

using Running = CLevelMeterListenerOwner::Running;

void startRunning(Running& running, std::int32_t mode, const std::vector<double>& values) {
    running.begin(mode);
    for (double v : values) running.add(v);
}

// Level-like values over 200 dB, with sudden drops and rises, so that running
// sums meet cancellation; a refusal is answered as the listener and the
// meter do, by combining anew.
TEST(CLevelMeterListenerOwner, RunningCombinationsStayWithFreshOnesAcrossWideSwings) {
    using O = CLevelMeterListenerOwner;
    for (std::int32_t mode : {O::kComboSum, O::kComboMax, O::kComboMin, O::kComboAvg, O::kComboRms}) {
        SCOPED_TRACE(mode);
        std::mt19937 random(11);
        std::uniform_real_distribution<double> exponent(-8.0, 2.0);
        std::uniform_int_distribution<int> pick(0, 15);
        std::vector<double> values(16);
        for (double& v : values) v = std::pow(10.0, exponent(random));
        Running running;
        startRunning(running, mode, values);
        std::int32_t refused = 0;
        double worst = 0.0;
        const std::int32_t steps = 4000;
        for (std::int32_t step = 0; step < steps; ++step) {
            const int i = pick(random);
            const double after = step % 97 == 0 ? 0.0 : std::pow(10.0, exponent(random));
            if (!running.replace(values[i], after)) {
                ++refused;
                values[i] = after;
                startRunning(running, mode, values);
            } else {
                values[i] = after;
            }
            double expected = 0.0;
            double got = 0.0;
            ASSERT_TRUE(O::combine(mode, values.data(), 16, expected));
            ASSERT_TRUE(running.result(got));
            if (mode == O::kComboMax || mode == O::kComboMin) {
                ASSERT_EQ(got, expected) << "step " << step;
            } else {
                const double error = std::fabs(got - expected) / expected;
                if (error > worst) worst = error;
            }
        }
        EXPECT_LE(worst, 1e-9);
        EXPECT_LT(refused, steps / 4) << "most changes are followed";
    }
}

TEST(CLevelMeterListenerOwner, RunningCombinationsRefuseWhatTheyCannotFollow) {
    using O = CLevelMeterListenerOwner;
    const double inf = INFINITY;
    struct Case {
        const char* label;
        std::int32_t mode;
        std::vector<double> values;
        double before;
        double after;
        bool followed;
        double result;  // when followed
    };
    const Case cases[] = {
        {"max: another value rises above", O::kComboMax, {0.5, 0.25}, 0.25, 0.75, true, 0.75},
        {"max: a value below it moves", O::kComboMax, {0.5, 0.25}, 0.25, 0.125, true, 0.5},
        {"max: the largest falls", O::kComboMax, {0.5, 0.25}, 0.5, 0.375, false, 0.0},
        {"max: a tie with it falls", O::kComboMax, {0.5, 0.5}, 0.5, 0.375, false, 0.0},
        {"min: the smallest rises", O::kComboMin, {0.5, 0.25}, 0.25, 0.375, false, 0.0},
        {"min: another falls below it", O::kComboMin, {0.5, 0.25}, 0.5, 0.125, true, 0.125},
        {"sum: a plain change", O::kComboSum, {0.5, 0.25}, 0.25, 0.125, true, 0.625},
        {"rms: a plain change", O::kComboRms, {0.5, 0.25}, 0.25, 0.5, true, 0.5},
        {"sum: not a number comes", O::kComboSum, {0.5, 0.25}, 0.25, NAN, false, 0.0},
        {"sum: an infinity leaves", O::kComboSum, {0.5, inf}, inf, 0.25, false, 0.0},
        {"max: an infinity comes", O::kComboMax, {0.5, 0.25}, 0.25, inf, false, 0.0},
        {"sum: the total falls far below its terms", O::kComboSum, {1.0, 1e-6}, 1.0, 0.0, false, 0.0},
        {"unknown mode: nothing to follow", 9, {0.5, 0.25}, 0.25, 0.125, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Running running;
        startRunning(running, c.mode, c.values);
        ASSERT_EQ(running.replace(c.before, c.after), c.followed);
        if (!c.followed) continue;
        double result = -1.0;
        ASSERT_TRUE(running.result(result));
        EXPECT_EQ(result, c.result);
    }

    SCOPED_TRACE("a sum combines anew after a bounded number of changes");
    Running running;
    startRunning(running, O::kComboSum, {0.5, 0.25});
    std::int32_t followed = 0;
    while (followed < 100 && running.replace(0.25, 0.25)) ++followed;
    EXPECT_EQ(followed, Running::kRunningSteps);
    double untouched = 7.0;
    running.begin(O::kComboSum);
    EXPECT_FALSE(running.result(untouched)) << "nothing to combine";
    EXPECT_EQ(untouched, 7.0);
}

TEST(CLevelMeterListenerOwner, ModeTextsAreExactAndTheFirstBadOneFails) {
    struct Case {
        const char* level;  // null: attribute absent
        const char* peak;
        const char* message;  // null: success
        std::int32_t comboMode;
        std::int32_t peakComboMode;
    };
    const Case cases[] = {
        {"rms", "min", nullptr, 4, 2},
        {"RMS", "max", "Invalid combo mode.", 0, 1},
        {nullptr, "max", "Invalid combo mode.", 0, 1},
        {"rms", nullptr, "Invalid peak combo mode.", 4, 1},
        {"avg", " max", "Invalid peak combo mode.", 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level ? c.level : "-") + " / " + (c.peak ? c.peak : "-"));
        CObject* host = CApplication::createPlainObject();
        if (c.level) {
            ASSERT_EQ(host->setAttribute("combo-mode", c.level, true), nullptr);
        }
        if (c.peak) {
            ASSERT_EQ(host->setAttribute("combo-mode-peak", c.peak, true), nullptr);
        }
        CLevelMeterListenerOwner owner;
        owner.layoutChanged = false;
        CError* err = owner.readComboModes(*host);
        if (c.message) {
            ASSERT_NE(err, nullptr);
            EXPECT_EQ(CError::getText(err).find(c.message), 0);
            CError::destroy(err);
        } else {
            EXPECT_EQ(err, nullptr);
        }
        EXPECT_EQ(owner.comboMode, c.comboMode);
        EXPECT_EQ(owner.peakComboMode, c.peakComboMode);
        EXPECT_TRUE(owner.layoutChanged);
        host->release();
    }
}

}  // namespace
}  // namespace qor
