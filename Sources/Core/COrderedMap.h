#pragma once
// The framework's associative container: a red-black tree of pool-allocated
// nodes ordered by key. Attribute maps, string maps, id registries, listener
// maps and sets are all instances of it. Not synchronised: the owner
// serialises access. The map owns its nodes and their keys and values.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "Core/CQorMemAllocator.h"
#include "Core/CString.h"

namespace qor {

// Links and colour of a node; each map's node type adds its key and value.
struct COrderedMapNodeBase {
    COrderedMapNodeBase* left = nullptr;    // smaller keys
    COrderedMapNodeBase* right = nullptr;   // larger keys
    COrderedMapNodeBase* parent = nullptr;  // null at the root
    std::int32_t red = 0;                   // 1 red, 0 black
};

template <class K, class V>
struct COrderedMapNode : COrderedMapNodeBase {
    K key;
    V value;

    template <class Q>
    explicit COrderedMapNode(const Q& k) : key(k), value() {}
    COrderedMapNode(const COrderedMapNode& other) : COrderedMapNodeBase(), key(other.key), value(other.value) {}
};

// A set's node: the key alone.
template <class K>
struct COrderedMapNode<K, void> : COrderedMapNodeBase {
    K key;

    template <class Q>
    explicit COrderedMapNode(const Q& k) : key(k) {}
    COrderedMapNode(const COrderedMapNode& other) : COrderedMapNodeBase(), key(other.key) {}
};

// Key order: compare(a, b) is negative, 0 or positive. Numbers compare by
// value (signed types signed; floating-point keys must not be NaN), pointers
// by their unsigned addresses. Key types without an order here do not
// compile as map keys.
template <class K>
struct COrderedKeyOrder;

template <class K>
    requires(std::is_arithmetic_v<K> || std::is_enum_v<K>)
struct COrderedKeyOrder<K> {
    static int compare(K a, K b) noexcept { return a < b ? -1 : (b < a ? 1 : 0); }
};

template <class T>
struct COrderedKeyOrder<T*> {
    static int compare(const T* a, const T* b) noexcept {
        const auto x = reinterpret_cast<std::uintptr_t>(a);
        const auto y = reinterpret_cast<std::uintptr_t>(b);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
};

// Strings in CString::compare order; 8-bit text is compared in place (no
// temporary string), with the same result as against a string made from it.
template <>
struct COrderedKeyOrder<CString> {
    static int compare(const CString& a, const CString& b) { return a.compare(b); }
    static int compare(const CString& key, const char* text);
};

// The key-independent half of every map: the record (root, count) and the
// unlinking, rebalancing and walking routines that all instances share.
class COrderedMapBase {
public:
    std::int32_t count() const { return mCount; }
    bool isEmpty() const { return mRoot == nullptr; }

    // Unlinks `node` and restores the invariants; the node itself (with its
    // key and value) is left to the caller. A node with two children trades
    // places with its successor, so no key or value ever moves between nodes.
    static void removeNode(COrderedMapNodeBase** root, COrderedMapNodeBase* node);
    // `node` is a red leaf just linked below `parent`.
    static void rebalanceAfterInsert(COrderedMapBase& map, COrderedMapNodeBase* node, COrderedMapNodeBase* parent);
    // `node` stands for a position whose paths lost one black node.
    static void rebalanceAfterRemove(COrderedMapNodeBase** root, COrderedMapNodeBase* node);
    static void rotateLeft(COrderedMapNodeBase** root, COrderedMapNodeBase* node);
    static void rotateRight(COrderedMapNodeBase** root, COrderedMapNodeBase* node);

    // In-order walking; null past either end.
    static COrderedMapNodeBase* leftmost(COrderedMapNodeBase* node);
    static COrderedMapNodeBase* rightmost(COrderedMapNodeBase* node);
    static COrderedMapNodeBase* successor(COrderedMapNodeBase* node);
    static COrderedMapNodeBase* predecessor(COrderedMapNodeBase* node);

