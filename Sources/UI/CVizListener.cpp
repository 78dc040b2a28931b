#include "UI/CVizListener.h"

namespace qor {

CVizListener::~CVizListener() = default;

}  // namespace qor
