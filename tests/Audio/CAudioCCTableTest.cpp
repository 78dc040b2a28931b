/*
 * Checks how CAudioCCTable turns a stored item, a count followed by pairs of controller number and
 * parameter path, into slots that point at live parameters. Each test writes an item into a store
 * of its own, builds the table inside a small object tree, and compares the filled slots with the
 * parameters it expects. The store has to be set and the item saved before the table is built,
 * because the table reads the item while it is initialised. Damaged items are covered as well:
 * they must not make initialisation fail, and whatever was read before the damage has to stay. The
 * last tests follow the table's registration as a listener of the store.
 */
#include "Audio/CAudioCCTable.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CByteBuffer.h"
#include "Core/CConsole.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {
namespace {

using test::takeLines;
using test::takeMessage;

// A tree object that is also a live parameter, so that paths can name one.
class CTestParamObject : public CObject, public CAudioParam {
public:
    using CObject::operator new;
    using CObject::operator delete;
    // The object is handed out as a CObject, so its parameter side can only be reached by a
    // dynamic_cast across to CAudioParam, as SetUp does. The using-declarations above make new and
    // delete take CObject's versions.
    static CObject* create() { return new CTestParamObject; }
};

// SetUp runs this before every test, but the creators are registered once per process; the
// once_flag makes the later calls do nothing.
void registerCreators() {
    static std::once_flag once;
    std::call_once(once, [] {
        test::registerParamCreators();
        test::registerCreator("audio:cctable", &CAudioCCTable::create);
        test::registerCreator("test:param-object", &CTestParamObject::create);
    });
}

using Entries = std::vector<std::pair<std::int32_t, const char*>>;

// A product store over a private preferences folder, and the tree
// root.plugin { params { threshold, ratio (parameters), plain }, cctable }
// whose table is created by each test after it stored its item.
class CAudioCCTableTest : public ::testing::Test {
protected:
    // The order matters: the folder exists before the preferences variable names it, the variable
    // is set before the store is constructed, and the store is given to CAudioCCTable before a
    // test can build a table.
    void SetUp() override {
        registerCreators();
        std::string base = "/tmp";
        if (const char* env = std::getenv("QOR_TEST_TMP"); env && env[0]) {
            std::filesystem::create_directories(env);
            base = env;
        }
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // folder's real name is in pattern only after the call. The unique name keeps test
        // processes that run side by side apart.
        std::string pattern = base + "/qor-cctable-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // The old value is copied because setenv may invalidate the pointer that getenv returned.
        // A null oldPrefs means the variable was not set at all, which differs from being set to
        // an empty value.
        if (const char* old = std::getenv("QOR_PREFERENCES_DIR")) oldPrefs = std::make_unique<std::string>(old);
        ::setenv("QOR_PREFERENCES_DIR", folder.c_str(), 1);
        store = new CAppDataLocal("Quorbel", "Audio Plug-Ins", "CC Table Test");
        CAudioCCTable::setStore(store);

        // The scope member is constructed with the fixture, before SetUp, and destroyed after
        // TearDown, so the shared root exists while this tree is built, used and released.
        root = new CObject;
        root->attachEventRouter(nullptr);
        build(root, "test:plain", "plugin", plugin);
        CObject* params = nullptr;
        build(plugin, "test:plain", "params", params);
        CObject* object = nullptr;
        build(params, "test:param-object", "threshold", object);
        threshold = dynamic_cast<CAudioParam*>(object);
        build(params, "test:param-object", "ratio", object);
        ratio = dynamic_cast<CAudioParam*>(object);
        build(params, "test:plain", "plain", object);
        // A fatal assertion inside build ends only build, and a failed cast gives null, so both
        // parameters are checked here before a test compares slots with them.
        ASSERT_NE(threshold, nullptr);
        ASSERT_NE(ratio, nullptr);
    }
    void TearDown() override {
        // The tree goes first: a table still in it is registered as a listener of the store and
        // has to be gone before the store is deleted. The static store pointer is then cleared so
        // that it never refers to a deleted store.
        root->release();
        CAudioCCTable::setStore(nullptr);
        delete store;
        // With an error_code remove_all reports a failure there instead of throwing, so a folder
        // that cannot be removed does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        if (oldPrefs) {
            ::setenv("QOR_PREFERENCES_DIR", oldPrefs->c_str(), 1);
        } else {
            ::unsetenv("QOR_PREFERENCES_DIR");
        }
    }

