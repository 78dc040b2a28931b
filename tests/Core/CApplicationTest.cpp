/*
 * Exercises starting and stopping an application, building the shared root and ordinary roots, and
 * registering creator tables and resources. The fixture sets the process-wide application and
 * shared root aside before a test and puts them back afterwards, releasing what the test left
 * behind. Tests that go through a full start build a product definition from fixture members, pass
 * it to the start call, then check the returned error, the captured log and the process-wide
 * state. Registrations outlast a test, so tags and blob names are drawn fresh where reuse would
 * collide. Handler table fills are counted in one process-wide counter, which a test resets before
 * it measures.
 */
#include "Core/CApplication.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Application.h"
#include "Core/CNotifyServer.h"
#include "Core/CObjectTestSupport.h"
#include "Core/CResourceReader.h"
#include "Core/CSystem.h"

namespace qor {
namespace {

using test::CCapturingConsole;
using test::str;
using test::takeLines;
using test::takeMessage;

// Tags no other test registers: the creator registry lives for the process.
std::string uniqueTag(const char* what) {
    // The number alone makes the tag unique, so two calls with the same `what` still differ:
    // "apptest:1:a", then "apptest:2:a".
    static int counter = 0;
    return "apptest:" + std::to_string(++counter) + ":" + what;
}

// Shared by all tables that use countingInit, so a test has to zero it before counting. It is a
// plain int: read it only once the threads that may fill a table have been joined.
int sInitCalls = 0;
void countingInit(CHandlerTable* table) {
    ++sInitCalls;
    // Hands on to the base fill, so objects made under a counted tag still get the ordinary
    // handlers.
    CObject::initHandlerTable(table);
}

// Stands in for a creator that must not take effect: if a refused entry replaced the registered
// one, making an object would yield null.
CObject* failingCreate() { return nullptr; }

// Matches `text` anywhere within a line, which suits file locations and messages embedded in
// longer records. countOf below needs the whole line to be equal.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

std::int64_t countOf(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

// Blobs stay registered after a test ends, so their bytes live as long as
// the process: a u32 count, then the bytes.
const unsigned char* keepBlob(const std::vector<unsigned char>& bytes) {
    // Growing the outer vector moves the inner ones, and a moved vector keeps its heap buffer.
    // Pointers returned earlier therefore stay valid; storing the bytes inline in the elements
    // would break that.
    static std::vector<std::vector<unsigned char>> kept;
    std::vector<unsigned char> blob(4 + bytes.size());
    const auto n = static_cast<std::uint32_t>(bytes.size());
    // Lowest byte first, whatever the host's byte order: a count of 258 becomes 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) blob[static_cast<std::size_t>(i)] = static_cast<unsigned char>(n >> (8 * i));
    std::copy(bytes.begin(), bytes.end(), blob.begin() + 4);
    kept.push_back(std::move(blob));
    return kept.back().data();
}

// The product's own shared document, as the build compiled it.
std::vector<unsigned char> productSharedDocument() {
#ifdef QOR_TEST_SHARED_DOCUMENT
    // A file that cannot be opened gives an empty vector, the same result as a build without the
    // macro, and callers skip their test on it. Binary mode keeps the bytes untranslated.
    std::ifstream in(QOR_TEST_SHARED_DOCUMENT, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
#else
    return {};
#endif
}

// Every test starts without application and shared root, with the log
// captured, and leaves the process as it found it.
class CApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both pointers are saved before they are cleared; TearDown has nothing else to restore
        // them from.
        mPreviousShared = CObject::getSharedRoot();
        CObject::setSharedRoot(nullptr);
        mPreviousApplication = CApplication::get();
        CApplication::set(nullptr);
    }

    void TearDown() override {
        // Both releases come before the restores. With the saved pointers put back first, the
        // releases would hit the application and shared root that were there before the test.
        releaseApplication();
        CApplication::releaseSharedObject();
        CObject::setSharedRoot(mPreviousShared);
        CApplication::set(mPreviousApplication);
    }

    // A product whose shared document is `document` and whose creator
    // tables are `tables`.
    CProductDefinition product(const std::vector<unsigned char>& document,
                               const std::vector<const CCreatorTableEntry*>& tables = {}) {
        // The definition returned below points into fixture members, so it is good only until the
        // next call of product() or the end of the test. The tables themselves are not copied: the
        // caller's arrays must outlive the start.
        mTables = tables;
        // A name of its own: the resource map outlives the test.
        mDocumentName = uniqueTag("shared-document");
        mResources[0] = {keepBlob(document), mDocumentName.c_str()};
        // The null entry ends the resource table.
        mResources[1] = {nullptr, nullptr};
        CProductDefinition p;
        p.maker = "Quorbel";
        p.category = "Audio Plug-Ins";
        p.product = "Corvel Didoravovo";
        p.creatorTables = mTables.data();
        p.creatorTableCount = static_cast<std::int32_t>(mTables.size());
        p.resources = mResources;
        p.sharedDocument = mDocumentName.c_str();
        return p;
    }

    CCapturingConsole console;

private:
    // What SetUp found in place, null included; owned elsewhere and only put back here.
    CObject* mPreviousShared = nullptr;
    CApplication* mPreviousApplication = nullptr;
    // Backing storage for the last definition made by product().
    std::vector<const CCreatorTableEntry*> mTables;
    std::string mDocumentName;
    CResourceTableEntry mResources[2]{};
};

// ---------------------------------------------------------------------------
// Start and stop

TEST_F(CApplicationTest, StartBuildsTheSharedTreeAndStopLogsOnce) {
    const std::vector<unsigned char> document = productSharedDocument();
    if (document.empty()) GTEST_SKIP() << "the product's compiled shared document is not known to this build";

    const std::string tag = uniqueTag("plain");
    const CCreatorTableEntry table[] = {{tag.c_str(), &CApplication::createPlainObject, &countingInit},
                                        {nullptr, nullptr, nullptr}};
    const CProductDefinition p = product(document, {table});

    CError* error = startApplication(p);
    // The streamed takeMessage runs only if the assertion fails, so on success it is never handed
    // the null error.
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    ASSERT_NE(CApplication::get(), nullptr);
    EXPECT_TRUE(CObject::hasCreator(tag.c_str()));

    // The shared tree: no notify server, so it never emits events.
    CObject* shared = CObject::getSharedRoot();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->getNotifyServer(), nullptr);
    // The shared root carries -1, while a root made by initRootObject has id 0.
    EXPECT_EQ(shared->getObjectId(), -1);
    CObject* project = shared->findObject("project");
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(str(project->getAttrString("app-name")), "Corvel Didoravovo");
    EXPECT_EQ(str(project->getAttrString("app-vendor")), "Quorbel");
    EXPECT_EQ(str(project->getAttrString("plugin-category-vst3")), "Fx|Dynamics");
    std::uint8_t uuid[16];
    EXPECT_TRUE(CSystem::parseUUID(project->getAttrString("plugin-uuid"), uuid));

