#include "Audio/CAudioParamChangeList.h"

#include <cstring>

namespace qor {

CAudioParamChangeList::Node* CAudioParamChangeList::appendCopy(CAudioParam* param, const CAudioParamChange& change) {
    Node* node = new Node;
    node->param = param;
    node->change = change;
    const std::int32_t n = change.count > 0 && change.elementSize > 0 ? change.count * change.elementSize : 0;
    if (n > 0 && change.values) {
        node->values.reserve(n);
        if (change.hasItems()) {
            static const CAudioParamData kNoItems;
            const CAudioParamData& from = change.data ? *change.data : kNoItems;
            for (std::int32_t i = 0; i < n; ++i) {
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

void CAudioParamChangeList::takeOver(CAudioParamChangeList& other) {
    if (!other.first) return;
    if (last) {
        last->next = other.first;
    } else {
        first = other.first;
    }
    last = other.last;
    other.first = nullptr;
    other.last = nullptr;
}

void CAudioParamChangeList::clear() {
    Node* node = first;
    first = nullptr;
    last = nullptr;
    while (node) {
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
