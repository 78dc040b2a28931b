/*
 * Decides which group counts as selected and announces it when it differs from the last one
 * announced. getSelectedGroup takes a candidate from the bound ui-param or from mStoredGroup and
 * checks it against the active list. Updates of the group count, the list or the ui-param all lead
 * to notifyGroupChange. setSelectedGroup announces by itself only when it stores the group here;
 * with a ui-param it writes there and leaves the announcement to onRegisteredUIParamChanged.
 */
#include "UI/CParamGroupSelector.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CError.h"
#include "Core/CStringList.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"

namespace qor {

CParamGroupSelector::CParamGroupSelector() = default;

CParamGroupSelector::~CParamGroupSelector() {
    mClient.unbind();
    mActiveGroups.unbind();
}

CObject* CParamGroupSelector::create() { return new CParamGroupSelector; }

void CParamGroupSelector::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "group-index", CParamGroupSelector, attrGroupIndex);
    QOR_EVENT_HANDLER(table, "update-group-count", CParamGroupSelector, onUpdateGroupCount);
}

CError* CParamGroupSelector::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    isDisableWhenAbsent = false;
    mGroupParamIndex = registerUIParam(".ui-param-group", true);
    // No group announced yet, so the first result of 0 or more raises the event.
    mLastAnnounced = -1;
    mClient.bind(this, CString::empty, CString::empty, nullptr, "interface-client");
    mClient.setRequired(true);
    mClient.listen("update-group-count", "update-group-count");
    mActiveGroups.bind(this, CString::empty, "update-group-count", nullptr, "active-groups-list");
    mActiveGroups.listen("values-changed", "update-group-count");
    return nullptr;
}

CError* CParamGroupSelector::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Looks the list up before "group-selector-ready" goes out, as handlers of that event may ask
    // for the group.
    mActiveGroups.find();
    if (CError* error = emitEvent("group-selector-ready", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CParamGroupSelector::attrGroupIndex(CAttrValue& value) {
    if (CError* error = setSelectedGroup(value.getInt(0))) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CParamGroupSelector::onUpdateGroupCount() {
    if (CError* error = notifyGroupChange()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CParamGroupSelector::onRegisteredUIParamChanged(const CUIParamUpdateInfo& /*info*/) {
    if (CError* error = notifyGroupChange()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CUIParam* CParamGroupSelector::groupParam() {
    return isUIParamHandlerActive() ? getRegisteredUIParam(mGroupParamIndex) : nullptr;
}

std::int32_t CParamGroupSelector::parseGroupIndex(const CString& item) {
    // The last semicolon counts, so a name may contain others: "a;b;3" gives 2. "Bass;" has no
    // number and gives 0 - 1 = -1.
    const std::int32_t semicolon = item.findLast(";");
    if (semicolon < 0) return 0;
    return CString(item, semicolon + 1, -1).toInt(0) - 1;
}

void CParamGroupSelector::collectActiveGroups(CPoolList<std::int32_t>& groups) {
    groups.clear();
    CValueList* list = mActiveGroups.find();
    if (!list) return;
    for (const CString* item : list->texts) {
        const std::int32_t group = parseGroupIndex(*item);
        // Items "A;2", "B;2" and "C;x" yield just group 1: the second is a duplicate, the third
        // has no number.
        if (group < 0 || groups.indexOf(group) >= 0) continue;
        groups.append(group);
    }
}

std::int32_t CParamGroupSelector::getSelectedGroup() {
    std::int32_t candidate = mStoredGroup;
    if (CUIParam* param = groupParam()) {
        candidate = CUIParam::roundedInt(param->getValues(0, -1)[0]);
    } else if (candidate < 0) {
        // A negative stored group is returned as it is, without being matched to the list.
        return candidate;
    }
    CValueList* list = mActiveGroups.find();
    if (!list || list->texts.count() == 0) return candidate;
    std::int32_t firstGroup = -1;
    for (const CString* item : list->texts) {
        const std::int32_t group = parseGroupIndex(*item);
        if (group < 0) continue;
        // A listed candidate stays; otherwise the first valid item wins. With "A;2" and "B;5",
        // candidate 4 stays 4 and candidate 0 becomes 1.
        if (group == candidate) return candidate;
        if (firstGroup < 0) firstGroup = group;
    }
    return firstGroup < 0 ? 0 : firstGroup;
}

CError* CParamGroupSelector::setSelectedGroup(std::int32_t group) {
    if (CUIParam* param = groupParam()) {
        CUIParamValues values;
        values[0] = group;
        // mStoredGroup is left alone here, so it still holds the older choice if the ui-param is
        // no longer bound.
        param->setValue(0, -1, values);
        return nullptr;
    }
    mStoredGroup = group;
    if (CError* error = notifyGroupChange()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CParamGroupSelector::notifyGroupChange() {
    const std::int32_t group = getSelectedGroup();
    if (group == mLastAnnounced) return nullptr;
    // Stored before the event, so a handler that leads back here with the same group does not
    // raise it again.
    mLastAnnounced = group;
    CAttrMap args;
    args.setInt("index", group);
    if (CError* error = emitEvent("group-change", args, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor
