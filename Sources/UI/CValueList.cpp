/*
 * Builds a list of item texts and announces it when it differs from the stored one. updateValues
 * does the work: it puts in the fixed items, lets the virtual generateValues append the rest,
 * limits the length, cuts the tails and compares. Loading, a changed "max-capacity" and the
 * "update-values" event lead there, while setItems stores a list directly.
 */
#include "UI/CValueList.h"

#include "Core/CError.h"

namespace qor {

CObject* CValueList::create() { return new CValueList; }

void CValueList::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "max-capacity", CValueList, onMaxCapacity);
    QOR_EVENT_HANDLER(table, "update-values", CValueList, onUpdateValues);
}

CError* CValueList::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    addEmptyValue = getAttrBool("add-empty-value");
    isAddManualItems = getAttrBool("is-add-manual-items");
    separatorChar = getAttrString("separator-char");
    return nullptr;
}

CError* CValueList::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = updateValues()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = emitEvent("value-list-ready", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CValueList::onMaxCapacity(CAttrValue& value) {
    const std::int32_t capacity = value.getInt(0);
    if (capacity == maxCapacity) return nullptr;
    maxCapacity = capacity;
    // While loading the manual items are not there yet; initChilds builds.
    if (getState() < kComplete) return nullptr;
    if (CError* error = updateValues()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CValueList::onUpdateValues() {
    if (CError* error = updateValues()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CValueList::generateValues(CStringList& list) {
    // With the flag set, updateValues has already put the manual items in as fixed ones; adding
    // them here would double them.
    if (!isAddManualItems) collectTexts(this, list);
    return nullptr;
}

// Neighbouring texts and breaks run together into one item: "a", a break and "b" give "a[BR]b".
// Other tags are skipped without ending the run.
void CValueList::collectTexts(CObject* object, CStringList& list) {
    CString current;
    for (std::int32_t i = 0; i < object->getChildCount(); ++i) {
        CObject* child = object->getChild(i);
        const CString& tag = child->getTag();
        if (tag == "content") {
            current += child->getAttrString("value");
        } else if (tag == "ui:textview-br") {
            current += "[BR]";
        } else if (tag == "ui:textview-p") {
            // The paragraph's own text joins what was gathered before it. That item is appended
            // before the paragraph's children are visited, which keeps document order.
            current += child->getAttrString("content");
            if (!current.isEmpty()) list.append(current);
            current = CString();
            collectTexts(child, list);
        }
    }
    if (!current.isEmpty()) list.append(current);
}

CError* CValueList::setItems(const CStringList& newItems) {
    texts = newItems;
    items = newItems;
    // Emitted without a comparison, so equal lists are announced too.
    if (CError* error = emitEvent("values-changed", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CValueList::updateValues() {
    CStringList list;
    if (addEmptyValue) list.appendCString("---");
    if (isAddManualItems) collectTexts(this, list);
    // Taken before generateValues, so the capacity limits generated items only: with "---", two
    // manual items and a capacity of 4, up to 7 entries stay. A capacity of 0 or less sets no
    // limit.
    fixedCount = list.count();
    if (CError* error = generateValues(list)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (maxCapacity > 0 && list.count() > maxCapacity + fixedCount) list.resize(maxCapacity + fixedCount);
    CStringList full(list);
    if (!separatorChar.isEmpty()) {
        for (CString* text : list) {
            // With "|" as separator, "a|b|1" is shown as "a|b".
            const std::int32_t at = text->findLast(separatorChar);
            if (at >= 0) *text = CString(*text, 0, at);
        }
    }
    // Both lists are compared, since a tail can change while the shown text stays the same.
    bool same = list.count() == texts.count() && full.count() == items.count();
    for (std::int32_t i = 0; same && i < list.count(); ++i)
        same = *list[i] == *texts[i] && *full[i] == *items[i];
    if (same) return nullptr;
    texts = list;
    items = full;
    if (CError* error = emitEvent("values-changed", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor
