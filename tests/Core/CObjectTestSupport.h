#pragma once
// Shared helpers of the object-tree tests: test classes registered under
// "test:" tags, a journal of handler calls and destructions, a console that
// keeps the log lines, and small tree builders.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CAttrMap.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CQueuedEventBridge.h"

namespace qor::test {

// What the test objects did, in order ("knob.a=1", "~knob", ...).
std::vector<std::string>& journal();
void note(const std::string& line);

std::string str(const CString& s);

// Every line of the record (null: no lines); the record is freed.
std::vector<std::string> takeLines(CError* error);
// The first line, or "" for null; the record is freed.
std::string takeMessage(CError* error);

// An object whose handlers write to the journal unless a hook is set.
// Attribute handlers: "a", "b", "c", "value", "gain"; a handler fails when
// the object's attribute "fail-on" names its attribute. Event handlers:
// "note" (with arguments) and "ping" (without).
class CTestObject : public CObject {
public:
    ~CTestObject() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    CError* onA(CAttrValue& value) { return onAttr("a", value); }
    CError* onB(CAttrValue& value) { return onAttr("b", value); }
    CError* onC(CAttrValue& value) { return onAttr("c", value); }
    CError* onValue(CAttrValue& value) { return onAttr("value", value); }
    CError* onGain(CAttrValue& value) { return onAttr("gain", value); }
    virtual CError* onNote(CAttrMap& args);
    virtual CError* onPing();

    CError* onAddChild(CObject* child) override;

    std::function<CError*(CTestObject*, const char*, CAttrValue&)> attrHook;
    std::function<CError*(CTestObject*, CAttrMap&)> noteHook;
    bool failOnAddChild = false;

private:
    CError* onAttr(const char* name, CAttrValue& value);
};

// Another class, for typed lookups that must fail.
class CTestOther : public CObject {
public:
    static CObject* create();
};

// Overrides "release-child-bridged" in its own table.
class CTestDerived : public CTestObject {
public:
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);
    CError* onOwnRelease(CAttrMap& args);
};

// Registers "test:object", "test:other", "test:derived" and "test:bridge"
// (an event-thread owner with a queued bridge, owned by the creating
// thread) once per process.
void registerTestCreators();

// Keeps every log line while installed.
class CCapturingConsole : public CConsole {
public:
    CCapturingConsole() { CConsole::install(this); }
    ~CCapturingConsole() override { CConsole::install(nullptr); }
    void clear() override {
        std::lock_guard<std::mutex> guard(mLock);
        mLines.clear();
    }
    void write(const char* text) override {
        std::lock_guard<std::mutex> guard(mLock);
        mLines.emplace_back(text);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(mLock);
        return mLines;
    }

private:
    std::mutex mLock;
    std::vector<std::string> mLines;
};

// A root that owns the calling thread, with a queued bridge and (optionally)
// its own notify server.
CObjectEventBridgeHandler* makeOwnerRoot(bool withServer = true);
CQueuedEventBridge* bridgeOf(CObject* owner);
// A plain root without thread owner.
CObject* makePlainRoot(bool withServer);

// addChild that must succeed.
CObject* addChecked(CObject* parent, const char* tag, const char* name, bool useTemplates = true);
CTestObject* addTest(CObject* parent, const char* name);

// Releases the root at the end of a scope.
struct CRootGuard {
    explicit CRootGuard(CObject* r) : root(r) {}
    ~CRootGuard() {
        if (root) root->release();
    }
    CRootGuard(const CRootGuard&) = delete;
    CRootGuard& operator=(const CRootGuard&) = delete;
    CObject* root;
};

// Installs a shared root for one scope and removes it again.
struct CSharedRootScope {
    CSharedRootScope();
    ~CSharedRootScope();
    CSharedRootScope(const CSharedRootScope&) = delete;
    CSharedRootScope& operator=(const CSharedRootScope&) = delete;
    CObject* root;
    CObject* previous;
};

}  // namespace qor::test
