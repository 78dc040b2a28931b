#pragma once
// The frame the host gives an editor view: it offers the host context's run
// loop (timers and descriptor handlers) to the view, and counts the view's
// requests to be resized, which the host answers with onSize. Main thread;
// the host owns it and keeps it alive while a view holds it.
#include <cstdint>

#include "CHostContext.h"
#include "pluginterfaces/gui/iplugview.h"

namespace qorhost {

class CHostPlugFrame : public Steinberg::IPlugFrame {
public:
    // `loop`: the run loop offered to the view, or null for a frame without one.
    explicit CHostPlugFrame(CHostContext* loop) : mLoop(loop) {}
    virtual ~CHostPlugFrame() = default;

    std::int32_t resizeRequests() const { return mResizeRequests; }

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    CHostContext* mLoop;
    std::int32_t mResizeRequests = 0;
};

}  // namespace qorhost
