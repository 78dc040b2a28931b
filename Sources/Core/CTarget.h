#pragma once
// Typed link from an owner object to another tree object named by a path
// (one of the owner's attributes, or a fixed path). The path is resolved
// again at every use, so the link works before its target exists and after
// it was replaced; the owner listens to the target's events by full name.
// Embedded in its holder and used on the holder's thread; it never owns or
// keeps alive its target.
#include <type_traits>

#include "Core/CCheckedObject.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CStringMap.h"

namespace qor {

// The part of every link that does not depend on the target's type.
class CTargetBase : public CCheckedObject {
public:
    CTargetBase() = default;
    CTargetBase(const CTargetBase&) = delete;
    CTargetBase& operator=(const CTargetBase&) = delete;
    // Unbinds: the owner stops listening through this link.
    virtual ~CTargetBase();

    // The path the link names now: the owner's attribute, read anew at every
    // call, or the default path. Valid until the attribute changes.
    const CString& getPath();

    // Makes the owner listen to `event` of the target with its handler
    // `handlerName`. An unbound link only records the pair; bind registers it.
    void listen(const CString& event, const CString& handlerName);

    // Whether a failed resolution is logged. bind clears it; holders that
    // want failures logged set it right after bind.
    void setRequired(bool required) { mRequired = required; }
    bool isRequired() const { return mRequired; }

    CObject* getOwner() const { return mOwner; }
    CObject* getReceiver() const { return mReceiver; }
    const CString& getAttrName() const { return mAttrName; }
    const CString& getChangeEvent() const { return mChangeEvent; }
    const CString& getDefaultPath() const { return mDefaultPath; }
    // Absolute full name of the target as of the last bind or listen.
    const CString& getFullPath() const { return mFullPath; }
    // The path text under which the last bind registered the listeners.
    const CString& getListenedPath() const { return mListenedPath; }
    // Event name -> the owner's handler name, in ascending event order.
    const CStringMap& getListeners() const { return mListeners; }
    bool listensToViewAreaUpdates() const { return mViewAreaUpdates; }

protected:
    // Binds the untyped part; the typed link has cleared its target.
    void bindBase(CObject* owner, const CString& defaultPath, const CString& changeEvent, CObject* receiver,
                  const CString& attrName);
    void unbindBase();
    // The object the path names now, or null.
    CObject* resolveObject();
    // Runs the change event and, for a found target that still is what the
    // path names, the view's area-update request.
    void notifyChangedFor(CObject* targetObject);
    void logNotFound();
    void logNullUsage();

    CString mAttrName;
    CString mChangeEvent;
    CObject* mReceiver = nullptr;
    bool mRequired = false;
    CString mFullPath;

private:
    CStringMap mListeners;
    bool mViewAreaUpdates = false;
    CString mDefaultPath;
    CString mListenedPath;
    CObject* mOwner = nullptr;
};

template <class P>
class CTarget;

// A link whose target must be a T: a class of the tree (the object found
// must be one, like a dynamic cast), or an interface that tree objects
// implement (found by a cross cast). CTarget<CObject*> takes any object.
template <class T>
class CTarget<T*> : public CTargetBase {
    static_assert(std::is_polymorphic_v<T>, "a link's target type needs run-time type information");

public:
    CTarget() = default;
    ~CTarget() override = default;

    // Binds (or re-binds) to `owner`, which must not be null. The path comes
    // from the owner's attribute `attrName`, or is `defaultPath` when that is
    // empty; `changeEvent` (when not empty) is run on `receiver` (the owner
    // when null) whenever the target changes identity, and once now.
    // Registrations of the previous bind with the same owner move over.
    void bind(CObject* owner, const CString& defaultPath, const CString& changeEvent = CString::empty,
              CObject* receiver = nullptr, const CString& attrName = CString::empty) {
        mTarget = nullptr;
        bindBase(owner, defaultPath, changeEvent, receiver, attrName);
    }

    // Resolves the path now (no shortcut on the last result) and returns the
    // target or null; a change of identity runs notifyChanged.
    T* find() {
        if (!getOwner()) {
            if (mRequired) logNotFound();
            return nullptr;
        }
        CObject* found = resolveObject();
        T* result = found ? dynamic_cast<T*>(found) : nullptr;
        if (result != mTarget) {
            mTarget = result;
            notifyChanged();
        }
        if (mRequired && !mTarget) logNotFound();
        return mTarget;
    }

    // find, and a complaint in the log when it finds nothing.
    T* get() {
        T* result = find();
        if (!result) logNullUsage();
        return result;
    }

    // Tells the holder that the target changed.
    void notifyChanged() { notifyChangedFor(objectOf(mTarget)); }

    // Removes every registration and forgets owner, paths, listeners and the
    // target (the listened path stays).
    void unbind() {
        unbindBase();
        mTarget = nullptr;
    }

private:
    static CObject* objectOf(T* target) {
        if (!target) return nullptr;
        if constexpr (std::is_base_of_v<CObject, T>) {
            return target;
        } else {
            return dynamic_cast<CObject*>(target);
        }
    }

    // The last object found; only compared, never used without resolving.
    T* mTarget = nullptr;
};

}  // namespace qor
