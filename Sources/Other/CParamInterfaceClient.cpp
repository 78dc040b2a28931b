/*
 * Turns editor calls into message blocks and incoming blocks into listener calls. A sender fills a
 * message struct, writes it to a buffer and passes it through sendBlock to the connector; listener
 * and undo ids come from nextId, and listener ids key the two maps. In the other direction the
 * endpoint's runMessage reads an event name and runs the handler here, which takes the remaining
 * fields from mMessageReader and finds the listener by id. Sending needs the connector that init
 * sets and unbindAll clears; outside that span nothing goes out.
 */
#include "Other/CParamInterfaceClient.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CError.h"
#include "Other/CParamInterface.h"
#include "Other/CParamInterfaceParamListener.h"
#include "Other/CParamInterfaceRegistryListener.h"

namespace qor {

struct CParamInterfaceClient::CParamEntry : CCheckedObject {
    CString name;
    // Borrowed from the caller and may be null; the update handlers then drop what arrives for the
    // id.
    CParamInterfaceParamListener* listener = nullptr;
};

struct CParamInterfaceClient::CRegistryEntry : CCheckedObject {
    CString name;
    CParamInterfaceRegistryListener* listener = nullptr;
};

CParamInterfaceClient::CParamInterfaceClient() : CParamInterfaceEndpoint(this) {}

CParamInterfaceClient::~CParamInterfaceClient() {
    // The maps hold raw pointers, so the entries are deleted before the nodes that lead to them.
    // unbindAll leaves them in place, so those not unlistened one by one are freed here.
    for (auto& node : mParamListeners) delete node.value;
    mParamListeners.destroy();
    for (auto& node : mRegistryListeners) delete node.value;
    mRegistryListeners.destroy();
}

void CParamInterfaceClient::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    // The strings are the event names a block starts with. runMessage has already read the name
    // when a handler runs, so the handler starts at the first field after it.
    QOR_EVENT_HANDLER(table, "update-undo-history", CParamInterfaceClient, onUpdateUndoHistory);
    QOR_EVENT_HANDLER(table, "update-param-info", CParamInterfaceClient, onUpdateParamInfo);
    QOR_EVENT_HANDLER(table, "update-param", CParamInterfaceClient, onUpdateParam);
    QOR_EVENT_HANDLER(table, "update-registry", CParamInterfaceClient, onUpdateRegistry);
    QOR_EVENT_HANDLER(table, "registry-data", CParamInterfaceClient, onRegistryData);
}

CError* CParamInterfaceClient::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    CParamInterfaceClientConnector* connector = nullptr;
    if (CError* error = findObjectByAttr("client-connector", connector, true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    mConnector = connector;
    mClientIndex = connector->attachClient(this);
    // Has to follow the two assignments: the request carries mClientIndex, and sendBlock sends
    // nothing without mConnector.
    requestUndoHistory();
    return nullptr;
}

CError* CParamInterfaceClient::unbindAll() {
    // Runs before the connector is dropped, since sendBlock would discard the requests afterwards.
    // Only the requests go out; the entries stay in the maps, so a later unlistenParam still finds
    // its id and just frees the entry.
    unlistenAll(mParamListeners, &CMsgUnlistenParam::listenerId);
    unlistenAll(mRegistryListeners, &CMsgUnlistenRegistry::registryId);
    // The connector may go before this object: nothing is sent from now on.
    if (mConnector) mConnector->detachClient();
    mConnector = nullptr;
    return CObject::unbindAll();
}

// ---------------------------------------------------------------------------
// Senders

bool CParamInterfaceClient::sendBlock(CWriteSeqBuffer& out, CError* writeError, const char* event) {
    // Takes over writeError, printing and destroying it. Tested before the connector, so the error
    // is also dealt with when the client is detached.
    if (writeError) {
        CError::printAndDestroy(CError::add(writeError, QOR_ERR_LOC, getFullName(),
                                            "@qorstr_CParamInterfaceClient_sendBlock_NotSent Request '%1' was not "
                                            "sent.",
                                            event));
        return false;
    }
    if (!mConnector) return false;
    CByteBuffer block;
    out.moveToBuffer(block);
    return mConnector->sendToBase(block);
}

// Joins client index and counter into one number, so ids of two clients differ: client 2 with a
// counter of 4 gives 131072 + 5 = 131077. The counter is raised before use, so even for client
// index 0 the first id is 1, and 0 stays free to mean failure. An unlisten does not lower the
// counter, so its id is not handed out again.
std::int32_t CParamInterfaceClient::nextId(std::int32_t& counter, const char* kind) {
    // At 65535 the low 16 bits are full. One more would carry into the client index: for client 2
    // the result would be 196608, which is 3 << 16.
    if (counter >= kMaxIdCount) {
        CError::printAndDestroy(CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                                            "@qorstr_CParamInterfaceClient_nextId_NoIdLeft No %1 id is left for "
                                            "client %2.",
                                            kind, CString::fromInt(mClientIndex)));
        return 0;
    }
    return (mClientIndex << 16) + ++counter;
}

