/*
 * Routes what ui-params report to the object that owns them. In direct mode each report goes
 * straight to a virtual slot. Once a name is registered, an attaching ui-param is matched to its
 * entry by full name, and each later report first recomputes the owner's activity from all
 * required entries. Value changes then reach the owner only while it is active, tagged with the
 * index of the registered name.
 */
#include "UI/CUIParamUpdateHandler.h"

#include <cstdarg>
#include <cstdio>

#include "Core/CClassicLocale.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CView.h"

namespace qor {

CUIParamUpdateHandler::~CUIParamUpdateHandler() { mEntries.destroy(); }

void CUIParamUpdateHandler::onUIParamRegistered(CUIParam* /*param*/) {}
void CUIParamUpdateHandler::onUIParamActivated(CUIParam* /*param*/) {}
void CUIParamUpdateHandler::onUIParamDeactivated(CUIParam* /*param*/) {}
CError* CUIParamUpdateHandler::onUIParamChanged(CUIParam* /*param*/, std::int32_t /*firstElement*/,
                                                std::int32_t /*elementCount*/) {
    return nullptr;
}
CError* CUIParamUpdateHandler::onRegisteredUIParamChanged(const CUIParamUpdateInfo& /*info*/) { return nullptr; }
CError* CUIParamUpdateHandler::onActivityChanged(bool /*active*/) { return nullptr; }

// A cast across to the owner's other base; null when the complete object is not a CObject.
CObject* CUIParamUpdateHandler::ownerObject() { return dynamic_cast<CObject*>(this); }

void CUIParamUpdateHandler::log(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    {
        const CClassicLocale classic;
        // Text beyond 1023 characters is cut off. The classic locale covers the formatting only.
        std::vsnprintf(text, sizeof text, format, args);
    }
    va_end(args);
    CObject* owner = ownerObject();
    CConsole::printLineAbout(owner ? owner->getFullName() : CString::empty, "%s", text);
}

// Only notes the name; the entry stays without a ui-param until one with that path attaches, so
// names have to be registered before the ui-params attach.
std::int32_t CUIParamUpdateHandler::registerUIParam(const CString& name, bool required) {
    mRegistrationMode = true;
    const std::int32_t index = mNextIndex++;
    CEntry& entry = mEntries.findOrInsert(index)->value;
    entry.required = required;
    entry.name = name;
    if (isLogging) log("registerUIParam %i %s", index, name.narrowCopy().c_str());
    return index;
}

CUIParam* CUIParamUpdateHandler::getRegisteredUIParam(std::int32_t index) const {
    const auto* node = mEntries.find(index);
    return node ? node->value.param : nullptr;
}

CError* CUIParamUpdateHandler::performRegisterUIParam(CUIParam* param) {
    if (!mRegistrationMode) {
        onUIParamRegistered(param);
        return nullptr;
    }
    CObject* owner = ownerObject();
    if (!owner) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CUIParamUpdateHandler_registerUIParam_NotObject Not an object.");
    }
    const CString& fullName = param->getFullName();
    for (auto& node : mEntries) {
        const CString name = owner->makeFullName(node.value.name);
        // Comparing the lengths first spares most full string comparisons. The first matching
        // entry takes the ui-param and the search ends there.
        if (name.length() != fullName.length() || name != fullName) continue;
        node.value.param = param;
        if (isLogging) {
            log("performRegisterUIParam %i %s %p", node.key, node.value.name.narrowCopy().c_str(),
                static_cast<void*>(param));
        }
        // This may have been the last ui-param the owner was waiting for, so the activity is
        // recomputed at once.
        if (CError* error = checkUIParamActivity()) return CError::add(error, QOR_ERR_LOC);
        return nullptr;
    }
    if (isLogging) log("performRegisterUIParam NOT HANDLED %s", fullName.narrowCopy().c_str());
    return nullptr;
}

// Does not recompute the activity; the next check finds the entry empty and treats the ui-param as
// absent.
void CUIParamUpdateHandler::forgetUIParam(CUIParam* param) {
    for (auto& node : mEntries) {
        if (node.value.param == param) node.value.param = nullptr;
    }
}

