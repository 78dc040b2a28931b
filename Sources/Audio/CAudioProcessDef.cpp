/*
 * Sorts the children of a container definition into typed lists, so that later reads need no casts
 * or tree walks. initChilds() lets the base sort the parameter children first, then walks the
 * children again for processes, links and states. The lists borrow pointers to those children and
 * never delete them.
 */
#include "Audio/CAudioProcessDef.h"

#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioProcessLinkStateDef.h"
#include "Core/CError.h"

namespace qor {

CObject* CAudioProcessDef::create() { return new CAudioProcessDef; }

CAudioProcessBase* CAudioProcessDef::newProcess() { return new CAudioProcess; }

CError* CAudioProcessDef::initChilds() {
    if (CError* error = CAudioProcessDefBaseInit::initChilds()) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    mAutoLinks = getAttrBool("is-auto-links");

    // Emptied first, so a repeated call does not list a child twice.
    mChildProcesses.clear();
    mLinksByState.destroy();
    mLinkStates.clear();
    mBypassStates.clear();
    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        CObject* child = getChild(i);
        if (auto* process = dynamic_cast<CAudioProcessDefBase*>(child)) {
            mChildProcesses.append(process);
        } else if (auto* link = dynamic_cast<CAudioProcessLinkDef*>(child)) {
            // The first link of a state id creates its list: links with ids 0, 2, 0 give two
            // lists, holding two links and one.
            mLinksByState.findOrInsert(link->getStateId())->value.append(link);
        } else if (auto* linkState = dynamic_cast<CAudioProcessLinkStateDef*>(child)) {
            mLinkStates.append(linkState);
        } else if (auto* bypassState = dynamic_cast<CAudioProcessBypassStateDef*>(child)) {
            mBypassStates.append(bypassState);
        }
    }
    return nullptr;
}

const CAudioProcessDef::CLinkList* CAudioProcessDef::findLinks(std::int32_t stateId) const {
    // A plain lookup that inserts nothing, so asking for an unused id leaves the map unchanged.
    const CLinkMap::Node* node = mLinksByState.find(stateId);
    return node ? &node->value : nullptr;
}

}  // namespace qor
