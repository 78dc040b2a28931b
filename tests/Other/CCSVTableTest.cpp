/*
 * Loads, writes and sorts tables of text cells and compares them with plain nested vectors of
 * UTF-8 strings. Input for loading goes through real files in a scratch folder, while written
 * tables are collected in memory as bytes. Errors are turned into text by takeAll, which also
 * frees them, so comparing with an empty string both checks for success and prints the whole error
 * on failure. The round trip joins the two halves: written bytes go back through a file and must
 * give the same rows and the same bytes.
 */
#include "Other/CCSVTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CStringList.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/ServicesTestSupport.h"
#include "Core/StreamTestSupport.h"

namespace qor {
namespace {

using test::takeAll;
using Rows = std::vector<std::vector<std::string>>;

// Cells as UTF-8 text.
std::string utf8Of(const CString& s) {
    CByteBuffer bytes;
    s.toUTF8(bytes);
    // toUTF8 counts the terminating 0 in the buffer's size, so the last byte is left out.
    return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size() - 1));
}

Rows rowsOf(const CCSVTable& table) {
    Rows rows;
    for (std::int32_t r = 0; r < table.rowCount(); ++r) {
        std::vector<std::string> cells;
        for (const CString* cell : *table.row(r)) cells.push_back(utf8Of(*cell));
        rows.push_back(cells);
    }
    return rows;
}

std::string written(const CCSVTable& table) {
    CWriteSeqBuffer out;
    EXPECT_EQ(takeAll(table.write(out)), "");
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    // The stream's bytes carry no terminating 0, so unlike in utf8Of the full size is taken.
    return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
}

void fill(CCSVTable& table, const Rows& rows) {
    for (const auto& cells : rows) {
        // The row is added before its cells, so an empty list still makes a row. A row of no cells
        // therefore differs from a row with one empty cell.
        CStringList* row = table.addRow();
        for (const std::string& cell : cells) row->appendNew()->assignUTF8(cell.c_str());
    }
}

class CCSVTableFiles : public ::testing::Test {
protected:
    std::string put(const std::string& bytes) {
        const std::string path = folder / ("t" + std::to_string(++mCount) + ".csv");
        // Binary mode keeps CR and LF as given. The unnamed stream is destroyed at the end of this
        // statement, which closes the file before its path is handed to load.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    Rows loaded(const std::string& bytes) {
        CCSVTable table;
        EXPECT_EQ(takeAll(table.load(put(bytes).c_str())), "");
        return rowsOf(table);
    }

    // The test framework makes a new fixture for each test, so each has its own folder and the
    // file numbers start again at 1.
    testing::ScratchFolder folder{"csv"};

private:
    int mCount = 0;
};