    static void build(CObject* parent, const char* tag, const char* name, CObject*& out) {
        CError* error = test::buildObject(parent, tag, name, {}, out);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }

    // The item: `count`, then the entries; `cut` bytes dropped from the end.
    void storeItem(std::int32_t count, const Entries& entries, std::int32_t cut = 0) {
        // The count is written as given and is not checked against the entries, which lets a test
        // store an item that promises more or fewer entries than it holds.
        CWriteSeqBuffer out;
        ASSERT_EQ(out.writeInt32(count), nullptr);
        for (const auto& [controller, path] : entries) {
            ASSERT_EQ(out.writeInt32(controller), nullptr);
            ASSERT_EQ(out.writeString(path), nullptr);
        }
        CByteBuffer bytes;
        out.moveToBuffer(bytes);
        if (cut > 0) bytes.resize(bytes.size() - cut);
        // Taken after the cut, so it is the size the table will really meet;
        // ShortItemIsLoggedAndKeepsTheSlotsReadBeforeIt builds its expected message from it.
        itemSize = bytes.size();
        CError* error = store->saveItem(CAudioCCTable::kItemName, bytes, nullptr, CAppData::kDataTag);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }
    void storeItem(const Entries& entries) { storeItem(static_cast<std::int32_t>(entries.size()), entries); }

    // The table, initialised: its initialisation must succeed.
    CAudioCCTable* makeTable() {
        CObject* object = nullptr;
        // Building the table also initialises it, which reads the item. EXPECT is used because a
        // fatal assertion cannot stand in a function that returns a value; callers that need the
        // pointer check it for null themselves.
        CError* error = test::buildObject(plugin, "audio:cctable", "cctable", {}, object);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return dynamic_cast<CAudioCCTable*>(object);
    }

    // Controllers whose slot holds a parameter, with it.
    static std::vector<std::pair<std::int32_t, CAudioParam*>> assigned(const CAudioCCTable* table) {
        std::vector<std::pair<std::int32_t, CAudioParam*>> out;
        // Slots are visited in rising controller order, so expected lists must be sorted by
        // controller, whatever the order of the stored entries.
        for (std::int32_t k = 0; k < CAudioCCTable::kControllerCount; ++k) {
            if (table->getParam(k)) out.emplace_back(k, table->getParam(k));
        }
        return out;
    }

    // Trees are writable only while a shared root exists.
    test::CConverterRootScope scope;
    std::string folder;
    std::unique_ptr<std::string> oldPrefs;
    // Owned by the fixture and deleted in TearDown. The object and parameter pointers below are
    // different: only root is released, and the others point into its tree.
    CAppData* store = nullptr;
    CObject* root = nullptr;
    CObject* plugin = nullptr;
    CAudioParam* threshold = nullptr;
    CAudioParam* ratio = nullptr;
    std::int32_t itemSize = 0;
};

using Assigned = std::vector<std::pair<std::int32_t, CAudioParam*>>;

// A missing item is a normal state and must not log anything. Numbers just outside the table, -1
// and 128, must give null and not reach past the slots.
TEST_F(CAudioCCTableTest, WithoutAnItemEverySlotIsEmpty) {
    test::CConsoleCapture console;
    CAudioCCTable* table = makeTable();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(assigned(table).empty());
    EXPECT_TRUE(console.lines.empty());
    EXPECT_EQ(table->getParam(-1), nullptr);
    EXPECT_EQ(table->getParam(128), nullptr);
}

