/*
 * Compresses known inputs and compares the stream with expected bytes, or decodes it again and
 * compares the content. The output room comes from the bound function, which every stream in the
 * round trip must respect. On top of the raw compressor, the block writer puts ID, sizes and
 * checksum in front of the stream, and the block reader has to take the result back. A refusing
 * sink then fails each of the writer's four writes in turn.
 */
#include "Core/CPaktEncoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CPaktDecoder.h"
#include "Core/CWriteSeqBuffer.h"
#include "StreamTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::bytesOf;
using test::concat;
using test::hexOf;
using test::takeAll;
using test::textBytes;

Bytes compress(const Bytes& input) {
    const auto n = static_cast<std::int32_t>(input.size());
    // The full bound is allocated first and cut to the real size later, because the compressor
    // refuses room that is too small.
    Bytes out(static_cast<std::size_t>(CPaktEncoder::paktCompressBound(n)));
    const std::int32_t m = CPaktEncoder::paktCompress(input.data(), n, out.data(), static_cast<std::int64_t>(out.size()));
    EXPECT_GE(m, 0);
    // A negative result is an error code. It is raised to 0 before the cast, which would otherwise
    // turn it into an enormous size.
    out.resize(static_cast<std::size_t>(std::max(m, 0)));
    return out;
}

// Deterministic pseudo-random bytes.
Bytes noise(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    for (auto& b : out) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<unsigned char>(seed >> 24);
    }
    return out;
}

TEST(CPaktEncoder, WritesTheStoredBytesOfTheWorkedExamples) {
    struct Case {
        const char* what;
        Bytes input;
        Bytes expected;
    };
    const Bytes sixteen = textBytes("0123456789abcdef");
    const std::string eight = "ABCDEFGH";
    // The 100 zeros start as 9 literal bytes. References of 9, 18 and 36 bytes at equal distances
    // then double the output to 18, 36 and 72, one of 19 reaches 91, and 9 literal bytes end it.
    // The short inputs get padding because a stream needs 11 bytes before the decoder reads its
    // first token: abc takes 2 + 3 + 6.
    const std::vector<Case> cases = {
        {"16 distinct bytes: one long literal", sixteen, concat({bytesOf({0x35, 0x00, 0x00}), sixteen})},
        {"a pattern of 8 repeated four times: one reference of 9 at distance 8",
         textBytes(eight + eight + eight + eight),
         concat({bytesOf({0x35, 0x08}), textBytes(eight), bytesOf({0x95, 0x00, 0x0F}), textBytes("BCDEFGHABCDEFGH")})},
        {"100 zero bytes: runs grow by doubling", Bytes(100, 0),
         concat({bytesOf({0x35, 0x49}), Bytes(9, 0),
                 bytesOf({0x95, 0x00, 0x9E, 0x04, 0x10, 0x09, 0x10, 0x1F, 0x0F, 0x09}), Bytes(9, 0)})},
        {"3 bytes: short form padded to 9", textBytes("abc"),
         concat({bytesOf({0x35, 0x03}), textBytes("abc"), Bytes(6, 0)})},
        {"10 bytes: short form without padding", textBytes("0123456789"),
         concat({bytesOf({0x35, 0x0A}), textBytes("0123456789")})},
        {"15 bytes: still the short form", textBytes("0123456789abcde"),
         concat({bytesOf({0x35, 0x0F}), textBytes("0123456789abcde")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hexOf(compress(c.input)), hexOf(c.expected));
    }
    EXPECT_EQ(compress(Bytes(100, 0)).size(), 30u);
}

// For n = 100, n / 21 is 4 and (100 - 20 + 15) / 16 is 5, so the bound is 100 + 10 - 4 + 16 = 122.
// Negative sizes give 16, the same as an empty input.
TEST(CPaktEncoder, BoundFollowsTheRoomFormula) {
    struct Case {
        std::int64_t n;
        std::int64_t bound;
    };
    // n + 2 * floor((n - 5 * floor(n / 21) + 15) / 16) - floor(n / 21) + 16
    const std::vector<Case> cases = {{-5, 16}, {0, 16}, {1, 19}, {15, 33}, {16, 34}, {21, 38}, {100, 122}, {4096, 4309}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(CPaktEncoder::paktCompressBound(c.n), c.bound);
    }
}

// Every stream decodes back to its input and stays within the bound.
TEST(CPaktEncoder, RoundTripsRandomAndRepetitiveData) {
    struct Case {
        const char* what;
        Bytes input;
    };
    std::vector<Case> cases;
    // The sizes cover the padded short form, both sides of the step from short to long literals,
    // and inputs of several kilobytes. Noise offers little to reference, which brings the stream
    // close to its bound.
    for (std::size_t n : {1u, 9u, 16u, 17u, 31u, 100u, 1000u, 70000u}) cases.push_back({"noise", noise(n, 7u + n)});
    cases.push_back({"zeros", Bytes(300000, 0)});
    Bytes periodic;
    // The period is below the smallest distance of 8 that format 3 accepts, so references have to
    // reach back two periods, 14 bytes, or more.
    for (int i = 0; i < 50000; ++i) periodic.push_back(static_cast<unsigned char>("abcdefg"[i % 7]));
    cases.push_back({"period 7", periodic});
    Bytes text;
    const char* words[] = {"knob ", "meter ", "ratio ", "attack ", "release ", "threshold ", "sidechain "};
    std::uint32_t seed = 99;
    while (text.size() < 200000) {
        seed = seed * 1664525u + 1013904223u;
        const std::string w = words[(seed >> 16) % 7];
        text.insert(text.end(), w.begin(), w.end());
    }
    cases.push_back({"words", text});
    // Image-like rows: runs, gradients and a row repeated far back.
    Bytes image;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 1024; ++x)
            image.push_back(static_cast<unsigned char>(y % 3 == 0 ? x / 16 : (y % 3 == 1 ? 255 : (x * y) >> 6)));
    cases.push_back({"image rows", image});
    // The same 40000 random bytes 300000 bytes apart: distances with 3 offset bytes and spare bits.
    Bytes far = noise(700000, 5);
    std::copy(far.begin(), far.begin() + 40000, far.begin() + 300000);
    // The nearest earlier copy of these 100 bytes is the one just placed at 301000, which makes
    // the distance 349000.
    std::copy(far.begin() + 1000, far.begin() + 1100, far.begin() + 650000);
    cases.push_back({"far repeats", far});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.input.size()));
        const auto n = static_cast<std::int32_t>(c.input.size());
        const Bytes packed = compress(c.input);
        ASSERT_LE(static_cast<std::int64_t>(packed.size()), CPaktEncoder::paktCompressBound(n));
        Bytes back(c.input.size());
        // Calls the format 3 decoder directly, since the streams begin with 0x35.
        ASSERT_EQ(CPaktDecoder::paktDecompress3(packed.data(), static_cast<std::int32_t>(packed.size()), back.data(), n),
                  n);
        ASSERT_TRUE(back == c.input);
    }
    // Repetitive data really shrinks.
    EXPECT_LT(compress(Bytes(300000, 0)).size(), 200u);
    EXPECT_LT(compress(periodic).size(), 200u);
}

