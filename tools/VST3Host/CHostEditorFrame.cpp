/*
 * Shows a top-level X11 window for the editor to sit in, with the window system running on a loop
 * adapter over the host context. The constructor makes only the adapter; open connects to the
 * display and creates the surface, which the other methods depend on. Sizes come in as pixels and
 * are divided by the backing scale for the surface.
 */
#include "CHostEditorFrame.h"

#include "Audio/VST/CVST3RunLoop.h"
#include "Platform/X11/X11Surface.h"
#include "Platform/X11/X11Window.h"
#include "Platform/X11/X11WindowSystem.h"

namespace qorhost {

CHostEditorFrame::CHostEditorFrame(CHostContext& host) : mLoop(std::make_unique<qor::CVST3RunLoop>(&host)) {}

CHostEditorFrame::~CHostEditorFrame() {
    if (mSurface) mSurface->close();
    // The window system hands the closed surface its release and leaves the loop.
    mSystem.reset();
    // Last, because the window system was opened on this loop and must be gone before it.
    mLoop.reset();
}

bool CHostEditorFrame::open(std::int32_t width, std::int32_t height, const std::string& title, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "no size";
        return false;
    }
    mSystem = qor::platform::X11WindowSystem::open(*mLoop, error);
    if (!mSystem) return false;
    const double scale = mSystem->backingScaleFor({});
    qor::platform::SurfaceOptions options;
    options.kind = qor::platform::SurfaceKind::kMain;
    // At scale 2, a width of 800 pixels becomes 400 surface units.
    options.frame = {0, 0, width / scale, height / scale};
    options.title = title;
    // This window system makes nothing but X11 surfaces.
    mSurface = static_cast<qor::platform::X11Surface*>(mSystem->createSurface(options, this));
    if (!mSurface) {
        error = "the X server refused the window";
        // Drops the connection too, so after a failed open geometry gives false and children an
        // empty list.
        mSystem.reset();
        return false;
    }
    mSurface->setVisible(true);
    // The editor's own connection makes its child window next.
    mSystem->sync();
    return true;
}

std::uint32_t CHostEditorFrame::id() const {
    return mSurface ? mSurface->window() : 0;
}

void CHostEditorFrame::resize(std::int32_t width, std::int32_t height) {
    if (!mSurface || width <= 0 || height <= 0) return;
    const double scale = mSurface->backingScale();
    mSurface->setFrame({0, 0, width / scale, height / scale});
    mSystem->sync();
}

bool CHostEditorFrame::geometry(std::uint32_t window, std::int32_t& width, std::int32_t& height) {
    return mSystem && qor::platform::X11Window::geometry(mSystem->connection(), window, width, height);
}

std::vector<std::uint32_t> CHostEditorFrame::children(std::uint32_t window) {
    if (!mSystem) return {};
    return qor::platform::X11Window::children(mSystem->connection(), window);
}

void CHostEditorFrame::onSurfaceFact(qor::platform::Surface&, const qor::platform::SurfaceFact& fact) {
    // The pointer does not own the surface; once it is null, id gives 0 and resize does nothing.
    if (fact.kind == qor::platform::SurfaceFact::Kind::kRelease) mSurface = nullptr;
}

}  // namespace qorhost
