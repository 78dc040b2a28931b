#pragma once
// The audio-side end of the parameter protocol: one per plug-in instance (as
// its subclass "audio:interface-base"), a child of the instance's tree that
// owns the undo history. It runs the editors' requests on the parameter
// collector, the registries and the history, on the requesting (UI) thread
// with the connector's mutex and its own endpoint mutex held, and sends the
// answers and updates through its base connector. Its listeners are told on
// whatever thread changes a parameter or registry; they only queue updates.
// Lock order: connector mutex, endpoint mutex, undo mutex, parameter lock,
// registry mutex.
#include <atomic>
#include <cstdint>

#include "Audio/CAudioParamUndo.h"
#include "Core/COrderedMap.h"
#include "Core/CUpdateListener.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CInterfaceMessages.h"
#include "Other/CParamInterfaceEndpoint.h"

namespace qor {

class CAudioParam;
class CAudioParamChange;
class CAudioParamInfo;
class CAudioParamRegistry;
class CAudioParamUndoData;
class CParamInterfaceBaseConnector;

class CParamInterfaceBase : public CAudioParamUndo, public CParamInterfaceEndpoint {
public:
    // One "listen-param": tells its client of every change of the parameter.
    class CParamListener : public CUpdateListener {
    public:
        CParamListener(CParamInterfaceBase* owner, CAudioParam* param, std::int32_t id)
            : mOwner(owner), mParam(param), mId(id) {}
        ~CParamListener() override { detach(); }
        // On the thread that changed the parameter, with its lock held.
        void update(const CUpdateRecord* record) override;
        CAudioParam* getParam() const { return mParam; }
        std::int32_t getId() const { return mId; }

    private:
        CParamInterfaceBase* mOwner;
        CAudioParam* mParam;
        std::int32_t mId;
    };

    // One "listen-registry": sends the session-bank names on every change
    // of the registry. Without a registry (the name matched none) every
    // request naming it fails.
    class CRegistryListener : public CUpdateListener {
    public:
        CRegistryListener(CParamInterfaceBase* owner, CAudioParamRegistry* registry, std::int32_t id)
            : mOwner(owner), mRegistry(registry), mId(id) {}
        ~CRegistryListener() override { detach(); }
        void update(const CUpdateRecord* record) override;
        CAudioParamRegistry* getRegistry() const { return mRegistry; }
        std::int32_t getId() const { return mId; }

    private:
        CParamInterfaceBase* mOwner;
        CAudioParamRegistry* mRegistry;
        std::int32_t mId;
    };

    CParamInterfaceBase();
    // Destroys the listeners and the pending undo records (their edits are
    // not ended).
    ~CParamInterfaceBase() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // ---- set-up and teardown (UI thread) ----

    // Binds "base-connector" and "param-collector" (both required), then
    // becomes the connector's base.
    [[nodiscard]] CError* init() override;
    // Detaches every listener and leaves the connector.
    CError* unbindAll() override;

    // ---- edit gestures (requesting thread, endpoint and undo mutexes held) ----

