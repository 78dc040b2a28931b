/*
 * Turns a stored kind number into the matching concrete item, still empty, so that its content can
 * be loaded afterwards.
 */
#include "Audio/CAudioParamDataItem.h"

#include "Audio/CAudioParamDataItemRaw.h"
#include "Audio/CAudioParamDataItemString.h"

namespace qor {

CAudioParamDataItem::~CAudioParamDataItem() = default;

CAudioParamDataItem* CAudioParamDataItem::create(std::int32_t kind) {
    if (kind == kRaw) return new CAudioParamDataItemRaw();
    return new CAudioParamDataItemString();
}

}  // namespace qor
