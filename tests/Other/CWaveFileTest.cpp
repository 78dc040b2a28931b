/*
 * Checks how CWaveFile recognises and parses RIFF, RF64, Wave64, AIFF and AIFC files. Tests build
 * a file image with the chunk helpers, hand it to a MemoryWave and compare the returned text with
 * the expected message, where an empty string means that the file opened. After a successful open
 * they look at the format record, the position and size of the data, and in places at the decoded
 * samples. Many expected numbers are sums of chunk lengths, so a change to a helper's layout moves
 * them too. The checkFormat and checkDataLeft tests call the class directly, without a container.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CommaLocaleSupport.h"
#include "Other/CWaveFile.h"
#include "Other/WaveFileTestSupport.h"

namespace qor {
namespace {

using test::aiffChunk;
using test::aiffFile;
using test::commBody;
using test::fmtBody;
using test::fmtExtBody;
using test::MemoryWave;
using test::putBE;
using test::putBytes;
using test::putGUID;
using test::putLE;
using test::putText;
using test::riffChunk;
using test::riffFile;
using test::w64Chunk;
using test::w64File;
using test::WaveBytes;

WaveBytes zeros(std::size_t n) { return WaveBytes(n, 0); }

// 24 bytes: a chunk header of 8 and a body of 16. Expected offsets and declared sizes below count
// it as 24, and its block align of 4 turns data bytes into frames, so 40 bytes make 10 frames.
WaveBytes stereo16() { return riffChunk("fmt ", fmtBody(1, 2, 44100, 4, 16)); }

using test::messageOf;

// The result when the walk over the chunks ends without both a format and sample data; a file that
// starts with 'riff' but has another GUID gets it too.
constexpr const char* kNoSound = "File lacks recognized PCM sound data.";

// ---- Identification

TEST(CWaveFileIdentify, RefusesWhatIsNoKnownContainer) {
    struct Case {
        const char* what;
        WaveBytes bytes;
        std::string expected;
    };
    // 4 bytes of id and 36 zeros make 40, the full length of a Wave64 header (GUID, 8-byte size,
    // GUID), so the refusal comes from the GUID's value and not from a short read.
    WaveBytes otherGuid;
    putText(otherGuid, "riff");
    putBytes(otherGuid, zeros(36));
    // An id with unprintable bytes is reported in hex, a printable one as text. In the cut-short
    // row the size field of 100 leaves out the first 8 bytes, which gives the declared 108, while
    // 22 bytes are present. The AIFF row stores its size of 4 big-endian.
    const Case cases[] = {
        {"big-endian RIFF",
         {0x52, 0x49, 0x46, 0x58, 8, 0, 0, 0, 'W', 'A', 'V', 'E'},
         "Not a WAV, RF64, Wave64 or AIFF file: it starts with 'RIFX' where 'RIFF', 'RF64', 'riff' or 'FORM' was "
         "expected."},
        {"unprintable id",
         {0x00, 0x01, 0xFF, 0x7E, 8, 0, 0, 0, 'W', 'A', 'V', 'E'},
         "Not a WAV, RF64, Wave64 or AIFF file: it starts with bytes 00 01 ff 7e where 'RIFF', 'RF64', 'riff' or "
         "'FORM' was expected."},
        {"riff with another GUID", otherGuid, kNoSound},
        {"cut short inside its format chunk",
         {'R', 'I', 'F', 'F', 100, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0},
         "The file is cut short: its header declares 108 bytes, the file has 22."},
        {"form type not WAVE",
         {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '},
         "Not a WAVE file: its RIFF form is 'AVI ' where 'WAVE' was expected."},
        {"form type not AIFF",
         {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'V', 'I', ' '},
         "Not an AIFF file: its form is 'AVI ' where 'AIFF' or 'AIFC' was expected."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryWave w;
        EXPECT_EQ(w.open(c.bytes), c.expected);
    }
    MemoryWave shortStream;
    // Three bytes cannot fill the four-byte id. Only failure is asked for, not its wording.
    EXPECT_NE(shortStream.open({'R', 'I', 'F'}), "") << "a stream shorter than an id fails with its read error";
}

TEST(CWaveFileIdentify, RiffWithAnotherGuidGivesOnlyTheMissingDataMessage) {
    WaveBytes bytes;
    putText(bytes, "riff");
    putBytes(bytes, zeros(36));
    MemoryWave w;
    // Goes through the reader instead of MemoryWave::open, because the whole CError with its
    // further lines is needed here, not just the message text.
    w.reader.reset(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    CError* err = w.file.openFile(w.reader);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(std::string(err->line(0).c_str()), kNoSound);
    for (std::int32_t i = 1; i < err->lineCount(); ++i)
        EXPECT_NE(std::string(err->line(i).c_str()).find("CWaveFile"), std::string::npos) << "location lines only";
    // The test has to free the error. The checks since ASSERT_NE are EXPECTs, which do not leave
    // the function, so this line is reached even when one of them fails.
    CError::destroy(err);
}

// ---- checkFormat and checkDataLeft

TEST(CWaveFileCheck, FormatRulesAndTheirMessages) {
    struct Case {
        bool isFloat;
        int physical;
        int real;
        double rate;
        const char* expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // For floats the two depths must agree, so 64 in 32 stops at the mismatch and 16 in 16 at the
    // width. Integers may use fewer real bits than the container holds, down to 1, but not 0 and
    // not more: 20 in 24 passes, 24 in 16 is refused. A rate must be finite and above zero; even
    // 0.5 passes here. The long form of -0.1 pins 17 significant digits.
    const Case cases[] = {
        {true, 32, 64, 48000, "Real bit depth '64' is not equal to physical bit depth '32'."},
        {false, 16, 24, 48000, "Unsupported real bit depth '24' (physical '16')."},
        {false, 64, 64, 48000, "Unsupported physical bit depth '64'."},
        {true, 16, 16, 48000, "Unsupported IEEE floating point bit depth '16'."},
        {false, 24, 0, 48000, "Unsupported real bit depth '0' (physical '24')."},
        {false, 16, 16, 0, "Unsupported sample rate '0'."},
        {false, 16, 16, -44100, "Unsupported sample rate '-44100'."},
        {false, 16, 16, nan, "Unsupported sample rate 'nan'."},
        {false, 16, 16, inf, "Unsupported sample rate 'inf'."},
        {false, 16, 16, -0.1, "Unsupported sample rate '-0.10000000000000001'."},
        {false, 24, 20, 48000, ""},
        {false, 32, 24, 48000, ""},
        {false, 8, 1, 48000, ""},
        {true, 32, 32, 0.5, ""},
        {true, 64, 64, 48000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CWaveFile file;
        CWaveFormat f;
        // Only four fields are set. The last five rows expect no error, so checkFormat has to
        // accept the defaults of the others.
        f.isFloat = c.isFloat;
        f.physicalBits = c.physical;
        f.realBits = c.real;
        f.sampleRate = c.rate;
        file.setFormat(f);
        EXPECT_EQ(messageOf(file.checkFormat()), c.expected);
    }
    // The same text under a host's decimal-comma locale.
    test::CCommaLocale comma;
    // The skip stands after the table, so on a machine without such a locale the rows above have
    // still been checked.
    if (!comma.active()) GTEST_SKIP() << comma.why;
    CWaveFile file;
    CWaveFormat f;
    f.physicalBits = f.realBits = 16;
    f.sampleRate = -0.1;
    file.setFormat(f);
    EXPECT_EQ(messageOf(file.checkFormat()), "Unsupported sample rate '-0.10000000000000001'.");
}

TEST(CWaveFileCheck, DataLeftIsSigned) {
    // The count is passed by reference: a granted request is taken off it, 24 - 24 = 0.
    std::int64_t left = 24;
    EXPECT_EQ(CWaveFile::checkDataLeft(left, 24), nullptr);
    EXPECT_EQ(left, 0);
    left = 3;
    EXPECT_EQ(messageOf(CWaveFile::checkDataLeft(left, 4)), "The file is damaged or cut short: a part of it needs "
        "4 bytes where its container has 3 left.");
    EXPECT_EQ(left, 3) << "unchanged on failure";
    // A count below zero must compare as signed. Taken as unsigned, -8 would be a huge number and
    // a request for 1 byte would pass.
    left = -8;
    EXPECT_EQ(messageOf(CWaveFile::checkDataLeft(left, 1)), "The file is damaged or cut short: a part of it needs "
        "1 bytes where its container has -8 left.");
    left = 10;
    // A plain comparison would find -5 below the 10 bytes left and grant it, so a negative size
    // needs a check of its own.
    EXPECT_EQ(messageOf(CWaveFile::checkDataLeft(left, -5)),
              "The file is damaged: a part of it declares an impossible size (-5 bytes).")
        << "a negative requirement would grow the count";
}

// ---- RIFF walk and format chunk

TEST(CWaveFileRiff, PlainFileOpensAtFrameZero) {
    WaveBytes data = zeros(4 * 10 + 3);  // three trailing bytes of no whole frame
    MemoryWave w;
    // The same object is opened again below, so the later success also shows that nothing from
    // this refusal stays behind.
    ASSERT_EQ(w.open(riffFile(stereo16())), kNoSound) << "a format without sample data";
    WaveBytes chunks = stereo16();
    putBytes(chunks, riffChunk("data", data));
    ASSERT_EQ(w.open(riffFile(chunks)), "");
    const CWaveFormat& f = w.file.format();
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.sampleRate, 44100.0);
    EXPECT_EQ(f.blockAlign, 4);
    EXPECT_EQ(f.physicalBits, 16);
    EXPECT_EQ(f.realBits, 16);
    EXPECT_FALSE(f.isFloat);
    EXPECT_EQ(f.frameCount, 10) << "the trailing bytes are never delivered";
    // 12 bytes of RIFF header, the 24-byte fmt chunk and the 8-byte data header. dataBytes keeps
    // the declared 43, while frameCount is 43 / 4 rounded down to 10.
    EXPECT_EQ(w.file.dataStart(), 12 + 24 + 8);
    EXPECT_EQ(w.file.dataBytes(), 43);
    EXPECT_TRUE(w.file.isLittleEndian());
}

TEST(CWaveFileRiff, WalkEdgesOfChunkSizes) {
    struct Case {
        const char* what;
        WaveBytes bytes;
        std::string expected;
    };
    std::vector<Case> cases;
    {
        // At the top level the walk tolerates a missing pad byte after the last chunk; inside a
        // LIST, in the next row, it does not.
        WaveBytes c = stereo16();
        putBytes(c, riffChunk("data", zeros(4)));
        putBytes(c, riffChunk("odd ", zeros(3), false));
        cases.push_back({"odd last chunk without its pad byte", riffFile(c), ""});
    }
    {
        // The LIST body is 4 + 8 + 3 = 15 bytes. After the 3 bytes of INAM nothing is left, so the
        // request for its pad byte fails.
        WaveBytes list;
        putText(list, "INFO");
        putBytes(list, riffChunk("INAM", {'a', 'b', 0}, false));
        WaveBytes c = stereo16();
        putBytes(c, riffChunk("data", zeros(4)));
        putBytes(c, riffChunk("LIST", list, false));
        cases.push_back(
            {"the same pad byte missing inside a LIST", riffFile(c),
             "The file is damaged or cut short: a part of it needs 1 bytes where its container has 0 left."});
    }
    {
        // The position and size of the data must be kept until the format is known, since frames
        // can be worked out only with its block align.
        WaveBytes c = riffChunk("data", zeros(8));
        putBytes(c, stereo16());
        cases.push_back({"fmt after data", riffFile(c), ""});
    }
    {
        // The declared size covers WAVE (4), fmt (24), the data header (8) and 20 bytes more. The
        // data chunk asks for 40, so the container's size is the limit even though the bytes are
        // in the file.
        WaveBytes c = stereo16();
        putBytes(c, riffChunk("data", zeros(40)));
        cases.push_back({"declared size smaller than the chunks", riffFile(c, 4 + 24 + 8 + 20),
                         "The file is damaged or cut short: a part of it needs "
                             "40 bytes where its container has 20 left."});
    }
    {
        // Zero sample bytes still count as a data chunk; without one the result would be kNoSound.
        WaveBytes c = stereo16();
        putBytes(c, riffChunk("data", {}));
        cases.push_back({"empty data chunk at the very end", riffFile(c), ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryWave w;
        EXPECT_EQ(w.open(c.bytes), c.expected);
    }
}

TEST(CWaveFileRiff, FormatChunkFieldsAndRefusals) {
    struct Case {
        const char* what;
        WaveBytes body;
        std::string expected;
    };
    // The fields up to the block align take 2 + 2 + 4 + 4 + 2 = 14 bytes, so a body of 13 is one
    // too short.
    WaveBytes shortFmt = fmtBody(1, 2, 44100, 4, 16);
    shortFmt.resize(13);
    // The physical depth is worked out from the block align: 5 bytes * 8 / 2 channels = 20, which
    // is refused although the bits field says 16. The 257-channel row has a matching align of 514,
    // so only the channel count can be at fault. Rates aside, the extensible rows differ from the
    // accepted one below in one field each: the bits, the extension size or the GUID.
    const Case cases[] = {
        {"no channels", fmtBody(1, 0, 44100, 4, 16), "Unsupported channel count '0'."},
        {"257 channels", fmtBody(1, 257, 44100, 514, 16), "Unsupported channel count '257'."},
        {"tag 2", fmtBody(2, 2, 44100, 4, 16), "Unsupported format tag '2'."},
        {"block align 5 for two channels", fmtBody(1, 2, 44100, 5, 16), "Unsupported physical bit depth '20'."},
        {"rate 0", fmtBody(1, 2, 0, 4, 16), "Unsupported sample rate '0'."},
        {"extensible with bits 0", fmtExtBody(2, 44100, 8, 0, 22, 24, 3, CWaveFile::kGuidPCM),
         "Unsupported extensible WAVE format."},
        {"extension size 0", fmtExtBody(2, 44100, 8, 32, 0, 24, 3, CWaveFile::kGuidPCM),
         "Unsupported extensible WAVE format (block size '0')."},
        {"other sub-format", fmtExtBody(2, 44100, 8, 32, 22, 24, 3, CWaveFile::kGuidWave),
         "Unsupported extensible WAVE format."},
        {"body of 13 bytes", shortFmt, "The file is damaged or cut short: a part of it needs "
            "14 bytes where its container has 13 left."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaveBytes chunks = riffChunk("fmt ", c.body);
        putBytes(chunks, riffChunk("data", zeros(16)));
        MemoryWave w;
        EXPECT_EQ(w.open(riffFile(chunks)), c.expected);
    }

    // Block align 8 for two channels gives 32 physical bits, while the valid-bits field of 24
    // becomes realBits. 16 data bytes / 8 are 2 frames.
    WaveBytes chunks = riffChunk("fmt ", fmtExtBody(2, 96000, 8, 32, 22, 24, 3, CWaveFile::kGuidPCM));
    putBytes(chunks, riffChunk("data", zeros(16)));
    MemoryWave w;
    ASSERT_EQ(w.open(riffFile(chunks)), "");
    EXPECT_EQ(w.file.format().physicalBits, 32);
    EXPECT_EQ(w.file.format().realBits, 24);
    EXPECT_EQ(w.file.format().channelMask, 3u);
    EXPECT_EQ(w.file.frameCount(), 2);

    // One channel with align 8 is 64 bits wide. In the extensible form it is the sub-format GUID
    // that marks the samples as floating point.
    chunks = riffChunk("fmt ", fmtExtBody(1, 48000, 8, 64, 22, 64, 4, CWaveFile::kGuidFloat));
    putBytes(chunks, riffChunk("data", zeros(16)));
    ASSERT_EQ(w.open(riffFile(chunks)), "");
    EXPECT_TRUE(w.file.format().isFloat);
    EXPECT_EQ(w.file.format().physicalBits, 64);
}

// ---- RF64

WaveBytes ds64(std::uint64_t riffSize, std::uint64_t dataSize) {
    // RIFF size, data size, sample count and a table length of 0 take 8 + 8 + 8 + 4 = 28 bytes, 36
    // with the chunk header. The count divides by 4, the block align of stereo16.
    WaveBytes body;
    putLE(body, riffSize, 8);
    putLE(body, dataSize, 8);
    putLE(body, dataSize / 4, 8);
    putLE(body, 0, 4);
    return riffChunk("ds64", body);
}

// The size field is independent of the bytes that follow, so a header can hold the placeholder
// 0xFFFFFFFF or contradict its contents. No pad byte is added.
WaveBytes dataHeader(std::uint32_t sizeField, std::size_t bytes) {
    WaveBytes b;
    putText(b, "data");
    putLE(b, sizeField, 4);
    putBytes(b, zeros(bytes));
    return b;
}

TEST(CWaveFileRF64, SizesComeFromDs64OnlyForThePlaceholder) {
    struct Case {
        const char* what;
        WaveBytes bytes;
        std::string expected;
        // The size an accepted file must report; -1 marks the row that expects the impossible-size
        // refusal.
        std::int64_t dataBytes;
    };
    std::vector<Case> cases;
    {
        // WAVE, ds64, fmt, the data header and 40 bytes of samples: 112, the true RIFF size that
        // the 32-bit field leaves open.
        WaveBytes c = ds64(4 + 36 + 24 + 8 + 40, 40);
        putBytes(c, stereo16());
        putBytes(c, dataHeader(0xFFFFFFFF, 40));
        cases.push_back({"placeholder sizes with ds64 first", riffFile(c, 0xFFFFFFFF, "RF64"), "", 40});
    }
    {
        // A missing ds64 is an error once a data header asks for it. The next row has no data
        // chunk either and gets the plain no-data message.
        WaveBytes c = stereo16();
        putBytes(c, dataHeader(0xFFFFFFFF, 40));
        cases.push_back({"placeholder sizes without ds64", riffFile(c, 0xFFFFFFFF, "RF64"),
                         "The required 'ds64' chunk not found when loading sample data.", 0});
    }
    {
        WaveBytes c = stereo16();
        putBytes(c, riffChunk("junk", zeros(8)));
        cases.push_back({"placeholder sizes, no data, no ds64", riffFile(c, 0xFFFFFFFF, "RF64"), kNoSound, 0});
    }
    {
        // ds64 claims 4000 bytes, but with a real RIFF size, which -1 makes riffFile fill in, the
        // 16 of the data header stands.
        WaveBytes c = ds64(1000, 4000);
        putBytes(c, stereo16());
        putBytes(c, riffChunk("data", zeros(16)));
        cases.push_back(
            {"real RIFF size: chunk sizes count, ds64 is read but not used", riffFile(c, -1, "RF64"), "", 16});
    }
    {
        // Under a placeholder RIFF size, ds64 still gives the data size only if the data header
        // holds the placeholder as well: 16 wins over 4000.
        WaveBytes c = ds64(4 + 36 + 24 + 8 + 16, 4000);
        putBytes(c, stereo16());
        putBytes(c, riffChunk("data", zeros(16)));
        cases.push_back(
            {"placeholder file whose data header has a real size", riffFile(c, 0xFFFFFFFF, "RF64"), "", 16});
    }
    {
        // 2^63 read into a signed 64-bit count is its lowest value. The RIFF size is the largest
        // positive one, so the container's limit does not get in first.
        WaveBytes c = ds64(0x7FFFFFFFFFFFFFFFULL, 0x8000000000000000ULL);
        putBytes(c, stereo16());
        putBytes(c, dataHeader(0xFFFFFFFF, 16));
        cases.push_back({"data size of 2^63", riffFile(c, 0xFFFFFFFF, "RF64"), "", -1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryWave w;
        const std::string got = w.open(c.bytes);
        if (c.dataBytes < 0) {
            EXPECT_EQ(got, "The file is damaged: a part of it declares an impossible size (-9223372036854775808 bytes).");
            continue;
        }
        EXPECT_EQ(got, c.expected);
        if (got.empty()) {
            EXPECT_EQ(w.file.dataBytes(), c.dataBytes);
        }
    }
}

// A streaming writer that cannot go back leaves 0xFFFFFFFF for the RIFF
// and data sizes: the data runs to the end of the file, whole frames taken.
TEST(CWaveFileRiff, UnknownSizesReadToTheEndOfTheFile) {
    // 42 / 4 gives 10 frames with 2 bytes left over. A real data size still rules under an unknown
    // RIFF size: 16 / 4 = 4 frames although 40 bytes follow. The reverse, an unknown data size
    // inside a known RIFF size, is refused.
    struct Case {
        const char* what;
        std::uint32_t riffSize;  // 0: the real one
        std::uint32_t dataField;
        std::size_t dataBytes;
        std::int64_t frames;  // -1: refused
        bool toFileEnd;
    } cases[] = {
        {"both unknown", 0xFFFFFFFF, 0xFFFFFFFF, 40, 10, true},
        {"both unknown, a part frame at the end", 0xFFFFFFFF, 0xFFFFFFFF, 42, 10, true},
        {"unknown RIFF size, real data size", 0xFFFFFFFF, 16, 40, 4, false},
        {"real RIFF size, data size unknown", 0, 0xFFFFFFFF, 40, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaveBytes chunks = stereo16();
        putBytes(chunks, dataHeader(c.dataField, c.dataBytes));
        MemoryWave w;
        const std::string got = w.open(riffFile(chunks, c.riffSize ? std::int64_t{c.riffSize} : -1));
        if (c.frames < 0) {
            EXPECT_NE(got, "");
            continue;
        }
        EXPECT_EQ(got, "");
        EXPECT_EQ(w.file.format().frameCount, c.frames);
        EXPECT_EQ(w.file.isDataToFileEnd(), c.toFileEnd);
    }
}

// ---- Wave64

TEST(CWaveFileWave64, PaddingAndChunkKinds) {
    WaveBytes chunks = w64Chunk(CWaveFile::kGuidFmt, fmtBody(1, 1, 8000, 2, 16));
    const CWaveFile::GUID other{0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    putBytes(chunks, w64Chunk(other, zeros(13)));  // 13 body bytes, 3 pad bytes
    WaveBytes samples;
    putLE(samples, 0x8000, 2);
    putLE(samples, 0x7FFF, 2);
    putBytes(chunks, w64Chunk(CWaveFile::kGuidData, samples));
    MemoryWave w;
    ASSERT_EQ(w.open(w64File(chunks)), "");
    EXPECT_TRUE(w.file.isWave64());
    EXPECT_EQ(w.file.frameCount(), 2);
    // File header 40, fmt 24 + 16, the other chunk 24 + 13 padded to 40, data header 24: 144.
    // Chunks are padded to multiples of 8 here, so padding to 2 as in RIFF would miss the data
    // chunk.
    EXPECT_EQ(w.file.dataStart(), 40 + 40 + 16 + 24 + 24);
    const auto read = test::readAll(w.file);
    EXPECT_EQ(read[0], (std::vector<double>{-1.0, 32767.0 / 32768.0}));

    // A complete 40-byte header with the right first GUID but the fmt GUID where the form belongs.
    // It has its own message, unlike a wrong first GUID.
    WaveBytes wrongForm;
    putGUID(wrongForm, CWaveFile::kGuidRiff);
    putLE(wrongForm, 40, 8);
    putGUID(wrongForm, CWaveFile::kGuidFmt);
    EXPECT_EQ(w.open(wrongForm), "Invalid WAVE64 header.");
}

TEST(CWaveFileWave64, SizesThatWouldMoveBackwardsAreRefused) {
    // A Wave64 chunk size counts its own 24-byte header, so 0 and 23 mean bodies of -24 and -1
    // bytes. The other two have the top bit set and are negative as signed 64-bit numbers.
    for (std::uint64_t size :
         {std::uint64_t{0}, std::uint64_t{23}, std::uint64_t{0x8000000000000000ULL}, ~std::uint64_t{0}}) {
        SCOPED_TRACE(size);
        WaveBytes chunks = w64Chunk(CWaveFile::kGuidFmt, fmtBody(1, 1, 8000, 2, 16));
        putGUID(chunks, CWaveFile::kGuidData);
        putLE(chunks, size, 8);
        putBytes(chunks, zeros(64));
        MemoryWave w;
        const std::string got = w.open(w64File(chunks));
        // rfind at position 0 is a starts-with test; it accepts both the impossible-size and the
        // cut-short wording.
        EXPECT_EQ(got.rfind("The file is damaged", 0), 0u) << got;
    }
}

// ---- AIFF and AIFC

WaveBytes ssnd(const WaveBytes& samples, std::uint32_t offset = 0) {
    // The body starts with the offset and a block size of 0, 4 bytes each and big-endian. The
    // filler of offset bytes is what the reader must skip to reach the samples.
    WaveBytes body;
    putBE(body, offset, 4);
    putBE(body, 0, 4);
    putBytes(body, zeros(offset));
    putBytes(body, samples);
    return aiffChunk("SSND", body);
}

TEST(CWaveFileAiff, RateBytesAndByteOrders) {
    // 44100 as the 80-bit float of a real file.
    const WaveBytes rate44100 = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    // Exponent 0x400E less the bias 16383 is 15, and the mantissa's top 16 bits are 0xAC44 =
    // 44100, so the value is exactly 44100. Literal bytes keep the helper and the reader from
    // agreeing on a shared mistake.
    EXPECT_EQ(test::float80(44100), rate44100);
    WaveBytes comm;
    putBE(comm, 1, 2);
    putBE(comm, 2, 4);
    putBE(comm, 16, 2);
    putBytes(comm, rate44100);
    WaveBytes chunks = aiffChunk("COMM", comm);
    putBytes(chunks, ssnd({0x80, 0x00, 0x7F, 0xFF}));
    MemoryWave w;
    ASSERT_EQ(w.open(aiffFile("AIFF", chunks)), "");
    EXPECT_EQ(w.file.sampleRate(), 44100.0);
    EXPECT_FALSE(w.file.isLittleEndian());
    EXPECT_EQ(test::readAll(w.file)[0], (std::vector<double>{-1.0, 32767.0 / 32768.0}));

    // "sowt" in two COMM chunks stays little-endian: each COMM sets the order.
    chunks = aiffChunk("COMM", commBody(1, 2, 16, 8000, "sowt"));
    // A reader that toggled the byte order at each sowt would be back at big-endian after this
    // second chunk.
    putBytes(chunks, aiffChunk("COMM", commBody(1, 2, 16, 8000, "sowt")));
    putBytes(chunks, ssnd({0x00, 0x80, 0xFF, 0x7F}));
    ASSERT_EQ(w.open(aiffFile("AIFC", chunks)), "");
    EXPECT_TRUE(w.file.isLittleEndian());
    EXPECT_EQ(test::readAll(w.file)[0], (std::vector<double>{-1.0, 32767.0 / 32768.0}));

    // A later "NONE" makes it big-endian again.
    chunks = aiffChunk("COMM", commBody(1, 2, 16, 8000, "sowt"));
    putBytes(chunks, aiffChunk("COMM", commBody(1, 2, 16, 8000, "NONE")));
    putBytes(chunks, ssnd({0x80, 0x00, 0x7F, 0xFF}));
    ASSERT_EQ(w.open(aiffFile("AIFC", chunks)), "");
    EXPECT_FALSE(w.file.isLittleEndian());

    // Signed 8-bit samples.
    chunks = aiffChunk("COMM", commBody(1, 1, 8, 8000));
    // As a signed byte 0x80 is -128, thus -1.0. The unsigned 8-bit coding of WAV would make it
    // silence.
    putBytes(chunks, ssnd({0x80}));
    ASSERT_EQ(w.open(aiffFile("AIFF", chunks)), "");
    EXPECT_EQ(test::readAll(w.file)[0], (std::vector<double>{-1.0}));
}

TEST(CWaveFileAiff, CommonChunkRules) {
    struct Case {
        const char* what;
        std::string form;
        WaveBytes comm;
        std::string expected;
    };
    WaveBytes shortComm = commBody(1, 1, 16, 8000);
    // Channel count, frame count, bits and rate take 2 + 4 + 2 + 10 = 18 bytes, so 16 cut the rate
    // short.
    shortComm.resize(16);
    WaveBytes infRate = commBody(1, 1, 16, 8000);
    // Bytes 8 and 9 open the rate field and hold its sign and exponent. With the exponent bits all
    // set the value is past the range of a double, and the rate check must refuse the resulting
    // inf.
    infRate[8] = 0x7F;
    infRate[9] = 0xFF;
    // 20 bits fail with a message of the AIFF parser, while 64-bit integers get past it and meet
    // the general depth check. fl32 and fl64 only say that samples are floats; the width comes
    // from the bits field.
    const Case cases[] = {
        {"20-bit samples", "AIFF", commBody(1, 1, 20, 8000), "Unsupported AIFF file format, bits 20."},
        {"mu-law", "AIFC", commBody(1, 1, 16, 8000, "ulaw"), "Unsupported AIFF file format."},
        {"64-bit integers", "AIFF", commBody(1, 1, 64, 8000), "Unsupported physical bit depth '64'."},
        {"no channels", "AIFF", commBody(0, 1, 16, 8000), "Unsupported channel count '0'."},
        {"COMM of 16 bytes", "AIFF", shortComm, "The file is damaged or cut short: a part of it needs "
            "18 bytes where its container has 16 left."},
        {"infinite rate", "AIFF", infRate, "Unsupported sample rate 'inf'."},
        {"rate 0", "AIFF", commBody(1, 1, 16, 0), "Unsupported sample rate '0'."},
        {"fl64", "AIFC", commBody(1, 1, 64, 8000, "fl64"), ""},
        {"fl32 with 64-bit samples reads doubles", "AIFC", commBody(1, 1, 64, 8000, "fl32"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaveBytes chunks = aiffChunk("COMM", c.comm);
        putBytes(chunks, ssnd(zeros(8)));
        MemoryWave w;
        EXPECT_EQ(w.open(aiffFile(c.form, chunks)), c.expected);
        if (c.expected.empty()) {
            EXPECT_TRUE(w.file.format().isFloat);
            EXPECT_EQ(w.file.format().physicalBits, 64);
        }
    }
}

TEST(CWaveFileAiff, SoundDataChunk) {
    MemoryWave w;
    // The frame count of COMM (99) gives way to what SSND holds.
    WaveBytes chunks = aiffChunk("COMM", commBody(2, 99, 16, 8000));
    // 8 sample bytes at 4 per frame are 2 frames, behind 6 bytes of filler. 0x4000 / 32768 is 0.5
    // and 0xC000 is -0.5, with left and right alternating.
    putBytes(chunks, ssnd({0x40, 0, 0xC0, 0, 0x20, 0, 0xE0, 0}, 6));
    ASSERT_EQ(w.open(aiffFile("AIFF", chunks)), "");
    EXPECT_EQ(w.file.frameCount(), 2);
    // FORM header 12, COMM 8 + 18, SSND header 8, offset and block size 8, then the 6 skipped
    // bytes: 60.
    EXPECT_EQ(w.file.dataStart(), 12 + 26 + 8 + 8 + 6);
    const auto read = test::readAll(w.file);
    EXPECT_EQ(read[0], (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(read[1], (std::vector<double>{-0.5, -0.25}));

    // An offset beyond the chunk would leave a negative data length.
    WaveBytes body;
    putBE(body, 100, 4);
    putBE(body, 0, 4);
    putBytes(body, zeros(8));
    chunks = aiffChunk("COMM", commBody(1, 1, 16, 8000));
    putBytes(chunks, aiffChunk("SSND", body));
    EXPECT_EQ(w.open(aiffFile("AIFF", chunks)), "The file is damaged or cut short: a part of it needs "
        "100 bytes where its container has 8 left.");

    // SSND reaching past the FORM ends the walk quietly.
    chunks = aiffChunk("COMM", commBody(1, 1, 16, 8000));
    putBytes(chunks, ssnd(zeros(64)));
    // The FORM leaves 30 bytes for a chunk that takes 8 + 8 + 64 = 80. A RIFF data chunk that
    // overruns its container is reported as damage instead.
    EXPECT_EQ(w.open(aiffFile("AIFF", chunks, 4 + 26 + 30)), kNoSound);
}

TEST(CWaveFileAiff, TextChunksAreLimited) {
    MemoryWave w;
    WaveBytes name = {'T', 'i', 't', 'l', 'e', '!'};
    // Ten trailing NULs, which must not show up in the text read back.
    putBytes(name, zeros(10));
    WaveBytes chunks = aiffChunk("COMM", commBody(1, 1, 16, 8000));
    putBytes(chunks, aiffChunk("NAME", name));
    putBytes(chunks, aiffChunk("AUTH", {'m', 'e'}));
    // Exactly the limit passes. One byte more, further down, is refused with its length 131073, so
    // the limit is 131072.
    putBytes(chunks, aiffChunk("ANNO", WaveBytes(CWaveFile::kMaxTextBytes, 'x')));
    putBytes(chunks, ssnd(zeros(2)));
    ASSERT_EQ(w.open(aiffFile("AIFF", chunks)), "");
    EXPECT_EQ(std::string(w.file.name().c_str()), "Title!");
    EXPECT_EQ(std::string(w.file.engineer().c_str()), "me");
    EXPECT_EQ(w.file.comment().length(), CWaveFile::kMaxTextBytes);

    chunks = aiffChunk("COMM", commBody(1, 1, 16, 8000));
    // One oversized text fails the whole open, although COMM and SSND are intact.
    putBytes(chunks, aiffChunk("(c) ", WaveBytes(CWaveFile::kMaxTextBytes + 1, 'x')));
    putBytes(chunks, ssnd(zeros(2)));
    MemoryWave big;
    EXPECT_EQ(big.open(aiffFile("AIFF", chunks)), "Invalid or unsupported textual string detected (l=131073).");
}

}  // namespace
}  // namespace qor
