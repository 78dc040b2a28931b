#include "Platform/WindowSystem.h"

#include <cctype>

namespace qor::platform {

SurfaceSink::~SurfaceSink() = default;
Surface::~Surface() = default;
WindowSystem::~WindowSystem() = default;

bool WindowSystem::isOpenableUrl(const std::string& url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string rest = url.substr(colon + 1);
    if (scheme == "mailto") return !rest.empty();
    // A web link needs a host after the slashes.
    return (scheme == "http" || scheme == "https") && rest.size() > 2 && rest.compare(0, 2, "//") == 0;
}

bool WindowSystem::openUrl(const std::string& url) { return isOpenableUrl(url) && launchUrl(url); }

}  // namespace qor::platform
