/*
 * Names the settings folders from the environment, with fixed places to fall back on. The home
 * folder comes from HOME or, failing that, from the password database. Nothing is created or
 * looked up in those folders, and the environment is read anew at each call.
 */
#include "Platform/PreferencesFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace qor::platform {

namespace {

// Relative entries are ignored, as the XDG rules ask.
std::string absoluteFolder(const char* value) {
    if (!value || value[0] != '/') return std::string();
    std::string folder(value);
    if (folder.back() != '/') folder.push_back('/');
    return folder;
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    // sysconf gives -1 when it names no limit, hence the fixed size instead.
    long room = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(room > 0 ? room : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

}  // namespace

std::string userPreferencesFolder() {
    if (const char* over = std::getenv(kPreferencesOverrideVariable); over && *over) {
        // Taken as it stands, even when relative, unlike the XDG values.
        std::string folder(over);
        if (folder.back() != '/') folder.push_back('/');
        return folder;
    }
    std::string folder = absoluteFolder(std::getenv("XDG_CONFIG_HOME"));
    if (!folder.empty()) return folder;
    std::string home = homeFolder();
    if (home.empty()) return std::string();
    if (home.back() != '/') home.push_back('/');
    return home + ".config/";
}

std::string localPreferencesFolder() {
    if (const char* dirs = std::getenv("XDG_CONFIG_DIRS"); dirs && *dirs) {
        const std::string all(dirs);
        // "/a:/b" gives "/a". When the first entry is empty or relative, the later ones are not
        // tried and /etc/xdg/ is the answer.
        const std::string first = all.substr(0, all.find(':'));
        std::string folder = absoluteFolder(first.c_str());
        if (!folder.empty()) return folder;
    }
    return "/etc/xdg/";
}

}  // namespace qor::platform
