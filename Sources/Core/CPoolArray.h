#pragma once
// Growable element storage with a small room inside the owner: the owner keeps
// the element count beside it and grows by `grown`. Elements are plain
// records or pointers (moved bytewise); storage comes from the pool. Not
// synchronised: it belongs to one owner.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Core/CQorMemAllocator.h"

namespace qor {

template <class T>
struct CPoolArray {
    static_assert(std::is_trivially_copyable_v<T>, "pool arrays move their elements bytewise");
    static constexpr std::int32_t kInline = sizeof(T) >= 64 ? 1 : static_cast<std::int32_t>(64 / sizeof(T));

    std::int32_t capacity = 0;
    T* data = nullptr;
    alignas(T) unsigned char inlineRoom[kInline * sizeof(T)];

    CPoolArray() = default;
    CPoolArray(const CPoolArray&) = delete;
    CPoolArray& operator=(const CPoolArray&) = delete;
    ~CPoolArray() { release(); }

    // The framework growth rule: capacities 1, 2, 4, 7, 12, 20, 33, 54, 88, ...
    // It stops at the largest count rather than overflow past it.
    static constexpr std::int32_t grown(std::int32_t c) {
        const std::int64_t g = c + std::int64_t{c} * 10 / 16 + 1;
        return g < INT32_MAX ? static_cast<std::int32_t>(g) : INT32_MAX;
    }

    T* inlineData() { return reinterpret_cast<T*>(inlineRoom); }
    bool isInline() const { return data == reinterpret_cast<const T*>(inlineRoom); }

    void reserve(std::int32_t n) {
        const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
        if (!data) {
            data = n <= kInline ? inlineData() : static_cast<T*>(CQorMemAllocator::alloc(bytes));
        } else if (isInline()) {
            if (n > kInline) {
                T* block = static_cast<T*>(CQorMemAllocator::alloc(bytes));
                std::memcpy(static_cast<void*>(block), inlineRoom, static_cast<std::size_t>(capacity) * sizeof(T));
                data = block;
            }
        } else {
            data = static_cast<T*>(CQorMemAllocator::realloc(data, bytes));
        }
        capacity = n;
    }

    // Makes room for `needed` elements when `count` are held, by the growth rule.
    void ensure(std::int32_t count, std::int32_t needed) {
        if (needed <= capacity) return;
        std::int32_t c = capacity;
        while (c < needed) c = grown(c);
        (void)count;
        reserve(c);
    }

    void release() {
        if (data && !isInline()) CQorMemAllocator::free(data);
        data = nullptr;
        capacity = 0;
    }
};

// A list of plain values with the framework growth: the array and its count.
template <class T>
struct CPoolList {
    CPoolArray<T> array;
    std::int32_t count = 0;

    void append(const T& value) {
        if (count == array.capacity) array.reserve(CPoolArray<T>::grown(array.capacity));
        array.data[count++] = value;
    }
    T* begin() { return array.data; }
    T* end() { return array.data + count; }
    const T* begin() const { return array.data; }
    const T* end() const { return array.data + count; }
    T& operator[](std::int32_t i) { return array.data[i]; }
    const T& operator[](std::int32_t i) const { return array.data[i]; }
    void clear() { count = 0; }

    // Keeps the order of the others; an index outside the list does nothing.
    void removeAt(std::int32_t index) {
        if (index < 0 || index >= count) return;
        std::memmove(static_cast<void*>(array.data + index), array.data + index + 1,
                     static_cast<std::size_t>(count - index - 1) * sizeof(T));
        --count;
    }
    // `index` 0..count; the elements from there move up by one.
    void insertAt(std::int32_t index, const T& value) {
        const T copy = value;  // `value` may live in the array that grows
        append(copy);
        std::memmove(static_cast<void*>(array.data + index + 1), array.data + index,
                     static_cast<std::size_t>(count - 1 - index) * sizeof(T));
        array.data[index] = copy;
    }
    // The first position of `value`, or -1.
    std::int32_t indexOf(const T& value) const {
        for (std::int32_t i = 0; i < count; ++i) {
            if (array.data[i] == value) return i;
        }
        return -1;
    }
};

}  // namespace qor
