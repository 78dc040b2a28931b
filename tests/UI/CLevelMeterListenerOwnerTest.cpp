#include "UI/CLevelMeterListenerOwner.h"

#include <gtest/gtest.h>

#include <string>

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
