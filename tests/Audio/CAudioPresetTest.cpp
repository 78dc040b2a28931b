/*
 * Checks presets as named sets of byte blocks: their record layout, their loading from memory and
 * from compressed "aprs" resources, their copying and the splitting of their names. Expected
 * records are built by hand or taken from an earlier save, then compared byte for byte. Much of
 * the work compares two ways of loading, one that decodes entries at once and one that defers it,
 * which must give the same results. The random test fills presets with real parameter storage
 * records and reads them back through the storage class. An empty text from takeMessage means
 * success.
 */
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPreset.h"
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

// Follows the container's own iteration order, so tests can check the sorting of entries as well
// as their presence.
std::vector<std::string> namesOf(const CAudioPreset& preset) {
    std::vector<std::string> names;
    for (const auto& entry : preset.getEntries()) names.push_back(str(entry.key));
    return names;
}

// A parameter data block as parameters write it: the definition's full
// name, then a storage record of random values in a random layout.
ByteVec randomParamBlock(std::mt19937& rng, const std::string& defName) {
    // Kind selects what a value means: 0 for plain numbers, 1 for strings and 2 for raw bytes. It
    // is also passed on as the data type of the layout and of each change.
    std::uniform_int_distribution<int> pick(0, 99);
    const int kind = pick(rng) % 3;
    CAudioParamStorage s;
    // Numeric layouts get 1 to 3 values per element, while strings and raw blocks stay at one.
    s.setLayout(kind == 0 ? 1 + pick(rng) % 3 : 1, kind, false, false);
    const int groups = pick(rng) % 4;
    // The items are shared by all groups. For strings and raw bytes, the number in the value list
    // is what adding the item returned, so the change needs both the list and this object.
    CAudioParamData items;
    for (int g = 0; g < groups; ++g) {
        const int n = pick(rng) % 5;
        std::vector<double> values;
        // A group of n elements needs n times the element size in values. With n = 4 and size 3
        // that is 12 numbers, and n = 0 gives an empty group.
        for (int i = 0; i < n * s.getElementSize(); ++i) {
            if (kind == 0) {
                values.push_back(std::uniform_real_distribution<double>(-1e6, 1e6)(rng));
            } else if (kind == 1) {
                values.push_back(items.addString(CString(std::to_string(rng()).c_str())));
            } else {
                CByteBuffer bytes;
                bytes.alloc(pick(rng) % 100);
                for (int b = 0; b < bytes.size(); ++b) bytes.data()[b] = static_cast<unsigned char>(rng());
                values.push_back(items.addRaw(bytes));
            }
        }
        CAudioParamChange c;
        c.group = g;
        c.count = n;
        c.truncate = true;
        c.elementSize = s.getElementSize();
        c.dataType = kind;
        c.values = values.data();
        c.data = &items;
        s.applyChange(c);
    }
    CWriteSeqBuffer out;
    // EXPECT is used because the ASSERT macros return without a value, which doesn't compile in a
    // function that returns bytes.
    EXPECT_EQ(takeMessage(out.writeString(CString(defName.c_str()))), "");
    EXPECT_EQ(takeMessage(s.save(out, -1)), "");
    return rectest::written(out);
}

// The ids are numbers whose lowest byte is the first character: 0x73727061 is stored as 61 70 72
// 73, which reads "aprs". Changing a constant would make existing blocks unreadable, so both
// values are pinned here.
TEST(CAudioPreset, BlockIdsAreTheCharactersInReadingOrder) {
    EXPECT_EQ(CAudioPreset::kPresetBlockId, 0x73727061u);
    EXPECT_EQ(CAudioPreset::kBankBlockId, 0x6B6E6261u);
    CAudioPreset preset("Cat:Name");
    CWriteSeqBuffer record;
    ASSERT_EQ(takeMessage(preset.save(record)), "");
    CByteBuffer bytes;
    record.moveToBuffer(bytes);
    CWriteSeqBuffer file;
    ASSERT_EQ(takeMessage(file.writeCompressedData(bytes, CAudioPreset::kPresetBlockId)), "");
    const ByteVec written = rectest::written(file);
    ASSERT_GE(written.size(), 12u);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "aprs");
}

