/*
 * Runs an interface client with no audio side behind it and turns what it does into plain vectors
 * and text lines. SetUp registers the creators, then builds the editor root and the observer;
 * buildClient puts a recording connector and then the client under that root. Requests from the
 * client end up in the connector, update blocks enter through runOnClient, and the recording
 * listeners write one line per callback. Creators must be registered before an object is built by
 * its tag, which is why SetUp does that first.
 */
#include "Other/InterfaceClientTestSupport.h"

#include <mutex>

#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CNotifyServer.h"
#include "Core/CQueuedEventBridge.h"

namespace qor::test {

// The block is copied before the answer is given, so a refused request is recorded as well.
bool CRecordingClientConnector::sendToBase(CByteBuffer& block) {
    requests.push_back(bytesOf(block));
    return accept;
}

// The swap leaves the list empty, so the next call returns only requests made after this one.
std::vector<Bytes> CRecordingClientConnector::take() {
    std::vector<Bytes> out;
    out.swap(requests);
    return out;
}

// The endpoint stays locked for the whole run. The error is held in a local so that a failing
// message still reaches the unlock.
CError* runOnClient(CParamInterfaceEndpoint& client, const Bytes& block) {
    CString name;
    client.lockEndpoint();
    CError* error = client.runMessage(block.data(), static_cast<std::int32_t>(block.size()), 0, name);
    client.unlockEndpoint();
    return error;
}

// A leading int32 of 0 means that no description follows; otherwise the record is loaded from the
// same reader. A record with the full name "defs.gain" gives the line "info defs.gain". A failed
// read returns its error and adds no line.
CError* CRecordingParamListener::onParamInfo(CMemoryReader& reader) {
    std::int32_t hasInfo = 0;
    if (CError* error = reader.readInt32(hasInfo)) return error;
    if (hasInfo == 0) {
        lines.push_back("info none");
        return nullptr;
    }
    // The loaded description belongs to this method, which deletes it once the name has been
    // copied into the line.
    CAudioParamInfo* info = nullptr;
    if (CError* error = CAudioParamInfo::loadNew(info, reader)) return error;
    lines.push_back("info " + str(info->fullName));
    delete info;
    return nullptr;
}

void CRecordingParamListener::onParamChange(const CAudioParamChange& change) {
    std::string line = "change " + std::to_string(change.group);
    // Five characters are kept of the six-decimal text, cut and not rounded: 0.5 becomes
    // "0.500000" and then "0.500", so group 0 gives "change 0 0.500".
    for (double v : valuesOf(change)) line += " " + std::to_string(v).substr(0, 5);
    lines.push_back(line);
    lastSource = change.source;
}

// The id is read at the moment of the call, so the line shows what the client had stored by then,
// or -1 when no pointer was set. The line exists before onListen runs.
void CRecordingRegistryListener::onRegistryListen() {
    lines.push_back("listen " + std::to_string(id ? *id : -1));
    if (onListen) onListen();
}

void CRecordingRegistryListener::onRegistryUpdate(bool factory, const CString& registryId, const CStringList& names,
                                                  std::int32_t current) {
    std::string line = "names " + std::to_string(factory ? 1 : 0) + " " + str(registryId) + " " +
                       std::to_string(current);
    for (const std::string& name : textsOf(names)) line += " " + name;
    lines.push_back(line);
}

// The line is written before `fail` is looked at, so a refused preset leaves its trace too. The
// same holds for banks.
CError* CRecordingRegistryListener::onPresetData(std::int32_t tag, CAudioPreset& preset) {
    lines.push_back("preset " + std::to_string(tag) + " " + str(preset.getName()));
    return fail ? CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@test_refused The listener refused.") : nullptr;
}

CError* CRecordingRegistryListener::onBankData(std::int32_t tag, CAudioPresetBank& bank) {
    lines.push_back("bank " + std::to_string(tag) + " " + str(bank.getName()) + " " +
                    std::to_string(bank.getCount()));
    return fail ? CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@test_refused The listener refused.") : nullptr;
}

void CEventObserver::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    // "heard" must match the handler name that observe() passes to listenObject.
    QOR_EVENT_HANDLER_ARGS(table, "heard", CEventObserver, onHeard);
}

CError* CEventObserver::onHeard(CAttrMap& args) {
    events.push_back(str(args.getString("event-name")));
    return nullptr;
}

void registerClientCreators() {
    // SetUp runs for each test, but the tags are registered once per process. The nested
    // registerInterfaceCreators has a once flag of its own.
    static std::once_flag once;
    std::call_once(once, [] {
        registerInterfaceCreators();
        registerCreator("test:event-observer", &CEventObserver::create, &CEventObserver::initHandlerTable);
        // The recording connector adds no handlers, so it uses the table of its base class.
        registerCreator("test:recording-client-connector", &CRecordingClientConnector::create,
                        &CParamInterfaceClientConnector::initHandlerTable);
        registerCreator("test:param-interface-client", [] () -> CObject* { return new CParamInterfaceClient; },
                        &CParamInterfaceClient::initHandlerTable);
        registerCreator("audio:cvt-text", &CAudioParamConverterText::create);
    });
}

void CClientFixture::SetUp() {
    registerClientCreators();
    log = std::make_unique<CLogLines>();
    shared = std::make_unique<CConverterRootScope>();
    CObject* cvt = nullptr;
    CError* error = shared->root->findObjectChecked(CString("cvt"), cvt);
    // A failed ASSERT leaves SetUp at once and TearDown still runs, which is why TearDown checks
    // root for null.
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    CObject* object = nullptr;
    error = buildObject(cvt, "audio:cvt-text", "text", {}, object);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    root = new CObjectEventBridgeHandler;
    root->attachEventRouter(new CNotifyServer);
    root->ownEventThread(new CQueuedEventBridge(root));
    error = buildObject(root, "test:event-observer", "observer", {}, object);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    observer = dynamic_cast<CEventObserver*>(object);
}

// The root goes while the shared converters still exist, and the log goes last so that it catches
// lines written during the release.
void CClientFixture::TearDown() {
    if (root) root->release();
    root = nullptr;
    shared.reset();
    log.reset();
}

// The connector is built first, named after the client ("client" gives "client-connector"),
// because the client is pointed to it by that name. The index is set in between, before the
// client's init can ask for it.
CObject* CClientFixture::buildClient(const char* tag, CAttrList attrs, std::int32_t clientIndex, const char* name) {
    const std::string connectorName = std::string(name) + "-connector";
    CObject* object = nullptr;
    CError* error = buildObject(root, "test:recording-client-connector", connectorName.c_str(), {}, object);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    connector = dynamic_cast<CRecordingClientConnector*>(object);
    if (!connector) return nullptr;
    connector->setClientIndex(clientIndex);
    // attrs is a by-value parameter, so the caller's list stays unchanged.
    attrs.push_back({"client-connector", connectorName.c_str()});
    error = buildObject(root, tag, name, attrs, object);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    return object;
}

void CClientFixture::observe(CObject* client, const char* event) {
    observer->listenObject(client->getFullName(), CString(event), CString("heard"));
}

// Empties the observer as it reads, so events from an earlier step do not show up in the next
// check.
std::vector<std::string> CClientFixture::takeEvents() {
    std::vector<std::string> out;
    out.swap(observer->events);
    return out;
}

}  // namespace qor::test
