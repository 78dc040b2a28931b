/*
 * Holds the parts of the window system that need no desktop: the link filter and the size limit
 * for windows. Opening a link passes the filter first and only then reaches the desktop's own
 * launcher.
 */
#include "Platform/WindowSystem.h"

#include <algorithm>
#include <cctype>
#include <cmath>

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

bool WindowSystem::largestOwnSize(const std::vector<Screen>& screens, std::int32_t& width, std::int32_t& height) {
    // Points left to the frame.
    constexpr double kFrameRoomWidth = 16;
    constexpr double kFrameRoomHeight = 72;
    width = 0;
    height = 0;
    for (const Screen& screen : screens) {
        const double s = screen.backingScale;
        // A visible width of 1920 points at scale 2 gives (1920 - 16) * 2 = 3808 pixels. Width and
        // height are maximised separately, so they may come from different screens.
        width = std::max(width, static_cast<std::int32_t>(std::lround(std::max(screen.visible.w - kFrameRoomWidth, 0.0) * s)));
        height =
            std::max(height, static_cast<std::int32_t>(std::lround(std::max(screen.visible.h - kFrameRoomHeight, 0.0) * s)));
    }
    return !screens.empty();
}

bool WindowSystem::openUrl(const std::string& url) { return isOpenableUrl(url) && launchUrl(url); }

}  // namespace qor::platform
