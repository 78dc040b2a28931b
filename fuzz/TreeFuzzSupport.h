#pragma once
// Shared by the fuzz targets that build small object trees: a console that
// keeps the log quiet (every refused input prints), tag registration and a
// child builder that stops the run when the fixed tree cannot be built.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "Core/CAttrMap.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CObject.h"

namespace qor::fuzz {

class CSilentConsole : public CConsole {
public:
    void clear() override {}
    void write(const char*) override {}
};

inline void registerTag(const char* tag, CCreateFn create, CInitHandlerTableFn init) {
    CHandlerTable* table = CHandlerTable::create();
    init(table);
    CError::destroy(CObject::registerCreator(tag, create, table));
}

inline CObject* build(CObject* parent, const char* tag, const char* name,
                      std::initializer_list<std::pair<const char*, const char*>> attrs) {
    CAttrMap map;
    for (const auto& [key, value] : attrs) map.setText(key, value);
    CObject* child = nullptr;
    if (CError* error = parent->createChild(child, tag, name, false, nullptr, &map)) {
        CError::printToStdout(error);
        __builtin_trap();
    }
    return child;
}

// Splits fuzz input into blocks, each announced by a 16-bit little-endian
// length (cut to what is left), and hands each block on in order.
template <typename Fn>
void forEachBlock(const std::uint8_t* data, std::size_t size, Fn&& fn) {
    std::size_t at = 0;
    while (at < size) {
        std::size_t length = size - at;
        if (length >= 2) {
            const std::size_t announced = data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
            at += 2;
            length = announced < size - at ? announced : size - at;
        } else {
            at += length;
            length = 0;
        }
        fn(data + at, length);
        at += length;
    }
}

}  // namespace qor::fuzz
