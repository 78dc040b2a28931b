#pragma once
// The editor view a VST 3 host embeds in its window: a child window of the
// host's, the editor's own object tree (the UI root) while attached, and a
// run-loop timer that pumps the framework's main loop and hands the
// component's waiting reports to the host. Every call comes on the host's
// UI thread; the host owns the view through its reference count, and the
// view holds one reference to the component that made it.
#include <cstdint>
#include <memory>

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace qor {

namespace platform {
class X11Window;
}

class CAudioWrapperVST3;
class CObject;

class CAudioWrapperVST3Editor : public Steinberg::Vst::EditorView, public Steinberg::IPlugViewContentScaleSupport {
public:
    // Between two main-loop pumps while attached: about 60 a second.
    static constexpr Steinberg::Linux::TimerInterval kPumpMilliseconds = 16;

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
    // The scale comes from the UI scale item, not from the host.
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor) override { return Steinberg::kResultFalse; }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return EditorView::addRef(); }
    Steinberg::uint32 PLUGIN_API release() override { return EditorView::release(); }

    // ---- facts for tests -----------------------------------------------------------
    CObject* getUIRoot() const { return mUIRoot; }
    CObject* getWindowRenderer() const { return mWindowRenderer; }
    // The child window's X id, 0 while not attached.
    std::uint32_t getChildWindow() const;

private:
    // The run loop's callbacks; they live inside the view.
    class CPumpTimer : public Steinberg::Linux::ITimerHandler {
    public:
        explicit CPumpTimer(CAudioWrapperVST3Editor* owner) : mOwner(owner) {}
        virtual ~CPumpTimer() = default;
        void PLUGIN_API onTimer() override { mOwner->pump(); }
        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

    private:
        CAudioWrapperVST3Editor* mOwner;
    };
    class CWindowEvents : public Steinberg::Linux::IEventHandler {
    public:
        explicit CWindowEvents(CAudioWrapperVST3Editor* owner) : mOwner(owner) {}
        virtual ~CWindowEvents() = default;
        void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor) override { mOwner->readWindowEvents(); }
        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

    private:
        CAudioWrapperVST3Editor* mOwner;
    };

    void pump();
    void readWindowEvents();
    void startRunLoop();
    void stopRunLoop();
    void releaseUIRoot();

    CAudioWrapperVST3* mWrapper;
    CObject* mAudioRoot = nullptr;
    CObject* mUIRoot = nullptr;
    CObject* mWindowRenderer = nullptr;
    double mVisualScale = 1.0;
    std::unique_ptr<platform::X11Window> mWindow;
    Steinberg::Linux::IRunLoop* mRunLoop = nullptr;  // one reference while attached
    bool mEventsByHandler = false;                   // the run loop watches the X connection
    CPumpTimer mPumpTimer{this};
    CWindowEvents mWindowEvents{this};
};

}  // namespace qor
