// An editor left alone paints nothing: once the signal has gone and the
// meters, spectra and timers have run out, a further second passes without
// a single paint pass, whether the host keeps processing silence, stops
// processing, or never fed a signal at all.
#include <sys/resource.h>
#include <xcb/xcb.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/X11/X11ProbeSupport.h"
#include "Platform/X11/X11Surface.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CVizExchange.h"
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
    // before each 10 ms of it, as a host's audio keeps time with its frames;
    // or `blocks` blocks before as many 10 ms, so that the loop wakes for the
    // editor alone, as a host's does with its audio on a thread of its own.
    void play(Feed feed, double seconds, std::int32_t blocks = 1) {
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
                const double before = threadSeconds();
                wrapper->processBlock(inputs, outputs, kBlock);
                processingSeconds += threadSeconds() - before;
            }
            if ((i + 1) % blocks == 0) run(blocks * 10ms);
        }
    }

    // CPU time of the process, and of this thread.
    static double cpuSeconds() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    static double threadSeconds() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    }

    CWindowRenderer* window = nullptr;
    double processingSeconds = 0;  // spent in processBlock, which a host runs on its audio thread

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

// Silence in and no pointer: after the timeouts, frames go by without a
// paint pass or a present. With QOR_LONG_TESTS the editor's share of a core
// beside the processing is measured and reported (the goal is under 1%).
TEST_P(EditorIdle, AnUnchangedPictureIsNeitherDrawnNorPresented) {
    QOR_REQUIRE_X_DISPLAY();
    const IdleCase& c = GetParam();
    if (c.after != Feed::kSilence) GTEST_SKIP() << "silence in only";
    ASSERT_NO_FATAL_FAILURE(open());
    auto* surface = dynamic_cast<platform::X11Surface*>(window->contentSurface);
    ASSERT_NE(surface, nullptr);
    if (c.toneSeconds > 0) play(Feed::kTone, c.toneSeconds);
    play(Feed::kSilence, 2.5);
    const std::int64_t presents = surface->presentCount();
    const std::int32_t paints = window->paintCount;
    // 30 frames at the default rate.
    play(Feed::kSilence, 1.0);
    EXPECT_EQ(surface->presentCount() - presents, 0) << "presents over a second of an unchanged picture";
    EXPECT_EQ(window->paintCount - paints, 0);
    if (!std::getenv("QOR_LONG_TESTS")) return;
    const double cpu = cpuSeconds();
    const double processing = processingSeconds;
    const auto start = std::chrono::steady_clock::now();
    play(Feed::kSilence, 5.0, 10);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double share = (cpuSeconds() - cpu - (processingSeconds - processing)) / wall;
    std::printf("editor with silence in: %.3f %% of a core over %.1f s (processing left out)\n", share * 100.0, wall);
    RecordProperty("percentOfACore", std::to_string(share * 100.0));
}

// Silence in: once the meters and spectra have come to rest, a record
// reaches the editor only as a keep-alive of its unchanged stream, at most
// one per stream and channel every quarter second of stream time, where a
// moving picture sends one per frame (30 a second).
TEST_P(EditorIdle, AnUnchangedPictureSendsOnlyKeepAlives) {
    QOR_REQUIRE_X_DISPLAY();
    const IdleCase& c = GetParam();
    if (c.toneSeconds == 0 || c.after != Feed::kSilence) GTEST_SKIP() << "one case is enough";
    ASSERT_NO_FATAL_FAILURE(open());
    auto* exchange = dynamic_cast<CVizExchange*>(ui("viz-exchange"));
    ASSERT_NE(exchange, nullptr);
    play(Feed::kTone, 1.0);
    std::int64_t read = exchange->recordsRead;
    play(Feed::kTone, 1.0);
    const std::int64_t moving = exchange->recordsRead - read;
    ASSERT_GT(moving, 60) << "records in a second of a tone";
    // The meters fall to rest, frame by frame, and the spectra decay below
    // the floor.
    const std::int32_t paints = window->paintCount;
    play(Feed::kSilence, 0.3);
    EXPECT_GT(window->paintCount - paints, 3) << "the meters' fall is drawn";
    play(Feed::kSilence, 3.7);
    read = exchange->recordsRead;
    play(Feed::kSilence, 1.0);
    const std::int64_t resting = exchange->recordsRead - read;
    // About 30 per stream and channel while moving, at most 5 at rest.
    EXPECT_LE(resting * 6, moving) << resting << " records in a second of silence, " << moving << " of a tone";
    EXPECT_GT(resting, 0) << "the keep-alives that hold the streams active";
    EXPECT_EQ(faults(), "");
}

// A host hides the editor by unmapping its window while the view stays
// attached: the moving meters draw and present nothing until it maps it
// again, and then a frame comes at once.
TEST_P(EditorIdle, AHiddenEditorDrawsNothingUntilShownAgain) {
    QOR_REQUIRE_X_DISPLAY();
    const IdleCase& c = GetParam();
    if (c.toneSeconds == 0 || c.after != Feed::kSilence) GTEST_SKIP() << "one case is enough";
    ASSERT_NO_FATAL_FAILURE(open());
    auto* surface = dynamic_cast<platform::X11Surface*>(window->contentSurface);
    ASSERT_NE(surface, nullptr);
    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    play(Feed::kTone, 0.5);
    std::int32_t paints = window->paintCount;
    play(Feed::kTone, 0.3);
    ASSERT_GT(window->paintCount, paints) << "frames while shown";

    xcb_unmap_window(probe.connection(), hostWindow.id());
    probe.sync();
    play(Feed::kTone, 0.1);
    ASSERT_FALSE(surface->isOnScreen());
    paints = window->paintCount;
    const std::int64_t presents = surface->presentCount();
    play(Feed::kTone, 1.0);
    EXPECT_EQ(window->paintCount - paints, 0) << "paint passes while hidden";
    EXPECT_EQ(surface->presentCount() - presents, 0) << "presents while hidden";

    xcb_map_window(probe.connection(), hostWindow.id());
    probe.sync();
    play(Feed::kTone, 0.1);
    EXPECT_GT(window->paintCount, paints) << "a frame within 100 ms of showing";
    EXPECT_GT(surface->presentCount(), presents);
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