std::int32_t CParamInterfaceClient::listenParam(const CString& name, CParamInterfaceParamListener* listener) {
    const std::int32_t id = nextId(mParamListenerCounter, "parameter listener");
    if (id == 0) return 0;
    // The entry is filled before the request goes out, because an update arriving during send is
    // looked up in mParamListeners and dropped if its id is missing. Id and entry remain even when
    // send fails.
    CParamEntry* entry = addEntry<CParamEntry>(mParamListeners, id);
    entry->name = name;
    entry->listener = listener;
    CMsgListenParam message;
    message.name = name;
    message.listenerId = id;
    send(message);
    return id;
}

void CParamInterfaceClient::unlistenParam(std::int32_t listenerId) {
    unlistenOne(mParamListeners, listenerId, &CMsgUnlistenParam::listenerId);
}

void CParamInterfaceClient::changeParam(std::int32_t listenerId, std::int32_t undoId,
                                        const CAudioParamChange& change) {
    CMsgChangeParam message;
    message.listenerId = listenerId;
    message.undoId = undoId;
    message.change.change = change;
    send(message);
}

void CParamInterfaceClient::resetParam(std::int32_t listenerId, std::int32_t group, std::int32_t element,
                                       std::int32_t undoId, bool firstDefault) {
    CMsgResetParam message;
    message.listenerId = listenerId;
    message.group = group;
    message.element = element;
    message.undoId = undoId;
    message.firstDefault = firstDefault;
    send(message);
}

// The client picks the id itself, so it can be passed to changeParam, resetParam and
// submitUndoData without waiting for an answer. It is also returned when the request could not be
// sent.
std::int32_t CParamInterfaceClient::createUndoData(const CString& title, bool mergeable, std::int32_t mergeId) {
    const std::int32_t id = nextId(mUndoCounter, "undo");
    if (id == 0) return 0;
    CMsgCreateUndoData message;
    message.undoId = id;
    message.title = title;
    message.mergeable = mergeable;
    message.mergeId = mergeId;
    send(message);
    return id;
}

void CParamInterfaceClient::removeUndoData(std::int32_t undoId) {
    CMsgRemoveUndoData message;
    message.undoId = undoId;
    send(message);
}

void CParamInterfaceClient::submitUndoData(std::int32_t undoId, const CString& title) {
    CMsgSubmitUndoData message;
    message.undoId = undoId;
    message.title = title;
    send(message);
}

// Leaves mUndoPosition alone; that changes when onUpdateUndoHistory reads a new position.
void CParamInterfaceClient::setUndoHistoryPos(std::int32_t position) {
    CMsgSetUndoHistoryPos message;
    message.position = position;
    send(message);
}