TEST_F(CCSVTableFiles, LoadsCellsWithQuotesSeparatorsAndComments) {
    struct Case {
        const char* what;
        std::string file;
        Rows rows;
    };
    // Expected cells are UTF-8 whatever the file held: the lone byte E9 is no valid UTF-8, is
    // taken as U+00E9 and so appears as C3 A9. Trimming also reaches inside quotes, so quoting
    // does not protect blanks at the ends of a cell.
    const std::vector<Case> cases = {
        {"an empty file has no rows", "", {}},
        {"a last line without a line feed is kept", "1;2", {{"1", "2"}}},
        {"comma and semicolon separate alike", "1,2\n1;2\n", {{"1", "2"}, {"1", "2"}}},
        {"a line of blanks is one empty cell", "  \n", {{""}}},
        {"an empty line is one empty cell", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
        {"a comment line is one empty cell", "# note\n", {{""}}},
        {"a comment ends the line", "1;2 # three\n", {{"1", "2"}}},
        {"a quoted hash is text", "\"#1\";x\n", {{"#1", "x"}}},
        {"a doubled quote inside quotes is one quote", "\"a\"\"b\"\n", {{"a\"b"}}},
        {"quotes need not enclose the cell", "a\"b\"c\n", {{"abc"}}},
        {"a quoted separator is text", "\"1,5\";2\n", {{"1,5", "2"}}},
        {"cells are trimmed, quoted or not", "  a ;\"  b  \"\t\n", {{"a", "b"}}},
        {"a trailing separator gives an empty cell", "1;\n", {{"1", ""}}},
        {"CR LF lines load like LF lines", "1;2\r\n3;4\r\n", {{"1", "2"}, {"3", "4"}}},
        {"UTF-8 is read as UTF-8", "caf\xC3\xA9;\xE2\x82\xAC;\xF0\x9F\x98\x80\n", {{"caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}}},
        {"a byte order mark is dropped", "\xEF\xBB\xBFx;y\n", {{"x", "y"}}},
        {"other bytes are characters of their own", "caf\xE9;1\n", {{"caf\xC3\xA9", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loaded(c.file), c.rows);
    }
}

TEST_F(CCSVTableFiles, LoadAppendsToTheRowsHeld) {
    CCSVTable table;
    fill(table, {{"kept"}});
    ASSERT_EQ(takeAll(table.load(put("a;b\nc\n").c_str())), "");
    EXPECT_EQ(rowsOf(table), (Rows{{"kept"}, {"a", "b"}, {"c"}}));
}

TEST_F(CCSVTableFiles, LoadPassesFileErrorsOn) {
    CCSVTable table;
    const std::string all = takeAll(table.load((folder / "none.csv").c_str()));
    // Both the file's own message and a location in the table's source must be in the record, so
    // load has to extend the error it receives, not replace it.
    EXPECT_NE(all.find("Unable to open file"), std::string::npos);
    EXPECT_NE(all.find("Sources/Other/CCSVTable.cpp( "), std::string::npos) << all;
    EXPECT_EQ(table.rowCount(), 0);
}

TEST(CCSVTable, WritesSemicolonsQuotesAndLineEnds) {
    struct Case {
        const char* what;
        Rows rows;
        std::string text;
    };
    // Cells with a comma are quoted although the writer separates with semicolons, because load
    // splits at either one. Each row ends in CR LF, the last one too.
    const std::vector<Case> cases = {
        {"plain cells", {{"1", "2.5"}, {"x"}}, "1;2.5\r\nx\r\n"},
        {"a row of no cells", {{}}, "\r\n"},
        {"empty cells stay empty", {{"", ""}}, ";\r\n"},
        {"a cell with a quote is quoted and its quotes doubled", {{"a\"b"}}, "\"a\"\"b\"\r\n"},
        {"cells with separators or hashes are quoted", {{"1,5", "a;b", "#c"}}, "\"1,5\";\"a;b\";\"#c\"\r\n"},
        {"text is written as UTF-8", {{"caf\xC3\xA9", "\xE2\x82\xAC"}}, "caf\xC3\xA9;\xE2\x82\xAC\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCSVTable table;
        fill(table, c.rows);
        EXPECT_EQ(written(table), c.text);
    }
}

TEST_F(CCSVTableFiles, RoundTripsWithoutChange) {
    // The rows keep to what the format can carry. A row of no cells is written as a bare line end
    // and would load as one empty cell, and blanks at the ends of a cell would be trimmed, so
    // neither is used here.
    const Rows rows = {
        {"0", "-12.5", "1e3"},
        {"a\"b", "\"", "\"\""},
        {"1,5", "x;y", "#not a comment", ""},
        {"caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80 smile", "na\xC3\xAFve, \"quoted\""},
        {""},
        {"last"},
    };
    CCSVTable table;
    fill(table, rows);
    const std::string text = written(table);
    CCSVTable back;
    ASSERT_EQ(takeAll(back.load(put(text).c_str())), "");
    EXPECT_EQ(rowsOf(back), rows);
    EXPECT_EQ(written(back), text) << "a second round gives the same bytes";

    // A file of Latin-1 bytes comes back as UTF-8 and then stays so.
    CCSVTable latin;
    ASSERT_EQ(takeAll(latin.load(put("\xE9t\xE9;\xA3\n").c_str())), "");
    const std::string utf8 = written(latin);
    // Byte E9 becomes C3 A9 and A3 becomes C2 A3, and the lone LF of the input is written as CR
    // LF.
    EXPECT_EQ(utf8, "\xC3\xA9t\xC3\xA9;\xC2\xA3\r\n");
    CCSVTable again;
    ASSERT_EQ(takeAll(again.load(put(utf8).c_str())), "");
    EXPECT_EQ(written(again), utf8);
}

TEST(CCSVTable, SortsRowsByANumericColumn) {
    struct Case {
        const char* what;
        Rows rows;
        std::int32_t column;
        bool ascending;
        Rows sorted;
    };
    // Rows with equal keys must keep their order, so the sort has to be stable. In the third case
    // the row "c" lacks column 1 and counts as 0; it moves ahead of "b" only if 1e-3 is read as a
    // number above 0.
    const std::vector<Case> cases = {
        {"text and missing cells count as 0, in their order",
         {{"3"}, {"x"}, {"1"}, {}},
         0,
         true,
         {{"x"}, {}, {"1"}, {"3"}}},
        {"descending", {{"3"}, {"-2"}, {"10"}, {"2,5"}}, 0, false, {{"10"}, {"3"}, {"2,5"}, {"-2"}}},
        {"by a later column", {{"a", "2"}, {"b", "1e-3"}, {"c"}}, 1, true, {{"c"}, {"b", "1e-3"}, {"a", "2"}}},
        {"a column past every row keeps the order", {{"2"}, {"1"}}, 5, true, {{"2"}, {"1"}}},
        {"wide cells", {{"\xE2\x82\xAC", "4"}, {"7", "\xE2\x82\xAC"}}, 1, false, {{"\xE2\x82\xAC", "4"}, {"7", "\xE2\x82\xAC"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCSVTable table;
        fill(table, c.rows);
        // Remembers the address of the first row, which must turn up again at some index after the
        // sort. Pointers to rows thus survive sorting.
        const CStringList* first = table.row(0);
        table.sortRows(c.column, c.ascending);
        EXPECT_EQ(rowsOf(table), c.sorted);
        bool stillThere = false;
        for (std::int32_t r = 0; r < table.rowCount(); ++r) stillThere |= table.row(r) == first;
        EXPECT_TRUE(stillThere) << "rows move, they are not rebuilt";
    }
    CCSVTable empty;
    empty.sortRows(0, true);
    EXPECT_EQ(empty.rowCount(), 0);
}

TEST(CCSVTable, ReturnsAFailedWrite) {
    CCSVTable table;
    fill(table, {{"1"}, {"2"}, {"3"}});
    test::CRecordingStream sink;
    // Write 0 succeeds and write 1 fails. The sink also records refused writes, so a third attempt
    // would show up in the count below.
    sink.failFromWrite = 1;
    const std::string all = takeAll(table.write(sink));
    EXPECT_NE(all.find("Target refused."), std::string::npos);
    EXPECT_NE(all.find("Sources/Other/CCSVTable.cpp( "), std::string::npos) << all;
    EXPECT_EQ(sink.writes.size(), 2u) << "writing stops at the failure";
}

TEST(CCSVTable, ManyRowsGrowTheRowStorage) {
    CCSVTable table;
    // The values go in as 99 down to 0, the full reverse of the wanted order. As text 10 would
    // sort before 9, so a comparison of strings would fail too.
    for (int i = 0; i < 100; ++i) table.addLine(CString::fromInt(99 - i));
    table.sortRows(0, true);
    ASSERT_EQ(table.rowCount(), 100);
    // The fallback -1 matches no expected index, so a cell that is not a number cannot pass.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(table.row(i)->item(0)->toInt(-1), i);
}

}  // namespace
}  // namespace qor
