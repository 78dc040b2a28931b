#pragma once
// Fixtures of the editor-protocol tests: a test-only client that records the
// blocks drained to it, a test-only base for the transport, an audio-side
// root with a base connector and editor roots (owning the test thread, with
// a queued bridge) with a client connector driven by the main loop's fake
// clock, and a log capture.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamChange.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CConsole.h"
#include "Core/CObject.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CQueuedEventBridge.h"
#include "Core/CStringList.h"
#include "Other/CParamInterfaceEndpoint.h"
#include "Other/CParamInterfaceUni.h"

namespace qor::test {

using Bytes = std::vector<unsigned char>;

// The event name a block starts with ("" when it has none).
std::string eventOf(const Bytes& block);
Bytes bytesOf(const CByteBuffer& buffer);
std::vector<std::string> eventsOf(const std::vector<Bytes>& blocks);
// The values of a change (elements × components) and the texts of a list.
std::vector<double> valuesOf(const CAudioParamChange& change);
std::vector<std::string> textsOf(const CStringList& list);
CByteBuffer bufferOf(const Bytes& bytes);

// Every update name of the editor protocol, and the test's own "test-reply".
const std::vector<std::string>& updateNames();

// An editor's interface client as far as the transport sees it: attaches to
// the connector named by "client-connector" and keeps every block it runs.
class CTestInterfaceClient : public CObject, public CParamInterfaceEndpoint {
public:
    CTestInterfaceClient() : CParamInterfaceEndpoint(this) {}
    static CObject* create() { return new CTestInterfaceClient; }
    static void initHandlerTable(CHandlerTable* table);

    CError* init() override;
    CError* unbindAll() override;

    // Handler of every update name.
    CError* onMessage();

    std::vector<Bytes> blocks;
    // Runs after a block was kept; its error is the handler's.
    std::function<CError*(CTestInterfaceClient&, const Bytes&)> hook;
    CParamInterfaceClientConnector* connector = nullptr;
    std::int32_t clientIndex = -1;
};

// A base for the transport alone. "echo" (i32 client, string text) answers
// "test-reply" with the text; "fail" fails; "shout" (string) broadcasts
// "test-reply".
class CTestInterfaceBase : public CObject, public CParamInterfaceEndpoint {
public:
    CTestInterfaceBase() : CParamInterfaceEndpoint(this) {}
    static CObject* create() { return new CTestInterfaceBase; }
    static void initHandlerTable(CHandlerTable* table);

    CError* init() override;
    CError* unbindAll() override;

    CError* onEcho();
    CError* onFail();
    CError* onShout();

    CParamInterfaceBaseConnector* connector = nullptr;
    std::int32_t handled = 0;
};

// "test-reply" carrying `text`.
CByteBuffer replyBlock(const char* text);

// Registers the connectors, the test client and base, and "core:timer".
void registerInterfaceCreators();

// Keeps every log line while it lives.
class CLogLines : public CConsole {
public:
    CLogLines() : mPrevious(CConsole::installed()) { CConsole::install(this); }
    ~CLogLines() override { CConsole::install(mPrevious); }
    void clear() override;
    void write(const char* text) override;
    std::string text();
    // Lines that contain `part`.
    std::int32_t count(const std::string& part);

private:
    CConsole* mPrevious;
    std::mutex mLock;
    std::vector<std::string> mLines;
};

// An editor: its own root (owning this thread), a client connector and a
// test client.
struct CTestEditor {
    CObjectEventBridgeHandler* root = nullptr;
    CParamInterfaceClientConnectorUni* connector = nullptr;
    CTestInterfaceClient* client = nullptr;
    CQueuedEventBridge* bridge() const { return static_cast<CQueuedEventBridge*>(root->getEventBridge()); }
    void release();
    // Sends a block as the client's senders do.
    bool send(const CByteBuffer& block);
    // The blocks run on the client so far, and forgets them.
    std::vector<Bytes> take();
};

// The editors opened on one instance: each finds the instance's base
// connector through its root's "BaseConnectorRootPtr", which points at the
// variable holding the audio-side root. The main loop runs on the fake
// clock while they exist.
class CTestEditors {
public:
    explicit CTestEditors(CObject** audioRoot);
    // Closes every editor still open, the last opened first.
    ~CTestEditors();
    CTestEditors(const CTestEditors&) = delete;
    CTestEditors& operator=(const CTestEditors&) = delete;

    // An editor with connector "connector" (its timer child made from
    // `timerTag` at `fps`; 0 leaves the timer out) and client "client".
    CTestEditor& open(double fps = 60.0, const char* timerTag = "core:timer");
    // One timer period of the fake clock: the timers fire, the posted ticks
    // run (each drains its connector's queue).
    void tick(double fps = 60.0);

    std::deque<CTestEditor> editors;

private:
    CObject** mAudioRoot;
    std::int32_t mTimersBefore;
};

// The audio side of one instance (a root with "base-connector") and the
// editors opened on it.
class CInterfaceFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CTestEditor& openEditor(double fps = 60.0, const char* timerTag = "core:timer") {
        return editors->open(fps, timerTag);
    }
    void tick(double fps = 60.0) { editors->tick(fps); }

    // Objects stay writable after their init only while a shared root exists.
    std::unique_ptr<CConverterRootScope> shared;
    CObject* audioRoot = nullptr;
    CParamInterfaceBaseConnectorUni* baseConnector = nullptr;
    std::unique_ptr<CTestEditors> editors;
    std::unique_ptr<CLogLines> log;
};

}  // namespace qor::test
