/*
 * Connects event messages from interface clients to a visualisation collector and a data provider.
 * A handler reads its message from mMessageReader, then changes the listener map, builds a reply
 * or calls one of the send methods, which also serve sends that no client asked for. The listener
 * map ties the id given in a message to the collector registration made for it. init must have
 * found the collector before visualisation events are handled; the provider may be absent, and the
 * senders then use fallback values.
 */
#include "Audio/CAudioInterfaceBase.h"

#include "Audio/CAudioInterfaceDataProvider.h"
#include "Core/CError.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CInterfaceMessages.h"

namespace qor {

void CAudioInterfaceBase::CExportSlotNameListener::update(const CUpdateRecord* /*record*/) {
    // The names changed for no client in particular, so this passes -1, as sendClearClient does,
    // instead of a requester's index.
    mOwner->sendExportSlotNames(-1);
}

// Frees the listener records without telling the collector; withdrawing the registrations is the
// part of unbindAll.
CAudioInterfaceBase::~CAudioInterfaceBase() {
    delete mExportSlotNameListener;
    for (auto& node : mVizListeners) delete node.value;
    mVizListeners.destroy();
}

CObject* CAudioInterfaceBase::create() { return new CAudioInterfaceBase; }

void CAudioInterfaceBase::initHandlerTable(CHandlerTable* table) {
    // The base class enters its own events first, and the visualisation and channel events are
    // added to the same table.
    CParamInterfaceBase::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "listen-viz", CAudioInterfaceBase, onListenViz);
    QOR_EVENT_HANDLER(table, "unlisten-viz", CAudioInterfaceBase, onUnlistenViz);
    QOR_EVENT_HANDLER(table, "request-viz-data", CAudioInterfaceBase, onRequestVizData);
    QOR_EVENT_HANDLER(table, "request-export-slot-names", CAudioInterfaceBase, onRequestExportSlotNames);
    QOR_EVENT_HANDLER(table, "request-internal-channel-count", CAudioInterfaceBase, onRequestInternalChannelCount);
    QOR_EVENT_HANDLER(table, "request-group-count", CAudioInterfaceBase, onRequestGroupCount);
    QOR_EVENT_HANDLER(table, "request-io-channel-counts", CAudioInterfaceBase, onRequestIoChannelCounts);
    QOR_EVENT_HANDLER(table, "request-sample-rate", CAudioInterfaceBase, onRequestSampleRate);
    QOR_EVENT_HANDLER(table, "import-channel-labels", CAudioInterfaceBase, onImportChannelLabels);
}

