#include "Audio/VST/CVST3SetupGate.h"

namespace qor {

bool CVST3SetupGate::enterBlock() {
    std::uint32_t free = 0;
    return mWord.compare_exchange_strong(free, kBlock, std::memory_order_acquire, std::memory_order_relaxed);
}

void CVST3SetupGate::leaveBlock() {
    // Only a set-up call that came in meanwhile needs the wake-up.
    if (mWord.fetch_sub(kBlock, std::memory_order_release) != kBlock) mWord.notify_all();
}

void CVST3SetupGate::enterSetup() {
    std::uint32_t word = mWord.fetch_add(kSetup, std::memory_order_acquire) + kSetup;
    // No block starts from here on; the one in flight ends by itself.
    while (word & kBlock) {
        mWord.wait(word, std::memory_order_acquire);
        word = mWord.load(std::memory_order_acquire);
    }
}

void CVST3SetupGate::leaveSetup() { mWord.fetch_sub(kSetup, std::memory_order_release); }

}  // namespace qor