TEST(CPaktEncoder, RefusesTooLittleRoom) {
    const Bytes input = noise(5000, 3);
    Bytes out(100);
    // The bound for 5000 bytes is far above 100, and noise does not shrink to fit.
    EXPECT_EQ(CPaktEncoder::paktCompress(input.data(), 5000, out.data(), 100), -2);
    // Even 5 bytes need 11: header, token and a literal padded to nine.
    EXPECT_EQ(CPaktEncoder::paktCompress(input.data(), 5, out.data(), 10), -2);
    // An empty input is no error. It yields an empty stream, which a block stores as M = 0 with no
    // bytes after the head.
    EXPECT_EQ(CPaktEncoder::paktCompress(input.data(), 0, out.data(), 100), 0);
}

TEST(CPaktEncoder, WritesBlocksTheReaderTakesBack) {
    struct Case {
        const char* what;
        Bytes input;
        std::uint32_t id;
        std::string head;  // ID, N, M, check
    };
    const std::vector<Case> cases = {
        {"empty buffer", Bytes(), 0, "00 00 00 00 00 00 00 00 00 00 00 00 01 00 08 00"},
        {"abc", textBytes("abc"), 0, "00 00 00 00 03 00 00 00 0B 00 00 00 0F 00 4C 00"},
        {"tagged record", Bytes(100, 0), streamTag("imgs"), ""},
        {"noise", noise(10000, 1), 0x12345678, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CWriteSeqBuffer out;
        CByteBuffer buffer;
        buffer.assign(c.input.data(), static_cast<std::int32_t>(c.input.size()));
        ASSERT_EQ(takeAll(out.writeCompressedDataPAKT(buffer, c.id)), "");
        CByteBuffer stored;
        out.moveToBuffer(stored);
        const Bytes bytes(stored.data(), stored.data() + stored.size());
        // Cases without a written-out head are checked through size and round trip only.
        if (!c.head.empty()) {
            EXPECT_EQ(hexOf(Bytes(bytes.begin(), bytes.begin() + 16)), c.head);
        }
        // Compressing again has to give a stream of the same size, so this also relies on the
        // encoder being deterministic.
        EXPECT_EQ(bytes.size(), 16 + compress(c.input).size()) << "one stream, nothing else";

        // This reader takes the in-place path, where the stream is decoded from the block's own
        // memory.
        CMemoryReaderStatic reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        CByteBuffer back;
        ASSERT_EQ(takeAll(reader.readCompressedDataPAKT(back, c.id)), "");
        EXPECT_EQ(Bytes(back.data(), back.data() + back.size()), c.input);
    }
}

TEST(CPaktEncoder, PassesWriteFailuresOn) {
    const Bytes input = noise(300, 2);
    // One round for each write of a block. The count of four is confirmed at the end, so a change
    // in how the writer splits its output has to be followed here.
    for (int failing = 0; failing < 4; ++failing) {
        SCOPED_TRACE(failing);
        test::CRecordingStream sink;
        sink.failFromWrite = failing;
        const std::string all = takeAll(CPaktEncoder::writeCompressedDataPAKT(sink, input.data(), 300, 1));
        EXPECT_NE(all.find("Target refused."), std::string::npos);
        // The encoder's own source path must appear beside the sink's message, which shows that it
        // adds its position to an error on the way up.
        EXPECT_NE(all.find("Sources/Core/CPaktEncoder.cpp"), std::string::npos);
    }
    // ID, head, check, stream: four writes in all.
    test::CRecordingStream sink;
    ASSERT_EQ(takeAll(CPaktEncoder::writeCompressedDataPAKT(sink, input.data(), 300, 1)), "");
    EXPECT_EQ(sink.writes.size(), 4u);
}

}  // namespace
}  // namespace qor
