/*
 * Checks how the two stream adapters turn a host stream's byte counts into results. An exact read
 * or a write that moves fewer bytes than asked gives back a CError, while the open read, which
 * takes its count by pointer, succeeds and reports whatever came. CStingyStream plays the
 * difficult host, and the write test ends on the SDK's MemoryStream.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/VST/CInputStreamVST.h"
#include "Audio/VST/COutputStreamVST.h"
#include "Core/CError.h"
#include "Audio/VST/HostStreamTestSupport.h"
#include "public.sdk/source/common/memorystream.h"

namespace qor {
namespace {

using namespace Steinberg;
using test::CStingyStream;

std::string firstLine(CError* error) {
    CString text;
    CError::takeText(error, text, false);
    return std::string(text.c_str(), static_cast<std::size_t>(text.length()));
}

TEST(CInputStreamVST, AnExactReadThatComesUpShortIsAnError) {
    struct CCase {
        const char* name;
        std::string bytes;
        int32 limit;
        int failAfter;
        int32 want;
        bool ok;
    } cases[] = {
        {"whole", "abcdef", 100, 100, 6, true},
        {"fewer bytes than asked", "abc", 100, 100, 6, false},
        {"host hands out pieces", "abcdef", 2, 100, 6, false},
        {"host refuses", "abcdef", 100, 0, 6, false},
        {"nothing asked", "", 100, 0, 0, true},
    };
    // With a limit of 2, three host calls could collect all six bytes, yet the read must fail: it
    // does not loop to make up a short delivery. Asking for 0 bytes succeeds even when the host
    // refuses at once.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CStingyStream host(c.bytes, c.limit, c.failAfter);
        CInputStreamVST stream(&host);
        char buffer[16] = {};
        CError* error = stream.read(buffer, c.want);
        EXPECT_EQ(error == nullptr, c.ok);
        if (error) {
            EXPECT_NE(firstLine(error).find("delivered"), std::string::npos);
        }
    }
}

TEST(CInputStreamVST, AnOpenReadReportsWhatTheHostDelivered) {
    CStingyStream host("abcdef", 4, 2);
    CInputStreamVST stream(&host);
    char buffer[16] = {};
    std::int32_t count = 10;
    ASSERT_EQ(stream.read(buffer, &count), nullptr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // The count goes in as the bytes wanted and comes out as the bytes delivered, so it is set
    // again before each call.
    count = 10;
    ASSERT_EQ(stream.read(buffer, &count), nullptr);
    EXPECT_EQ(count, 2);
    count = 10;
    ASSERT_EQ(stream.read(buffer, &count), nullptr);
    EXPECT_EQ(count, 0) << "a refusing host delivered nothing";
}

TEST(COutputStreamVST, ARefusedOrCutWriteIsAnError) {
    struct CCase {
        const char* name;
        int32 limit;
        int failAfter;
        bool ok;
    } cases[] = {{"taken", 100, 100, true}, {"cut", 3, 100, false}, {"refused", 100, 0, false}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CStingyStream host("", c.limit, c.failAfter);
        COutputStreamVST stream(&host);
        CError* error = stream.write("abcdef", 6);
        EXPECT_EQ(error == nullptr, c.ok);
        CError::destroy(error);
    }
    // Starts with one reference from new, which the release at the end gives back.
    auto* memory = new MemoryStream;
    COutputStreamVST stream(memory);
    ASSERT_EQ(stream.write("abcdef", 6), nullptr);
    EXPECT_EQ(memory->getSize(), 6);
    memory->release();
}

}  // namespace
}  // namespace qor
