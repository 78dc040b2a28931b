// The meter road's editor end: one second of meter records (100 per
// channel and band) through a level-meter listener into the level-meter
// base, which updates its sums and its two sum readouts after every record,
// for 2 to 16 channels and 1 or 4 bands. The figure is
// how many times faster than real time the records are handled.
#include <benchmark/benchmark.h>

#include <vector>

#include "Audio/CAudioVizData.h"
#include "UI/CLevelMeterListener.h"
#include "UI/Controls/CLevelMeterBase.h"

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

}  // namespace
}  // namespace qor::bench
