/*
 * Tests the ordered map and set by building trees in several key orders, then erasing, copying,
 * moving and comparing them with expected contents. Small generators supply the key sequences, two
 * walkers flatten a map into a vector, and checkInvariants() judges the structure: null means
 * sound, otherwise it returns a message. Shuffles take fixed seeds, so a failure repeats with the
 * same standard library. Several tests hold raw node pointers across changes, because keeping
 * other nodes in place is part of the behaviour they pin.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "Core/COrderedMap.h"

namespace qor {
namespace {

using IntMap = COrderedMap<std::int32_t, std::int32_t>;

// Shortest and longest root-to-missing-child path, in nodes.
void pathLengths(const COrderedMapNodeBase* node, int depth, int& shortest, int& longest) {
    // A missing child ends a path, and depth is then the number of nodes above it: a lone root
    // gives 1 and 1, an empty tree 0 and 0. The caller must start shortest high and longest low.
    if (!node) {
        shortest = std::min(shortest, depth);
        longest = std::max(longest, depth);
        return;
    }
    pathLengths(node->left, depth + 1, shortest, longest);
    pathLengths(node->right, depth + 1, shortest, longest);
}

template <class Map>
std::vector<std::int32_t> keysInOrder(const Map& map) {
    std::vector<std::int32_t> keys;
    for (const auto& node : map) keys.push_back(node.key);
    return keys;
}

template <class Map>
std::vector<std::int32_t> keysInReverse(const Map& map) {
    std::vector<std::int32_t> keys;
    // Steps back from last() with prev() until it returns null, so the backward walk is tested
    // apart from the iterator used in keysInOrder.
    for (auto* node = map.last(); node; node = Map::prev(node)) keys.push_back(node->key);
    return keys;
}

// Both ends are included: range(1, 3) gives 1, 2, 3. A `to` below from - 1 would turn into a huge
// unsigned size.
std::vector<std::int32_t> range(std::int32_t from, std::int32_t to) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(to - from + 1));
    std::iota(v.begin(), v.end(), from);
    return v;
}

// Takes the vector by value, so the caller's sequence stays as it was.
std::vector<std::int32_t> shuffled(std::vector<std::int32_t> v, unsigned seed) {
    std::mt19937 rng(seed);
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

// 1, n, 2, n-1, ...: alternates between the two ends of the range.
std::vector<std::int32_t> zigzag(std::int32_t n) {
    std::vector<std::int32_t> v;
    // When n is odd the two ends meet on the middle key, which must go in once: n = 3 gives 1, 3,
    // 2 and n = 4 gives 1, 4, 2, 3.
    for (std::int32_t lo = 1, hi = n; lo <= hi; ++lo, --hi) {
        v.push_back(lo);
        if (lo != hi) v.push_back(hi);
    }
    return v;
}

struct Order {
    const char* name;
    std::vector<std::int32_t> keys;
};

// Each order is a permutation of 1 to 1000; the count and the sorted result checked by the caller
// depend on that.
std::vector<Order> insertionOrders() {
    std::vector<std::int32_t> down = range(1, 1000);
    std::reverse(down.begin(), down.end());
    return {{"increasing", range(1, 1000)},
            {"decreasing", down},
            {"zigzag", zigzag(1000)},
            {"random", shuffled(range(1, 1000), 7)}};
}

TEST(COrderedMap, InsertsInAnyOrderKeepTheTreeBalancedAndSorted) {
    for (const Order& order : insertionOrders()) {
        SCOPED_TRACE(order.name);
        IntMap map;
        for (std::int32_t key : order.keys) {
            bool inserted = false;
            map.findOrInsert(key, &inserted)->value = -key;
            ASSERT_TRUE(inserted);
            ASSERT_STREQ(map.checkInvariants(), nullptr) << "after inserting " << key;
        }
        int shortest = INT_MAX, longest = 0;
        pathLengths(map.root(), 0, shortest, longest);
        // Paths with equal numbers of black nodes and no two reds in a row can differ at most by a
        // factor of two, so this measures balance without relying on checkInvariants().
        EXPECT_LE(longest, 2 * shortest);
        EXPECT_EQ(map.count(), 1000);
        EXPECT_EQ(keysInOrder(map), range(1, 1000));
        std::vector<std::int32_t> down = range(1, 1000);
        std::reverse(down.begin(), down.end());
        EXPECT_EQ(keysInReverse(map), down);
        for (const auto& node : map) ASSERT_EQ(node.value, -node.key);
    }
}

TEST(COrderedMap, FindOrInsertOfAnExistingKeyReturnsItsNode) {
    IntMap map;
    for (std::int32_t key : shuffled(range(1, 50), 3)) map.findOrInsert(key)->value = key * 10;
    for (std::int32_t key : {1, 25, 50}) {
        SCOPED_TRACE(key);
        IntMap::Node* found = map.find(key);
        ASSERT_NE(found, nullptr);
        // Starts as true so that the false expected below can only come from the call writing it.
        bool inserted = true;
        EXPECT_EQ(map.findOrInsert(key, &inserted), found);
        EXPECT_FALSE(inserted);
        EXPECT_EQ(found->value, key * 10);
        EXPECT_EQ(map.count(), 50);
    }
    EXPECT_EQ(map.find(0), nullptr);
    EXPECT_EQ(map.find(51), nullptr);
    EXPECT_EQ(map.count(), 50) << "find must not insert";
}

TEST(COrderedMap, NewValuesStartValueInitialised) {
    COrderedMap<std::int32_t, double> numbers;
    COrderedMap<std::int32_t, int*> pointers;
    COrderedMap<std::int32_t, COrderedMap<std::int32_t, std::int32_t>> nested;
    // The values are read before anything is assigned: a new node must already hold 0.0, null or
    // an empty nested map.
    for (std::int32_t key = 0; key < 40; ++key) {
        EXPECT_EQ(numbers.findOrInsert(key)->value, 0.0);
        EXPECT_EQ(pointers.findOrInsert(key)->value, nullptr);
        EXPECT_TRUE(nested.findOrInsert(key)->value.isEmpty());
    }
}

TEST(COrderedMap, KeysOrderSignedNumbersAndPointerAddressesUnsigned) {
    COrderedSet<std::int32_t> ints;
    // INT_MIN and INT_MAX in one set catch a comparison done by subtraction, since INT_MIN - 1
    // overflows.
    for (std::int32_t key : {0, INT_MAX, -1, INT_MIN, 1}) ints.findOrInsert(key);
    EXPECT_EQ(keysInOrder(ints), (std::vector<std::int32_t>{INT_MIN, -1, 0, 1, INT_MAX}));

    COrderedSet<std::int64_t> wide;
    for (std::int64_t key : {INT64_MAX, std::int64_t{-3}, INT64_MIN}) wide.findOrInsert(key);
    EXPECT_EQ(wide.first()->key, INT64_MIN);
    EXPECT_EQ(wide.last()->key, INT64_MAX);

    // Addresses with the top bit set sort after every lower one.
    auto* low = reinterpret_cast<const void*>(std::uintptr_t{0x1000});
    auto* mid = reinterpret_cast<const void*>(std::uintptr_t{0x7FFF0000});
    // Read as a signed number this address would be -4096 and sort first, giving 3, 1, 2 in the
    // walk below. The addresses serve as keys and are not dereferenced here.
    auto* high = reinterpret_cast<const void*>(~std::uintptr_t{0xFFF});
    COrderedMap<const void*, std::int32_t> byAddress;
    byAddress.findOrInsert(high)->value = 3;
    byAddress.findOrInsert(low)->value = 1;
    byAddress.findOrInsert(mid)->value = 2;
    std::vector<std::int32_t> values;
    for (const auto& node : byAddress) values.push_back(node.value);
    EXPECT_EQ(values, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(byAddress.find(high)->value, 3);
}

// Every node that has two children, removed from a fresh tree: all other
// nodes keep their addresses, keys and values, and stay findable.
TEST(COrderedMap, RemovingANodeWithTwoChildrenKeepsOtherNodePointersValid) {
    constexpr std::int32_t kCount = 63;
    // If the right child of the doomed node has no left child, it is itself the next key in order;
    // otherwise that next node lies deeper on its left side. The two cases need different
    // relinking, so each is counted.
    int successorWasRightChild = 0, successorWasDeeper = 0;
    for (std::int32_t victim = 1; victim <= kCount; ++victim) {
        IntMap map;
        std::vector<IntMap::Node*> nodes(kCount + 1);
        // The same seed on each pass rebuilds the same tree shape, so the loop over victims
        // reaches each node of that shape that has two children.
        for (std::int32_t key : shuffled(range(1, kCount), 11)) {
            nodes[static_cast<std::size_t>(key)] = map.findOrInsert(key);
            nodes[static_cast<std::size_t>(key)]->value = key * 7;
        }
        IntMap::Node* doomed = nodes[static_cast<std::size_t>(victim)];
        if (!doomed->left || !doomed->right) continue;
        SCOPED_TRACE(victim);
        (doomed->right->left ? successorWasDeeper : successorWasRightChild)++;

        EXPECT_TRUE(map.erase(victim));
        ASSERT_STREQ(map.checkInvariants(), nullptr);
        EXPECT_EQ(map.count(), kCount - 1);
        EXPECT_EQ(map.find(victim), nullptr);
        for (std::int32_t key = 1; key <= kCount; ++key) {
            if (key == victim) continue;
            // This pointer was taken before the erase. It stays right only if erase relinks the
            // successor node; copying the successor's key and value into the doomed node would
            // leave a stale pointer here.
            IntMap::Node* held = nodes[static_cast<std::size_t>(key)];
            ASSERT_EQ(held->key, key);
            ASSERT_EQ(held->value, key * 7);
            ASSERT_EQ(map.find(key), held);
        }
    }
    // Both shapes of the successor exchange were exercised.
    EXPECT_GT(successorWasRightChild, 0);
    EXPECT_GT(successorWasDeeper, 0);
}

TEST(COrderedMap, RemovingEveryNodeInAnyOrderEmptiesTheMap) {
    std::vector<std::int32_t> down = range(1, 300);
    std::reverse(down.begin(), down.end());
    const std::vector<Order> removals = {{"increasing", range(1, 300)},
                                         {"decreasing", down},
                                         {"zigzag", zigzag(300)},
                                         {"random a", shuffled(range(1, 300), 1)},
                                         {"random b", shuffled(range(1, 300), 2)}};
    for (const Order& order : removals) {
        SCOPED_TRACE(order.name);
        IntMap map;
        // The tree is built alike for each case, so only the removal order differs.
        for (std::int32_t key : shuffled(range(1, 300), 5)) map.findOrInsert(key);
        std::int32_t left = 300;
        for (std::int32_t key : order.keys) {
            ASSERT_TRUE(map.erase(key));
            // The assertion evaluates its arguments once, so left drops by exactly one per removed
            // key.
            ASSERT_EQ(map.count(), --left);
            ASSERT_STREQ(map.checkInvariants(), nullptr) << "after removing " << key;
        }
        EXPECT_EQ(map.root(), nullptr);
        EXPECT_EQ(map.count(), 0);
        EXPECT_TRUE(map.isEmpty());
        EXPECT_EQ(map.first(), nullptr);
    }
}

TEST(COrderedMap, RemovingTheRootRepeatedlyEmptiesTheMap) {
    IntMap map;
    for (std::int32_t key = 1; key <= 200; ++key) map.findOrInsert(key);
    // The root is fetched anew on each pass, since the erased node is gone and rebalancing decides
    // which node takes its place.
    while (IntMap::Node* root = map.root()) {
        map.erase(root);
        ASSERT_STREQ(map.checkInvariants(), nullptr);
    }
    EXPECT_EQ(map.count(), 0);
}

TEST(COrderedMap, EraseOfAMissingKeyChangesNothing) {
    IntMap map;
    EXPECT_FALSE(map.erase(5));
    for (std::int32_t key = 1; key <= 10; ++key) map.findOrInsert(key);
    // 0 and 11 lie just outside the stored keys, so the searches run off the left and right edges
    // of the tree.
    EXPECT_FALSE(map.erase(0));
    EXPECT_FALSE(map.erase(11));
    EXPECT_EQ(map.count(), 10);
    EXPECT_EQ(keysInOrder(map), range(1, 10));
}

TEST(COrderedMap, AWalkMayEraseTheNodeItStandsOn) {
    IntMap map;
    for (std::int32_t key = 1; key <= 100; ++key) map.findOrInsert(key);
    for (IntMap::Node* node = map.first(); node;) {
        // The next node must be found before the erase, as the current node cannot be read
        // afterwards. It stays usable because erasing one node does not move the others.
        IntMap::Node* following = IntMap::next(node);
        if (node->key % 3 != 0) map.erase(node);
        node = following;
    }
    std::vector<std::int32_t> expected;
    for (std::int32_t key = 3; key <= 100; key += 3) expected.push_back(key);
    EXPECT_EQ(keysInOrder(map), expected);
    EXPECT_STREQ(map.checkInvariants(), nullptr);
}

// Counts live instances so that copies and destruction are seen one by one.
struct Tracked {
    static inline int live = 0;
    std::int32_t payload = 0;
    Tracked() { ++live; }
    // Declaring the copy constructor suppresses the implicit move constructor, so a move would
    // count as a copy too. Assignment creates no instance and leaves live unchanged.
    Tracked(const Tracked& other) : payload(other.payload) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
};

TEST(COrderedMap, DestructionAndErasureDestroyEveryValueOnce) {
    Tracked::live = 0;
    {
        COrderedMap<std::int32_t, Tracked> map;
        for (std::int32_t key = 0; key < 500; ++key) map.findOrInsert(key)->value.payload = key;
        EXPECT_EQ(Tracked::live, 500);
        // Erases the 250 even keys. A leaked value would leave live above 250, a double
        // destruction below it.
        for (std::int32_t key = 0; key < 500; key += 2) map.erase(key);
        EXPECT_EQ(Tracked::live, 250);
        // The copy adds its own 250 values to the 250 in map, hence 500; destroying it must take
        // away exactly those.
        COrderedMap<std::int32_t, Tracked> copy(map);
        EXPECT_EQ(Tracked::live, 500);
        copy.destroy();
        EXPECT_EQ(Tracked::live, 250);
        EXPECT_TRUE(copy.isEmpty());
        copy.findOrInsert(1);  // usable again after destroy
        EXPECT_EQ(Tracked::live, 251);
    }
    // Leaving the scope destroyed the 250 values of map and the single one put into copy after
    // destroy().
    EXPECT_EQ(Tracked::live, 0);
}

// Same shape and colours, equal contents, no shared node, independent later.
TEST(COrderedMap, DeepCopyMatchesTheSourceAndSharesNoNode) {
    using Nested = COrderedMap<std::int32_t, COrderedMap<std::int32_t, std::int32_t>>;
    Nested source;
    for (std::int32_t key : shuffled(range(1, 120), 9)) {
        auto& inner = source.findOrInsert(key)->value;
        // An inner map gets key % 7 entries, so multiples of 7 keep an empty one and copying empty
        // inner maps is covered as well.
        for (std::int32_t k = 0; k < key % 7; ++k) inner.findOrInsert(k)->value = key * 100 + k;
    }
    Nested copy(source);
    ASSERT_STREQ(copy.checkInvariants(), nullptr);
    ASSERT_EQ(copy.count(), source.count());

    std::set<const void*> sourceNodes;
    for (const auto& node : source) {
        sourceNodes.insert(&node);
        for (const auto& inner : node.value) sourceNodes.insert(&inner);
    }
    const Nested::Node* a = source.first();
    const Nested::Node* b = copy.first();
    // The two walks run in step and stop when either ends; the null checks after the loop show
    // that they ended together.
    for (; a && b; a = Nested::next(a), b = Nested::next(b)) {
        EXPECT_EQ(a->key, b->key);
        EXPECT_EQ(a->red, b->red);
        EXPECT_EQ(a->left == nullptr, b->left == nullptr);
        EXPECT_EQ(a->right == nullptr, b->right == nullptr);
        EXPECT_EQ(sourceNodes.count(b), 0u);
        ASSERT_EQ(a->value.count(), b->value.count());
        ASSERT_STREQ(b->value.checkInvariants(), nullptr);
        for (const auto& inner : b->value) {
            EXPECT_EQ(sourceNodes.count(&inner), 0u);
            EXPECT_EQ(inner.value, a->value.find(inner.key)->value);
        }
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);

    // Inner key 0 under key 6 held 6 * 100 + 0 = 600 in both maps. Changing it and erasing key 7
    // in the copy must not reach the source.
    copy.find(6)->value.findOrInsert(0)->value = -1;
    copy.erase(7);
    EXPECT_EQ(source.find(6)->value.find(0)->value, 600);
    EXPECT_NE(source.find(7), nullptr);
    EXPECT_EQ(source.count(), 120);
}

TEST(COrderedMap, AssignmentAndMoveTransferContents) {
    IntMap a, b;
    for (std::int32_t key = 1; key <= 20; ++key) a.findOrInsert(key)->value = key;
    // b starts with other keys, so the assignment has to replace its contents; merging would leave
    // 100 to 105 behind.
    for (std::int32_t key = 100; key <= 105; ++key) b.findOrInsert(key);

    b = a;
    EXPECT_EQ(keysInOrder(b), range(1, 20));
    EXPECT_NE(b.root(), a.root());
    // Through the reference, both sides of the assignment are the same object. Clearing the target
    // before copying would lose the keys.
    IntMap& alias = b;
    b = alias;  // self-assignment keeps the contents
    EXPECT_EQ(keysInOrder(b), range(1, 20));

    IntMap::Node* held = a.find(10);
    IntMap moved(std::move(a));
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(moved.find(10), held) << "moving keeps the nodes";
    // The nodes change owner a second time and replace the 20 that b held, yet key 10 still sits
    // at the address taken from a.
    b = std::move(moved);
    EXPECT_EQ(b.find(10), held);
    EXPECT_EQ(b.count(), 20);
    a.findOrInsert(1);  // a moved-from map is an ordinary empty map
    EXPECT_EQ(a.count(), 1);
}

// Seeded random operations against std::map as the reference.
TEST(COrderedMap, RandomOperationsAgreeWithStdMap) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // With 401 possible keys and 4000 steps, keys repeat often, so both hits and misses occur
        // for the operations.
        std::uniform_int_distribution<std::int32_t> keyOf(-200, 200);
        std::uniform_int_distribution<int> opOf(0, 9);
        IntMap map;
        std::map<std::int32_t, std::int32_t> reference;
        for (int step = 0; step < 4000; ++step) {
            const std::int32_t key = keyOf(rng);
            const int op = opOf(rng);
            // Half of the draws insert or update, three in ten erase by key, one in ten erases
            // through a found node, and one in ten only looks up through the const overload.
            if (op < 5) {
                bool inserted = false;
                IntMap::Node* node = map.findOrInsert(key, &inserted);
                // The reference must be asked before it is updated below, or a new key would
                // already count as present.
                ASSERT_EQ(inserted, reference.count(key) == 0);
                if (!inserted) {
                    ASSERT_EQ(node->value, reference[key]);
                }
                node->value = step;
                reference[key] = step;
            } else if (op < 8) {
                ASSERT_EQ(map.erase(key), reference.erase(key) == 1);
            } else if (op < 9) {
                IntMap::Node* node = map.find(key);
                ASSERT_EQ(node != nullptr, reference.count(key) == 1);
                if (node) {
                    map.erase(node);
                    reference.erase(key);
                }
            } else {
                const IntMap::Node* node = std::as_const(map).find(key);
                auto it = reference.find(key);
                ASSERT_EQ(node != nullptr, it != reference.end());
                if (node) {
                    ASSERT_EQ(node->value, it->second);
                }
            }
            ASSERT_EQ(map.count(), static_cast<std::int32_t>(reference.size()));
            if (step % 100 == 0) {
                ASSERT_STREQ(map.checkInvariants(), nullptr) << "step " << step;
            }
        }
        ASSERT_STREQ(map.checkInvariants(), nullptr);
        // std::map iterates in ascending key order, so equal vectors prove the order of the walk
        // as well as the contents.
        std::vector<std::pair<std::int32_t, std::int32_t>> got, want(reference.begin(), reference.end());
        for (const auto& node : map) got.emplace_back(node.key, node.value);
        EXPECT_EQ(got, want);
    }
}

TEST(COrderedMap, CheckInvariantsReportsBrokenTrees) {
    IntMap map;
    for (std::int32_t key = 1; key <= 7; ++key) map.findOrInsert(key);
    ASSERT_STREQ(map.checkInvariants(), nullptr);

    IntMap::Node* root = map.root();
    // Each kind of damage is undone before the next, so a message can be tied to one cause and the
    // map is whole again when destroyed.
    root->red = 1;
    EXPECT_STREQ(map.checkInvariants(), "red root");
    root->red = 0;

    std::swap(root->key, map.first()->key);
    EXPECT_STREQ(map.checkInvariants(), "keys out of order");
    std::swap(root->key, map.first()->key);

    IntMap::Node* leaf = map.first();
    // Recolouring one node below the root changes the black count of the paths through it, so some
    // rule must break. The test asks for a message without pinning its wording.
    leaf->red = !leaf->red;
    EXPECT_NE(map.checkInvariants(), nullptr);
    leaf->red = !leaf->red;
    EXPECT_STREQ(map.checkInvariants(), nullptr);
}

}  // namespace
}  // namespace qor
