/*
 * Exercises a reader that serves a name either from bytes registered in a process-wide map or, if
 * the name is not in the map, from a file on disk. The tests register blobs, open them by name and
 * follow the read position through the in-place pointer, which is null for files and when nothing
 * is left to read. Failures are compared as lines of text: the message first, then the source
 * locations the error passed through. Because the map is shared by the whole process,
 * registrations outlast the test that made them until the resources are released.
 */
#include "Core/CResourceReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "FileTestSupport.h"

namespace qor {
namespace {

using testsupport::failureText;
using testsupport::firstLine;
using testsupport::linesOf;
using testsupport::mentions;

// Counts the entries of /proc/self/fd, including "." and ".." and the descriptor opendir itself
// uses. The absolute number is therefore too high, but the excess is the same on each call, so
// differences between two calls are exact. Gives 0 if the folder cannot be opened.
int openDescriptorCount() {
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++count;
        ::closedir(d);
    }
    return count;
}

// As the program image holds them: a u32 byte count, then the bytes.
alignas(4) const unsigned char kDocumentBlob[] = {12, 0, 0, 0, 'd', 'o', 'c', 'u', 'm', 'e', 'n', 't', ' ', 'x', 'm', 'l'};
const unsigned char kOther[] = {'o', 't', 'h', 'e', 'r'};

class CResourceReaderFixture : public testsupport::CTempFolderTest {
protected:
    // Registers the blob anew for each test, so these tests do not depend on whether another one
    // has emptied the map in between.
    void SetUp() override {
        testsupport::CTempFolderTest::SetUp();
        ASSERT_TRUE(CResourceReader::registerResourceBlob("test-res/SharedData.xml", kDocumentBlob));
    }
};

TEST_F(CResourceReaderFixture, RegisteredNameIsReadInPlace) {
    CResourceReader reader;
    ASSERT_EQ(failureText(reader.open("test-res/SharedData.xml")), "");
    EXPECT_EQ(reader.getUnreadData(), kDocumentBlob + 4) << "no copy: the bytes of the program image";
    std::int64_t size = 0;
    EXPECT_EQ(failureText(reader.getSize(size)), "");
    EXPECT_EQ(size, 12);

    char text[12];
    EXPECT_EQ(failureText(reader.read(text, 3)), "");
    // The pointer follows the read position: 4 bytes of count prefix plus the 3 bytes just read.
    EXPECT_EQ(reader.getUnreadData(), kDocumentBlob + 7);
    EXPECT_EQ(failureText(reader.read(text + 3, 9)), "");
    EXPECT_EQ(std::string(text, 12), "document xml");
    EXPECT_EQ(reader.getUnreadData(), nullptr) << "nothing left to read in place";

    // All 12 bytes are consumed, so a read of even one byte must fail. The three lines are the
    // message, the memory reader that raised it and the resource reader that passed it on.
    const std::vector<std::string> lines = linesOf(reader.read(text, 1));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Premature end of memory resource while reading (pos 12, count 1, size 12).");
    EXPECT_TRUE(mentions(lines[1], "Core/CMemoryReader.cpp( "));
    EXPECT_TRUE(mentions(lines[2], "Core/CResourceReader.cpp( "));
}

TEST_F(CResourceReaderFixture, StreamOperationsForwardToTheResource) {
    CResourceReader reader;
    ASSERT_EQ(failureText(reader.open("test-res/SharedData.xml")), "");
    ASSERT_EQ(failureText(reader.skip(9)), "");
    std::int64_t position = 0;
    EXPECT_EQ(failureText(reader.getPosition(position)), "");
    EXPECT_EQ(position, 9);
    char tail[8] = {};
    // The count goes in as the room available and comes back as the bytes delivered. After
    // skipping 9 of 12 bytes only 3 remain, so asking for 8 yields 3 and no error, unlike the
    // fixed-size read.
    std::int32_t count = 8;
    EXPECT_EQ(failureText(reader.read(tail, &count)), "");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::string(tail, 3), "xml");
    EXPECT_EQ(failureText(reader.setPosition(0)), "");
    const std::vector<std::string> lines = linesOf(reader.setPosition(13));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Positioning beyond memory resource end (newpos 13, size 12).");
    EXPECT_TRUE(mentions(lines[2], "Core/CResourceReader.cpp( "));
}

// Only the exact name finds the resource; anything else is a file name.
TEST_F(CResourceReaderFixture, NearMissesGoToTheFileSystem) {
    // Each name differs from the registered one in a single respect: letter case, a leading "./",
    // a trailing space, the separator, or the missing folder. Error 2 shows that the name was then
    // tried as a file, since it is ENOENT.
    for (const char* name : {"test-res/shareddata.xml", "./test-res/SharedData.xml", "test-res/SharedData.xml ",
                             "test-res\\SharedData.xml", "SharedData.xml"}) {
        SCOPED_TRACE(name);
        CResourceReader reader;
        const std::vector<std::string> lines = linesOf(reader.open(name));
        ASSERT_EQ(lines.size(), 3u);
        // Searching backwards from position 0 can only match at the start, so this is a "starts
        // with" test.
        EXPECT_EQ(lines[0].rfind("Unable to open file '", 0), 0u) << lines[0];
        EXPECT_TRUE(mentions(lines[0], "for reading (error 2)."));
        EXPECT_EQ(reader.getUnreadData(), nullptr);
    }
}

