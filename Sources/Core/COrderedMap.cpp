/*
 * Balances, checks and walks a red-black tree through its node links alone; the string comparison
 * is the one part that sees keys. An insertion repairs upwards from a new red node that is already
 * linked in, while a removal repairs first and unlinks afterwards. Both relink nodes instead of
 * moving contents, so pointers to the remaining nodes stay valid. Allocation, freeing and the
 * entry count are left to the callers.
 */
#include "Core/COrderedMap.h"

#include <cstring>

namespace qor {

namespace {

using Link = COrderedMapNodeBase;

inline bool isRed(const Link* node) { return node && node->red; }

// Points whatever held `from` (its parent's child link or the root field) at `to`.
inline void replaceChild(Link** root, Link* parent, Link* from, Link* to) {
    if (!parent)
        *root = to;
    else if (parent->left == from)
        parent->left = to;
    else
        parent->right = to;
}

// Trades the tree positions (links and colours) of `node`, which has two
// children, and its in-order successor, so that the nodes keep their contents.
void swapWithSuccessor(Link** root, Link* node) {
    Link* next = node->right;
    while (next->left) next = next->left;

    // The links are saved first because the writes below overwrite them, and `nextParent` may be
    // `node` itself.
    Link* const parent = node->parent;
    Link* const left = node->left;
    Link* const right = node->right;
    Link* const nextParent = next->parent;
    Link* const nextRight = next->right;

    // Colours stay with the positions, so black heights do not change; key order is broken until
    // `node` is taken out.
    std::swap(node->red, next->red);

    replaceChild(root, parent, node, next);
    next->parent = parent;
    next->left = left;
    left->parent = next;
    // With 5 above 3 and 8, 8 is both successor and right child: it takes the top and 5 goes below
    // it. The other branch would make 8 its own right child.
    if (right == next) {
        next->right = node;
        node->parent = next;
    } else {
        next->right = right;
        right->parent = next;
        nextParent->left = node;
        node->parent = nextParent;
    }
    node->left = nullptr;
    node->right = nextRight;
    if (nextRight) nextRight->parent = node;
}

// Black height of the subtree, or -1 with `problem` set.
int checkSubtree(const Link* node, const Link* parent, std::int32_t& nodes, const char*& problem) {
    if (!node) return 1;
    // Tested before descending, so a link back to an ancestor ends the walk instead of looping.
    if (node->parent != parent) {
        problem = "parent link does not match";
        return -1;
    }
    if (node->red != 0 && node->red != 1) {
        problem = "colour is neither 0 nor 1";
        return -1;
    }
    if (node->red && (isRed(node->left) || isRed(node->right))) {
        problem = "red node with a red child";
        return -1;
    }
    ++nodes;
    const int left = checkSubtree(node->left, node, nodes, problem);
    if (left < 0) return -1;
    const int right = checkSubtree(node->right, node, nodes, problem);
    if (right < 0) return -1;
    if (left != right) {
        problem = "black heights differ";
        return -1;
    }
    return left + (node->red ? 0 : 1);
}

}  // namespace

// Only the sign of the result counts. The 8-bit branch compares bytes, and the wide branch
// compares character by character.
int COrderedKeyOrder<CString>::compare(const CString& key, const char* text) {
    const std::int32_t length = key.length();
    if (!key.isWide()) {
        const std::size_t textLength = std::strlen(text);
        if (textLength == static_cast<std::size_t>(length)) return std::memcmp(key.data8(), text, textLength);
        return std::strcmp(key.c_str(), text);
    }
    // A 32-bit character counts as signed, a text byte as unsigned.
    const std::int32_t* chars = key.data32();
    std::int32_t i = 0;
    for (; i < length && text[i] != 0; ++i) {
        const std::int32_t c = static_cast<unsigned char>(text[i]);
        if (chars[i] != c) return chars[i] > c ? 1 : -1;
    }
    // A prefix sorts first: wide "ab" against "abc" stops at i = 2 with text left over and gives
    // -1.
    if (i < length) return 1;
    return text[i] != 0 ? -1 : 0;
}

// Gives null for a sound tree, else a static text naming the first problem met. Key order is not
// examined.
const char* COrderedMapBase::checkTree(const Link* root, std::int32_t count) {
    if (root && root->red) return "red root";
    std::int32_t nodes = 0;
    const char* problem = nullptr;
    if (checkSubtree(root, nullptr, nodes, problem) < 0) return problem;
    if (nodes != count) return "count does not match the nodes";
    return nullptr;
}

// Needs a right child. With 2 above 4 and 3 as left child of 4, 4 moves up and 3 becomes the right
// child of 2, so the order holds. Colours are left to the caller.
void COrderedMapBase::rotateLeft(Link** root, Link* node) {
    Link* pivot = node->right;
    node->right = pivot->left;
    if (pivot->left) pivot->left->parent = node;
    pivot->parent = node->parent;
    replaceChild(root, node->parent, node, pivot);
    pivot->left = node;
    node->parent = pivot;
}

void COrderedMapBase::rotateRight(Link** root, Link* node) {
    Link* pivot = node->left;
    node->left = pivot->right;
    if (pivot->right) pivot->right->parent = node;
    pivot->parent = node->parent;
    replaceChild(root, node->parent, node, pivot);
    pivot->right = node;
    node->parent = pivot;
}

// With a null `parent` nothing is changed, so a first node has to be made black by the caller.
void COrderedMapBase::rebalanceAfterInsert(COrderedMapBase& map, Link* node, Link* parent) {
    Link** root = &map.mRoot;
    while (parent && parent->red) {
        // A red parent is never the root, so the grandparent exists.
        Link* grand = parent->parent;
        const bool parentIsLeft = grand->left == parent;
        Link* uncle = parentIsLeft ? grand->right : grand->left;
        // Recolouring moves the possible red pair two levels up. A grandparent that is the root
        // stays black, which adds one black node to every path.
        if (isRed(uncle)) {
            parent->red = 0;
            uncle->red = 0;
            if (!grand->parent) break;
            grand->red = 1;
            node = grand;
            parent = grand->parent;
            continue;
        }
        if (parentIsLeft) {
            // An inner node is first turned outwards: for 10, 5, 7 the rotation gives 10, 7, 5,
            // and the next one puts a black 7 above red 5 and 10.
            if (node == parent->right) {
                rotateLeft(root, parent);
                node = parent;
                parent = node->parent;
            }
            parent->red = 0;
            grand->red = 1;
            rotateRight(root, grand);
        } else {
            if (node == parent->left) {
                rotateRight(root, parent);
                node = parent;
                parent = node->parent;
            }
            parent->red = 0;
            grand->red = 1;
            rotateLeft(root, grand);
        }
        break;
    }
}

void COrderedMapBase::rebalanceAfterRemove(Link** root, Link* node) {
    // The path through `node` is one black node short, so the sibling's
    // subtree holds at least one black node: the sibling exists.
    while (node->parent) {
        Link* parent = node->parent;
        if (node == parent->left) {
            Link* sibling = parent->right;
            // The rotation gives `node` a black sibling and a red parent, so whichever case
            // follows ends the pass.
            if (sibling->red) {
                sibling->red = 0;
                parent->red = 1;
                rotateLeft(root, parent);
                sibling = parent->right;
            }
            // Reddening the sibling makes both sides equally short. A red parent makes up for it
            // by turning black; otherwise the shortage moves up to the parent.
            if (!isRed(sibling->left) && !isRed(sibling->right)) {
                sibling->red = 1;
                if (parent->red) {
                    parent->red = 0;
                    return;
                }
                node = parent;
                continue;
            }
            // Only the inner child is red here; the rotation makes it the sibling, with a red
            // outer child as the last case needs.
            if (!isRed(sibling->right)) {
                sibling->left->red = 0;
                sibling->red = 1;
                rotateRight(root, sibling);
                sibling = parent->right;
            }
            // The sibling takes over the parent's place and colour, and the black parent fills the
            // short side, so nothing above notices.
            sibling->red = parent->red;
            parent->red = 0;
            sibling->right->red = 0;
            rotateLeft(root, parent);
            return;
        }
        Link* sibling = parent->left;
        if (sibling->red) {
            sibling->red = 0;
            parent->red = 1;
            rotateRight(root, parent);
            sibling = parent->left;
        }
        if (!isRed(sibling->left) && !isRed(sibling->right)) {
            sibling->red = 1;
            if (parent->red) {
                parent->red = 0;
                return;
            }
            node = parent;
            continue;
        }
        if (!isRed(sibling->left)) {
            sibling->right->red = 0;
            sibling->red = 1;
            rotateLeft(root, sibling);
            sibling = parent->left;
        }
        sibling->red = parent->red;
        parent->red = 0;
        sibling->left->red = 0;
        rotateRight(root, parent);
        return;
    }
}

void COrderedMapBase::removeNode(Link** root, Link* node) {
    if (node->left && node->right) swapWithSuccessor(root, node);

    // At most one child is left after the swap, since a successor has no left child.
    Link* child = node->right ? node->right : node->left;
    if (!node->red) {
        // The node, still in place, stands for the path that loses a black
        // node. The pass leaves the node's parent black, so a red child that
        // moves up never meets a red parent.
        node->red = isRed(child) ? 1 : 0;
        // Must run before the unlinking: a missing child would have no parent link to climb from.
        rebalanceAfterRemove(root, node);
    }
    replaceChild(root, node->parent, node, child);
    if (child) child->parent = node->parent;
    // Needed when the root goes and its red child takes its place.
    if (*root) (*root)->red = 0;

    // The links are gone after this, so a loop that removes while walking must fetch the successor
    // beforehand.
    node->left = node->right = node->parent = nullptr;
    node->red = 0;
}

Link* COrderedMapBase::leftmost(Link* node) {
    if (node)
        while (node->left) node = node->left;
    return node;
}

Link* COrderedMapBase::rightmost(Link* node) {
    if (node)
        while (node->right) node = node->right;
    return node;
}

// Without a right subtree the next node is the first ancestor reached from its left side; the last
// node gives null.
Link* COrderedMapBase::successor(Link* node) {
    if (node->right) return leftmost(node->right);
    Link* parent = node->parent;
    while (parent && node == parent->right) {
        node = parent;
        parent = parent->parent;
    }
    return parent;
}

Link* COrderedMapBase::predecessor(Link* node) {
    if (node->left) return rightmost(node->left);
    Link* parent = node->parent;
    while (parent && node == parent->left) {
        node = parent;
        parent = parent->parent;
    }
    return parent;
}

}  // namespace qor