// The table sits at plugin.cctable, so the caret in ^params.ratio climbs to plugin and the rest
// leads down to ratio. Entries 1 to 4 name no parameter that can be reached and must leave their
// slots empty without making initialisation fail.
TEST_F(CAudioCCTableTest, PathsNameTheParametersFromTheRootOrTheTable) {
    storeItem({
        {7, "plugin.params.threshold"},
        {0, "/plugin.params.ratio"},
        {64, "^params.ratio"},
        {127, ".^params.threshold"},
        {1, "plugin.params.plain"},  // an object, but no parameter
        {2, "plugin.params.missing"},
        {3, ""},
        {4, "shared::plugin.params.threshold"},
    });
    CAudioCCTable* table = makeTable();
    EXPECT_EQ(assigned(table), (Assigned{{0, ratio}, {7, threshold}, {64, ratio}, {127, threshold}}));
}

// The later entry wins even if its path leads nowhere: controller 11 first gets ratio, then the
// missing path empties the slot again, so only controller 10 remains.
TEST_F(CAudioCCTableTest, LaterEntryForTheSameControllerWins) {
    storeItem({
        {10, "plugin.params.threshold"},
        {10, "plugin.params.ratio"},
        {11, "plugin.params.ratio"},
        {11, "plugin.params.missing"},
    });
    CAudioCCTable* table = makeTable();
    EXPECT_EQ(assigned(table), (Assigned{{10, ratio}}));
}

// Skipping a number still means reading its path; otherwise the next number would be taken from
// the middle of a string. The valid entries for 127 and 0 come after bad ones to prove this, and
// the two int32 limits catch a range check that overflows.
TEST_F(CAudioCCTableTest, ControllerNumbersOutsideTheTableAreSkipped) {
    test::CConsoleCapture console;
    storeItem({
        {-1, "plugin.params.threshold"},
        {128, "plugin.params.threshold"},
        {std::numeric_limits<std::int32_t>::min(), "plugin.params.threshold"},
        {std::numeric_limits<std::int32_t>::max(), "plugin.params.threshold"},
        {127, "plugin.params.ratio"},
        {1000, "plugin.params.ratio"},
        {0, "plugin.params.threshold"},
    });
    CAudioCCTable* table = makeTable();
    // The entries after the skipped ones are still read.
    EXPECT_EQ(assigned(table), (Assigned{{0, threshold}, {127, ratio}}));
    EXPECT_TRUE(console.lines.empty());
}

// The item promises three entries and holds one. After that entry the read position equals the
// item size, and the next four-byte controller number is not there, hence the same size twice and
// a count of 4 in the message. makeTable also expects no error, so the failure may only be logged.
TEST_F(CAudioCCTableTest, ShortItemIsLoggedAndKeepsTheSlotsReadBeforeIt) {
    test::CConsoleCapture console;
    storeItem(3, {{4, "plugin.params.threshold"}});
    CAudioCCTable* table = makeTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(assigned(table), (Assigned{{4, threshold}}));
    ASSERT_GE(console.lines.size(), 2u);
    const std::string eof = "Premature end of memory resource while reading (pos " + std::to_string(itemSize) +
                            ", count 4, size " + std::to_string(itemSize) + ").";
    EXPECT_EQ(console.lines[0], eof);
    // Only the cause has a fixed place, the first line; the line that names the table's source may
    // be any of those logged.
    bool located = false;
    for (const std::string& line : console.lines) {
        located = located || line.find("Audio/CAudioCCTable") != std::string::npos;
    }
    EXPECT_TRUE(located);
}

