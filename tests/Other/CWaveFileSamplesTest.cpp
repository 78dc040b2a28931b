/*
 * Checks how CWaveFile turns stored sample data into doubles and how it moves through the frames.
 * Files are built in memory, opened, and read with readSamples, which fills one array per channel
 * and reports the number of frames, or -1 at the end of the data. Two streams of the tests' own
 * look at the other side: one records the reads and seeks that reach it, the other computes its
 * bytes so that a file of several gigabytes needs no memory. The rest covers positions, skipping,
 * allocations and calls without an open file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Other/CWaveFile.h"
#include "Other/WaveFileTestSupport.h"

namespace qor {
namespace {

using test::fmtBody;
using test::MemoryWave;
using test::putBytes;
using test::putLE;
using test::riffChunk;
using test::riffFile;
using test::WaveBytes;

using test::messageOf;

// A memory reader that records the size of every read and every seek.
class CountingReader : public CMemoryReader {
public:
    // Passes the call on to the base class, so the file gets real data while the list shows which
    // requests were not served from its buffer.
    CError* read(void* data, std::int32_t count) override {
        reads.push_back(count);
        return CMemoryReader::read(data, count);
    }
    CError* setPosition(std::int64_t position) override {
        ++seeks;
        return CMemoryReader::setPosition(position);
    }
    // Sizes are in bytes, not frames: a block of 16384 mono 16-bit frames appears as 32768.
    std::vector<std::int32_t> reads;
    int seeks = 0;
};

// Despite the name it takes any channel count. The frame size follows from it, for example 6 bytes
// for 24-bit stereo.
WaveBytes monoFile(int tag, int bits, const WaveBytes& data, int channels = 1) {
    WaveBytes chunks = riffChunk("fmt ", fmtBody(tag, channels, 48000, channels * bits / 8, bits));
    putBytes(chunks, riffChunk("data", data));
    return riffFile(chunks);
}

// A file open over a counting reader.
struct CountedWave {
    explicit CountedWave(WaveBytes content) : bytes(std::move(content)) {
        // The reader gets a pointer into the member bytes. Members are destroyed in reverse order,
        // so file and reader go before the memory they work on.
        reader.reset(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(messageOf(file.openFile(reader)), "");
        // Drops what opening needed for the headers, so that the tests see only the traffic caused
        // by samples.
        reader.reads.clear();
        reader.seeks = 0;
    }
    WaveBytes bytes;
    CountingReader reader;
    CWaveFile file;
};

// 16-bit mono frames whose code is the frame index.
WaveBytes indexFile(int frames) {
    WaveBytes data;
    // Only the low 16 bits are kept, so from frame 32768 on the code reads as negative: 39999
    // becomes 39999 - 65536 = -25537.
    for (int i = 0; i < frames; ++i) putLE(data, static_cast<std::uint64_t>(i), 2);
    return monoFile(1, 16, data);
}

// Integer codes are divided by 2^(bits - 1), so the lowest code is exactly -1.0 and the highest
// stays just below 1. Unsigned 8-bit data is centred first: 0 gives (0 - 128) / 128 = -1.0. Float
// values pass without clipping, as 1.5 and -3.0 show. The divisors are powers of two and the codes
// fit in a double, so the results can be compared exactly.
TEST(CWaveFileSamples, DecodesEveryContainerExactly) {
    struct Case {
        const char* what;
        WaveBytes file;
        std::vector<double> expected;
    };
    // COMM states one frame, but the sound data below has six bytes, which are two. Both values
    // are expected, so the length comes from the data.
    WaveBytes aiff24 = test::aiffChunk("COMM", test::commBody(1, 1, 24, 8000));
    WaveBytes ssnd;
    // SSND starts with two 4-byte fields, offset and block size, both zero here, before the first
    // sample.
    test::putBE(ssnd, 0, 8);
    putBytes(ssnd, {0x80, 0x00, 0x00, 0x7F, 0xFF, 0xFF});
    putBytes(aiff24, test::aiffChunk("SSND", ssnd));
    WaveBytes float32;
    for (float f : {1.5f, -0.25f}) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        putLE(float32, u, 4);
    }
    WaveBytes float64;
    for (double d : {-3.0, 0.1}) {
        std::uint64_t u;
        std::memcpy(&u, &d, 8);
        putLE(float64, u, 8);
    }
    const Case cases[] = {
        {"16-bit", monoFile(1, 16, {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00}), {-1.0, 32767.0 / 32768, 0.0}},
        {"8-bit unsigned RIFF", monoFile(1, 8, {0, 128, 255}), {-1.0, 0.0, 127.0 / 128}},
        {"24-bit little-endian", monoFile(1, 24, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F}), {-1.0, 8388607.0 / 8388608}},
        {"24-bit big-endian AIFF", test::aiffFile("AIFF", aiff24), {-1.0, 8388607.0 / 8388608}},
        {"32-bit", monoFile(1, 32, {0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0x7F}), {-1.0, 2147483647.0 / 2147483648.0}},
        {"float 32", monoFile(3, 32, float32), {1.5, -0.25}},
        {"float 64", monoFile(3, 64, float64), {-3.0, 0.1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryWave w;
        ASSERT_EQ(w.open(c.file), "");
        EXPECT_EQ(test::readAll(w.file)[0], c.expected);
    }
}

// The high byte alone sets the value: 0x400000 / 0x800000 is 0.5, and 0xC00000 is the negative
// code for -0.5. Swapped channels would turn the signs around.
TEST(CWaveFileSamples, ChannelsSitSideBySideInAFrame) {
    // Stereo 24-bit: the right channel starts at byte 3 of the 6-byte frame.
    const WaveBytes data = {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x20, 0x00, 0x00, 0xE0};
    MemoryWave w;
    ASSERT_EQ(w.open(monoFile(1, 24, data, 2)), "");
    const auto read = test::readAll(w.file);
    EXPECT_EQ(read[0], (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(read[1], (std::vector<double>{-0.5, -0.25}));
}

TEST(CWaveFileSamples, EveryChannelCountDecodesLikeOneChannel) {
    // The same bytes as 1, 2, 3 and 4 channels: channels are decoded in
    // pairs and the odd one alone, so frame i of channel c must equal
    // sample i * channels + c of the one-channel reading.
    struct Case {
        const char* what;
        int tag;  // 1 integer, 3 float; 0 AIFF (big-endian)
        int bits;
    };
    const Case cases[] = {{"8-bit", 1, 8},   {"16-bit", 1, 16},       {"24-bit", 1, 24},
                          {"32-bit", 1, 32}, {"float 32", 3, 32},     {"float 64", 3, 64},
                          {"AIFF 16-bit", 0, 16}, {"AIFF 24-bit", 0, 24}, {"AIFF 32-bit", 0, 32}};
    // 444 samples divide evenly by 1, 2, 3 and 4, so no channel count leaves a partial frame.
    constexpr int kSamples = 12 * 37;
    WaveBytes data;
    // A fixed start value gives the same bytes on every run. The top byte of the state is used
    // because the low bits of such a generator repeat after short periods.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    // Eight bytes a sample cover the widest case; narrower formats use only the front part of the
    // data.
    for (int i = 0; i < kSamples * 8; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        data.push_back(static_cast<unsigned char>(state >> 56));
    }
    for (const Case& c : cases) {
        const int bytes = c.bits / 8;
        const WaveBytes body(data.begin(), data.begin() + kSamples * bytes);
        auto fileOf = [&](int channels) {
            if (c.tag) return monoFile(c.tag, c.bits, body, channels);
            WaveBytes chunks = test::aiffChunk("COMM", test::commBody(channels, kSamples / channels, c.bits, 8000));
            WaveBytes ssnd;
            test::putBE(ssnd, 0, 8);
            putBytes(ssnd, body);
            putBytes(chunks, test::aiffChunk("SSND", ssnd));
            return test::aiffFile("AIFF", chunks);
        };
        MemoryWave one;
        ASSERT_EQ(one.open(fileOf(1)), "") << c.what;
        const std::vector<double> samples = test::readAll(one.file)[0];
        ASSERT_EQ(samples.size(), static_cast<std::size_t>(kSamples));
        // With 3 channels, frame 2 of channel 1 must equal sample 2 * 3 + 1 = 7 of the one-channel
        // reading.
        for (int channels = 2; channels <= 4; ++channels) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(channels) + " channels");
            MemoryWave many;
            ASSERT_EQ(many.open(fileOf(channels)), "");
            const auto read = test::readAll(many.file, 5);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < kSamples / channels; ++i)
                    // Bit patterns: random float bytes hold NaNs.
                    ASSERT_EQ(std::memcmp(&read[ch][i], &samples[i * channels + ch], sizeof(double)), 0)
                        << "channel " << ch << ", frame " << i;
        }
    }
}

// One large request is split into whole buffer loads: 40000 frames are 16384 + 16384 + 7232, at 2
// bytes each. The sizes are compared before the next call, so they belong to this request alone.
TEST(CWaveFileSamples, LoadsBlocksOf16384Frames) {
    CountedWave w(indexFile(40000));
    CWaveFile& file = w.file;
    std::vector<double> out(40000);
    double* channels[] = {out.data()};
    std::int32_t got = 0;
    ASSERT_EQ(messageOf(file.readSamples(channels, 40000, got)), "");
    EXPECT_EQ(got, 40000);
    EXPECT_EQ(w.reader.reads, (std::vector<std::int32_t>{16384 * 2, 16384 * 2, 7232 * 2}));
    EXPECT_EQ(out[39999], static_cast<std::int16_t>(39999) / 32768.0);
    // The end of the data is no error: the call succeeds and only the count tells it.
    ASSERT_EQ(messageOf(file.readSamples(channels, 1, got)), "");
    EXPECT_EQ(got, -1);
}

// A short read returns the frames that are left, and only the next call reports -1. At the end
// that answer comes even for a request of 0 frames, which elsewhere gives 0.
TEST(CWaveFileSamples, EndOfDataAndPositions) {
    MemoryWave w;
    ASSERT_EQ(w.open(indexFile(20)), "");
    std::vector<double> out(10);
    double* channels[] = {out.data()};
    std::int32_t got = 0;

    ASSERT_EQ(messageOf(w.file.setSamplePos(16)), "");
    ASSERT_EQ(messageOf(w.file.readSamples(channels, 10, got)), "");
    EXPECT_EQ(got, 4) << "only four frames remain";
    EXPECT_EQ(out[0], 16.0 / 32768);
    ASSERT_EQ(messageOf(w.file.readSamples(channels, 10, got)), "");
    EXPECT_EQ(got, -1);
    ASSERT_EQ(messageOf(w.file.readSamples(channels, 0, got)), "");
    EXPECT_EQ(got, -1) << "0 frames at the very end";

    // The position just behind the last frame is allowed and reads as the end; 21 and -1 are
    // refused with a message.
    ASSERT_EQ(messageOf(w.file.setSamplePos(20)), "");
    ASSERT_EQ(messageOf(w.file.readSamples(channels, 10, got)), "");
    EXPECT_EQ(got, -1);
    EXPECT_EQ(messageOf(w.file.setSamplePos(-1)),
              "Changing read position (-1) beyond available sample data (20) is not allowed.");
    EXPECT_EQ(messageOf(w.file.setSamplePos(21)),
              "Changing read position (21) beyond available sample data (20) is not allowed.");

    ASSERT_EQ(messageOf(w.file.setSamplePos(0)), "");
    ASSERT_EQ(messageOf(w.file.readSamples(channels, 0, got)), "");
    EXPECT_EQ(got, 0) << "a request of 0 frames loads the first block";
}

// The first read loads all 100 frames, since they fit in one block. The skip that follows
// therefore only moves the place inside the buffer: 5 read and 10 skipped make frame 15 the next
// one.
TEST(CWaveFileSamples, SkipsInsideTheBufferWithoutTheStream) {
    CountedWave w(indexFile(100));
    CWaveFile& file = w.file;
    CountingReader& reader = w.reader;
    std::vector<double> out(100);
    double* channels[] = {out.data()};
    std::int32_t got = 0;
    ASSERT_EQ(messageOf(file.readSamples(channels, 5, got)), "");
    // Cleared after the block was loaded, so anything recorded from here on is caused by the skip.
    reader.reads.clear();
    reader.seeks = 0;
    std::int32_t skipped = 0;
    ASSERT_EQ(messageOf(file.skipSamples(10, skipped)), "");
    EXPECT_EQ(skipped, 10);
    EXPECT_TRUE(reader.reads.empty());
    EXPECT_EQ(reader.seeks, 0);
    ASSERT_EQ(messageOf(file.readSamples(channels, 1, got)), "");
    EXPECT_EQ(out[0], 15.0 / 32768);

    // 16 frames are used up by now, 5 read, 10 skipped and 1 read, which leaves 100 - 16 = 84.
    ASSERT_EQ(messageOf(file.skipSamples(1000, skipped)), "");
    EXPECT_EQ(skipped, 84) << "only the remaining frames";
    ASSERT_EQ(messageOf(file.skipSamples(1, skipped)), "");
    EXPECT_EQ(skipped, -1);

    // Skipping from a drained buffer moves the stream.
    ASSERT_EQ(messageOf(file.setSamplePos(0)), "");
    ASSERT_EQ(messageOf(file.skipSamples(40, skipped)), "");
    EXPECT_EQ(skipped, 40);
    ASSERT_EQ(messageOf(file.readSamples(channels, 1, got)), "");
    EXPECT_EQ(out[0], 40.0 / 32768);
}

// Header bytes, then a long run of bytes that tell their own position.
class PatternStream : public CPosInputStream {
public:
    PatternStream(WaveBytes head, std::int64_t size) : mHead(std::move(head)), mSize(size) {}
    // The value follows from the position alone. Adding 7 for each 256 bytes makes neighbouring
    // runs of 256 differ, so a position wrong by one such run gives other values.
    static unsigned char at(std::int64_t p) { return static_cast<unsigned char>((p >> 8) * 7 + p); }
    CError* read(void* data, std::int32_t count) override {
        // Checked before the first byte is copied, so a failed read changes neither the buffer nor
        // the position.
        if (mPos + count > mSize) return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@x past end");
        auto* out = static_cast<unsigned char*>(data);
        for (std::int32_t i = 0; i < count; ++i, ++mPos)
            out[i] = mPos < static_cast<std::int64_t>(mHead.size()) ? mHead[static_cast<std::size_t>(mPos)] : at(mPos);
        return nullptr;
    }
    CError* getPosition(std::int64_t& position) override {
        position = mPos;
        return nullptr;
    }
    // Accepts any position; one outside the data shows only at the next read.
    CError* setPosition(std::int64_t position) override {
        mPos = position;
        return nullptr;
    }
    CError* getSize(std::int64_t& size) override {
        size = mSize;
        return nullptr;
    }

private:
    WaveBytes mHead;
    std::int64_t mSize;
    std::int64_t mPos = 0;
};

TEST(CWaveFileSamples, SkipsBeyondTwoGigabytes) {
    // RF64, stereo 32-bit (8-byte frames), 6 GB of sample data.
    const std::uint64_t dataBytes = 6ULL << 30;
    WaveBytes ds64;
    // The RIFF size counts all after its own field: 4 bytes for the form type, 36 for ds64 (8 +
    // 28), 24 for fmt (8 + 16), 8 for the data header and the samples.
    putLE(ds64, dataBytes + 4 + 36 + 24 + 8, 8);
    putLE(ds64, dataBytes, 8);
    putLE(ds64, dataBytes / 8, 8);
    putLE(ds64, 0, 4);
    WaveBytes chunks = riffChunk("ds64", ds64);
    putBytes(chunks, riffChunk("fmt ", fmtBody(1, 2, 48000, 8, 32)));
    test::putText(chunks, "data");
    // In RF64 this value in a 32-bit size field means that the real size is in ds64.
    putLE(chunks, 0xFFFFFFFF, 4);
    const WaveBytes head = riffFile(chunks, 0xFFFFFFFF, "RF64");
    const auto dataStart = static_cast<std::int64_t>(head.size());
    PatternStream stream(head, dataStart + static_cast<std::int64_t>(dataBytes));
    CWaveFile file;
    ASSERT_EQ(messageOf(file.openFile(stream)), "");
    ASSERT_EQ(file.frameCount(), static_cast<std::int64_t>(dataBytes / 8));

    std::int32_t skipped = 0;
    // 2^29 frames fit in the 32-bit argument, but at 8 bytes each they are 2^32 bytes, so the byte
    // distance has to be computed in 64 bits.
    ASSERT_EQ(messageOf(file.skipSamples(1 << 29, skipped)), "");  // 4 GB of bytes in one call
    EXPECT_EQ(skipped, 1 << 29);
    double left = 0;
    double right = 0;
    double* channels[] = {&left, &right};
    std::int32_t got = 0;
    ASSERT_EQ(messageOf(file.readSamples(channels, 1, got)), "");
    const std::int64_t p = dataStart + (std::int64_t{1} << 32);
    // Rebuilds the little-endian code from the pattern. The bytes are widened to unsigned before
    // shifting, so that the top one cannot overflow a signed int.
    const auto expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(PatternStream::at(p)) |
                                                    static_cast<std::uint32_t>(PatternStream::at(p + 1)) << 8 |
                                                    static_cast<std::uint32_t>(PatternStream::at(p + 2)) << 16 |
                                                    static_cast<std::uint32_t>(PatternStream::at(p + 3)) << 24);
    EXPECT_EQ(left, expected * 0x1p-31);
}

TEST(CWaveFileSamples, ReadingAllocatesNothing) {
    // Without a working counter the result of 0 would prove nothing, so the test is skipped.
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counting in this build";
    MemoryWave w;
    ASSERT_EQ(w.open(indexFile(50000)), "");
    std::vector<double> out(20000);
    double* channels[] = {out.data()};
    std::int32_t got = 0;
    std::int32_t skipped = 0;
    // Created after the open and the output vector, whose allocations are not meant to count.
    test::CAllocationCounter counter;
    for (int round = 0; round < 3; ++round) {
        // Each round crosses block borders and runs into the end: after 20000 frames read and
        // 17000 skipped, round 0 has 13000 left for the last read. Results are compared with
        // nullptr directly, so that no message text is built while allocations are counted.
        ASSERT_EQ(w.file.setSamplePos(round * 7), nullptr);
        ASSERT_EQ(w.file.readSamples(channels, 20000, got), nullptr);
        ASSERT_EQ(w.file.skipSamples(17000, skipped), nullptr);
        ASSERT_EQ(w.file.readSamples(channels, 20000, got), nullptr);
    }
    EXPECT_EQ(counter.count(), 0);
}

TEST(CWaveFileSamples, NothingIsReadWithoutASuccessfulOpen) {
    CWaveFile file;
    double sample = 0;
    double* channels[] = {&sample};
    // A value no call would produce here, so the check below shows that a refused read leaves the
    // count alone.
    std::int32_t got = 7;
    EXPECT_EQ(messageOf(file.readSamples(channels, 1, got)), "No sample data is open for reading.");
    EXPECT_EQ(got, 7);
    EXPECT_EQ(messageOf(file.skipSamples(1, got)), "No sample data is open for reading.");
    EXPECT_EQ(messageOf(file.setSamplePos(0)), "No sample data is open for reading.");

    // A failed open after a good one leaves nothing readable either.
    MemoryWave w;
    ASSERT_EQ(w.open(indexFile(10)), "");
    // Any error will do, since the test is about the state afterwards: the ten frames of the first
    // file must no longer be readable through the same object.
    ASSERT_NE(w.open(test::aiffFile("AIFF", test::aiffChunk("COMM", test::commBody(256, 1000, 64, 8000)))), "");
    EXPECT_EQ(messageOf(w.file.readSamples(channels, 1, got)), "No sample data is open for reading.");
}

}  // namespace
}  // namespace qor