CError* CAudioInterfaceBase::init() {
    if (CError* error = CParamInterfaceBase::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    CAudioVizCollector* collector = nullptr;
    if (CError* error = findObjectByAttr("viz-collector", collector, true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    // Assigned only after the lookup has succeeded, so a failed init leaves the member as it was.
    mVizCollector = collector;
    // A repeated init replaces the earlier listener, so the object holds one at a time.
    delete mExportSlotNameListener;
    mExportSlotNameListener = new CExportSlotNameListener(this);
    mExportSlotNameListener->attach(mVizCollector, nullptr);
    return nullptr;
}

CError* CAudioInterfaceBase::unbindAll() {
    if (mExportSlotNameListener) mExportSlotNameListener->detach();
    {
        // The inner block releases the guard before the base class unbinds. The map is walked
        // under the same guard that the listen and unlisten handlers take.
        CHistoryGuard guard(this);
        for (auto& node : mVizListeners) unlistenFromCollector(*node.value);
    }
    return CParamInterfaceBase::unbindAll();
}

std::int32_t CAudioInterfaceBase::getVizListenerCount() {
    CHistoryGuard guard(this);
    return mVizListeners.count();
}

void CAudioInterfaceBase::beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) {
    if (mProvider) mProvider->beginParamEdit(param, group, element);
}

void CAudioInterfaceBase::endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) {
    if (mProvider) mProvider->endParamEdit(param, group, element);
}

// ---------------------------------------------------------------------------
// Visualisation

void CAudioInterfaceBase::unlistenFromCollector(const CVizListener& listener) {
    if (!mVizCollector) return;
    // Mirrors the choice made in onListenViz: slot -1 was registered by source pointer, any other
    // slot by slot and name. A record with slot 2 is therefore withdrawn with unlistenExport(2,
    // name), and its source member is not used.
    if (listener.slot == -1) {
        mVizCollector->unlistenSource(listener.source);
    } else {
        mVizCollector->unlistenExport(listener.slot, listener.name);
    }
}

CError* CAudioInterfaceBase::onListenViz() {
    CMsgListenViz message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Held until the handler returns, so code taking the same guard does not meet a node that is
    // in the map but has no record yet.
    CHistoryGuard guard(this);
    bool inserted = false;
    auto* node = mVizListeners.findOrInsert(message.listenerId, &inserted);
    // An id already in use keeps its first registration, even if this message names another slot
    // or source. A client that wants to change it must send unlisten-viz for the id first.
    if (!inserted) return nullptr;
    auto* listener = new CVizListener;
    listener->slot = message.slot;
    node->value = listener;
    if (message.slot == -1) {
        // The pointer is kept in the record, so unlistening passes the collector the same source
        // without a second lookup by name.
        listener->source = mVizCollector->getVizSource(message.source);
        mVizCollector->listenSource(listener->source);
    } else {
        listener->name = message.source;
        mVizCollector->listenExport(message.slot, message.source);
    }
    return nullptr;
}

CError* CAudioInterfaceBase::onUnlistenViz() {
    CMsgUnlistenViz message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CHistoryGuard guard(this);
    auto* node = mVizListeners.find(message.listenerId);
    // An unknown id is not an error, so a repeated unlisten-viz does nothing.
    if (!node) return nullptr;
    // The order matters: the collector call still reads the record, and the record is reached
    // through the node, so the node goes last.
    unlistenFromCollector(*node->value);
    delete node->value;
    mVizListeners.erase(node);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestVizData() {
    CMsgRequestVizData message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CWriteSeqBuffer out;
    // The event name must come before the data in the buffer. An error from either step is passed
    // to sendMessage along with the event name, and the handler itself still returns null; it
    // fails only when the request cannot be read.
    CError* error = writeEventName<CMsgVizData>(out);
    if (!error) error = mVizCollector->writeVizData(out, message.fps);
    sendMessage(message.clientIndex, out, error, CMsgVizData::kEvent);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestExportSlotNames() {
    CMsgRequestExportSlotNames message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Answers only the client index given in the request, whereas the name listener uses the same
    // sender with -1.
    sendExportSlotNames(message.clientIndex);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestInternalChannelCount() {
    CMsgRequestInternalChannelCount message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    sendInternalChannelCount(message.clientIndex);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestGroupCount() {
    CMsgRequestGroupCount message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    sendGroupCount(message.clientIndex);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestIoChannelCounts() {
    CMsgRequestIoChannelCounts message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    sendIoChannelCounts(message.clientIndex);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestSampleRate() {
    CMsgRequestSampleRate message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    sendSampleRate(message.clientIndex);
    return nullptr;
}

CError* CAudioInterfaceBase::onImportChannelLabels() {
    // The event's message is not read, and without a provider the request is dropped.
    if (mProvider) mProvider->importChannelLabels();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Senders

void CAudioInterfaceBase::sendClearClient() { send(-1, CMsgClearClient()); }

void CAudioInterfaceBase::sendStartViz(std::int32_t clientIndex) { send(clientIndex, CMsgStartViz()); }

void CAudioInterfaceBase::sendStopViz(std::int32_t clientIndex) { send(clientIndex, CMsgStopViz()); }

void CAudioInterfaceBase::sendInternalChannelCount(std::int32_t clientIndex) {
    CMsgUpdateInternalChannelCount message;
    // Without a provider the count is reported as 1, not 0; sendGroupCount does the same.
    message.count = mProvider ? mProvider->getInternalChannelCount() : 1;
    send(clientIndex, message);
}

void CAudioInterfaceBase::sendGroupCount(std::int32_t clientIndex) {
    CMsgUpdateGroupCount message;
    message.count = mProvider ? mProvider->getGroupCount() : 1;
    send(clientIndex, message);
}

void CAudioInterfaceBase::sendIoChannelCounts(std::int32_t clientIndex) {
    CMsgUpdateIoChannelCounts message;
    // Without a provider the three counts keep the values the message was constructed with.
    if (mProvider) {
        message.inputs = mProvider->getInputChannelCount();
        message.outputs = mProvider->getOutputChannelCount();
        message.sidechains = mProvider->getSidechainChannelCount();
    }
    send(clientIndex, message);
}

void CAudioInterfaceBase::sendSampleRate(std::int32_t clientIndex) {
    // The lock spans numbering, reading the rate and sending, so messages leave in sequence order.
    // If two threads took numbers 5 and 6 outside it, 6 could go out first and the older rate
    // would arrive last.
    lockEndpoint();
    CMsgUpdateSampleRate message;
    // Incremented before use: a counter at 4 sends 5. Each call takes a new number, even when the
    // rate is unchanged or a single client asked.
    message.sequence = static_cast<std::int32_t>(++mSampleRateSequence);
    message.rate = mProvider ? mProvider->getSampleRate() : 44100.0;
    send(clientIndex, message);
    unlockEndpoint();
}

void CAudioInterfaceBase::sendExportSlotNames(std::int32_t clientIndex) {
    // Nothing is sent, not even an empty list, while there is no collector.
    if (!mVizCollector) return;
    CWriteSeqBuffer out;
    CError* error = writeEventName<CMsgExportSlotNames>(out);
    // The names are written only if the event name went in; either error travels on to
    // sendMessage, since this method has no return value to carry it.
    if (!error) error = mVizCollector->writeExportSlotNames(out);
    sendMessage(clientIndex, out, error, CMsgExportSlotNames::kEvent);
}

}  // namespace qor
