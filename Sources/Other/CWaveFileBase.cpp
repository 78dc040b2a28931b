/*
 * Gives the abstract reader base its one out-of-line definition, the destructor.
 */
#include "Other/CWaveFileBase.h"

namespace qor {

CWaveFileBase::~CWaveFileBase() = default;

}  // namespace qor
