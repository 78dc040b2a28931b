// The product's meters read through the instance's visualisation path, as
// an editor listening to them would: input level and gain reduction.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/RegistryTestSupport.h"
#include "Audio/VST/ProductSupport.h"
#include "Audio/VizTestSupport.h"
#include "Audio/WrapperTestSupport.h"

namespace qor {
namespace {

class CorvelMeters : public test::CWrapperFixture {
protected:
    void SetUp() override {
        test::CWrapperFixture::SetUp();
        start();
    }

    void start(double autoMakeup = 0.0) {
        makeReadyCore();
        set("auto", autoMakeup);
        core->setSampleRate(kRate);
        core->setChannelCounts(2, 0, 2);
        core->setInputFormat(true, false);
        core->setOutputFormat(true, false);
        core->startProcessing();
        viz = core->getInterfaceBase()->getVizCollector();
    }

    void listen(const char* source) { viz->listenSource(viz->getVizSource(CString(CString("plugin.modMain."), source))); }
    void set(const char* name, double value) {
        CAudioParam* p = param((std::string("plugin.modMain.") + name).c_str());
        CAudioParamLock lock(p);
        p->setValue(0, nullptr, &lock, value);
    }
    // Runs `x` on both channels; returns output channel 0.
    std::vector<double> run(const std::vector<double>& x) {
        std::vector<double> out(x.size());
        std::vector<double> right(512);
        for (std::size_t pos = 0; pos < x.size(); pos += 512) {
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(512, x.size() - pos));
            std::vector<double> in(x.begin() + static_cast<std::ptrdiff_t>(pos), x.begin() + static_cast<std::ptrdiff_t>(pos) + n);
            void* inputs[] = {in.data(), in.data()};
            void* outputs[] = {out.data() + pos, right.data()};
            core->processBlock(inputs, outputs, n);
        }
        return out;
    }
    // The level of the last record of `source`, in dB.
    double lastMeterDb(const char* source) {
        const test::CVizBody body = test::readVizBody(test::vizDataOf(viz, 30.0));
        const CAudioVizDataMeter* last = nullptr;
        for (const auto& item : body.items)
            if (item.source == std::string("plugin.modMain.") + source && item.channel == 0)
                last = dynamic_cast<const CAudioVizDataMeter*>(item.record.get());
        EXPECT_NE(last, nullptr) << source;
        return last ? 20.0 * std::log10(last->level) : 0.0;
    }

    static constexpr double kRate = 48000.0;
    CAudioVizCollector* viz = nullptr;
};

TEST_F(CorvelMeters, InputMeterReadsTheRmsOfASine) {
    listen("meter-in");
    const std::vector<double> x = test::sine(1000.0, -12.0, kRate, 48000);
    run(x);
    EXPECT_NEAR(lastMeterDb("meter-in"), -15.01, 0.05);
    EXPECT_NEAR(test::rmsDb(x, 24000, 48000), -15.01, 0.05);
}

TEST_F(CorvelMeters, ReductionMeterReadsTheAppliedReductionWithAndWithoutAutoMakeup) {
    listen("meter-gr");
    set("thresh", -30.0);
    set("react", 0.1);
    for (double autoMakeup : {0.0, 1.0}) {
        SCOPED_TRACE(autoMakeup);
        set("auto", autoMakeup);
        // Below the threshold the output gain is the makeup alone.
        const std::vector<double> quiet = test::sine(1000.0, -70.0, kRate, 48000);
        std::vector<double> y = run(quiet);
        const double makeupDb = test::rmsDb(y, 24000, 48000) - test::rmsDb(quiet, 24000, 48000);
        if (autoMakeup == 0.0) {
            EXPECT_NEAR(makeupDb, 0.0, 0.01);
        }
        const std::vector<double> x = test::sine(1000.0, -6.0, kRate, 96000);
        y = run(x);
        const double applied = test::rmsDb(y, 72000, 96000) - test::rmsDb(x, 72000, 96000) - makeupDb;
        EXPECT_LT(applied, -10.0);
        EXPECT_NEAR(lastMeterDb("meter-gr"), applied, 0.05);
    }
}

// Bypassed, the listener hears the dry signal: the reduction meter falls to
// 0 dB once the crossfade is over, and reads the reduction again after.
TEST_F(CorvelMeters, ReductionMeterReadsNoReductionWhileBypassed) {
    listen("meter-gr");
    set("thresh", -30.0);
    set("react", 0.1);
    const std::vector<double> x = test::sine(1000.0, -6.0, kRate, 48000);
    run(x);
    const double compressed = lastMeterDb("meter-gr");
    EXPECT_LT(compressed, -10.0);
    set("bypass", 1.0);
    const std::vector<double> y = run(x);
    EXPECT_NEAR(test::rmsDb(y, 24000, 48000), test::rmsDb(x, 24000, 48000), 0.01) << "the dry signal is heard";
    EXPECT_NEAR(lastMeterDb("meter-gr"), 0.0, 0.01);
    set("bypass", 0.0);
    run(x);
    EXPECT_NEAR(lastMeterDb("meter-gr"), compressed, 0.05);
}

// Every key a meter's module asks for is in the document: a missing one is
// logged at every start ("regModuleParam error").
class CorvelMetersStart : public CorvelMeters {
protected:
    void SetUp() override { test::CWrapperFixture::SetUp(); }
};

// Both with and without auto makeup, whose measuring modules only run with
// it: far below the threshold the reduction meter divides the makeup out and
// reads no reduction, while the output carries the makeup.
class CorvelMetersStartAuto : public CorvelMetersStart, public ::testing::WithParamInterface<double> {};

TEST_P(CorvelMetersStartAuto, StartingAndMeteringLogsNoError) {
    const double autoMakeup = GetParam();
    test::CLogCapture log;
    start(autoMakeup);
    for (const char* source : {"meter-in", "meter-out", "meter-gr"}) listen(source);
    run(test::sine(1000.0, -12.0, kRate, 4800));
    EXPECT_GT(lastMeterDb("meter-in"), -20.0);
    const std::vector<double> quiet = test::sine(1000.0, -70.0, kRate, 48000);
    const std::vector<double> y = run(quiet);
    const double makeupDb = test::rmsDb(y, 24000, 48000) - test::rmsDb(quiet, 24000, 48000);
    EXPECT_NEAR(lastMeterDb("meter-gr"), 0.0, 0.05);
    if (autoMakeup == 1.0) {
        EXPECT_GT(makeupDb, 1.0) << "auto makeup at the default -18 dB threshold, 4:1";
    } else {
        EXPECT_NEAR(makeupDb, 0.0, 0.01);
    }
    const std::string text = log.text();
    EXPECT_EQ(text.find("regModuleParam"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(AutoMakeup, CorvelMetersStartAuto, ::testing::Values(0.0, 1.0),
                         [](const auto& info) { return info.param == 1.0 ? std::string("On") : std::string("Off"); });

}  // namespace
}  // namespace qor
