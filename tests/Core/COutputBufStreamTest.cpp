/*
 * Checks how a buffering output stream gathers writes into 32768-byte blocks for a target stream.
 * A recording target keeps the size of each write and the bytes, so tests can compare what was
 * passed on with what is still held, as reported by fill(). The order is open, write, flush;
 * destruction also flushes, and a second open is refused while bytes are held. Error results are
 * null on success.
 */
#include "Core/COutputBufStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "StreamTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::CRecordingStream;
using test::takeMessage;

Bytes rampBytes(std::size_t n, unsigned seed = 1) {
    Bytes out(n);
    // The pattern repeats only after 256 bytes and the seed shifts it, so parts written with
    // neighbouring seeds differ and swapped or lost pieces show up.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(i * 7 + seed);
    return out;
}

TEST(COutputBufStream, GathersWritesInto32KB) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> writes;
        std::vector<std::int32_t> targetWrites;  // before the flush
        std::int32_t held;
    };
    // A full buffer waits until another byte arrives. For 100 then 70000, 32668 bytes fill the
    // buffer, 32768 are written, and the remaining 37332 go to the target in one piece because
    // they exceed the buffer.
    const Case cases[] = {
        {"40000 in one call", {40000}, {32768}, 7232},
        {"exactly the room", {32768}, {}, 32768},
        {"room filled, then one byte", {32768, 1}, {32768}, 1},
        {"room filled, then nothing", {32768, 0}, {}, 32768},
        {"small writes", {100, 200, 300}, {}, 600},
        {"large write passes through", {100, 70000}, {32768, 37332}, 0},
        {"two buffers' worth exactly", {65536}, {32768, 32768}, 0},
        {"rest one short of the buffer", {100, 65435}, {32768}, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingStream target;
        Bytes expected;
        {
            COutputBufStream stream;
            ASSERT_EQ(stream.open(target), nullptr);
            EXPECT_EQ(stream.capacity(), 32768);
            unsigned seed = 0;
            for (std::int32_t n : c.writes) {
                const Bytes part = rampBytes(static_cast<std::size_t>(n), ++seed);
                ASSERT_EQ(stream.write(part.data(), n), nullptr);
                expected.insert(expected.end(), part.begin(), part.end());
            }
            EXPECT_EQ(target.writes, c.targetWrites);
            EXPECT_EQ(stream.fill(), c.held);
            ASSERT_EQ(stream.flush(), nullptr);
            EXPECT_EQ(stream.fill(), 0);
        }
        std::vector<std::int32_t> all = c.targetWrites;
        // A flush with nothing held must not cause an empty write, so no entry is added for it.
        if (c.held > 0) all.push_back(c.held);
        EXPECT_EQ(target.writes, all) << "flush writes what was held once; destruction adds nothing";
        EXPECT_TRUE(target.bytes == expected);
    }
}

TEST(COutputBufStream, OpenRequiresAFlushFirst) {
    CRecordingStream first;
    CRecordingStream second;
    COutputBufStream stream;
    ASSERT_EQ(stream.open(first), nullptr);
    ASSERT_EQ(stream.write("abc", 3), nullptr);
    EXPECT_EQ(takeMessage(stream.open(second)), "A previously opened stream was not flushed.");
    // The refused open leaves the first target attached and its three bytes held; the next flush
    // still delivers them there.
    EXPECT_EQ(stream.fill(), 3);
    ASSERT_EQ(stream.flush(), nullptr);
    ASSERT_EQ(stream.open(second), nullptr);
    ASSERT_EQ(stream.write("de", 2), nullptr);
    ASSERT_EQ(stream.flush(), nullptr);
    EXPECT_EQ(first.bytes, test::bytesOf({'a', 'b', 'c'}));
    EXPECT_EQ(second.bytes, test::bytesOf({'d', 'e'}));
}

TEST(COutputBufStream, DestructorFlushes) {
    CRecordingStream target;
    {
        COutputBufStream stream;
        ASSERT_EQ(stream.open(target), nullptr);
        ASSERT_EQ(stream.write("xy", 2), nullptr);
    }
    EXPECT_EQ(target.bytes, test::bytesOf({'x', 'y'}));
}

TEST(COutputBufStream, WithoutTargetWritesFail) {
    COutputBufStream stream;
    EXPECT_EQ(takeMessage(stream.write("x", 1)), "Output stream not specified.");
    EXPECT_EQ(takeMessage(stream.writeText("x", false)), "Output stream not specified.");
    // With no bytes to pass on, a missing target is not an error.
    EXPECT_EQ(stream.write("x", 0), nullptr);
    EXPECT_EQ(stream.flush(), nullptr);
}

TEST(COutputBufStream, TargetFailuresArePassedOn) {
    CRecordingStream target;
    target.failFromWrite = 0;
    COutputBufStream stream;
    ASSERT_EQ(stream.open(target), nullptr);
    const Bytes part = rampBytes(40000);
    EXPECT_EQ(takeMessage(stream.write(part.data(), 40000)), "Target refused.");
    // The earlier failure does not stick: two bytes fit in the buffer, so the target is not asked
    // until the flush.
    ASSERT_EQ(stream.write("ab", 2), nullptr);
    EXPECT_EQ(takeMessage(stream.flush()), "Target refused.");
    EXPECT_EQ(stream.fill(), 0) << "the held bytes are dropped with the failed write";
}

TEST(COutputBufStream, TextIsEncodedIntoTheBuffer) {
    CRecordingStream target;
    COutputBufStream stream;
    ASSERT_EQ(stream.open(target), nullptr);
    // Leaves one byte of room, while 0xE9 needs two in UTF-8. The 32767 bytes therefore go out
    // first, and C3 A9, 'z' and the terminator make up the 4 held.
    const Bytes head = rampBytes(32767);
    ASSERT_EQ(stream.write(head.data(), 32767), nullptr);
    ASSERT_EQ(stream.writeText("\xE9z", true), nullptr);
    EXPECT_EQ(target.writes, (std::vector<std::int32_t>{32767})) << "fewer than 2 bytes of room: written first";
    EXPECT_EQ(stream.fill(), 4);
    // 0xDC00 is a lone surrogate and is dropped. The closing 0 only ends the text, as no
    // terminator is requested.
    const std::int32_t wide[] = {0x20AC, 0xDC00, 0x1F600, 0};
    ASSERT_EQ(stream.writeText(wide, false), nullptr);
    ASSERT_EQ(stream.flush(), nullptr);
    Bytes expected = head;
    for (unsigned char b : test::bytesOf({0xC3, 0xA9, 'z', 0, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80})) expected.push_back(b);
    EXPECT_TRUE(target.bytes == expected);
}

}  // namespace
}  // namespace qor
