#pragma once
// The in-process transport of the editor protocol. The base connector
// ("other:param-interface-base-connector-uni") lives in an instance's tree
// and registers the client connectors of its open editors; the client
// connector ("other:param-interface-client-connector-uni") lives in an
// editor's tree, runs its requests synchronously on the base and drains its
// queue from a timer child on the UI thread. A base connector outlives every
// client connector registered with it.
#include <cstdint>

#include "Core/COrderedMap.h"
#include "Other/CParamInterface.h"

namespace qor {

class CParamInterfaceClientConnectorUni;

class CParamInterfaceBaseConnectorUni : public CParamInterfaceBaseConnector {
public:
    // Client indices stay below 32768, so that ids (index << 16 | n) stay
    // positive.
    static constexpr std::int32_t kMaxClientIndex = 32767;

    CParamInterfaceBaseConnectorUni() = default;
    ~CParamInterfaceBaseConnectorUni() override = default;

    static CObject* create();

    // Any thread; copies for every client but the last of a broadcast.
    void sendToClient(std::int32_t clientIndex, CByteBuffer& block) override;

    // Client connectors only. The next index (0, 1, 2, ..., never reused),
    // or −1 when none is left.
    std::int32_t registerClient(CParamInterfaceClientConnectorUni* client);
    // Drops the client and frees its undelivered blocks.
    void unregisterClient(std::int32_t clientIndex);
    std::int32_t getClientCount();

private:
    std::int32_t mClientCounter = -1;
    COrderedMap<std::int32_t, CParamInterfaceClientConnectorUni*> mClients;
};

class CParamInterfaceClientConnectorUni : public CParamInterfaceClientConnector {
public:
    CParamInterfaceClientConnectorUni() = default;
    ~CParamInterfaceClientConnectorUni() override = default;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // Finds the base connector ("base-connector" from the audio-side root)
    // and registers with it.
    [[nodiscard]] CError* init() override;
    // Unregisters (the undelivered blocks go) before leaving the parent.
    void detachFromParent() override;

    bool sendToBase(CByteBuffer& block) override;
    [[nodiscard]] CError* processQueue() override;

    // "fps": creates the timer child of "timer-tag" once, later retunes it.
    [[nodiscard]] virtual CError* onFps(CAttrValue& value);
    // "timer": one drain.
    [[nodiscard]] virtual CError* onTimer();

    CParamInterfaceBaseConnectorUni* getBaseConnector() const { return mBaseConnector; }
    CObject* getTimer() const { return mTimer; }

private:
    // The root the base connector's path starts from: the object held by
    // the variable that the UI root's "BaseConnectorRootPtr" points to, or
    // this tree's own root.
    CObject* findAudioRoot();

    CParamInterfaceBaseConnectorUni* mBaseConnector = nullptr;
    CObject* mTimer = nullptr;
    bool mRegistered = false;
};

}  // namespace qor
