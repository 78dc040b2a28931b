/*
 * Creates the curve editor and hands its handler registration to CControlSurfaceEvents, adding no
 * entries itself.
 */
#include "UI/Controls/CControlSurface.h"

namespace qor {

CControlSurface::~CControlSurface() = default;

CObject* CControlSurface::create() { return new CControlSurface(); }

void CControlSurface::initHandlerTable(CHandlerTable* table) { CControlSurfaceEvents::initHandlerTable(table); }

}  // namespace qor