void CParamInterfaceClient::listenRegistry(const CString& name, CParamInterfaceRegistryListener* listener,
                                           std::int32_t* idOut) {
    const std::int32_t id = nextId(mRegistryListenerCounter, "registry listener");
    // Written before the request and the callback, so a listener that keeps its id through idOut
    // can already use it inside either. On exhaustion the 0 overwrites an old id.
    if (idOut) *idOut = id;
    if (id == 0) return;
    CRegistryEntry* entry = addEntry<CRegistryEntry>(mRegistryListeners, id);
    entry->name = name;
    entry->listener = listener;
    CMsgListenRegistry message;
    message.registryName = name;
    message.registryId = id;
    send(message);
    if (listener) listener->onRegistryListen();
}

void CParamInterfaceClient::unlistenRegistry(std::int32_t registryId) {
    unlistenOne(mRegistryListeners, registryId, &CMsgUnlistenRegistry::registryId);
}

void CParamInterfaceClient::setCurrentProgram(std::int32_t registryId, std::int32_t program) {
    CMsgSetCurrentProgram message;
    message.registryId = registryId;
    message.program = program;
    send(message);
}

void CParamInterfaceClient::renamePreset(std::int32_t registryId, std::int32_t preset, const CString& name) {
    CMsgRenamePreset message;
    message.registryId = registryId;
    message.preset = preset;
    message.name = name;
    send(message);
}

void CParamInterfaceClient::activateFactoryPreset(std::int32_t registryId, std::int32_t preset) {
    CMsgActivateFactoryPreset message;
    message.registryId = registryId;
    message.preset = preset;
    send(message);
}

bool CParamInterfaceClient::activatePreset(std::int32_t registryId, const CAudioPreset& preset,
                                           std::int32_t group) {
    CMsgActivatePreset message;
    message.registryId = registryId;
    message.group = group;
    CWriteSeqBuffer out;
    CError* error = writeMessage(out, message);
    // The preset goes into the same block right behind the message fields. It is skipped after an
    // error, so sendBlock gets the first one and nothing half written is sent.
    if (!error) error = preset.save(out);
    return sendBlock(out, error, CMsgActivatePreset::kEvent);
}

// The tag comes back with the registry data, where onRegistryData hands it to the listener, so a
// caller with several open requests can tell the answers apart.
void CParamInterfaceClient::requestPreset(std::int32_t registryId, std::int32_t tag, bool factory,
                                          std::int32_t preset, std::int32_t group) {
    CMsgRequestPreset message;
    message.registryId = registryId;
    message.tag = tag;
    message.factory = factory;
    message.preset = preset;
    message.group = group;
    send(message);
}

void CParamInterfaceClient::requestBank(std::int32_t registryId, std::int32_t tag, bool factory) {
    CMsgRequestBank message;
    message.registryId = registryId;
    message.tag = tag;
    message.factory = factory;
    send(message);
}

void CParamInterfaceClient::setDefaultPreset(std::int32_t registryId, const CAudioPreset& preset) {
    CMsgSetDefaultPreset message;
    message.registryId = registryId;
    CWriteSeqBuffer out;
    CError* error = writeMessage(out, message);
    if (!error) error = preset.save(out);
    sendBlock(out, error, CMsgSetDefaultPreset::kEvent);
}

void CParamInterfaceClient::activateDefaultPreset(std::int32_t registryId) {
    CMsgActivateDefaultPreset message;
    message.registryId = registryId;
    send(message);
}

void CParamInterfaceClient::exchangeShadowPreset(std::int32_t registryId) {
    CMsgExchangeShadowPreset message;
    message.registryId = registryId;
    send(message);
}

void CParamInterfaceClient::updateShadowPreset(std::int32_t registryId) {
    CMsgUpdateShadowPreset message;
    message.registryId = registryId;
    send(message);
}

void CParamInterfaceClient::requestUndoHistory() { sendClientIndex<CMsgRequestUndoHistory>(); }

// ---------------------------------------------------------------------------
// Update handlers

