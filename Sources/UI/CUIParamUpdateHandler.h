#pragma once
// Second base of every object that owns ui-params: its ui-param children
// attach to it, report their activity and send their changes through it.
// Direct mode passes each ui-param straight to the virtual slots; after the
// first registerUIParam the owner expects named ui-params, is active only
// while every required one is there and active, and a view owner is disabled
// otherwise. UI thread only; part of the owner object.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"

namespace qor {

class CError;
class CObject;
class CUIParam;

// What changed, for owners in registration mode.
struct CUIParamUpdateInfo {
    std::int32_t firstElement = 0;
    std::int32_t elementCount = 0;  // 0: every element, or the whole layout
    CUIParam* param = nullptr;
    std::int32_t index = -1;  // of the registered name
};

class CUIParamUpdateHandler : public CCheckedObject {
public:
    CUIParamUpdateHandler() = default;
    CUIParamUpdateHandler(const CUIParamUpdateHandler&) = delete;
    CUIParamUpdateHandler& operator=(const CUIParamUpdateHandler&) = delete;
    virtual ~CUIParamUpdateHandler();

    // ---- slots of the owner; empty here ----

    virtual void onUIParamRegistered(CUIParam* param);
    virtual void onUIParamActivated(CUIParam* param);
    virtual void onUIParamDeactivated(CUIParam* param);
    [[nodiscard]] virtual CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                                   std::int32_t elementCount);
    [[nodiscard]] virtual CError* onRegisteredUIParamChanged(const CUIParamUpdateInfo& info);
    [[nodiscard]] virtual CError* onActivityChanged(bool active);

    // ---- the owner's side ----

    // `name` is a path resolved from the owner object (".x" names its child
    // "x"); the first call switches to registration mode. Returns 0, 1, 2, ...
    std::int32_t registerUIParam(const CString& name, bool required);
    // The ui-param attached under `index`, or null.
    CUIParam* getRegisteredUIParam(std::int32_t index) const;
    bool isRegistrationMode() const { return mRegistrationMode; }
    bool isUIParamHandlerActive() const { return mActive; }

    // ---- the ui-params' side ----

    [[nodiscard]] CError* performRegisterUIParam(CUIParam* param);
    [[nodiscard]] CError* checkUIParamActivity();
    [[nodiscard]] CError* notifyUIParamActive(CUIParam* param);
    [[nodiscard]] CError* notifyUIParamInactive(CUIParam* param);
    [[nodiscard]] CError* handleUIParam(CUIParam* param, std::int32_t firstElement, std::int32_t elementCount);
    // A ui-param leaves the tree before its owner: no entry keeps it.
    void forgetUIParam(CUIParam* param);

    // Options; owners change them before their ui-params attach.
    bool isLogging = false;
    bool isDisableWhenAbsent = true;
    bool isDisableWhenInactive = true;
    bool isAbsentAllowed = false;

private:
    struct CEntry {
        bool required = true;
        CString name;
        CUIParam* param = nullptr;
    };
    CObject* ownerObject();
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool mActive = false;
    bool mRegistrationMode = false;
    std::int32_t mNextIndex = 0;
    COrderedMap<std::int32_t, CEntry> mEntries;
};

}  // namespace qor
