#pragma once
// A spectrum of one convolver partition (a kernel segment, an accumulator or
// the block being played out) in a singly linked list. The node and its block
// buffer of 2B doubles are made once and move between the partition's lists;
// owned by that partition, audio thread only.
#include <cstdint>

namespace qor {

struct CSpectrumNode {
    CSpectrumNode* next = nullptr;
    std::int32_t inUse = 0;  // an accumulator that already holds a sum
    double* data = nullptr;
};

// A first-last list of nodes.
struct CSpectrumNodeList {
    CSpectrumNode* first = nullptr;
    CSpectrumNode* last = nullptr;

    void append(CSpectrumNode* node) {
        node->next = nullptr;
        if (last) {
            last->next = node;
        } else {
            first = node;
        }
        last = node;
    }
    void push(CSpectrumNode* node) {
        node->next = first;
        first = node;
        if (!last) last = node;
    }
    CSpectrumNode* pop() {
        CSpectrumNode* node = first;
        if (!node) return nullptr;
        first = node->next;
        if (!first) last = nullptr;
        node->next = nullptr;
        return node;
    }
};

}  // namespace qor
