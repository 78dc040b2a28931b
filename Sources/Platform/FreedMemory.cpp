#include "Platform/FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qor::platform {

void returnFreedMemory() noexcept {
#if defined(__GLIBC__)
    // Also the whole free pages inside the heap, not only its top.
    malloc_trim(0);
#endif
}

}  // namespace qor::platform
