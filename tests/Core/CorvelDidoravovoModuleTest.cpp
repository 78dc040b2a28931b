// The built plug-in module, loaded and unloaded the way a host does it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef QOR_TEST_MODULE_PATH
#include "ModuleEntries.h"
#endif

namespace {

#ifdef QOR_TEST_MODULE_PATH

// Line callback for the describe functions; the context must point to a vector of strings. Each
// line is copied, so it does not depend on how long the module keeps its buffer.
void appendLine(const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); }

// getline strips the line feed, so entries compare directly with plain text. A file that cannot be
// opened gives an empty list, which callers have to check before using front() or back().
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string tempFolder() {
    const char* env = std::getenv("QOR_TEST_TMP");
    // An empty variable counts as unset. The result of mkdir is not looked at because the folder
    // usually exists already; a folder that cannot be used shows up when SetUp opens its scratch
    // file.
    std::string folder = env && env[0] ? env : "/tmp";
    ::mkdir(folder.c_str(), 0755);
    return folder;
}

// The caller names the function type, and nothing checks it against the export, so it has to be
// the matching type from ModuleEntries.h. A missing export gives null, which the tests assert on
// before calling.
template <class Fn>
Fn entry(void* module, const char* name) {
    return reinterpret_cast<Fn>(dlsym(module, name));
}

// Loading sends the log to a file named by the environment; standard error,
// pointed at a scratch file as a host might, must stay there.
class CModuleLoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side from sharing files.
        const std::string base = tempFolder() + "/module-" + std::to_string(::getpid());
        mLogPath = base + ".log";
        mErrorPath = base + ".stderr";
        // Loads append to the log, so a leftover from an earlier process with the same id would
        // spoil the line counts.
        std::remove(mLogPath.c_str());
        // Buffered text must leave before the descriptor is switched, or it would land in the
        // scratch file.
        std::fflush(stderr);
        // Keeps the real standard error open under another number, so that TearDown can put it
        // back.
        mSavedError = ::dup(STDERR_FILENO);
        const int fd = ::open(mErrorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // A fatal failure here skips the test body, but TearDown still runs and restores what was
        // saved.
        ASSERT_GE(fd, 0);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        ::setenv("QOR_LOG_FILE", mLogPath.c_str(), 1);
    }

    void TearDown() override {
        ::unsetenv("QOR_LOG_FILE");
        // Flushed while the descriptor still points at the scratch file, so nothing the test wrote
        // spills into the real standard error.
        std::fflush(stderr);
        if (mSavedError >= 0) {
            ::dup2(mSavedError, STDERR_FILENO);
            ::close(mSavedError);
        }
        std::remove(mLogPath.c_str());
        std::remove(mErrorPath.c_str());
    }

    std::string mLogPath;
    std::string mErrorPath;
    // -1 means nothing was saved, and TearDown then leaves the descriptor alone.
    int mSavedError = -1;
};

TEST_F(CModuleLoad, StartsServesRootsAndUnloadsCleanlyTwice) {
    // The second round shows that the first unload left nothing behind that disturbs a new load.
    // The files are not reset in between, hence the counts of round + 1 below.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("load " + std::to_string(round + 1));
        void* module = dlopen(QOR_TEST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();

        // Looked up anew in each round, because dlclose makes the previous addresses invalid.
        auto isStarted = entry<QorModuleIsStartedFn>(module, "QorModuleIsStarted");
        auto createRoot = entry<QorModuleCreateRootFn>(module, "QorModuleCreateRoot");
        auto releaseRoot = entry<QorModuleReleaseRootFn>(module, "QorModuleReleaseRoot");
        auto serverId = entry<QorModuleRootServerIdFn>(module, "QorModuleRootServerId");
        auto describeTree = entry<QorModuleDescribeTreeFn>(module, "QorModuleDescribeTree");
        auto describeProduct = entry<QorModuleDescribeProductFn>(module, "QorModuleDescribeProduct");
        ASSERT_TRUE(isStarted && createRoot && releaseRoot && serverId && describeTree && describeProduct);
        // Nothing of the framework leaks out of the module.
        EXPECT_EQ(dlsym(module, "_ZN3qor12CApplication3getEv"), nullptr);

        EXPECT_EQ(isStarted(), 1);
        std::fputs("host line\n", stderr);
        std::fflush(stderr);

        // Every root comes with a notify server of its own.
        void* first = createRoot();
        void* second = createRoot();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_GE(serverId(first), 1);
        EXPECT_NE(serverId(first), serverId(second));

        std::vector<std::string> tree;
        describeTree(nullptr, &appendLine, &tree);
        // Fatal, because the next checks index entries 0 and 1.
        ASSERT_GE(tree.size(), 2u);
        EXPECT_EQ(tree[0], "(root)");
        // rfind with position 0 can only match at the start, so this is a prefix test; the rest of
        // the line may vary.
        EXPECT_EQ(tree[1].rfind("  project [core:object] ", 0), 0u) << tree[1];

        std::vector<std::string> product;
        describeProduct(&appendLine, &product);
        ASSERT_EQ(product.size(), 7u);
        EXPECT_EQ(product[0], "app-name = Corvel Didoravovo");
        EXPECT_EQ(product[1], "app-vendor = Quorbel");
        EXPECT_THAT(product[2], testing::MatchesRegex("app-vendor-url = https://[a-z0-9.-]+(/.*)?"));
        EXPECT_THAT(product[3], testing::MatchesRegex("app-vendor-email = [a-z0-9.]+@[a-z0-9.-]+"));
        EXPECT_EQ(product[4], "app-version = 1.0.0");
        // The fixed 4 and the [89ab] are the version and variant digits of a random (version 4)
        // UUID.
        EXPECT_THAT(product[5], testing::MatchesRegex("plugin-uuid = [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))
            << product[5];
        EXPECT_EQ(product[6], "plugin-category-vst3 = Fx|Dynamics");

        // Both roots must be released before dlclose, since the code that releases them is in the
        // module.
        releaseRoot(second);
        releaseRoot(first);
        ASSERT_EQ(dlclose(module), 0) << dlerror();

        // Really gone: the next load starts from nothing.
        void* still = dlopen(QOR_TEST_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
        // RTLD_NOLOAD gives a handle only if the module is still resident, so null proves the
        // unload. A handle would hold one more reference, which is given back below.
        EXPECT_EQ(still, nullptr);
        if (still) dlclose(still);

        // Read only after dlclose, because the closing line is written during the unload.
        const std::vector<std::string> log = readLines(mLogPath);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(std::count(log.begin(), log.end(), "host line"), 0) << "the host's standard error went into our log";
        const std::vector<std::string> host = readLines(mErrorPath);
        // The scratch file is truncated only in SetUp, so it holds one host line after the first
        // round and two after the second.
        EXPECT_EQ(std::count(host.begin(), host.end(), "host line"), round + 1) << "the host's standard error moved";
        EXPECT_EQ(log.front(), "Initializing application...");
        EXPECT_EQ(log.back(), "Finalizing application...");
        // Each load appends to the file: one start-up and shut-down per load.
        EXPECT_EQ(std::count(log.begin(), log.end(), "Finalizing application..."), round + 1);
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.rfind("loadXMLData \"SharedData.xml\" init time:", 0) == 0;
        })) << ::testing::PrintToString(log);
        // Every tag of the shared document has its creator.
        EXPECT_FALSE(std::any_of(log.begin(), log.end(),
                                 [](const std::string& l) { return l.find("Creating CObject") != std::string::npos; }))
            << ::testing::PrintToString(log);
    }
}

