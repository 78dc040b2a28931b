#pragma once
// The editor's end of the parameter protocol. Editor objects call its
// senders to listen to parameters and registries, change values, open and
// submit undo records and work with programs, presets and banks; what the
// audio side sends back goes to the listener whose id it carries. Keeps the
// undo history for display. A tree object of the editor, made as its
// subclass "audio:interface-client"; UI thread only. Listeners are not owned.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"
#include "Core/CStringList.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CInterfaceMessages.h"
#include "Other/CParamInterfaceEndpoint.h"

namespace qor {

class CAudioParamChange;
class CAudioPreset;
class CParamInterfaceClientConnector;
class CParamInterfaceParamListener;
class CParamInterfaceRegistryListener;

class CParamInterfaceClient : public CObject, public CParamInterfaceEndpoint {
public:
    // Ids of one kind a client can hand out: the counter fills the low 16
    // bits of an id, the client index the high ones.
    static constexpr std::int32_t kMaxIdCount = 65535;

    CParamInterfaceClient();
    // Frees the listener maps (not the listeners).
    ~CParamInterfaceClient() override;

    static void initHandlerTable(CHandlerTable* table);

    // Binds "client-connector", attaches and asks for the undo history.
    [[nodiscard]] CError* init() override;
    // Unlistens every parameter, then every registry (ascending ids), and
    // detaches from the connector.
    CError* unbindAll() override;

    // ---- senders: each returns after the audio side handled the request ----

    // The new id, entered before sending; 0 (nothing sent) when no id is left.
    std::int32_t listenParam(const CString& name, CParamInterfaceParamListener* listener);
    // Nothing for an id that is not listening.
    void unlistenParam(std::int32_t listenerId);
    void changeParam(std::int32_t listenerId, std::int32_t undoId, const CAudioParamChange& change);
    void resetParam(std::int32_t listenerId, std::int32_t group, std::int32_t element, std::int32_t undoId,
                    bool firstDefault);
    // The new undo id; 0 (nothing sent) when no id is left.
    std::int32_t createUndoData(const CString& title, bool mergeable, std::int32_t mergeId);
    void removeUndoData(std::int32_t undoId);
    // An empty title keeps the one given at creation.
    void submitUndoData(std::int32_t undoId, const CString& title);
    void setUndoHistoryPos(std::int32_t position);
    // Stores the new id through `idOut` (0 when none is left: then nothing
    // is sent or called), sends, then calls the listener's onRegistryListen.
    void listenRegistry(const CString& name, CParamInterfaceRegistryListener* listener, std::int32_t* idOut);
    void unlistenRegistry(std::int32_t registryId);
    void setCurrentProgram(std::int32_t registryId, std::int32_t program);
    void renamePreset(std::int32_t registryId, std::int32_t preset, const CString& name);
    void activateFactoryPreset(std::int32_t registryId, std::int32_t preset);
    // True when the audio side applied the preset without error.
    bool activatePreset(std::int32_t registryId, const CAudioPreset& preset, std::int32_t group);
    // Preset −1 is the current program; the answer reaches onPresetData.
    void requestPreset(std::int32_t registryId, std::int32_t tag, bool factory, std::int32_t preset,
                       std::int32_t group);
    void requestBank(std::int32_t registryId, std::int32_t tag, bool factory);
    void setDefaultPreset(std::int32_t registryId, const CAudioPreset& preset);
    void activateDefaultPreset(std::int32_t registryId);
    void exchangeShadowPreset(std::int32_t registryId);
    void updateShadowPreset(std::int32_t registryId);
    void requestUndoHistory();

    // ---- the undo history as last received ----

    std::int32_t getUndoHistoryPos() const { return mUndoPosition; }
    const CStringList& getUndoHistory() const { return mUndoTitles; }

    std::int32_t getClientIndex() const { return mClientIndex; }
    CParamInterfaceClientConnector* getConnector() const { return mConnector; }

    // ---- update handlers (fields from the message reader) ----

    [[nodiscard]] virtual CError* onUpdateUndoHistory();
    [[nodiscard]] virtual CError* onUpdateParamInfo();
    [[nodiscard]] virtual CError* onUpdateParam();
    [[nodiscard]] virtual CError* onUpdateRegistry();
    [[nodiscard]] virtual CError* onRegistryData();

protected:
    template <class M>
    bool send(const M& message) {
        CWriteSeqBuffer out;
        CError* error = writeMessage(out, message);
        return sendBlock(out, error, M::kEvent);
    }
    // Hands the built block to the connector. After a write error nothing
    // goes out (the error is logged): a truncated request would fail on the
    // audio side or, worse, be read as another one.
    bool sendBlock(CWriteSeqBuffer& out, CError* writeError, const char* event);
    // The next id of a counter; 0, logged, when the counter is exhausted.
    std::int32_t nextId(std::int32_t& counter, const char* kind);
    // The entry of a fresh id.
    template <class Entry, class Map>
    static Entry* addEntry(Map& map, std::int32_t id) {
        auto* node = map.findOrInsert(id);
        if (!node->value) node->value = new Entry;
        return node->value;
    }
    // A request whose one field is this client's index.
    template <class M>
    void sendClientIndex() {
        M message;
        message.clientIndex = mClientIndex;
        send(message);
    }
    // The unlisten request M of every id in `map`, ascending.
    template <class M, class Map>
    void unlistenAll(Map& map, std::int32_t M::*idField) {
        for (auto& node : map) {
            M message;
            message.*idField = node.key;
            send(message);
        }
    }
    // The unlisten request M of a listening id, then its entry goes;
    // nothing for other ids.
    template <class M, class Map>
    void unlistenOne(Map& map, std::int32_t id, std::int32_t M::*idField) {
        auto* node = map.find(id);
        if (!node) return;
        M message;
        message.*idField = id;
        send(message);
        delete node->value;
        map.erase(node);
    }

    std::int32_t mClientIndex = 0;
    // Last accepted sample-rate sequence number (audio client).
    std::int32_t mSampleRateSequence = 0;

private:
    struct CParamEntry;
    struct CRegistryEntry;

    CParamInterfaceClientConnector* mConnector = nullptr;
    CStringList mUndoTitles;
    std::int32_t mUndoPosition = 0;
    std::int32_t mUndoCounter = 0;
    std::int32_t mParamListenerCounter = 0;
    COrderedMap<std::int32_t, CParamEntry*> mParamListeners;
    std::int32_t mRegistryListenerCounter = 0;
    COrderedMap<std::int32_t, CRegistryEntry*> mRegistryListeners;
};

}  // namespace qor
