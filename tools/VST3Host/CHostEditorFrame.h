#pragma once
// The test host's top-level editor frame: a main surface of the framework's
// X11 window system, run by the host context's loop, the one the plug-in's
// editor registers with too. Main thread; the session owns it while it
// checks the editor, and the host context outlives it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CHostContext.h"
#include "Platform/WindowSystem.h"

namespace qor {
class CVST3RunLoop;
}
namespace qor::platform {
class X11Surface;
class X11WindowSystem;
}

namespace qorhost {

class CHostEditorFrame : private qor::platform::SurfaceSink {
public:
    explicit CHostEditorFrame(CHostContext& host);
    CHostEditorFrame(const CHostEditorFrame&) = delete;
    CHostEditorFrame& operator=(const CHostEditorFrame&) = delete;
    ~CHostEditorFrame() override;

    // Opens the display ($DISPLAY) and shows a window of `width` x `height`
    // pixels; false with a reason when the display or the window is refused.
    bool open(std::int32_t width, std::int32_t height, const std::string& title, std::string& error);
    // The window's X id, 0 before open.
    std::uint32_t id() const;
    // New pixel size; other clients see it once this returns.
    void resize(std::int32_t width, std::int32_t height);

    // What the server holds now (the editor's child window and its size).
    bool geometry(std::uint32_t window, std::int32_t& width, std::int32_t& height);
    std::vector<std::uint32_t> children(std::uint32_t window);

private:
    // The frame draws nothing: the editor's child window covers it.
    void onSurfaceFact(qor::platform::Surface& surface, const qor::platform::SurfaceFact& fact) override;

    std::unique_ptr<qor::CVST3RunLoop> mLoop;
    std::unique_ptr<qor::platform::X11WindowSystem> mSystem;
    qor::platform::X11Surface* mSurface = nullptr;
};

}  // namespace qorhost
