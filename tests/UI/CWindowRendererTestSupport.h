#pragma once
// Trees of real window renderers on a headless desktop: each root view holds
// a "ui:window-renderer" named "window" with its four timers, inside the
// window services of WindowServicesTestSupport.h. The desktop is handed to
// the tree before the document loads, so windows shown while it loads
// find it.
#include <string>
#include <vector>

#include "Platform/Headless/HeadlessSurface.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "WindowServicesTestSupport.h"

namespace qor::test {

// A root view `name` of 400 × 300 pixels (unless `rootAttrs` sizes it),
// aligned "bottom" (unless `rootAttrs` aligns it), with its renderer and
// timers, then `body`. Popup position timers are system timers.
inline std::string rendererXml(const std::string& name, const std::string& rootAttrs = "",
                               const std::string& body = "", const std::string& windowAttrs = "",
                               const std::string& windowTag = "ui:window-renderer") {
    const bool sized = rootAttrs.find("width=") != std::string::npos;
    const bool aligned = rootAttrs.find("window-alignment=") != std::string::npos;
    const bool timed = windowAttrs.find("timer-tag=") != std::string::npos;
    return "<test:close-view name=\"" + name + "\" is-root-view=\"true\" " +
           (sized ? std::string() : std::string("width=\"400\" height=\"300\" ")) +
           (aligned ? std::string() : std::string("window-alignment=\"bottom\" ")) + rootAttrs + "><" + windowTag +
           " name=\"window\" " + (timed ? std::string() : std::string("timer-tag=\"test-system-timer\" ")) +
           windowAttrs +
           "><ui:update-timer name=\"auto-click-timer\" fps=\"20\"/>"
           "<ui:update-timer name=\"deactivate-timer\" fps=\"10\"/>"
           "<ui:update-timer name=\"render-timer\" fps=\"60\"/>"
           "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.25\"/>"
           "</" + windowTag + ">" +
           body + "</test:close-view>";
}

// A loaded tree of renderers on its own headless desktop (virtual clock).
class CRendererTree {
public:
    // Unless `expectLoaded` is false, a load error fails the test.
    explicit CRendererTree(const std::string& body, const std::vector<platform::Screen>& screens = {},
                           bool expectLoaded = true)
        : tree((setScreens(screens), body), &system, expectLoaded) {}

    CWindowRenderer* window(const std::string& view) { return tree.window(view); }
    // A surface of the desktop at `frame` that no content view listens to,
    // for a window whose platform side a test stands in for.
    platform::HeadlessSurface* addSurface(const platform::PointRect& frame, double backingScale = 1.0) {
        platform::SurfaceOptions options;
        options.kind = platform::SurfaceKind::kOther;
        options.frame = frame;
        auto* surface = static_cast<platform::HeadlessSurface*>(system.createSurface(options, &quietSink));
        surface->setFrame(frame);
        if (backingScale != surface->backingScale()) surface->setBackingScale(backingScale);
        return surface;
    }
    CObject* object(const std::string& path) { return tree.object(path); }
    CWindowSharedData* sharedData() { return tree.sharedData(); }
    std::string loadText() { return tree.loadText(); }

    struct CQuietSink : platform::SurfaceSink {
        void onSurfaceFact(platform::Surface&, const platform::SurfaceFact&) override {}
    };

    CQuietSink quietSink;
    platform::HeadlessWindowSystem system;
    CServicesTree tree;

private:
    // One 1440 × 900 screen unless told otherwise; runs before the tree
    // loads.
    void setScreens(const std::vector<platform::Screen>& screens) {
        if (!screens.empty()) {
            system.setScreens(screens);
            return;
        }
        platform::Screen main;
        main.frame = {0, 0, 1440, 900};
        main.visible = {0, 25, 1440, 875};
        system.setScreens({main});
    }
};

}  // namespace qor::test
