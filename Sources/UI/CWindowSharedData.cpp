#include "UI/CWindowSharedData.h"

namespace qor {

CObject* CWindowSharedData::create() { return new CWindowSharedData(); }

}  // namespace qor
