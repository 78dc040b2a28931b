/*
 * Keeps a value selector on the group chosen in a group selector, and writes channel names into a
 * hint. A change of the group list or the selected group runs onUpdate, which hands the present
 * group to setGroup; that sends the value selector a "popup-result" marked as internal. A result
 * that reaches this view goes through onPopupResult into the same setGroup, where an unmarked one
 * is also written to the group selector. Changes of the channel list run onUpdateHint instead.
 */
#include "UI/Controls/CSelectorGroupMinimal.h"

#include "Core/CError.h"
#include "UI/CControlArray.h"
#include "UI/CWindowSharedData.h"

namespace qor {

CSelectorGroupMinimal::~CSelectorGroupMinimal() {
    mGroupSelector.unbind();
    mGroupList.unbind();
    mChannelList.unbind();
}

CObject* CSelectorGroupMinimal::create() { return new CSelectorGroupMinimal; }

void CSelectorGroupMinimal::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "update", CSelectorGroupMinimal, onUpdate);
    QOR_EVENT_HANDLER(table, "update-hint", CSelectorGroupMinimal, onUpdateHint);
}

CError* CSelectorGroupMinimal::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

CError* CSelectorGroupMinimal::initChilds() {
    if (CError* error = CView::initChilds()) return located(error);
    mHintTemplate = getAttrString("hint");
    mChannelList.bind(this, CString::empty, CString::empty, nullptr, "audio-channel-list");
    mChannelList.setRequired(true);
    mChannelList.listen("values-changed", "update-hint");
    mGroupList.bind(this, CString::empty, CString::empty, nullptr, "audio-group-list");
    mGroupList.setRequired(true);
    mGroupList.listen("values-changed", "update");
    mGroupSelector.bind(this, CString::empty, CString::empty, nullptr, "group-selector");
    mGroupSelector.setRequired(true);
    mGroupSelector.listen("group-change", "update");
    // The first fill comes last, since both handlers look up the targets bound above.
    if (CError* error = onUpdate()) return located(error);
    if (CError* error = onUpdateHint()) return located(error);
    return nullptr;
}

CError* CSelectorGroupMinimal::onUpdate() {
    // Without a group selector there is no present group to show.
    CParamGroupSelector* groups = mGroupSelector.find();
    if (!groups) return nullptr;
    if (CError* error = setGroup(groups->getSelectedGroup(), false)) return located(error);
    return nullptr;
}

CError* CSelectorGroupMinimal::setGroup(std::int32_t group, bool fromUser) {
    CControlArray* valueSelector = nullptr;
    if (CError* error = findObjectByAttr("value-selector", valueSelector, true)) return located(error);
    std::int32_t position = 0;
    // The first matching item wins; without a list or a match the position stays 0.
    if (CValueList* list = mGroupList.find()) {
        for (std::int32_t i = 0; i < list->items.count(); ++i) {
            if (CParamGroupSelector::parseGroupIndex(*list->items[i]) == group) {
                position = i;
                break;
            }
        }
    }
    // Both are compared, because a changed list can move the same group to another position. They
    // are stored before the event runs, so a result that comes back for the same group sends
    // nothing more. The initial -1 lets the first call through, as a position is at least 0.
    if (position != mLastPosition || group != mLastGroup) {
        mLastPosition = position;
        mLastGroup = group;
        CAttrMap args;
        args.setInt("index", position);
        // Items count groups from 1, so the echo names the same group.
        args.setString("object-value-string", CString(";", CString::fromInt(group + 1)));
        args.setInt("is-internal", 1);
        if (CError* error = valueSelector->runEvent("popup-result", args)) return located(error);
    }
    // A user's choice is written even if nothing changed above.
    if (fromUser) {
        if (CParamGroupSelector* groups = mGroupSelector.find()) {
            if (CError* error = groups->setSelectedGroup(group)) return located(error);
        }
    }
    return nullptr;
}

CError* CSelectorGroupMinimal::onPopupResult(CAttrMap& args) {
    if (CError* error = CView::onPopupResult(args)) return located(error);
    const std::int32_t group = CParamGroupSelector::parseGroupIndex(args.getString("object-value-string"));
    // A result without "is-internal" counts as the user's.
    if (CError* error = setGroup(group, !args.getBool("is-internal", false))) return located(error);
    return nullptr;
}

CError* CSelectorGroupMinimal::onUpdateHint() {
    CValueList* list = mChannelList.find();
    if (!list) return nullptr;
    CString names;
    for (std::int32_t i = 0; i < list->items.count(); ++i) {
        if (i > 0) names += ", ";
        names += *list->items[i];
    }
    // A list without names still gives a hint, while a missing list left the old one in place
    // above.
    if (names.isEmpty()) names = "N/A";
    CString text;
    // Left to right over the template, so a "%s" inside a name stays.
    std::int32_t from = 0;
    // With the template "Ch: %s!" and the names "L, R", the mark is found at 4, "Ch: " and the
    // names are added, and the search goes on from 6, leaving "!" for the tail.
    for (std::int32_t at = mHintTemplate.find("%s", from); at >= 0; at = mHintTemplate.find("%s", from)) {
        text += CString(mHintTemplate, from, at - from);
        text += names;
        from = at + 2;
    }
    text += CString(mHintTemplate, from, -1);
    if (CError* error = setAttrText("hint", text, true)) return located(error);
    if (CWindowSharedData* shared = getWindowSharedData()) {
        if (CError* error = shared->setHintView()) return located(error);
    }
    return nullptr;
}

}  // namespace qor
