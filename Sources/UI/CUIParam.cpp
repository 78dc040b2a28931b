#include "UI/CUIParam.h"

#include <cstring>
#include <utility>

#include "Core/CError.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qor {

CObject* CUIParam::create() { return new CUIParam; }

CUIParam::~CUIParam() { leaveHandler(); }

CError* CUIParam::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mActive = true;
    CUIParamUpdateHandler::attachCreatedParam(this);
    return nullptr;
}

void CUIParam::detachFromParent() {
    leaveHandler();
    CObject::detachFromParent();
}

void CUIParam::leaveHandler() {
    mActive = false;
    if (CUIParamUpdateHandler* owner = handler) {
        handler = nullptr;
        owner->paramGone(this);
    }
}

const CByteBuffer* CUIParam::getRawValue(std::int32_t elementOffset, std::int32_t component) const {
    if (!mActive || elementOffset != 0 || component != 0 || mRaw.size() == 0) return nullptr;
    return &mRaw;
}

CError* CUIParam::setRawValue(std::int32_t elementOffset, std::int32_t component, const void* data,
                              std::int32_t size) {
    if (elementOffset != 0 || component != 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CUIParam_setRawValue_BadElement Element %1 is out of range."),
                           CString::fromInt64(elementOffset));
    }
    // `data` may be this parameter's own block.
    CByteBuffer bytes;
    if (CError* error = bytes.allocOrFail(size)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (size > 0) std::memcpy(bytes.data(), data, static_cast<std::size_t>(size));
    mRaw = std::move(bytes);
    if (handler) {
        if (CError* error = handler->paramChanged(this, 0, 1)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

void CUIParam::beginEdit(std::int32_t /*undoKind*/, std::int32_t /*subId*/, const CStringList* /*groups*/,
                         bool /*doCreate*/) {
    ++mEditDepth;
}

void CUIParam::endEdit(bool /*drop*/) {
    if (mEditDepth > 0) --mEditDepth;
}

}  // namespace qor
