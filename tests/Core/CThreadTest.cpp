/*
 * Runs small CThread subclasses on real threads and checks starting, signalling, stopping, naming
 * and error logging. CountingThread raises a counter at its start and again for each wake-up, and
 * the tests wait for a counter value instead of sleeping. The counter and the name seen inside are
 * shared under one mutex. A stop joins the thread, so whatever it did can be checked afterwards
 * without further waiting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CThread.h"
#include "ServicesTestSupport.h"

namespace qor {
namespace {

using qor::testing::ScopedConsole;
using qor::testing::utf8;

// Counts its wake-ups and hands each one back to the test, so the test can
// wait for exactly the work it asked for.
class CountingThread : public CThread {
public:
    using CThread::CThread;
    // The thread must be stopped here and not in a base destructor: run() uses the mutex,
    // condition variable and counter of this class, which are destroyed before the base part.
    ~CountingThread() override { stopThread(); }

    // The predicate is checked before sleeping, so a notification sent before the call is not
    // missed. It accepts higher counts as well. The limit of 10 seconds turns a lost wake-up into
    // a failure instead of a hang, and the lock is held again when the message reads the counter.
    void waitForCount(int n) {
        std::unique_lock<std::mutex> lock(mMutex);
        ASSERT_TRUE(mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return mCount >= n; }))
            << "count stuck at " << mCount;
    }
    int count() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCount;
    }
    std::string nameSeenInside() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mNameInside;
    }
    // Atomic because the thread sets it while the test may read it, outside the mutex.
    std::atomic<bool> ended{false};

protected:
    // Counts 1 for the start and one more each time waitSignal returns true; false means stop and
    // ends the loop. The mutex is released before each notification, so the woken test can take it
    // at once.
    CError* run() override {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mNameInside = utf8(getThreadName(pthread_self()));
            ++mCount;  // 1: started
        }
        mChanged.notify_all();
        while (waitSignal()) {
            {
                std::lock_guard<std::mutex> lock(mMutex);
                ++mCount;
            }
            mChanged.notify_all();
        }
        ended = true;
        return nullptr;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mCount = 0;
    std::string mNameInside;
};

TEST(CThread, RunsSignalsAndStops) {
    CountingThread thread(CString("counter"));
    EXPECT_FALSE(thread.isRunning());
    CError* error = thread.runThread(false);
    ASSERT_EQ(error, nullptr);
    EXPECT_TRUE(thread.isRunning());
    thread.waitForCount(1);
    // Waiting after each signal keeps two of them from merging into one wake-up. The total is
    // therefore exact: 1 for the start plus 5 signals makes 6.
    for (int i = 0; i < 5; ++i) {
        thread.signalThread();
        thread.waitForCount(2 + i);
    }
    thread.stopThread();
    EXPECT_TRUE(thread.ended);  // stopThread returns only after run() ended
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.count(), 6);  // the stop wake-up is not counted as work
}

TEST(CThread, RunningTwiceIsAnErrorAndLeavesTheThreadRunning) {
    CountingThread thread;
    ASSERT_EQ(thread.runThread(false), nullptr);
    // The refused call returns an error that the test now owns and has to destroy. The signal
    // afterwards proves that the first thread still works: count 2 is its start plus this wake-up.
    CError* error = thread.runThread(false);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(utf8(error->line(0)), "Thread is already running.");
    CError::destroy(error);
    EXPECT_TRUE(thread.isRunning());
    thread.signalThread();
    thread.waitForCount(2);
}

TEST(CThread, StopWithoutRunDoesNothingAndRestartWorks) {
    CountingThread thread;
    thread.stopThread();
    EXPECT_FALSE(thread.isRunning());
    // The counter is not reset between runs. Each round adds 2, one for the start and one for the
    // signal, so the third round waits for 6. The ended flag is cleared by hand, or it would still
    // be true from the round before.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        thread.ended = false;
        ASSERT_EQ(thread.runThread(false), nullptr);
        thread.signalThread();
        thread.waitForCount(2 * round);
        thread.stopThread();
        EXPECT_TRUE(thread.ended);
    }
}

TEST(CThread, NameIsRegisteredWhileRunningAndRemovedOnStop) {
    CountingThread thread(CString("name-check"));
    ASSERT_EQ(thread.runThread(false), nullptr);
    thread.waitForCount(1);
    // Taken while the thread runs, because the lookup after the stop needs the same key.
    const pthread_t handle = thread.getHandle();
    EXPECT_EQ(thread.nameSeenInside(), "name-check");  // visible from the thread's very start
    EXPECT_EQ(utf8(CThread::getThreadName(handle)), "name-check");
    thread.stopThread();
    EXPECT_TRUE(CThread::getThreadName(handle).isEmpty());
}

// Uses the test's own thread as the key, which shows that the registry works without a CThread
// object. The name is removed at the end, so later tests on this thread find no entry.
TEST(CThread, NameRegistryInsertsReplacesAndErases) {
    const pthread_t handle = pthread_self();
    EXPECT_TRUE(CThread::getThreadName(handle).isEmpty());
    CThread::setThreadName(handle, CString("first"));
    CThread::setThreadName(handle, CString("second"));
    EXPECT_EQ(utf8(CThread::getThreadName(handle)), "second");
    CThread::removeThreadName(handle);
    CThread::removeThreadName(handle);  // absent: nothing
    EXPECT_TRUE(CThread::getThreadName(handle).isEmpty());
}

TEST(CThread, HighPriorityStartsEvenWithoutTheRightToIt) {
    CountingThread thread;
    CError* error = thread.runThread(true);
    // The streamed text is evaluated only when the assertion fails, so the null error of a
    // successful start is not dereferenced.
    ASSERT_EQ(error, nullptr) << utf8(error->line(0));
    thread.signalThread();
    thread.waitForCount(2);
}

// Ends at once with an error. It has no destructor of its own to stop the thread, so the test
// calls stopThread before the object goes away.
class FailingThread : public CThread {
protected:
    CError* run() override {
        return CError::add(nullptr, "Core/Job.cpp", 9, CString::empty, CString("@qorstr_CJob_run_Failed The job failed."));
    }
};

TEST(CThread, AnErrorFromRunIsLoggedAndFreed) {
    // Created before the thread and destroyed after it, so the console is in place whenever the
    // error is logged.
    ScopedConsole log;
    {
        FailingThread thread;
        ASSERT_EQ(thread.runThread(false), nullptr);
        thread.stopThread();  // joins: the error has been handled by now
    }
    EXPECT_EQ(log.console.countContaining("The job failed."), 1);
    EXPECT_EQ(log.console.countContaining("Core/Job.cpp( 9 )"), 1);
}

TEST(CThread, SignalsGivenWhileWorkingAreKeptForTheNextWait) {
    CountingThread thread;
    ASSERT_EQ(thread.runThread(false), nullptr);
    thread.waitForCount(1);
    // Several signals before the thread looks: at least one wake-up, no loss
    // of the last one.
    thread.signalThread();
    thread.signalThread();
    thread.signalThread();
    thread.waitForCount(2);
    // Between 2 and 4: the start plus one to three wake-ups, depending on how many signals merged.
    // A wake-up still under way may raise the count after this line, which is why the last wait
    // asks for at least one more than was seen.
    const int seen = thread.count();
    EXPECT_LE(seen, 4);
    thread.signalThread();
    thread.waitForCount(seen + 1);
}

}  // namespace
}  // namespace qor