    // The first change of an element under a pending undo record, and the
    // end of that record; nothing here.
    virtual void beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element);
    virtual void endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element);

    // ---- request handlers (fields from the message reader) ----

    [[nodiscard]] virtual CError* onCreateUndoData();
    [[nodiscard]] virtual CError* onRemoveUndoData();
    [[nodiscard]] virtual CError* onSubmitUndoData();
    [[nodiscard]] virtual CError* onRequestUndoHistory();
    [[nodiscard]] virtual CError* onSetUndoHistoryPos();
    [[nodiscard]] virtual CError* onListenParam();
    [[nodiscard]] virtual CError* onUnlistenParam();
    [[nodiscard]] virtual CError* onChangeParam();
    [[nodiscard]] virtual CError* onResetParam();
    [[nodiscard]] virtual CError* onListenRegistry();
    [[nodiscard]] virtual CError* onUnlistenRegistry();
    [[nodiscard]] virtual CError* onSetCurrentProgram();
    [[nodiscard]] virtual CError* onRenamePreset();
    [[nodiscard]] virtual CError* onActivateFactoryPreset();
    [[nodiscard]] virtual CError* onActivatePreset();
    [[nodiscard]] virtual CError* onRequestPreset();
    [[nodiscard]] virtual CError* onRequestBank();
    [[nodiscard]] virtual CError* onSetDefaultPreset();
    [[nodiscard]] virtual CError* onActivateDefaultPreset();
    [[nodiscard]] virtual CError* onExchangeShadowPreset();
    [[nodiscard]] virtual CError* onUpdateShadowPreset();

    // ---- senders (any thread) ----

    // "update-param-info" to the listener's client; without a description
    // both flags are 0.
    void sendParamInfo(std::int32_t listenerId, const CAudioParamInfo* info, const CAudioParamChange* layout);
    // "update-param" to the listener's client.
    void sendParamValues(std::int32_t listenerId, const CAudioParamChange& change);
    // "update-undo-history" to one client or every client (−1).
    void sendUndoHistory(std::int32_t clientIndex);
    // "update-registry" of the session bank (or, for the master registry,
    // of the factory bank) to the listener's client; nothing for an unknown
    // listener.
    void sendRegistryNames(std::int32_t registryId, bool factory);

    // The registry of a registry listener id, or the error that ends the
    // request ("No param registry object" / "Param registry object is NULL").
    [[nodiscard]] CError* getRegistry(std::int32_t registryId, CAudioParamRegistry*& registry);
    // Ends the edit of every element the record has seen (parameter name
    // order, then key order).
    void endRecordedEdits(CAudioParamUndoData* record);
    // Drops a pending record with its entries.
    void eraseUndoRecord(std::int32_t undoId);

    CParamInterfaceBaseConnector* getConnector() const { return mConnector.load(std::memory_order_acquire); }
    // For inspection (tests), under the undo mutex.
    std::int32_t getParamListenerCount();
    std::int32_t getRegistryListenerCount();
    std::int32_t getPendingUndoCount();

protected:
    // Holds the undo history's mutex for a scope.
    class CHistoryGuard {
    public:
        explicit CHistoryGuard(CAudioParamUndo* undo) : mUndo(undo) { mUndo->lockHistory(); }
        ~CHistoryGuard() { mUndo->unlockHistory(); }
        CHistoryGuard(const CHistoryGuard&) = delete;
        CHistoryGuard& operator=(const CHistoryGuard&) = delete;

    private:
        CAudioParamUndo* mUndo;
    };

    // Every client hears of a new step, a moved position or a swapped list.
    void onHistoryChanged() override;

    // Sends the message built in `out` to a client (−1: every client). When
    // building it failed (`writeError`), the error is logged and nothing is
    // sent: a truncated block would fail on the client anyway.
    void sendMessage(std::int32_t clientIndex, CWriteSeqBuffer& out, CError* writeError, const char* event);
    template <class M>
    void send(std::int32_t clientIndex, const M& message) {
        CWriteSeqBuffer out;
        CError* error = writeMessage(out, message);
        sendMessage(clientIndex, out, error, M::kEvent);
    }

    // The pending record of an undo id, or null.
    CAudioParamUndoData* findPendingUndo(std::int32_t undoId);

private:
    // Reads the fields of a registry request and resolves its registry; a
    // failure of either ends the request unchanged.
    template <class M>
    [[nodiscard]] CError* readRegistry(M& message, CAudioParamRegistry*& registry);

    // Set at init, cleared by unbindAll; senders on any thread read it.
    std::atomic<CParamInterfaceBaseConnector*> mConnector{nullptr};
    COrderedMap<std::int32_t, CAudioParamUndoData*> mPendingUndo;
    COrderedMap<std::int32_t, CParamListener*> mParamListeners;
    COrderedMap<std::int32_t, CRegistryListener*> mRegistryListeners;
};

}  // namespace qor
