#pragma once
// One indexed item of a parameter data set: the text or the bytes that a
// string or raw parameter value refers to. Owned by exactly one
// CAudioParamData; used under the lock of whoever owns that set.
#include <cstdint>

#include "Core/CCheckedObject.h"

namespace qor {

class CError;
class CInputStream;
class COutputStream;

class CAudioParamDataItem : public CCheckedObject {
public:
    // Kinds as they are stored in data set records.
    static constexpr std::int32_t kString = 1;
    static constexpr std::int32_t kRaw = 2;

    CAudioParamDataItem() = default;
    CAudioParamDataItem(const CAudioParamDataItem&) = delete;
    CAudioParamDataItem& operator=(const CAudioParamDataItem&) = delete;
    virtual ~CAudioParamDataItem();

    // A new item of the same kind holding a copy of the content.
    virtual CAudioParamDataItem* clone() const = 0;
    [[nodiscard]] virtual CError* save(COutputStream& stream) const = 0;
    [[nodiscard]] virtual CError* load(CInputStream& stream) = 0;
    virtual std::int32_t getKind() const = 0;

    // A new empty item of `kind` (a kind other than raw gives a string item).
    static CAudioParamDataItem* create(std::int32_t kind);
};

}  // namespace qor
