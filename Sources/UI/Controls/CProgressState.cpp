/*
 * Keeps a plain, non-atomic count; after release a caller must drop its pointer.
 */
#include "UI/Controls/CProgressState.h"

#include <new>

namespace qor {

CProgressState* CProgressState::create() { return new CProgressState(); }

void CProgressState::release() {
    if (--mReferences == 0) delete this;
}

}  // namespace qor
