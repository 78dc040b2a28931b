#pragma once
// A callback handed to a VST 3 host's run loop (descriptor handler or
// timer). The host may hold references to it for as long as it likes, also
// past its unregistering, so it lives on its reference count: the plug-in
// holds one and drops it with abandon() after unregistering, which also
// cuts the callback, so a host that calls it late reaches nothing. A call holds a reference of its own, so the plug-in may drop its
// reference from inside the callback. Called on the host's UI thread.
#include <atomic>
#include <cstdint>

#include "pluginterfaces/gui/iplugview.h"

namespace qor {

class CVST3LoopHandler : public Steinberg::Linux::IEventHandler, public Steinberg::Linux::ITimerHandler {
public:
    using Callback = void (*)(void* context);

    // One reference, the caller's.
    CVST3LoopHandler(Callback callback, void* context) : mCallback(callback), mContext(context) {}
    CVST3LoopHandler(const CVST3LoopHandler&) = delete;
    CVST3LoopHandler& operator=(const CVST3LoopHandler&) = delete;

    // The plug-in lets go (after unregistering): later calls from the host
    // do nothing, and the last reference deletes.
    void abandon() {
        mCallback.store(nullptr, std::memory_order_release);
        release();
    }

    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor) override { call(); }
    void PLUGIN_API onTimer() override { call(); }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

private:
    virtual ~CVST3LoopHandler() = default;
    void call();

    std::atomic<std::int32_t> mRefs{1};
    std::atomic<Callback> mCallback;  // the plug-in clears it, the host's calls read it
    void* const mContext;
};

}  // namespace qor
