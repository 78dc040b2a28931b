/*
 * Tests how a CDataSet subclass is saved and loaded, using a small record whose write can be told
 * to fail. The record's read and write define a byte layout; sample builds known contents, and the
 * tests pass them through saveToBuffer, loadFromMemory, load and saveToFile and compare the bytes
 * or the error lines. The file tests work in a temporary folder and check that a successful save
 * replaces the whole content, while a failed one leaves the old file and no leftovers.
 */
#include "Core/CDataSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/COutputStream.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "FileTestSupport.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {
namespace {

using testsupport::failureText;
using testsupport::firstLine;
using testsupport::linesOf;
using testsupport::mentions;

// The explicit length keeps zero bytes, which the stored integers and doubles are full of; a
// string built from the pointer alone would stop at the first one.
std::string bufferText(const CByteBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(buffer.size()));
}

// A small record: u32 version 1, a string name, a data block payload and a
// u32 count of doubles. Its write can be made to fail after some bytes.
class CTestRecord : public CDataSet {
public:
    std::uint32_t getTypeId() const override { return streamTag("tRec"); }

    // Reads the fields in the order write stores them and straight into the record, so a failure
    // half way leaves the earlier fields already replaced. The version comes first and is checked
    // before any field changes.
    CError* read(CInputStream& stream) override {
        std::uint32_t version = 0;
        if (CError* err = stream.readUInt32(version)) return CError::add(err, QOR_ERR_LOC);
        if (version != 1)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@qorstr_CTestRecord_read_Version Version %1.",
                               CString::fromInt(static_cast<std::int32_t>(version)));
        if (CError* err = stream.readString(name)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = stream.readDataBlock(payload)) return CError::add(err, QOR_ERR_LOC);
        std::uint32_t count = 0;
        if (CError* err = stream.readUInt32(count)) return CError::add(err, QOR_ERR_LOC);
        // Without the clear, loading into a used record would append to its old values.
        values.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            double v = 0;
            if (CError* err = stream.readDouble(v)) return CError::add(err, QOR_ERR_LOC);
            values.push_back(v);
        }
        return nullptr;
    }

    // The layout is spelled out byte by byte in kSampleBytes, so a change here needs the same
    // change in read and in that table. The count precedes the doubles because read has no other
    // way to know how many follow.
    CError* write(COutputStream& stream) const override {
        if (CError* err = stream.writeUInt32(1)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = stream.writeString(name)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = stream.writeDataBlock(payload)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = stream.writeUInt32(static_cast<std::uint32_t>(values.size())))
            return CError::add(err, QOR_ERR_LOC);
        for (double v : values)
            if (CError* err = stream.writeDouble(v)) return CError::add(err, QOR_ERR_LOC);
        if (failAtEnd)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@qorstr_CTestRecord_write_Fail Refused.");
        return nullptr;
    }

    // failAtEnd is left out, as it is a test switch that is not stored.
    bool operator==(const CTestRecord& other) const {
        return name == other.name && bufferText(payload) == bufferText(other.payload) && values == other.values;
    }

    CString name;
    CByteBuffer payload;
    std::vector<double> values;
    bool failAtEnd = false;
};

CTestRecord sample(std::int32_t payloadBytes) {
    CTestRecord record;
    record.name = "knob3";
    record.payload.alloc(payloadBytes);
    // The pattern wraps at 256 and, since 31 is odd, takes every byte value once before it
    // repeats, so a byte that slips by one place shows. It starts 7, 38, 69; at i = 9 the sum 286
    // becomes 30.
    for (std::int32_t i = 0; i < payloadBytes; ++i) record.payload.data()[i] = static_cast<unsigned char>(i * 31 + 7);
    record.values = {0.5, -1.25, 44100.0};
    return record;
}

// The bytes of sample(2) as the stored format lays them out.
const unsigned char kSampleBytes[] = {
    1, 0, 0, 0,                                        // version
    5, 0, 0, 0, 'k', 'n', 'o', 'b', '3',               // name
    2, 0, 0, 0, 7, 38,                                 // payload
    3, 0, 0, 0,                                        // count
    0, 0, 0, 0, 0, 0, 0xE0, 0x3F,                      // 0.5
    0, 0, 0, 0, 0, 0, 0xF4, 0xBF,                      // -1.25
    0, 0, 0, 0, 0x80, 0x88, 0xE5, 0x40,                // 44100
};

using CDataSetFiles = testsupport::CTempFolderTest;

TEST(CDataSet, TypeCodesAreTheirCharactersInMemoryOrder) {
    struct Case {
        std::uint32_t code;
        const char* text;
    };
    // Copying the memory of the code, rather than shifting bits out of it, checks the order in
    // which the characters lie there on any machine.
    for (const Case c : {Case{CDataSet::kTypeImageSet, "imgs"}, Case{CDataSet::kTypeFont, "font"},
                         Case{CDataSet::kTypeSpectrum, "aspc"}}) {
        SCOPED_TRACE(c.text);
        char memory[4];
        std::memcpy(memory, &c.code, 4);
        EXPECT_EQ(std::string(memory, 4), c.text);
    }
}