    releaseApplication();
    // Deliberately repeated: the second call finds no application and must not log again, which
    // the count of 1 below checks.
    releaseApplication();
    EXPECT_EQ(CApplication::get(), nullptr);

    const std::vector<std::string> lines = console.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Initializing application...");
    EXPECT_EQ(lines.back(), "Finalizing application...");
    EXPECT_EQ(countOf(lines, "Finalizing application..."), 1);
}

TEST_F(CApplicationTest, FailedSharedDocumentFailsTheStartAndIsPrinted) {
    // keepBlob writes a correct length in front of each of these, so the resource itself is well
    // formed and the failure has to come from reading the document inside it.
    const struct {
        const char* what;
        std::vector<unsigned char> document;
    } cases[] = {
        {"empty", {}},
        {"cut short", {3, 0, 0, 0, 200, 0}},
        {"counts beyond the data", {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture per case, so the expected counts of 1 are not raised by lines from
        // earlier passes.
        CCapturingConsole caseConsole;
        const CProductDefinition p = product(c.document);

        EXPECT_FALSE(startApplicationOrReport(p));
        EXPECT_EQ(CApplication::get(), nullptr);

        // The record went to the log with the start's own location in it.
        const std::vector<std::string> lines = caseConsole.lines();
        EXPECT_TRUE(contains(lines, "Core/CApplication.cpp")) << ::testing::PrintToString(lines);
        EXPECT_TRUE(contains(lines, "Core/Application.cpp"));
        EXPECT_EQ(countOf(lines, "Initializing application..."), 1);
        // The failed start has already finalized the application by itself, before any release is
        // called here.
        EXPECT_EQ(countOf(lines, "Finalizing application..."), 1);

        // Each release still runs once: nothing left to finalize, and the
        // partly built shared root goes exactly once.
        releaseApplication();
        EXPECT_EQ(countOf(caseConsole.lines(), "Finalizing application..."), 1);
        // A failed start leaves its shared root in place; releaseApplication does not remove it.
        // It has to go separately, or the next case would begin with a shared root already
        // present.
        EXPECT_NE(CObject::getSharedRoot(), nullptr);
        CApplication::releaseSharedObject();
        EXPECT_EQ(CObject::getSharedRoot(), nullptr);
        // With no shared root left, another release must be harmless.
        CApplication::releaseSharedObject();
    }
}

TEST_F(CApplicationTest, SecondStartIsRefusedAndKeepsTheRunningApplication) {
    ASSERT_EQ(CApplication::initSharedObject(CString::empty), nullptr);
    // Never deleted here: once set as the current application, it is left to the
    // releaseApplication call in TearDown.
    auto* running = new CApplication;
    CApplication::set(running);

    // An empty document would fail a start on its own, as the test above shows. Getting the
    // "already started" message instead proves that the refusal comes before the document is
    // loaded.
    const CProductDefinition p = product({});
    const std::string message = takeMessage(startApplication(p));
    EXPECT_EQ(message, "Application has already been started.");
    EXPECT_EQ(CApplication::get(), running);
    EXPECT_FALSE(contains(console.lines(), "Initializing application..."));
}

TEST_F(CApplicationTest, DoubleStartsFailWithTheirMessages) {
    // A root before the shared root: refused, and `root` is not written.
    CObject* sentinel = reinterpret_cast<CObject*>(std::uintptr_t{0x40});
    CObject* root = sentinel;
    std::vector<std::string> lines = takeLines(CApplication::initRootObject(root, CString::empty));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "No shared object created.");
    EXPECT_TRUE(contains(lines, "Core/CApplication.cpp"));
    EXPECT_EQ(root, sentinel);

    // A second shared root: refused, the first stays.
    ASSERT_EQ(CApplication::initSharedObject(CString::empty), nullptr);
    CObject* first = CObject::getSharedRoot();
    ASSERT_NE(first, nullptr);
    lines = takeLines(CApplication::initSharedObject(CString::empty));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Shared object already exists.");
    EXPECT_EQ(CObject::getSharedRoot(), first);
}

TEST_F(CApplicationTest, EachRootOwnsItsNotifyServer) {
    ASSERT_EQ(CApplication::initSharedObject(CString::empty), nullptr);
    // Servers are counted for the whole process, so the checks compare against this starting value
    // rather than fixed numbers.
    const std::int32_t serversBefore = CNotifyServer::registeredCount();

    CObject* a = nullptr;
    CObject* b = nullptr;
    ASSERT_EQ(CApplication::initRootObject(a, CString::empty), nullptr);
    // Releases the root even when a later ASSERT leaves the test early.
    test::CRootGuard guardA(a);
    ASSERT_EQ(CApplication::initRootObject(b, CString::empty), nullptr);
    test::CRootGuard guardB(b);

    ASSERT_NE(a->getNotifyServer(), nullptr);
    ASSERT_NE(b->getNotifyServer(), nullptr);
    EXPECT_NE(a->getNotifyServer(), b->getNotifyServer());
    // Both roots have object id 0, so the object id cannot tell them apart; the event router id
    // must.
    EXPECT_NE(a->getEventRouterId(), b->getEventRouterId());
    EXPECT_EQ(a->getObjectId(), 0);
    EXPECT_EQ(b->getObjectId(), 0);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(a->getRoot(), a);
    EXPECT_EQ(CNotifyServer::registeredCount(), serversBefore + 2);
    EXPECT_EQ(CObject::getSharedRoot()->getNotifyServer(), nullptr);

    // A root's server goes with it.
    guardA.root = nullptr;
    a->release();
    EXPECT_EQ(CNotifyServer::registeredCount(), serversBefore + 1);
}

TEST_F(CApplicationTest, RootThatCannotBeLoadedIsReleasedAndNotHandedOut) {
    ASSERT_EQ(CApplication::initSharedObject(CString::empty), nullptr);
    const std::int32_t serversBefore = CNotifyServer::registeredCount();
    CObject* root = nullptr;
    CError* error = CApplication::initRootObject(root, "apptest-no-such-document.xml");
    EXPECT_NE(error, nullptr);
    CError::destroy(error);
    EXPECT_EQ(root, nullptr);
    // Back to the starting count: the server of the root that failed to load has gone along with
    // it.
    EXPECT_EQ(CNotifyServer::registeredCount(), serversBefore);
}

// ---------------------------------------------------------------------------
// Creator tables and resources

TEST_F(CApplicationTest, CreatorTablesRegisterUpToTheirEnd) {
    // The cases below share these tags and registrations add up, so their order matters. `a` must
    // still be free in the first case and is registered by the second; swapped, the first case
    // would find it taken.
    const std::string a = uniqueTag("a");
    const std::string b = uniqueTag("b");
    const std::string c = uniqueTag("c");
    const std::string taken = uniqueTag("taken");
    // The vector holding the entries dies with this statement, yet objects of this tag are made at
    // the end of the test. Registration must not depend on the array staying alive.
    ASSERT_EQ(CApplication::registerCreatorTable(std::vector<CCreatorTableEntry>{
                  {taken.c_str(), &CApplication::createPlainObject, &countingInit}, {nullptr, nullptr, nullptr}}
                                                     .data()),
              nullptr);

    const auto plain = &CApplication::createPlainObject;
    // A null creator ends a table even if its tag is set, as the first case shows. The third case
    // offers failingCreate under a tag already taken, and the refusal also keeps the valid entry
    // after it out.
    const struct {
        const char* what;
        std::vector<CCreatorTableEntry> table;
        std::vector<std::string> registered;
        std::vector<std::string> notRegistered;
        int initCalls;        // fills once objects of the registered tags are made
        const char* message;  // null: success
    } cases[] = {
        {"first entry ends the table", {{a.c_str(), nullptr, &countingInit}, {b.c_str(), plain, &countingInit}, {nullptr, nullptr, nullptr}},
         {}, {a, b}, 0, nullptr},
        {"entries after the end stay out", {{a.c_str(), plain, &countingInit}, {nullptr, nullptr, nullptr}, {b.c_str(), plain, &countingInit}},
         {a}, {b}, 1, nullptr},
        {"a taken tag stops the table", {{taken.c_str(), &failingCreate, &countingInit}, {c.c_str(), plain, &countingInit}, {nullptr, nullptr, nullptr}},
         {}, {c}, 0, "Creator for '%s' has already been registered."},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        sInitCalls = 0;
        const std::vector<std::string> lines = takeLines(CApplication::registerCreatorTable(t.table.data()));
        if (t.message) {
            std::string expected = t.message;
            // Puts the tag in place of the two characters "%s". A message without them would make
            // replace throw, so an expected message has to contain the placeholder.
            expected.replace(expected.find("%s"), 2, taken);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), expected);
            EXPECT_TRUE(contains(lines, "Core/CApplication.cpp"));
        } else {
            EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
        }
        for (const std::string& tag : t.registered) EXPECT_TRUE(CObject::hasCreator(tag.c_str())) << tag;
        for (const std::string& tag : t.notRegistered) EXPECT_FALSE(CObject::hasCreator(tag.c_str())) << tag;
        // A table fills when its tag's first object is made, and only then.
        EXPECT_EQ(sInitCalls, 0);
        CObject* root = test::makePlainRoot(false);
        test::CRootGuard guard(root);
        for (const std::string& tag : t.registered) {
            // Two objects per tag, so a fill on every creation would show: in the second case `a`
            // makes two children but sInitCalls must end at 1.
            for (const char* name : {"first", "second"}) {
                CObject* child = nullptr;
                ASSERT_EQ(root->addChild(child, tag.c_str(), name), nullptr);
            }
        }
        EXPECT_EQ(sInitCalls, t.initCalls);
    }

