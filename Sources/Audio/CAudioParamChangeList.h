#pragma once
// A list of parameter changes on their way to the audio thread: each node
// holds the parameter and its own copy of one change (values and, for
// string and raw data, items). Built by one thread; handed over to the
// collector, which the audio thread drains. The list owns its nodes.
#include <cstdint>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamData.h"
#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioParam;

class CAudioParamChangeList : public CCheckedObject {
public:
    struct Node : CCheckedObject {
        CAudioParam* param = nullptr;
        CAudioParamChange change;  // values and data point into this node
        CPoolArray<double> values;
        CAudioParamData data;
        Node* next = nullptr;
        // The changes of the values this node stands for (more once merged).
        std::uint32_t changes = 1;
    };

    CAudioParamChangeList() = default;
    CAudioParamChangeList(const CAudioParamChangeList&) = delete;
    CAudioParamChangeList& operator=(const CAudioParamChangeList&) = delete;
    ~CAudioParamChangeList() { clear(); }

    // Appends a copy of `change`: its values, and for string and raw data a
    // copy of each item it names under a new index in the node's own set.
    Node* appendCopy(CAudioParam* param, const CAudioParamChange& change);
    // Links a detached node at the tail; the list owns it from then on.
    void appendNode(Node* node);
    // Moves every node of `other` to the end of this list.
    void takeOver(CAudioParamChangeList& other);
    // Folds `change` (applied after the node's change) into the node, so the
    // node alone has the effect of both: only for the same layout and ranges
    // that overlap or touch. The node keeps its source. False leaves the
    // node unchanged.
    static bool mergeInto(Node* node, const CAudioParamChange& change);
    // Destroys every node.
    void clear();

    bool isEmpty() const { return first == nullptr; }
    std::int32_t count() const;

    Node* first = nullptr;
    Node* last = nullptr;
};

}  // namespace qor
