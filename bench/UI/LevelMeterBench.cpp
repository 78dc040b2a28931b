// The meter road's editor end: one second of meter records (100 per
// channel and band) through a level-meter listener into the level-meter
// base, which updates its sums and its two sum readouts after every record,
// for 2 to 16 channels and 1 or 4 bands. The figure is
// how many times faster than real time the records are handled.
// And one frame of a drawn meter with moving levels: prepare and render of
// two stripes of 120 lamps at window scales 1 and 2, against one plain fill
// of the same rectangle in the same tile, alone and paired block by block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioVizData.h"
#include "Other/CColor.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CRenderJob.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CLevelMeterBase.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor::bench {
namespace {

void BM_LevelMeterListenerOneSecond(benchmark::State& state) {
    const auto channels = static_cast<std::int32_t>(state.range(0));
    const auto bands = static_cast<std::int32_t>(state.range(1));
    auto* meter = static_cast<CLevelMeterBase*>(CLevelMeterBase::create());
    meter->comboMode = CLevelMeterListenerOwner::kComboRms;
    meter->outFormat.set("%.1f", "%.1f");
    auto* listener = static_cast<CLevelMeterListener*>(CLevelMeterListener::create());
    meter->listeners.append(listener);
    listener->owner = meter;
    listener->ownerIndex = 0;
    listener->vizName = "meters";
    const CString stream("meters");
    std::vector<CAudioVizDataMeter> records(static_cast<std::size_t>(channels * bands));
    for (std::int32_t c = 0; c < channels; ++c) {
        for (std::int32_t b = 0; b < bands; ++b) {
            CAudioVizDataMeter& r = records[static_cast<std::size_t>(c * bands + b)];
            r.channel = c;
            r.element = b;
        }
    }
    for (auto _ : state) {
        for (int step = 0; step < 100; ++step) {
            // Levels move every record, so every readout is formatted anew.
            const double swing = 0.001 * step;
            for (CAudioVizDataMeter& r : records) {
                r.time = step * 0.01;
                r.level = 0.1 + 0.01 * r.channel + swing;
                r.peak = 0.2 + 0.01 * r.element + swing;
                listener->onVizRecord(stream, r);
            }
        }
        benchmark::DoNotOptimize(meter->sumValue);
    }
    listener->release();
    meter->release();
    // Seconds of records handled per second.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LevelMeterListenerOneSecond)
    ->ArgsProduct({{2, 8, 16}, {1, 4}})
    ->Unit(benchmark::kMicrosecond);

// A meter of 240 x 20 points (two stripes, lamps of 2 points: 120 of them)
// with peaks and a threshold line, rendered once at `scale`, and a tile
// over its box.
struct MeterFrame {
    explicit MeterFrame(double scale) {
        test::registerLevelMeterCreators();
        const std::string body =
            R"(<ui:min-max name="range" min="-60" max="6"/>)"
            R"(<ui:ruler name="scale" placement="overlay" hairline-lengths="0 0 0 0" ruled-view="ui.win.m" min-max="ui.win.range"/>)"
            R"(<ui:level-meter name="m" placement="overlay" outer-border="L10 T10" width="240" height="20" min-max="ui.win.range" )"
            R"(ruler-scale="ui.win.scale" is-update-ruler-scale="1" lamp-size="2" zone-yellow="-12" zone-red="-3" )"
            R"(is-peak-shown="1" threshold-bridge="none" combo-mode="max" combo-mode-peak="max">)"
            R"(<ui:level-meter-listener name="l" viz-name="meters"/></ui:level-meter>)";
        scene = std::make_unique<test::CViewScene>(test::sceneDocument(body, 260, 40), 260, 40);
        meter = dynamic_cast<CLevelMeter*>(scene->view("win.m"));
        if (!scene->loadError.empty() || !meter || meter->listeners.count == 0) return;
        CLevelMeterListener* l = meter->listeners[0];
        l->setChannelCount(2);
        for (std::int32_t c = 0; c < 2; ++c) {
            l->channelLive[c] = 1;
            l->channelLevelDb[c] = -20.0 + 10 * c;
            l->channelPeakDb[c] = -8.0 + 6 * c;
        }
        meter->thresholds.findOrInsert(1)->value = -12.0;
        if (!scene->render(scale, 0).empty()) return;
        const CViewRect& box = meter->getArea()->totalRect;
        box_ = {static_cast<std::int32_t>(box.x), static_cast<std::int32_t>(box.y), static_cast<std::int32_t>(box.w),
                static_cast<std::int32_t>(box.h)};
        if (tile.resize(box_.w, box_.h, true)) return;
        job.target = &tile;
        job.originX = box_.x;
        job.originY = box_.y;
        job.tileRect = {0, 0, box_.w, box_.h};
        job.renderClip = job.tileRect;
        fill.buildLinearRamp(40, 200, 80);
        ready = meter->lampCount == 120;
    }
    // The levels a frame at 30 fps meets: each channel moves 0.4 dB a frame
    // up and down over 6 dB (a lamp is 0.55 dB), so the lit run, the lamp
    // it ends in and the unlit run change almost every frame; the peaks
    // hold for 16 frames, then move.
    void nextLevels() {
        CLevelMeterListener* l = meter->listeners[0];
        const std::int32_t k = frame++ % 30;
        const double swing = 0.4 * (k < 15 ? k : 30 - k);
        for (std::int32_t c = 0; c < 2; ++c) {
            l->channelLevelDb[c] = -23.0 + 10 * c + swing;
            l->channelPeakDb[c] = -8.0 + 6 * c - ((frame / 16) % 2) * 1.5;
        }
    }
    std::int32_t frame = 0;
    std::unique_ptr<test::CViewScene> scene;
    CLevelMeter* meter = nullptr;
    CRect box_;
    CLinearBitmap tile;
    CRenderJob job;
    CColor fill;
    bool ready = false;
};

void BM_LevelMeterFrame(benchmark::State& state) {
    MeterFrame f(static_cast<double>(state.range(0)));
    if (!f.ready) {
        state.SkipWithError("the meter did not build");
        return;
    }
    CWindowSharedData* shared = f.meter->getWindowSharedData();
    for (auto _ : state) {
        f.nextLevels();
        benchmark::DoNotOptimize(f.meter->prepare());
        // The paint pass's stage: the blit records go back to the pool.
        shared->prepareImageLayers(0);
        f.meter->render(&f.job);
        benchmark::ClobberMemory();
    }
    state.counters["items"] = f.meter->drawItems.count;
}
BENCHMARK(BM_LevelMeterFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Render alone, the draw list prepared once: the part of a frame that is
// pixel work and blit walks.
void BM_LevelMeterRender(benchmark::State& state) {
    MeterFrame f(static_cast<double>(state.range(0)));
    if (!f.ready) {
        state.SkipWithError("the meter did not build");
        return;
    }
    f.nextLevels();
    f.meter->prepare();
    f.meter->getWindowSharedData()->prepareImageLayers(0);
    for (auto _ : state) {
        f.meter->render(&f.job);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LevelMeterRender)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The yardstick: one fill of the meter's rectangle in the same tile.
void BM_LevelMeterPlainFill(benchmark::State& state) {
    MeterFrame f(static_cast<double>(state.range(0)));
    if (!f.ready) {
        state.SkipWithError("the meter did not build");
        return;
    }
    for (auto _ : state) {
        f.tile.fillRect(f.job.tileRect, f.fill, 255, 1.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LevelMeterPlainFill)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

double median(std::vector<double>& v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// On a shared machine the fill alone swings between runs (a busy sibling
// core, clock changes), more than the frame. So frames and fills alternate
// here in blocks a few microseconds long, and the ratio is taken of the
// median block times, which also leave out the blocks a preemption fell
// into.
void BM_LevelMeterFrameToFill(benchmark::State& state) {
    MeterFrame f(static_cast<double>(state.range(0)));
    if (!f.ready) {
        state.SkipWithError("the meter did not build");
        return;
    }
    using Clock = std::chrono::steady_clock;
    constexpr int kBlock = 8;
    CWindowSharedData* shared = f.meter->getWindowSharedData();
    std::vector<double> frameBlocks;
    std::vector<double> fillBlocks;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            f.nextLevels();
            benchmark::DoNotOptimize(f.meter->prepare());
            shared->prepareImageLayers(0);
            f.meter->render(&f.job);
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            f.tile.fillRect(f.job.tileRect, f.fill, 255, 1.0);
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        frameBlocks.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / kBlock);
        fillBlocks.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count() / kBlock);
    }
    const double frame = median(frameBlocks);
    const double fill = median(fillBlocks);
    state.counters["frame_us"] = frame;
    state.counters["fill_us"] = fill;
    state.counters["ratio"] = fill > 0 ? frame / fill : 0;
}
BENCHMARK(BM_LevelMeterFrameToFill)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qor::bench
