/*
 * Measures the throughput of CDSPModDelay with a fixed and a repeatedly changed delay, each with
 * and without feedback, and the cost of a block buffer round trip. The delay benchmarks set up a
 * line on an arena row at 48 kHz, then call startBlock() and process() with the same input and
 * length for each block. The moving variants ask isCrossfading() before a block and choose a new
 * delay only once the last fade has ended.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Audio/CBlockBuffer.h"
#include "Audio/CBlockBufferArena.h"
#include "Audio/CDSPModDelay.h"

namespace {

// What one delayed link channel costs per block: a steady delay, and a delay
// that keeps crossfading (a new target every 15 ms fade), in place; the same
// with a feedback tap (a comb of 300 samples at gain 0.5) that also moves,
// from a steady input into another buffer so the comb's level stays put.

std::vector<double> sine(std::int64_t n) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01 * static_cast<double>(i));
    return x;
}

void BM_LinkDelaySteady(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    qor::CBlockBufferArena arena;
    qor::CDSPModDelay line;
    line.initLinkDelay(arena.getRow(0), 48000.0, false);
    line.setTargetDelay(700);
    std::vector<double> x = sine(n);
    for (auto _ : state) {
        line.startBlock(x.data(), n);
        // Input and output are the same buffer, so the sine is only the first block's input; each
        // later pass reads what the previous one wrote.
        line.process(x.data(), x.data(), n);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LinkDelaySteady)->Arg(64)->Arg(512)->Arg(4096);

void BM_LinkDelayCrossfading(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    qor::CBlockBufferArena arena;
    qor::CDSPModDelay line;
    line.initLinkDelay(arena.getRow(0), 48000.0, false);
    line.setTargetDelay(64);
    std::vector<double> x = sine(n);
    std::int32_t target = 64;
    for (auto _ : state) {
        if (!line.isCrossfading()) {
            // Starts from the 64 set above, so the first change goes to 700 and each later one is
            // a real move too. The check runs once per block, so a fade that ends inside a block
            // is followed by unfaded samples until the next one.
            target = target == 64 ? 700 : 64;
            line.setTargetDelay(target);
        }
        line.startBlock(x.data(), n);
        line.process(x.data(), x.data(), n);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LinkDelayCrossfading)->Arg(64)->Arg(512)->Arg(4096);

void BM_FeedbackDelaySteady(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    qor::CBlockBufferArena arena;
    qor::CDSPModDelay line;
    line.initLinkDelay(arena.getRow(0), 48000.0, false);
    line.setFeedback(true);
    line.setTargetDelay(700);
    // With a gain of 0.5 each trip round the comb halves the signal (1, 0.5, 0.25 and so on), so
    // its level stays within twice the input's peak.
    line.setDelay(line.getFeedbackTap(), 300, 0.5);
    const std::vector<double> x = sine(n);
    std::vector<double> y(x.size());
    for (auto _ : state) {
        line.startBlock(x.data(), n);
        line.process(x.data(), y.data(), n);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FeedbackDelaySteady)->Arg(64)->Arg(512)->Arg(4096);

void BM_FeedbackDelayCrossfading(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    qor::CBlockBufferArena arena;
    qor::CDSPModDelay line;
    line.initLinkDelay(arena.getRow(0), 48000.0, false);
    line.setFeedback(true);
    line.setTargetDelay(64);
    line.setDelay(line.getFeedbackTap(), 300, 0.5);
    const std::vector<double> x = sine(n);
    std::vector<double> y(x.size());
    std::int32_t target = 64;
    for (auto _ : state) {
        if (!line.isCrossfading()) {
            target = target == 64 ? 700 : 64;
            line.setTargetDelay(target);
            // Both taps move together, between 64 with feedback at 300 and 700 with feedback at
            // 500, so neither is left steady during the fade.
            line.setDelay(line.getFeedbackTap(), target == 64 ? 300 : 500, 0.5);
        }
        line.startBlock(x.data(), n);
        line.process(x.data(), y.data(), n);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FeedbackDelayCrossfading)->Arg(64)->Arg(512)->Arg(4096);

// Taking and giving back one block buffer of a sub-block's size.
void BM_BlockBufferTakeAndRelease(benchmark::State& state) {
    const auto bytes = static_cast<std::int32_t>(state.range(0) * 8);
    qor::CBlockBufferArena arena;
    qor::CBlockBufferRow* row = arena.getRow(0);
    // One round trip before timing keeps whatever the first request of this size costs out of the
    // loop.
    qor::releaseBlockBuffer(qor::allocBlockBuffer(row, bytes));
    for (auto _ : state) {
        double* b = qor::allocBlockBuffer(row, bytes);
        benchmark::DoNotOptimize(b);
        // Giving the buffer back on every pass means this loop never holds more than one at a
        // time.
        qor::releaseBlockBuffer(b);
    }
}
BENCHMARK(BM_BlockBufferTakeAndRelease)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace
