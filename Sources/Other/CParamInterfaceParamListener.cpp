/*
 * Gives the parameter listener interface its out-of-line virtual destructor, nothing more.
 */
#include "Other/CParamInterfaceParamListener.h"

namespace qor {

CParamInterfaceParamListener::~CParamInterfaceParamListener() = default;

}  // namespace qor