// Works in two passes, because being active and being disabled follow different options. The first
// pass finds whether every required entry is satisfied, the second whether the view must be
// disabled. Optional entries count in neither, so an owner with only optional names is active.
CError* CUIParamUpdateHandler::checkUIParamActivity() {
    const bool wasActive = mActive;
    mActive = true;
    for (auto& node : mEntries) {
        const CEntry& entry = node.value;
        if (!entry.required) continue;
        const bool absent = !entry.param;
        if ((absent && !isAbsentAllowed) || (!absent && !entry.param->checkActive())) {
            if (isLogging) log("param %s is absent or inactive", entry.name.narrowCopy().c_str());
            mActive = false;
            break;
        }
    }
    if (isDisableWhenAbsent || isDisableWhenInactive) {
        auto* view = dynamic_cast<CView*>(ownerObject());
        // Starts from the view's own attribute, so a view marked as disabled stays so even when
        // all its ui-params are active.
        bool disable = view ? view->getAttrBool("is-disabled") : false;
        for (auto& node : mEntries) {
            const CEntry& entry = node.value;
            if (!entry.required) continue;
            if (!entry.param) {
                if (isAbsentAllowed) continue;
                if (isDisableWhenAbsent) {
                    disable = true;
                    break;
                }
                // With isDisableWhenAbsent off, a missing ui-param leaves the owner inactive but
                // does not disable its view.
                continue;
            }
            if (isDisableWhenInactive && !entry.param->checkActive()) {
                if (isLogging) {
                    // Without a bridge the ui-param names itself.
                    CParamBridge* bridge = entry.param->getBridge();
                    const CString& name = bridge ? bridge->getFullName() : entry.param->getFullName();
                    log("param %s is inactive", name.narrowCopy().c_str());
                }
                disable = true;
                break;
            }
        }
        if (isLogging) log("checkUIParamActivity active=%i disable=%i", mActive ? 1 : 0, disable ? 1 : 0);
        if (view) {
            if (CError* error = view->setDisabled(disable)) return CError::add(error, QOR_ERR_LOC);
        }
    }
    // Only a change is reported. As the flag starts out false, a first check that finds the owner
    // inactive calls nothing.
    if (mActive != wasActive) {
        if (CError* error = onActivityChanged(mActive)) return CError::add(error, QOR_ERR_LOC);
    }
    return nullptr;
}

CError* CUIParamUpdateHandler::notifyUIParamActive(CUIParam* param) {
    if (!mRegistrationMode) {
        onUIParamActivated(param);
        return nullptr;
    }
    if (CError* error = checkUIParamActivity()) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

CError* CUIParamUpdateHandler::notifyUIParamInactive(CUIParam* param) {
    if (!mRegistrationMode) {
        onUIParamDeactivated(param);
        return nullptr;
    }
    if (CError* error = checkUIParamActivity()) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

// In registration mode the activity is brought up to date before the change is passed on, so an
// owner that has just become active hears onActivityChanged first. Changes that arrive while it is
// inactive are dropped, not queued.
CError* CUIParamUpdateHandler::handleUIParam(CUIParam* param, std::int32_t firstElement, std::int32_t elementCount) {
    if (!mRegistrationMode) {
        if (CError* error = onUIParamChanged(param, firstElement, elementCount)) return CError::add(error, QOR_ERR_LOC);
        return nullptr;
    }
    if (CError* error = checkUIParamActivity()) return CError::add(error, QOR_ERR_LOC);
    if (isLogging) log("handleUIParam active=%i", mActive ? 1 : 0);
    if (!mActive) return nullptr;
    for (auto& node : mEntries) {
        if (node.value.param != param) continue;
        if (CError* error = onRegisteredUIParamChanged({firstElement, elementCount, param, node.key}))
            return CError::add(error, QOR_ERR_LOC);
        return nullptr;
    }
    return nullptr;
}

}  // namespace qor
