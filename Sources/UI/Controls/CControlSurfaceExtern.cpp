/*
 * Defines the destructor, which does nothing beyond destroying the base view.
 */
#include "UI/Controls/CControlSurfaceExtern.h"

namespace qor {

CControlSurfaceExtern::~CControlSurfaceExtern() = default;

}  // namespace qor
