/*
 * Finds the file that holds a code address by asking the dynamic linker, and cuts a plug-in bundle
 * folder out of a file path. The first step looks at the running process; the second works on the
 * text alone, so its path need not exist. The result of the first can be fed to the second.
 */
#include "Platform/ModulePath.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace qor::platform {

namespace {

std::string realPathOf(const char* name) {
    // Given a null buffer, realpath allocates the result, so it is freed below; a relative name
    // resolves against the current working directory.
    char* resolved = ::realpath(name, nullptr);
    if (!resolved) return std::string();
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::string currentExecutable() {
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0) return std::string();
    // readlink writes no terminating zero, so the length has to come from n.
    return std::string(buffer, static_cast<std::size_t>(n));
}

bool endsWith(const std::string& text, const char* tail) {
    const std::string t(tail);
    return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

bool modulePathOf(const void* address, std::string& path) {
    path.clear();
    Dl_info info{};
    link_map* map = nullptr;
    if (!address || ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return false;
    // The main program's link map has an empty name; the kernel knows its file.
    const char* name = map && map->l_name ? map->l_name : info.dli_fname;
    if (!name || !*name) {
        path = currentExecutable();
    } else if (name[0] == '/') {
        path = name;
    } else {
        path = realPathOf(name);
    }
    return !path.empty();
}

std::string bundlePathOf(const std::string& modulePath) {
    // .../Name.vst3/Contents/<arch>/<file>: drop the file, the architecture
    // folder and "Contents", and what is left must be the ".vst3" folder.
    const std::size_t fileSlash = modulePath.rfind('/');
    if (fileSlash == std::string::npos || fileSlash == 0) return modulePath;
    const std::size_t archSlash = modulePath.rfind('/', fileSlash - 1);
    if (archSlash == std::string::npos || archSlash == 0 || archSlash + 1 == fileSlash) return modulePath;
    const std::size_t contentsSlash = modulePath.rfind('/', archSlash - 1);
    if (contentsSlash == std::string::npos) return modulePath;
    // For "/p/N.vst3/Contents/arch/N.so" the slashes found are at 23, 18 and 9, so the eight
    // characters from 10 on are compared.
    if (modulePath.compare(contentsSlash + 1, archSlash - contentsSlash - 1, "Contents") != 0) return modulePath;
    const std::string bundle = modulePath.substr(0, contentsSlash);
    // A folder named just ".vst3" has a slash before the extension and does not count as a bundle.
    return endsWith(bundle, ".vst3") && bundle.size() > 5 && bundle[bundle.size() - 6] != '/' ? bundle : modulePath;
}

}  // namespace qor::platform
