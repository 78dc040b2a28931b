#pragma once
// Base of the framework classes that are not tree objects (links, listeners,
// processes, modules, ...). It carries no data; it only routes the objects'
// own memory through the pool allocator, so deleting needs no size. When the
// pool has no memory, `new` gives null (creators report it) instead of
// constructing at null.
#include <cstddef>

namespace qor {

class CCheckedObject {
public:
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;
};

}  // namespace qor
