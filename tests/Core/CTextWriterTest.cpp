/*
 * Writes lines through a CTextWriter into files of a scratch folder and reads the bytes back from
 * disk to compare them. The writer gets its file either by opening a path or by taking over the
 * descriptor of a CFileReader. Lines collect in a buffer, so the content is compared only after
 * close or destruction, apart from one check that nothing has reached the disk yet.
 */
#include "Core/CTextWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CString.h"
#include "ServicesTestSupport.h"
#include "StreamTestSupport.h"

namespace qor {
namespace {

using test::takeAll;

// Binary mode keeps line ends as they were written. A file that cannot be opened gives an empty
// string.
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The old content is longer than the new, so any part that open failed to remove would show at the
// end.
TEST(CTextWriter, WritesLinesAsUTF8WithItsLineEnd) {
    testing::ScratchFolder folder("textwriter");
    const std::string path = folder / "out.txt";
    std::ofstream(path, std::ios::binary) << "old content that is longer than the new one";
    CString wide;
    wide.assignUTF8("\xE2\x82\xAC and \xC3\xA9");
    {
        CTextWriter writer;
        ASSERT_EQ(takeAll(writer.open(path.c_str())), "");
        ASSERT_EQ(takeAll(writer.writeLine("first", true)), "");
        ASSERT_EQ(takeAll(writer.writeLine(wide, true)), "");
        // Applies to later lines only: the first two keep the plain line feed. The unfinished line
        // gets its end from the empty line after it, giving "no end" and then the new line end.
        writer.setLineEnd("\r\n");
        ASSERT_EQ(takeAll(writer.writeLine("no end", false)), "");
        ASSERT_EQ(takeAll(writer.writeLine("", true)), "");
        EXPECT_EQ(contentOf(path), "") << "buffered until flushed";
        ASSERT_EQ(takeAll(writer.close(false)), "");
    }
    EXPECT_EQ(contentOf(path), "first\n\xE2\x82\xAC and \xC3\xA9\nno end\r\n");
}

TEST(CTextWriter, DestructionFlushes) {
    testing::ScratchFolder folder("textwriter");
    const std::string path = folder / "out.txt";
    {
        // No close here: leaving the block destroys the writer, and that has to happen before the
        // file is read.
        CTextWriter writer;
        ASSERT_EQ(takeAll(writer.open(path.c_str())), "");
        ASSERT_EQ(takeAll(writer.writeLine("kept", true)), "");
    }
    EXPECT_EQ(contentOf(path), "kept\n");
}

// Writing starts at offset 0 although five bytes were already read through the file reader.
// Without truncation the four bytes of new and its line feed replace "a lo", and the old text goes
// on from "ng old text".
TEST(CTextWriter, AttachTakesOverAnOpenFileFromItsStart) {
    testing::ScratchFolder folder("textwriter");
    const std::string path = folder / "list.txt";
    std::ofstream(path, std::ios::binary) << "a long old text\nwith two lines\n";
    struct Case {
        const char* what;
        bool truncate;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"truncated at the end of the new text", true, "new\n"},
        {"the old tail stays without truncation", false, "new\nng old text\nwith two lines\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes the file, so the old text is written again first.
        std::ofstream(path, std::ios::binary) << "a long old text\nwith two lines\n";
        CFileReader file;
        ASSERT_EQ(takeAll(file.open(path.c_str(), true)), "");
        char skipped[5];
        ASSERT_EQ(takeAll(file.read(skipped, 5)), "");
        CTextWriter writer;
        ASSERT_EQ(takeAll(writer.attach(file)), "");
        EXPECT_LT(file.getDescriptor(), 0) << "the descriptor moved to the writer";
        ASSERT_EQ(takeAll(writer.writeLine("new", true)), "");
        ASSERT_EQ(takeAll(writer.close(c.truncate)), "");
        EXPECT_EQ(contentOf(path), c.result);
    }
}

// Three failures are covered: no stream at all, a path in a folder that does not exist, and a file
// opened for reading only. The text from takeAll holds the cause together with the source location
// the writer added.
TEST(CTextWriter, PassesFailuresOnWithItsLocation) {
    testing::ScratchFolder folder("textwriter");
    CTextWriter writer;
    std::string all = takeAll(writer.writeLine("nowhere", true));
    EXPECT_NE(all.find("Output stream not specified."), std::string::npos) << all;
    EXPECT_NE(all.find("Sources/Core/CTextWriter.cpp( "), std::string::npos) << all;

    all = takeAll(writer.open((folder / "no/such/folder/x.txt").c_str()));
    EXPECT_NE(all.find("Sources/Core/CTextWriter.cpp( "), std::string::npos) << all;

    CFileReader readOnly;
    const std::string path = folder / "r.txt";
    std::ofstream(path) << "x";
    ASSERT_EQ(takeAll(readOnly.open(path.c_str(), false)), "");
    all = takeAll(writer.attach(readOnly));
    EXPECT_NE(all.find("not writable"), std::string::npos) << all;
}

}  // namespace
}  // namespace qor
