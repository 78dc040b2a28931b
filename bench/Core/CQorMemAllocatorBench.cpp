#include <benchmark/benchmark.h>

#include <cstdlib>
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

BENCHMARK(BM_SmallBlocks<PoolHeap>)->Name("SmallBlocks/pool")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_SmallBlocks<SystemHeap>)->Name("SmallBlocks/malloc")->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
