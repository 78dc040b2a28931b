#include "UI/CSpectrumData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Audio/CAudioVizData.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Other/InterfaceMessageTestSupport.h"
#include "Other/InterfaceTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::CBlockBuilder;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

CByteBuffer bufferOf(const Bytes& bytes) {
    CByteBuffer buffer;
    buffer.assign(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return buffer;
}

using test::bytesOf;

Bytes saved(const CSpectrumData& set) {
    CByteBuffer out;
    CError* err = set.saveToBuffer(out);
    EXPECT_EQ(err, nullptr) << CError::getText(err).c_str();
    CError::destroy(err);
    return bytesOf(out);
}

// The dB level that the fixed range stores as `code`.
double levelOfCode(std::int32_t code) { return -300.0 + code * 320.0 / 4095.0; }

CBlockBuilder header(std::uint32_t version, const std::string& name, double rate = 48000.0,
                     std::int32_t fftSize = 4096) {
    CBlockBuilder b;
    b.i32(static_cast<std::int32_t>(version)).f64(rate).i32(fftSize).i32(3).f64(0.25).str(name).str("L+R");
    return b;
}

// Codes 0x123, 0x456, 0x789 as stored.
const Bytes kThreePacked = {0x23, 0x61, 0x45, 0x89, 0x07};

TEST(CSpectrumData, WritesTheMarkedRecordWithCodesPackedTwoToThreeBytes) {
    CAudioVizDataSpectrum viz;
    viz.sampleRate = 48000.0;
    viz.fftSize = 4096;
    viz.mode = 3;
    viz.windowType = 2;
    viz.timeSpan = 0.25;
    viz.setValueCount(3);
    viz.getValues()[0] = levelOfCode(0x123);
    viz.getValues()[1] = levelOfCode(0x456);
    viz.getValues()[2] = levelOfCode(0x789);
    CSpectrumData set;
    set.fromVizSpectrum(viz, "Main", "L+R", false);

    const Bytes expected =
        header(1, "`Main").i32(3).bytes(kThreePacked).i32(2).f64(-300.0).f64(20.0).done();
    EXPECT_EQ(saved(set), expected);
    EXPECT_EQ(set.getTypeId(), 0x63707361u);
}

TEST(CSpectrumData, ReadsHandWrittenRecordsOfBothKinds) {
    {
        SCOPED_TRACE("marked: own range and window type");
        CSpectrumData set;
        const Bytes bytes = header(1, "`Side").i32(3).bytes(kThreePacked).i32(5).f64(-100.0).f64(0.0).done();
        ASSERT_EQ(set.loadFromMemory(bufferOf(bytes)), nullptr);
        EXPECT_EQ(set.sampleRate, 48000.0);
        EXPECT_EQ(set.fftSize, 4096);
        EXPECT_EQ(set.mode, 3);
        EXPECT_EQ(set.timeSpan, 0.25);
        EXPECT_STREQ(set.name.c_str(), "Side");
        EXPECT_STREQ(set.channelText.c_str(), "L+R");
        EXPECT_EQ(set.windowType, 5);
        ASSERT_EQ(set.getBinCount(), 3);
        EXPECT_EQ(set.getCode(0), 0x123);
        EXPECT_EQ(set.getCode(1), 0x456);
        EXPECT_EQ(set.getCode(2), 0x789);

        CAudioVizDataSpectrum viz;
        viz.channel = 4;
        viz.group = 2;
        viz.element = 7;
        viz.time = 9.0;
        viz.exportSlot = 3;
        CString name;
        CString channels;
        set.toVizSpectrum(viz, name, channels);
        EXPECT_STREQ(name.c_str(), "Side");
        EXPECT_EQ(viz.channel, 0);
        EXPECT_EQ(viz.group, 0);
        EXPECT_EQ(viz.element, 0);
        EXPECT_EQ(viz.time, 0.0);
        EXPECT_EQ(viz.exportSlot, -1);
        ASSERT_EQ(viz.getValueCount(), 3);
        const double db = 20.0 * std::log10(viz.getValues()[1]);
        EXPECT_NEAR(db, -100.0 + 0x456 * 100.0 / 4095.0, 1e-9) << "code 0x456 over -100..0 dB";
    }
    {
        SCOPED_TRACE("unmarked: -180..20 dB, window 0, nothing after the bins");
        CSpectrumData set;
        const Bytes bytes = header(1, "Old").i32(2).bytes({0xFF, 0xFF, 0xFF}).done();
        ASSERT_EQ(set.loadFromMemory(bufferOf(bytes)), nullptr);
        EXPECT_STREQ(set.name.c_str(), "Old");
        EXPECT_EQ(set.windowType, 0);
        EXPECT_EQ(set.getLowestDb(), -180.0);
        EXPECT_EQ(set.getHighestDb(), 20.0);
        EXPECT_EQ(set.getCode(1), 4095);
    }
    {
        SCOPED_TRACE("a lone marker is an empty name of the marked kind");
        CSpectrumData set;
        const Bytes bytes = header(1, "`").i32(1).bytes({0x00, 0x08}).i32(0).f64(-300.0).f64(20.0).done();
        ASSERT_EQ(set.loadFromMemory(bufferOf(bytes)), nullptr);
        EXPECT_TRUE(set.name.isEmpty());
        EXPECT_EQ(set.getCode(0), 0x800);
        EXPECT_EQ(saved(set), bytes);
    }
}

TEST(CSpectrumData, UnknownVersionGivesTheDefaultSpectrum) {
    CSpectrumData set;
    ASSERT_EQ(set.loadFromMemory(bufferOf(CBlockBuilder().i32(2).done())), nullptr);
    EXPECT_EQ(set.sampleRate, 44100.0);
    EXPECT_EQ(set.fftSize, 2048);
    EXPECT_EQ(set.timeSpan, 0.5);
    EXPECT_STREQ(set.name.c_str(), "Stereo");
    EXPECT_STREQ(set.channelText.c_str(), "L+R");
    EXPECT_EQ(set.getLowestDb(), -300.0);
    ASSERT_EQ(set.getBinCount(), 1025);
    EXPECT_EQ(set.getPacked().size(), 1538);
    for (std::int32_t i = 0; i < set.getBinCount(); ++i) ASSERT_EQ(set.getCode(i), 0) << "bin " << i;
}

TEST(CSpectrumData, RoundTripKeepsHeaderTextsAndLevelsWithinOneCodeStep) {
    CAudioVizDataSpectrum viz;
    viz.sampleRate = 96000.0;
    viz.fftSize = 8192;
    viz.mode = 1;
    viz.windowType = 3;
    viz.timeSpan = 1.5;
    const std::int32_t n = 4097;
    viz.setValueCount(n);
    for (std::int32_t i = 0; i < n; ++i) viz.getValues()[i] = std::pow(10.0, (-290.0 + 0.0731 * i) / 20.0);
    CSpectrumData set;
    set.fromVizSpectrum(viz, "Bus 2", "L+R+C", true);

    CSpectrumData back;
    ASSERT_EQ(back.loadFromMemory(bufferOf(saved(set))), nullptr);
    CAudioVizDataSpectrum out;
    CString name;
    CString channels;
    back.toVizSpectrum(out, name, channels);
    EXPECT_STREQ(name.c_str(), "Bus 2");
    EXPECT_STREQ(channels.c_str(), "L+R+C");
    EXPECT_EQ(out.sampleRate, 96000.0);
    EXPECT_EQ(out.fftSize, 8192);
    EXPECT_EQ(out.mode, 1);
    EXPECT_EQ(out.windowType, 3);
    EXPECT_EQ(out.timeSpan, 1.5);
    ASSERT_EQ(out.getValueCount(), n);
    for (std::int32_t i = 0; i < n; ++i) {
        ASSERT_EQ(back.getCode(i), set.getCode(i));
        ASSERT_NEAR(20.0 * std::log10(out.getValues()[i]), -290.0 + 0.0731 * i, 0.0782) << "bin " << i;
    }
}

TEST(CSpectrumData, OutOfRangeAndNonFiniteValuesTakeTheEndCodes) {
    struct Case {
        const char* label;
        double value;
        bool linear;
        std::int32_t code;
    };
    const Case cases[] = {
        {"linear 0", 0.0, true, 0},          {"linear negative", -1.0, true, 0},
        {"linear NaN", kNaN, true, 0},       {"linear +inf", kInf, true, 4095},
        {"linear 10 (20 dB)", 10.0, true, 4095}, {"dB 20", 20.0, false, 4095},
        {"dB 25", 25.0, false, 4095},        {"dB -300", -300.0, false, 0},
        {"dB -400", -400.0, false, 0},       {"dB NaN", kNaN, false, 0},
        {"dB -inf", -kInf, false, 0},        {"dB +inf", kInf, false, 4095},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CAudioVizDataSpectrum viz;
        viz.setValueCount(2);
        viz.getValues()[0] = c.value;
        viz.getValues()[1] = c.value;
        CSpectrumData set;
        set.fromVizSpectrum(viz, "", "", c.linear);
        EXPECT_EQ(set.getCode(0), c.code);
        EXPECT_EQ(set.getCode(1), c.code);
    }
}

TEST(CSpectrumData, DamagedRecordsFailAndLeaveTheSetAsItWas) {
    const Bytes good = header(1, "`Main").i32(3).bytes(kThreePacked).i32(2).f64(-300.0).f64(20.0).done();
    struct Case {
        const char* label;
        Bytes bytes;
    };
    std::vector<Case> cases = {
        {"bin count above 2^20", header(1, "`Main").i32((1 << 20) + 1).done()},
        {"negative bin count", header(1, "`Main").i32(-3).bytes(kThreePacked).i32(0).f64(-300.0).f64(20.0).done()},
        {"FFT size 0", header(1, "`Main", 48000.0, 0).i32(3).bytes(kThreePacked).i32(0).f64(-300.0).f64(20.0).done()},
        {"negative FFT size", header(1, "Old", 48000.0, -4096).i32(3).bytes(kThreePacked).done()},
        {"sample rate 0", header(1, "`Main", 0.0).i32(3).bytes(kThreePacked).i32(0).f64(-300.0).f64(20.0).done()},
        {"negative sample rate", header(1, "Old", -48000.0).i32(3).bytes(kThreePacked).done()},
        {"infinite sample rate", header(1, "`Main", kInf).i32(3).bytes(kThreePacked).i32(0).f64(-300.0).f64(20.0).done()},
        {"NaN sample rate", header(1, "`Main", kNaN).i32(3).bytes(kThreePacked).i32(0).f64(-300.0).f64(20.0).done()},
        {"infinite lowest level", header(1, "`Main").i32(3).bytes(kThreePacked).i32(0).f64(-kInf).f64(20.0).done()},
        {"infinite highest level", header(1, "`Main").i32(3).bytes(kThreePacked).i32(0).f64(-300.0).f64(kInf).done()},
        {"bin count beyond the bytes left", header(1, "`Main").i32(4).bytes(kThreePacked).i32(0).f64(0).done()},
        {"highest equals lowest", header(1, "`Main").i32(3).bytes(kThreePacked).i32(0).f64(-50.0).f64(-50.0).done()},
        {"highest below lowest", header(1, "`Main").i32(3).bytes(kThreePacked).i32(0).f64(20.0).f64(-300.0).done()},
        {"NaN level", header(1, "`Main").i32(3).bytes(kThreePacked).i32(0).f64(kNaN).f64(20.0).done()},
        {"string longer than the stream", CBlockBuilder().i32(1).f64(1).i32(1).i32(0).f64(0).i32(50).done()},
    };
    // Every cut of a good record ends early.
    for (std::size_t cut : {2u, 4u, 12u, 30u, 40u, 50u, 60u}) {
        if (cut < good.size()) cases.push_back({"cut", Bytes(good.begin(), good.begin() + static_cast<long>(cut))});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CSpectrumData set;
        ASSERT_EQ(set.loadFromMemory(bufferOf(good)), nullptr);
        CError* err = set.loadFromMemory(bufferOf(c.bytes));
        ASSERT_NE(err, nullptr);
        EXPECT_NE(CError::getText(err).find("CSpectrumData"), -1) << CError::getText(err).c_str();
        CError::destroy(err);
        EXPECT_EQ(saved(set), good);
    }
}

}  // namespace
}  // namespace qor
