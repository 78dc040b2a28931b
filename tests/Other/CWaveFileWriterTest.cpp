/*
 * Writes sound files with CWaveFile into a temporary directory and compares the bytes on disk with
 * what the layout and the dither arithmetic call for. The usual path is Writer: it sets a format
 * and a seed source, runs createFile, writeSamples and finalizeFile in that order and returns the
 * whole file. Fixed offsets recur in the checks, chiefly 48 for the chunk after the reserved junk
 * and 80 for the first sample behind a plain header. Because the seed source starts at a chosen
 * number, tests can repeat the noise with their own CRandomGenerator. Several tests open the
 * result again with a second CWaveFile.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Other/CRandomGenerator.h"
#include "Other/CWaveFile.h"
#include "Other/WaveFileTestSupport.h"

namespace qor {
namespace {

using test::WaveBytes;

using test::messageOf;

// physical is the container width, real the number of bits that carry signal. The product is
// formed before the division by 8, so one channel of 12 bits gives 12 / 8 = 1.
CWaveFormat intFormat(int channels, int physical, int real, double rate = 44100) {
    CWaveFormat f;
    f.sampleRate = rate;
    f.channels = channels;
    f.physicalBits = physical;
    f.realBits = real;
    f.blockAlign = channels * physical / 8;
    return f;
}

CWaveFormat floatFormat(int channels, int bits) {
    CWaveFormat f = intFormat(channels, bits, bits);
    f.isFloat = true;
    return f;
}

// memcpy needs no alignment, which an offset such as 394 would not give. It takes the host's byte
// order, so the results match the little-endian file fields on a little-endian host. The caller
// must keep at + 4 within the string.
std::uint32_t u32At(const std::string& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
std::uint16_t u16At(const std::string& b, std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// Writes a file whose dither draws from a source started at `seedStart`.
class Writer {
public:
    // Channels take their seeds from source: with seedStart 0 the first gets 1, the second 2 and
    // so on. The start is stored after initRandomSeedSource so that it is the value in force, and
    // file gets the address of the member, not a copy.
    explicit Writer(const CWaveFormat& format, std::uint64_t seedStart = 0) {
        initRandomSeedSource(source);
        source.seed = seedStart;
        file.setFormat(format);
        file.setSeedSource(&source);
    }
    ~Writer() { releaseRandomSeedSource(source); }
    // file was given the address of this object's source, so a copied Writer could end up drawing
    // on the first one's.
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Every channel gets the same samples; the file's bytes or "" on failure.
    std::string write(const std::vector<double>& samples, const std::string& name = "out.wav") {
        // The checks are EXPECTs because ASSERT macros return without a value and do not compile
        // in a function that returns a string. A second call uses the same file object, so
        // markers, texts and broadcast data set before are written again.
        path = dir.path(name);
        EXPECT_EQ(messageOf(file.createFile(path.c_str())), "");
        std::vector<const double*> channels(static_cast<std::size_t>(file.channels()), samples.data());
        EXPECT_EQ(messageOf(file.writeSamples(channels.data(), static_cast<std::int32_t>(samples.size()))), "");
        EXPECT_EQ(messageOf(file.finalizeFile()), "");
        return test::readFileBytes(path);
    }

    CRandomSeedSource source;
    CWaveFile file;
    test::WaveTempDir dir;
    // Set by write, or by a test that creates the file itself, and used to open the finished file
    // again.
    std::string path;
};

TEST(CWaveFileWriter, PlainHeaderLayout) {
    Writer w(intFormat(2, 16, 16));
    const std::string b = w.write(std::vector<double>(1000, 0.0));
    // The literals carry their length because they contain NUL bytes. 0x0FE8 is 4072: 80 header
    // bytes and 4000 of samples, less the 8 that a RIFF size leaves out.
    const std::string head("RIFF\xE8\x0F\x00\x00WAVEjunk\x1C\x00\x00\x00", 20);
    EXPECT_EQ(b.substr(0, 20), head);
    // These 28 bytes hold the place of ds64, which has the same position and size when the file
    // becomes RF64.
    EXPECT_EQ(b.substr(20, 28), std::string(28, '\0'));
    const std::string fmt("fmt \x10\x00\x00\x00\x01\x00\x02\x00\x44\xAC\x00\x00\x10\xB1\x02\x00\x04\x00\x10\x00", 24);
    EXPECT_EQ(b.substr(48, 24), fmt);
    EXPECT_EQ(b.substr(72, 4), "data");
    EXPECT_EQ(u32At(b, 76), 4000u);
    EXPECT_EQ(u32At(b, 4), 4072u);
    EXPECT_EQ(b.size(), 80u + 4000u);
}

TEST(CWaveFileWriter, BroadcastChunkGetsACodingHistoryLine) {
    struct Case {
        const char* software;
        double rate;
        int channels;
        std::string line;
    };
    // One and two channels are named mono and stereo, three multi. T= appears only with a software
    // name, and 100.5 is rounded to 101. The lines are 29, 36 and 26 bytes long, so the first
    // needs the filling NUL: 602 + 29 + 1 = 632.
    const Case cases[] = {
        {"", 44100, 2, "A=PCM,F=44100,W=16,M=stereo\r\n"},
        {"Corvel", 44100, 1, "A=PCM,F=44100,W=16,M=mono,T=Corvel\r\n"},
        {"", 100.5, 3, "A=PCM,F=101,W=16,M=multi\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Writer w(intFormat(c.channels, 16, 16, c.rate));
        w.file.setInfoText("ISFT", c.software);
        CWaveBroadcast& bext = w.file.createBroadcast();
        bext.description = "take 1";
        bext.timeReference = 0x100000002LL;
        const std::string b = w.write({0.0});
        // bext follows the 48 bytes of RIFF header and junk, ahead of fmt. Its body starts at 56,
        // and the coding history comes after a fixed part of 602 bytes.
        EXPECT_EQ(b.substr(48, 4), "bext");
        const std::uint32_t size = u32At(b, 52);
        // An odd history ends in a NUL inside the chunk: its size stays even.
        EXPECT_EQ(size, 602u + c.line.size() + c.line.size() % 2);
        if (c.line.size() % 2) {
            EXPECT_EQ(b[56 + 602 + c.line.size()], '\0');
        }
        EXPECT_EQ(b.substr(56, 6), "take 1");
        // The 64-bit time reference is stored in two halves, low one first: 0x100000002 gives 2
        // and 1.
        EXPECT_EQ(u32At(b, 56 + 338), 2u);
        EXPECT_EQ(u32At(b, 56 + 342), 1u);
        EXPECT_EQ(u16At(b, 56 + 346), 1u) << "version";
        EXPECT_EQ(b.substr(56 + 602, c.line.size()), c.line);
        const std::size_t fmt = 56 + size + size % 2;
        EXPECT_EQ(b.substr(fmt, 4), "fmt ");
        EXPECT_EQ(u32At(b, fmt + 12), c.rate == 100.5 ? 101u : 44100u);
    }
    // The broadcast record stays with the file object and each write appends a line to it, so the
    // second file carries two.
    Writer twice(intFormat(2, 16, 16));
    twice.file.createBroadcast();
    twice.write({0.0});
    twice.write({0.0}, "again.wav");
    EXPECT_EQ(std::string(twice.file.broadcast()->codingHistory.c_str()),
              "A=PCM,F=44100,W=16,M=stereo\r\nA=PCM,F=44100,W=16,M=stereo\r\n");
}

TEST(CWaveFileWriter, WideBroadcastTextsAreWrittenAsUtf8) {
    Writer w(intFormat(1, 16, 16));
    CWaveBroadcast& bext = w.file.createBroadcast();
    bext.originator = "ab";
    bext.originator.appendCodePoint(0x20AC);
    // 31 narrow characters and a euro sign: the sequence does not fit the
    // 32-byte field and is left out whole, never cut.
    bext.originatorReference = CString(std::string(31, 'r').c_str());
    bext.originatorReference.appendCodePoint(0x20AC);
    const std::string b = w.write({0.0});
    // The originator stands at 256 in the body, after the description, and the reference at 288.
    // There 31 + 3 bytes would need 34 of the 32, so the last byte stays NUL.
    EXPECT_EQ(b.substr(56 + 256, 6), std::string("ab\xE2\x82\xAC\0", 6));
    EXPECT_EQ(b.substr(56 + 288, 32), std::string(31, 'r') + '\0');
}

TEST(CWaveFileWriter, RateIsRoundedInTheFormatChunk) {
    Writer w(intFormat(1, 16, 16, 100.5));
    const std::string b = w.write({0.0});
    EXPECT_EQ(u32At(b, 48 + 12), 101u);
    // Worked out from the rounded rate: 101 * 2 = 202, where 100.5 * 2 would give 201.
    EXPECT_EQ(u32At(b, 48 + 16), 202u) << "bytes per second";
}

TEST(CWaveFileWriter, FormatChunkForms) {
    struct Case {
        const char* what;
        CWaveFormat format;
        std::uint16_t tag;
        std::uint16_t bits;
        std::uint16_t validBits;  // 0: plain form
        std::uint32_t mask;
    };
    CWaveFormat masked = intFormat(2, 16, 16);
    masked.channelMask = 3;
    CWaveFormat maskedFloat = floatFormat(2, 32);
    maskedFloat.channelMask = 3;
    // The plain 16-byte body is used when all bits are real and no channel mask is set. A mask, or
    // fewer real than physical bits, calls for the extensible form with tag 0xFFFE and 16 + 2 + 22
    // = 40 bytes.
    const Case cases[] = {
        {"16-bit plain", intFormat(2, 16, 16), 1, 16, 0, 0},
        {"float plain", floatFormat(1, 64), 3, 64, 0, 0},
        {"mask 3", masked, 0xFFFE, 16, 16, 3},
        {"mask 3 float", maskedFloat, 0xFFFE, 32, 32, 3},
        {"24 bits in 32", intFormat(2, 32, 24), 0xFFFE, 32, 24, 0},
        {"20 bits in 24", intFormat(1, 24, 20), 0xFFFE, 24, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Writer w(c.format);
        const std::string b = w.write({0.0});
        EXPECT_EQ(u32At(b, 52), c.validBits ? 40u : 16u);
        EXPECT_EQ(u16At(b, 56), c.tag);
        EXPECT_EQ(u16At(b, 68), static_cast<std::uint16_t>(c.format.blockAlign));
        EXPECT_EQ(u16At(b, 70), c.bits) << "the container width";
        if (!c.validBits) continue;
        EXPECT_EQ(u16At(b, 72), 22u);
        EXPECT_EQ(u16At(b, 74), c.validBits);
        EXPECT_EQ(u32At(b, 76), c.mask);
        // The sub-format GUID begins with the plain tag, 1 for integers and 3 for floats; its
        // other 15 bytes are the same for both.
        EXPECT_EQ(b[80], c.format.isFloat ? 3 : 1);
        EXPECT_EQ(b.substr(81, 15), std::string("\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 15));

        // Read back: the same format record.
        CWaveFile back;
        ASSERT_EQ(messageOf(back.open(w.path.c_str())), "");
        EXPECT_EQ(back.format().physicalBits, c.format.physicalBits);
        EXPECT_EQ(back.format().realBits, c.format.realBits);
        EXPECT_EQ(back.format().channelMask, c.mask);
    }
}

// Integer codes of the first channel of a written file.
std::vector<std::int64_t> codes(const std::string& b, int bytes, std::size_t frames, int stride) {
    // The search starts at 36, inside the reserved junk, and moves 8 bytes past the data id to the
    // first sample. stride is the size of a whole frame, so the other channels are skipped.
    std::vector<std::int64_t> out;
    const std::size_t start = b.find("data", 36) + 8;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t at = start + i * static_cast<std::size_t>(stride);
        std::int64_t v = 0;
        for (int k = 0; k < bytes; ++k)
            v |= static_cast<std::int64_t>(static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)])) << (8 * k);
        // Sign extension: the two-byte code 0x8000 = 32768 reaches 2^15 and becomes 32768 - 65536
        // = -32768. One-byte samples are unsigned in WAV and stay as they are, with 128 as
        // silence.
        if (bytes > 1 && v >= (std::int64_t{1} << (8 * bytes - 1))) v -= std::int64_t{1} << (8 * bytes);
        out.push_back(v);
    }
    return out;
}

TEST(CWaveFileWriter, DitheredIntegersStayWithinTheirLimits) {
    struct Case {
        const char* what;
        int bits;
        double input;
        std::vector<std::int64_t> allowed;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Noise is added before limiting. At 1.0 the scaled 32768 with at most one step of noise does
    // not fall below 32767, so the result is constant, while at -1.0 it may come up to -32767. NaN
    // turns into 0 and infinity stops at the limit. 8-bit codes are shifted by 128, so full scale
    // is 127 + 128 = 255.
    const Case cases[] = {
        {"full scale", 16, 1.0, {32767}},
        {"negative full scale", 16, -1.0, {-32768, -32767}},
        {"silence", 16, 0.0, {-1, 0, 1}},
        {"above full scale", 16, 2.0, {32767}},
        {"far below", 16, -3.0, {-32768}},
        {"huge", 16, 1e300, {32767}},
        {"NaN", 16, nan, {0}},
        {"8-bit silence", 8, 0.0, {127, 128, 129}},
        {"8-bit full scale", 8, 1.0, {255}},
        {"32-bit full scale", 32, 1.0, {2147483647}},
        {"32-bit negative infinity", 32, -std::numeric_limits<double>::infinity(), {-2147483648LL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Writer w(intFormat(1, c.bits, c.bits), 1000);
        const std::string b = w.write(std::vector<double>(300, c.input));
        for (std::int64_t v : codes(b, c.bits / 8, 300, c.bits / 8))
            EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), v), c.allowed.end()) << v;
    }
    // 8-bit silence: all three values do occur.
    Writer w(intFormat(1, 8, 8), 7);
    // The silence rows above would also pass without any noise; this makes sure that it is there
    // and goes both ways.
    const auto silent = codes(w.write(std::vector<double>(300, 0.0)), 1, 300, 1);
    for (std::int64_t v : {127, 128, 129}) EXPECT_NE(std::find(silent.begin(), silent.end(), v), silent.end()) << v;
}

TEST(CWaveFileWriter, DitherFollowsTheGeneratorOfEachChannel) {
    // Seeds 1, 2 and 3 for the channels when the source stands at 0; the
    // third channel is converted alone, the first two as a pair.
    Writer w(intFormat(3, 16, 16), 0);
    const std::string b = w.write(std::vector<double>(20000, 0.25));
    const std::size_t start = b.find("data", 36) + 8;
    for (std::size_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        CRandomGenerator g;
        g.seed(c + 1);
        for (std::size_t i = 0; i < 20000; ++i) {
            // One generator step for each frame of a channel; 0.25 * 32768 = 8192 is the code
            // without noise. Frames are 6 bytes apart and channels 2, hence 6 * i + 2 * c.
            const double v = 0.25 * 32768 + g.nextTriangular();
            ASSERT_EQ(static_cast<std::int16_t>(u16At(b, start + 6 * i + 2 * c)),
                      static_cast<std::int64_t>(std::floor(v + 0.5)))
                << i;
        }
    }
    // Silence with seed 1: the first step's noise is +0.83, the second's -0.28.
    Writer silent(intFormat(1, 16, 16), 0);
    // 0.83 rounds to 1 and -0.28 to 0.
    EXPECT_EQ(codes(silent.write({0.0, 0.0}), 2, 2, 2), (std::vector<std::int64_t>{1, 0}));
    // One channel has taken one seed, which moves the source from 0 to 1.
    EXPECT_EQ(silent.source.seed, 1u);
}

TEST(CWaveFileWriter, EveryWidthAndChannelCountDithersAsTheOneSampleFormula) {
    // Channels are converted in pairs (two frames at a time for the odd one
    // out); each sample must still be its own channel's generator step
    // through the plain formula, and the clip count the plain count.
    struct Case {
        int channels, physical, real;
    };
    const Case cases[] = {{1, 8, 8},   {2, 8, 8},   {1, 16, 16}, {2, 16, 16}, {3, 16, 16}, {1, 24, 24},
                          {2, 24, 24}, {3, 24, 24}, {2, 32, 32}, {3, 32, 32}, {2, 32, 24}, {1, 32, 20}};
    const double inf = std::numeric_limits<double>::infinity();
    // Both zeros, full scale met and exceeded, infinities, NaN and a tiny value. 1 - 2^-24 scaled
    // to 24 bits is 2^23 - 0.5, exactly the point from which a sample counts as clipped.
    const std::vector<double> edges = {0.0, -0.0, 1.0, -1.0, 1.5, -1.5, inf, -inf,
                                       std::numeric_limits<double>::quiet_NaN(), 1.0 - 0x1p-24, -1.0 + 0x1p-24, 1e-300};
    constexpr int kFrames = 1001;  // odd: the one-channel pairs end with a single frame
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.real) + " bits in " +
                     std::to_string(c.physical));
        std::vector<std::vector<double>> input(static_cast<std::size_t>(c.channels));
        std::uint64_t state = 12345;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < kFrames; ++i) {
                // A fixed recurrence, so a failure can be repeated. The top 53 bits times 2^-53
                // lie from 0 to below 1 and are stretched to the range -1.3 to 1.3, so part of the
                // samples exceeds full scale.
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                const double random = static_cast<double>(state >> 11) * 0x1p-53 * 2.6 - 1.3;
                // Every seventh frame, from frame 3 on, takes an edge value instead. Adding ch to
                // the index gives the two channels of a pair different edges in the same frame.
                input[static_cast<std::size_t>(ch)].push_back(i % 7 == 3 ? edges[(i / 7 + ch) % edges.size()] : random);
            }
        Writer w(intFormat(c.channels, c.physical, c.real), 40);
        w.path = w.dir.path("out.wav");
        ASSERT_EQ(messageOf(w.file.createFile(w.path.c_str())), "");
        // Uneven calls: a pair's state carries over from call to call.
        for (int done = 0, step = 1; done < kFrames; done += step, step = step * 5 + 3) {
            // The calls hand over 1, 8, 43, 218 and the remaining 731 frames, so calls of odd and
            // even length follow each other.
            const int n = std::min(step, kFrames - done);
            std::vector<const double*> from;
            for (const auto& channel : input) from.push_back(channel.data() + done);
            ASSERT_EQ(messageOf(w.file.writeSamples(from.data(), n)), "");
        }
        ASSERT_EQ(messageOf(w.file.finalizeFile()), "");
        const std::string b = test::readFileBytes(w.path);
        const std::size_t start = b.find("data", 36) + 8;

        const double scale = std::ldexp(1.0, c.real - 1);
        const int bytes = c.physical / 8;
        std::int64_t clipped = 0;
        for (int ch = 0; ch < c.channels; ++ch) {
            CRandomGenerator g;
            g.seed(41 + static_cast<std::uint64_t>(ch));  // the source stood at 40
            for (int i = 0; i < kFrames; ++i) {
                const double x = input[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)];
                // Clipping is judged before the noise. At 16 bits 1.0 gives 32768, which reaches
                // 32767.5 and counts; -1.0 gives -32768, which does not reach -32768.5. NaN
                // compares false and is not counted.
                clipped += x * scale >= scale - 0.5 || x * scale <= -scale - 0.5;
                // The noise is drawn even for NaN and infinite input, since a skipped step would
                // shift the noise of the samples after it.
                double v = x * scale + g.nextTriangular();
                v = v != v ? 0.0 : std::min(std::max(v, -scale), scale - 1.0);
                // Half a step towards the sign and then truncation rounds halves away from zero:
                // 2.5 becomes 3 and -2.5 becomes -3.
                const auto q = static_cast<std::int64_t>(v + std::copysign(0.5, v));
                // Real bits sit at the top of the container, so 20 in 32 are shifted by 12. The
                // shift is done unsigned because the code can be negative.
                std::uint32_t u = static_cast<std::uint32_t>(static_cast<std::uint64_t>(q) << (c.physical - c.real));
                if (bytes == 1) u += 128;
                const std::size_t at = start + static_cast<std::size_t>((i * c.channels + ch) * bytes);
                std::uint32_t stored = 0;
                for (int k = 0; k < bytes; ++k)
                    stored |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)])) << (8 * k);
                // Four bytes need a mask of their own, as shifting a 32-bit 1 by 32 is undefined.
                const std::uint32_t mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
                ASSERT_EQ(stored, u & mask) << "channel " << ch << ", frame " << i << ", input " << x;
            }
        }
        // One total over all channels and all calls of writeSamples.
        EXPECT_EQ(w.file.clippedSamples(), clipped);
    }
}

TEST(CWaveFileWriter, TwentyFourBitsInThirtyTwo) {
    Writer w(intFormat(1, 32, 24));
    const auto v = codes(w.write(std::vector<double>(200, 0.5)), 4, 200, 4);
    // 0.5 in 24 bits is 0x400000, moved up by 8 to 0x40000000. One 24-bit step is therefore 256
    // here: noise moves the value by that much and the low byte stays empty.
    for (std::int64_t x : v) {
        EXPECT_TRUE(x == 0x40000000 || x == 0x40000000 - 256 || x == 0x40000000 + 256) << x;
        EXPECT_EQ(x & 0xFF, 0);
    }
}

TEST(CWaveFileWriter, FloatsAreWrittenWithoutNoise) {
    const std::vector<double> input = {0.1, -1.5, 3.0, 1e-40, -0.0};
    Writer single(floatFormat(1, 32));
    const std::string s = single.write(input);
    Writer wide(floatFormat(1, 64));
    const std::string d = wide.write(input);
    // Compared byte for byte, since == would take 0.0 for -0.0. Values beyond full scale such as
    // 3.0 pass unlimited, and 1e-40 must survive as a subnormal float. A plain float header is as
    // long as an integer one, so samples start at 80.
    for (std::size_t i = 0; i < input.size(); ++i) {
        const float expected = static_cast<float>(input[i]);
        EXPECT_EQ(std::memcmp(s.data() + 80 + 4 * i, &expected, 4), 0) << i;
        EXPECT_EQ(std::memcmp(d.data() + 80 + 8 * i, &input[i], 8), 0) << i;
    }
}

TEST(CWaveFileWriter, OddDataGetsAPadByteAndPartialBlocksWaitForTheEnd) {
    Writer w(intFormat(1, 8, 8));
    const std::string b = w.write({0.0, 0.0, 0.0});
    // The size field says 3; the pad byte is in the file but not in the count.
    EXPECT_EQ(u32At(b, 76), 3u);
    EXPECT_EQ(b.size(), 80u + 3 + 1);
    EXPECT_EQ(b[83], 0);

    Writer big(intFormat(2, 16, 16));
    big.path = big.dir.path("big.wav");
    ASSERT_EQ(messageOf(big.file.createFile(big.path.c_str())), "");
    const std::vector<double> samples(40000, 0.1);
    const double* channels[] = {samples.data(), samples.data()};
    ASSERT_EQ(messageOf(big.file.writeSamples(channels, 40000)), "");
    // 40000 frames fill two buffers of 16384 and leave 7232, which reach the disk with
    // finalizeFile. Until then the file is incomplete.
    EXPECT_EQ(test::readFileBytes(big.path).size(), 80u + 2 * 16384 * 4) << "two whole buffers so far";
    ASSERT_EQ(messageOf(big.file.finalizeFile()), "");
    EXPECT_EQ(test::readFileBytes(big.path).size(), 80u + 40000 * 4);
}

TEST(CWaveFileWriter, BecomesRF64FromTheThreshold) {
    for (const std::int64_t extra : {1, 0}) {
        SCOPED_TRACE(extra);
        Writer w(intFormat(2, 16, 16));
        // 472 bytes here. With the threshold at 473 the file stays RIFF, at 472 it becomes RF64,
        // so the limit is inclusive.
        const std::int64_t riffSize = 80 + 4 * 100 - 8;
        w.file.setRF64RiffSize(riffSize + extra);
        const std::string b = w.write(std::vector<double>(100, 0.5));
        if (extra == 1) {
            EXPECT_EQ(b.substr(0, 4), "RIFF") << "one byte below the threshold";
            EXPECT_EQ(b.substr(12, 4), "junk");
            continue;
        }
        EXPECT_EQ(b.substr(0, 4), "RF64");
        EXPECT_EQ(u32At(b, 4), 0xFFFFFFFFu);
        EXPECT_EQ(b.substr(12, 4), "ds64");
        EXPECT_EQ(u32At(b, 16), 28u);
        // From 20 on stand the RIFF size, data size, frame count (8 bytes each) and a table length
        // of 0. The values are small, so reading the low halves is enough.
        EXPECT_EQ(u32At(b, 20), static_cast<std::uint32_t>(riffSize));
        EXPECT_EQ(u32At(b, 24), 0u);
        EXPECT_EQ(u32At(b, 28), 400u);
        EXPECT_EQ(u32At(b, 36), 100u);
        EXPECT_EQ(u32At(b, 44), 0u);
        // The data header holds the placeholder as well. The reader has to take 400 from ds64, and
        // 400 / 4 gives the 100 frames below.
        EXPECT_EQ(u32At(b, 76), 0xFFFFFFFFu);
        CWaveFile back;
        ASSERT_EQ(messageOf(back.open(w.path.c_str())), "");
        EXPECT_EQ(back.frameCount(), 100);
    }
}

// The chunks after the sample data: id, size and body offset of each.
struct Chunk {
    std::string id;
    std::uint32_t size;
    std::size_t body;
};
std::vector<Chunk> chunksAfterData(const std::string& b) {
    std::vector<Chunk> out;
    // Holds for files with the plain 80-byte header and a real data size at 76, not for
    // extensible, bext or RF64 ones. A pad byte after an odd size is not part of that size, so the
    // position is rounded up to even here and in the loop.
    std::size_t at = 80 + u32At(b, 76);
    at += at % 2;
    while (at + 8 <= b.size()) {
        out.push_back({b.substr(at, 4), u32At(b, at + 4), at + 8});
        at += 8 + out.back().size + out.back().size % 2;
    }
    return out;
}

TEST(CWaveFileWriter, MetadataChunkSizes) {
    Writer w(intFormat(1, 16, 16));
    w.write({0.0});
    EXPECT_TRUE(chunksAfterData(test::readFileBytes(w.path)).empty()) << "no markers, no texts: nothing";

    // Three markers: one with text, one with text and length, one bare. The cue chunk takes 4
    // bytes for the count and 24 per marker. The one with a length gets an ltxt entry, while all
    // three get a labl, even without text.
    w.file.addMarker()->label = "a";
    CWaveMarker* region = w.file.addMarker();
    region->label = "bc";
    region->length = 5;
    w.file.addMarker();
    w.file.setInfoText("INAM", "sixsix");
    const std::string b = w.write(std::vector<double>(10, 0.0));
    const auto chunks = chunksAfterData(b);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].id, "cue ");
    EXPECT_EQ(chunks[0].size, 4u + 3 * 24);
    EXPECT_EQ(chunks[1].id, "LIST");
    EXPECT_EQ(b.substr(chunks[1].body, 4), "adtl");
    std::size_t at = chunks[1].body + 4;
    EXPECT_EQ(b.substr(at, 4), "ltxt");
    EXPECT_EQ(u32At(b, at + 4), 20u);
    EXPECT_EQ(u32At(b, at + 12), 5u);
    EXPECT_EQ(b.substr(at + 16, 4), "rgn ");
    at += 28;
    // Marker id, text and its NUL: 4 + 1 + 1 = 6, 4 + 2 + 1 = 7 and 4 + 0 + 1 = 5. The steps add
    // the 8-byte header and round up to even.
    const std::uint32_t lablSizes[] = {6, 7, 5};
    const std::size_t lablSteps[] = {14, 16, 14};  // with the pad byte of even labels
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.substr(at, 4), "labl");
        EXPECT_EQ(u32At(b, at + 4), lablSizes[i]);
        at += lablSteps[i];
    }
    // The declared LIST size must end exactly behind the last label, its pad byte included.
    EXPECT_EQ(at, chunks[1].body + chunks[1].size);
    EXPECT_EQ(chunks[2].id, "LIST");
    // INFO takes 4, the INAM header 8, and sixsix with its NUL and pad byte 8. The entry's own
    // size, checked below, is 7 without the pad.
    EXPECT_EQ(chunks[2].size, 4u + 8 + 8);
    EXPECT_EQ(b.substr(chunks[2].body, 8), "INFOINAM");
    EXPECT_EQ(u32At(b, chunks[2].body + 8), 7u);
}

TEST(CWaveFileWriter, MarkerPositionsAreLimited) {
    struct Case {
        const char* what;
        std::int64_t position;
        std::size_t frames;
        std::uint32_t written;
    };
    // Positions are held to the frames written: of 500 frames the last is 499, a negative position
    // becomes 0, and an empty file uses 0 as well.
    const Case cases[] = {
        {"beyond the end", 1000, 500, 499},
        {"negative", -5, 500, 0},
        {"inside", 12, 500, 12},
        {"nothing written", 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Writer w(intFormat(1, 16, 16));
        CWaveMarker* m = w.file.addMarker();
        m->position = c.position;
        m->blockStart = std::int64_t{1} << 31;  // 2^32 bytes and more stay at the 32-bit limit
        m->length = std::int64_t{1} << 40;
        CWaveSampler& s = w.file.createSampler();
        s.resizeLoops(1);
        s.loop(0).start = c.position;
        s.loop(0).end = c.position;
        const std::string b = w.write(std::vector<double>(c.frames, 0.0));
        const auto chunks = chunksAfterData(b);
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(u32At(b, chunks[0].body + 8), c.written);
        // blockStart is stored in bytes: 2^31 frames * 2 = 2^32 does not fit in 32 bits, and the
        // largest value is written instead of a wrapped 0. The length of 2^40 is limited in the
        // same way.
        EXPECT_EQ(u32At(b, chunks[0].body + 20), 0xFFFFFFFFu);
        EXPECT_EQ(u32At(b, chunks[1].body + 4 + 12), 0xFFFFFFFFu) << "region length";
        const Chunk& smpl = chunks.back();
        EXPECT_EQ(smpl.id, "smpl");
        // The loop records start at 36 in the smpl body, with the loop's start 8 and its end 12
        // bytes into the record. Both obey the same limits as marker positions.
        EXPECT_EQ(u32At(b, smpl.body + 36 + 8), c.written);
        EXPECT_EQ(u32At(b, smpl.body + 36 + 12), c.written);
    }
}

TEST(CWaveFileWriter, RoundTripKeepsSamplesAndMetadata) {
    Writer w(intFormat(2, 24, 24, 48000));
    CWaveMarker* m = w.file.addMarker();
    m->id = 3;
    m->chunkId = 0x61746164;  // "data"
    m->position = 10;
    m->blockStart = 2;
    m->sampleOffset = 10;
    m->length = 20;
    m->label = "intro";
    CWaveMarker* wide = w.file.addMarker();
    wide->id = 4;
    wide->chunkId = 0x61746164;
    wide->label.appendCodePoint(0x20AC);  // written as UTF-8
    w.file.setInfoText("IGNR", "Jazz");
    w.file.setInfoText("ICMT", "note");
    CWaveSampler& s = w.file.createSampler();
    s.midiUnityNote = 60;
    s.resizeLoops(1);
    s.loop(0).start = 5;
    s.loop(0).end = 50;
    s.samplerData.assign("xyz", 3);
    std::vector<double> samples;
    // The peak of 0.9 keeps the samples away from clipping, which would break the tolerance below.
    for (int i = 0; i < 100; ++i) samples.push_back(std::sin(i * 0.1) * 0.9);
    w.write(samples);

    CWaveFile back;
    ASSERT_EQ(messageOf(back.open(w.path.c_str())), "");
    EXPECT_EQ(back.frameCount(), 100);
    const auto read = test::readAll(back);
    // Noise of up to one step of 2^-23 and rounding by up to half a step make 1.5 steps.
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(read[1][i], samples[i], 1.5 * 0x1p-23) << i;
    ASSERT_EQ(back.markerCount(), 2);
    EXPECT_EQ(back.marker(0).id, 3);
    EXPECT_EQ(back.marker(0).position, 10);
    // Stored as bytes, 2 frames * 6 = 12, so the reader has to divide by the block align to give 2
    // again.
    EXPECT_EQ(back.marker(0).blockStart, 2);
    EXPECT_EQ(back.marker(0).sampleOffset, 10);
    EXPECT_EQ(back.marker(0).length, 20);
    EXPECT_EQ(std::string(back.marker(0).label.c_str()), "intro");
    EXPECT_EQ(std::string(back.marker(1).label.c_str()), "\xE2\x82\xAC");
    EXPECT_EQ(std::string(back.comment().c_str()), "note");
    EXPECT_EQ(std::string(back.infoFields().find("IGNR")->value.c_str()), "Jazz");
    ASSERT_NE(back.sampler(), nullptr);
    EXPECT_EQ(back.sampler()->midiUnityNote, 60);
    EXPECT_EQ(back.sampler()->loop(0).end, 50);
    EXPECT_EQ(back.sampler()->samplerData.size(), 3);
}

TEST(CWaveFileWriter, EmptyFileReopens) {
    Writer w(intFormat(2, 16, 16));
    // An empty vector may return a null data pointer, so writeSamples must accept a count of 0
    // without reading the channels.
    w.write({});
    CWaveFile back;
    ASSERT_EQ(messageOf(back.open(w.path.c_str())), "");
    EXPECT_EQ(back.frameCount(), 0);
    double a = 0;
    double* channels[] = {&a, &a};
    std::int32_t got = 0;
    ASSERT_EQ(back.readSamples(channels, 1, got), nullptr);
    // The end of the data is no error: the call returns null and reports -1 instead of a frame
    // count.
    EXPECT_EQ(got, -1);
}

TEST(CWaveFileWriter, RefusesFormatsItCannotWrite) {
    struct Case {
        const char* what;
        CWaveFormat format;
    };
    CWaveFormat badAlign = intFormat(2, 16, 16);
    badAlign.blockAlign = 6;
    CWaveFormat floatMismatch = floatFormat(1, 64);
    floatMismatch.realBits = 32;
    // The rate is stored rounded in 32 bits, so 0.4 would become 0 and 5e9 is above 4294967295. An
    // align of 6 contradicts 2 channels * 2 bytes = 4. In the last row the align fits 64 bits, so
    // the differing real depth is what fails.
    const Case cases[] = {
        {"rate 0", intFormat(1, 16, 16, 0)},
        {"rate below one half", intFormat(1, 16, 16, 0.4)},
        {"rate NaN", intFormat(1, 16, 16, std::numeric_limits<double>::quiet_NaN())},
        {"rate infinite", intFormat(1, 16, 16, std::numeric_limits<double>::infinity())},
        {"rate beyond 32 bits", intFormat(1, 16, 16, 5e9)},
        {"no channels", intFormat(0, 16, 16)},
        {"block align", badAlign},
        {"12-bit container", intFormat(1, 12, 12)},
        {"more real than physical bits", intFormat(1, 16, 20)},
        {"float 16", floatFormat(1, 16)},
        {"float widths differ", floatMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WaveTempDir dir;
        CWaveFile file;
        file.setFormat(c.format);
        EXPECT_EQ(messageOf(file.createFile(dir.path("x.wav").c_str())), "Unsupported format for writing.");
        // The format must be judged before the file is created, so that a refusal leaves nothing
        // on disk.
        EXPECT_TRUE(test::readFileBytes(dir.path("x.wav")).empty()) << "nothing created";
    }
    CWaveFile idle;
    const double* none[] = {nullptr};
    // The null channel pointer is not read, as the lack of an open file is noticed first.
    EXPECT_EQ(messageOf(idle.writeSamples(none, 1)), "No file is open for writing.");
    EXPECT_EQ(messageOf(idle.finalizeFile()), "No file is open for writing.");
    test::WaveTempDir dir;
    EXPECT_NE(messageOf(idle.createFile(dir.path("missing/x.wav").c_str())), "") << "the open error";
}

TEST(CWaveFileWriter, SlowWriteBeyondFourGigabytes) {
    // Any value switches the test on, since only the presence of the variable is looked at.
    if (!std::getenv("QOR_SLOW_TESTS")) GTEST_SKIP() << "set QOR_SLOW_TESTS=1 to write a 4.3 GB file";
    Writer w(floatFormat(2, 64));
    w.path = w.dir.path("huge.wav");
    ASSERT_EQ(messageOf(w.file.createFile(w.path.c_str())), "");
    std::vector<double> block(1 << 16);
    // The values run from 0 to 65535 in each block, so the last frame of the file holds 65535.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<double>(i);
    const double* channels[] = {block.data(), block.data()};
    // 2^32 bytes / 16 per frame are 268435456 frames; 100000 more carry the data past 4 GB, where
    // 32-bit sizes no longer do.
    const std::int64_t frames = (std::int64_t{4} << 30) / 16 + 100000;
    for (std::int64_t done = 0; done < frames; done += static_cast<std::int64_t>(block.size()))
        ASSERT_EQ(messageOf(w.file.writeSamples(channels, static_cast<std::int32_t>(block.size()))), "");
    ASSERT_EQ(messageOf(w.file.finalizeFile()), "");
    CWaveFile back;
    ASSERT_EQ(messageOf(back.open(w.path.c_str())), "");
    // The loop writes whole blocks, so the count is rounded up: 268535456 frames become 4098
    // blocks, or 268566528 frames.
    const std::int64_t written = (frames + static_cast<std::int64_t>(block.size()) - 1) /
                                 static_cast<std::int64_t>(block.size()) * static_cast<std::int64_t>(block.size());
    EXPECT_EQ(back.frameCount(), written);
    ASSERT_EQ(messageOf(back.setSamplePos(written - 1)), "");
    double l = 0;
    double r = 0;
    double* out[] = {&l, &r};
    std::int32_t got = 0;
    ASSERT_EQ(messageOf(back.readSamples(out, 1, got)), "");
    EXPECT_EQ(l, static_cast<double>(block.size() - 1));
}

}  // namespace
}  // namespace qor
