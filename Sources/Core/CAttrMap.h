#pragma once
// Named attribute values in name order: the attributes of an object and the
// argument set of an event. Owned by its object or event (often built on the
// stack for one call); copies are deep. Not synchronised.
#include <cstdint>

#include "Core/CAttrValue.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"

namespace qor {

extern template class COrderedMap<CString, CAttrValue>;

class CAttrMap : public COrderedMap<CString, CAttrValue> {
public:
    using COrderedMap::COrderedMap;

    // The value of a name, or null. A name held in 32-bit characters is found
    // by the same characters in 8-bit text.
    CAttrValue* find(const CString& name) { return valueOf(COrderedMap::find(name)); }
    CAttrValue* find(const char* name) { return valueOf(COrderedMap::find(name)); }
    const CAttrValue* find(const CString& name) const { return valueOf(COrderedMap::find(name)); }
    const CAttrValue* find(const char* name) const { return valueOf(COrderedMap::find(name)); }

    // The node (name and value) of a name, or null.
    Node* findNode(const CString& name) { return COrderedMap::find(name); }
    Node* findNode(const char* name) { return COrderedMap::find(name); }

    // The value of a name, a new empty one when absent.
    CAttrValue& findOrInsert(const CString& name) { return COrderedMap::findOrInsert(name)->value; }
    CAttrValue& findOrInsert(const char* name) { return COrderedMap::findOrInsert(name)->value; }
    CAttrValue& operator[](const CString& name) { return findOrInsert(name); }
    CAttrValue& operator[](const char* name) { return findOrInsert(name); }

    // Typed reads of one name: the fallback when absent or not convertible.
    bool getBool(const char* name, bool fallback = false) {
        CAttrValue* v = find(name);
        return v ? v->getBool(fallback) : fallback;
    }
    std::int32_t getInt(const char* name, std::int32_t fallback = 0) {
        CAttrValue* v = find(name);
        return v ? v->getInt(fallback) : fallback;
    }
    double getDouble(const char* name, double fallback = 0.0) {
        CAttrValue* v = find(name);
        return v ? v->getDouble(fallback) : fallback;
    }
    // A reference into the entry, or CString::empty.
    const CString& getString(const char* name) {
        CAttrValue* v = find(name);
        return v ? v->getString() : CString::empty;
    }
    void* getPointer(const char* name) const {
        const CAttrValue* v = find(name);
        return v ? v->getPointer() : nullptr;
    }

    // Typed writes, inserting the name when absent. setText types the text
    // like an attribute text; setString keeps it a string.
    void setBool(const char* name, bool value) { findOrInsert(name).setBool(value); }
    void setInt(const char* name, std::int32_t value) { findOrInsert(name).setInt(value); }
    void setDouble(const char* name, double value) { findOrInsert(name).setDouble(value); }
    void setText(const char* name, const CString& text) { findOrInsert(name).setFromString(text); }
    void setString(const char* name, const CString& text) { findOrInsert(name).setString(text); }
    void setPointer(const char* name, void* value) { findOrInsert(name).setPointer(value); }

private:
    static CAttrValue* valueOf(Node* node) { return node ? &node->value : nullptr; }
    static const CAttrValue* valueOf(const Node* node) { return node ? &node->value : nullptr; }
};

}  // namespace qor