// Entries are added as b, A, a and must be saved as A, a, b. That is plain byte order (0x41, 0x61,
// 0x62), so names differing in case are separate entries. Loading must also drop the "stale" entry
// that was there before.
TEST(CAudioPreset, RecordMatchesHandWrittenBytesWithEntriesInNameOrder) {
    CAudioPreset preset("Factory:Warm");
    preset.setEntry("b") = rectest::toBuffer({0xBB});
    preset.setEntry("A") = rectest::toBuffer({0xAA, 0x01});
    preset.setEntry("a") = rectest::toBuffer({});
    const ByteVec expected = Bytes()
                                 .str("Factory:Warm")
                                 .i32(3)
                                 .str("A").block({0xAA, 0x01})
                                 .str("a").block({})
                                 .str("b").block({0xBB});
    EXPECT_EQ(saved(preset), expected);

    CAudioPreset back;
    back.setEntry("stale") = rectest::toBuffer({1});
    ASSERT_EQ(takeMessage(loadFrom(back, expected)), "");
    EXPECT_EQ(str(back.getName()), "Factory:Warm");
    EXPECT_EQ(namesOf(back), (std::vector<std::string>{"A", "a", "b"}));
    ASSERT_NE(back.findEntry("A"), nullptr);
    EXPECT_EQ(rectest::toVec(*back.findEntry("A")), (ByteVec{0xAA, 0x01}));
}

// The stored count of 2 is a number of entries to read, not a promise of how many remain. Both are
// read, and the second replaces the first.
TEST(CAudioPreset, ANameThatComesTwiceKeepsTheLaterBlock) {
    CAudioPreset preset;
    const ByteVec bytes = Bytes().str("p").i32(2).str("x").block({1}).str("x").block({2, 2});
    ASSERT_EQ(takeMessage(loadFrom(preset, bytes)), "");
    EXPECT_EQ(preset.getEntryCount(), 1);
    EXPECT_EQ(rectest::toVec(*preset.findEntry("x")), (ByteVec{2, 2}));
}

