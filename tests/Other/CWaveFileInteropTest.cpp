// Files of other writers (sox, libsndfile) read exactly, and every form our
// writer makes parsed by sndfile-info and read by libsndfile as we read it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Other/CWaveFile.h"
#include "Other/WaveFileTestSupport.h"

namespace qor {
namespace {

using Channels = std::vector<std::vector<double>>;

using test::messageOf;

// Sample i belongs to channel i % channels: with two channels, samples 0, 2, 4 go to the first and
// 1, 3, 5 to the second.
Channels split(const std::vector<double>& interleaved, int channels) {
    Channels out(static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < interleaved.size(); ++i)
        out[i % static_cast<std::size_t>(channels)].push_back(interleaved[i]);
    return out;
}

// Codes as the doubles our reader must deliver for a container of `bits`.
std::vector<double> scaled(const std::vector<std::int64_t>& codes, int bits) {
    std::vector<double> out;
    // Multiplies by 2^(1 - bits), so the 16-bit code -32768 becomes -1.0 and 16384 becomes 0.5.
    // Scaling by a power of two is exact here, which is what allows the comparison bit by bit.
    for (std::int64_t c : codes) out.push_back(std::ldexp(static_cast<double>(c), 1 - bits));
    return out;
}

// Bit-for-bit equality (also for -0.0 and NaN payloads).
void expectSame(const Channels& got, const Channels& expected) {
    // A failed ASSERT leaves only this helper, not the test that called it. The size checks come
    // first because the loops index both sides with the same numbers.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t c = 0; c < got.size(); ++c) {
        ASSERT_EQ(got[c].size(), expected[c].size()) << "channel " << c;
        for (std::size_t i = 0; i < got[c].size(); ++i)
            ASSERT_EQ(std::memcmp(&got[c][i], &expected[c][i], sizeof(double)), 0)
                << "channel " << c << " frame " << i << ": " << got[c][i] << " vs " << expected[c][i];
    }
}

// The caller supplies the file object so that it can go on to ask for the sample rate, markers or
// broadcast data after the samples are read. A failed open is reported with EXPECT because ASSERT
// cannot be used in a function that returns a value.
Channels readOurs(const std::string& path, CWaveFile& file) {
    EXPECT_EQ(messageOf(file.open(path.c_str())), "");
    return test::readAll(file, 1000);
}

// GoogleTest builds a new fixture for each test, so each one works in its own WaveTempDir and may
// reuse simple file names.
class CWaveFileInterop : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.path(name); }
    test::WaveTempDir dir;
};

// An odd count, so that mono 8-bit data has an odd number of bytes (3001) and its chunk needs a
// pad byte.
constexpr int kFrames = 3001;

