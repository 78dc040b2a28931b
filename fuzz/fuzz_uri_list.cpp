// The list of URIs a drag source offers for a drop of files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/UriList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view list(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> paths = qor::platform::UriList::filePaths(list);
    if (paths.size() > size / 8 + 1) __builtin_trap();  // "file:///" per path at least
    for (const std::string& path : paths) {
        if (path.empty() || path.front() != '/') __builtin_trap();
        if (path.find('\0') != std::string::npos) __builtin_trap();
        if (path.size() > size) __builtin_trap();
    }
    return 0;
}