TEST(CDataSet, SaveToBufferHoldsExactlyTheWrittenBytes) {
    const CTestRecord record = sample(2);
    CByteBuffer buffer;
    ASSERT_EQ(failureText(record.saveToBuffer(buffer)), "");
    EXPECT_EQ(bufferText(buffer), std::string(reinterpret_cast<const char*>(kSampleBytes), sizeof kSampleBytes));

    CTestRecord loaded;
    ASSERT_EQ(failureText(loaded.loadFromMemory(buffer)), "");
    EXPECT_TRUE(loaded == record);
}

TEST(CDataSet, RoundTripsThroughMemoryAtManySizes) {
    for (std::int32_t bytes : {0, 1, 64, 65, 1000, 4080, 4081, 40000, 200000}) {
        SCOPED_TRACE(bytes);
        const CTestRecord record = sample(bytes);
        CByteBuffer buffer;
        ASSERT_EQ(failureText(record.saveToBuffer(buffer)), "");
        // kSampleBytes has 47 bytes with a two-byte payload, so the rest of the record takes 45:
        // an empty payload gives 45 bytes, one of 1000 gives 1045.
        EXPECT_EQ(buffer.size(), static_cast<std::int32_t>(sizeof kSampleBytes) - 2 + bytes);
        CTestRecord loaded;
        ASSERT_EQ(failureText(loaded.loadFromMemory(buffer)), "");
        EXPECT_TRUE(loaded == record);
    }
}

TEST(CDataSet, SaveToBufferReplacesOldBytesOnlyOnSuccess) {
    CByteBuffer buffer;
    buffer.assign("previous", 8);
    CTestRecord failing = sample(3000);
    // The record writes all its 3045 bytes before it refuses, yet the buffer must still hold
    // "previous", so the output has to stay apart from it until write has succeeded.
    failing.failAtEnd = true;
    const std::vector<std::string> lines = linesOf(failing.saveToBuffer(buffer));
    // The message, the location in the record's write, and the location that saveToBuffer adds.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Refused.");
    EXPECT_TRUE(mentions(lines[2], "Core/CDataSet.cpp( "));
    EXPECT_EQ(bufferText(buffer), "previous");

    ASSERT_EQ(failureText(sample(2).saveToBuffer(buffer)), "");
    EXPECT_EQ(buffer.size(), static_cast<std::int32_t>(sizeof kSampleBytes));
}

TEST(CDataSet, LoadFromMemoryReportsTruncatedBytes) {
    CByteBuffer cut;
    // Cutting 3 of the 47 bytes leaves 44. The last double starts at 4 + 9 + 6 + 4 + 16 = 39 and
    // needs 8 bytes, which gives the numbers in the message.
    cut.assign(kSampleBytes, sizeof kSampleBytes - 3);
    CTestRecord loaded;
    const std::vector<std::string> lines = linesOf(loaded.loadFromMemory(cut));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Premature end of memory resource while reading (pos 39, count 8, size 44).");
    EXPECT_TRUE(mentions(lines.back(), "Core/CDataSet.cpp( "));
}

TEST_F(CDataSetFiles, LoadFindsResourceThenFile) {
    // The blob is a 4-byte length followed by the data. Static storage keeps it valid after the
    // test, since the registration is not taken back here.
    alignas(4) static unsigned char blob[4 + sizeof kSampleBytes];
    const std::uint32_t count = sizeof kSampleBytes;
    std::memcpy(blob, &count, 4);
    std::memcpy(blob + 4, kSampleBytes, sizeof kSampleBytes);
    ASSERT_TRUE(CResourceReader::registerResourceBlob("test-ds/sample.rec", blob));

    CTestRecord fromResource;
    ASSERT_EQ(failureText(fromResource.load("test-ds/sample.rec")), "");
    EXPECT_TRUE(fromResource == sample(2));

    // The full path was not registered as a resource, so load has to go on to the file.
    put(path("sample.rec"), std::string(reinterpret_cast<const char*>(kSampleBytes), sizeof kSampleBytes));
    CTestRecord fromFile;
    ASSERT_EQ(failureText(fromFile.load(path("sample.rec").c_str())), "");
    EXPECT_TRUE(fromFile == sample(2));
}

TEST_F(CDataSetFiles, LoadOfNeitherNamesEveryLevel) {
    CTestRecord record;
    const std::vector<std::string> lines = linesOf(record.load(path("nowhere.rec").c_str()));
    // One message and three locations, innermost first: the order shows that the attempt to open
    // the file runs through the resource reader. Error 2 is ENOENT.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Unable to open file '" + path("nowhere.rec") + "' for reading (error 2).");
    EXPECT_TRUE(mentions(lines[1], "Core/CFileReader.cpp( "));
    EXPECT_TRUE(mentions(lines[2], "Core/CResourceReader.cpp( "));
    EXPECT_TRUE(mentions(lines[3], "Core/CDataSet.cpp( "));
}

