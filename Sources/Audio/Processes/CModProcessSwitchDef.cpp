/*
 * Parses the list of alternatives into a map from index to child name and definition, and looks
 * items up for the switch. initChilds reads the attributes and hands each item to parseItem, which
 * checks it fully before adding it to mItems. After that, selectItem and findItem only read the
 * map.
 */
#include "Audio/Processes/CModProcessSwitchDef.h"

#include "Core/CError.h"
#include "Core/CStringList.h"

namespace qor {

CError* CModProcessSwitchDef::initChilds() {
    if (CError* error = CModProcessDef<CModProcessSwitch>::initChilds()) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    mDefaultIndex = getAttrInt("def-index");
    mAllpassBank = getAttrBool("is-allpass-bank");
    const CString defaultChildName = getAttrString("def-child-name");
    CStringList items;
    getAttrString("process-list").split(items, ';', true, true);
    for (std::int32_t n = 0; n < items.count(); ++n) {
        // The position n serves the error messages only; lookups use the index written in the
        // item.
        if (CError* error = parseItem(*items[n], n, defaultChildName)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    return nullptr;
}

// An item reads index:path or index:path=name. For example, "2:lib::low=Low" gives index 2, path
// "lib::low" and name "Low"; the split is at the first colon, so the path may contain more of
// them.
CError* CModProcessSwitchDef::parseItem(const CString& item, std::int32_t number, const CString& defaultChildName) {
    const CString itemNumber = CString::fromInt(number);
    const std::int32_t colon = item.find(":");
    if (colon < 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CModProcessSwitchDef_init_NoIndex No index delimiter ':' found in item #%1.",
                           itemNumber);
    }
    const CString indexText(item, 0, colon);
    bool ok = false;
    const std::int32_t index = indexText.toInt(-1, &ok);
    // Negative indices are refused here, so asking selectItem for one leads to the default item.
    if (!ok || index < 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CModProcessSwitchDef_init_IndexError Invalid index value '%1' in item #%2.",
                           indexText, itemNumber);
    }
    if (mItems.contains(index)) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CModProcessSwitchDef_init_IndexDupeError Duplicate index value '%1' used in item #%2.",
                           indexText, itemNumber);
    }
    const CString rest(item, colon + 1, -1);
    const std::int32_t equals = rest.find("=");
    const CString path = equals < 0 ? rest : CString(rest, 0, equals);
    CString childName = equals < 0 ? CString() : CString(rest, equals + 1, -1);
    // Covers both an item without '=' and one with nothing after it.
    if (childName.isEmpty()) childName = defaultChildName;
    CAudioProcessDefBase* def = nullptr;
    // Resolved before the insertion below, so a path that fails leaves no half-filled entry in the
    // map.
    if (CError* error = findObjectChecked(path, def)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CItem& entry = mItems.findOrInsert(index)->value;
    entry.childName = childName;
    entry.def = def;
    return nullptr;
}

const CModProcessSwitchDef::CItem* CModProcessSwitchDef::findItem(std::int32_t index) const {
    const auto* node = mItems.find(index);
    return node ? &node->value : nullptr;
}

const CModProcessSwitchDef::CItem* CModProcessSwitchDef::selectItem(std::int32_t index) const {
    if (const CItem* item = findItem(index)) return item;
    // If the default index has no item either, the result is null and the switch builds no child.
    return findItem(mDefaultIndex);
}

}  // namespace qor
