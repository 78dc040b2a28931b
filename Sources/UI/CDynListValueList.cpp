/*
 * Turns the entries of a value list into dynamic-list items and passes the value list's change
 * event on to the listeners of the dynamic list. bindDynList is the way in for a control: it finds
 * out whether the control's attribute names a value list, creates an adapter child for it if so,
 * and binds the control's link either to that adapter or through the attribute itself.
 */
#include "UI/CDynListValueList.h"

#include "Core/CError.h"
#include "Core/CStringList.h"
#include "UI/CValueList.h"

namespace qor {

CDynListValueList::~CDynListValueList() { mValueList.unbind(); }

CObject* CDynListValueList::create() { return new CDynListValueList; }

void CDynListValueList::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "values-changed", CDynListValueList, onValuesChanged);
}

CError* CDynListValueList::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mValueList.bind(this, CString::empty, "values-changed", this, "value-list");
    mValueList.setRequired(true);
    mValueList.listen("values-changed", "values-changed");
    return nullptr;
}

CError* CDynListValueList::onValuesChanged() {
    if (CError* error = notifyListUpdated()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

void CDynListValueList::getItemTexts(std::int32_t listId, CStringList& texts) {
    CValueList* list = mValueList.find();
    if (!list) return;
    const CString& separator = list->separatorChar;
    for (std::int32_t i = 0; i < list->items.count(); ++i) {
        const CString& item = *list->items[i];
        // The last separator counts: with ";" the item "A;B;3" gives the text "A;B" and the value
        // 3. If the list has no separator or the item lacks it, the whole item is the text.
        const std::int32_t at = separator.isEmpty() ? -1 : item.findLast(separator);
        std::int32_t value = i;
        if (at < 0) {
            texts.append(item);
        } else {
            // toInt falls back to the index, so "Low;x" at index 2 shows "Low" with the value 2.
            value = CString(item, at + separator.length(), -1).toInt(i);
            texts.append(CString(item, 0, at));
        }
        itemInfo(listId, i).value = value;
    }
}

CError* CDynListValueList::bindDynList(CObject* owner, CTarget<CDynListObject*>& link, const CString& attrName,
                                       const CString& updateEvent, bool required) {
    const CString& path = owner->getAttrString(attrName);
    CObject* named = path.isEmpty() ? nullptr : owner->findObject(path);
    if (auto* valueList = dynamic_cast<CValueList*>(named)) {
        CAttrMap args;
        // The adapter's init binds its target through this attribute, so it has to be among the
        // creation arguments; setting it afterwards would be too late.
        args.setString("value-list", valueList->getFullName());
        const CString& tag = owner->getAttrString("dynlist-value-list-tag");
        CObject* adapter = nullptr;
        // No default template: without one the creation fails and nothing is bound.
        if (CError* error = owner->createChild(adapter, tag, "dynlist-value-list", true, nullptr, &args))
            return CError::add(error, QOR_ERR_LOC, owner->getFullName());
        link.bind(owner, adapter->getFullName(), updateEvent, owner);
    } else {
        link.bind(owner, CString::empty, updateEvent, owner, attrName);
    }
    if (required) link.setRequired(true);
    if (link.find() || !required) {
        // An optional link listens even if its target is not found now. An empty event name turns
        // listening off.
        if (!updateEvent.isEmpty()) link.listen("dynamic-list-updated", updateEvent);
        return nullptr;
    }
    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                       "@qorstr_CControlArray_init_NoTag Name attribute '%1' refers to invalid dynamic/value list "
                       "'%2' (in '%3').",
                       attrName, path, owner->getFullName());
}

}  // namespace qor