TEST_F(CWaveFileInterop, SoxFilesReadExactly) {
    struct Case {
        const char* what;
        int bits;     // 0: floats
        int rawBits;  // of the raw input
        bool single;
        const char* output;
    };
    const Case cases[] = {
        {"WAV 8-bit", 8, 8, false, "-t wavpcm -b 8"},
        {"WAV 16-bit", 16, 16, false, "-t wavpcm -b 16"},
        {"WAV 24-bit", 24, 24, false, "-t wavpcm -b 24"},
        {"WAV 32-bit", 32, 32, false, "-t wavpcm -b 32"},
        {"WAV extensible 24-bit", 24, 24, false, "-t wav -b 24"},
        {"WAV float 32", 0, 32, true, "-t wav -e floating-point -b 32"},
        {"WAV float 64", 0, 64, false, "-t wav -e floating-point -b 64"},
        {"Wave64 16-bit", 16, 16, false, "-t w64 -b 16"},
        {"AIFF 16-bit", 16, 16, false, "-t aiff -b 16"},
        {"AIFF 24-bit", 24, 24, false, "-t aiff -b 24"},
        {"AIFC 16-bit", 16, 16, false, "-t aifc -b 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> expected;
        test::WaveBytes raw;
        // Integer cases feed sox the codes in the width under test. Float cases (bits is 0) feed
        // it the scaled values as 32-bit or 64-bit floats, depending on `single`.
        if (c.bits) {
            const auto codes = test::testCodes(c.bits, 2, kFrames);
            // The conversion to unsigned keeps the two's complement bytes, of which the low bits /
            // 8 are written: -1 in 16 bits becomes FF FF.
            for (std::int64_t v : codes) test::putLE(raw, static_cast<std::uint64_t>(v), c.bits / 8);
            expected = scaled(codes, c.bits);
        } else {
            // sox carries samples as 32-bit integers: 24-bit codes pass exactly.
            expected = scaled(test::testCodes(24, 2, kFrames), 24);
            for (double v : expected) {
                if (c.single) {
                    // Exact, since a 24-bit code fits the 24-bit significand of a float, so
                    // `expected` holds for the single precision case as well.
                    const float f = static_cast<float>(v);
                    std::uint32_t u;
                    std::memcpy(&u, &f, 4);
                    test::putLE(raw, u, 4);
                } else {
                    std::uint64_t u;
                    std::memcpy(&u, &v, 8);
                    test::putLE(raw, u, 8);
                }
            }
        }
        test::writeFileBytes(path("in.raw"), raw);
        const std::string out = path("out.snd");
        std::string log;
        // Raw input has no header, so encoding, width, channels and rate must all be given. -D
        // turns dithering off; added noise would break the exact comparison.
        ASSERT_TRUE(test::runCommand("sox -D -t raw -e " + std::string(c.bits ? "signed" : "floating-point") + " -b " +
                                         std::to_string(c.rawBits) + " -c 2 -r 48000 '" + path("in.raw") + "' " +
                                         c.output + " '" + out + "'",
                                     &log))
            << log;
        CWaveFile file;
        const Channels ours = readOurs(out, file);
        EXPECT_EQ(file.sampleRate(), 48000.0);
        // Our samples are compared with the codes that went in and then with what libsndfile reads
        // from the same file. The second comparison tells an error of our reader from a surprise
        // in the file sox wrote.
        expectSame(ours, split(expected, 2));
        Channels theirs;
        ASSERT_EQ(test::sndRead(out, theirs), "");
        expectSame(ours, theirs);
    }
}

TEST_F(CWaveFileInterop, LibsndfileFilesReadExactly) {
    struct Case {
        const char* what;
        int format;
        int bits;  // 0: floats
        bool single;
    };
    const Case cases[] = {
        {"RF64 16-bit", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 16, false},
        {"RF64 float", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 0, true},
        {"AIFC sowt", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 16, false},
        {"AIFC fl32", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0, true},
        {"AIFC fl64", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, 0, false},
        {"AIFF 8-bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 8, false},
        {"Wave64 24-bit", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 24, false},
        {"Wave64 float 64", SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> samples;
        std::vector<double> expected;
        if (c.bits) {
            const auto codes = test::testCodes(c.bits, 2, kFrames);
            // Integer formats are written from the plain codes, while our reader delivers them
            // scaled: 16-bit code 16384 goes in as 16384.0 and must come out as 0.5. Float formats
            // go in and come out as the same values.
            for (std::int64_t v : codes) samples.push_back(static_cast<double>(v));
            expected = scaled(codes, c.bits);
        } else {
            samples = expected = test::testFloats(2, kFrames, c.single);
        }
        const std::string out = path("lib.snd");
        ASSERT_EQ(test::sndWrite(out, c.format, 2, 96000, samples), "");
        CWaveFile file;
        expectSame(readOurs(out, file), split(expected, 2));
        EXPECT_EQ(file.sampleRate(), 96000.0);
    }
}

TEST_F(CWaveFileInterop, LibsndfileMetadataReads) {
    test::SndMetadata meta;
    meta.cues = {{1, 10, 10, ""}, {2, 2500, 2500, ""}};
    meta.loops = {{100, 2000}};
    meta.title = "Title";
    meta.copyright = "(c) us";
    meta.comment = "a comment";
    meta.software = "libsndfile test";
    meta.bext = true;
    meta.description = "broadcast";
    meta.originator = "origin";
    meta.codingHistory = "A=PCM,F=48000\r\n";
    // Larger than 2^32, so both 32-bit halves of the time reference have to be read and joined
    // correctly.
    meta.timeReference = 123456789012LL;
    const auto codes = test::testCodes(16, 2, kFrames);
    const std::string out = path("meta.wav");
    ASSERT_EQ(test::sndWrite(out, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000,
                             std::vector<double>(codes.begin(), codes.end()), meta),
              "");
    CWaveFile file;
    ASSERT_EQ(messageOf(file.open(out.c_str())), "");
    // The counts and pointers in this test are checked with ASSERT because the lines after them
    // index or dereference the result. marker() counts from 0, so marker(1) is the cue with id 2.
    ASSERT_EQ(file.markerCount(), 2);
    EXPECT_EQ(file.marker(1).id, 2);
    EXPECT_EQ(file.marker(1).position, 2500);
    EXPECT_EQ(file.marker(1).sampleOffset, 2500) << "sample offsets count frames";
    ASSERT_NE(file.sampler(), nullptr);
    ASSERT_EQ(file.sampler()->loopCount(), 1);
    EXPECT_EQ(file.sampler()->loop(0).start, 100);
    EXPECT_EQ(file.sampler()->loop(0).end, 1999) << "libsndfile stores the last frame of the loop";
    EXPECT_EQ(std::string(file.name().c_str()), "Title");
    EXPECT_EQ(std::string(file.copyright().c_str()), "(c) us");
    EXPECT_EQ(std::string(file.comment().c_str()), "a comment");
    EXPECT_EQ(std::string(file.software().c_str()), "libsndfile test");
    ASSERT_NE(file.broadcast(), nullptr);
    EXPECT_EQ(std::string(file.broadcast()->description.c_str()), "broadcast");
    EXPECT_EQ(std::string(file.broadcast()->originator.c_str()), "origin");
    // rfind with position 0 can only match at the start, so this tests that the history begins
    // with our line, whatever follows it.
    EXPECT_EQ(std::string(file.broadcast()->codingHistory.c_str()).rfind("A=PCM,F=48000\r\n", 0), 0u)
        << "libsndfile adds its own line after ours";
    EXPECT_EQ(file.broadcast()->timeReference, 123456789012LL);
}

// Writes `samples` to every channel of a file in `format` with our writer.
std::string ourWrite(const std::string& path, const CWaveFormat& format, const std::vector<double>& samples,
                     CWaveFile& file) {
    // Format and seed source are set before the file is created, and metadata must already be in
    // `file` when the caller passes it in. Each later step runs only if the one before gave no
    // error, so the returned text is that of the first failure, or empty on success.
    CRandomSeedSource source;
    initRandomSeedSource(source);
    file.setFormat(format);
    file.setSeedSource(&source);
    std::string error = messageOf(file.createFile(path.c_str()));
    // Each channel points at the same buffer, so a stereo file carries the same input twice.
    std::vector<const double*> channels(static_cast<std::size_t>(format.channels), samples.data());
    if (error.empty()) error = messageOf(file.writeSamples(channels.data(), static_cast<std::int32_t>(samples.size())));
    if (error.empty()) error = messageOf(file.finalizeFile());
    // The source is local to this function while `file` lives on in the caller. The pointer is
    // cleared before the source is released, on the error path too, so the file never keeps a
    // pointer to a dead object.
    file.setSeedSource(nullptr);
    releaseRandomSeedSource(source);
    return error;
}

// `physical` is the container width and `real` the bits in use, for example 32 and 24 for "24 in
// 32". The block size follows the container alone: two channels of 24 bits give 2 * 24 / 8 = 6
// bytes per frame.
CWaveFormat format(int channels, int physical, int real, bool isFloat, std::uint64_t mask = 0) {
    CWaveFormat f;
    f.sampleRate = 44100;
    f.channels = channels;
    f.physicalBits = physical;
    f.realBits = real;
    f.isFloat = isFloat;
    f.blockAlign = channels * physical / 8;
    f.channelMask = mask;
    return f;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(CWaveFileInterop, OurFilesParseAndReadTheSameInLibsndfile) {
    struct Case {
        const char* what;
        CWaveFormat format;
        std::vector<std::string> info;  // lines sndfile-info must print
    };
    // The data sizes follow from 3001 frames: 3001 * 1 in mono 8-bit, 3001 * 4 = 12004 in stereo
    // 16-bit and 3001 * 6 = 18006 in stereo 24-bit. The texts must match the output of
    // sndfile-info including its spacing. A plain format has a 16-byte fmt chunk; with fewer valid
    // bits than the container it grows to the 40 bytes of the extensible form.
    const Case cases[] = {
        {"8-bit", format(1, 8, 8, false), {"fmt  : 16", "Bit Width     : 8", "data : 3001"}},
        {"16-bit", format(2, 16, 16, false), {"fmt  : 16", "WAVE_FORMAT_PCM", "data : 12004"}},
        {"24-bit", format(2, 24, 24, false), {"Bit Width     : 24", "data : 18006"}},
        {"32-bit", format(1, 32, 32, false), {"Bit Width     : 32"}},
        {"24 in 32", format(2, 32, 24, false), {"fmt  : 40", "Bit Width     : 32", "Valid Bits    : 24"}},
        {"float 32", format(2, 32, 32, true), {"WAVE_FORMAT_IEEE_FLOAT", "Bit Width     : 32"}},
        {"float 64", format(1, 64, 64, true), {"WAVE_FORMAT_IEEE_FLOAT", "Bit Width     : 64"}},
        {"mask 3", format(2, 16, 16, false, 3), {"WAVE_FORMAT_EXTENSIBLE", "Channel Mask  : 0x3"}},
    };
    std::vector<double> samples;
    // Frame 7 comes to about 1.79, beyond full scale. It drives the integer formats into overload,
    // while the 64-bit float file has to give it back unchanged.
    for (int i = 0; i < kFrames; ++i) samples.push_back(std::sin(i * 0.013) * 0.95 + (i == 7 ? 1.7 : 0.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = path("ours.wav");
        CWaveFile writer;
        ASSERT_EQ(ourWrite(out, c.format, samples, writer), "");
        std::string info;
        ASSERT_TRUE(test::runCommand("sndfile-info '" + out + "'", &info)) << info;
        for (const std::string& line : c.info) EXPECT_TRUE(contains(info, line)) << line << "\n" << info;
        // A plain WAV carries a junk chunk of 28 bytes, the size that the ds64 chunk has in our
        // RF64 files.
        EXPECT_TRUE(contains(info, "junk : 28")) << info;
        CWaveFile reader;
        const Channels ours = readOurs(out, reader);
        Channels theirs;
        ASSERT_EQ(test::sndRead(out, theirs), "");
        expectSame(ours, theirs);
        // Only 64-bit float holds the input exactly, so only there can the result be compared with
        // `samples`. The other formats change the values, and for them both readers just have to
        // agree.
        if (c.format.isFloat && c.format.physicalBits == 64) expectSame(ours, {samples});
    }
}

TEST_F(CWaveFileInterop, OurMetadataParsesInLibsndfile) {
    const std::string out = path("meta.wav");
    CWaveFile writer;
    // The three markers differ on purpose: the first has only a label, the second a label and a
    // length of 250, which makes it a region, and the third has neither.
    for (int i = 0; i < 3; ++i) {
        CWaveMarker* m = writer.addMarker();
        m->id = static_cast<std::uint32_t>(i + 1);
        m->position = 100 * (i + 1);
        m->sampleOffset = m->position;
        m->chunkId = 0x61746164;  // "data"
        m->length = i == 1 ? 250 : 0;
        m->label = i == 0 ? "first" : i == 1 ? "region" : "";
    }
    writer.setInfoText("INAM", "Name");
    writer.setInfoText("ICOP", "Copy");
    writer.setInfoText("ICMT", "Comment");
    writer.setInfoText("ISFT", "Corvel");
    writer.setInfoText("IGNR", "Genre");
    CWaveSampler& s = writer.createSampler();
    s.midiUnityNote = 60;
    s.samplePeriod = 22675;
    s.resizeLoops(2);
    s.loop(0).start = 10;
    s.loop(0).end = 1000;
    s.loop(1).start = 1500;
    s.loop(1).end = 2999;
    CWaveBroadcast& b = writer.createBroadcast();
    b.description = "Session take";
    b.originator = "Corvel";
    b.timeReference = 5000000000LL;
    // The writer adds a line of its own to the history. These 29 bytes and the 38 of the added
    // line make 67, a NUL evens that to 68, and with the 602 fixed bytes of the chunk the size is
    // the 670 looked for below.
    b.codingHistory = "A=PCM,F=48000,W=24,M=stereo\r\n";
    ASSERT_EQ(ourWrite(out, format(2, 16, 16, false), std::vector<double>(kFrames, 0.25), writer), "");

    std::string info;
    ASSERT_TRUE(test::runCommand("sndfile-info '" + out + "'", &info)) << info;
    // The cue size is 4 + 3 * 24 = 76 for three cues, and the smpl size is 36 + 2 * 24 = 84 for
    // two loops. A change to the number of markers or loops above has to be carried over to these
    // texts.
    for (const char* line : {"cue  : 76", "Count : 3", "Cue ID :  1  Pos :   100", "Cue ID :  2  Pos :   200",
                             "Offset :   300", "smpl : 84", "Loop Count   : 2", "Start :    10  End :  1000",
                             "Start :  1500  End :  2999", "Midi Note    : 60", "INAM : Name", "ICMT : Comment",
                             "ISFT : Corvel", "IGNR : Genre", "bext : 670", "adtl", "ltxt : 20"})
        EXPECT_TRUE(contains(info, line)) << line << "\n" << info;
    // Leaving out the first letter matches both "Error" and "error".
    EXPECT_FALSE(contains(info, "rror")) << info;

    Channels theirs;
    test::SndMetadata meta;
    // The file is now read by both libraries, and the fields are compared with each other or with
    // the values set above.
    ASSERT_EQ(test::sndRead(out, theirs, nullptr, &meta), "");
    CWaveFile reader;
    const Channels ours = readOurs(out, reader);
    expectSame(ours, theirs);
    ASSERT_EQ(meta.cues.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(meta.cues[i].position, reader.marker(static_cast<std::int32_t>(i)).position);
        EXPECT_EQ(meta.cues[i].sampleOffset, reader.marker(static_cast<std::int32_t>(i)).sampleOffset);
    }
    EXPECT_EQ(meta.title, "Name");
    EXPECT_EQ(meta.copyright, "Copy");
    EXPECT_EQ(meta.comment, "Comment");
    EXPECT_EQ(meta.software, "Corvel");
    ASSERT_TRUE(meta.bext);
    EXPECT_EQ(meta.description, "Session take");
    EXPECT_EQ(meta.originator, "Corvel");
    EXPECT_EQ(meta.timeReference, 5000000000ULL);
    // An odd history ends in a NUL inside the chunk, as libsndfile's own writer does it.
    EXPECT_EQ(meta.codingHistory, std::string("A=PCM,F=48000,W=24,M=stereo\r\nA=PCM,F=44100,W=16,M=stereo,T=Corvel\r\n", 68));
    ASSERT_EQ(meta.loops.size(), 2u);
    EXPECT_EQ(meta.loops[0].first, 10u);
    EXPECT_EQ(reader.sampler()->loop(1).end, 2999);
    EXPECT_EQ(std::string(reader.marker(1).label.c_str()), "region");
    EXPECT_EQ(reader.marker(1).length, 250);

    // sndfile-info stops listing an "adtl" list after an "ltxt" (the regions
    // come first): labels show in a file without regions.
    CWaveFile plain;
    for (std::int32_t id : {1, 2}) {
        CWaveMarker* m = plain.addMarker();
        m->id = id;
        m->chunkId = 0x61746164;
        m->label = id == 1 ? "first" : "second";
    }
    ASSERT_EQ(ourWrite(out, format(1, 16, 16, false), std::vector<double>(10, 0.0), plain), "");
    ASSERT_TRUE(test::runCommand("sndfile-info '" + out + "'", &info)) << info;
    EXPECT_TRUE(contains(info, "labl : 1 : first")) << info;
    EXPECT_TRUE(contains(info, "labl : 2 : second")) << info;
}

// sox and sndfile-info are installed by the set-up script; without them
// the checks through other readers cannot run.
bool haveTools(std::string& missing) {
    // The shell's own lookup is asked and its output thrown away; only the exit status counts.
    // Each absent tool is added with a leading space, so the list can follow the colon in the skip
    // message directly.
    for (const char* tool : {"sox", "sndfile-info"})
        if (!test::runCommand(std::string("command -v ") + tool + " >/dev/null")) missing += std::string(" ") + tool;
    return missing.empty();
}

// The RIFF chunk walk of a written file: every chunk starts at an even
// offset and the last one (with its pad) ends where the file ends.
std::string riffLayout(const std::string& bytes) {
    std::string layout;
    // Starts behind the 12 bytes of the file header: the id, the size and the form type.
    std::size_t at = 12;
    const auto le32 = [&](std::size_t p) {
        // A plain char may be signed, and a byte such as 0xFF would then widen with its sign and
        // spoil the higher bytes. Hence the step through unsigned char.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[p])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[p + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[p + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[p + 3])) << 24;
    };
    std::uint64_t dataSize = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        std::uint64_t size = le32(at + 4);
        // The body of ds64 starts at `at` + 8 with the 8-byte RIFF size, so the data size is the
        // next 8 bytes, at `at` + 16. In RF64 a data size of 0xFFFFFFFF means that the real one is
        // found there, which works because ds64 comes before data.
        if (id == "ds64") dataSize = le32(at + 16) | static_cast<std::uint64_t>(le32(at + 20)) << 32;
        if (id == "data" && size == 0xFFFFFFFF) size = dataSize;
        layout += id + ":" + std::to_string(size) + " ";
        // An odd size is followed by one pad byte that the size itself does not count: data of
        // 3003 bytes moves on by 8 + 3003 + 1 = 3012.
        at += 8 + size + (size & 1);
    }
    // If the last pad byte were not in the file, the walk would end one past its size. The note
    // added here is what the caller searches for.
    if (at != bytes.size()) layout += "ends at " + std::to_string(at) + " of " + std::to_string(bytes.size());
    return layout;
}

TEST_F(CWaveFileInterop, OddChunksArePaddedSoOtherReadersOpenEveryForm) {
    std::string missing;
    if (!haveTools(missing)) GTEST_SKIP() << "not installed:" << missing << " (scripts/setup.sh installs them)";
    std::vector<double> samples;
    for (int i = 0; i < 1001; ++i) samples.push_back(std::sin(i * 0.05) * 0.5);
    for (const bool rf64 : {false, true}) {
        SCOPED_TRACE(rf64 ? "RF64" : "WAV");
        const std::string out = path(rf64 ? "odd.rf64" : "odd.wav");
        CWaveFile writer;
        // This size is far below that of the file, and RF64 comes out, so the form can be tested
        // without writing gigabytes.
        if (rf64) writer.setRF64RiffSize(100);
        CWaveBroadcast& b = writer.createBroadcast();
        b.description = "odd";
        // The 34 bytes here and the 27 of the writer's line make 61. With the closing zero that is
        // 62, and 602 + 62 gives the bext size of 664 expected below.
        b.codingHistory = "A=PCM,F=48000,W=24,M=mono,T=take\r\n";  // with our line, an odd chunk
        CWaveSampler& s = writer.createSampler();
        s.midiUnityNote = 60;
        // No loops and 3 bytes of sampler data give 36 + 3 = 39, made even by a zero inside the
        // chunk; hence smpl:40 below.
        ASSERT_TRUE(s.samplerData.alloc(3));
        std::memcpy(s.samplerData.data(), "abc", 3);
        writer.setInfoText("INAM", "Odd");
        CWaveMarker* m = writer.addMarker();
        m->id = 1;
        m->position = 10;
        m->chunkId = 0x61746164;
        m->label = "cue";
        ASSERT_EQ(ourWrite(out, format(1, 24, 24, false), samples, writer), "");

        const std::string bytes = test::readFileBytes(out);
        const std::string layout = riffLayout(bytes);
        EXPECT_EQ(layout.find("ends at"), std::string::npos) << layout;
        // Odd contents (a 61-byte history, 3 bytes of sampler data) end in a
        // zero inside their chunks; odd sample data is followed by its pad.
        EXPECT_NE(layout.find(rf64 ? "ds64:28 bext:664 " : "junk:28 bext:664 "), std::string::npos) << layout;
        EXPECT_NE(layout.find("data:3003 "), std::string::npos) << layout;
        EXPECT_NE(layout.find("smpl:40 "), std::string::npos) << layout;

        std::string info;
        EXPECT_TRUE(test::runCommand("sndfile-info '" + out + "'", &info)) << info;
        EXPECT_FALSE(contains(info, "rror")) << info;
        EXPECT_FALSE(contains(info, "No 'data' chunk")) << info;
        EXPECT_TRUE(contains(info, "Frames      : 1001")) << info;
        std::string soxInfo;
        EXPECT_TRUE(test::runCommand("sox --i -s '" + out + "'", &soxInfo)) << soxInfo;
        EXPECT_EQ(soxInfo, "1001\n");
        // Converting to raw makes sox decode all the samples and not just the header; 1001 mono
        // frames of 8 bytes each must arrive.
        EXPECT_TRUE(test::runCommand("sox '" + out + "' -t raw -e floating-point -b 64 '" + path("odd.raw") + "'", &soxInfo))
            << soxInfo;
        EXPECT_EQ(test::readFileBytes(path("odd.raw")).size(), 1001u * 8);

        Channels theirs;
        ASSERT_EQ(test::sndRead(out, theirs), "");
        CWaveFile reader;
        expectSame(readOurs(out, reader), theirs);
        ASSERT_NE(reader.broadcast(), nullptr);
        EXPECT_EQ(std::string(reader.broadcast()->codingHistory.c_str()),
                  "A=PCM,F=48000,W=24,M=mono,T=take\r\nA=PCM,F=44100,W=24,M=mono\r\n");
        ASSERT_NE(reader.sampler(), nullptr);
        // The size is the 3 bytes that were set; the zero added to even out the chunk must not
        // show up as data.
        EXPECT_EQ(reader.sampler()->samplerData.size(), 3);
    }
}

// Hand-made files of every form with more odd chunks than a header's size:
// a reader that forgot the pad bytes in its count ran past the end.
TEST_F(CWaveFileInterop, PaddedOddChunksReadInEveryForm) {
    std::string missing;
    if (!haveTools(missing)) GTEST_SKIP() << "not installed:" << missing << " (scripts/setup.sh installs them)";
    test::WaveBytes pcm;
    // 104 frames: Wave64 readers take the data's padding to 8 bytes for frames.
    for (int i = 0; i < 104; ++i) test::putLE(pcm, static_cast<std::uint64_t>(static_cast<std::int16_t>(i * 300 - 15000)), 2);
    test::WaveBytes pcmBE;
    // AIFF stores samples with the high byte first, so each pair of bytes is swapped.
    for (std::size_t i = 0; i < pcm.size(); i += 2) pcmBE.insert(pcmBE.end(), {pcm[i + 1], pcm[i]});
    const test::WaveBytes odd = {'x', 'y', 'z'};
    const CWaveFile::GUID kGuidOther{0x6B6E7568, 0x0001, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
    struct Case {
        const char* what;
        const char* name;
        test::WaveBytes bytes;
        bool libsndfileReads;  // its RF64 reader skips no pad byte
    };
    test::WaveBytes riffChunks = test::riffChunk("fmt ", test::fmtBody(1, 1, 48000, 2, 16));
    test::WaveBytes w64Chunks = test::w64Chunk(CWaveFile::kGuidFmt, test::fmtBody(1, 1, 48000, 2, 16));
    test::WaveBytes aiffChunks = test::aiffChunk("COMM", test::commBody(1, 104, 16, 48000));
    // In RIFF and AIFF twelve chunks of 3 bytes bring 12 pad bytes, more than an 8-byte chunk
    // header. In Wave64 each chunk is 24 + 3 = 27 bytes and takes 5 more to reach 32, together 60
    // against a header of 24.
    for (int i = 0; i < 12; ++i) {
        // The remainder keeps the id at four characters when i reaches 10 and 11.
        test::putBytes(riffChunks, test::riffChunk("zzz" + std::to_string(i % 10), odd));
        test::putBytes(w64Chunks, test::w64Chunk(kGuidOther, odd));
        test::putBytes(aiffChunks, test::aiffChunk("ANNO", odd));
    }
    // The sound chunk of AIFF begins with two 4-byte fields, offset and block size, both zero
    // here, before the samples.
    test::WaveBytes ssnd(8, 0);
    test::putBytes(ssnd, pcmBE);
    test::putBytes(riffChunks, test::riffChunk("data", pcm));
    test::putBytes(w64Chunks, test::w64Chunk(CWaveFile::kGuidData, pcm));
    test::putBytes(aiffChunks, test::aiffChunk("SSND", ssnd));
    // The ds64 chunk has to come first, but its contents depend on the finished file. It is put in
    // as zeros and filled in once the size is known.
    test::WaveBytes rf64Chunks = test::riffChunk("ds64", test::WaveBytes(28, 0));
    test::putBytes(rf64Chunks, riffChunks);
    test::WaveBytes rf64 = test::riffFile(rf64Chunks, 0xFFFFFFFF, "RF64");
    // ds64: the RIFF size, the data size, the frame count.
    const std::uint64_t sizes[] = {rf64.size() - 8, pcm.size(), 104};
    // The body of ds64 starts at byte 20, behind the 12-byte file header and the 8-byte chunk
    // header. Three little-endian numbers of 8 bytes go there; the last 4 of its 28 bytes stay
    // zero, meaning an empty table.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 8; ++j) rf64[20 + 8 * k + j] = static_cast<unsigned char>(sizes[k] >> (8 * j));
    const Case cases[] = {
        {"WAV", "odd.wav", test::riffFile(riffChunks), true},
        {"RF64", "odd-rf64.wav", rf64, false},
        {"Wave64", "odd.w64", test::w64File(w64Chunks), true},
        {"AIFF", "odd.aiff", test::aiffFile("AIFF", aiffChunks), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path(c.name);
        test::writeFileBytes(file, c.bytes);
        CWaveFile reader;
        const Channels ours = readOurs(file, reader);
        ASSERT_EQ(ours.size(), 1u);
        ASSERT_EQ(ours[0].size(), 104u);
        // Frame 103 is the last one, (30900 - 15000) / 32768.0 or about 0.485, so a reader that
        // lost its place by a byte or stopped early is caught. The divisor must be a double, as
        // integer division would give 0.
        EXPECT_EQ(ours[0][103], (103 * 300 - 15000) / 32768.0);
        if (c.libsndfileReads) {
            Channels theirs;
            ASSERT_EQ(test::sndRead(file, theirs), "") << "the fixture itself is sound";
            expectSame(ours, theirs);
        }
        std::string soxInfo;
        EXPECT_TRUE(test::runCommand("sox --i -s '" + file + "'", &soxInfo)) << soxInfo;
        EXPECT_EQ(soxInfo, "104\n");
    }
}

TEST_F(CWaveFileInterop, OurRF64ReadsInLibsndfile) {
    const std::string out = path("rf64.wav");
    CWaveFile writer;
    // The samples alone take 3001 * 8 = 24008 bytes, well above this size, and the file is written
    // as RF64.
    writer.setRF64RiffSize(1000);
    std::vector<double> samples;
    for (int i = 0; i < kFrames; ++i) samples.push_back(std::cos(i * 0.02) * 0.5);
    ASSERT_EQ(ourWrite(out, format(2, 32, 32, true), samples, writer), "");
    std::string info;
    ASSERT_TRUE(test::runCommand("sndfile-info '" + out + "'", &info)) << info;
    EXPECT_TRUE(contains(info, "RF64")) << info;
    EXPECT_TRUE(contains(info, "ds64")) << info;
    Channels theirs;
    ASSERT_EQ(test::sndRead(out, theirs), "");
    CWaveFile reader;
    // The cosine values are rounded to 32-bit floats when written, so the two readers are compared
    // with each other and not with `samples`.
    expectSame(readOurs(out, reader), theirs);
    // Two readers that both stopped early would still agree, so the frame count is checked on its
    // own.
    EXPECT_EQ(theirs[0].size(), static_cast<std::size_t>(kFrames));
}

}  // namespace
}  // namespace qor
