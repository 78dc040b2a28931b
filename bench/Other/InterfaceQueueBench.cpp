#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Other/CParamInterfaceUni.h"

namespace {

// What the audio thread pays to hand one 64-byte update (the size of an
// "update-param" of one value) to an editor while the editor's thread keeps
// draining: the base connector's queue against the hand-over a plain C++
// program would write, a std::mutex around a std::deque of byte vectors.

constexpr std::size_t kUpdateBytes = 64;

const unsigned char* updateBytes() {
    static unsigned char bytes[kUpdateBytes];
    for (std::size_t i = 0; i < kUpdateBytes; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    return bytes;
}

// Runs `drain` on a second thread for the benchmark's life.
class CDrainer {
public:
    template <class Drain>
    explicit CDrainer(Drain drain)
        : mThread([this, drain] {
              while (!mStop.load(std::memory_order_relaxed)) {
                  drain();
                  std::this_thread::yield();
              }
          }) {}
    ~CDrainer() {
        mStop.store(true);
        mThread.join();
    }

private:
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

void BM_QueueUpdateConnector(benchmark::State& state) {
    auto* connector = new qor::CParamInterfaceBaseConnectorUni;
    connector->attachEventRouter(nullptr);
    const std::int32_t client = connector->registerClient(nullptr);
    const unsigned char* bytes = updateBytes();
    {
        CDrainer drainer([connector, client] {
            qor::CByteBuffer block;
            while (connector->popClientData(client, block)) benchmark::DoNotOptimize(block.data());
        });
        for (auto _ : state) {
            qor::CByteBuffer block;
            block.assign(bytes, kUpdateBytes);
            connector->sendToClient(client, block);
        }
    }
    state.SetItemsProcessed(state.iterations());
    connector->release();
}
BENCHMARK(BM_QueueUpdateConnector);

void BM_QueueUpdateMutexDeque(benchmark::State& state) {
    std::mutex lock;
    std::deque<std::vector<unsigned char>> queue;
    const unsigned char* bytes = updateBytes();
    {
        CDrainer drainer([&] {
            for (;;) {
                std::vector<unsigned char> block;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    if (queue.empty()) break;
                    block = std::move(queue.front());
                    queue.pop_front();
                }
                benchmark::DoNotOptimize(block.data());
            }
        });
        for (auto _ : state) {
            std::vector<unsigned char> block(bytes, bytes + kUpdateBytes);
            std::lock_guard<std::mutex> guard(lock);
            queue.push_back(std::move(block));
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueUpdateMutexDeque);

}  // namespace