TEST_F(CResourceReaderFixture, UnregisteredFileIsReadThroughTheFile) {
    put(path("plain.bin"), "file bytes");
    CResourceReader reader;
    ASSERT_EQ(failureText(reader.open(path("plain.bin").c_str())), "");
    EXPECT_EQ(reader.getUnreadData(), nullptr);
    std::int64_t size = 0;
    EXPECT_EQ(failureText(reader.getSize(size)), "");
    EXPECT_EQ(size, 10);
    char text[10];
    EXPECT_EQ(failureText(reader.read(text, 10)), "");
    EXPECT_EQ(std::string(text, 10), "file bytes");
}

TEST_F(CResourceReaderFixture, MissingFileFailsWithTheFileReadersMessage) {
    CResourceReader reader;
    const std::vector<std::string> lines = linesOf(reader.open(path("absent.bin").c_str()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Unable to open file '" + path("absent.bin") + "' for reading (error 2).");
    EXPECT_TRUE(mentions(lines[1], "Core/CFileReader.cpp( "));
    EXPECT_TRUE(mentions(lines[2], "Core/CResourceReader.cpp( "));
    // The unopened file stays the inner stream: its refusals come through.
    char c;
    // Error 9 is EBADF, raised by the file reader that has no open descriptor. A reader that had
    // dropped its inner stream would give the "not open" message instead.
    const std::vector<std::string> after = linesOf(reader.read(&c, 1));
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(mentions(after[0], "(error 9)."));
}

TEST_F(CResourceReaderFixture, OpeningAgainDropsTheFormerStream) {
    put(path("first.bin"), "1");
    // The baseline is taken after the file has been written and before the reader exists, so the
    // reader's own descriptor is the only expected change.
    const int before = openDescriptorCount();
    CResourceReader reader;
    ASSERT_EQ(failureText(reader.open(path("first.bin").c_str())), "");
    EXPECT_EQ(openDescriptorCount(), before + 1);
    ASSERT_EQ(failureText(reader.open("test-res/SharedData.xml")), "");
    EXPECT_EQ(openDescriptorCount(), before) << "the file reader was deleted and its file closed";
    EXPECT_EQ(reader.getUnreadData(), kDocumentBlob + 4);
}

TEST_F(CResourceReaderFixture, UseBeforeOpenFailsInsteadOfCrashing) {
    CResourceReader reader;
    char c = 0;
    std::int32_t count = 1;
    std::int64_t value = 0;
    EXPECT_EQ(reader.getUnreadData(), nullptr);
    // All six calls run while the list is being built, before the first loop pass, and each must
    // hand back an error of its own. There are two lines rather than three because no inner stream
    // adds a location.
    for (CError* error : {reader.read(&c, 1), reader.read(&c, &count), reader.skip(1), reader.getPosition(value),
                          reader.setPosition(0), reader.getSize(value)}) {
        const std::vector<std::string> lines = linesOf(error);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "The resource reader is not open.");
    }
}

TEST(CResourceReader, LaterRegistrationOfANameWins) {
    CResourceReader::registerResource("test-res/twice", kOther, 5);
    CResourceReader::registerResourceBlob("test-res/twice", kDocumentBlob);
    CResourceReader::CResource found;
    ASSERT_TRUE(CResourceReader::findResource("test-res/twice", found));
    // Pointer and size must both come from the second registration: 12 bytes behind the count
    // prefix, not the 5 bytes of the first.
    EXPECT_EQ(found.data, kDocumentBlob + 4);
    EXPECT_EQ(found.size, 12);
}

TEST(CResourceReader, BlobCountBeyond31BitsIsRefused) {
    // Read as little-endian, the count is 0x80000000, or 2147483648, one more than a signed 32-bit
    // size can hold. It is refused from the prefix alone and leaves no entry in the map.
    alignas(4) const unsigned char huge[] = {0x00, 0x00, 0x00, 0x80, 'x'};
    EXPECT_FALSE(CResourceReader::registerResourceBlob("test-res/huge", huge));
    CResourceReader::CResource found;
    EXPECT_FALSE(CResourceReader::findResource("test-res/huge", found));
    alignas(4) const unsigned char empty[] = {0, 0, 0, 0};
    EXPECT_TRUE(CResourceReader::registerResourceBlob("test-res/empty", empty));
    CResourceReader reader;
    ASSERT_EQ(failureText(reader.open("test-res/empty")), "");
    // Starts at -1 so that the expected 0 has to come from the call.
    std::int64_t size = -1;
    EXPECT_EQ(failureText(reader.getSize(size)), "");
    EXPECT_EQ(size, 0);
    EXPECT_EQ(reader.getUnreadData(), nullptr);
}

TEST(CResourceReader, ReleaseEmptiesTheMap) {
    CResourceReader::initResources();
    CResourceReader::registerResource("test-res/release", kOther, 5);
    EXPECT_GE(CResourceReader::resourceCount(), 1);
    CResourceReader::releaseResources();
    EXPECT_EQ(CResourceReader::resourceCount(), 0);
    CResourceReader::CResource found;
    EXPECT_FALSE(CResourceReader::findResource("test-res/release", found));
    // Sets the map up again for tests that run later in the same process. Earlier registrations
    // are gone by now and have to be made anew.
    CResourceReader::initResources();
}

}  // namespace
}  // namespace qor