    // The first registration of the taken tag stays in force.
    CObject* root = test::makePlainRoot(false);
    test::CRootGuard guard(root);
    CObject* child = nullptr;
    // Succeeds only with the plain creator registered at the top; failingCreate from the refused
    // entry would have given no object.
    ASSERT_EQ(root->addChild(child, taken.c_str(), "x"), nullptr);
    EXPECT_NE(child, nullptr);
}

// Threads making the first objects of a tag at once: its table fills once,
// and every thread's object reads it filled.
TEST(CApplicationThread, FirstObjectsOnManyThreadsFillTheTableOnce) {
    const std::string tag = uniqueTag("threads");
    ASSERT_EQ(CApplication::registerCreatorTable(std::vector<CCreatorTableEntry>{
                  {tag.c_str(), &CApplication::createPlainObject, &countingInit}, {nullptr, nullptr, nullptr}}
                                                     .data()),
              nullptr);
    sInitCalls = 0;
    std::atomic<int> filled{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Each thread builds its own root, so the threads meet only in the tag's creator and its
        // handler table. A failure is printed and leaves `filled` below 8 rather than stopping the
        // thread.
        threads.emplace_back([&] {
            CObject* root = test::makePlainRoot(false);
            CObject* child = nullptr;
            if (CError* error = root->addChild(child, tag.c_str(), "x")) CError::printAndDestroy(error);
            // Looks up a handler that only a filled table has, so a thread that got its object
            // before the fill was complete would not be counted.
            if (child && child->getHandlerTable()->findEventHandler("release-child-bridged")) ++filled;
            root->release();
        });
    }
    // The joins must come before the checks: they order the unsynchronized sInitCalls against its
    // reader and keep the captured locals alive while threads use them.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(filled.load(), 8);
    EXPECT_EQ(sInitCalls, 1);
}

