/*
 * Keeps an owner's link to another tree object by path alone, looking the object up through the
 * owner whenever it is needed. Handlers recorded by listen() are registered with the owner under
 * the target's full name; binding moves them from the old name to the new one, and unbinding takes
 * them off. When the typed link sees another target it calls notifyChangedFor, which runs the
 * change event on the receiver and may then ask the target for view-area updates.
 */
#include "Core/CTarget.h"

#include "Core/CConsole.h"
#include "Core/CError.h"

namespace qor {

CTargetBase::~CTargetBase() { unbindBase(); }

const CString& CTargetBase::getPath() {
    if (mOwner && !mAttrName.isEmpty()) return mOwner->getAttrString(mAttrName);
    return mDefaultPath;
}

void CTargetBase::bindBase(CObject* owner, const CString& defaultPath, const CString& changeEvent, CObject* receiver,
                           const CString& attrName) {
    mAttrName = attrName;
    mChangeEvent = changeEvent;
    mReceiver = receiver ? receiver : owner;
    mRequired = false;
    mDefaultPath = defaultPath;
    mOwner = owner;

    // getPath() reads the owner, the attribute name and the default path, so all three must be set
    // before this call.
    const CString path = getPath();
    // Binding to no owner is a caller's mistake; the link then stays quiet.
    mFullPath = mOwner ? mOwner->makeFullName(path) : CString();
    if (mOwner && !mListeners.isEmpty()) {
        // The old registrations sit under the full name made from the previous path. It is rebuilt
        // through the new owner, so they are found only when the owner is the same. An empty new
        // path leaves the handlers recorded but unregistered.
        const CString oldFullPath = mListenedPath.isEmpty() ? CString() : mOwner->makeFullName(mListenedPath);
        for (auto& node : mListeners) {
            if (!mListenedPath.isEmpty()) mOwner->unlistenObject(oldFullPath, node.key);
            if (!path.isEmpty()) mOwner->listenObject(mFullPath, node.key, node.value);
        }
    }
    mListenedPath = path;
    // Nothing is resolved yet: only the change event runs.
    notifyChangedFor(nullptr);
}

void CTargetBase::unbindBase() {
    if (!mFullPath.isEmpty() && mOwner) {
        // Has to run while the full path, the listener map and the owner are still set, since the
        // lines below wipe all three.
        for (auto& node : mListeners) mOwner->unlistenObject(mFullPath, node.key);
    }
    mFullPath = CString();
    mAttrName = CString();
    mChangeEvent = CString();
    mReceiver = nullptr;
    mRequired = false;
    mListeners.destroy();
    mViewAreaUpdates = false;
    mDefaultPath = CString();
    mOwner = nullptr;
}

void CTargetBase::listen(const CString& event, const CString& handlerName) {
    // One handler per event: a second call for the same event replaces the handler name.
    mListeners.findOrInsert(event)->value = handlerName;
    const CString path = getPath();
    if (!path.isEmpty() && mOwner) {
        mFullPath = mOwner->makeFullName(path);
        mOwner->listenObject(mFullPath, event, handlerName);
    }
    if (event.equals("view-area-update")) mViewAreaUpdates = true;
}

CObject* CTargetBase::resolveObject() { return mOwner ? mOwner->findObject(getPath()) : nullptr; }

void CTargetBase::notifyChangedFor(CObject* targetObject) {
    if (!mChangeEvent.isEmpty() && mReceiver) {
        // Copied: the handler may re-bind this link.
        const CString event = mChangeEvent;
        CError::printAndDestroy(mReceiver->runEvent(event));
    }
    // The change event may have moved the link on; only a target that the
    // path still names is asked (a cached pointer may be gone).
    if (mViewAreaUpdates && targetObject && resolveObject() == targetObject) {
        CError::printAndDestroy(targetObject->runEvent("request-view-area-updates"));
    }
}

void CTargetBase::logNotFound() {
    const CString path = getPath().narrowCopy();
    const CString attr = mAttrName.narrowCopy();
    CConsole::printLine("Target object not found: %s (attr: %s)", path.c_str(), attr.c_str());
    if (mOwner) {
        const CString owner = mOwner->getFullName().narrowCopy();
        CConsole::printLine("Owner: %s", owner.c_str());
    }
}

void CTargetBase::logNullUsage() {
    CConsole::printLine("NULL pointer usage detected!");
    if (mOwner) {
        const CString owner = mOwner->getFullName().narrowCopy();
        CConsole::printLine("Owner: %s", owner.c_str());
    }
    const CString path = getPath().narrowCopy();
    CConsole::printLine("ObjectName: %s", path.c_str());
}

}  // namespace qor
