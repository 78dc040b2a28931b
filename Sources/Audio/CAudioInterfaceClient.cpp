/*
 * Receives the plug-in's audio updates on the editor's side and sends the editor's requests back.
 * Incoming messages are dispatched through the handler table: channel counts and the sample rate
 * are stored in members and then announced as events, while visualisation traffic is handed to the
 * installed processor. init asks for the actual counts and rate, so the getters answer defaults
 * until the replies are handled. The group-names listener keeps a parameter's description and
 * values current, and getGroupName turns them into text. Visualisation subscriptions are recorded
 * by id, so that unbindAll can withdraw them ahead of the parameter client's own teardown.
 */
#include "Audio/CAudioInterfaceClient.h"

#include "Audio/CAudioInterfaceVizProcessor.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CError.h"
#include "Other/CInterfaceMessages.h"

namespace qor {

// The client's own record of one visualisation subscription, held in mVizListeners under the
// listener id. The map stores plain pointers, so code that drops an entry has to delete it too.
struct CAudioInterfaceClient::CVizEntry : CCheckedObject {
    std::int32_t slot = -1;
    CString name;
};

// ---------------------------------------------------------------------------
// Group-names listener

CAudioInterfaceClient::CGroupNamesParamListener::~CGroupNamesParamListener() = default;

// The body starts with a flag. Zero means there is no description, so the old one and its values
// go together: without a description the values could not be turned into text. Otherwise the new
// description is loaded into the owner's pointer.
CError* CAudioInterfaceClient::CGroupNamesParamListener::onParamInfo(CMemoryReader& reader) {
    std::int32_t hasInfo = 0;
    if (CError* error = reader.readInt32(hasInfo)) return CError::add(error, QOR_ERR_LOC);
    if (hasInfo == 0) {
        delete owner->mGroupNamesInfo;
        owner->mGroupNamesInfo = nullptr;
        owner->mGroupNamesValues.clear();
        return nullptr;
    }
    if (CError* error = CAudioParamInfo::loadNew(owner->mGroupNamesInfo, reader)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

void CAudioInterfaceClient::CGroupNamesParamListener::onParamChange(const CAudioParamChange& change) {
    const CAudioParamInfo* info = owner->mGroupNamesInfo;
    // A change is applied only when its layout agrees with the description in hand on element
    // size, data type and the two single flags. Others are dropped, as is a change that comes
    // before a description, because getGroupName reads the values by that description.
    if (!info || !change.sameLayout(info->elementSize, info->dataType, info->isSingleGroup, info->isSingleElement))
        return;
    owner->mGroupNamesValues.applyChange(change);
}

// ---------------------------------------------------------------------------
// Set-up and teardown

CAudioInterfaceClient::CAudioInterfaceClient() = default;

CAudioInterfaceClient::~CAudioInterfaceClient() {
    mGroupNamesValues.clear();
    delete mGroupNamesInfo;
    for (auto& node : mVizListeners) delete node.value;
    mVizListeners.destroy();
}

CObject* CAudioInterfaceClient::create() { return new CAudioInterfaceClient; }

void CAudioInterfaceClient::initHandlerTable(CHandlerTable* table) {
    CParamInterfaceClient::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "start-viz", CAudioInterfaceClient, onStartViz);
    QOR_EVENT_HANDLER(table, "stop-viz", CAudioInterfaceClient, onStopViz);
    QOR_EVENT_HANDLER(table, "clear-client", CAudioInterfaceClient, onClearClient);
    QOR_EVENT_HANDLER(table, "update-internal-channel-count", CAudioInterfaceClient, onUpdateInternalChannelCount);
    QOR_EVENT_HANDLER(table, "update-group-count", CAudioInterfaceClient, onUpdateGroupCount);
    QOR_EVENT_HANDLER(table, "update-io-channel-counts", CAudioInterfaceClient, onUpdateIoChannelCounts);
    QOR_EVENT_HANDLER(table, "update-sample-rate", CAudioInterfaceClient, onUpdateSampleRate);
    QOR_EVENT_HANDLER(table, "registry-data", CAudioInterfaceClient, onRegistryData);
    QOR_EVENT_HANDLER(table, "viz-data", CAudioInterfaceClient, onVizData);
    QOR_EVENT_HANDLER(table, "export-slot-names", CAudioInterfaceClient, onExportSlotNames);
    QOR_EVENT_HANDLER(table, "import-channel-labels", CAudioInterfaceClient, onImportChannelLabels);
}

CError* CAudioInterfaceClient::init() {
    if (CError* error = CParamInterfaceClient::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The defaults are set before the requests are sent, so that they cannot overwrite an answer.
    mInternalChannelCount = 2;
    mGroupCount = 2;
    mInputChannelCount = 2;
    mOutputChannelCount = 2;
    mSidechainChannelCount = 0;
    mSampleRate = 44100.0;
    requestInternalChannelCount();
    requestGroupCount();
    requestIoChannelCounts();
    requestSampleRate();
    const CString& groupNames = getAttrString("group-names-param");
    if (!groupNames.isEmpty()) {
        // The listener uses owner without checking it, so it must be set before listenParam can
        // lead to a callback.
        mGroupNamesListener.owner = this;
        listenParam(groupNames, &mGroupNamesListener);
    }
    return nullptr;
}

CError* CAudioInterfaceClient::unbindAll() {
    unlistenAll(mVizListeners, &CMsgUnlistenViz::listenerId);
    return CParamInterfaceClient::unbindAll();
}

// ---------------------------------------------------------------------------
// Senders

std::int32_t CAudioInterfaceClient::listenViz(std::int32_t slot, const CString& source) {
    const std::int32_t id = nextId(mVizListenerCounter, "visualisation listener");
    if (id == 0) return 0;
    CVizEntry* entry = addEntry<CVizEntry>(mVizListeners, id);
    entry->slot = slot;
    entry->name = source;
    CMsgListenViz message;
    message.slot = slot;
    message.source = source;
    message.listenerId = id;
    send(message);
    return id;
}

void CAudioInterfaceClient::unlistenViz(std::int32_t listenerId) {
    unlistenOne(mVizListeners, listenerId, &CMsgUnlistenViz::listenerId);
}

void CAudioInterfaceClient::requestVizData(double fps) {
    CMsgRequestVizData message;
    message.clientIndex = mClientIndex;
    message.fps = fps;
    send(message);
}

void CAudioInterfaceClient::requestExportSlotNames() { sendClientIndex<CMsgRequestExportSlotNames>(); }

void CAudioInterfaceClient::requestInternalChannelCount() { sendClientIndex<CMsgRequestInternalChannelCount>(); }

void CAudioInterfaceClient::requestGroupCount() { sendClientIndex<CMsgRequestGroupCount>(); }

void CAudioInterfaceClient::requestIoChannelCounts() { sendClientIndex<CMsgRequestIoChannelCounts>(); }

void CAudioInterfaceClient::requestSampleRate() { sendClientIndex<CMsgRequestSampleRate>(); }

// ---------------------------------------------------------------------------
// Group names

CString CAudioInterfaceClient::getGroupName(std::int32_t group) const {
    // Channel group n is named by element n of the parameter's group 0. Received values come
    // first, then the defaults, and an index outside both, negative ones included, takes default
    // element 0. With 4 received elements and 8 defaults, group 2 reads a received value, group 6
    // a default and group 9 default element 0.
    const CAudioParamStorage& values = mGroupNamesValues;
    const double* picked = nullptr;
    if (mGroupNamesInfo) {
        if (values.isLayoutSet() && group >= 0 && values.getElementCount(0) > group) {
            // Elements lie getElementSize() doubles apart: at size 2, group 3 starts 6 doubles in.
            // The index is widened before the multiplication so that the product cannot overflow
            // 32 bits.
            picked = values.getGroupValues(0) + static_cast<std::int64_t>(group) * values.getElementSize();
        } else if (group >= 0 && group < values.getDefaultElementCount()) {
            picked = values.getDefaultElement(group);
        } else {
            picked = values.getDefaultElement(0);
        }
    }
    const CAudioParamConverter* converter = mGroupNamesInfo ? mGroupNamesInfo->getConverter(0) : nullptr;
    // Without names (or anything to turn one into text) groups count from 1.
    if (!picked || !converter) return CString::fromInt(group + 1);
    return converter->valueToText(*mGroupNamesInfo, 0, &values.getData(), CAudioParamConverter::kTextNormal, *picked);
}

// ---------------------------------------------------------------------------
// Update handlers

CError* CAudioInterfaceClient::onClearClient() {
    // Without a processor the message still counts as handled, so an editor that shows no
    // visualisation gets no error.
    if (mVizProcessor) mVizProcessor->clearClient();
    return nullptr;
}

CError* CAudioInterfaceClient::onStartViz() {
    if (mVizProcessor) mVizProcessor->startViz();
    return nullptr;
}

CError* CAudioInterfaceClient::onStopViz() {
    if (mVizProcessor) mVizProcessor->stopViz();
    return nullptr;
}

CError* CAudioInterfaceClient::readCount(std::int32_t& value, const char* event) {
    std::int32_t read = 0;
    if (CError* error = mMessageReader.readInt32(read)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Stored before the event goes out, so that a handler calling the getter sees the new count.
    // An error from the event does not undo the store.
    value = read;
    if (CError* error = emitEvent(event, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onUpdateInternalChannelCount() {
    return readCount(mInternalChannelCount, CMsgUpdateInternalChannelCount::kEvent);
}

CError* CAudioInterfaceClient::onUpdateGroupCount() { return readCount(mGroupCount, CMsgUpdateGroupCount::kEvent); }

CError* CAudioInterfaceClient::onUpdateIoChannelCounts() {
    // All three counts are read as one message before a member changes, so a failed read leaves
    // the old set whole, and a single event announces them together.
    CMsgUpdateIoChannelCounts message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    mInputChannelCount = message.inputs;
    mOutputChannelCount = message.outputs;
    mSidechainChannelCount = message.sidechains;
    if (CError* error = emitEvent(CMsgUpdateIoChannelCounts::kEvent, false))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onUpdateSampleRate() {
    CMsgUpdateSampleRate message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // An answer to this client's own request may arrive after a broadcast
    // that was sent later: the newest number wins.
    if (message.sequence < mSampleRateSequence) return nullptr;
    // An equal number still passes: with 7 kept, 6 is dropped while 7 and 8 are taken. Keeping the
    // number is what lets the next late answer be recognised.
    mSampleRateSequence = message.sequence;
    mSampleRate = message.rate;
    if (CError* error = emitEvent(CMsgUpdateSampleRate::kEvent, false))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onVizData() {
    // The processor reads straight from the client's message reader, so it must follow the body's
    // layout itself. With none installed the body is left unread.
    if (!mVizProcessor) return nullptr;
    if (CError* error = mVizProcessor->processVizData(mMessageReader))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onExportSlotNames() {
    if (!mVizProcessor) return nullptr;
    if (CError* error = mVizProcessor->processExportSlotNames(mMessageReader))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Works the other way round from the update handlers: it stores nothing and passes the event on as
// a message to the plug-in's side.
CError* CAudioInterfaceClient::onImportChannelLabels() {
    send(CMsgImportChannelLabels());
    return nullptr;
}

}  // namespace qor