// The entry after the count has an empty name and an empty block, 4 bytes of length each. A count
// of 2 needs at least 16 bytes and is refused with 8 left. For zero and negative counts the 8
// bytes stay unread, which is no error. The name is read before the count, so it changes even when
// the count is refused.
TEST(CAudioPreset, EntryCountsAreBoundedByTheRemainingBytes) {
    struct Case {
        const char* what;
        std::int32_t count;
        std::string message;
    };
    // One real entry (8 bytes at least) follows the count.
    const Case cases[] = {
        {"zero", 0, ""},
        {"negative reads as empty", -1, ""},
        {"most negative reads as empty", INT32_MIN, ""},
        {"more than the bytes hold", 2, "Invalid entry count 2 in preset record."},
        {"huge", 0x7FFFFFFF, "Invalid entry count 2147483647 in preset record."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioPreset preset;
        preset.setEntry("old") = rectest::toBuffer({1});
        EXPECT_EQ(takeMessage(loadFrom(preset, Bytes().str("name").i32(c.count).str("").block({}))), c.message);
        EXPECT_EQ(preset.getEntryCount(), 0) << "entries are dropped before reading";
        EXPECT_EQ(str(preset.getName()), "name");
    }
}

// Three entries need at least 24 bytes and 26 remain after the count, so the count passes. "one"
// takes 12 bytes, then "two" claims a block of 4 bytes where 3 are left. The failure thus comes in
// the middle of the entries and must not undo the first.
TEST(CAudioPreset, FailedLoadKeepsWhatWasReadBefore) {
    CAudioPreset preset;
    ByteVec bytes = Bytes().str("half").i32(3).str("one").block({1}).str("two").block({2, 2, 2, 2});
    bytes.pop_back();
    EXPECT_NE(takeMessage(loadFrom(preset, bytes)), "");
    EXPECT_EQ(str(preset.getName()), "half");
    ASSERT_NE(preset.findEntry("one"), nullptr);
    EXPECT_EQ(rectest::toVec(*preset.findEntry("one")), ByteVec{1});
}

// Name, entries with their bytes, and what the preset saves.
struct Seen {
    std::string name;
    std::int32_t count = 0;
    ByteVec saved;
    std::vector<std::pair<std::string, ByteVec>> entries;
    // Comparing all members lets a single EXPECT_EQ check everything a caller can observe.
    bool operator==(const Seen&) const = default;
};

// The order of calls matters: walking the entries first could decode a deferred preset, and the
// count and save of the undecoded form would go untested.
Seen seen(const CAudioPreset& preset) {
    Seen s;
    s.name = str(preset.getName());
    // Count and bytes first: a deferred preset answers them undecoded.
    s.count = preset.getEntryCount();
    s.saved = saved(preset);
    for (const auto& entry : preset.getEntries()) s.entries.emplace_back(str(entry.key), rectest::toVec(entry.value));
    return s;
}

// Each record is loaded once decoded and once deferred, and the messages and visible state must
// match, including the partial state left by damaged records. Deferring must not postpone an error
// until the entries are first used.
TEST(CAudioPreset, DeferredEntriesReadLikeDecodedOnes) {
    struct Case {
        const char* what;
        ByteVec record;
        bool storedAsSaved;  // the record is byte for byte what save writes
    };
    // The explicit length of 3 keeps the 0 byte and the "b" after it, since a plain literal would
    // end at the 0.
    const std::string nul("a\0b", 3);
    // Sizes are chosen with the 8 following bytes in mind. A count of 3 needs 24 bytes, but the
    // one entry and the extra data give 18. The overlong name has all of its 61441 characters
    // present, so it tests the length itself and not a lack of data. Unsorted or repeated names
    // load but save differently, hence the false flag.
    const Case cases[] = {
        {"stored order", Bytes().str("p").i32(3).str("A").block({1}).str("a").block({}).str("b").block({2, 3}), true},
        {"a prefix first", Bytes().str("p").i32(2).str("a").block({1}).str("ab").block({2}), true},
        {"an empty name first", Bytes().str("").i32(2).str("").block({7}).str("x").block({}), true},
        {"no entries", Bytes().str("p").i32(0), true},
        {"a negative count", Bytes().str("p").i32(-3), false},
        {"out of order", Bytes().str("p").i32(2).str("b").block({1}).str("a").block({2}), false},
        {"a longer name first", Bytes().str("p").i32(2).str("ab").block({1}).str("a").block({2}), false},
        {"a name twice", Bytes().str("p").i32(2).str("x").block({1}).str("x").block({2, 2}), false},
        {"a UTF-8 name", Bytes().str("p").i32(2).str("a").block({1}).str("\xC3\xA9").block({2}), true},
        {"a name that is no UTF-8", Bytes().str("p").i32(1).str("\xFF").block({1}), false},
        {"a name with a 0 byte", Bytes().str("p").i32(1).str(nul).block({1}), false},
        {"a count above the bytes", Bytes().str("p").i32(3).str("a").block({1}), false},
        {"a block past the end", Bytes().str("p").i32(1).str("a").i32(40).raw({1, 2}), false},
        {"a negative block size", Bytes().str("p").i32(1).str("a").i32(-1), false},
        {"a name past the end", Bytes().str("p").i32(1).i32(40).raw({'a', 0, 0, 0, 0, 0, 0, 0}), false},
        {"a name too long", Bytes().str("p").i32(1).i32(61441).raw(ByteVec(61445, 'a')), false},
        {"the second entry damaged", Bytes().str("p").i32(2).str("a").block({1}).str("b").i32(50).raw({1, 2, 3}), false},
    };
    // The record is followed by more data: both readings stop at its end.
    const ByteVec next = Bytes().str("next");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteVec bytes = c.record;
        bytes.insert(bytes.end(), next.begin(), next.end());
        // Loaded first in the same mode, so the second load has to replace existing entries,
        // decoded or deferred, and "stale" would show up in the comparison if it survived.
        const ByteVec before = Bytes().str("old").i32(1).str("stale").block({1});
        std::string messages[2];
        std::int32_t positions[2];
        Seen results[2];
        // Index 0 is the decoded load and serves as the reference for index 1, the deferred one.
        for (int defer = 0; defer < 2; ++defer) {
            CAudioPreset preset;
            CMemoryReader old(before.data(), static_cast<std::int32_t>(before.size()));
            ASSERT_EQ(takeMessage(preset.load(old, defer == 1)), "");
            CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
            messages[defer] = takeMessage(preset.load(reader, defer == 1));
            positions[defer] = reader.position();
            results[defer] = seen(preset);
        }
        EXPECT_EQ(messages[1], messages[0]);
        EXPECT_EQ(results[1], results[0]);
        // After a failure the two ways may stop at different places, so positions are compared for
        // successful loads.
        if (messages[0].empty()) {
            EXPECT_EQ(positions[1], positions[0]);
        }
        // For records already in saved form, the deferred preset must also give back the exact
        // bytes, without the data that follows the record.
        if (c.storedAsSaved) {
            EXPECT_EQ(messages[1], "");
            EXPECT_EQ(results[1].saved, c.record);
        }
    }
}

