// The product with its left and right channels coded as mid and side: the
// dry signal the mix hears is decoded with the compressed one.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/VST/ProductSupport.h"
#include "Audio/WrapperTestSupport.h"

namespace qor {
namespace {

class CorvelMidSide : public test::CWrapperFixture {
protected:
    void SetUp() override {
        test::CWrapperFixture::SetUp();
        makeReadyCore();
        core->setSampleRate(kRate);
        core->setChannelCounts(2, 0, 2);
        core->setInputFormat(true, false);
        core->setOutputFormat(true, false);
        core->startProcessing();
    }

    void set(const char* name, const std::vector<double>& values) {
        CAudioParamChange change;
        change.count = static_cast<std::int32_t>(values.size());
        change.truncate = true;
        change.values = values.data();
        param((std::string("plugin.modMain.") + name).c_str())->setValues(change, nullptr, nullptr);
    }

    // Runs the two channels in blocks of 512; returns both outputs.
    std::vector<std::vector<double>> run(const std::vector<double>& left, const std::vector<double>& right) {
        std::vector<std::vector<double>> out(2, std::vector<double>(left.size()));
        for (std::size_t pos = 0; pos < left.size(); pos += 512) {
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(512, left.size() - pos));
            std::vector<double> l(left.begin() + static_cast<std::ptrdiff_t>(pos),
                                  left.begin() + static_cast<std::ptrdiff_t>(pos) + n);
            std::vector<double> r(right.begin() + static_cast<std::ptrdiff_t>(pos),
                                  right.begin() + static_cast<std::ptrdiff_t>(pos) + n);
            void* inputs[] = {l.data(), r.data()};
            void* outputs[] = {out[0].data() + pos, out[1].data() + pos};
            core->processBlock(inputs, outputs, n);
        }
        return out;
    }

    static constexpr double kRate = 48000.0;
};

// Fully dry, a tone on the left alone comes out on the left at its level and
// leaves the right silent: mixed in coded, the dry signal would be the mid
// on both sides, 6 dB down.
TEST_F(CorvelMidSide, TheDrySignalComesOutDecoded) {
    set("io-params.ms-pairs", {1, 1});
    set("mix", {0});
    set("thresh", {-40});
    const std::vector<double> tone = test::sine(1000.0, -6.0, kRate, 24000);
    const std::vector<double> silence(tone.size(), 0.0);
    for (double oversampling : {1.0, 3.0}) {
        SCOPED_TRACE(oversampling == 1.0 ? "1x" : "4x");
        set("oversmp", {oversampling});
        const std::vector<std::vector<double>> y = run(tone, silence);
        EXPECT_NEAR(test::rmsDb(y[0], 12000, 24000), test::rmsDb(tone, 12000, 24000), 0.05);
        EXPECT_LT(test::rmsDb(y[1], 12000, 24000), -120.0);
    }
}

}  // namespace
}  // namespace qor
