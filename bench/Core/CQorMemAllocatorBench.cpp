#include <benchmark/benchmark.h>

#include <barrier>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Core/CQorMemAllocator.h"

namespace {

struct PoolHeap {
    static void* alloc(std::size_t n) { return qor::CQorMemAllocator::alloc(n); }
    static void free(void* p) { qor::CQorMemAllocator::free(p); }
};
struct SystemHeap {
    static void* alloc(std::size_t n) { return std::malloc(n); }
    static void free(void* p) { std::free(p); }
};

// Allocates a batch of small blocks of mixed sizes, then frees them in a
// scattered order, as an object tree being built and torn down would.
template <class Heap>
void BM_SmallBlocks(benchmark::State& state) {
    constexpr int kBatch = 256;
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = Heap::alloc(16 + static_cast<std::size_t>(i * 37 % 240));
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (int i = 0; i < kBatch; ++i) Heap::free(blocks[(i * 97) % kBatch]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Hosts' processing threads, each inside a block at the same time.
void processOnce(int threads) {
    std::barrier inside(threads);
    std::vector<std::thread> processing;
    for (int t = 0; t < threads; ++t)
        processing.emplace_back([&] {
            qor::CQorMemAllocator::enterProcessing();
            qor::CQorMemAllocator::free(qor::CQorMemAllocator::alloc(64));
            inside.arrive_and_wait();
        });
    for (std::thread& t : processing) t.join();
}

// The same rounds after a host processed on `threads` threads at once (0:
// none, the same rounds again): pool calls off the audio path must cost what
// they cost before any processing (run first, above).
void BM_SmallBlocksAfterProcessing(benchmark::State& state) {
    if (state.thread_index() == 0 && state.range(0) > 0) processOnce(static_cast<int>(state.range(0)));
    BM_SmallBlocks<PoolHeap>(state);
}

// The same rounds on a thread that made a host's setProcessing call (hosts
// make it on their UI thread): the call counts as processing for its span
// only, so the thread's later pool calls cost what they cost before.
void BM_SmallBlocksAfterSetProcessing(benchmark::State& state) {
    {
        const qor::CQorMemAllocator::CProcessingCall call;
        qor::CQorMemAllocator::free(qor::CQorMemAllocator::alloc(64));
    }
    BM_SmallBlocks<PoolHeap>(state);
}

// Registered in the order they run: before any thread processed, then after.
BENCHMARK(BM_SmallBlocks<PoolHeap>)->Name("SmallBlocks/pool")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_SmallBlocksAfterProcessing)
    ->Name("SmallBlocks/pool/after-processing")
    ->Arg(0)
    ->Arg(1)
    ->Arg(16)
    ->Arg(32)
    ->Threads(1)
    ->UseRealTime();
BENCHMARK(BM_SmallBlocksAfterSetProcessing)->Name("SmallBlocks/pool/after-setProcessing")->Threads(1)->UseRealTime();
BENCHMARK(BM_SmallBlocks<SystemHeap>)->Name("SmallBlocks/malloc")->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
