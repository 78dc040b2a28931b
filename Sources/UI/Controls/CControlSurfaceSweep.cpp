#include "UI/Controls/CControlSurfaceSweep.h"

#include "UI/Controls/CControlSurfaceBase.h"

namespace qor {

CControlSurfaceSweep::~CControlSurfaceSweep() { groupList.unbind(); }

void CControlSurfaceSweep::readTempPointSettings(CControlSurfaceBase* owner) { surface = owner; }

}  // namespace qor
