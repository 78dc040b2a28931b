/*
 * Carries out the requests that editors send about parameters, undo records and preset registries,
 * and sends back answers and updates. A handler reads its fields from mMessageReader, typically
 * looks up a listener or pending undo record by id in one of three ordered maps, then calls the
 * parameter, registry or undo history. Changes travel back through the two listener classes and
 * onHistoryChanged, whose messages all end in sendMessage and the connector. The handlers change
 * the maps under the undo history's mutex. Messages reach the connector only between init, which
 * stores it, and unbindAll, which clears it.
 */
#include "Other/CParamInterfaceBase.h"

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioPreset.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CPoolArray.h"
#include "Other/CParamInterface.h"

namespace qor {

namespace {

// Element keys keep the group in their low 8 bits.
constexpr std::int32_t kMaxKeyGroup = 255;

// Listener and registry ids carry the client index in their upper 16 bits, which is how an update
// finds its editor without another lookup. Id 196615 is 3 * 65536 + 7, so it belongs to client 3.
std::int32_t clientOf(std::int32_t id) { return id >> 16; }

}  // namespace

// ---------------------------------------------------------------------------
// Listeners

void CParamInterfaceBase::CParamListener::update(const CUpdateRecord* record) {
    // The cast is unchecked: it holds because onListenParam attaches this listener to the
    // collector and to nothing else.
    const auto* changed = static_cast<const CAudioParamCollector::CChangeRecord*>(record);
    if (!changed || !changed->change) return;
    // A layout change may have replaced the description, so the current one is fetched again and
    // sent with the change. Any other group carries plain values.
    if (changed->change->group == CAudioParamChange::kLayoutGroup) {
        mOwner->sendParamInfo(mId, mParam->getInfo(), changed->change);
    } else {
        mOwner->sendParamValues(mId, *changed->change);
    }
}

void CParamInterfaceBase::CRegistryListener::update(const CUpdateRecord* /*record*/) {
    // Passes false for the session bank; the factory names go out when onListenRegistry starts the
    // listener.
    mOwner->sendRegistryNames(mId, false);
}

// ---------------------------------------------------------------------------
// Set-up and teardown

CParamInterfaceBase::CParamInterfaceBase() : CParamInterfaceEndpoint(this) {}

CParamInterfaceBase::~CParamInterfaceBase() {
    // The maps hold raw pointers, so the values are deleted before the nodes go. Deleting a
    // listener also detaches it, which covers an object destroyed without unbindAll.
    for (auto& node : mRegistryListeners) delete node.value;
    mRegistryListeners.destroy();
    for (auto& node : mParamListeners) delete node.value;
    mParamListeners.destroy();
    for (auto& node : mPendingUndo) delete node.value;
    mPendingUndo.destroy();
}

CObject* CParamInterfaceBase::create() { return new CParamInterfaceBase; }

// The inherited entries go in first. Each line below ties the event name of one request to the
// handler that reads its fields.
void CParamInterfaceBase::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "create-undo-data", CParamInterfaceBase, onCreateUndoData);
    QOR_EVENT_HANDLER(table, "remove-undo-data", CParamInterfaceBase, onRemoveUndoData);
    QOR_EVENT_HANDLER(table, "submit-undo-data", CParamInterfaceBase, onSubmitUndoData);
    QOR_EVENT_HANDLER(table, "request-undo-history", CParamInterfaceBase, onRequestUndoHistory);
    QOR_EVENT_HANDLER(table, "set-undo-history-pos", CParamInterfaceBase, onSetUndoHistoryPos);
    QOR_EVENT_HANDLER(table, "listen-param", CParamInterfaceBase, onListenParam);
    QOR_EVENT_HANDLER(table, "unlisten-param", CParamInterfaceBase, onUnlistenParam);
    QOR_EVENT_HANDLER(table, "change-param", CParamInterfaceBase, onChangeParam);
    QOR_EVENT_HANDLER(table, "reset-param", CParamInterfaceBase, onResetParam);
    QOR_EVENT_HANDLER(table, "listen-registry", CParamInterfaceBase, onListenRegistry);
    QOR_EVENT_HANDLER(table, "unlisten-registry", CParamInterfaceBase, onUnlistenRegistry);
    QOR_EVENT_HANDLER(table, "set-current-program", CParamInterfaceBase, onSetCurrentProgram);
    QOR_EVENT_HANDLER(table, "rename-preset", CParamInterfaceBase, onRenamePreset);
    QOR_EVENT_HANDLER(table, "activate-factory-preset", CParamInterfaceBase, onActivateFactoryPreset);
    QOR_EVENT_HANDLER(table, "activate-preset", CParamInterfaceBase, onActivatePreset);
    QOR_EVENT_HANDLER(table, "request-preset", CParamInterfaceBase, onRequestPreset);
    QOR_EVENT_HANDLER(table, "request-bank", CParamInterfaceBase, onRequestBank);
    QOR_EVENT_HANDLER(table, "set-default-preset", CParamInterfaceBase, onSetDefaultPreset);
    QOR_EVENT_HANDLER(table, "activate-default-preset", CParamInterfaceBase, onActivateDefaultPreset);
    QOR_EVENT_HANDLER(table, "exchange-shadow-preset", CParamInterfaceBase, onExchangeShadowPreset);
    QOR_EVENT_HANDLER(table, "update-shadow-preset", CParamInterfaceBase, onUpdateShadowPreset);
}

