#pragma once
// Interface of objects that own UI parameters: they register parameter
// names, parameters with those names attach themselves when created, and
// the owner hears of their changes while every required one is active.
// UI thread only; owned by the object that derives from it.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CError;
class CObject;
class CUIParam;

// What changed, for owners with registered names.
struct CUIParamChange {
    std::int32_t firstElement = 0;
    std::int32_t elementCount = 0;
    CUIParam* param = nullptr;
    std::int32_t index = -1;  // the registered index
};

class CUIParamUpdateHandler : public CCheckedObject {
public:
    CUIParamUpdateHandler() = default;
    CUIParamUpdateHandler(const CUIParamUpdateHandler&) = delete;
    CUIParamUpdateHandler& operator=(const CUIParamUpdateHandler&) = delete;
    // Detaches every parameter still attached and drops the registrations.
    virtual ~CUIParamUpdateHandler();

    // A parameter attaches to an owner that registered no names.
    virtual void attachUIParam(CUIParam* param);
    virtual void onUIParamActivated(CUIParam* param);
    virtual void onUIParamDeactivated(CUIParam* param);
    // A parameter of an owner without registered names changed.
    [[nodiscard]] virtual CError* handleUIParamChange(CUIParam* param, std::int32_t firstElement,
                                                      std::int32_t elementCount);
    // A registered parameter changed while the owner is active.
    [[nodiscard]] virtual CError* onRegisteredUIParamChange(const CUIParamChange& change);
    // Every required parameter became present and active, or one stopped being.
    virtual void onUIParamHandlerActivity(bool active);

    // `name` is an object path; a leading "." names a child of the owner.
    // The parameter with that full name attaches itself when it is created
    // (or now, when it exists already). Returns the index.
    std::int32_t registerUIParam(const CString& name, bool required);
    // The attached parameter under `index`, or null.
    CUIParam* getRegisteredUIParam(std::int32_t index) const;
    bool hasRegisteredUIParams() const { return mRegistered; }
    bool isUIParamHandlerActive() const { return mActive; }

    // Called by the parameters.
    static void attachCreatedParam(CUIParam* param);
    void paramActivityChanged(CUIParam* param);
    void paramGone(CUIParam* param);
    [[nodiscard]] CError* paramChanged(CUIParam* param, std::int32_t firstElement, std::int32_t elementCount);

protected:
    // The tree object whose path relative names start from.
    void setUIParamOwner(CObject* owner) { mOwner = owner; }

private:
    struct Slot {
        CString fullName;
        bool required = false;
        CUIParam* param = nullptr;
    };
    void updateActivity();
    std::int32_t indexOf(const CUIParam* param) const;

    CObject* mOwner = nullptr;
    COrderedMap<std::int32_t, Slot> mSlots;
    CPoolList<CUIParam*> mAttached;  // registered or not
    bool mRegistered = false;
    bool mActive = false;
};

}  // namespace qor
