/*
 * Checks pools that run jobs on worker threads beside the caller and leave their threads behind
 * for later pools. A run goes the same way throughout: addWorkerThread() ties a job to a thread,
 * wakeAll() starts the jobs, the caller may work on the same list, and waitForAll() ends the run.
 * With true it hands over one error, which the caller must destroy; with false it logs them all.
 * Idle threads are shared by all pools in the process, so tests that count them first empty that
 * store or take a count to compare with.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CPersistentThread.h"
#include "Core/CString.h"
#include "Core/CWorkerThreadPool.h"
#include "Platform/UnfairLock.h"
#include "ServicesTestSupport.h"

namespace qor {
namespace {

using qor::testing::ScopedConsole;
using qor::testing::utf8;

// The shape every caller uses: one shared list of pieces, taken one slice at
// a time under the caller's spin lock by the jobs and by the caller itself.
struct SharedWork {
    explicit SharedWork(int n, int slice = 4) : results(static_cast<std::size_t>(n), 0), sliceSize(slice) {}

    // The next slice [begin, end); false when none is left.
    bool take(int& begin, int& end) {
        // Spins instead of sleeping, as the lock is held for only a few assignments.
        while (!os_unfair_lock_trylock(&lock)) {
        }
        begin = next;
        // Cutting at the size keeps `next` from ever passing the end. Ten pieces in slices of 4
        // give [0, 4), [4, 8) and [8, 10); each later call gets the empty [10, 10) and returns
        // false.
        end = std::min(next + sliceSize, static_cast<int>(results.size()));
        next = end;
        os_unfair_lock_unlock(&lock);
        return begin < end;
    }
    void doSlice(int begin, int end) {
        for (int i = begin; i < end; ++i) {
            double x = 0;
            for (int k = 1; k <= 50; ++k) x += std::sin(i * 0.001 * k) / k;
            // Needs no lock, because slices never overlap and so one thread alone touches each
            // element. Adding instead of setting lets a piece done twice show up as 2.
            results[static_cast<std::size_t>(i)] += 1;
            // x stays below 5, the sum of 1/k for k up to 50, so the checksum remains 0.
            checksum += x > 1e9 ? 1 : 0;  // keeps the arithmetic alive
        }
    }
    // Returns when no slice is left to take, though other threads may still be busy with their
    // last ones. The results are complete only after waitForAll().
    void workAlongside() {
        int b, e;
        while (take(b, e)) doSlice(b, e);
    }
    // Reads the results without a lock, so call it only when every job has finished.
    bool everyPieceDoneOnce() const {
        for (int r : results)
            if (r != 1) return false;
        return true;
    }

    os_unfair_lock lock;
    int next = 0;
    std::vector<int> results;
    int sliceSize;
    std::atomic<int> checksum{0};
};

class SliceJob : public CWorkerThread {
public:
    explicit SliceJob(SharedWork* work) : mWork(work) {}
    CError* run() override {
        mWork->workAlongside();
        return nullptr;
    }

private:
    // Borrowed: the work must outlive the job's run, which is why the tests declare it before the
    // pool.
    SharedWork* mWork;
};

// Fails with its own number, after waiting for a go signal (so the test can
// hold it busy).
class FailingJob : public CWorkerThread {
public:
    FailingJob(int number, std::atomic<bool>* go) : mNumber(number), mGo(go) {}
    CError* run() override {
        // A null go means there is nothing to wait for, and the job fails at once.
        while (mGo && !mGo->load()) {
        }
        // The number goes into the text as well, so job 2 reports "Job 2 failed." and the errors
        // can be told apart in the log.
        return CError::add(nullptr, "Core/FailingJob.cpp", mNumber, CString::empty,
                           CString("@qorstr_CFailingJob_run_Failed Job %1 failed."), CString::fromInt(mNumber));
    }

private:
    int mNumber;
    std::atomic<bool>* mGo;
};

// Runs one computation the way every caller does.
void compute(SharedWork& work, int jobs) {
    CWorkerThreadPool pool;
    for (int i = 0; i < jobs; ++i) {
        SliceJob* job = new SliceJob(&work);
        CError* error = pool.addWorkerThread(job);
        // Leaves only this helper and not the calling test, which goes on to its own checks.
        ASSERT_EQ(error, nullptr);
        // The job has its thread as soon as it is added, before anything is woken.
        EXPECT_EQ(job->getThread(), pool.getThread(i));
    }
    pool.wakeAll();
    work.workAlongside();
    // Needed even when the caller has found the list empty, since a job may still be writing its
    // last slice into `work`.
    CError* error = pool.waitForAll(true);
    EXPECT_EQ(error, nullptr);
    CError::destroy(error);
}

TEST(CWorkerThreadPool, JobsAndCallerShareTheWorkExactlyOnce) {
    SharedWork work(5000);
    compute(work, 4);
    EXPECT_TRUE(work.everyPieceDoneOnce());
}

TEST(CWorkerThreadPool, AnEmptyPoolReturnsAtOnce) {
    CWorkerThreadPool pool;
    EXPECT_EQ(pool.getThreadCount(), 0);
    EXPECT_EQ(pool.waitForAll(true), nullptr);
    pool.finish();
    EXPECT_EQ(pool.getThreadCount(), 0);
}

TEST(CWorkerThreadPool, ThreadsAreReusedByLaterPoolsAndNotSharedByLiveOnes) {
    // Earlier tests in the same process may have left idle threads, which would upset the exact
    // counts below.
    CWorkerThreadPool::releaseIdleThreads();
    ASSERT_EQ(CWorkerThreadPool::getIdleThreadCount(), 0);

    std::set<CPersistentThread*> first;
    {
        SharedWork work(100);
        CWorkerThreadPool pool;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(pool.addWorkerThread(new SliceJob(&work)), nullptr);
        for (int i = 0; i < 3; ++i) first.insert(pool.getThread(i));
        EXPECT_EQ(utf8(pool.getThread(0)->getName()), "worker-thread");
        pool.wakeAll();
        work.workAlongside();
        EXPECT_EQ(pool.waitForAll(true), nullptr);
    }
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(CWorkerThreadPool::getIdleThreadCount(), 3);

    {
        SharedWork work(100);
        CWorkerThreadPool pool;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(pool.addWorkerThread(new SliceJob(&work)), nullptr);
        std::set<CPersistentThread*> second;
        for (int i = 0; i < 3; ++i) second.insert(pool.getThread(i));
        // Sets are compared because the threads may come back in another order.
        EXPECT_EQ(second, first);  // no thread was created
        EXPECT_EQ(CWorkerThreadPool::getIdleThreadCount(), 0);

        // A pool made while the first still holds its threads gets new ones.
        SharedWork other(100);
        CWorkerThreadPool inner;
        ASSERT_EQ(inner.addWorkerThread(new SliceJob(&other)), nullptr);
        EXPECT_EQ(first.count(inner.getThread(0)), 0u);
        inner.wakeAll();
        pool.wakeAll();
        other.workAlongside();
        work.workAlongside();
        EXPECT_EQ(inner.waitForAll(true), nullptr);
        EXPECT_EQ(pool.waitForAll(true), nullptr);
        EXPECT_TRUE(work.everyPieceDoneOnce());
        EXPECT_TRUE(other.everyPieceDoneOnce());
    }
    // The three reused threads and the one made for `inner` are all idle now.
    EXPECT_EQ(CWorkerThreadPool::getIdleThreadCount(), 4);
    CWorkerThreadPool::releaseIdleThreads();
    EXPECT_EQ(CWorkerThreadPool::getIdleThreadCount(), 0);
}

TEST(CWorkerThreadPool, FirstErrorIsHandedOverAndTheRestLoggedOnce) {
    ScopedConsole log;
    std::atomic<bool> go{false};
    // Declared outside the pool's scope, because the error handed over must remain usable after
    // the pool has ended.
    CError* error = nullptr;
    {
        CWorkerThreadPool pool;
        for (int i = 1; i <= 3; ++i) ASSERT_EQ(pool.addWorkerThread(new FailingJob(i, &go)), nullptr);
        pool.wakeAll();
        // Has to precede waitForAll(): the jobs spin until this is set, so the wait would never
        // end.
        go = true;
        error = pool.waitForAll(true);
        ASSERT_NE(error, nullptr);
        // Whichever finished first in array order; the pool keeps the others.
        const std::string first = utf8(error->line(0));
        EXPECT_EQ(first.rfind("Job ", 0), 0u) << first;
        ASSERT_EQ(error->lineCount(), 3);
        EXPECT_NE(utf8(error->line(2)).find("CWorkerThreadPool.cpp( "), std::string::npos);
        EXPECT_EQ(log.console.countContaining("failed."), 0);
    }  // the pool's end waits for the rest and logs each of their errors
    // Three jobs failed and one error was handed over, which leaves two for the log.
    EXPECT_EQ(log.console.countContaining("failed."), 2);
    EXPECT_EQ(log.console.countContaining(utf8(error->line(0))), 0);  // not logged again
    CError::destroy(error);
}

TEST(CWorkerThreadPool, WaitingWithoutTheFlagLogsEveryErrorAndReturnsNull) {
    ScopedConsole log;
    CWorkerThreadPool pool;
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(pool.addWorkerThread(new FailingJob(i, nullptr)), nullptr);
    pool.wakeAll();
    EXPECT_EQ(pool.waitForAll(false), nullptr);
    EXPECT_EQ(log.console.countContaining("failed."), 4);
    // Logging also took the errors away from the jobs, so finish() finds nothing to log a second
    // time and the count stays at 4.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pool.getThread(i)->getJob()->getError(), nullptr);
    pool.finish();
    EXPECT_EQ(log.console.countContaining("failed."), 4);
}

TEST(CWorkerThreadPool, ManySmallComputationsCreateNoNewThreads) {
    // Warm up: enough idle threads for every later pool.
    {
        SharedWork work(64);
        // Six jobs match the largest pool made below, where 1 + round % 6 runs from 1 to 6.
        compute(work, 6);
    }
    const int idle = CWorkerThreadPool::getIdleThreadCount();
    ASSERT_GE(idle, 6);
    for (int round = 0; round < 300; ++round) {
        // Sizes run from 200 to 249 and slices from 1 to 7, so the last slice is often a short
        // one.
        SharedWork work(200 + round % 50, 1 + round % 7);
        compute(work, 1 + round % 6);
        ASSERT_TRUE(work.everyPieceDoneOnce()) << "round " << round;
    }
    // A larger count would mean that threads were created, a smaller one that some were not given
    // back.
    EXPECT_EQ(CWorkerThreadPool::getIdleThreadCount(), idle);
}

TEST(CWorkerThreadPool, MoreThanEightThreadsGrowTheArray) {
    SharedWork work(3000, 2);
    CWorkerThreadPool pool;
    for (int i = 0; i < 12; ++i) ASSERT_EQ(pool.addWorkerThread(new SliceJob(&work)), nullptr);
    EXPECT_EQ(pool.getThreadCount(), 12);
    std::set<CPersistentThread*> distinct;
    for (int i = 0; i < 12; ++i) distinct.insert(pool.getThread(i));
    // Twelve different threads show that growing the array lost none and repeated none.
    EXPECT_EQ(distinct.size(), 12u);
    pool.wakeAll();
    work.workAlongside();
    EXPECT_EQ(pool.waitForAll(true), nullptr);
    EXPECT_TRUE(work.everyPieceDoneOnce());
}

TEST(CWorkerThreadPool, ReleasingIdleThreadsStopsThemAndLaterPoolsStartAfresh) {
    {
        SharedWork work(50);
        compute(work, 3);
    }
    ASSERT_GE(CWorkerThreadPool::getIdleThreadCount(), 3);
    CWorkerThreadPool::releaseIdleThreads();
    EXPECT_EQ(CWorkerThreadPool::getIdleThreadCount(), 0);
    SharedWork work(500);
    compute(work, 2);
    EXPECT_TRUE(work.everyPieceDoneOnce());
    // Exactly 2, because the store was emptied just before and only this one pool has run since.
    EXPECT_EQ(CWorkerThreadPool::getIdleThreadCount(), 2);
}

}  // namespace
}  // namespace qor
