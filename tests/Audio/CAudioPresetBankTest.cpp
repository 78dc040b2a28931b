/*
 * Exercises the bank record by building banks in memory, saving them to bytes, loading bytes back
 * and comparing names, blocks and error messages. Records are written by hand with the Bytes
 * builder, so a save and a load that are wrong in the same way can't hide each other. Loads run
 * through a plain memory reader, a reader that hides its size, and registered resources holding
 * compressed blocks tagged "abnk". takeMessage turns a result into text, and an empty text means
 * success. Tests that register a resource must do so before loading it by the same name.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "RecordTestSupport.h"

namespace qor {
namespace {

using rectest::ByteVec;
using rectest::Bytes;
using rectest::handMadeBlock;
using rectest::loadFrom;
using rectest::registerBytes;
using rectest::saved;
using rectest::str;
using rectest::takeMessage;

// Walks the list by index, so the result shows order as well as content and one comparison covers
// both.
std::vector<std::string> namesOf(const CAudioPresetBank& bank) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < bank.getCount(); ++i) names.push_back(str(bank.getPreset(i)->getName()));
    return names;
}

// The presets belong to the bank, and the pointer from addPreset is used just long enough to set
// the name. Equal names are allowed, which the resize test relies on for its filler presets.
CAudioPresetBank bankOf(const std::vector<const char*>& names) {
    CAudioPresetBank bank("bank");
    for (const char* name : names) bank.addPreset()->setName(name);
    return bank;
}

// The factory-bank shape: two presets with a few parameter blocks each.
const ByteVec& factoryRecord() {
    // A string is a 4-byte length and its characters, and a block is a 4-byte size and its bytes.
    // Each preset carries its own entry count before its name and block pairs.
    static const ByteVec record = Bytes()
                                      .str("Factory")
                                      .i32(2)
                                      .str("Comp:Gentle").i32(2).str("attack").block({1, 0, 0, 0}).str("ratio").block({2})
                                      .str("Comp:Hard").i32(1).str("ratio").block({8, 8});
    return record;
}

// "ratio" is set before "attack" here, yet the expected bytes hold "attack" first, so saving must
// order entries by name and not by insertion. Presets themselves keep the order in which they were
// added.
TEST(CAudioPresetBank, RecordMatchesHandWrittenBytes) {
    CAudioPresetBank bank("Factory");
    CAudioPreset* gentle = bank.addPreset();
    gentle->setName("Comp:Gentle");
    gentle->setEntry("ratio") = rectest::toBuffer({2});
    gentle->setEntry("attack") = rectest::toBuffer({1, 0, 0, 0});
    CAudioPreset* hard = bank.addPreset();
    hard->setName("Comp:Hard");
    hard->setEntry("ratio") = rectest::toBuffer({8, 8});
    EXPECT_EQ(saved(bank), factoryRecord());

    CAudioPresetBank back;
    ASSERT_EQ(takeMessage(loadFrom(back, factoryRecord())), "");
    EXPECT_EQ(str(back.getName()), "Factory");
    EXPECT_EQ(namesOf(back), (std::vector<std::string>{"Comp:Gentle", "Comp:Hard"}));
    EXPECT_EQ(rectest::toVec(*back.getPreset(1)->findEntry("ratio")), (ByteVec{8, 8}));
}

// Covers shrinking to nothing, growing and cutting down. With 20 held and 3 stored, the bank must
// end with exactly p0, p1 and p2, and no "old" name may survive in a reused preset.
TEST(CAudioPresetBank, LoadingResizesToTheStoredCount) {
    struct Case {
        const char* what;
        std::size_t held;
        std::int32_t stored;
    };
    const Case cases[] = {{"empty record into five", 5, 0}, {"three into five", 5, 3}, {"three into none", 0, 3},
                          {"three into twenty", 20, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioPresetBank bank = bankOf(std::vector<const char*>(c.held, "old"));
        Bytes record;
        record.str("new").i32(c.stored);
        for (std::int32_t i = 0; i < c.stored; ++i) record.str(rectest::text("p", i)).i32(0);
        ASSERT_EQ(takeMessage(loadFrom(bank, record)), "");
        EXPECT_EQ(bank.getCount(), c.stored);
        for (std::int32_t i = 0; i < c.stored; ++i) EXPECT_EQ(str(bank.getPreset(i)->getName()), rectest::text("p", i));
    }
}

// A preset takes at least 8 bytes: 4 for the length of an empty name and 4 for its entry count. A
// count of 2 therefore needs 16 bytes where 8 remain and is refused. Negative counts are errors
// here, whereas a preset record reads a negative entry count as empty.
TEST(CAudioPresetBank, PresetCountsAreBoundedBeforeTheListGrows) {
    struct Case {
        const char* what;
        std::int32_t count;
    };
    // One empty preset (8 bytes) follows the count.
    const Case cases[] = {{"negative", -1}, {"most negative", INT32_MIN}, {"two for one", 2}, {"huge", 0x7FFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioPresetBank bank = bankOf({"a", "b", "c"});
        EXPECT_EQ(takeMessage(loadFrom(bank, Bytes().str("x").i32(c.count).str("").i32(0))),
                  rectest::text("Invalid preset count ", c.count, " in bank record."));
        EXPECT_EQ(namesOf(bank), (std::vector<std::string>{"a", "b", "c"})) << "the presets were not touched";
    }
}

// The bank count of 1 is fine, so the refusal has to come from the preset inside, and its message
// must reach the caller of the bank's load. 268435456 entries at 8 bytes each come to 2^31, one
// more than a signed 32-bit size can hold.
TEST(CAudioPresetBank, NestedEntryCountsAreBoundedToo) {
    CAudioPresetBank bank;
    EXPECT_EQ(takeMessage(loadFrom(bank, Bytes().str("x").i32(1).str("p").i32(0x10000000))),
              "Invalid entry count 268435456 in preset record.");
}

// The count of 4 fits the bytes, so the bank goes from five presets to four before any is read.
// Dropping the last byte leaves the block of "e" with two of its three bytes, which makes the
// second preset fail after its name was already set.
TEST(CAudioPresetBank, FailedLoadKeepsThePresetsBeforeAndTheResize) {
    CAudioPresetBank bank = bankOf({"o0", "o1", "o2", "o3", "o4"});
    ByteVec record = Bytes().str("n").i32(4).str("first").i32(0).str("second").i32(1).str("e").block({1, 2, 3});
    record.pop_back();
    EXPECT_NE(takeMessage(loadFrom(bank, record)), "");
    ASSERT_EQ(bank.getCount(), 4);
    EXPECT_EQ(str(bank.getPreset(0)->getName()), "first");
    EXPECT_EQ(str(bank.getPreset(1)->getName()), "second");
    EXPECT_EQ(str(bank.getPreset(2)->getName()), "o2") << "presets after the failing one stay as they were";
}

// Without a size there is nothing to check the count against in advance, so the list has to grow
// while data arrives. 300 presets exceed the limit of 64 used below, which shows that a true large
// count still loads completely.
TEST(CAudioPresetBank, ReadsFromAStreamWithoutAKnownSize) {
    CAudioPresetBank big("big");
    for (int i = 0; i < 300; ++i) big.addPreset()->setName(CString(rectest::text("p", i).c_str()));
    rectest::UnsizedReader reader(saved(big));
    CAudioPresetBank back = bankOf({"x"});
    ASSERT_EQ(takeMessage(back.load(reader)), "");
    EXPECT_EQ(namesOf(back), namesOf(big));

    // A false count runs out of data instead of making all the presets first.
    rectest::UnsizedReader lying(Bytes().str("lie").i32(0x7FFFFFFF).str("one").i32(0));
    CAudioPresetBank victim;
    EXPECT_NE(takeMessage(victim.load(lying)), "");
    EXPECT_LE(victim.getCount(), 64);
}

// A case-sensitive order would put "ALPHA2" before "Alpha". Ignoring case, "alpha" is a prefix of
// "alpha2" and so comes first. The target's old presets are replaced and its name is taken from
// the source.
TEST(CAudioPresetBank, SortedCopyIgnoresCaseAndLeavesTheSourceAlone) {
    CAudioPresetBank bank = bankOf({"beta", "Alpha", "gamma", "ALPHA2", "b"});
    bank.setName("Source");
    bank.getPreset(0)->setEntry("e") = rectest::toBuffer({4});
    CAudioPresetBank sorted = bankOf({"old1", "old2"});
    bank.copySorted(sorted);
    EXPECT_EQ(str(sorted.getName()), "Source");
    EXPECT_EQ(namesOf(sorted), (std::vector<std::string>{"Alpha", "ALPHA2", "b", "beta", "gamma"}));
    EXPECT_EQ(namesOf(bank), (std::vector<std::string>{"beta", "Alpha", "gamma", "ALPHA2", "b"}));
    ASSERT_NE(sorted.getPreset(3)->findEntry("e"), nullptr);
    EXPECT_NE(sorted.getPreset(3), bank.getPreset(0)) << "deep copies";

    // Source and target are the same object here, so the sort must not clear the target before it
    // has taken what it needs from the source.
    bank.copySorted(bank);
    EXPECT_EQ(namesOf(bank), (std::vector<std::string>{"Alpha", "ALPHA2", "b", "beta", "gamma"}));
}

TEST(CAudioPresetBank, ListOperationsKeepOrderAndOwnership) {
    CAudioPresetBank bank;
    for (int i = 0; i < 20; ++i) bank.addPreset()->setName(CString(std::to_string(i).c_str()));
    bank.removePreset(0);
    // Indexes shift after each removal. With "0" gone, index 5 holds "6", so "7" moves into its
    // place. Index 99 is out of range and changes nothing, leaving 18 of 20.
    bank.removePreset(5);
    bank.removePreset(99);
    EXPECT_EQ(bank.getCount(), 18);
    EXPECT_EQ(str(bank.getPreset(0)->getName()), "1");
    EXPECT_EQ(str(bank.getPreset(5)->getName()), "7");
    CAudioPreset single("copy me");
    CAudioPreset* copy = bank.appendCopy(single);
    EXPECT_NE(copy, &single);
    EXPECT_EQ(str(bank.getPreset(18)->getName()), "copy me");
    // Shrinking drops presets from the end and keeps the first ones. A negative size acts like
    // zero, and asking an empty bank for a preset gives null.
    bank.resize(2);
    EXPECT_EQ(namesOf(bank), (std::vector<std::string>{"1", "2"}));
    bank.resize(-4);
    EXPECT_EQ(bank.getCount(), 0);
    EXPECT_EQ(bank.getPreset(0), nullptr);

    CAudioPresetBank other = bankOf({"x", "y"});
    CAudioPresetBank copyOfOther(other);
    other.getPreset(0)->setName("changed");
    EXPECT_EQ(namesOf(copyOfOther), (std::vector<std::string>{"x", "y"}));
}

TEST(CAudioPresetBank, LoadsTheBankFromAnEmbeddedResource) {
    registerBytes("BankTest/FactoryROM.cbf", handMadeBlock("abnk", factoryRecord()));
    CAudioPresetBank bank;
    ASSERT_EQ(takeMessage(bank.loadResource("BankTest/FactoryROM.cbf")), "");
    EXPECT_EQ(str(bank.getName()), "Factory");
    EXPECT_EQ(namesOf(bank), (std::vector<std::string>{"Comp:Gentle", "Comp:Hard"}));
    EXPECT_EQ(rectest::toVec(*bank.getPreset(0)->findEntry("attack")), (ByteVec{1, 0, 0, 0}));
}

// Block ids are compared as numbers: 1802396257 is "abnk" and 1936879713 is "aprs", each read with
// the low byte first. The mismatch must stop the load before the bank's own presets are touched.
TEST(CAudioPresetBank, APresetBlockIsNotABank) {
    registerBytes("BankTest/preset.cpf", handMadeBlock("aprs", Bytes().str("p").i32(0)));
    CAudioPresetBank bank = bankOf({"kept"});
    EXPECT_EQ(takeMessage(bank.loadResource("BankTest/preset.cpf")),
              "Invalid ID encountered when reading compressed data (expected 1802396257, read 1936879713).");
    EXPECT_EQ(namesOf(bank), std::vector<std::string>{"kept"});
}

// The fixed seed makes each run use the same banks. Sizes start at zero on purpose, so banks
// without presets, presets without entries and empty blocks can occur.
TEST(CAudioPresetBank, RandomBanksRoundTripThroughCompressedBlocks) {
    std::mt19937 rng(77);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        CAudioPresetBank bank(CString(rectest::text("bank ", round).c_str()));
        const int presets = static_cast<int>(rng() % 15);
        for (int p = 0; p < presets; ++p) {
            CAudioPreset* preset = bank.addPreset();
            preset->setName(CString(rectest::text("Cat:", rng()).c_str()));
            const int entries = static_cast<int>(rng() % 6);
            for (int e = 0; e < entries; ++e) {
                ByteVec block(rng() % 300);
                for (auto& b : block) b = static_cast<std::uint8_t>(rng());
                // Names come from 50 choices, so one can repeat within a preset. The later block
                // then replaces the earlier one, and the preset has fewer entries than the loop
                // count.
                preset->setEntry(CString(rectest::text("p", rng() % 50).c_str())) = rectest::toBuffer(block);
            }
        }
        const ByteVec record = saved(bank);
        CWriteSeqBuffer file;
        ASSERT_EQ(takeMessage(file.writeCompressedData(record.data(), static_cast<std::int32_t>(record.size()),
                                                       CAudioPresetBank::kBlockId)),
                  "");
        const ByteVec fileBytes = rectest::written(file);
        EXPECT_EQ(std::string(fileBytes.begin(), fileBytes.begin() + 4), "abnk");
        const std::string name = rectest::text("BankTest/random", round, ".cbf");
        registerBytes(name.c_str(), fileBytes);
        CAudioPresetBank back = bankOf({"will", "be", "replaced"});
        ASSERT_EQ(takeMessage(back.loadResource(CString(name.c_str()))), "");
        // Comparing saved bytes covers names, order and block contents at once, and also shows
        // that nothing of the three earlier presets remains.
        EXPECT_EQ(saved(back), record);
        EXPECT_EQ(back.getCount(), presets);
    }
}

}  // namespace
}  // namespace qor
