#pragma once
// Tree object "ui:ui-param": a UI parameter. Bound to a simple attribute it
// keeps its value itself, here one raw data block; it attaches to the
// handler that registered its full name, or to the owning handler above it,
// and reports value changes there. UI thread only; owned by its parent.
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CObject.h"

namespace qor {

class CStringList;
class CUIParamUpdateHandler;

class CUIParam : public CObject {
public:
    CUIParam() = default;
    ~CUIParam() override;

    static CObject* create();

    // Attaches to its handler and becomes active.
    [[nodiscard]] CError* init() override;
    void detachFromParent() override;

    // The raw block of the value, or null when inactive, out of range or empty.
    const CByteBuffer* getRawValue(std::int32_t elementOffset, std::int32_t component) const;
    // Stores a copy of the bytes as the new value and reports the change.
    [[nodiscard]] CError* setRawValue(std::int32_t elementOffset, std::int32_t component, const void* data,
                                      std::int32_t size);
    // A nestable edit: the outermost end closes it.
    void beginEdit(std::int32_t undoKind, std::int32_t subId, const CStringList* groups, bool doCreate);
    void endEdit(bool drop);
    std::int32_t editDepth() const { return mEditDepth; }

    bool isActive() const { return mActive; }
    CUIParamUpdateHandler* handler = nullptr;

private:
    void leaveHandler();

    CByteBuffer mRaw;
    bool mActive = false;
    std::int32_t mEditDepth = 0;
};

}  // namespace qor
