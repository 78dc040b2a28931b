// The lock's waits as a real-time audio thread sees them: a waiter sleeps in
// the kernel instead of spinning, and lends its priority to the owner, so an
// owner preempted inside its critical section runs again at once.
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "Platform/CpuPinSupport.h"
#include "Platform/UnfairLock.h"

namespace {

using namespace std::chrono_literals;

// The calling thread's scheduling priority as the kernel applies it now
// (boosts included): field 18 of its stat line, lower is more urgent.
int effectivePriority() {
    std::ifstream file("/proc/thread-self/stat");
    std::string line;
    std::getline(file, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return 1000;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // Field 3 (state) starts after the name; the priority is field 18.
    for (int i = 3; i <= 18 && fields >> field; ++i) {
    }
    return std::atoi(field.c_str());
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The owner holds the lock until told; the test thread waits on it.
struct CHeldLock {
    os_unfair_lock lock;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::atomic<int> boostedSeen{0};  // the owner's priority while someone waits
    int ownPriority = 0;
    std::thread owner;

    explicit CHeldLock(int nice) {
        owner = std::thread([this, nice] {
            if (nice) setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
            ownPriority = effectivePriority();
            os_unfair_lock_lock(&lock);
            held.store(true);
            int best = ownPriority;
            while (!release.load()) {
                best = std::min(best, effectivePriority());
                std::this_thread::sleep_for(1ms);
            }
            boostedSeen.store(best);
            os_unfair_lock_unlock(&lock);
        });
        while (!held.load()) std::this_thread::sleep_for(1ms);
    }
    ~CHeldLock() {
        release.store(true);
        owner.join();
    }
};

TEST(UnfairLockThread, TryLockFromAnotherThreadFailsWhileHeldAndSucceedsAfter) {
    os_unfair_lock lock;
    bool whileHeld = true;
    {
        CHeldLock held(0);
        std::thread([&] { whileHeld = os_unfair_lock_trylock(&held.lock); }).join();
        std::thread([&] { EXPECT_FALSE(os_unfair_lock_trylock(&held.lock)); }).join();
    }
    EXPECT_FALSE(whileHeld);
    EXPECT_TRUE(os_unfair_lock_trylock(&lock));
    EXPECT_FALSE(os_unfair_lock_trylock(&lock));
    os_unfair_lock_unlock(&lock);
    EXPECT_TRUE(os_unfair_lock_trylock(&lock));
    os_unfair_lock_unlock(&lock);
}

// A waiter for a lock held 200 ms burns (almost) no processor time.
TEST(UnfairLockThread, WaiterSleepsInsteadOfSpinning) {
    CHeldLock held(0);
    std::thread releaser([&] {
        std::this_thread::sleep_for(200ms);
        held.release.store(true);
    });
    const double before = threadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    os_unfair_lock_lock(&held.lock);
    const double spent = threadCpuMs() - before;
    const auto waited = std::chrono::steady_clock::now() - start;
    os_unfair_lock_unlock(&held.lock);
    releaser.join();
    EXPECT_GE(waited, 150ms);
    EXPECT_LT(spent, 20.0) << "the waiter spun for " << spent << " ms of processor time";
}

// Waiters of different urgency each lend theirs: a SCHED_FIFO waiter (where
// permitted) and a normal waiter of a lower nice value than the owner's.
TEST(UnfairLockThread, WaiterLendsItsPriorityToTheOwner) {
    struct CCase {
        const char* name;
        int ownerNice;
        int fifoPriority;  // 0: the waiter stays a normal thread
    };
    const CCase cases[] = {{"SCHED_FIFO waiter", 0, 10}, {"nice 0 waiter, nice 10 owner", 10, 0}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHeldLock held(c.ownerNice);
        std::atomic<bool> refused{false};
        std::thread waiter([&] {
            if (c.fifoPriority) {
                sched_param param{};
                param.sched_priority = c.fifoPriority;
                if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
                    refused.store(true);
                    return;
                }
            }
            os_unfair_lock_lock(&held.lock);
            os_unfair_lock_unlock(&held.lock);
        });
        std::this_thread::sleep_for(50ms);
        held.release.store(true);
        waiter.join();
        if (refused.load()) {
            std::printf("[  NOTE    ] SCHED_FIFO refused here: only the normal waiter's case ran\n");
            continue;
        }
        // Normal priorities read 0..39 (20 + nice), real-time ones below 0.
        const int expected = c.fifoPriority ? -1 - c.fifoPriority : 20;
        EXPECT_EQ(held.boostedSeen.load(), expected) << "owner's own priority " << held.ownPriority;
    }
}

// Threads that contend on one core hand the lock over through the kernel
// and never overlap inside it.
TEST(UnfairLockThread, ContendersOnOneCoreNeverOverlap) {
    os_unfair_lock lock;
    int inside = 0;
    long counter = 0;
    std::atomic<int> overlaps{0};
    std::atomic<int> unpinned{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            if (!qor::test::pinToFirstGivenCpu()) unpinned.fetch_add(1);
            for (int i = 0; i < 300; ++i) {
                os_unfair_lock_lock(&lock);
                if (inside++ != 0) overlaps.fetch_add(1);
                ++counter;
                // Gives the core away with the lock held, so the others wait in the kernel.
                if (i % 8 == 0) sched_yield();
                --inside;
                os_unfair_lock_unlock(&lock);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(unpinned.load(), 0) << "threads not pinned to CPU " << qor::test::firstGivenCpu();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counter, 1200);
    EXPECT_TRUE(os_unfair_lock_trylock(&lock)) << "free again";
    os_unfair_lock_unlock(&lock);
}

// Every misuse ends the process with a message, as on macOS; a dead owner's
// lock would otherwise leave its next locker asleep for ever.
TEST(UnfairLockDeathTest, EveryMisuseAbortsWithAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct CCase {
        const char* name;
        std::function<void()> misuse;
        const char* message;
    };
    const CCase cases[] = {
        {"taken twice",
         [] {
             static os_unfair_lock lock;
             os_unfair_lock_lock(&lock);
             os_unfair_lock_lock(&lock);
         },
         "locked twice by one thread"},
        {"unlocked while held by a live thread",
         [] {
             static os_unfair_lock lock;
             static std::atomic<bool> held{false};
             std::thread([] {
                 os_unfair_lock_lock(&lock);
                 held.store(true);
                 for (;;) std::this_thread::sleep_for(1s);
             }).detach();
             while (!held.load()) std::this_thread::sleep_for(1ms);
             os_unfair_lock_unlock(&lock);
         },
         "does not hold it"},
        {"unlocked while free",
         [] {
             static os_unfair_lock lock;
             os_unfair_lock_unlock(&lock);
         },
         "does not hold it"},
        {"its owner ended holding it",
         [] {
             static os_unfair_lock lock;
             std::thread([] { os_unfair_lock_lock(&lock); }).join();
             os_unfair_lock_lock(&lock);
         },
         "owner ended while holding it"},
        {"its owner ended holding it, then tried",
         [] {
             static os_unfair_lock lock;
             std::thread([] { os_unfair_lock_lock(&lock); }).join();
             (void)os_unfair_lock_trylock(&lock);
         },
         "owner ended while holding it"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.misuse(), c.message);
    }
}

}  // namespace
