// An editor left alone paints nothing: once the signal has gone and the
// meters, spectra and timers have run out, a further second passes without
// a single paint pass, whether the host keeps processing silence, stops
// processing, or never fed a signal at all.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CWindowRenderer.h"

namespace qor {
namespace {

using namespace std::chrono_literals;

enum class Feed { kTone, kSilence, kNothing };

struct IdleCase {
    const char* name;
    double toneSeconds;  // a tone first, for this long
    Feed after;          // then this, until the end
};

void PrintTo(const IdleCase& c, std::ostream* out) { *out << c.name; }

class EditorIdle : public test::CProductEditorFixture, public ::testing::WithParamInterface<IdleCase> {
protected:
    static constexpr double kRate = 48000.0;
    static constexpr std::int32_t kBlock = 480;

    void open() {
        ASSERT_NO_FATAL_FAILURE(openProcessing(kRate));
        window = dynamic_cast<CWindowRenderer*>(editor->getWindowRenderer());
        ASSERT_NE(window, nullptr);
        ASSERT_GT(window->paintCount, 0) << "no first frame\n" << faults();
    }
    // `seconds` of the host's loop with a 10 ms block of `feed` processed
    // before each 10 ms of it, as a host's audio keeps time with its frames.
    void play(Feed feed, double seconds) {
        std::vector<double> in(kBlock), left(kBlock), right(kBlock);
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(seconds * 100); ++i) {
            if (feed != Feed::kNothing) {
                for (double& x : in) {
                    // A 1 kHz sine at −6 dBFS, over the default threshold.
                    x = feed == Feed::kTone ? 0.5 * std::sin(2.0 * M_PI * 1000.0 * mSample / kRate) : 0.0;
                    ++mSample;
                }
                void* inputs[] = {in.data(), in.data()};
                void* outputs[] = {left.data(), right.data()};
                wrapper->processBlock(inputs, outputs, kBlock);
            }
            run(10ms);
        }
    }

    CWindowRenderer* window = nullptr;

private:
    std::int64_t mSample = 0;
};

TEST_P(EditorIdle, PaintsNothingOnceTheTimeoutsHavePassed) {
    QOR_REQUIRE_X_DISPLAY();
    const IdleCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(open());
    if (c.toneSeconds > 0) {
        const std::int32_t before = window->paintCount;
        play(Feed::kTone, c.toneSeconds);
        ASSERT_GT(window->paintCount - before, 10) << "the meters and spectra move while the tone plays";
    }
    // The inactive timeouts (0.5 s), the meters' fall and the graph's fade
    // are long over after this.
    play(c.after, 2.5);
    const std::int32_t settled = window->paintCount;
    play(c.after, 1.0);
    EXPECT_EQ(window->paintCount - settled, 0) << "paint passes in a second of an idle editor";
    EXPECT_EQ(faults(), "");
}

const IdleCase kIdleCases[] = {
    {"ToneThenSilence", 1.0, Feed::kSilence},
    {"ToneThenProcessingStops", 1.0, Feed::kNothing},
    {"SilenceFromTheStart", 0.0, Feed::kSilence},
};

INSTANTIATE_TEST_SUITE_P(Feeds, EditorIdle, ::testing::ValuesIn(kIdleCases),
                         [](const ::testing::TestParamInfo<IdleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qor
