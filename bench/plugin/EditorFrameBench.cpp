// The product's editor frame by frame, in process, with the real document
// and resources on a window of the Xvfb display: a whole-window repaint at
// UI scale 1 and 2, and a second of frames at the editor's 30 fps while an
// audio thread feeds the instance (meters and spectra live). Every pass
// draws on the UI thread alone. Run pinned (taskset -c 0).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "CPinkNoise.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr std::int32_t kBlock = 480;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Pink noise at −20 dBFS RMS with 1 kHz bursts at −6 dBFS, 250 ms on and
// 250 ms off, two seconds long and looped: in and out of compression.
const std::vector<double>& programme() {
    static const std::vector<double> samples = [] {
        std::vector<double> x = qorhost::CPinkNoise().take(static_cast<std::size_t>(2 * kRate), -20.0);
        for (std::size_t n = 0; n < x.size(); ++n) {
            if ((n / 12000) % 2 == 0) x[n] += 0.5 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(n) / kRate);
        }
        return x;
    }();
    return samples;
}

class CEditorRun : public qor::test::CProductEditorFixture {
public:
    void TestBody() override {}
    void setUp() { SetUp(); }
    void loop(std::chrono::milliseconds span) { run(span); }
    void tearDown() {
        stopAudio();
        TearDown();
    }
    // The editor at `scale`, processing at 48 kHz, attached and settled;
    // null when it could not be opened.
    qor::CWindowRenderer* open(const char* scale) {
        makeEditor(scale);
        if (!editor) return nullptr;
        wrapper->setSampleRate(kRate);
        wrapper->setChannelCounts(2, 0, 2);
        wrapper->setInputFormat(true, false);
        wrapper->setOutputFormat(true, false);
        wrapper->startProcessing();
        if (attach() != Steinberg::kResultOk) return nullptr;
        run(300ms);
        auto* window = dynamic_cast<qor::CWindowRenderer*>(editor->getWindowRenderer());
        if (!window || window->paintCount == 0 || !window->rootView) return nullptr;
        window->forcedWorkerCount = 0;
        return window;
    }
    // Processes one block of the programme on the calling thread.
    void processBlock() {
        const std::vector<double>& x = programme();
        std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(mPos), kBlock, mIn.begin());
        mPos = (mPos + kBlock) % x.size();
        void* inputs[] = {mIn.data(), mIn.data()};
        void* outputs[] = {mLeft.data(), mRight.data()};
        wrapper->processBlock(inputs, outputs, kBlock);
    }
    // An audio thread processing a block every 10 ms, as a host's would.
    void startAudio() {
        mRunning = true;
        mAudio = std::thread([this] {
            auto due = Clock::now();
            while (mRunning) {
                processBlock();
                due += 10ms;
                std::this_thread::sleep_until(due);
            }
        });
    }
    void stopAudio() {
        mRunning = false;
        if (mAudio.joinable()) mAudio.join();
    }

private:
    std::vector<double> mIn = std::vector<double>(kBlock);
    std::vector<double> mLeft = std::vector<double>(kBlock);
    std::vector<double> mRight = std::vector<double>(kBlock);
    std::size_t mPos = 0;
    std::atomic<bool> mRunning{false};
    std::thread mAudio;
};

// The whole window invalidated and drawn in one paint pass, as the
// desktop's paint event delivers it, with the meters and spectra showing
// levels. Wall time per frame; the UI thread's CPU time as a counter.
void BM_EditorFullRepaint(benchmark::State& state) {
    if (qor::test::testDisplay().empty()) {
        state.SkipWithError("no X display (Xvfb)");
        return;
    }
    CEditorRun run;
    run.setUp();
    qor::CWindowRenderer* window = run.open(state.range(0) == 1 ? "1.0" : "2.0");
    if (!window) {
        state.SkipWithError("the editor could not be opened");
        run.tearDown();
        return;
    }
    for (int i = 0; i < 50; ++i) run.processBlock();
    qor::CAttrMap whole;
    whole.setDouble("x", 0.0);
    whole.setDouble("y", 0.0);
    whole.setDouble("width", window->frameWidth);
    whole.setDouble("height", window->frameHeight);
    double cpu = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpuStart = threadSeconds();
        window->rootView->invalidate();
        window->rootView->invalidateChilds();
        qor::CError* error = window->runEvent(qor::CString("paint"), whole);
        cpu += threadSeconds() - cpuStart;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (error) {
            qor::CError::destroy(error);
            state.SkipWithError("a frame failed");
            break;
        }
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
    state.counters["pixels"] = static_cast<double>(window->frameWidth) * window->frameHeight *
                               window->getPixelScale() * window->getPixelScale();
    run.tearDown();
}
BENCHMARK(BM_EditorFullRepaint)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One second of the editor's own loop at its 30 fps while an audio thread
// feeds the programme: the time reported is the UI thread's CPU time over
// that second (goal 50 ms).
void BM_EditorSteadyState(benchmark::State& state) {
    if (qor::test::testDisplay().empty()) {
        state.SkipWithError("no X display (Xvfb)");
        return;
    }
    CEditorRun run;
    run.setUp();
    qor::CWindowRenderer* window = run.open("1.0");
    if (!window) {
        state.SkipWithError("the editor could not be opened");
        run.tearDown();
        return;
    }
    run.startAudio();
    run.loop(1000ms);
    std::int32_t paints = 0;
    for (auto _ : state) {
        const std::int32_t before = window->paintCount;
        const double cpuStart = threadSeconds();
        run.loop(1000ms);
        state.SetIterationTime(threadSeconds() - cpuStart);
        paints += window->paintCount - before;
    }
    state.counters["frames_per_s"] = static_cast<double>(paints) / static_cast<double>(state.iterations());
    run.tearDown();
}
BENCHMARK(BM_EditorSteadyState)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
