/*
 * Defines the one shared counter, which starts at 1.
 */
#include "Core/CTreeRevision.h"

namespace qor {

std::atomic<std::uint64_t> CTreeRevision::sCount{1};

}  // namespace qor
