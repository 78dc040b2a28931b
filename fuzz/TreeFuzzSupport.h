#pragma once
// Shared by the fuzz targets that build small object trees: a console that
// keeps the log quiet (every refused input prints), tag registration and a
// child builder that stops the run when the fixed tree cannot be built.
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

}  // namespace qor::fuzz
