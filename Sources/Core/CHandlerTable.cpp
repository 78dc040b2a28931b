/*
 * Keeps tables that map names to attribute and event handlers, and owns those made at run time.
 * create() puts each new table into one locked store and releaseStore() deletes them; the global
 * table lives outside it. The lock covers the store's list, not the handlers inside a table.
 */
#include "Core/CHandlerTable.h"

#include <mutex>

#include "Core/CObject.h"
#include "Core/CPoolArray.h"

namespace qor {

namespace {

struct CHandlerTableStore {
    std::mutex lock;
    CPoolList<CHandlerTable*> tables;
};

CHandlerTableStore& store() {
    static CHandlerTableStore s;
    return s;
}

}  // namespace

CHandlerTable* CHandlerTable::create() {
    auto* table = new CHandlerTable;
    CHandlerTableStore& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.tables.append(table);
    return table;
}

CHandlerTable* CHandlerTable::global() {
    // Static initialisation runs the lambda once, even when several threads call;
    // initHandlerTable() must not call global() itself, as that would re-enter the initialisation.
    static CHandlerTable* table = [] {
        static CHandlerTable globalTable;
        CObject::initHandlerTable(&globalTable);
        return &globalTable;
    }();
    return table;
}

void CHandlerTable::releaseStore() {
    CHandlerTableStore& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    // Pointers from create() dangle after this; a later create() starts the list anew.
    for (CHandlerTable* table : s.tables) delete table;
    s.tables.clear();
}

CAttrHandlerThunk* CHandlerTable::addAttrHandler(const CString& name) {
    return &attrHandlers.findOrInsert(name)->value;
}

CEventHandlerEntry* CHandlerTable::addEventHandler(const CString& name) {
    return &eventHandlers.findOrInsert(name)->value;
}

void CHandlerTable::setEventHandler(const CString& name, CEventHandlerThunk thunk) {
    CEventHandlerEntry* entry = addEventHandler(name);
    // All three fields are written because the entry may already hold a handler of the other kind
    // under the same name.
    entry->handler = thunk;
    entry->handlerArgs = nullptr;
    entry->takesArgs = 0;
}

void CHandlerTable::setEventHandler(const CString& name, CEventArgsHandlerThunk thunk) {
    CEventHandlerEntry* entry = addEventHandler(name);
    entry->handler = nullptr;
    entry->handlerArgs = thunk;
    entry->takesArgs = 1;
}

CAttrHandlerThunk CHandlerTable::findAttrHandler(const CString& name) const {
    const auto* node = attrHandlers.find(name);
    return node ? node->value : nullptr;
}

const CEventHandlerEntry* CHandlerTable::findEventHandler(const CString& name) const {
    const auto* node = eventHandlers.find(name);
    return node ? &node->value : nullptr;
}

}  // namespace qor
