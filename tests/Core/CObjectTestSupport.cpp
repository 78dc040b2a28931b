/*
 * Supplies the object types, tree builders and text helpers that the CObject tests share. Handlers
 * and destructors of the test objects append lines to one journal, which a test then compares with
 * the calls it expected. addTest goes through addChecked, which registers the test creators on
 * first use and then has the parent create the child by tag. Roots come with or without a notify
 * server, and with or without a queued bridge that holds posted work until it is pumped.
 */
#include "Core/CObjectTestSupport.h"

#include "Core/CNotifyServer.h"

namespace qor::test {

// One list for the whole process, made on first use and handed out by reference, so a test can
// empty it before the part it wants to observe.
std::vector<std::string>& journal() {
    static std::vector<std::string> lines;
    return lines;
}

void note(const std::string& line) { journal().push_back(line); }

std::string str(const CString& s) {
    // Kept in a named variable so that the buffer behind c_str() lives until std::string has
    // copied it. The length is passed explicitly rather than found by a terminator.
    const CString narrow = s.narrowCopy();
    return std::string(narrow.c_str(), static_cast<std::size_t>(narrow.length()));
}

// Consumes the error: its lines are copied, then it is destroyed, and the caller must not use the
// pointer again. Null gives an empty list.
std::vector<std::string> takeLines(CError* error) {
    std::vector<std::string> lines;
    if (!error) return lines;
    for (std::int32_t i = 0; i < error->lineCount(); ++i) lines.push_back(str(error->line(i)));
    CError::destroy(error);
    return lines;
}

// Returns just the first line, the message itself without the location. An empty string stands for
// success.
std::string takeMessage(CError* error) {
    std::vector<std::string> lines = takeLines(error);
    return lines.empty() ? std::string() : lines.front();
}

// ---------------------------------------------------------------------------

CTestObject::~CTestObject() {
    // The name can still be read here because the CObject part is destroyed after this body has
    // run.
    std::string line("~");
    line += str(getShortName());
    note(line);
}

CObject* CTestObject::create() { return new CTestObject; }

void CTestObject::initHandlerTable(CHandlerTable* table) {
    // The inherited handlers go in first, then the ones of this type. CTestDerived follows the
    // same pattern on top of this table.
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "a", CTestObject, onA);
    QOR_ATTR_HANDLER(table, "b", CTestObject, onB);
    QOR_ATTR_HANDLER(table, "c", CTestObject, onC);
    QOR_ATTR_HANDLER(table, "value", CTestObject, onValue);
    QOR_ATTR_HANDLER(table, "gain", CTestObject, onGain);
    QOR_EVENT_HANDLER_ARGS(table, "note", CTestObject, onNote);
    QOR_EVENT_HANDLER(table, "ping", CTestObject, onPing);
}

CError* CTestObject::onAttr(const char* name, CAttrValue& value) {
    // A hook replaces everything below it, the journal line and the "fail-on" check included.
    if (attrHook) return attrHook(this, name, value);
    note(str(getShortName()) + "." + name + "=" + str(value.getString()));
    // Setting the attribute "fail-on" to "b" makes the handler of b fail. The journal line is
    // already written by then, so a failing call still shows up as made.
    if (getAttrString("fail-on").equals(name)) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CTestObject_onAttr_Fail Handler of '%1' failed."), CString(name));
    }
    return nullptr;
}

CError* CTestObject::onNote(CAttrMap& args) {
    if (noteHook) return noteHook(this, args);
    note(str(getShortName()) + ":note:" + str(args.getString("value")));
    return nullptr;
}

CError* CTestObject::onPing() {
    note(str(getShortName()) + ":ping");
    return nullptr;
}

CError* CTestObject::onAddChild(CObject* child) {
    // Children are accepted unless a test sets the flag to exercise a refusal.
    if (!failOnAddChild) return nullptr;
    return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                       CString("@qorstr_CTestObject_onAddChild_Refused Child '%1' refused."), child->getFullName());
}

CObject* CTestOther::create() { return new CTestOther; }

CObject* CTestDerived::create() { return new CTestDerived; }

void CTestDerived::initHandlerTable(CHandlerTable* table) {
    CTestObject::initHandlerTable(table);
    QOR_EVENT_HANDLER_ARGS(table, "release-child-bridged", CTestDerived, onOwnRelease);
}

CError* CTestDerived::onOwnRelease(CAttrMap& args) {
    // Only records the sender and releases nothing, so a test can see that this handler ran.
    note(str(getShortName()) + ":own-release:" + str(args.getString("sender")));
    return nullptr;
}

namespace {

CObject* createBridgeOwner() {
    auto* owner = new CObjectEventBridgeHandler;
    // The bridge needs its owner as an argument, so the object is made first. No router is
    // attached here, unlike in makeOwnerRoot.
    owner->ownEventThread(new CQueuedEventBridge(owner));
    return owner;
}

void registerOne(const char* tag, CCreateFn create, CInitHandlerTableFn init) {
    CHandlerTable* table = CHandlerTable::create();
    init(table);
    CError* error = CObject::registerCreator(tag, create, table);
    // The streamed takeMessage runs only if the expectation fails, so the error is read and
    // destroyed just in that case.
    EXPECT_EQ(error, nullptr) << takeMessage(error);
}

}  // namespace

void registerTestCreators() {
    // addChecked calls this for every child, but each tag must be registered a single time per
    // process.
    static std::once_flag once;
    std::call_once(once, [] {
        registerOne("test:object", &CTestObject::create, &CTestObject::initHandlerTable);
        // Uses the plain CObject table, so this type has none of the "note", "ping" or attribute
        // handlers.
        registerOne("test:other", &CTestOther::create, &CObject::initHandlerTable);
        registerOne("test:derived", &CTestDerived::create, &CTestDerived::initHandlerTable);
        registerOne("test:bridge", &createBridgeOwner, &CObject::initHandlerTable);
    });
}

CObjectEventBridgeHandler* makeOwnerRoot(bool withServer) {
    auto* root = new CObjectEventBridgeHandler;
    root->attachEventRouter(withServer ? new CNotifyServer : nullptr);
    root->ownEventThread(new CQueuedEventBridge(root));
    return root;
}

// The cast is unchecked: it holds only for an object whose bridge is a CQueuedEventBridge, as
// makeOwnerRoot sets up.
CQueuedEventBridge* bridgeOf(CObject* owner) { return static_cast<CQueuedEventBridge*>(owner->getEventBridge()); }

// The root is a bare CObject and not a CTestObject, so its destruction leaves no line in the
// journal.
CObject* makePlainRoot(bool withServer) {
    auto* root = new CObject;
    root->attachEventRouter(withServer ? new CNotifyServer : nullptr);
    return root;
}

CObject* addChecked(CObject* parent, const char* tag, const char* name, bool useTemplates) {
    registerTestCreators();
    CObject* child = nullptr;
    CError* error = parent->addChild(child, tag, name, useTemplates);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    return child;
}

CTestObject* addTest(CObject* parent, const char* name) {
    // Gives null if the child could not be created or is of another type.
    return dynamic_cast<CTestObject*>(addChecked(parent, "test:object", name));
}

CSharedRootScope::CSharedRootScope() : root(makePlainRoot(false)), previous(CObject::getSharedRoot()) {
    CObject::setSharedRoot(root);
}

CSharedRootScope::~CSharedRootScope() {
    // The previous root is put back before this one is released, so the shared pointer does not
    // refer to a destroyed object in between.
    CObject::setSharedRoot(previous);
    root->release();
}

}  // namespace qor::test