// Applies the same change to a decoded and a deferred preset and expects equal results, so a
// change must act on the deferred entries and not on an empty set.
TEST(CAudioPreset, DeferredEntriesCanBeChangedAndCopied) {
    const ByteVec record = Bytes().str("p").i32(3).str("a").block({1}).str("b").block({2}).str("c").block({3});
    struct Case {
        const char* what;
        void (*change)(CAudioPreset&);
    };
    // The lambdas capture nothing, which lets them convert to the plain function pointer in Case.
    // Adding "aa" checks insertion between stored names, and the last case edits the container
    // directly without going through setEntry or removeEntry.
    const Case cases[] = {
        {"replace a block", [](CAudioPreset& p) { p.setEntry("b") = rectest::toBuffer({9, 9}); }},
        {"add an entry", [](CAudioPreset& p) { p.setEntry("aa") = rectest::toBuffer({4}); }},
        {"remove an entry", [](CAudioPreset& p) { EXPECT_TRUE(p.removeEntry("a")); }},
        {"clear", [](CAudioPreset& p) { p.clearEntries(); }},
        {"take a decoded preset", [](CAudioPreset& p) { p = CAudioPreset("other"); }},
        {"change through the map", [](CAudioPreset& p) { p.getEntries().erase(CString("c")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioPreset decoded;
        CAudioPreset deferred;
        CMemoryReader first(record.data(), static_cast<std::int32_t>(record.size()));
        CMemoryReader second(record.data(), static_cast<std::int32_t>(record.size()));
        ASSERT_EQ(takeMessage(decoded.load(first, false)), "");
        ASSERT_EQ(takeMessage(deferred.load(second, true)), "");
        // Both copies are made while the source is still deferred and before it changes. They must
        // keep a, b and c whatever happens to the source, and the assigned one must lose "zz".
        const CAudioPreset copy(deferred);
        CAudioPreset assigned("x");
        assigned.setEntry("zz") = rectest::toBuffer({0});
        assigned = deferred;
        c.change(decoded);
        c.change(deferred);
        EXPECT_EQ(seen(deferred), seen(decoded));
        EXPECT_EQ(saved(copy), record) << "a copy keeps the entries it was made with";
        EXPECT_EQ(saved(assigned), record) << "an assigned preset drops its own entries";
    }
}

TEST(CAudioPreset, LoadsAHandMadeCompressedResource) {
    const ByteVec record = Bytes().str("Cat:Bright").i32(1).str("gain").block({9, 8, 7});
    registerBytes("PresetTest/bright.cpf", handMadeBlock("aprs", record));
    CAudioPreset preset;
    ASSERT_EQ(takeMessage(preset.loadResource("PresetTest/bright.cpf")), "");
    EXPECT_EQ(str(preset.getName()), "Cat:Bright");
    EXPECT_EQ(rectest::toVec(*preset.findEntry("gain")), (ByteVec{9, 8, 7}));
}

// The reverse of the bank test: the expected id is "aprs" and the one read is "abnk". The id is
// checked before the record is read, so name and entries stay as they were, unlike a failure
// inside a record.
TEST(CAudioPreset, ABankBlockIsRefusedAndLeavesThePresetUnchanged) {
    const ByteVec record = Bytes().str("bank").i32(0);
    registerBytes("PresetTest/a-bank.cbf", handMadeBlock("abnk", record));
    CAudioPreset preset("Kept");
    preset.setEntry("e") = rectest::toBuffer({5});
    const std::string message = takeMessage(preset.loadResource("PresetTest/a-bank.cbf"));
    EXPECT_EQ(message, "Invalid ID encountered when reading compressed data (expected 1936879713, read 1802396257).");
    EXPECT_EQ(str(preset.getName()), "Kept");
    EXPECT_EQ(preset.getEntryCount(), 1);
}

// The wording of the message is left open, and just the fact that one is returned is checked.
TEST(CAudioPreset, MissingResourceFails) {
    CAudioPreset preset;
    EXPECT_NE(takeMessage(preset.loadResource("PresetTest/no such resource.cpf")), "");
}

// The path is parameter block, preset record, compressed block, resource and back. The fixed seed
// repeats the same presets in each run.
TEST(CAudioPreset, RandomParameterSetsRoundTripThroughCompressedBlocks) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        CAudioPreset preset(CString(rectest::text("Cat:Random ", round).c_str()));
        const int params = static_cast<int>(rng() % 12);
        for (int p = 0; p < params; ++p) {
            // A number drawn twice gives the same name and replaces the earlier block, so the
            // entry count can be lower than params. The definition name is built from this key,
            // which lets the loop below check that each block came back under its own name.
            const std::string name = rectest::text("param", rng() % 1000);
            preset.setEntry(CString(name.c_str())) = rectest::toBuffer(randomParamBlock(rng, rectest::text("shared::def.", name)));
        }
        CWriteSeqBuffer record;
        ASSERT_EQ(takeMessage(preset.save(record)), "");
        CByteBuffer recordBytes;
        record.moveToBuffer(recordBytes);
        CWriteSeqBuffer file;
        ASSERT_EQ(takeMessage(file.writeCompressedData(recordBytes, CAudioPreset::kPresetBlockId)), "");
        const std::string name = rectest::text("PresetTest/random", round, ".cpf");
        registerBytes(name.c_str(), rectest::written(file));

        CAudioPreset back;
        ASSERT_EQ(takeMessage(back.loadResource(CString(name.c_str()))), "");
        EXPECT_EQ(saved(back), rectest::toVec(recordBytes));
        ASSERT_EQ(back.getEntryCount(), preset.getEntryCount());
        // The entries are still readable parameter blocks.
        for (const auto& entry : back.getEntries()) {
            CMemoryReader reader(entry.value.data(), entry.value.size());
            CString defName;
            ASSERT_EQ(takeMessage(reader.readString(defName)), "");
            EXPECT_EQ(str(defName), rectest::text("shared::def.", str(entry.key)));
            // Skips the 4-byte length and the characters of the definition name to reach the
            // storage record. The element size is at offset 4 and the data type at offset 8.
            const unsigned char* head = entry.value.data() + 4 + defName.length();
            std::int32_t esize;
            std::int32_t dtype;
            // The name length shifts the record to any address, so the numbers are copied out
            // instead of being read through an int pointer that might be misaligned.
            std::memcpy(&esize, head + 4, 4);
            std::memcpy(&dtype, head + 8, 4);
            CAudioParamStorage s;
            // The storage must have the block's own layout before it loads. The reader already
            // stands behind the name, at the start of the storage record.
            s.setLayout(esize, dtype, false, false);
            ASSERT_EQ(takeMessage(s.load(reader)), "");
            // Ending exactly at the block's size shows that no bytes were lost or added on the
            // way.
            EXPECT_EQ(reader.position(), entry.value.size());
        }
    }
}

// setEntry returns the block itself, so writing one byte changes "a" in place. If the copy shared
// that memory, it would read 9, 2 instead of 1, 2.
TEST(CAudioPreset, CopiesAreDeep) {
    CAudioPreset a("x");
    a.setEntry("e") = rectest::toBuffer({1, 2});
    CAudioPreset b(a);
    a.setEntry("e").data()[0] = 9;
    a.setName("changed");
    EXPECT_EQ(str(b.getName()), "x");
    EXPECT_EQ(rectest::toVec(*b.findEntry("e")), (ByteVec{1, 2}));
}

// Everything after the first colon is the name, so "a:b:c" gives "a" and "b:c". Without a colon
// the category is empty and the whole text is the name, while "x:" gives a category and an empty
// name.
TEST(CAudioPreset, SplitsNamesAtTheFirstColon) {
    struct Case {
        const char* full;
        const char* category;
        const char* name;
    };
    const Case cases[] = {{"Comp:Soft", "Comp", "Soft"}, {"NoCategory", "", "NoCategory"}, {"a:b:c", "a", "b:c"},
                          {":x", "", "x"},                {"x:", "x", ""},                 {"", "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        CString category;
        CString name;
        CAudioPreset::splitName(c.full, category, name);
        EXPECT_EQ(str(category), c.category);
        EXPECT_EQ(str(name), c.name);
    }
    // The source and the name output are the same string here. Both parts must be taken from the
    // full text before it is overwritten, or the category would be cut from "place".
    CString same("in:place");
    CString category;
    CAudioPreset::splitName(same, category, same);
    EXPECT_EQ(str(category), "in");
    EXPECT_EQ(str(same), "place");
}

}  // namespace
}  // namespace qor
