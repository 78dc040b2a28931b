/*
 * Asks the root views of a window for permission to close it, and closes it once all have agreed.
 * A caller makes a queue, adds the views and then calls startClose, which sends each view
 * "pre-close-window" with the queue id and this object's name. The answers come back as confirm or
 * deny events, possibly while startClose is still looping. A refusal erases the queue, full
 * agreement runs "perform-close-window" on the window, and an id without a queue is ignored.
 */
#include "UI/CWindowCloser.h"

#include "Core/CAttrMap.h"
#include "UI/CView.h"

namespace qor {

CWindowCloser::~CWindowCloser() = default;

CObject* CWindowCloser::create() { return new CWindowCloser(); }

void CWindowCloser::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_EVENT_HANDLER_ARGS(table, "confirm-close-window", CWindowCloser, onConfirmCloseWindow);
    QOR_EVENT_HANDLER_ARGS(table, "deny-close-window", CWindowCloser, onDenyCloseWindow);
}

const CWindowCloseQueue* CWindowCloser::findQueue(std::int32_t queueId) {
    auto* node = queues.find(queueId);
    return node ? &node->value : nullptr;
}

std::int32_t CWindowCloser::newCloseQueue(const CString& windowName) {
    const std::int32_t id = nextQueueId++;
    queues.findOrInsert(id)->value.windowName = windowName;
    return id;
}

void CWindowCloser::addWindowToQueue(std::int32_t queueId, const CString& rootViewName) {
    queues.findOrInsert(queueId)->value.addWindow(rootViewName);
}

CError* CWindowCloser::startClose(std::int32_t queueId) {
    for (std::int32_t i = 0;; ++i) {
        // The view's answer may end the queue, so it is looked up each time.
        auto* node = queues.find(queueId);
        if (!node) return nullptr;
        if (i >= node->value.windows.count()) break;
        // Copied, because the event below may erase the queue that holds the string.
        const CString viewName = *node->value.windows[i];
        CView* view = nullptr;
        if (CError* error = findObjectChecked(viewName, view)) return CError::add(error, QOR_ERR_LOC, getFullName());
        CAttrMap args;
        args.setInt("queue-id", queueId);
        args.setString("window-closer", getFullName());
        if (CError* error = view->runEvent("pre-close-window", args)) {
            // A view that cannot answer keeps its window open.
            CError::destroy(error);
            queues.erase(queueId);
            return nullptr;
        }
    }
    // Needed for a queue without windows, which gets no answer to trigger the check and so closes
    // right here. If answers are still due, this does nothing and the last confirmation closes the
    // window.
    if (CError* error = checkQueue(queueId)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CWindowCloser::checkQueue(std::int32_t queueId) {
    auto* node = queues.find(queueId);
    if (!node || !node->value.allConfirmed()) return nullptr;
    // Copied out, as the node is erased before the name's last possible use.
    const CString windowName = node->value.windowName;
    CObject* window = nullptr;
    if (CError* error = findObjectChecked(windowName, window)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Erased before the event runs, so an answer arriving during the close finds no queue and
    // cannot close the window twice.
    queues.erase(queueId);
    if (CError* error = window->runEvent("perform-close-window")) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CWindowCloser::onConfirmCloseWindow(CAttrMap& args) {
    const std::int32_t queueId = args["queue-id"].getInt(0);
    // An answer for a finished queue is dropped here, and checkQueue then returns without effect.
    if (auto* node = queues.find(queueId)) node->value.recordAnswer(args["window"].getString(), true);
    if (CError* error = checkQueue(queueId)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CWindowCloser::onDenyCloseWindow(CAttrMap& args) {
    const std::int32_t queueId = args["queue-id"].getInt(0);
    auto* node = queues.find(queueId);
    if (!node) return nullptr;
    // Any window of the queue may refuse; the close ends at its first no.
    if (node->value.recordAnswer(args["window"].getString(), false)) {
        queues.erase(queueId);
        return nullptr;
    }
    if (CError* error = checkQueue(queueId)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor
