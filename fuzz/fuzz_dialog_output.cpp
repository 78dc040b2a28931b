// The output of the desktop's file dialog program, as its answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/DesktopFileDialogs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> paths;
    std::string error;
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    // Success promises paths without control characters; failure promises an empty list and a
    // message.
    if (qor::platform::DesktopFileDialogs::parseOutput(output, paths, error)) {
        for (const std::string& path : paths) {
            // The unsigned type matters: as a signed char, UTF-8 bytes from 0x80 up would be
            // negative and count as below 0x20.
            for (unsigned char c : path) {
                if (c < 0x20 || c == 0x7F) __builtin_trap();
            }
        }
    } else if (!paths.empty() || error.empty()) {
        __builtin_trap();
    }
    return 0;
}
