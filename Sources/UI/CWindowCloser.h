#pragma once
// "ui:window-closer", the child "window-closer" of the window shared data:
// closes a window renderer only after the root views of its queue have all
// confirmed "pre-close-window"; a denial cancels the close. UI thread; owns
// its queues.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "UI/CWindowCloseQueue.h"

namespace qor {

class CWindowCloser : public CObject {
public:
    ~CWindowCloser() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] virtual CError* onConfirmCloseWindow(CAttrMap& args);
    [[nodiscard]] virtual CError* onDenyCloseWindow(CAttrMap& args);

    // A new queue for the renderer `windowName`; ids count from 1.
    std::int32_t newCloseQueue(const CString& windowName);
    // An unknown id makes an empty queue first.
    void addWindowToQueue(std::int32_t queueId, const CString& rootViewName);
    // Asks every root view of the queue, then finishes it when all agreed.
    [[nodiscard]] CError* startClose(std::int32_t queueId);
    // Runs "perform-close-window" once every window has confirmed.
    [[nodiscard]] CError* checkQueue(std::int32_t queueId);

    bool hasQueue(std::int32_t queueId) const { return queues.contains(queueId); }
    std::int32_t queueCount() const { return queues.count(); }
    const CWindowCloseQueue* findQueue(std::int32_t queueId);

private:
    std::int32_t nextQueueId = 1;
    COrderedMap<std::int32_t, CWindowCloseQueue> queues;
};

}  // namespace qor
