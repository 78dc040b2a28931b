/*
 * Takes a snapshot of the counters, does a known number of lock or file operations, and checks the
 * difference since that snapshot. Comparing differences keeps earlier work on the same thread out
 * of the results.
 */
#include "Core/CRealtimeCounters.h"

#include <gtest/gtest.h>

#include <thread>

#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/CMutexGuard.h"
#include "FileTestSupport.h"

namespace qor {
namespace {

using CRealtimeCountersTest = testsupport::CTempFolderTest;

TEST(CRealtimeCounters, CountsTheBlockingLocksOfTheCallingThreadOnly) {
    pthread_mutex_t mutex;
    initRecursiveMutex(&mutex);
    const CRealtimeCounters::Counts start = CRealtimeCounters::get();
    {
        CMutexGuard outer(&mutex);
        // The mutex is recursive, so one thread can take it twice without deadlock. Both guards
        // count, which gives the 2 expected below.
        CMutexGuard inner(&mutex);
    }
    std::thread other([&] { CMutexGuard guard(&mutex); });
    other.join();
    ASSERT_EQ(pthread_mutex_trylock(&mutex), 0);
    pthread_mutex_unlock(&mutex);
    EXPECT_EQ(CRealtimeCounters::since(start).mutexLocks, 2) << "two guards here; the other thread's and the "
                                                                "try-lock do not count";
    EXPECT_EQ(CRealtimeCounters::since(start).fileCalls, 0);
    pthread_mutex_destroy(&mutex);
}

TEST_F(CRealtimeCountersTest, CountsEveryFileCallOfAWriteAndARead) {
    const CRealtimeCounters::Counts start = CRealtimeCounters::get();
    CFileWriter writer;
    ASSERT_EQ(testsupport::failureText(writer.open(path("a.bin").c_str(), false)), "");
    ASSERT_EQ(testsupport::failureText(writer.write("abc", 3)), "");
    ASSERT_EQ(testsupport::failureText(writer.flush()), "");
    // Closing adds nothing to the total: with flush as the sync, the two opens, the write and the
    // read already make up the 5.
    ASSERT_EQ(testsupport::failureText(writer.close()), "");
    CFileReader reader;
    ASSERT_EQ(testsupport::failureText(reader.open(path("a.bin").c_str(), false)), "");
    char bytes[3];
    ASSERT_EQ(testsupport::failureText(reader.read(bytes, 3)), "");
    EXPECT_EQ(CRealtimeCounters::since(start).fileCalls, 5) << "open, write, sync, open, read";
}

}  // namespace
}  // namespace qor
