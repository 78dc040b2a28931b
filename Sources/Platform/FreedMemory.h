#pragma once
// Gives memory the process freed back to the system: the allocator keeps
// freed blocks of a large window's tiles for reuse, so the resident size
// would stay at the largest the window ever was. UI thread, after a window
// shrank; a few milliseconds at most.
namespace qor::platform {

void returnFreedMemory() noexcept;

}  // namespace qor::platform
