/*
 * Answers a resize request at once by calling onSize with the size asked for, and forwards a run
 * loop query to the host context.
 */
#include "CHostPlugFrame.h"

namespace qorhost {

using namespace Steinberg;

tresult PLUGIN_API CHostPlugFrame::resizeView(IPlugView* view, ViewRect* newSize) {
    // Counted before the check, so requests with a null argument count too.
    ++mResizeRequests;
    if (!view || !newSize) return kInvalidArgument;
    return view->onSize(newSize);
}

tresult PLUGIN_API CHostPlugFrame::queryInterface(const TUID iid, void** obj) {
    if (mLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) return mLoop->queryInterface(iid, obj);
    QUERY_INTERFACE(iid, obj, IPlugFrame::iid, IPlugFrame)
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IPlugFrame)
    *obj = nullptr;
    return kNoInterface;
}

}  // namespace qorhost
