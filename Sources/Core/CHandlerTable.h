#pragma once
// The handlers of one tag: attribute-change handlers and event handlers by
// name, filled once at start-up by the class's initialiser (base class first,
// so a derived class overrides a base handler by registering the same name).
// Tables live in a process-wide store until unload; objects only read them.
#include <cstdint>

#include "Core/CAttrValue.h"
#include "Core/CCheckedObject.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"

namespace qor {

class CAttrMap;
class CError;
class CObject;

// Event handlers: without arguments, or with the event's argument set.
using CEventHandlerThunk = CError* (*)(CObject* object);
using CEventArgsHandlerThunk = CError* (*)(CObject* object, CAttrMap& args);

struct CEventHandlerEntry {
    CEventHandlerThunk handler = nullptr;
    CEventArgsHandlerThunk handlerArgs = nullptr;
    std::uint8_t takesArgs = 0;  // 1: handlerArgs is the one to call
};

class CHandlerTable : public CCheckedObject {
public:
    CHandlerTable() = default;
    CHandlerTable(const CHandlerTable&) = delete;
    CHandlerTable& operator=(const CHandlerTable&) = delete;

    // A new empty table, owned by the process-wide store.
    static CHandlerTable* create();
    // The table of root objects and of plain objects made for tags without
    // a creator: "release-child-bridged" only.
    static CHandlerTable* global();
    // Frees every table of the store (unload).
    static void releaseStore();

    // The entry of a name, inserted empty when absent; the caller fills it.
    CAttrHandlerThunk* addAttrHandler(const CString& name);
    CEventHandlerEntry* addEventHandler(const CString& name);

    void setAttrHandler(const CString& name, CAttrHandlerThunk thunk) { *addAttrHandler(name) = thunk; }
    void setEventHandler(const CString& name, CEventHandlerThunk thunk);
    void setEventHandler(const CString& name, CEventArgsHandlerThunk thunk);

    CAttrHandlerThunk findAttrHandler(const CString& name) const;
    const CEventHandlerEntry* findEventHandler(const CString& name) const;

    COrderedMap<CString, CAttrHandlerThunk> attrHandlers;
    COrderedMap<CString, CEventHandlerEntry> eventHandlers;
};

}  // namespace qor