CError* CParamInterfaceClient::onUpdateUndoHistory() {
    // The old titles go first, so after a failed read the list holds just the titles read so far
    // and no event is emitted. A count of zero or less leaves it empty and is not an error.
    mUndoTitles.clear();
    std::int32_t position = 0;
    std::int32_t count = 0;
    if (CError* error = mMessageReader.readInt32(position)) return CError::add(error, QOR_ERR_LOC, getFullName());
    mUndoPosition = position;
    if (CError* error = mMessageReader.readInt32(count)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // A count past the block's end fails at the first missing string.
    for (std::int32_t i = 0; i < count; ++i) {
        CString title;
        if (CError* error = mMessageReader.readString(title)) return CError::add(error, QOR_ERR_LOC, getFullName());
        mUndoTitles.append(title);
    }
    if (CError* error = emitEvent("undo-history-changed", false))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateParamInfo() {
    std::int32_t id = 0;
    if (CError* error = mMessageReader.readInt32(id)) return CError::add(error, QOR_ERR_LOC, getFullName());
    auto* node = mParamListeners.find(id);
    if (!node) return nullptr;
    CParamInterfaceParamListener* listener = node->value->listener;
    if (!listener) return nullptr;
    // The listener must read exactly its own part: the layout flag comes next in the same reader,
    // so reading too little or too much would garble the flag and the change. The reader for those
    // two is therefore made after this call.
    if (CError* error = listener->onParamInfo(mMessageReader)) return CError::add(error, QOR_ERR_LOC, getFullName());
    bool hasLayout = false;
    CMessageReader reader(mMessageReader, this);
    CMsgChange layout;
    reader(hasLayout);
    if (hasLayout) reader(layout);
    if (CError* error = reader.takeError()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (hasLayout) listener->onParamChange(layout.change);
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateParam() {
    std::int32_t id = 0;
    if (CError* error = mMessageReader.readInt32(id)) return CError::add(error, QOR_ERR_LOC, getFullName());
    auto* node = mParamListeners.find(id);
    // An id without an entry is not an error, as an update may arrive after unlistenParam dropped
    // it. The fields left unread do not disturb the next message, since runMessage sets the reader
    // anew for each block.
    if (!node || !node->value->listener) return nullptr;
    CMessageReader reader(mMessageReader, this);
    CMsgChange change;
    reader(change);
    if (CError* error = reader.takeError()) return CError::add(error, QOR_ERR_LOC, getFullName());
    node->value->listener->onParamChange(change.change);
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateRegistry() {
    std::int32_t id = 0;
    if (CError* error = mMessageReader.readInt32(id)) return CError::add(error, QOR_ERR_LOC, getFullName());
    auto* node = mRegistryListeners.find(id);
    if (!node) return nullptr;
    CMsgUpdateRegistry message;
    message.registryId = id;
    CMessageReader reader(mMessageReader, this);
    // These calls follow the field order of the block, which differs from the argument order of
    // onRegistryUpdate: current comes before names here and after them there.
    reader(message.factory);
    reader(message.id);
    reader(message.current);
    reader(message.names);
    if (CError* error = reader.takeError()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (node->value->listener)
        node->value->listener->onRegistryUpdate(message.factory, message.id, message.names, message.current);
    return nullptr;
}

CError* CParamInterfaceClient::onRegistryData() {
    CMsgRegistryData message;
    if (CError* error = readMessage(mMessageReader, message, this))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    auto* node = mRegistryListeners.find(message.registryId);
    if (!node || !node->value->listener) return nullptr;
    CParamInterfaceRegistryListener* listener = node->value->listener;
    CError* error = nullptr;
    // Any kind other than kBank is loaded as a preset. The record is a local that ends with its
    // branch, so a listener must not keep a pointer to it. A failed load skips the listener.
    if (message.kind != CMsgRegistryData::kBank) {
        CAudioPreset preset;
        error = preset.load(mMessageReader);
        if (!error) error = listener->onPresetData(message.tag, preset);
    } else {
        CAudioPresetBank bank;
        error = bank.load(mMessageReader);
        if (!error) error = listener->onBankData(message.tag, bank);
    }
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

}  // namespace qor