    // Self-check for tests and debugging: null when the links, the colours
    // and the node count are sound, else which rule is broken.
    static const char* checkTree(const COrderedMapNodeBase* root, std::int32_t count);

protected:
    COrderedMapBase() = default;
    ~COrderedMapBase() = default;

    COrderedMapNodeBase* mRoot = nullptr;
    std::int32_t mCount = 0;
};

// A map from K to V (V = void: a set of K). Nodes are single pool blocks;
// a node pointer stays valid, holding its own key and value, until that node
// is erased, whatever else is inserted or removed. V needs a default
// constructor (new nodes), a copy constructor (copies of the map) and a
// destructor; a new value is value-initialised (zero, null, empty).
template <class K, class V, class Order = COrderedKeyOrder<K>>
class COrderedMap : public COrderedMapBase {
public:
    using Node = COrderedMapNode<K, V>;
    static_assert(alignof(Node) <= 16, "pool blocks are 16-byte aligned");
    // String keys are also sought and made from NUL-terminated text.
    static constexpr bool kTextKeys =
        !std::is_pointer_v<K> && requires(const K& k, const char* text) { Order::compare(k, text); };

    template <class N>
    class Iterator {
    public:
        explicit Iterator(N* node = nullptr) : mNode(node) {}
        N& operator*() const { return *mNode; }
        N* operator->() const { return mNode; }
        Iterator& operator++() {
            mNode = static_cast<N*>(successor(const_cast<Node*>(mNode)));
            return *this;
        }
        bool operator==(const Iterator& other) const { return mNode == other.mNode; }

    private:
        N* mNode;
    };

    COrderedMap() = default;
    COrderedMap(const COrderedMap& other) {
        if (other.mRoot) mRoot = copyNodes(other.root(), nullptr);
        mCount = other.mCount;
    }
    COrderedMap(COrderedMap&& other) noexcept { swap(other); }
    COrderedMap& operator=(const COrderedMap& other) {
        if (this != &other) {
            COrderedMap copy(other);
            swap(copy);
        }
        return *this;
    }
    COrderedMap& operator=(COrderedMap&& other) noexcept {
        if (this != &other) {
            destroy();
            swap(other);
        }
        return *this;
    }
    ~COrderedMap() { destroy(); }

    void swap(COrderedMap& other) noexcept {
        std::swap(mRoot, other.mRoot);
        std::swap(mCount, other.mCount);
    }

    // The node of `key`, inserted with a default value when absent;
    // `inserted` (optional) tells which happened.
    Node* findOrInsert(const K& key, bool* inserted = nullptr) { return findOrInsertAs(key, inserted); }
    // Keys that can be made from text (string keys) are also found by it.
    Node* findOrInsert(const char* name, bool* inserted = nullptr)
        requires kTextKeys
    {
        return findOrInsertAs(name, inserted);
    }

    Node* find(const K& key) { return findAs(key); }
    const Node* find(const K& key) const { return findAs(key); }
    Node* find(const char* name)
        requires kTextKeys
    {
        return findAs(name);
    }
    const Node* find(const char* name) const
        requires kTextKeys
    {
        return findAs(name);
    }
    bool contains(const K& key) const { return findAs(key) != nullptr; }

    // True when the key was there.
    bool erase(const K& key) {
        Node* node = findAs(key);
        if (node) erase(node);
        return node != nullptr;
    }
    bool erase(const char* name)
        requires kTextKeys
    {
        Node* node = findAs(name);
        if (node) erase(node);
        return node != nullptr;
    }
    // `node` must belong to this map; other nodes stay where they are, so a
    // walk may erase the node it stands on after taking its successor.
    void erase(Node* node) {
        removeNode(&mRoot, node);
        --mCount;
        freeNode(node);
    }

    // Frees every node; the map is empty afterwards.
    void destroy() {
        if (mRoot) destroyNodes(root());
        mRoot = nullptr;
        mCount = 0;
    }

