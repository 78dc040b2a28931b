/*
 * Drives the editor protocol through the real connectors, with test objects at both ends. A
 * request goes from CTestEditor::send into the client connector, and a test base handles it and
 * answers through the base connector. Updates wait in a queue until tick() moves the fake clock
 * and pumps the editor's bridge; then the client's onMessage records the block. The audio root and
 * its base connector must exist before an editor is opened, and the editors must be closed before
 * that root is released.
 */
#include "Other/InterfaceTestSupport.h"

#include <cstring>
#include <mutex>

#include "Core/CError.h"
#include "Core/CNotifyServer.h"
#include "Core/CTimerQueued.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CParamInterfaceBase.h"
#include "Platform/MainLoop.h"

namespace qor::test {

// Reads the four-byte length and then that many characters. The first check keeps the subtraction
// in the second from wrapping, and a length beyond the block gives "" instead of reading past its
// end.
std::string eventOf(const Bytes& block) {
    if (block.size() < 4) return "";
    std::uint32_t n = 0;
    std::memcpy(&n, block.data(), 4);
    if (n > block.size() - 4) return "";
    return std::string(reinterpret_cast<const char*>(block.data()) + 4, n);
}

std::vector<std::string> eventsOf(const std::vector<Bytes>& blocks) {
    std::vector<std::string> out;
    for (const Bytes& block : blocks) out.push_back(eventOf(block));
    return out;
}

// Each element holds elementSize values, so count 2 with element size 3 yields six. A null pointer
// or a count of 0 or less yields an empty list.
std::vector<double> valuesOf(const CAudioParamChange& change) {
    if (!change.values || change.count <= 0) return {};
    return std::vector<double>(change.values, change.values + change.count * change.elementSize);
}

std::vector<std::string> textsOf(const CStringList& list) {
    std::vector<std::string> out;
    for (const CString* s : list) out.push_back(str(*s));
    return out;
}

Bytes bytesOf(const CByteBuffer& buffer) { return Bytes(buffer.data(), buffer.data() + buffer.size()); }

CByteBuffer bufferOf(const Bytes& bytes) {
    CByteBuffer buffer;
    buffer.assign(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return buffer;
}

// The test client registers one handler per name here, so a new update must be added to this list
// before the client can record it. "test-reply" is what the test base answers with.
const std::vector<std::string>& updateNames() {
    static const std::vector<std::string> names = {
        "update-param",       "update-param-info",
        "update-registry",    "update-undo-history",
        "registry-data",      "clear-client",
        "start-viz",          "stop-viz",
        "update-internal-channel-count", "update-group-count",
        "update-io-channel-counts",      "update-sample-rate",
        "viz-data",           "export-slot-names",
        "test-reply",
    };
    return names;
}

// ---------------------------------------------------------------------------
// Test client

void CTestInterfaceClient::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    for (const std::string& name : updateNames()) {
        // All names share this one function. It is not told which name fired, but the recorded
        // block starts with the event name, so eventOf can recover it. The lambda captures
        // nothing, which lets it convert to a plain function pointer.
        table->setEventHandler(CString(name.c_str()), static_cast<CEventHandlerThunk>([](CObject* o) -> CError* {
                                   return static_cast<CTestInterfaceClient*>(o)->onMessage();
                               }));
    }
}

// Attaching comes last, once the base init and the connector lookup have succeeded. Until then
// clientIndex stays at -1.
CError* CTestInterfaceClient::init() {
    if (CError* error = CObject::init()) return error;
    if (CError* error = findObjectByAttr("client-connector", connector, true)) return error;
    clientIndex = connector->attachClient(this);
    return nullptr;
}

// Detaches before the base class unbinds. The connector is null when init failed early, hence the
// check.
CError* CTestInterfaceClient::unbindAll() {
    if (connector) connector->detachClient();
    return CObject::unbindAll();
}

// Copies the whole block from its start, event name included, without moving the read position.
// The hook gets the local copy, which stays valid even if the hook empties `blocks`.
CError* CTestInterfaceClient::onMessage() {
    const CMemoryReader& reader = getMessageReader();
    Bytes block(reader.data(), reader.data() + reader.size());
    blocks.push_back(block);
    return hook ? hook(*this, block) : nullptr;
}

// ---------------------------------------------------------------------------
// Test base

void CTestInterfaceBase::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "echo", CTestInterfaceBase, onEcho);
    QOR_EVENT_HANDLER(table, "fail", CTestInterfaceBase, onFail);
    QOR_EVENT_HANDLER(table, "shout", CTestInterfaceBase, onShout);
}