CError* CParamInterfaceBase::init() {
    // Both objects are looked up before either is stored, so a failed lookup leaves mConnector
    // null and the connector without this base.
    if (CError* error = CAudioParamUndo::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    CParamInterfaceBaseConnector* connector = nullptr;
    if (CError* error = findObjectByAttr("base-connector", connector, true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    CAudioParamCollector* collector = nullptr;
    if (CError* error = findObjectByAttr("param-collector", collector, true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    // The release store pairs with the acquire load in getConnector, since senders may run on
    // other threads.
    mConnector.store(connector, std::memory_order_release);
    setCollector(collector);
    // Comes last: once the connector knows its base, requests can use the collector set just
    // above.
    connector->setBase(this);
    return nullptr;
}

CError* CParamInterfaceBase::unbindAll() {
    // Not under the undo mutex: a registry notification running on another
    // thread holds its notifier's lock and asks for the undo mutex, while a
    // detach waits for that notification. The maps change only on this
    // thread.
    for (auto& node : mParamListeners) node.value->detach();
    for (auto& node : mRegistryListeners) node.value->detach();
    // The connector may go before this object does; history changes made
    // meanwhile (by the registries) have nobody to reach.
    if (CParamInterfaceBaseConnector* connector = mConnector.exchange(nullptr)) connector->setBase(nullptr);
    return CAudioParamUndo::unbindAll();
}

// Empty rather than pure virtual, because create() makes objects of this very class. A subclass
// that overrides one needs the other too, since the calls come in pairs for each recorded element.
void CParamInterfaceBase::beginParamEdit(CAudioParam* /*param*/, std::int32_t /*group*/, std::int32_t /*element*/) {}

void CParamInterfaceBase::endParamEdit(CAudioParam* /*param*/, std::int32_t /*group*/, std::int32_t /*element*/) {}

// The three counters take the guard because the handlers insert into and erase from these maps
// under the same mutex.
std::int32_t CParamInterfaceBase::getParamListenerCount() {
    CHistoryGuard guard(this);
    return mParamListeners.count();
}

std::int32_t CParamInterfaceBase::getRegistryListenerCount() {
    CHistoryGuard guard(this);
    return mRegistryListeners.count();
}

std::int32_t CParamInterfaceBase::getPendingUndoCount() {
    CHistoryGuard guard(this);
    return mPendingUndo.count();
}

// ---------------------------------------------------------------------------
// Senders

void CParamInterfaceBase::sendMessage(std::int32_t clientIndex, CWriteSeqBuffer& out, CError* writeError,
                                      const char* event) {
    // Takes over writeError: printAndDestroy frees it, so the caller must not touch it afterwards.
    // The failure ends here and is not passed back to the request.
    if (writeError) {
        CError::printAndDestroy(CError::add(writeError, QOR_ERR_LOC, getFullName(),
                                            "@qorstr_CParamInterfaceBase_sendMessage_NotSent Message '%1' to client "
                                            "%2 was not sent.",
                                            event, CString::fromInt(clientIndex)));
        return;
    }
    CParamInterfaceBaseConnector* connector = getConnector();
    // Null before init and after unbindAll; the message is then dropped without a log entry.
    if (!connector) return;
    CByteBuffer block;
    out.moveToBuffer(block);
    connector->sendToClient(clientIndex, block);
}

void CParamInterfaceBase::sendParamInfo(std::int32_t listenerId, const CAudioParamInfo* info,
                                        const CAudioParamChange* layout) {
    CMsgUpdateParamInfo message;
    message.listenerId = listenerId;
    // Null is a valid description: the flag tells the client that none follows, while the borrowed
    // pointer only has to last until send has written the message.
    message.hasInfo = info != nullptr;
    message.info.info = info;
    message.hasLayout = layout != nullptr;
    if (layout) message.layout.change = *layout;
    send(clientOf(listenerId), message);
}

void CParamInterfaceBase::sendParamValues(std::int32_t listenerId, const CAudioParamChange& change) {
    CMsgUpdateParam message;
    message.listenerId = listenerId;
    message.change.change = change;
    send(clientOf(listenerId), message);
}

void CParamInterfaceBase::sendUndoHistory(std::int32_t clientIndex) {
    CMsgUpdateUndoHistory message;
    // Titles and position are fetched in one call, so that the message describes a single state of
    // the history.
    getHistory(message.titles, message.position);
    send(clientIndex, message);
}

void CParamInterfaceBase::sendRegistryNames(std::int32_t registryId, bool factory) {
    CAudioParamRegistry* registry = nullptr;
    if (CError* error = getRegistry(registryId, registry)) {
        // A listener that went away meanwhile: nobody to tell.
        CError::destroy(error);
        return;
    }
    // onListenRegistry asks for both banks without testing the registry, and this line drops the
    // factory request for any registry but the master.
    if (factory && !registry->isMaster()) return;
    CMsgUpdateRegistry message;
    message.registryId = registryId;
    message.factory = factory;
    message.id = registry->getId();
    registry->getPresetNames(factory, message.names, message.current);
    send(clientOf(registryId), message);
}

void CParamInterfaceBase::onHistoryChanged() { sendUndoHistory(-1); }

// ---------------------------------------------------------------------------
// Parameters

CError* CParamInterfaceBase::onListenParam() {
    CMsgListenParam message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Held to the end of the handler, so the undo mutex is taken before the parameter lock below,
    // as the lock order demands.
    CHistoryGuard guard(this);
    bool inserted = false;
    auto* node = mParamListeners.findOrInsert(message.listenerId, &inserted);
    // An id already in use keeps its first listener, even if the new request names another
    // parameter, and the current state is not sent again.
    if (!inserted) return nullptr;
    CAudioParam* param = getCollector()->getParam(message.name);
    auto* listener = new CParamListener(this, param, message.listenerId);
    node->value = listener;

    // Locked from before the attach until the last value is sent. A change from another thread
    // therefore waits, and its update follows the complete starting state instead of landing in
    // the middle of it or being missed.
    CAudioParamLock lock(param);
    listener->attach(getCollector(), param);
    const CAudioParamInfo* info = param->getInfo();
    // The listener stays attached without a description. When one arrives as a layout change,
    // CParamListener::update sends it.
    if (!info) {
        sendParamInfo(message.listenerId, nullptr, nullptr);
        return nullptr;
    }
    const CAudioParamStorage& values = param->getValues();
    // Starts as an ordinary layout change, then has its count and values replaced by those of the
    // default list, so the client receives the default elements together with the description.
    CAudioParamChange layout = values.makeGroupChange(CAudioParamChange::kLayoutGroup, this);
    layout.count = values.getDefaultElementCount();
    layout.values = values.getDefaultList().array.data;
    sendParamInfo(message.listenerId, info, &layout);
    // The description went first, and now each group follows in a message of its own: a parameter
    // with 3 groups gives one info message and three value messages.
    for (std::int32_t g = 0; g < values.getGroupCount(); ++g)
        sendParamValues(message.listenerId, values.makeGroupChange(g, this));
    return nullptr;
}

CError* CParamInterfaceBase::onUnlistenParam() {
    CMsgUnlistenParam message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CHistoryGuard guard(this);
    auto* node = mParamListeners.find(message.listenerId);
    // An unknown id counts as success, so a repeated request does nothing.
    if (!node) return nullptr;
    CParamListener* listener = node->value;
    // Detached while the guard is held, unlike a registry listener: CParamListener::update sends
    // without asking for the undo mutex, whereas CRegistryListener::update asks for it through
    // getRegistry.
    listener->detach();
    mParamListeners.erase(node);
    delete listener;
    return nullptr;
}

CError* CParamInterfaceBase::onChangeParam() {
    CMsgChangeParam message;
    if (CError* error = readMessage(mMessageReader, message, this))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    CHistoryGuard guard(this);
    auto* node = mParamListeners.find(message.listenerId);
    // A change can only reach a parameter through a listener: without one for this id the request
    // ends quietly.
    if (!node) return nullptr;
    CAudioParam* param = node->value->getParam();
    const CAudioParamChange& change = message.change.change;
    // Keys are built as group | element << 8, so a group above 255 would run into the element
    // bits. Group 256 with element 0 gives key 256, the same as group 0 with element 1. A refused
    // change is logged but is no error for the caller.
    if (change.group < 0 || change.group > kMaxKeyGroup) {
        // The layout group or a group the element keys cannot tell apart:
        // editors only send values of real groups.
        const CString name = param->getName().narrowCopy();
        CConsole::printLineAbout(getFullName(), "Change of group %d of parameter '%s' refused.", change.group,
                                 name.c_str());
        return nullptr;
    }
    // Taken before the description is read and kept until the values are set, so the layout
    // compared below is still the one in force when setValues runs.
    CAudioParamLock lock(param);
    const CAudioParamInfo* info = param->getInfo();
    // A change whose element size, data type or single-group and single-element flags differ from
    // the present description is dropped, since its values could not be laid over the stored ones.
    if (!info || !change.sameLayout(info->elementSize, info->dataType, info->isSingleGroup, info->isSingleElement))
        return nullptr;
    // Null when the undo id has no pending record. The values are still set, but no edit gesture
    // is begun and the calls below receive a null record.
    CAudioParamUndoData* record = findPendingUndo(message.undoId);
    if (record) {
        CAudioParamUndoData::KeySet& keys = record->getEntry(param->getName())->changedKeys;
        // Covers first up to, but not including, first + count. With group 1, first 2 and count 3
        // the elements are 2, 3 and 4, and the keys 513, 769 and 1025.
        for (std::int32_t e = change.first; e < change.first + change.count; ++e) {
            bool inserted = false;
            keys.findOrInsert(change.group | e << 8, &inserted)->value = param;
            // Only a key new to this record begins an edit, so a drag that sends many changes of
            // one element under the same undo id begins it once. The call comes before setValues,
            // so the gesture is open when the value moves.
            if (inserted) beginParamEdit(param, change.group, e);
        }
    }
    param->markPresetNameUser(&lock, change.group, record);
    CAudioParamChangeContext context;
    context.undoData = record;
    param->setValues(change, &lock, &context);
    return nullptr;
}

CError* CParamInterfaceBase::onResetParam() {
    CMsgResetParam message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CHistoryGuard guard(this);
    auto* node = mParamListeners.find(message.listenerId);
    if (!node) return nullptr;
    CAudioParam* param = node->value->getParam();
    CAudioParamLock lock(param);
    // Without a description there is nothing to reset to.
    if (!param->getInfo()) return nullptr;
    // A negative group or element skips the size test and goes on to reset as it stands.
    if (message.group >= 0 && message.element >= 0) {
        // The elements missing before a reset element are filled one change
        // at a time: past what a client queue holds, the reset would only
        // stall this thread and flood the editors.
        const std::int32_t past = message.element - param->getValues().getElementCount(message.group);
        // The difference is the number of elements to fill in first: with 4 elements present, a
        // reset of element 10 needs elements 4 to 9, so past is 6. For an element that already
        // exists it is zero or negative, and the reset goes ahead.
        if (past > CParamInterfaceBaseConnector::kMaxQueuedBlocks) {
            const CString name = param->getName().narrowCopy();
            CConsole::printLineAbout(getFullName(), "Reset of element %d of group %d of parameter '%s' refused.",
                                     message.element, message.group, name.c_str());
            return nullptr;
        }
    }
    CAudioParamChangeContext context;
    context.undoData = findPendingUndo(message.undoId);
    param->reset(message.group, message.element, &lock, &context, message.firstDefault);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Undo records

CAudioParamUndoData* CParamInterfaceBase::findPendingUndo(std::int32_t undoId) {
    // Takes no guard of its own: the callers hold one and keep it while they use the record, which
    // lasts until it is replaced, removed or submitted.
    auto* node = mPendingUndo.find(undoId);
    return node ? node->value : nullptr;
}

// Must run while the record is alive, because the key sets collected here are pointers to sets
// owned by its entries.
void CParamInterfaceBase::endRecordedEdits(CAudioParamUndoData* record) {
    CPoolList<CAudioParamUndoData::KeySet*> keySets;
    CAudioParamUndoData::getEntries(record, keySets);
    for (CAudioParamUndoData::KeySet* keys : keySets) {
        // Undoes the packing done in onChangeParam: key 513 gives group 513 & 255 = 1 and element
        // 513 >> 8 = 2. The key's value is the parameter that was changed.
        for (auto& key : *keys) endParamEdit(key.value, key.key & 255, key.key >> 8);
    }
}

// Does not end the record's edits; a caller that wants them ended calls endRecordedEdits first, as
// onRemoveUndoData does.
void CParamInterfaceBase::eraseUndoRecord(std::int32_t undoId) {
    auto* node = mPendingUndo.find(undoId);
    if (!node) return;
    delete node->value;
    mPendingUndo.erase(node);
}

CError* CParamInterfaceBase::onCreateUndoData() {
    CMsgCreateUndoData message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CHistoryGuard guard(this);
    auto* record = new CAudioParamUndoData(message.title, message.mergeable, message.mergeId);
    // Relies on a newly inserted node holding null, which is how a fresh undo id is told from one
    // still in use.
    auto* node = mPendingUndo.findOrInsert(message.undoId);
    if (CAudioParamUndoData* replaced = node->value) {
        // Its gesture ends here, or the host would keep it open.
        endRecordedEdits(replaced);
        // The replaced record never reaches the history, and nothing here sets its changed values
        // back.
        delete replaced;
    }
    node->value = record;
    return nullptr;
}

CError* CParamInterfaceBase::onRemoveUndoData() {
    CMsgRemoveUndoData message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CHistoryGuard guard(this);
    CAudioParamUndoData* record = findPendingUndo(message.undoId);
    if (!record) return nullptr;
    // The edits end before the record is erased, because their keys are stored in it. The values
    // changed under it are not set back; only the undo step is given up.
    endRecordedEdits(record);
    eraseUndoRecord(message.undoId);
    return nullptr;
}

CError* CParamInterfaceBase::onSubmitUndoData() {
    CMsgSubmitUndoData message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CHistoryGuard guard(this);
    auto* node = mPendingUndo.find(message.undoId);
    if (!node) return nullptr;
    CAudioParamUndoData* record = node->value;
    // Ends the edits while the record still belongs to this object; after addUndoData it is the
    // history's and must not be used here.
    endRecordedEdits(record);
    // An empty title keeps the one given in onCreateUndoData.
    if (!message.title.isEmpty()) record->setName(message.title);
    // Removes the node but not the record. Left in the map, the record would have two owners, and
    // the destructor would delete it a second time.
    mPendingUndo.erase(node);
    addUndoData(record);
    return nullptr;
}

CError* CParamInterfaceBase::onRequestUndoHistory() {
    CMsgRequestUndoHistory message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The client index comes from the message itself, as no listener id is involved, and only that
    // client is answered.
    sendUndoHistory(message.clientIndex);
    return nullptr;
}

CError* CParamInterfaceBase::onSetUndoHistoryPos() {
    CMsgSetUndoHistoryPos message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // No answer is sent from here: a moved position reaches the clients, the requesting one
    // included, through onHistoryChanged.
    setHistoryPos(message.position, true);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Registries

CError* CParamInterfaceBase::getRegistry(std::int32_t registryId, CAudioParamRegistry*& registry) {
    // Cleared first, so that the caller holds null after either error. The guard covers only the
    // lookup, and the callers use the registry after it is released.
    registry = nullptr;
    CHistoryGuard guard(this);
    auto* node = mRegistryListeners.find(registryId);
    if (!node) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CParamInterfaceBase_getRegistry_NoParamRegistry No param registry object '%1' "
                           "found.",
                           CString::fromInt(registryId));
    }
    registry = node->value->getRegistry();
    // The id is known, but findRegistry matched no registry when the listener was made. This gets
    // its own message, apart from an id that was never listened to.
    if (!registry) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CParamInterfaceBase_getRegistry_ParamRegistryNULL Param registry object '%1' is "
                           "NULL.",
                           CString::fromInt(registryId));
    }
    return nullptr;
}

// Works for any message with a registryId field. On success the reader stands right behind the
// message's fields, where onActivatePreset and onSetDefaultPreset expect a preset record. The
// error location is added here, so callers return the error as it is.
template <class M>
CError* CParamInterfaceBase::readRegistry(M& message, CAudioParamRegistry*& registry) {
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = getRegistry(message.registryId, registry)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CParamInterfaceBase::onListenRegistry() {
    CMsgListenRegistry message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CRegistryListener* listener = nullptr;
    {
        CHistoryGuard guard(this);
        bool inserted = false;
        auto* node = mRegistryListeners.findOrInsert(message.registryId, &inserted);
        // As with parameters, a repeated id keeps the first listener and sends nothing.
        if (!inserted) return nullptr;
        listener = new CRegistryListener(this, getCollector()->findRegistry(message.registryName), message.registryId);
        // Stored even when no registry was found, so that later requests with this id get the NULL
        // error, and a later unlisten still finds something to remove.
        node->value = listener;
    }
    CAudioParamRegistry* registry = listener->getRegistry();
    if (!registry) return nullptr;
    // Outside the undo mutex, as in unbindAll.
    listener->attach(registry, nullptr);
    // Sent after the attach, so a change made in between is not lost; at worst the client receives
    // the names twice.
    sendRegistryNames(message.registryId, false);
    sendRegistryNames(message.registryId, true);
    return nullptr;
}

CError* CParamInterfaceBase::onUnlistenRegistry() {
    CMsgUnlistenRegistry message;
    if (CError* error = readMessage(mMessageReader, message)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CRegistryListener* listener = nullptr;
    {
        CHistoryGuard guard(this);
        auto* node = mRegistryListeners.find(message.registryId);
        if (!node) return nullptr;
        listener = node->value;
        // Erased before the delete below. An update still running on another thread then no longer
        // finds the id in getRegistry, and sendRegistryNames leaves without sending.
        mRegistryListeners.erase(node);
    }
    // Detached outside the undo mutex, as in unbindAll.
    delete listener;
    return nullptr;
}

CError* CParamInterfaceBase::onSetCurrentProgram() {
    CMsgSetCurrentProgram message;
    CAudioParamRegistry* registry = nullptr;
    if (CError* error = readRegistry(message, registry)) return error;
    // This and the other short registry requests send no answer of their own; a resulting change
    // of the registry is reported through CRegistryListener::update.
    registry->setCurrentProgram(message.program, this);
    return nullptr;
}

CError* CParamInterfaceBase::onRenamePreset() {
    CMsgRenamePreset message;
    CAudioParamRegistry* registry = nullptr;
    if (CError* error = readRegistry(message, registry)) return error;
    registry->renamePreset(message.preset, message.name, this);
    return nullptr;
}

CError* CParamInterfaceBase::onActivateFactoryPreset() {
    CMsgActivateFactoryPreset message;
    CAudioParamRegistry* registry = nullptr;
    if (CError* error = readRegistry(message, registry)) return error;
    registry->activateFactoryPreset(message.preset);
    return nullptr;
}

CError* CParamInterfaceBase::onActivatePreset() {
    CMsgActivatePreset message;
    CAudioParamRegistry* registry = nullptr;
    // Nothing may read from mMessageReader between this call and activatePreset, which goes on
    // from where the fields ended.
    if (CError* error = readRegistry(message, registry)) return error;
    // The preset record is the rest of the message; an editor's activation
    // leaves the persistent values alone.
    if (CError* error = registry->activatePreset(mMessageReader, false, message.group))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CParamInterfaceBase::onRequestPreset() {
    CMsgRequestPreset message;
    CAudioParamRegistry* registry = nullptr;
    if (CError* error = readRegistry(message, registry)) return error;
    // The answer repeats the registry id and the request's tag, so that the editor can match it to
    // its request.
    CMsgRegistryData answer;
    answer.registryId = message.registryId;
    answer.tag = message.tag;
    answer.kind = CMsgRegistryData::kPreset;
    CWriteSeqBuffer out;
    // The fields are written first and acquirePreset appends the preset to the same buffer. That
    // is why this handler calls sendMessage itself: send would pass on a finished message with no
    // room for data behind it.
    CError* error = writeMessage(out, answer);
    if (!error) error = registry->acquirePreset(message.factory, message.preset, message.group, out);
    // Receives the error of either step, logs it and sends nothing. The handler still returns
    // success, so the editor gets no answer in that case.
    sendMessage(clientOf(message.registryId), out, error, CMsgRegistryData::kEvent);
    return nullptr;
}

CError* CParamInterfaceBase::onRequestBank() {
    CMsgRequestBank message;
    CAudioParamRegistry* registry = nullptr;
    if (CError* error = readRegistry(message, registry)) return error;
    CMsgRegistryData answer;
    answer.registryId = message.registryId;
    answer.tag = message.tag;
    // The same event also carries single presets; the kind tells the client which of the two
    // follows the fields.
    answer.kind = CMsgRegistryData::kBank;
    CWriteSeqBuffer out;
    CError* error = writeMessage(out, answer);
    // Skipped if the fields could not be written, so the first error is the one that gets logged.
    if (!error) error = registry->acquireBank(message.factory, out);
    sendMessage(clientOf(message.registryId), out, error, CMsgRegistryData::kEvent);
    return nullptr;
}

CError* CParamInterfaceBase::onSetDefaultPreset() {
    CMsgSetDefaultPreset message;
    CAudioParamRegistry* registry = nullptr;
    if (CError* error = readRegistry(message, registry)) return error;
    // The registry reports a record it cannot read only in the log: a
    // damaged one ends the request here, with the reader's error.
    const std::int32_t recordStart = mMessageReader.position();
    // Exists only for the trial read and is thrown away; the registry reads the record again for
    // itself.
    CAudioPreset check;
    if (CError* error = check.load(mMessageReader)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The trial read has moved the reader past the record. Without going back, setDefaultPreset
    // would start reading behind it.
    if (CError* error = mMessageReader.setPosition(recordStart)) return CError::add(error, QOR_ERR_LOC, getFullName());
    registry->setDefaultPreset(mMessageReader);
    return nullptr;
}

CError* CParamInterfaceBase::onActivateDefaultPreset() {
    CMsgActivateDefaultPreset message;
    CAudioParamRegistry* registry = nullptr;
    if (CError* error = readRegistry(message, registry)) return error;
    // The request brings no preset record: the registry works from the default it holds.
    registry->activateDefaultPreset();
    return nullptr;
}

CError* CParamInterfaceBase::onExchangeShadowPreset() {
    CMsgExchangeShadowPreset message;
    CAudioParamRegistry* registry = nullptr;
    if (CError* error = readRegistry(message, registry)) return error;
    // Only the registry id is needed from the message. An unknown id or a null registry has
    // already ended the request in readRegistry.
    registry->exchangeShadowPreset();
    return nullptr;
}

CError* CParamInterfaceBase::onUpdateShadowPreset() {
    CMsgUpdateShadowPreset message;
    CAudioParamRegistry* registry = nullptr;
    if (CError* error = readRegistry(message, registry)) return error;
    // Differs from the exchange request only in this call; here too the shadow preset is kept by
    // the registry, and this class holds no copy.
    registry->updateShadowPreset();
    return nullptr;
}

}  // namespace qor