TEST_F(CDataSetFiles, SaveToFileReplacesContentWithTheBufferBytes) {
    for (std::int32_t bytes : {2, 32768, 100000}) {
        SCOPED_TRACE(bytes);
        const std::string file = path("set.rec");
        put(file, "an older and different content");
        const CTestRecord record = sample(bytes);
        ASSERT_EQ(failureText(record.saveToFile(file.c_str())), "");
        CByteBuffer expected;
        ASSERT_EQ(failureText(record.saveToBuffer(expected)), "");
        EXPECT_TRUE(get(file) == bufferText(expected));
        EXPECT_EQ(folderNames(), std::vector<std::string>{"set.rec"}) << "no temporary file is left";
    }
}

TEST_F(CDataSetFiles, FailedWriteLeavesTheOldFileWhole) {
    const std::string file = path("keep.rec");
    put(file, "the old, complete content");
    CTestRecord failing = sample(50000);  // fails after more than one buffer's worth
    failing.failAtEnd = true;
    const std::vector<std::string> lines = linesOf(failing.saveToFile(file.c_str()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Refused.");
    EXPECT_EQ(get(file), "the old, complete content");
    EXPECT_EQ(folderNames(), std::vector<std::string>{"keep.rec"});
}

// The disk taking only part of the data (here a file size limit) must not
// leave a cut-off data set where the old one was.
TEST_F(CDataSetFiles, RefusedDiskWriteLeavesTheOldFileWhole) {
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With a lower limit already in force, setting 10000 would raise it instead, perhaps past the
    // hard limit.
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < 10000) GTEST_SKIP() << "file size already limited";
    const std::string file = path("keep.rec");
    put(file, "the old, complete content");
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored
    // the write fails with EFBIG, which can come back as an error record.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // The old content fits in 10000 bytes, while the 60045 bytes of the new record are stopped
    // part way.
    limited.rlim_cur = 10000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is only collected here. Limit and handler are restored before it is checked,
    // because a failing ASSERT returns at once and would leave them in place for later tests.
    const std::vector<std::string> lines = linesOf(sample(60000).saveToFile(file.c_str()));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(mentions(lines[0], ("(error " + std::to_string(EFBIG) + ")").c_str())) << lines[0];
    EXPECT_EQ(get(file), "the old, complete content");
    EXPECT_EQ(folderNames(), std::vector<std::string>{"keep.rec"});
}

TEST_F(CDataSetFiles, SaveToFileKeepsPermissionsAndLinks) {
    const std::string file = path("real.rec");
    put(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // The relative target resolves in the link's own folder. A save that renamed its new file over
    // the link itself would turn the link into a plain file and leave real.rec with "old".
    ASSERT_EQ(::symlink("real.rec", path("link.rec").c_str()), 0);
    ASSERT_EQ(failureText(sample(2).saveToFile(path("link.rec").c_str())), "");
    struct stat info {};
    ASSERT_EQ(::lstat(path("link.rec").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link is still a link";
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(get(file).size(), sizeof kSampleBytes);
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"link.rec", "real.rec"}));
}

TEST_F(CDataSetFiles, StarSavesToStandardOutput) {
    const std::string file = path("stdout.bin");
    // Text still waiting in the stdio buffer could otherwise be flushed into the redirected file
    // and mix with the record's bytes.
    std::fflush(stdout);
    const int saved = ::dup(1);
    ASSERT_GE(saved, 0);
    const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(target, 0);
    ::dup2(target, 1);
    ::close(target);
    // The failure text is held until descriptor 1 is restored, since googletest reports on
    // standard output and would write into the file under test.
    const std::string failure = failureText(sample(2).saveToFile("*"));
    ::dup2(saved, 1);
    ::close(saved);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(get(file), std::string(reinterpret_cast<const char*>(kSampleBytes), sizeof kSampleBytes));
    EXPECT_NE(::fcntl(1, F_GETFD), -1);
}

TEST_F(CDataSetFiles, SaveIntoAMissingFolderFailsWithTheWritersMessage) {
    const std::vector<std::string> lines = linesOf(sample(2).saveToFile((dir + "/no/such/set.rec").c_str()));
    ASSERT_GE(lines.size(), 3u);
    // rfind with position 0 tests for a prefix. Together with the next check it leaves open what
    // stands between the file name and "for creating".
    EXPECT_EQ(lines[0].rfind("Unable to open file '" + dir + "/no/such/set.rec", 0), 0u) << lines[0];
    EXPECT_TRUE(mentions(lines[0], "for creating (error 2)."));
    EXPECT_TRUE(mentions(lines.back(), "Core/CDataSet.cpp( "));
}

TEST_F(CDataSetFiles, SaveOverAFolderFailsWithTheRenameMessage) {
    // A folder that is not empty stands where the file should go, so the new data can be written
    // beside it but not renamed over it. The error number is left open in the check below, and the
    // file written for the rename must be gone again.
    std::filesystem::create_directories(path("taken.rec") + std::string("/inside"));
    const std::vector<std::string> lines = linesOf(sample(2).saveToFile(path("taken.rec").c_str()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Unable to replace file '" + path("taken.rec") + "' (error ", 0), 0u) << lines[0];
    EXPECT_TRUE(mentions(lines.back(), "Core/CDataSet.cpp( "));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"taken.rec"});
}

}  // namespace
}  // namespace qor
