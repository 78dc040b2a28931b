#include "Core/CObjectEventBridge.h"

namespace qor {

CObjectEventBridge::~CObjectEventBridge() = default;

}  // namespace qor