CError* CTestInterfaceBase::init() {
    if (CError* error = CObject::init()) return error;
    if (CError* error = findObjectByAttr("base-connector", connector, true)) return error;
    // Paired with setBase(nullptr) in unbindAll, so the connector does not keep a pointer to a
    // base that is going away.
    connector->setBase(this);
    return nullptr;
}

CError* CTestInterfaceBase::unbindAll() {
    if (connector) connector->setBase(nullptr);
    return CObject::unbindAll();
}

CByteBuffer replyBlock(const char* text) {
    CWriteSeqBuffer out;
    CError* error = out.writeString("test-reply");
    // The second write is skipped when the first failed, so the first error is the one reported.
    if (!error) error = out.writeString(text);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    CByteBuffer block;
    out.moveToBuffer(block);
    return block;
}

// The client index must be read before the text, as that is their order in the block. `handled`
// goes up only after both reads succeed, so a block cut short is not counted.
CError* CTestInterfaceBase::onEcho() {
    std::int32_t client = 0;
    CString text;
    if (CError* error = getMessageReader().readInt32(client)) return error;
    if (CError* error = getMessageReader().readString(text)) return error;
    ++handled;
    CByteBuffer block = replyBlock(text.c_str());
    connector->sendToClient(client, block);
    return nullptr;
}

// Counted before the error is made, so a test can tell a handler that refused from one that never
// ran.
CError* CTestInterfaceBase::onFail() {
    ++handled;
    return CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@test_fail The test base refused.");
}

CError* CTestInterfaceBase::onShout() {
    CString text;
    if (CError* error = getMessageReader().readString(text)) return error;
    ++handled;
    CByteBuffer block = replyBlock(text.c_str());
    // Index -1 addresses all clients instead of one.
    connector->sendToClient(-1, block);
    return nullptr;
}

void registerInterfaceCreators() {
    static std::once_flag once;
    // Both the fixture's SetUp and the CTestEditors constructor call this function; the flag keeps
    // the tags from being registered twice.
    std::call_once(once, [] {
        registerParamCreators();
        registerCreator("other:param-interface-base-connector-uni", &CParamInterfaceBaseConnectorUni::create);
        registerCreator("other:param-interface-client-connector-uni", &CParamInterfaceClientConnectorUni::create,
                        &CParamInterfaceClientConnectorUni::initHandlerTable);
        registerCreator("test:interface-client", &CTestInterfaceClient::create,
                        &CTestInterfaceClient::initHandlerTable);
        registerCreator("test:interface-base", &CTestInterfaceBase::create, &CTestInterfaceBase::initHandlerTable);
        registerCreator("core:timer", &CTimerQueued::create, &CTimerQueued::initHandlerTable);
        registerCreator("test:param-interface-base", &CParamInterfaceBase::create,
                        &CParamInterfaceBase::initHandlerTable);
    });
}

// ---------------------------------------------------------------------------
// Log

void CLogLines::clear() {
    std::lock_guard<std::mutex> guard(mLock);
    mLines.clear();
}

void CLogLines::write(const char* text) {
    // Every access to mLines takes the lock, so another thread may log while the test reads.
    std::lock_guard<std::mutex> guard(mLock);
    mLines.emplace_back(text);
}

std::string CLogLines::text() {
    std::lock_guard<std::mutex> guard(mLock);
    std::string all;
    for (const std::string& line : mLines) all += line + "\n";
    return all;
}

// Counts lines, not occurrences: a line that contains `part` twice adds 1.
std::int32_t CLogLines::count(const std::string& part) {
    std::lock_guard<std::mutex> guard(mLock);
    std::int32_t n = 0;
    for (const std::string& line : mLines) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------------------
// Editors and the fixture

void CTestEditor::release() {
    // The connector and client were built under the root, so their pointers are cleared along with
    // it. A second call does nothing, which lets a test close an editor before the destructor
    // does.
    if (root) root->release();
    root = nullptr;
    connector = nullptr;
    client = nullptr;
}

bool CTestEditor::send(const CByteBuffer& block) {
    // sendToBase takes a non-const buffer, so it gets a copy and the caller can send the same
    // block again.
    CByteBuffer copy(block);
    return connector->sendToBase(copy);
}

std::vector<Bytes> CTestEditor::take() {
    std::vector<Bytes> out;
    out.swap(client->blocks);
    return out;
}

// The timer count is taken before any editor opens. The destructor compares against it to show
// that closing the editors removed their timers.
CTestEditors::CTestEditors(CObject** audioRoot)
    : mAudioRoot(audioRoot), mTimersBefore(platform::mainLoopTimerCount()) {
    registerInterfaceCreators();
    platform::useFakeMainLoopClock(true);
}

CTestEditors::~CTestEditors() {
    // Editors go before the instance, as in the host.
    for (auto it = editors.rbegin(); it != editors.rend(); ++it) it->release();
    editors.clear();
    // The instance's own timers (its collector's drain) outlive the editors.
    EXPECT_EQ(platform::mainLoopTimerCount(), mTimersBefore);
    platform::useFakeMainLoopClock(false);
}

CTestEditor& CTestEditors::open(double fps, const char* timerTag) {
    // A deque keeps references to its elements valid when it grows at the end, so an editor
    // returned earlier stays usable after another is opened.
    CTestEditor& editor = editors.emplace_back();
    editor.root = new CObjectEventBridgeHandler;
    editor.root->attachEventRouter(new CNotifyServer);
    editor.root->ownEventThread(new CQueuedEventBridge(editor.root));
    // Must be set before the connector is built, because the connector finds the audio side
    // through it.
    CError* error = editor.root->setAttrPointer("BaseConnectorRootPtr", mAudioRoot, true);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    CAttrList attrs = {{"base-connector", "base-connector"}, {"timer-tag", timerTag}};
    // Declared outside the `if` so that the text is still alive when buildObject reads the
    // attributes. 60 becomes "60.000000".
    const std::string rate = std::to_string(fps);
    if (fps > 0.0) attrs.push_back({"fps", rate.c_str()});
    CObject* object = nullptr;
    error = buildObject(editor.root, "other:param-interface-client-connector-uni", "connector", attrs, object);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    editor.connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(object);
    // Comes after the connector, since the client's init looks it up by the name "connector".
    error = buildObject(editor.root, "test:interface-client", "client", {{"client-connector", "connector"}}, object);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    editor.client = dynamic_cast<CTestInterfaceClient*>(object);
    return editor;
}

// At 60 fps the clock moves by about 0.016668 s. The main loop is pumped first because the timers
// post their ticks to the bridges, which are pumped next. fps must be above 0 here, although
// open() accepts 0. Editors that a test has already released are skipped.
void CTestEditors::tick(double fps) {
    // A hair past the period, so rounding never leaves the timer just short.
    platform::advanceMainLoopClock(1.0 / fps + 1e-6);
    platform::pumpMainLoop();
    for (CTestEditor& editor : editors)
        if (editor.root) editor.bridge()->pump();
}

void CInterfaceFixture::SetUp() {
    registerInterfaceCreators();
    log = std::make_unique<CLogLines>();
    shared = std::make_unique<CConverterRootScope>();
    audioRoot = new CObject;
    audioRoot->attachEventRouter(new CNotifyServer);
    CObject* object = nullptr;
    CError* error = buildObject(audioRoot, "other:param-interface-base-connector-uni", "base-connector", {}, object);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    baseConnector = dynamic_cast<CParamInterfaceBaseConnectorUni*>(object);
    ASSERT_NE(baseConnector, nullptr);
    // Passes the address of the member, not the root itself, so audioRoot must already be set and
    // must outlive the editors.
    editors = std::make_unique<CTestEditors>(&audioRoot);
}

// Undoes SetUp from the far end: editors first, while the base connector they use still exists,
// then the audio root, then the shared converters. The log goes last, so it still records what the
// others write, and its end puts the previous console back.
void CInterfaceFixture::TearDown() {
    editors.reset();
    if (audioRoot) audioRoot->release();
    audioRoot = nullptr;
    shared.reset();
    log.reset();
}

}  // namespace qor::test
