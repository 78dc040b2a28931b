#pragma once
// "ui:window-opener": creates windows, mostly popups, on request, once the
// object a request waits for is gone, and tells the requesting view and its
// window about the new one. Pending requests are retried on the ticks of a
// timer child that exists only while some wait. A tree object on the UI
// thread, the child ".window-opener" of the window shared data.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CPoolArray.h"
#include "UI/CWindowOpenRequest.h"

namespace qor {

class CWindowOpener : public CObject {
public:
    CWindowOpener() = default;
    ~CWindowOpener() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // A request for the same parent and tag replaces the pending one's
    // values; then every pending request is tried at once.
    [[nodiscard]] CError* requestOpen(const CString& parentPath, const CString& tag, const CString& name,
                                      const CAttrMap& params, const CString& waitForPath, bool showErrors);
    // Opens what can be opened, drops what waited too long. A creation that
    // fails is returned and its request dropped, so it is reported once.
    [[nodiscard]] virtual CError* onUpdateTimer();

    std::int32_t pendingCount() const { return mPending.count; }
    const CWindowOpenRequest* pending(std::int32_t index) const { return mPending[index]; }
    CObject* updateTimer() const { return mUpdateTimer; }

private:
    [[nodiscard]] CError* located(CError* error);
    [[nodiscard]] CError* openWindow(const CWindowOpenRequest& request);
    [[nodiscard]] CError* updateTimerChild();

    CPoolList<CWindowOpenRequest*> mPending;
    CObject* mUpdateTimer = nullptr;
};

}  // namespace qor
