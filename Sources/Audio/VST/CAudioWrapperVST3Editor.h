#pragma once
// The editor view a VST 3 host embeds in its window: while attached, an X11
// window system of its own (one connection, run by the host's run loop)
// whose embedded surface is the editor's child of the host's window, the
// editor's own object tree (the UI root), and a run-loop timer that hands
// the component's waiting reports to the host. Every call comes on the
// host's UI thread; the host owns the view through its reference count, and
// the view holds one reference to the component that made it.
#include <cstdint>
#include <memory>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "Platform/WindowSystem.h"

namespace qor {

namespace platform {
class Surface;
class WindowSystem;
class X11WindowSystem;
}

class CVST3LoopHandler;
class CVST3RunLoop;

class CAudioWrapperVST3;
class CObject;

class CAudioWrapperVST3Editor : public Steinberg::Vst::EditorView, public Steinberg::IPlugViewContentScaleSupport {
public:
    // Between two main-loop pumps while attached: about 60 a second, and
    // 10 a second while the window system is idle (its own beat pumps the
    // main loop when a timer is due; this one also hands the instance's
    // reports to the host).
    static constexpr Steinberg::Linux::TimerInterval kPumpMilliseconds = 16;
    static constexpr Steinberg::Linux::TimerInterval kIdlePumpMilliseconds = 100;

    // Takes the component's editor size, instance root and UI scale.
    explicit CAudioWrapperVST3Editor(CAudioWrapperVST3* wrapper);
    ~CAudioWrapperVST3Editor() override;
    CAudioWrapperVST3Editor(const CAudioWrapperVST3Editor&) = delete;
    CAudioWrapperVST3Editor& operator=(const CAudioWrapperVST3Editor&) = delete;

    // ---- IPlugView ------------------------------------------------------------
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16, Steinberg::int16, Steinberg::int16) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16, Steinberg::int16, Steinberg::int16) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // ---- IPlugViewContentScaleSupport -------------------------------------------
    // The host's device pixels per point: the surfaces' backing scale.
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return EditorView::addRef(); }
    Steinberg::uint32 PLUGIN_API release() override { return EditorView::release(); }

    // ---- facts for tests -----------------------------------------------------------
    CObject* getUIRoot() const { return mUIRoot; }
    CObject* getWindowRenderer() const { return mWindowRenderer; }
    // The embedded surface's X window, 0 while there is none.
    std::uint32_t getChildWindow() const;
    platform::X11WindowSystem* getWindowSystem() const { return mWindowSystem.get(); }
    // Later attachments open the editor on `desktop` (not owned; it outlives
    // them) in place of an X11 connection of the view's own, the host's
    // window being a handle that desktop knows: editors rendered headless.
    void useDesktop(platform::WindowSystem* desktop) { mDesktop = desktop; }

private:
    void pump();
    // Device pixels per point: the host's content scale, else the desktop's
    // ("Xft.dpi"). Every size the host sees is in device pixels.
    double pixelScale() const;
    // A size of the wrapper's (pixels at one device pixel a point) in
    // device pixels; the wrapper's current size.
    Steinberg::ViewRect deviceSize(std::int32_t width, std::int32_t height) const;
    Steinberg::ViewRect wrapperSize() const;
    // `size` (device pixels) as the wrapper's stored size.
    void storeSize(const Steinberg::ViewRect& size);
    // Whether `width` x `height` device pixels store as the same size as
    // the view's: the layout rounding the host's size to its points.
    bool storesAsRect(std::int32_t width, std::int32_t height) const;
    // A new pixel scale: the view's size follows it, and the host hears
    // (with `askHost`).
    void followScale(bool askHost = true);
    // The editor's window asks for a new size (a pick of the size picker,
    // a restored size, the layout's rounding).
    void windowResized(std::int32_t width, std::int32_t height);
    // Whether the wrapper's size is one stored earlier, not its default.
    bool isRestoredSize() const;
    // Fits `size`, the editor's own (the default or a restored size, at the
    // pixel scale), within the largest work area less room for a host's
    // frame and stores it; a size cut at another scale starts from the
    // size before the cut again. True when `size` changed.
    bool fitOwnSize(Steinberg::ViewRect& size);
    // 0xRRGGBB of the editor's window background; 0 without a document.
    std::uint32_t backgroundColour() const;
    // Fits `size` (device pixels) into [minimum, maximum] by moving its
    // right and bottom edges: the minimum is the product's (1 x 1 without
    // one) at the UI scale, the maximum the product's; both at the pixel
    // scale. While a desktop is known the maximum is at least the largest
    // screen's size, and for the editor's own sizes (`own`: the default, a
    // restored size, a pick) at most the largest work area less room for a
    // host's frame (before attaching, of the screens read when the view
    // was made); never below the minimum.
    // True when it changed.
    bool fitSize(Steinberg::ViewRect& size, bool* hasMinimum = nullptr, bool own = false);
    void startRunLoop();
    void stopRunLoop();
    void releaseUIRoot();

    CAudioWrapperVST3* mWrapper;
    CObject* mAudioRoot = nullptr;
    CObject* mUIRoot = nullptr;
    CObject* mWindowRenderer = nullptr;
    double mContentScale = 0.0;  // the host's, 0 until it says
    double mDisplayScale = 1.0;  // the desktop's when the view was made
    double mAppliedScale = 1.0;  // the pixel scale `rect` was last made at
    bool mHostSized = false;     // the host gave a size (onSize)
    // The stored size before fitOwnSize cut it; 0 x 0 when it did not.
    std::int32_t mUncutWidth = 0;
    std::int32_t mUncutHeight = 0;
    std::vector<platform::Screen> mDisplayScreens;  // read when the view was made
    Steinberg::Linux::IRunLoop* mRunLoop = nullptr;  // one reference while attached
    // Declared in this order so the window system goes before its loop.
    std::unique_ptr<CVST3RunLoop> mLoopAdapter;
    std::unique_ptr<platform::X11WindowSystem> mWindowSystem;
    platform::WindowSystem* mDesktop = nullptr;
    // The child window shown while no editor document draws one.
    platform::Surface* mBlankSurface = nullptr;
    CVST3LoopHandler* mPumpTimer = nullptr;  // one reference while the run loop pumps
    Steinberg::Linux::TimerInterval mPumpInterval = kPumpMilliseconds;
};

}  // namespace qor
