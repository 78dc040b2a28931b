#pragma once
// One write to a parameter's values: group, run of elements, truncation,
// source and the values with their layout. Does not own its values or data
// set; whoever builds it keeps them alive while it is applied. Plain data,
// used on any thread under the lock of the parameter it is applied to.
#include <cstdint>

#include "Audio/CAudioParamData.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioParamChange {
public:
    // The group that sets the layout and the default list, then writes group 0.
    static constexpr std::int32_t kLayoutGroup = 9999;
    // Data types of values.
    static constexpr std::int32_t kFloat = 0;
    static constexpr std::int32_t kString = 1;
    static constexpr std::int32_t kRaw = 2;
    // Bytes of the fixed head of the stream form.
    static constexpr std::int32_t kHeaderBytes = 32;

    // Owns what a change read from a stream points to: the values (8 inline)
    // and the items. Keep it alive while the change is in use.
    struct Holder {
        CPoolArray<double> values;
        CAudioParamData data;
    };

    std::int32_t group = 0;
    std::int32_t first = 0;
    std::int32_t count = 0;
    bool truncate = false;
    // Who made the change; handed to listeners, never stored.
    void* source = nullptr;
    // Layout of the values.
    std::int32_t elementSize = 1;
    std::int32_t dataType = kFloat;
    bool singleGroup = false;
    bool singleElement = false;
    // count × elementSize doubles, element-major; item indices for string
    // and raw values.
    const double* values = nullptr;
    // The items that string and raw values refer to.
    const CAudioParamData* data = nullptr;

    bool sameLayout(std::int32_t esize, std::int32_t dtype, bool sGroup, bool sElement) const {
        return elementSize == esize && dataType == dtype && singleGroup == sGroup && singleElement == sElement;
    }
    bool sameLayout(const CAudioParamChange& other) const {
        return sameLayout(other.elementSize, other.dataType, other.singleGroup, other.singleElement);
    }
    // Item values (string or raw).
    bool hasItems() const { return dataType == kString || dataType == kRaw; }
};

}  // namespace qor