// The log file is the user's: loading the module adds its lines after
// whatever the file held, from this run or an earlier one.
TEST_F(CModuleLoad, LoadsAppendToTheLogFileAndKeepItsContent) {
    struct Case {
        const char* what;
        const char* before;  // null: no file
        int loads;
    };
    const Case cases[] = {
        {"no file yet", nullptr, 1},
        {"a file with the user's lines", "kept line 1\nkept line 2\n", 1},
        {"two loads, as the main job's check and file job do", nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(mLogPath.c_str());
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the module opens the file.
        if (c.before) std::ofstream(mLogPath, std::ios::binary) << c.before;
        for (int load = 0; load < c.loads; ++load) {
            void* module = dlopen(QOR_TEST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(module, nullptr) << dlerror();
            ASSERT_EQ(dlclose(module), 0) << dlerror();
        }
        std::ifstream in(mLogPath, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string before = c.before ? c.before : "";
        // Compared as raw bytes, so changed line ends would show too. Without earlier content both
        // sides are empty.
        ASSERT_EQ(text.substr(0, before.size()), before) << "the file's earlier content was lost";
        const std::vector<std::string> log = readLines(mLogPath);
        // Skips one line per line feed of the earlier content, which therefore has to end in one.
        // Two kept lines make `front` the third line of the log. The prefix check above ensures
        // the log has at least that many lines.
        const auto front = log.begin() + std::count(before.begin(), before.end(), '\n');
        ASSERT_LT(front, log.end());
        EXPECT_EQ(*front, "Initializing application...");
        EXPECT_EQ(std::count(front, log.end(), "Initializing application..."), c.loads);
        EXPECT_EQ(std::count(front, log.end(), "Finalizing application..."), c.loads);
        EXPECT_EQ(log.back(), "Finalizing application...");
    }
}

// A host thread that used the module may end after the module is gone: its
// end must not run code of the module (the pool's per-thread caches).
TEST_F(CModuleLoad, ThreadThatUsedTheModuleEndsAfterItsUnload) {
    void* module = dlopen(QOR_TEST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto createRoot = entry<QorModuleCreateRootFn>(module, "QorModuleCreateRoot");
    auto releaseRoot = entry<QorModuleReleaseRootFn>(module, "QorModuleReleaseRoot");
    ASSERT_TRUE(createRoot && releaseRoot);

    std::mutex lock;
    std::condition_variable changed;
    bool used = false;
    bool unloaded = false;
    std::thread host([&] {
        // Must happen on this thread, so that it has per-thread state left to deal with when it
        // ends.
        releaseRoot(createRoot());  // allocates and frees pool blocks on this thread
        std::unique_lock<std::mutex> guard(lock);
        used = true;
        changed.notify_all();
        // The predicate covers spurious wake-ups and an unload that was announced before the wait
        // began.
        changed.wait(guard, [&] { return unloaded; });
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return used; });
    }
    // Not fatal on purpose: leaving the test here would destroy a joinable thread, which calls
    // std::terminate, and the thread would still be waiting.
    EXPECT_EQ(dlclose(module), 0) << dlerror();
    {
        std::lock_guard<std::mutex> guard(lock);
        unloaded = true;
    }
    changed.notify_all();
    // The thread ends here, after the unload; any exit handler still pointing into the module
    // would jump to unmapped code.
    host.join();
    void* still = dlopen(QOR_TEST_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "the module stayed loaded, so its unload was not tried";
    if (still) dlclose(still);
}

#else

// The fixture does not exist in this build, so a plain TEST reports the skip under the same name.
TEST(CModuleLoad, StartsServesRootsAndUnloadsCleanlyTwice) { GTEST_SKIP() << "no module path in this build"; }

#endif

}  // namespace
