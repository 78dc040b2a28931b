#include "UI/CUIParamUpdateHandler.h"

#include "Core/CError.h"
#include "Core/CObject.h"
#include "UI/CUIParam.h"

namespace qor {

namespace {

struct CRegistration {
    CUIParamUpdateHandler* handler = nullptr;
    std::int32_t index = -1;
};

// Full parameter names the handlers wait for; UI thread only.
COrderedMap<CString, CRegistration>& registry() {
    static auto* map = new COrderedMap<CString, CRegistration>;
    return *map;
}

// Editors of several instances hold trees with the same names: the key
// names the tree too.
CString registryKey(const CObject* root, const CString& fullName) {
    CString key = CString::fromInt64(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(root)), 0, 16);
    key += ":";
    key += fullName;
    return key;
}

}  // namespace

CUIParamUpdateHandler::~CUIParamUpdateHandler() {
    for (CUIParam* param : mAttached) param->handler = nullptr;
    mAttached.clear();
    mAttached.array.release();
    for (const auto& slot : mSlots) {
        auto* node = registry().find(registryKey(mOwner ? mOwner->getRoot() : nullptr, slot.value.fullName));
        if (node && node->value.handler == this) registry().erase(node);
    }
}

void CUIParamUpdateHandler::attachUIParam(CUIParam* /*param*/) {}
void CUIParamUpdateHandler::onUIParamActivated(CUIParam* /*param*/) {}
void CUIParamUpdateHandler::onUIParamDeactivated(CUIParam* /*param*/) {}
CError* CUIParamUpdateHandler::handleUIParamChange(CUIParam* /*param*/, std::int32_t /*firstElement*/,
                                                   std::int32_t /*elementCount*/) {
    return nullptr;
}
CError* CUIParamUpdateHandler::onRegisteredUIParamChange(const CUIParamChange& /*change*/) { return nullptr; }
void CUIParamUpdateHandler::onUIParamHandlerActivity(bool /*active*/) {}

std::int32_t CUIParamUpdateHandler::registerUIParam(const CString& name, bool required) {
    const std::int32_t index = mSlots.count();
    Slot& slot = mSlots.findOrInsert(index)->value;
    slot.fullName = mOwner ? mOwner->makeFullName(name) : name;
    slot.required = required;
    registry().findOrInsert(registryKey(mOwner ? mOwner->getRoot() : nullptr, slot.fullName))->value = {this, index};
    mRegistered = true;
    if (auto* existing = mOwner ? dynamic_cast<CUIParam*>(mOwner->findObject(name)) : nullptr) {
        attachCreatedParam(existing);
    }
    updateActivity();
    return index;
}

CUIParam* CUIParamUpdateHandler::getRegisteredUIParam(std::int32_t index) const {
    const auto* node = mSlots.find(index);
    return node ? node->value.param : nullptr;
}

void CUIParamUpdateHandler::attachCreatedParam(CUIParam* param) {
    if (auto* node = registry().find(registryKey(param->getRoot(), param->getFullName()))) {
        CUIParamUpdateHandler* handler = node->value.handler;
        Slot& slot = handler->mSlots.findOrInsert(node->value.index)->value;
        if (slot.param && slot.param != param) slot.param->handler = nullptr;
        slot.param = param;
        param->handler = handler;
        if (handler->mAttached.indexOf(param) < 0) handler->mAttached.append(param);
        handler->onUIParamActivated(param);
        handler->updateActivity();
        return;
    }
    // Otherwise the nearest owner above it that registers no names.
    for (CObject* up = param->getParent(); up; up = up->getParent()) {
        auto* handler = dynamic_cast<CUIParamUpdateHandler*>(up);
        if (!handler) continue;
        if (handler->mRegistered) return;
        param->handler = handler;
        handler->mAttached.append(param);
        handler->attachUIParam(param);
        handler->onUIParamActivated(param);
        return;
    }
}

void CUIParamUpdateHandler::paramActivityChanged(CUIParam* param) {
    if (param->isActive()) {
        onUIParamActivated(param);
    } else {
        onUIParamDeactivated(param);
    }
    updateActivity();
}

void CUIParamUpdateHandler::paramGone(CUIParam* param) {
    mAttached.removeAt(mAttached.indexOf(param));
    for (auto& slot : mSlots) {
        if (slot.value.param == param) slot.value.param = nullptr;
    }
    onUIParamDeactivated(param);
    updateActivity();
}

std::int32_t CUIParamUpdateHandler::indexOf(const CUIParam* param) const {
    for (const auto& slot : mSlots) {
        if (slot.value.param == param) return slot.key;
    }
    return -1;
}

CError* CUIParamUpdateHandler::paramChanged(CUIParam* param, std::int32_t firstElement, std::int32_t elementCount) {
    const std::int32_t index = indexOf(param);
    CError* error = nullptr;
    if (index >= 0) {
        if (mActive) error = onRegisteredUIParamChange({firstElement, elementCount, param, index});
    } else if (!mRegistered) {
        error = handleUIParamChange(param, firstElement, elementCount);
    }
    return error ? CError::add(error, QOR_ERR_LOC) : nullptr;
}

void CUIParamUpdateHandler::updateActivity() {
    bool active = mRegistered;
    for (const auto& slot : mSlots) {
        if (slot.value.required && (!slot.value.param || !slot.value.param->isActive())) active = false;
    }
    if (active == mActive) return;
    mActive = active;
    onUIParamHandlerActivity(active);
}

}  // namespace qor
