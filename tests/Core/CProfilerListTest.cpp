/*
 * Exercises a list of numbered names kept in a text file, through the cycle of open, getId and
 * save. The argument of open selects the locking: -1 reads without keeping a lock, 0 tries for the
 * lock once, and a positive value waits for it. A locked open holds the file until save writes the
 * list through it and lets it go, so a further locked save needs a new open. The fixture writes
 * the starting file, and the tests compare the list or the saved bytes with what they expect.
 */
#include "Core/CProfilerList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Core/CError.h"
#include "Core/CString.h"
#include "ServicesTestSupport.h"
#include "StreamTestSupport.h"

namespace qor {
namespace {

using test::takeAll;
using test::takeMessage;
using Pairs = std::vector<std::pair<std::int32_t, std::string>>;

class CProfilerListFile : public ::testing::Test {
protected:
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // list opens it. Binary mode keeps line ends exactly as the test wrote them.
    void put(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string content() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static Pairs pairsOf(const CProfilerList& list) {
        Pairs out;
        // Ids may have gaps, for which findName gives null and nothing is added. An empty list has
        // the highest id -1, so the loop does not run.
        for (std::int32_t id = 0; id <= list.getHighestId(); ++id)
            if (const CString* name = list.findName(id)) out.emplace_back(id, name->c_str());
        return out;
    }

    testing::ScratchFolder folder{"profiler"};
    // Built from folder, so it must stay declared after it: members are initialized in the order
    // of declaration.
    std::string path = folder / "profiler.lst";
};

TEST_F(CProfilerListFile, ReadsNumberedNames) {
    struct Case {
        const char* what;
        std::string file;
        Pairs pairs;
    };
    // The file is UTF-8 but names in memory hold one byte per character here: the bytes C3 A9 come
    // back as the single byte E9.
    const std::vector<Case> cases = {
        {"plain pairs", "3;alpha\n7;beta\n", {{3, "alpha"}, {7, "beta"}}},
        {"leading blanks and carriage returns are ignored", "  3;alpha\r\n\t7;beta\r\n", {{3, "alpha"}, {7, "beta"}}},
        {"an id alone gives an empty name", "5\n", {{5, ""}}},
        {"the last line needs no line feed", "1;a\n2;b", {{1, "a"}, {2, "b"}}},
        {"further fields are ignored", "4;name;1.5;extra\n", {{4, "name"}}},
        {"empty lines are skipped", "\n\n2;x\n\n", {{2, "x"}}},
        {"a first field that is no number gives 0", "abc;x\n", {{0, "x"}}},
        {"a later line wins for its id", "1;a\n1;b\n", {{1, "b"}}},
        {"UTF-8 names", "1;caf\xC3\xA9\n", {{1, "caf\xE9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.file);
        CProfilerList list;
        list.setPath(path.c_str());
        ASSERT_EQ(takeAll(list.open(-1)), "");
        EXPECT_EQ(pairsOf(list), c.pairs);
    }
}

TEST_F(CProfilerListFile, NewNamesGetTheNextIdAndAreSavedInOrder) {
    put("7;beta\n3;alpha\n");
    CProfilerList list;
    list.setPath(path.c_str());
    ASSERT_EQ(takeAll(list.open(0)), "");
    EXPECT_EQ(list.getId("alpha"), 3);
    // A new name gets the highest id plus one, 7 + 1 = 8; the free ids below 7 are not filled.
    // Asking again finds the stored name and returns the same id.
    EXPECT_EQ(list.getId("gamma"), 8);
    EXPECT_EQ(list.getId("gamma"), 8);
    EXPECT_EQ(list.getHighestId(), 8);
    ASSERT_EQ(takeAll(list.save()), "");
    EXPECT_EQ(content(), "3;alpha\n7;beta\n8;gamma\n");
    // The held file went to the writer: another save needs another open.
    EXPECT_EQ(takeMessage(list.save()), "Unable to inherit file - file not open.");
}

TEST_F(CProfilerListFile, AMissingFileStartsEmpty) {
    CProfilerList list;
    list.setPath(path.c_str());
    ASSERT_EQ(takeAll(list.open(0)), "");
    EXPECT_EQ(list.getHighestId(), -1);
    EXPECT_EQ(list.count(), 0);
    // With the highest id at -1, the same plus-one rule makes the first id 0.
    EXPECT_EQ(list.getId("first"), 0);
    ASSERT_EQ(takeAll(list.save()), "");
    EXPECT_EQ(content(), "0;first\n");
}

TEST_F(CProfilerListFile, AShorterListLeavesNoRemains) {
    // Both lines carry id 1, so only the later name remains and 42 bytes shrink to 7. The save
    // goes through the held file, which must be cut to the new length or the old tail would stay
    // behind.
    put("1;alpha;with;a;long;tail;of;fields\n1;beta\n");
    CProfilerList list;
    list.setPath(path.c_str());
    ASSERT_EQ(takeAll(list.open(0)), "");
    ASSERT_EQ(takeAll(list.save()), "");
    EXPECT_EQ(content(), "1;beta\n");
}

TEST_F(CProfilerListFile, TheLockHandsTheListFromOneHolderToTheNext) {
    put("1;a\n");
    CProfilerList holder;
    holder.setPath(path.c_str());
    ASSERT_EQ(takeAll(holder.open(0)), "");

    CProfilerList other;
    other.setPath(path.c_str());
    EXPECT_EQ(takeMessage(other.open(0)), "File was not locked.");
    // Zero fails at once with one message; a positive wait runs out first and reports another.
    EXPECT_NE(takeMessage(other.open(30)).find("Lock wait timeout"), std::string::npos);

    EXPECT_EQ(holder.getId("b"), 2);
    ASSERT_EQ(takeAll(holder.save()), "");
    ASSERT_EQ(takeAll(other.open(0)), "") << "the save released the lock";
    // The successful open reads the file as the holder left it, so "b" is already known as 2 and
    // "c" gets 3. Ids given out before the lock was held could clash with the holder's.
    EXPECT_EQ(other.getId("b"), 2);
    EXPECT_EQ(other.getId("c"), 3);
    ASSERT_EQ(takeAll(other.save()), "");
    EXPECT_EQ(content(), "1;a\n2;b\n3;c\n");
}

TEST_F(CProfilerListFile, ReadOnlyUseLetsTheFileGo) {
    put("1;a\n");
    CProfilerList reader;
    reader.setPath(path.c_str());
    ASSERT_EQ(takeAll(reader.open(-1)), "");
    CProfilerList writer;
    writer.setPath(path.c_str());
    ASSERT_EQ(takeAll(writer.open(0)), "") << "no lock is kept after a read-only open";
    ASSERT_EQ(takeAll(writer.save()), "");

    // Without a held file a save rewrites the file by name.
    EXPECT_EQ(reader.getId("z"), 2);
    ASSERT_EQ(takeAll(reader.save()), "");
    EXPECT_EQ(content(), "1;a\n2;z\n");
}

TEST_F(CProfilerListFile, PathIsASetting) {
    CProfilerList list;
    ::unsetenv(CProfilerList::kPathVariable);
    EXPECT_EQ(takeMessage(list.open(0)), "No profiler list file set (QOR_PROFILER_LIST is empty).");
    EXPECT_NE(takeAll(list.save()), "");

    ::setenv(CProfilerList::kPathVariable, path.c_str(), 1);
    // The same object failed to open a moment ago, so the variable is looked up at open and not
    // fixed at construction.
    ASSERT_EQ(takeAll(list.open(0)), "");
    EXPECT_EQ(list.getId("from-env"), 0);
    ASSERT_EQ(takeAll(list.save()), "");
    ::unsetenv(CProfilerList::kPathVariable);
    EXPECT_EQ(content(), "0;from-env\n");
}

}  // namespace
}  // namespace qor
