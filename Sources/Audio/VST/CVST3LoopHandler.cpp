/*
 * Counts references for one object that the host reaches through two interfaces, and hands both
 * kinds of event to the same callback.
 */
#include "Audio/VST/CVST3LoopHandler.h"

namespace qor {

using namespace Steinberg;

tresult PLUGIN_API CVST3LoopHandler::queryInterface(const TUID iid, void** obj) {
    // Both bases derive from FUnknown, so a direct cast to it would be ambiguous; that query goes
    // by way of IEventHandler.
    QUERY_INTERFACE(iid, obj, Linux::IEventHandler::iid, Linux::IEventHandler)
    QUERY_INTERFACE(iid, obj, Linux::ITimerHandler::iid, Linux::ITimerHandler)
    QUERY_INTERFACE(iid, obj, FUnknown::iid, Linux::IEventHandler)
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API CVST3LoopHandler::addRef() {
    return static_cast<uint32>(mRefs.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32 PLUGIN_API CVST3LoopHandler::release() {
    const std::int32_t left = mRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return static_cast<uint32>(left);
}

void CVST3LoopHandler::call() {
    // Read once into a local, since abandon() may store null between the test and the call.
    Callback callback = mCallback.load(std::memory_order_acquire);
    if (!callback) return;
    // The callback may stop this very handler: it stays until the call ends.
    addRef();
    callback(mContext);
    release();
}

}  // namespace qor
