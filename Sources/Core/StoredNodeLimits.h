#pragma once
// How deeply stored nodes may nest and how many objects one load may build
// unless the program sets other bounds; the document compiler refuses
// sources that pass the depth, so a build never embeds a document the loader
// would refuse.
#include <cstdint>

namespace qor {

inline constexpr std::int32_t kStoredNodeMaxDepth = 256;
inline constexpr std::int32_t kStoredNodeMaxObjects = 1 << 20;

}  // namespace qor
