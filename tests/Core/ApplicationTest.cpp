/*
 * Tests the process-level helpers of the application: build info parsing, the random seed source,
 * the list of release actions, the bench report and the creation of the application data stores.
 * Several of these keep state for the whole process, so the tests put back or release what they
 * touch: bench slots are saved and restored, and stores and seed sources are set up and released
 * in pairs. Actions in the release list report through static variables, which each test resets
 * first.
 */
#include "Core/Application.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataLocal.h"
#include "Core/CObjectTestSupport.h"
#include "Core/CStringMap.h"

namespace qor {
namespace {

using test::CCapturingConsole;
using test::str;

// Copies into an ordered map so that a comparison does not depend on the order in which CStringMap
// walks its nodes.
std::map<std::string, std::string> toStd(const CStringMap& map) {
    std::map<std::string, std::string> out;
    for (const auto& node : map) out[str(node.key)] = str(node.value);
    return out;
}

TEST(Application, ParseBuildInfoSplitsPairsLikeTheBuildWritesThem) {
    using Map = std::map<std::string, std::string>;
    const struct {
        const char* text;
        Map expected;
    } cases[] = {
        {nullptr, {}},
        {"", {}},
        {";;;", {}},
        {"_plugin-format=VST3;_is-release-version=true", {{"_plugin-format", "VST3"}, {"_is-release-version", "true"}}},
        {";a=1;;b=2;", {{"a", "1"}, {"b", "2"}}},
        {"_build-arch-list=x86_64 arm64", {{"_build-arch-list", "x86_64 arm64"}}},
        // No '=': the key gets an empty value.
        {"flag", {{"flag", ""}}},
        // Two '=': the value is the text between them.
        {"k=v=w", {{"k", "v"}}},
        {"k==w", {{"k", ""}}},
        {"k=", {{"k", ""}}},
        {"=v", {{"", "v"}}},
        // A later key replaces the earlier value.
        {"a=1;b=2;a=3", {{"a", "3"}, {"b", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // A new map for each case, because parseBuildInfo adds to what the map already holds.
        CStringMap map;
        parseBuildInfo(map, c.text);
        EXPECT_EQ(toStd(map), c.expected);
    }
}

TEST(Application, ParseBuildInfoAddsToWhatTheMapHolds) {
    CStringMap map;
    parseBuildInfo(map, "a=1;b=2");
    parseBuildInfo(map, "b=3;c");
    EXPECT_EQ(toStd(map), (std::map<std::string, std::string>{{"a", "1"}, {"b", "3"}, {"c", ""}}));
}

TEST(Application, SeedSourceDrawsConsecutiveValues) {
    CRandomSeedSource source;
    initRandomSeedSource(source);
    ASSERT_NE(source.block, nullptr);
    // The starting value is not assumed; only the distance between draws is checked.
    const std::uint64_t first = source.next();
    EXPECT_EQ(source.next(), first + 1);
    EXPECT_EQ(source.next(), first + 2);
    releaseRandomSeedSource(source);
    EXPECT_EQ(source.block, nullptr);
    // Set up again (the module loaded a second time), its lock starts anew.
    initRandomSeedSource(source);
    const std::uint64_t again = source.next();
    EXPECT_EQ(source.next(), again + 1);
    releaseRandomSeedSource(source);
}

TEST(Application, SeedSourceNeverHandsOutAValueTwiceAcrossThreads) {
    CRandomSeedSource source;
    initRandomSeedSource(source);
    // Read before the threads start, since they change the source while they run. The first draw
    // returns start + 1.
    const std::uint64_t start = source.seed;
    constexpr int kThreads = 4;
    constexpr int kDraws = 5000;
    // Sized up front, with one vector per thread, so the threads append without a lock and the
    // outer vector does not move under them.
    std::vector<std::vector<std::uint64_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&source, &drawn, t] {
            for (int i = 0; i < kDraws; ++i) drawn[static_cast<std::size_t>(t)].push_back(source.next());
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::set<std::uint64_t> all;
    for (const auto& values : drawn) all.insert(values.begin(), values.end());
    // The set drops duplicates, so a size of 4 * 5000 = 20000 means no value came twice. Together
    // with the lowest value start + 1 and the highest start + 20000, it also means none was
    // skipped.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kDraws));
    EXPECT_EQ(*all.begin(), start + 1);
    EXPECT_EQ(*all.rbegin(), start + kThreads * kDraws);
    releaseRandomSeedSource(source);
}

// ---------------------------------------------------------------------------
// Release actions

std::vector<std::string>& ran() {
    // The actions below are lambdas without captures, so they cannot refer to a test's local
    // variables and record their names here instead. The log outlives each test, which is why a
    // test clears it before use.
    static std::vector<std::string> names;
    return names;
}

TEST(CReleaseActionList, RunsLastAddedFirstAndEachOnlyOnce) {
    ran().clear();
    CReleaseActionList list(false);
    ASSERT_TRUE(list.add("first", [] { ran().push_back("first"); }));
    ASSERT_TRUE(list.add("second", [] { ran().push_back("second"); }));
    ASSERT_TRUE(list.add("third", [] { ran().push_back("third"); }));
    EXPECT_EQ(list.pendingCount(), 3);

    list.runAll();
    EXPECT_EQ(ran(), (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_EQ(list.pendingCount(), 0);

    // Added after a run: only the newcomer runs.
    ASSERT_TRUE(list.add("late", [] { ran().push_back("late"); }));
    list.runAll();
    list.runAll();
    EXPECT_EQ(ran(), (std::vector<std::string>{"third", "second", "first", "late"}));
    // Entries that have run keep their index: the three earlier ones still occupy 0 to 2 although
    // pendingCount no longer counts them.
    EXPECT_EQ(std::string(list.name(3)), "late");
}

// The last added action, outer, runs first and starts a nested run, which runs inner. For both
// counts to end at 1, an entry has to stop being pending before its action is called; otherwise
// outer would call itself without end.
TEST(CReleaseActionList, ActionThatRunsTheListAgainDoesNotRerunItself) {
    static CReleaseActionList* current = nullptr;
    static int inner = 0;
    static int outer = 0;
    inner = outer = 0;
    CReleaseActionList list(false);
    current = &list;
    ASSERT_TRUE(list.add("inner", [] { ++inner; }));
    ASSERT_TRUE(list.add("outer", [] {
        ++outer;
        current->runAll();
    }));
    list.runAll();
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 1);
}

TEST(CReleaseActionList, RefusesNullActionsAndAFullList) {
    CReleaseActionList list(false);
    EXPECT_FALSE(list.add("null", nullptr));
    // A full kCapacity of adds succeeds after the refused null action, so the refusal used up no
    // slot.
    for (std::int32_t i = 0; i < CReleaseActionList::kCapacity; ++i) ASSERT_TRUE(list.add("n", [] {}));
    EXPECT_FALSE(list.add("one too many", [] {}));
    EXPECT_EQ(list.count(), CReleaseActionList::kCapacity);
    list.runAll();
}

// ---------------------------------------------------------------------------
// Process-wide pieces

TEST(Application, BenchReportPrintsOnlySlotsThatWereCalled) {
    CBenchSlot* slots = getBenchSlots();
    // The slots are shared by the whole process, so their contents are set aside here and copied
    // back once the report is captured.
    const std::vector<CBenchSlot> saved(slots, slots + kBenchSlotCount);
    for (std::int32_t i = 0; i < kBenchSlotCount; ++i) slots[i] = CBenchSlot{};
    // The expected line implies 3.5e9 ticks per second: 7000000000 ticks are 2000 ms, or 500 ms
    // for each of 4 calls, and 7000000000 / 4 = 1750000000 ticks per call. At that rate the 35
    // ticks of slot 8 are 0.00001 ms, which shows as 0.0 in the total.
    slots[3] = CBenchSlot{4, 7000000000ULL, 2500000000ULL};
    slots[8] = CBenchSlot{1, 35, 35};

    CCapturingConsole console;
    printBenchReport();
    std::copy(saved.begin(), saved.end(), slots);

    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{
                  "BENCH 3: 2000.0 msec,       4 calls, 500.00000000 ms/call, 1750000000 tk/call, peak 2500000000 tk",
                  "BENCH 8:    0.0 msec,       1 calls, 0.00001000 ms/call,   35 tk/call, peak   35 tk",
              }));
}

TEST(Application, AppDataStoresFollowTheProductIdentity) {
    // The stores must not exist yet; a test that leaves them set up would make this one stop here.
    ASSERT_EQ(getAppDataLocal(), nullptr);
    initAppDataStores("Quorbel", "Audio Plug-Ins", "Corvel Didoravovo");
    ASSERT_NE(getAppDataGlobal(), nullptr);
    ASSERT_NE(getAppDataGroup(), nullptr);
    ASSERT_NE(getAppDataLocal(), nullptr);
    EXPECT_EQ(str(getAppDataGlobal()->getStorePath()), "Quorbel/");
    EXPECT_EQ(str(getAppDataGroup()->getStorePath()), "Quorbel/Audio Plug-Ins/");
    EXPECT_EQ(str(getAppDataLocal()->getStorePath()), "Quorbel/Audio Plug-Ins/Corvel Didoravovo/");
    EXPECT_EQ(str(getAppDataLocal()->getResourcePrefix()), "AppDataLocal_");
    releaseAppDataStores();
    EXPECT_EQ(getAppDataGlobal(), nullptr);
    EXPECT_EQ(getAppDataGroup(), nullptr);
    EXPECT_EQ(getAppDataLocal(), nullptr);
}

}  // namespace
}  // namespace qor