TEST_F(CApplicationTest, StartLogsAFailingTableAndRegistersTheNext) {
    const std::vector<unsigned char> document = productSharedDocument();
    if (document.empty()) GTEST_SKIP() << "the product's compiled shared document is not known to this build";

    const std::string taken = uniqueTag("taken");
    const std::string next = uniqueTag("next");
    const CCreatorTableEntry first[] = {{taken.c_str(), &CApplication::createPlainObject, &countingInit},
                                        {nullptr, nullptr, nullptr}};
    const CCreatorTableEntry second[] = {{next.c_str(), &CApplication::createPlainObject, &countingInit},
                                         {nullptr, nullptr, nullptr}};
    // Takes the tag in advance, so the start below meets `first` as a table that fails.
    ASSERT_EQ(CApplication::registerCreatorTable(first), nullptr);

    CError* error = startApplication(product(document, {first, second}));
    // The refused table is only logged: the start still returns null and goes on to `second`.
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_TRUE(CObject::hasCreator(next.c_str()));
    EXPECT_TRUE(contains(console.lines(), "Creator for '" + taken + "' has already been registered."));
}

TEST(CApplication, ResourceListedTwiceKeepsTheLaterBlob) {
    // Static because registered blobs are used in place and stay registered after the test.
    static const unsigned char first[] = {3, 0, 0, 0, 'o', 'n', 'e'};
    static const unsigned char later[] = {5, 0, 0, 0, 'l', 'a', 't', 'e', 'r'};
    // Read lowest byte first, the length is 2147483648, one more than a signed 32-bit size can
    // hold.
    static const unsigned char tooLarge[] = {0, 0, 0, 0x80, 0};
    static const unsigned char afterEnd[] = {1, 0, 0, 0, '!'};
    const CResourceTableEntry table[] = {
        {first, "apptest-twice"},  {later, "apptest-twice"},   {tooLarge, "apptest-too-large"},
        {nullptr, nullptr},        {afterEnd, "apptest-after-end"},
    };
    CCapturingConsole console;
    CApplication::registerResources(table);
    // A null table must be accepted and change nothing.
    CApplication::registerResources(nullptr);

    CResourceReader::CResource resource;
    ASSERT_TRUE(CResourceReader::findResource("apptest-twice", resource));
    // The resource points straight into the registered array, past the four length bytes, and its
    // size comes from that prefix.
    EXPECT_EQ(resource.data, later + 4);
    EXPECT_EQ(resource.size, 5);
    EXPECT_FALSE(CResourceReader::findResource("apptest-too-large", resource));
    // The rejected entry is named in the log, and the table is still read up to its null entry.
    EXPECT_TRUE(contains(console.lines(), "apptest-too-large"));
    EXPECT_FALSE(CResourceReader::findResource("apptest-after-end", resource));
}

}  // namespace
}  // namespace qor