TEST_F(CAudioCCTableTest, LoadReportsWhereTheItemEnds) {
    // In each case the slots list holds what was complete before the bytes ran out. The huge count
    // shows that loading stops at the end of the data: it promises 2147483647 entries, finds one,
    // and still keeps controller 9.
    const struct {
        const char* label;
        std::int32_t count;
        Entries entries;
        std::int32_t cut;
        Assigned slots;
    } cases[] = {
        {"count cut short", 1, {}, 0, {}},
        {"path cut short", 2, {{5, "plugin.params.ratio"}, {6, "plugin.params.threshold"}}, 3, {{5, ratio}}},
        {"number cut short", 2, {{5, "plugin.params.ratio"}, {6, ""}}, 6, {{5, ratio}}},
        {"huge count", std::numeric_limits<std::int32_t>::max(), {{9, "plugin.params.ratio"}}, 0, {{9, ratio}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A count of 1 without entries marks the case whose count itself is incomplete. storeItem
        // always starts from a whole four-byte count, so the two bytes are saved directly here,
        // and itemSize is not updated.
        if (c.count == 1 && c.entries.empty()) {
            // Fewer than four bytes in all.
            CByteBuffer bytes;
            bytes.alloc(2);
            bytes.data()[0] = 1;
            bytes.data()[1] = 0;
            CError* error = store->saveItem(CAudioCCTable::kItemName, bytes, nullptr, CAppData::kDataTag);
            ASSERT_EQ(error, nullptr) << takeMessage(error);
        } else {
            storeItem(c.count, c.entries, c.cut);
        }
        CAudioCCTable* table = nullptr;
        {
            // Initialisation logs the same failure that the test wants to examine, so that output
            // is captured and dropped. The explicit load below returns the error to the caller,
            // where its lines can be checked.
            test::CConsoleCapture quiet;
            table = makeTable();
        }
        ASSERT_NE(table, nullptr);
        const std::vector<std::string> lines = takeLines(table->load());
        ASSERT_GE(lines.size(), 2u);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test; the numbers that follow differ from case to case.
        EXPECT_EQ(lines[0].rfind("Premature end of memory resource while reading", 0), 0u) << lines[0];
        EXPECT_NE(lines.back().find("Audio/CAudioCCTable"), std::string::npos) << lines.back();
        EXPECT_EQ(assigned(table), c.slots);
        // Released so that the next case can build its own cctable under the same parent, with no
        // earlier table left watching the store.
        table->release();
    }
}

// The item does hold an entry for controller 3, so an empty table shows that the count decides.
// Bytes left over are not an error, and a negative count must not turn into a huge unsigned one.
TEST_F(CAudioCCTableTest, CountOfZeroOrLessReadsNothing) {
    for (const std::int32_t count : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(count);
        storeItem(count, {{3, "plugin.params.ratio"}});
        CAudioCCTable* table = makeTable();
        EXPECT_TRUE(assigned(table).empty());
        EXPECT_EQ(table->load(), nullptr);
        table->release();
    }
}

TEST_F(CAudioCCTableTest, ReadsOnlyOnceAndStopsWatchingOnUnbind) {
    storeItem({{1, "plugin.params.threshold"}});
    CAudioCCTable* table = makeTable();
    // The listener count is kept per item id. One listener after building shows that
    // initialisation registered the table.
    const std::int64_t key = store->getItemId(CAudioCCTable::kItemName);
    EXPECT_EQ(store->getListenerCount(key), 1);
    // A later save reaches the table, which keeps what it read.
    storeItem({{2, "plugin.params.ratio"}});
    EXPECT_EQ(assigned(table), (Assigned{{1, threshold}}));
    // Loading again reads the new item and forgets the old slots.
    ASSERT_EQ(table->load(), nullptr);
    // Slot 1 is empty again although the new item never mentions controller 1, so load clears
    // every slot before it reads.
    EXPECT_EQ(assigned(table), (Assigned{{2, ratio}}));
    EXPECT_EQ(table->unbindAll(), nullptr);
    EXPECT_EQ(store->getListenerCount(key), 0);
}

// No item is stored here, yet the table already watches the item's id, so watching does not depend
// on the item being there. The save at the end runs after the table is gone and would reach a dead
// listener if the release had left one registered.
TEST_F(CAudioCCTableTest, ReleasingTheTableStopsWatching) {
    CAudioCCTable* table = makeTable();
    const std::int64_t key = store->getItemId(CAudioCCTable::kItemName);
    EXPECT_EQ(store->getListenerCount(key), 1);
    table->release();
    EXPECT_EQ(store->getListenerCount(key), 0);
    storeItem({{2, "plugin.params.ratio"}});
}

}  // namespace
}  // namespace qor
