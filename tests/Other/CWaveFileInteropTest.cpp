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

Channels split(const std::vector<double>& interleaved, int channels) {
    Channels out(static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < interleaved.size(); ++i)
        out[i % static_cast<std::size_t>(channels)].push_back(interleaved[i]);
    return out;
}

// Codes as the doubles our reader must deliver for a container of `bits`.
std::vector<double> scaled(const std::vector<std::int64_t>& codes, int bits) {
    std::vector<double> out;
    for (std::int64_t c : codes) out.push_back(std::ldexp(static_cast<double>(c), 1 - bits));
    return out;
}

// Bit-for-bit equality (also for -0.0 and NaN payloads).
void expectSame(const Channels& got, const Channels& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t c = 0; c < got.size(); ++c) {
        ASSERT_EQ(got[c].size(), expected[c].size()) << "channel " << c;
        for (std::size_t i = 0; i < got[c].size(); ++i)
            ASSERT_EQ(std::memcmp(&got[c][i], &expected[c][i], sizeof(double)), 0)
                << "channel " << c << " frame " << i << ": " << got[c][i] << " vs " << expected[c][i];
    }
}

Channels readOurs(const std::string& path, CWaveFile& file) {
    EXPECT_EQ(messageOf(file.open(path.c_str())), "");
    return test::readAll(file, 1000);
}

class CWaveFileInterop : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.path(name); }
    test::WaveTempDir dir;
};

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
        if (c.bits) {
            const auto codes = test::testCodes(c.bits, 2, kFrames);
            for (std::int64_t v : codes) test::putLE(raw, static_cast<std::uint64_t>(v), c.bits / 8);
            expected = scaled(codes, c.bits);
        } else {
            // sox carries samples as 32-bit integers: 24-bit codes pass exactly.
            expected = scaled(test::testCodes(24, 2, kFrames), 24);
            for (double v : expected) {
                if (c.single) {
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
        ASSERT_TRUE(test::runCommand("sox -D -t raw -e " + std::string(c.bits ? "signed" : "floating-point") + " -b " +
                                         std::to_string(c.rawBits) + " -c 2 -r 48000 '" + path("in.raw") + "' " +
                                         c.output + " '" + out + "'",
                                     &log))
            << log;
        CWaveFile file;
        const Channels ours = readOurs(out, file);
        EXPECT_EQ(file.sampleRate(), 48000.0);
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
    meta.timeReference = 123456789012LL;
    const auto codes = test::testCodes(16, 2, kFrames);
    const std::string out = path("meta.wav");
    ASSERT_EQ(test::sndWrite(out, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000,
                             std::vector<double>(codes.begin(), codes.end()), meta),
              "");
    CWaveFile file;
    ASSERT_EQ(messageOf(file.open(out.c_str())), "");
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
    EXPECT_EQ(std::string(file.broadcast()->codingHistory.c_str()).rfind("A=PCM,F=48000\r\n", 0), 0u)
        << "libsndfile adds its own line after ours";
    EXPECT_EQ(file.broadcast()->timeReference, 123456789012LL);
}

// Writes `samples` to every channel of a file in `format` with our writer.
std::string ourWrite(const std::string& path, const CWaveFormat& format, const std::vector<double>& samples,
                     CWaveFile& file) {
    CRandomSeedSource source;
    initRandomSeedSource(source);
    file.setFormat(format);
    file.setSeedSource(&source);
    std::string error = messageOf(file.createFile(path.c_str()));
    std::vector<const double*> channels(static_cast<std::size_t>(format.channels), samples.data());
    if (error.empty()) error = messageOf(file.writeSamples(channels.data(), static_cast<std::int32_t>(samples.size())));
    if (error.empty()) error = messageOf(file.finalizeFile());
    file.setSeedSource(nullptr);
    releaseRandomSeedSource(source);
    return error;
}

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
    for (int i = 0; i < kFrames; ++i) samples.push_back(std::sin(i * 0.013) * 0.95 + (i == 7 ? 1.7 : 0.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = path("ours.wav");
        CWaveFile writer;
        ASSERT_EQ(ourWrite(out, c.format, samples, writer), "");
        std::string info;
        ASSERT_TRUE(test::runCommand("sndfile-info '" + out + "'", &info)) << info;
        for (const std::string& line : c.info) EXPECT_TRUE(contains(info, line)) << line << "\n" << info;
        EXPECT_TRUE(contains(info, "junk : 28")) << info;
        CWaveFile reader;
        const Channels ours = readOurs(out, reader);
        Channels theirs;
        ASSERT_EQ(test::sndRead(out, theirs), "");
        expectSame(ours, theirs);
        if (c.format.isFloat && c.format.physicalBits == 64) expectSame(ours, {samples});
    }
}

TEST_F(CWaveFileInterop, OurMetadataParsesInLibsndfile) {
    const std::string out = path("meta.wav");
    CWaveFile writer;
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
    b.codingHistory = "A=PCM,F=48000,W=24,M=stereo\r\n";
    ASSERT_EQ(ourWrite(out, format(2, 16, 16, false), std::vector<double>(kFrames, 0.25), writer), "");

    std::string info;
    ASSERT_TRUE(test::runCommand("sndfile-info '" + out + "'", &info)) << info;
    for (const char* line : {"cue  : 76", "Count : 3", "Cue ID :  1  Pos :   100", "Cue ID :  2  Pos :   200",
                             "Offset :   300", "smpl : 84", "Loop Count   : 2", "Start :    10  End :  1000",
                             "Start :  1500  End :  2999", "Midi Note    : 60", "INAM : Name", "ICMT : Comment",
                             "ISFT : Corvel", "IGNR : Genre", "bext : 669", "adtl", "ltxt : 20"})
        EXPECT_TRUE(contains(info, line)) << line << "\n" << info;
    EXPECT_FALSE(contains(info, "rror")) << info;

    Channels theirs;
    test::SndMetadata meta;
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
    EXPECT_EQ(meta.codingHistory, "A=PCM,F=48000,W=24,M=stereo\r\nA=PCM,F=44100,W=16,M=stereo,T=Corvel\r\n");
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

TEST_F(CWaveFileInterop, OurRF64ReadsInLibsndfile) {
    const std::string out = path("rf64.wav");
    CWaveFile writer;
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
    expectSame(readOurs(out, reader), theirs);
    EXPECT_EQ(theirs[0].size(), static_cast<std::size_t>(kFrames));
}

}  // namespace
}  // namespace qor
