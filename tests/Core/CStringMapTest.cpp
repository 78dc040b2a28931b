/*
 * Tests an ordered map with string keys that may be stored with 8-bit or 32-bit characters and
 * looked up by string or by plain text. The rule behind most cases is that width and form of a key
 * never matter: the same characters must lead to the same node and the same place in the order.
 * Structural checks go through checkInvariants, which gives null when the tree is in order and a
 * text otherwise. The last test drives the map with random operations next to a std::map and
 * compares the two.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Core/CStringMap.h"

namespace qor {
namespace {

// Gives the same characters in 32-bit storage, so that equal keys of different width can be set
// against each other.
CString wideCopy(const char* text) {
    CString s(text);
    s.widen(s.length());
    return s;
}

// Narrows each character to one byte, so the result is faithful only for characters up to 255. It
// reads both widths through the index operator.
std::string ascii(const CString& s) {
    std::string out;
    for (std::int32_t i = 0; i < s.length(); ++i) out += static_cast<char>(s[i]);
    return out;
}

std::vector<std::string> keysInOrder(const CStringMap& map) {
    std::vector<std::string> keys;
    for (const auto& node : map) keys.push_back(ascii(node.key));
    return keys;
}

// One key in both widths, looked up in every form: a single node.
TEST(CStringMap, KeysMatchAcrossWidthsAndText) {
    struct Case {
        const char* name;
        bool storeWide;
    };
    const Case cases[] = {
        {"gain", false},
        {"gain", true},
        {"", false},
        {"", true},
        {"a name well past the inline room of a string", false},
        {"a name well past the inline room of a string", true},
        {"\xE9t\xE9", true},  // bytes above 127 meet their 32-bit code points
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.storeWide ? " (32-bit)" : " (8-bit)"));
        CStringMap map;
        // The neighbours make the search pass other nodes. "gaim" and "gainz" lie directly around
        // "gain", so a comparison that stops too early or ignores length would end at the wrong
        // one.
        for (const char* other : {"aaa", "gaim", "gainz", "zz", "\xE9"}) map.findOrInsert(other)->value = "other";
        const std::int32_t before = map.count();

        CStringMap::Node* stored = map.findOrInsert(c.storeWide ? wideCopy(c.name) : CString(c.name));
        stored->value = "mine";
        ASSERT_EQ(map.count(), before + 1);
        // With a null expectation, ASSERT_STREQ passes only if the other pointer is null too. On
        // failure it prints the text that names the problem.
        ASSERT_STREQ(map.checkInvariants(), nullptr);

        EXPECT_EQ(map.find(c.name), stored);
        EXPECT_EQ(map.find(CString(c.name)), stored);
        EXPECT_EQ(map.find(wideCopy(c.name)), stored);
        // Starts as true so that the call has to set it to false for a key that exists already.
        bool inserted = true;
        EXPECT_EQ(map.findOrInsert(c.name, &inserted), stored);
        EXPECT_FALSE(inserted);
        EXPECT_EQ(map.findOrInsert(wideCopy(c.name)), stored);
        EXPECT_EQ(map.count(), before + 1);
        EXPECT_TRUE(stored->value.equals("mine"));
    }
}

// The text comparison must order exactly like CString::compare, or a walk
// by text would take a different branch than one by string.
TEST(CStringMap, TextOrderAgreesWithStringCompare) {
    // The set covers the empty text, prefixes, letter case and bytes from 0x80 up. Compared as
    // signed characters, "\x80" would be -128 and sort before "a"; it has to sort after it as 128.
    const char* texts[] = {"", "a", "ab", "abc", "abd", "b", "B", "\x7F", "\x80", "\xE9", "\xFF", "a\xE9", "abcdefghijklmnopqrstuvwxyz0123"};
    using Order = COrderedKeyOrder<CString>;
    // Comparison results are only defined by their sign here, so 1 and 25 count as the same
    // answer.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const char* a : texts) {
        for (const char* b : texts) {
            SCOPED_TRACE(std::string("'") + a + "' vs '" + b + "'");
            const int expected = sign(CString(a).compare(CString(b)));
            EXPECT_EQ(sign(Order::compare(CString(a), b)), expected);
            EXPECT_EQ(sign(Order::compare(wideCopy(a), b)), expected);
        }
    }
}

TEST(CStringMap, WideKeysOutsideEightBitsSortAfterAllNarrowOnes) {
    CStringMap map;
    CString euro;
    // 0x20AC is 8364 and does not fit in eight bits, so this key is wide by necessity. It has to
    // sort after "\xFF", which is 255, the highest 8-bit character.
    euro.appendCodePoint(0x20AC);
    map.findOrInsert(euro);
    map.findOrInsert("\xFF");
    map.findOrInsert("z");
    ASSERT_STREQ(map.checkInvariants(), nullptr);
    EXPECT_TRUE(map.first()->key.equals("z"));
    EXPECT_EQ(map.last()->key[0], 0x20AC);
    EXPECT_EQ(map.find(euro), map.last());
    // The text form treats each byte as one character, so these are the three characters 0xE2,
    // 0x82 and 0xAC and not the single one stored.
    EXPECT_EQ(map.find("\xE2\x82\xAC"), nullptr) << "UTF-8 bytes are not the code point";
}

TEST(CStringMap, NewValuesAreEmptyStrings) {
    CStringMap map;
    CStringMap::Node* node = map.findOrInsert("plugin-uuid");
    EXPECT_TRUE(node->value.isEmpty());
    EXPECT_FALSE(node->value.isWide());
    EXPECT_TRUE(node->key.equals("plugin-uuid"));
    EXPECT_FALSE(node->key.isWide()) << "a key made from text is 8-bit";
}

TEST(CStringMap, EraseByTextAndByString) {
    CStringMap map;
    // "app-vendor" is a prefix of "app-vendor-url", so erasing the shorter key must leave the
    // longer one. The second erase of the same name reports false, as nothing is left to remove.
    for (const char* name : {"app-name", "app-vendor", "app-version", "app-vendor-url"}) map.findOrInsert(name);
    EXPECT_TRUE(map.erase("app-vendor"));
    EXPECT_FALSE(map.erase("app-vendor"));
    EXPECT_TRUE(map.erase(wideCopy("app-name")));
    EXPECT_FALSE(map.erase(CString("missing")));
    EXPECT_EQ(keysInOrder(map), (std::vector<std::string>{"app-vendor-url", "app-version"}));
    EXPECT_STREQ(map.checkInvariants(), nullptr);
}

// Long keys and values live in pool blocks: the copy must own its own.
TEST(CStringMap, DeepCopySharesNoNodeOrStringStorage) {
    CStringMap source;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "a fairly long attribute name number " + std::to_string(i);
        const std::string value = "and a value that is also too long to stay inline " + std::to_string(i * 3);
        source.findOrInsert(name.c_str())->value = value.c_str();
    }
    source.findOrInsert("short")->value = "v";

    CStringMap copy(source);
    ASSERT_EQ(copy.count(), source.count());
    ASSERT_STREQ(copy.checkInvariants(), nullptr);
    // Gathers the addresses of the nodes and of their key and value characters. If any address in
    // the copy is found here, the two maps share storage.
    std::set<const void*> sourceStorage;
    for (const auto& node : source) {
        sourceStorage.insert(&node);
        sourceStorage.insert(node.key.data());
        sourceStorage.insert(node.value.data());
    }
    const CStringMap::Node* a = source.first();
    const CStringMap::Node* b = copy.first();
    // Both maps are walked in step. The loop ends with the shorter one, so the two null checks
    // after it show that neither has entries left over.
    for (; a && b; a = CStringMap::next(a), b = CStringMap::next(b)) {
        EXPECT_EQ(a->key.compare(b->key), 0);
        EXPECT_EQ(a->value.compare(b->value), 0);
        EXPECT_EQ(sourceStorage.count(b), 0u);
        EXPECT_EQ(sourceStorage.count(b->key.data()), 0u);
        EXPECT_EQ(sourceStorage.count(b->value.data()), 0u);
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);

    // Changes the copy in both ways, a value and a removed node, and then looks for side effects
    // in the source.
    copy.find("short")->value = "changed";
    copy.erase("a fairly long attribute name number 7");
    EXPECT_TRUE(source.find("short")->value.equals("v"));
    EXPECT_NE(source.find("a fairly long attribute name number 7"), nullptr);

    CStringMap assigned;
    // This entry has to vanish, as assignment replaces the contents and does not merge them.
    assigned.findOrInsert("stale");
    assigned = source;
    EXPECT_EQ(assigned.count(), source.count());
    EXPECT_EQ(assigned.find("stale"), nullptr);
}

TEST(CStringMap, SetsAndNumberValuesFindByText) {
    CStringSet names;
    // "a" is given twice but counted once, which leaves 3 keys.
    for (const char* name : {"b", "a", "c", "a"}) names.findOrInsert(name);
    EXPECT_EQ(names.count(), 3);
    EXPECT_TRUE(names.contains(CString("a")));
    EXPECT_NE(names.find("c"), nullptr);
    EXPECT_EQ(names.find("d"), nullptr);
    EXPECT_TRUE(names.first()->key.equals("a"));

    COrderedMap<CString, std::int32_t> numbers;
    numbers.findOrInsert("element-size")->value = 16;
    numbers.findOrInsert("element-count")->value = 4;
    EXPECT_EQ(numbers.find("element-size")->value, 16);
    EXPECT_EQ(numbers.findOrInsert(wideCopy("element-count"))->value, 4);
    // A new number value starts at 0, not with leftover memory, so callers may rely on it after an
    // insert.
    EXPECT_EQ(numbers.findOrInsert("fresh")->value, 0);
}

// Seeded random operations against std::map, with every key used in either
// width and by text at random: the widths must never split one key in two.
TEST(CStringMap, RandomOperationsAgreeWithStdMap) {
    // Fixed seeds give the same run each time, so a failure can be repeated; the trace names the
    // seed.
    for (unsigned seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // Names have at most 4 letters out of 4, which makes only 341 different short ones. Over
        // 3000 steps the same names come up often, so that inserting, erasing and finding meet
        // existing keys as well as absent ones.
        std::uniform_int_distribution<int> lengthOf(0, 4), letterOf(0, 3), opOf(0, 9), formOf(0, 2);
        auto randomName = [&] {
            std::string name;
            for (int n = lengthOf(rng); n > 0; --n) name += static_cast<char>('a' + letterOf(rng));
            if (letterOf(rng) == 0) name += std::string(30, 'x');  // some keys leave the inline room
            return name;
        };
        CStringMap map;
        std::map<std::string, std::string> reference;
        for (int step = 0; step < 3000; ++step) {
            const std::string name = randomName();
            // 0 uses an 8-bit string, 1 a wide one and 2 the plain text, in which case `key` is
            // built but not used.
            const int form = formOf(rng);
            const CString key = form == 0 ? CString(name.c_str()) : wideCopy(name.c_str());
            const int op = opOf(rng);
            // Of ten values, five insert, three erase and two only look up, so the map tends to
            // fill while removals still happen often.
            if (op < 5) {
                bool inserted = false;
                CStringMap::Node* node = form == 2 ? map.findOrInsert(name.c_str(), &inserted) : map.findOrInsert(key, &inserted);
                // This has to be checked before the reference is updated below, since the
                // assignment there creates the entry.
                ASSERT_EQ(inserted, reference.count(name) == 0);
                if (!inserted) {
                    ASSERT_EQ(ascii(node->value), reference[name]);
                }
                const std::string value = std::to_string(step);
                node->value = value.c_str();
                reference[name] = value;
            } else if (op < 8) {
                const bool erased = form == 2 ? map.erase(name.c_str()) : map.erase(key);
                ASSERT_EQ(erased, reference.erase(name) == 1);
            } else {
                // std::as_const selects the lookup on a const map, which the other branches do not
                // use.
                const CStringMap::Node* node = form == 2 ? std::as_const(map).find(name.c_str()) : std::as_const(map).find(key);
                ASSERT_EQ(node != nullptr, reference.count(name) == 1);
            }
            ASSERT_EQ(map.count(), static_cast<std::int32_t>(reference.size()));
        }
        ASSERT_STREQ(map.checkInvariants(), nullptr);
        // std::map yields its entries sorted, so comparing the sequences checks the order as well
        // as the contents. The names are lower-case ASCII, for which both orders agree.
        std::vector<std::pair<std::string, std::string>> got, want(reference.begin(), reference.end());
        for (const auto& node : map) got.emplace_back(ascii(node.key), ascii(node.value));
        EXPECT_EQ(got, want);
    }
}

}  // namespace
}  // namespace qor