    Node* root() { return static_cast<Node*>(mRoot); }
    const Node* root() const { return static_cast<const Node*>(mRoot); }
    Node* first() { return static_cast<Node*>(leftmost(mRoot)); }
    const Node* first() const { return static_cast<const Node*>(leftmost(mRoot)); }
    Node* last() { return static_cast<Node*>(rightmost(mRoot)); }
    const Node* last() const { return static_cast<const Node*>(rightmost(mRoot)); }
    static Node* next(Node* node) { return static_cast<Node*>(successor(node)); }
    static const Node* next(const Node* node) { return static_cast<const Node*>(successor(const_cast<Node*>(node))); }
    static Node* prev(Node* node) { return static_cast<Node*>(predecessor(node)); }
    static const Node* prev(const Node* node) { return static_cast<const Node*>(predecessor(const_cast<Node*>(node))); }

    // checkTree, plus keys strictly increasing in walking order.
    const char* checkInvariants() const {
        if (const char* problem = checkTree(mRoot, mCount)) return problem;
        for (const Node* node = first(); node; node = next(node)) {
            const Node* following = next(node);
            if (following && Order::compare(node->key, following->key) >= 0) return "keys out of order";
        }
        return nullptr;
    }

    Iterator<Node> begin() { return Iterator<Node>(first()); }
    Iterator<Node> end() { return Iterator<Node>(); }
    Iterator<const Node> begin() const { return Iterator<const Node>(first()); }
    Iterator<const Node> end() const { return Iterator<const Node>(); }

    // Post-order: both subtrees, then the node's key and value, then its block.
    static void destroyNodes(Node* node) {
        if (node->left) destroyNodes(static_cast<Node*>(node->left));
        if (node->right) destroyNodes(static_cast<Node*>(node->right));
        freeNode(node);
    }

    // A deep copy of the subtree with the same shape and colours, hung under
    // `parent`; returns its root.
    static Node* copyNodes(const Node* source, Node* parent) {
        Node* node = ::new (CQorMemAllocator::alloc(sizeof(Node))) Node(*source);
        node->parent = parent;
        node->red = source->red;
        if (source->left) node->left = copyNodes(static_cast<const Node*>(source->left), node);
        if (source->right) node->right = copyNodes(static_cast<const Node*>(source->right), node);
        return node;
    }

private:
    template <class Q>
    Node* findAs(const Q& key) const {
        COrderedMapNodeBase* node = mRoot;
        while (node) {
            const int c = Order::compare(static_cast<Node*>(node)->key, key);
            if (c == 0) return static_cast<Node*>(node);
            node = c > 0 ? node->left : node->right;
        }
        return nullptr;
    }

    template <class Q>
    Node* findOrInsertAs(const Q& key, bool* inserted) {
        COrderedMapNodeBase* parent = nullptr;
        int side = 0;
        for (COrderedMapNodeBase* node = mRoot; node;) {
            side = Order::compare(static_cast<Node*>(node)->key, key);
            if (side == 0) {
                if (inserted) *inserted = false;
                return static_cast<Node*>(node);
            }
            parent = node;
            node = side > 0 ? node->left : node->right;
        }
        Node* node = ::new (CQorMemAllocator::alloc(sizeof(Node))) Node(key);
        if (inserted) *inserted = true;
        if (!parent) {
            mRoot = node;
            mCount = 1;
            return node;
        }
        node->parent = parent;
        node->red = 1;
        if (side > 0)
            parent->left = node;
        else
            parent->right = node;
        ++mCount;
        rebalanceAfterInsert(*this, node, parent);
        return node;
    }

    static void freeNode(Node* node) {
        node->~Node();
        CQorMemAllocator::free(node);
    }
};

// A set of numbers or pointers.
template <class K>
using COrderedSet = COrderedMap<K, void>;

}  // namespace qor
