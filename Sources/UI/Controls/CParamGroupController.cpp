/*
 * Copies one parameter group onto the selected one, or resets the selected one, across a set of
 * parameter bridges under a single undo entry. initChilds builds the set from the children, either
 * from a bridge path or by taking over the links of another controller. Both event handlers ask
 * the selector for the current group, open undo data, walk the links and submit. Group indexes
 * count from 0 here, while the number in the copy event's text counts from 1.
 */
#include "UI/Controls/CParamGroupController.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CError.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"

namespace qor {

CParamGroupController::~CParamGroupController() {
    mClient.unbind();
    mGroupSelector.unbind();
    deleteLinks();
    mBridges.array.release();
}

CObject* CParamGroupController::create() { return new CParamGroupController; }

void CParamGroupController::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_EVENT_HANDLER_ARGS(table, "copy-group-from", CParamGroupController, onCopyGroupFrom);
    QOR_EVENT_HANDLER(table, "group-change", CParamGroupController, onGroupChange);
    QOR_EVENT_HANDLER(table, "reset-group", CParamGroupController, onResetGroup);
}

// The list holds plain pointers and owns the links; deleteLinks is what deletes them. The path is
// bound with the given owner, not with this controller.
void CParamGroupController::appendLink(CObject* owner, const CString& path) {
    auto* link = new CTarget<CParamBridge*>;
    link->bind(owner, path);
    mBridges.append(link);
}

void CParamGroupController::deleteLinks() {
    for (std::int32_t i = mBridges.count - 1; i >= 0; --i) delete mBridges[i];
    mBridges.clear();
}

CError* CParamGroupController::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mClient.bind(this, CString::empty, CString::empty, nullptr, "interface-client");
    mClient.setRequired(true);
    mGroupSelector.bind(this, CString::empty, CString::empty, nullptr, "group-selector");
    mGroupSelector.setRequired(true);
    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        CObject* child = getChild(i);
        const CString& bridge = child->getAttrString("bridge");
        if (!bridge.isEmpty()) {
            appendLink(child, bridge);
            continue;
        }
        const CString& object = child->getAttrString("object");
        auto* other = object.isEmpty() ? nullptr : dynamic_cast<CParamGroupController*>(findObject(object));
        // Skipping itself matters: the loop below would otherwise append to the very list it
        // walks.
        if (!other || other == this) continue;
        // Makes new links with the other's owners and paths, so each controller deletes only its
        // own. It takes just the links the other has at this moment; later ones do not follow.
        for (CTarget<CParamBridge*>* link : other->mBridges) appendLink(link->getOwner(), link->getDefaultPath());
    }
    return nullptr;
}

CError* CParamGroupController::unbindAll() {
    deleteLinks();
    return CObject::unbindAll();
}

// Nothing to refresh: the handlers read the selected group when they run.
CError* CParamGroupController::onGroupChange() { return nullptr; }

CError* CParamGroupController::onCopyGroupFrom(CAttrMap& args) {
    CString text = args.getString("text");
    // Only the part after the last semicolon counts, so "Drums;3" gives 3; text without a
    // semicolon is used whole.
    const std::int32_t semicolon = text.findLast(";");
    if (semicolon >= 0) text = CString(text, semicolon + 1, -1);
    const std::int32_t source = text.toInt(0);
    CParamGroupSelector* selector = mGroupSelector.get();
    CAudioInterfaceClient* client = mClient.get();
    if (!selector || !client) return nullptr;
    const std::int32_t target = selector->getSelectedGroup();
    // source counts from 1 and target from 0: with target 2, source 3 is the same group and there
    // is nothing to copy. Text that is not a number falls back to 0 and ends here too. The cast
    // keeps the + 1 from overflowing.
    if (source <= 0 || source == static_cast<std::int64_t>(target) + 1) return nullptr;
    CString title("Group ", client->getGroupName(source - 1));
    title += " to ";
    title += client->getGroupName(target);
    title += " copy";
    const CString& suffix = getAttrString("title");
    if (!suffix.isEmpty()) {
        title += " (";
        title += suffix;
        title += ")";
    }
    const std::int32_t undoId = client->createUndoData(title, false, -1);
    // A bridge that is not found is skipped and the rest are still copied. All copies share one
    // undoId; when it is -1 they still run, but nothing is submitted.
    for (CTarget<CParamBridge*>* link : mBridges) {
        if (CParamBridge* bridge = link->find()) bridge->copyGroup(source - 1, target, undoId);
    }
    if (undoId != -1) client->submitUndoData(undoId, CString());
    return nullptr;
}

CError* CParamGroupController::onResetGroup() {
    CParamGroupSelector* selector = mGroupSelector.get();
    CAudioInterfaceClient* client = mClient.get();
    if (!selector || !client) return nullptr;
    const std::int32_t group = selector->getSelectedGroup();
    const CString& name = getAttrString("title");
    CString title;
    // With the title "EQ" and a group named "Drums" this reads "EQ (Drums) reset", without a title
    // "Group Drums reset".
    if (!name.isEmpty()) {
        title = name;
        title += " (";
        title += client->getGroupName(group);
        title += ") reset";
    } else {
        title = CString("Group ", client->getGroupName(group));
        title += " reset";
    }
    const std::int32_t undoId = client->createUndoData(title, false, -1);
    for (CTarget<CParamBridge*>* link : mBridges) {
        if (CParamBridge* bridge = link->find()) bridge->resetParam(group, -1, undoId, false, false);
    }
    if (undoId != -1) client->submitUndoData(undoId, CString());
    return nullptr;
}

}  // namespace qor
