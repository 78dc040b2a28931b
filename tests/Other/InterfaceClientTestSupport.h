#pragma once
// Fixture of the interface-client tests without an audio side: an editor
// root (owning this thread, with a notify server) holding a client
// connector that keeps every request instead of running it, an observer of
// the client's events, and listeners that record what the client hands them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/ParamTestSupport.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Other/CParamInterface.h"
#include "Other/CParamInterfaceClient.h"
#include "Other/CParamInterfaceParamListener.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "Other/InterfaceTestSupport.h"

namespace qor::test {

// Keeps the requests; answers with `accept`.
class CRecordingClientConnector : public CParamInterfaceClientConnector {
public:
    static CObject* create() { return new CRecordingClientConnector; }
    bool sendToBase(CByteBuffer& block) override;
    void setClientIndex(std::int32_t index) { mClientIndex = index; }
    std::vector<Bytes> take();

    std::vector<Bytes> requests;
    bool accept = true;
};

// Runs one update block on a client as its connector does.
CError* runOnClient(CParamInterfaceEndpoint& client, const Bytes& block);

// Writes "info <full name>" / "info none" and "change <group> <values>".
class CRecordingParamListener : public CParamInterfaceParamListener {
public:
    CError* onParamInfo(CMemoryReader& reader) override;
    void onParamChange(const CAudioParamChange& change) override;

    std::vector<std::string> lines;
    const void* lastSource = nullptr;
};

// Writes "listen <id seen>", "names <factory> <id> <current> <names...>",
// "preset <tag> <name>" and "bank <tag> <name> <count>"; `fail` makes the
// data calls fail.
class CRecordingRegistryListener : public CParamInterfaceRegistryListener {
public:
    void onRegistryListen() override;
    void onRegistryUpdate(bool factory, const CString& registryId, const CStringList& names,
                          std::int32_t current) override;
    CError* onPresetData(std::int32_t tag, CAudioPreset& preset) override;
    CError* onBankData(std::int32_t tag, CAudioPresetBank& bank) override;

    std::vector<std::string> lines;
    const std::int32_t* id = nullptr;  // where the client stores this listener's id
    std::function<void()> onListen;
    bool fail = false;
};

// Keeps the names of the events it hears through its handler "heard".
class CEventObserver : public CObject {
public:
    static CObject* create() { return new CEventObserver; }
    static void initHandlerTable(CHandlerTable* table);
    CError* onHeard(CAttrMap& args);
    std::vector<std::string> events;
};

// Registers "test:event-observer", "test:recording-client-connector",
// "test:param-interface-client" and "audio:cvt-text".
void registerClientCreators();

class CClientFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A client of `tag` named `name` over a fresh recording connector (the
    // fixture's `connector` from now on) that hands out `clientIndex`; init
    // must succeed. makeClient drops the requests init sent.
    template <class Client>
    Client* makeClient(const char* tag, CAttrList attrs = {}, std::int32_t clientIndex = 0,
                       const char* name = "client") {
        auto* client = dynamic_cast<Client*>(buildClient(tag, attrs, clientIndex, name));
        if (connector) connector->requests.clear();
        return client;
    }
    CObject* buildClient(const char* tag, CAttrList attrs, std::int32_t clientIndex, const char* name);
    // Events the client emitted since the last call.
    std::vector<std::string> takeEvents();
    // Listens to `event` of the client.
    void observe(CObject* client, const char* event);

    std::unique_ptr<CConverterRootScope> shared;
    std::unique_ptr<CLogLines> log;
    CObjectEventBridgeHandler* root = nullptr;
    CRecordingClientConnector* connector = nullptr;
    CEventObserver* observer = nullptr;
};

}  // namespace qor::test
