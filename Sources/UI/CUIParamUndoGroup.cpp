/*
 * Gathers the edits of several ui-params into one undo record. The owner calls start, adds the
 * participants, and ends the step with submit or cancel, both of which release the participants
 * and open a fresh plain record. Participants must therefore be added again for each step. An id
 * of -1 means that no record is open, as is the case without a client.
 */
#include "UI/CUIParamUndoGroup.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamInfo.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

namespace qor {

CUIParamUndoGroup::~CUIParamUndoGroup() { mChangedNames.destroy(); }

void CUIParamUndoGroup::openRecord(bool mergeable) {
    mOpenUndoId = mClient ? mClient->createUndoData(CString(), mergeable, -1) : -1;
}

void CUIParamUndoGroup::start(CAudioInterfaceClient* client) {
    mClient = client;
    openRecord(false);
}

void CUIParamUndoGroup::addParam(CUIParam* param) {
    CParamBridge* bridge = param ? param->getBridge() : nullptr;
    if (!bridge || mParams.indexOf(param) >= 0) return;
    mParams.append(param);
    // One bridge with several groups is enough to make submit list the group names in the title.
    if (!bridge->isSingleGroup()) mAllSingleGroup = false;
    bridge->setUndoId(mOpenUndoId);
}

void CUIParamUndoGroup::detachAll() {
    for (CUIParam* param : mParams) {
        if (CParamBridge* bridge = param->getBridge()) bridge->setUndoId(-1);
    }
    mParams.clear();
    mAllSingleGroup = true;
}

void CUIParamUndoGroup::submit(const CString& title) {
    mChangedNames.destroy();
    if (mOpenUndoId != -1) {
        for (CUIParam* param : mParams) {
            CParamBridge* bridge = param->getBridge();
            // Participants that changed nothing under the open record are left out of the title.
            if (!bridge || !bridge->isChangedUnderOpenUndo() || !bridge->getInfo()) continue;
            const CString key = mClient ? mClient->getGroupName(param->getCurrentGroup())
                                        : CString::fromInt(param->getCurrentGroup() + 1);
            CStringList& names = mChangedNames.findOrInsert(key)->value;
            const CString& name = bridge->getInfo()->visualName;
            bool present = false;
            for (const CString* known : names) present = present || *known == name;
            if (!present) names.append(name);
        }
        if (mClient) {
            if (mChangedNames.count() == 0) {
                mClient->removeUndoData(mOpenUndoId);
            } else {
                const auto* first = mChangedNames.first();
                CString built;
                // A change of "Gain" in group "A" gives "Gain change", or "Gain change (A)" once
                // the groups are listed.
                if (first->value.count() == 1 || title.isEmpty()) {
                    built = *first->value[0];
                    built += " change";
                } else {
                    built = title;
                }
                if (!mAllSingleGroup) {
                    for (const auto& node : mChangedNames) {
                        built += " (";
                        built += node.key;
                        built += ")";
                    }
                }
                mClient->submitUndoData(mOpenUndoId, built);
            }
        }
        mOpenUndoId = -1;
    }
    // Must follow the title, which still needs the participants and the single-group flag that
    // this resets.
    detachAll();
    openRecord(false);
}

void CUIParamUndoGroup::restart() {
    submit(CString());
    openUndo(true);
}

void CUIParamUndoGroup::cancel() {
    mChangedNames.destroy();
    if (mOpenUndoId != -1 && mClient) mClient->removeUndoData(mOpenUndoId);
    mOpenUndoId = -1;
    detachAll();
    openRecord(false);
}

// Discards the open record without submitting it; the new id reaches only ui-params added after
// this call.
void CUIParamUndoGroup::openUndo(bool mergeable) {
    if (mOpenUndoId != -1 && mClient) mClient->removeUndoData(mOpenUndoId);
    openRecord(mergeable);
}

}  // namespace qor
