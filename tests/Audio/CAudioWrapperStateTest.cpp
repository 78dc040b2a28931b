/*
 * Checks the host state of CAudioWrapper: its byte layout, that reading it restores what was
 * written, that damaged input is refused with the old values kept, and the chunk form with its
 * optional prefix. `randomize` fills an instance from a seeded generator, writeHostState or
 * writeStateChunk turns it into bytes, and `snapshot` gives a picture of an instance that can be
 * compared before and after a read. Errors come back as CError pointers, null on success, and
 * takeMessage turns them into text that is empty when there was no error.
 */
#include "Audio/CAudioWrapper.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/WrapperTestSupport.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {
namespace {

using test::productDocument;
using ByteVec = std::vector<unsigned char>;

ByteVec bytesOf(CWriteSeqBuffer& out) {
    CByteBuffer buffer;
    out.moveToBuffer(buffer);
    return ByteVec(buffer.data(), buffer.data() + buffer.size());
}

// Little-endian: the bytes 10 02 00 00 in hex give 0x210 = 528. The top byte is cast before the
// shift because it would otherwise be promoted to a signed int, which a value of 0x80 or more
// shifted by 24 does not fit. The caller makes sure that four bytes are there.
std::uint32_t u32At(const ByteVec& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The storable parameters of the gain graph: numbers, then the two text ones.
const char* const kNumbers[] = {"plugin.modMain.gain", "plugin.modMain.bypass", "plugin.modMain.io-params.in-routing",
                                "plugin.modMain.io-params.grouping", "plugin.modMain.io-params.sidechain"};
// `randomize` and `snapshot` both walk these two lists. A parameter missing here is neither varied
// nor compared by them; only a comparison of the written bytes could show a difference in it.
const char* const kTexts[] = {"plugin.modMain.io-params.in-channel-names", "plugin.modMain.io-params.group-names"};

class CAudioWrapperStateTest : public test::CWrapperFixture {
protected:
    // A write error fails the test without ending it, and the caller still gets the bytes that
    // `out` holds.
    ByteVec writeState(test::CTestWrapper& c) {
        CWriteSeqBuffer out;
        CError* error = c.writeHostState(out);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        return bytesOf(out);
    }
    // The read's first error line ("" on success).
    std::string readState(test::CTestWrapper& c, const ByteVec& bytes) {
        CMemoryReader in(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        return test::takeMessage(c.readHostState(in));
    }
    // Every storable value of group 0, bit for bit, and the program's name.
    std::vector<std::string> snapshot(test::CTestWrapper& c) {
        std::vector<std::string> out;
        out.push_back(test::str(c.getParamRegistry()->getProgramName(0)));
        for (const char* name : kNumbers) {
            CAudioParam* p = c.getParamCollector()->getParam(CString(name));
            CAudioParamLock lock(p);
            const CAudioParamStorage& v = p->getValues();
            // Runs to the list's real length, so a list that came back too long or too short
            // changes the number of entries and fails the comparison.
            for (std::int32_t i = 0; i < v.getElementCount(0); ++i) {
                double x = v.getValue(0, i);
                std::uint64_t bits = 0;
                // The bit pattern is recorded and not the printed number, so 0.0 and -0.0 differ
                // and no digit is lost to rounding.
                std::memcpy(&bits, &x, sizeof bits);
                out.push_back(std::string(name) + "#" + std::to_string(i) + "=" + std::to_string(bits));
            }
        }
        for (const char* name : kTexts) {
            CAudioParam* p = c.getParamCollector()->getParam(CString(name));
            CAudioParamLock lock(p);
            for (std::int32_t i = 0; i < p->getValues().getElementCount(0); ++i) {
                out.push_back(std::string(name) + "#" + std::to_string(i) + "=" + test::str(p->getString(0, i)));
            }
        }
        return out;
    }
    // Random values within each parameter's range, random texts.
    void randomize(test::CTestWrapper& c, std::mt19937& random) {
        for (const char* name : kNumbers) {
            CAudioParam* p = c.getParamCollector()->getParam(CString(name));
            std::uniform_int_distribution<int> count(1, 8);
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            // Between 1 and 8 values, so a reader that is used again meets lists both longer and
            // shorter than the ones it holds.
            std::vector<double> values(static_cast<std::size_t>(count(random)));
            for (double& v : values) v = unit(random);
            CAudioParamChange change;
            change.count = static_cast<std::int32_t>(values.size());
            change.truncate = true;
            change.values = values.data();
            p->setValues(change, nullptr, nullptr);
        }
        // In ASCII this range also takes in the six characters between 'Z' and 'a', the backslash
        // among them, so the texts are not letters only.
        std::uniform_int_distribution<int> letter('A', 'z');
        std::string program = "P";
        for (int k = random() % 12; k > 0; --k) program.push_back(static_cast<char>(letter(random)));
        c.getParamRegistry()->renamePreset(0, CString(program.c_str()), nullptr);
        for (const char* name : kTexts) {
            CAudioParam* p = c.getParamCollector()->getParam(CString(name));
            for (std::int32_t i = 0; i < 8; ++i) {
                std::string t;
                // The length is 0 to 11, so empty texts occur as well.
                for (int k = random() % 12; k > 0; --k) t.push_back(static_cast<char>(letter(random)));
                p->setString(0, i, CString(t.c_str()), nullptr, nullptr, nullptr);
            }
        }
    }
    // A second instance apart from `core`, so values can get from the writer to the reader only
    // through the bytes. It needs both init and finishInit before use.
    std::unique_ptr<test::CTestWrapper> otherCore() {
        auto other = std::make_unique<test::CTestWrapper>();
        CError* error = other->init();
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        other->finishInit();
        return other;
    }
};

TEST_F(CAudioWrapperStateTest, StateIsOneZlibBlockOfTheRegistryStateBehindItsHead) {
    makeReadyCore(productDocument({}, test::gainGraph()));
    CWriteSeqBuffer recordOut;
    ASSERT_EQ(core->getParamRegistry()->writeState(recordOut), nullptr);
    const ByteVec record = bytesOf(recordOut);

    // Written by hand: ID, length, the framework's head check (Adler-32) of
    // the length's bytes, zlib level 5.
    ByteVec expected = {'a', 'p', 'r', 's'};
    // The length is that of the unpacked record, stored low byte first. The head takes 12 bytes in
    // all: ID at 0, length at 4, check at 8, and the zlib stream starts at 12.
    const auto length = static_cast<std::uint32_t>(record.size());
    const unsigned char lengthBytes[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                          static_cast<unsigned char>(length >> 16),
                                          static_cast<unsigned char>(length >> 24)};
    expected.insert(expected.end(), lengthBytes, lengthBytes + 4);
    // Adler-32 starts from 1 and covers only the four length bytes, neither the ID nor the packed
    // data. A length of 528 has the bytes 16, 2, 0, 0: the plain sum ends at 1 + 16 + 2 = 19, the
    // running sum at 17 + 19 + 19 + 19 = 74, so the check is 74 * 65536 + 19, stored as 13 00 4A
    // 00 in hex.
    const auto check = static_cast<std::uint32_t>(adler32(1L, lengthBytes, 4));
    for (int shift = 0; shift < 32; shift += 8) expected.push_back(static_cast<unsigned char>(check >> shift));
    // Goes into compress2 as the room available and comes back as the size used, so only that many
    // bytes of `packed` are appended below.
    uLongf packedSize = compressBound(static_cast<uLong>(record.size()));
    ByteVec packed(packedSize);
    ASSERT_EQ(compress2(packed.data(), &packedSize, record.data(), static_cast<uLong>(record.size()), 5), Z_OK);
    expected.insert(expected.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedSize));

    const ByteVec state = writeState(*core);
    EXPECT_EQ(state, expected);
    // Ends the test before the two header bytes are indexed if the state is too short to have
    // them.
    ASSERT_GT(state.size(), 13u);
    EXPECT_EQ(state[12], 0x78);
    EXPECT_EQ(state[13], 0x5E) << "zlib header of levels 2 to 5";
    EXPECT_EQ(u32At(state, 4), length);
}

TEST_F(CAudioWrapperStateTest, RandomStatesRoundTripBitForBit) {
    makeReadyCore(productDocument({}, test::gainGraph()));
    std::mt19937 random(2025);
    // The seed is fixed, so a failing round comes back on the next run; the environment variable
    // only adds more rounds.
    const int rounds = std::getenv("QOR_LONG_TESTS") ? 500 : 60;
    std::unique_ptr<test::CTestWrapper> reader;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        randomize(*core, random);
        const ByteVec state = writeState(*core);
        // A fresh instance every few rounds; the others read into a used one.
        if (round % 10 == 0) reader = otherCore();
        // Sixty rounds use six readers, made at rounds 0, 10, 20 and so on. In the other rounds
        // the reader still holds the previous state, which has to be replaced completely.
        ASSERT_EQ(readState(*reader, state), "");
        EXPECT_EQ(snapshot(*reader), snapshot(*core));
        // Writing the state again also covers what the snapshot does not list.
        EXPECT_EQ(writeState(*reader), state);
    }
}

TEST_F(CAudioWrapperStateTest, DamagedStatesAreRefusedAndChangeNothing) {
    makeReadyCore(productDocument({}, test::gainGraph()));
    std::mt19937 random(7);
    randomize(*core, random);
    const ByteVec good = writeState(*core);
    // Moves the core away from the state in `good`, so a refused read that had still applied part
    // of it would show as a change.
    randomize(*core, random);
    const std::vector<std::string> before = snapshot(*core);
    const ByteVec untouched = writeState(*core);

    struct Case {
        std::string name;
        ByteVec bytes;
    };
    std::vector<Case> cases;
    ByteVec bank = good;
    // Only the ID changes. The head check does not cover it, so the refusal has to come from the
    // ID itself.
    std::memcpy(bank.data(), "abnk", 4);
    cases.push_back({"a bank block", bank});
    ByteVec crc = good;
    crc[8] ^= 1;
    cases.push_back({"a wrong head check", crc});
    ByteVec longer = good;
    longer[4] += 1;
    cases.push_back({"a length the stream does not have", longer});
    ByteVec stream = good;
    // Flips one bit halfway through the state. The head check covers the length alone, so damage
    // to the packed data has to be noticed while unpacking.
    stream[good.size() / 2] ^= 0x40;
    cases.push_back({"a damaged stream", stream});
    // Takes each proper prefix of the state, from no bytes to all but the last, so the cuts fall
    // inside the ID, the length, the check and the zlib stream up to its end.
    for (std::size_t n = 0; n < good.size(); ++n) {
        cases.push_back(
            {"cut to " + std::to_string(n), ByteVec(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(readState(*core, c.bytes), "");
        // Compared after each case, so the trace names the input that changed something; the
        // written bytes are compared once at the end.
        EXPECT_EQ(snapshot(*core), before);
    }
    EXPECT_EQ(writeState(*core), untouched);
}

TEST_F(CAudioWrapperStateTest, ChunksCarryTheCurrentPresetOrTheBankBehindAnOptionalPrefix) {
    makeReadyCore(productDocument({}, test::gainGraph()));
    std::mt19937 random(11);
    randomize(*core, random);
    const std::vector<std::string> values = snapshot(*core);
    for (const bool preset : {true, false}) {
        for (const bool prefix : {false, true}) {
            SCOPED_TRACE(std::string(preset ? "preset" : "bank") + (prefix ? " with prefix" : ""));
            CByteBuffer chunk;
            CError* error = core->writeStateChunk(chunk, preset, prefix);
            ASSERT_EQ(error, nullptr) << test::takeMessage(error);
            const ByteVec bytes(chunk.data(), chunk.data() + chunk.size());
            // The prefix is 16 zero bytes, so the block's ID is at 16 with it and at 0 without. In
            // the second case the comparison of the prefix is between two empty vectors.
            const std::size_t at = prefix ? 16 : 0;
            ASSERT_GT(bytes.size(), at + 4);
            EXPECT_EQ(ByteVec(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at)), ByteVec(at, 0));
            EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                      preset ? "aprs" : "abnk");
            // A new instance for each of the four forms, so the values found in it can only come
            // from this chunk.
            auto other = otherCore();
            error = other->readStateChunk(bytes.data(), static_cast<std::int32_t>(bytes.size()), preset, prefix);
            ASSERT_EQ(error, nullptr) << test::takeMessage(error);
            EXPECT_EQ(snapshot(*other), values);
            // The other form's ID is refused.
            EXPECT_NE(test::takeMessage(
                          other->readStateChunk(bytes.data(), static_cast<std::int32_t>(bytes.size()), !preset, prefix)),
                      "");
        }
    }
}

TEST_F(CAudioWrapperStateTest, APrefixWithNothingBehindItIsAReadError) {
    makeReadyCore(productDocument({}, test::gainGraph()));
    const std::vector<std::string> before = snapshot(*core);
    const ByteVec zeros(16, 0);
    // Sizes 0 and 1 do not even fill the prefix, and 16 is the prefix alone. The three get the
    // same message, and none may change a value.
    for (std::int32_t size : {0, 1, 16}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(test::takeMessage(core->readStateChunk(zeros.data(), size, true, true)),
                  "The state chunk holds no block after its prefix.");
    }
    EXPECT_EQ(snapshot(*core), before);
}

}  // namespace
}  // namespace qor
