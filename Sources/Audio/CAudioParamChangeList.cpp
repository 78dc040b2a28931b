/*
 * Queues parameter changes in a singly linked list of heap nodes, each with its own copy of the
 * values and items, so a queued change outlives the buffers it came from. A change is either
 * copied to the end or folded into a node already held, while existing nodes and whole lists are
 * linked in without copying. An empty list has both first and last null. Nothing here takes a
 * lock, so callers must keep other threads off a list in use.
 */
#include "Audio/CAudioParamChangeList.h"

#include <algorithm>
#include <cstring>

namespace qor {

CAudioParamChangeList::Node* CAudioParamChangeList::appendCopy(CAudioParam* param, const CAudioParamChange& change) {
    Node* node = new Node;
    node->param = param;
    // This copies the caller's pointers too; both are redirected to the node's own storage below.
    node->change = change;
    const std::int32_t n = change.count > 0 && change.elementSize > 0 ? change.count * change.elementSize : 0;
    if (n > 0 && change.values) {
        node->values.reserve(n);
        if (change.hasItems()) {
            static const CAudioParamData kNoItems;
            const CAudioParamData& from = change.data ? *change.data : kNoItems;
            for (std::int32_t i = 0; i < n; ++i) {
                // Copying may give an item a different index, so the node stores the returned
                // index, not the caller's.
                node->values.data[i] = node->data.copyItem(from, CAudioParamData::indexOf(change.values[i]),
                                                           change.dataType);
            }
        } else {
            std::memcpy(node->values.data, change.values, static_cast<std::size_t>(n) * sizeof(double));
        }
        node->change.values = node->values.data;
    } else {
        node->change.values = nullptr;
    }
    node->change.data = &node->data;
    if (last) {
        last->next = node;
    } else {
        first = node;
    }
    last = node;
    return node;
}

// The list takes the node over, and clear deletes it; the old link is cut in case the node came
// from another list.
void CAudioParamChangeList::appendNode(Node* node) {
    node->next = nullptr;
    if (last) {
        last->next = node;
    } else {
        first = node;
    }
    last = node;
}

// Folds a later change into the node so that applying the node once equals applying both in turn.
// False leaves the node untouched. Parameter and group are not compared, so the caller must pick a
// node that matches in both.
bool CAudioParamChangeList::mergeInto(Node* node, const CAudioParamChange& change) {
    CAudioParamChange& held = node->change;
    if (!held.sameLayout(change)) return false;
    const std::int64_t c = held.first;
    const std::int64_t e = held.count;
    const std::int64_t b = change.first;
    const std::int64_t f = change.count;
    // Ranges that neither overlap nor touch would leave a gap that the two
    // changes fill differently (a truncating change earlier may start anywhere
    // before: it drops what lies beyond it).
    if (c + e < b) return false;
    if (!change.truncate && b + f < c) return false;

    const std::int32_t es = std::max(1, held.elementSize);
    const bool items = held.hasItems();
    static const CAudioParamData kNoItems;
    const CAudioParamData& incoming = change.data ? *change.data : kNoItems;

    // Elements [keepFrom, keepTo) of the node go to `at` in the result; the
    // node's items outside that run are dropped.
    std::int64_t newFirst;
    std::int64_t newCount;
    std::int64_t changeAt;  // where the change's elements go in the result
    std::int64_t keepFrom = 0;
    std::int64_t keepTo = 0;
    std::int64_t keepAt = 0;
    std::int64_t tailFrom = 0;  // node elements kept after the change (b > c)
    std::int64_t tailTo = 0;
    if (b > c) {
        // Held 0 to 4 and a change of 1 to 2 give changeAt 1 and newCount 5, keeping element 0 and
        // the tail 3 to 4; with truncation newCount is 3 and the tail goes.
        newFirst = c;
        changeAt = b - c;
        newCount = change.truncate ? b - c + f : std::max(e, b - c + f);
        keepFrom = 0;
        keepTo = b - c;
        keepAt = 0;
        if (!change.truncate) {
            tailFrom = b - c + f;
            tailTo = e;
        }
    } else if (change.truncate) {
        // Everything held lies at or after the change's start, so nothing survives and the keep
        // ranges stay empty.
        newFirst = b;
        changeAt = 0;
        newCount = f;
    } else {
        // Held 4 to 6 and a change of 2 to 4 give newCount 5 and keepFrom 1: old elements 5 and 6
        // land at position 3. A change covering the node makes keepFrom at least keepTo, which
        // copies nothing.
        newFirst = b;
        changeAt = 0;
        newCount = std::max(f, c + e - b);
        keepFrom = b + f - c;
        keepTo = e;
        keepAt = f;
    }

    // The result is built apart because kept elements may shift and the old indices are still
    // needed to remove dropped items.
    CPoolArray<double> out;
    out.reserve(static_cast<std::int32_t>(std::max<std::int64_t>(newCount * es, 1)));
    const double* old = held.values;
    auto copyElements = [&](std::int64_t from, std::int64_t to, std::int64_t at) {
        if (to <= from || !old) return;
        std::memcpy(out.data + at * es, old + from * es, static_cast<std::size_t>((to - from) * es) * sizeof(double));
    };
    copyElements(keepFrom, keepTo, keepAt);
    copyElements(tailFrom, tailTo, tailFrom);
    if (items && old) {
        for (std::int64_t k = 0; k < e; ++k) {
            const bool kept = (k >= keepFrom && k < keepTo) || (k >= tailFrom && k < tailTo);
            if (!kept) node->data.removeItem(CAudioParamData::indexOf(old[k]));
        }
    }
    if (f > 0 && change.values) {
        if (items) {
            for (std::int64_t i = 0; i < f; ++i) {
                out.data[changeAt + i] =
                    node->data.copyItem(incoming, CAudioParamData::indexOf(change.values[i]), change.dataType);
            }
        } else {
            std::memcpy(out.data + changeAt * es, change.values, static_cast<std::size_t>(f * es) * sizeof(double));
        }
    }

    const std::int32_t n = static_cast<std::int32_t>(newCount * es);
    if (n > node->values.capacity) node->values.reserve(n);
    if (n > 0) std::memcpy(node->values.data, out.data, static_cast<std::size_t>(n) * sizeof(double));
    held.first = static_cast<std::int32_t>(newFirst);
    held.count = static_cast<std::int32_t>(newCount);
    // Truncation sticks: if either change cut the values after its end, the merged one must cut
    // them after the combined end.
    held.truncate = held.truncate || change.truncate;
    held.values = n > 0 ? node->values.data : nullptr;
    held.data = &node->data;
    return true;
}

void CAudioParamChangeList::takeOver(CAudioParamChangeList& other) {
    if (!other.first) return;
    if (last) {
        last->next = other.first;
    } else {
        first = other.first;
    }
    last = other.last;
    // Emptying the other list leaves each node with one owner, so its clear cannot delete them
    // again.
    other.first = nullptr;
    other.last = nullptr;
}

void CAudioParamChangeList::clear() {
    Node* node = first;
    first = nullptr;
    last = nullptr;
    while (node) {
        // The link is read before the node that holds it is deleted.
        Node* next = node->next;
        delete node;
        node = next;
    }
}

std::int32_t CAudioParamChangeList::count() const {
    std::int32_t n = 0;
    for (const Node* node = first; node; node = node->next) ++n;
    return n;
}

}  // namespace qor
