#include "UI/CWindowRenderer.h"

namespace qor {

CObject* CWindowRenderer::create() { return new CWindowRenderer(); }

}  // namespace qor
