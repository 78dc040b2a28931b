/*
 * Checks how 64-bit stream positions and sizes are narrowed to 32-bit integers. A stub stream
 * supplies one settable number, or an error, through the virtual 64-bit getters, and the inherited
 * Int accessors are called on top of it. The tests look at both the returned error and the output
 * variable, so a refused value must leave the caller's variable alone.
 */
#include "Core/CPosStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "StreamTestSupport.h"

namespace qor {
namespace {

using test::takeMessage;

// A positioned stream whose position and size are whatever the test sets.
class CFixedPosStream : public CPosInputStream {
public:
    // Serves as both position and size, so setPosition also changes the size that is reported.
    std::int64_t value = 0;
    bool fail = false;

    CError* read(void*, std::int32_t) override { return nullptr; }
    using CInputStream::read;
    CError* getPosition(std::int64_t& position) override {
        if (fail) return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@qorstr_Test_pos_Fail No position.");
        position = value;
        return nullptr;
    }
    CError* setPosition(std::int64_t position) override {
        value = position;
        return nullptr;
    }
    CError* getSize(std::int64_t& size) override {
        if (fail) return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@qorstr_Test_pos_Fail No position.");
        size = value;
        return nullptr;
    }
};

TEST(CPosStream, IntAccessorsRefuse2GBAndMore) {
    struct Case {
        std::int64_t value;
        bool fits;
    };
    // 0x100000000 and INT64_MIN have all-zero low halves: a check made after truncation would see
    // 0 and accept them. The negative values must be refused as well, with the same message.
    const Case cases[] = {
        {0, true},
        {2147483647, true},
        {2147483648LL, false},
        {0x100000000LL, false},
        {-1, false},
        {INT64_MIN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CFixedPosStream stream;
        stream.value = c.value;
        // -7 is in none of the cases, so finding it afterwards shows that the accessor wrote
        // nothing.
        std::int32_t position = -7;
        std::int32_t size = -7;
        const std::string positionMessage = takeMessage(stream.getPositionInt(position));
        const std::string sizeMessage = takeMessage(stream.getSizeInt(size));
        if (c.fits) {
            EXPECT_EQ(positionMessage, "");
            EXPECT_EQ(sizeMessage, "");
            EXPECT_EQ(position, c.value);
            EXPECT_EQ(size, c.value);
        } else {
            EXPECT_EQ(positionMessage, "The size of the stream is above allowed 2 GB.");
            EXPECT_EQ(sizeMessage, "The size of the stream is above allowed 2 GB.");
            EXPECT_EQ(position, -7);
            EXPECT_EQ(size, -7);
        }
    }
}

TEST(CPosStream, IntAccessorsPassFailuresOn) {
    CFixedPosStream stream;
    stream.fail = true;
    std::int32_t value = 0;
    CError* err = stream.getSizeInt(value);
    ASSERT_NE(err, nullptr);
    // The accessor adds a line to the error it receives and does not replace it, so the first
    // message is still the one read below.
    EXPECT_EQ(err->lineCount(), 3) << "message, where it failed, and the accessor's own location";
    EXPECT_EQ(takeMessage(err), "No position.");
}

}  // namespace
}  // namespace qor
