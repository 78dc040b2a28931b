#include "UI/CPresetBankList.h"

#include <string>

#include <gtest/gtest.h>

#include "Audio/CAudioPresetBank.h"
#include "Audio/RecordTestSupport.h"
#include "Core/CByteBuffer.h"
#include "UI/PresetTestSupport.h"

namespace qor {
namespace {

rectest::ByteVec savedList(const CPresetBankList& list) {
    CByteBuffer bytes;
    EXPECT_EQ(rectest::takeMessage(list.save(bytes)), "");
    return rectest::toVec(bytes);
}

TEST(CPresetBankList, AStoredListSavesBackUnchangedAndItsPresetsStayUsable) {
    const CByteBuffer stored =
        test::bankListBytes({{"A", {"Corvel:a", "Corvel:b!"}}, {"Empty", {}}, {"C", {"Corvel:c"}}});
    CPresetBankList list;
    ASSERT_EQ(rectest::takeMessage(list.load(stored)), "");
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(savedList(list), rectest::toVec(stored));

    CAudioPreset* preset = list.get(0)->getPreset(1);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->getEntryCount(), 2);
    ASSERT_NE(preset->findEntry("sidechain"), nullptr);
    EXPECT_EQ(rectest::toVec(*preset->findEntry("sidechain")),
              rectest::toVec(test::floatEntry("audio.sidechain", 1.0)));
    // A changed preset saves its change; the others keep their bytes.
    preset->setEntry("sidechain") = test::floatEntry("audio.sidechain", 0.0);
    CPresetBankList expected;
    ASSERT_EQ(rectest::takeMessage(expected.load(stored)), "");
    expected.get(0)->getPreset(1)->setEntry("sidechain") = test::floatEntry("audio.sidechain", 0.0);
    EXPECT_EQ(savedList(list), savedList(expected));
    EXPECT_NE(savedList(list), rectest::toVec(stored));
}

TEST(CPresetBankList, DamageInsideAPresetsEntriesKeepsTheBanks) {
    // One bank, one preset, two entries; offsets of the fields a case damages.
    const rectest::ByteVec whole = rectest::Bytes()
                              .i32(1)
                              .str("B")
                              .i32(1)
                              .str("p")
                              .i32(2)
                              .str("a")
                              .block({1, 2})
                              .str("b")
                              .block({3});
    constexpr std::size_t kFirstNameLength = 4 + 5 + 4 + 5 + 4;
    constexpr std::size_t kFirstBlockSize = kFirstNameLength + 5;
    struct Case {
        const char* what;
        std::size_t at;
        std::int32_t value;
        std::size_t cut;
    };
    const Case cases[] = {
        {"the last block cut short", 0, 0, 1},
        {"a block past the end", kFirstBlockSize, 1000, 0},
        {"a negative block size", kFirstBlockSize, -2, 0},
        {"a name past the end", kFirstNameLength, 1000, 0},
        {"a negative name length", kFirstNameLength, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rectest::ByteVec bytes = whole;
        if (c.cut == 0) {
            for (int i = 0; i < 4; ++i) bytes[c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        }
        bytes.resize(bytes.size() - c.cut);
        CPresetBankList list;
        ASSERT_EQ(rectest::takeMessage(list.load(test::bankListBytes({{"kept", {"Corvel:old"}}}))), "");
        const rectest::ByteVec before = savedList(list);
        EXPECT_NE(rectest::takeMessage(list.load(rectest::toBuffer(bytes))), "");
        EXPECT_EQ(savedList(list), before);
    }
}

}  // namespace
}  // namespace qor
