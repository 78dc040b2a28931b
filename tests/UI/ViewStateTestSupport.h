#pragma once
// Fixtures of the view state, command and control-event tests: a view on a
// clock the test sets, an object that writes what reaches it into a journal,
// and view trees with a window that emits "render".
#include <mutex>
#include <string>
#include <vector>

#include "Core/CConsole.h"
#include "Core/CSharedAttribute.h"
#include "Core/CQueuedEventBridge.h"
#include "ViewTreeTestSupport.h"

namespace qor::test {

// What the test objects saw, in order.
inline std::vector<std::string>& journal() {
    static std::vector<std::string> lines;
    return lines;
}

inline std::string text(const CString& s) {
    const CString narrow = s.narrowCopy();
    return std::string(narrow.c_str(), static_cast<std::size_t>(narrow.length()));
}

// "name=value" pairs of an argument set, in name order, blank-separated.
inline std::string argsText(CAttrMap& args) {
    std::string out;
    for (auto& node : args) {
        if (!out.empty()) out += " ";
        out += text(node.key) + "=" + text(node.value.getString());
    }
    return out;
}

// A view with the default input handlers on a settable frame clock; its
// "probe" attribute writes "<short name> probe=<value>" into the journal.
class CClockView : public CView {
public:
    static CObject* create() { return new CClockView(); }
    static void initHandlerTable(CHandlerTable* table) {
        CView::initHandlerTable(table);
        QOR_ATTR_HANDLER(table, "probe", CClockView, attrProbe);
    }
    double getCurrentTime() override { return clock; }
    CError* attrProbe(CAttrValue& value) {
        journal().push_back(text(getShortName()) + " probe=" + text(value.getString()));
        return nullptr;
    }
    static inline double clock = 0.0;
};

// A plain object that journals its events "ping" ("<name> ping <args>"),
// "focus-lost" and "fail" (which fails), and its attributes "probe" and
// "flag". With "release-on-ping" a "ping" releases the object named by it.
class CRecorder : public CObject {
public:
    static CObject* create() { return new CRecorder(); }
    static void initHandlerTable(CHandlerTable* table) {
        CObject::initHandlerTable(table);
        QOR_EVENT_HANDLER_ARGS(table, "ping", CRecorder, onPing);
        QOR_EVENT_HANDLER(table, "focus-lost", CRecorder, onFocusLost);
        QOR_EVENT_HANDLER(table, "fail", CRecorder, onFail);
        QOR_ATTR_HANDLER(table, "probe", CRecorder, attrProbe);
        QOR_ATTR_HANDLER(table, "flag", CRecorder, attrFlag);
    }
    CError* onPing(CAttrMap& args) {
        // Bookkeeping the framework adds to every call is left out.
        for (const char* name : {"event-name", "listener", "listener-id", "listener-proc"}) args.erase(name);
        journal().push_back(text(getShortName()) + " ping " + argsText(args));
        if (const CString& path = getAttrString("release-on-ping"); !path.isEmpty()) {
            if (CObject* doomed = findObject(path)) doomed->release();
        }
        return nullptr;
    }
    CError* onFocusLost() {
        journal().push_back(text(getShortName()) + " focus-lost");
        return nullptr;
    }
    CError* onFail() { return CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_Test_fail_Fail Ping failed"); }
    CError* attrProbe(CAttrValue& value) {
        journal().push_back(text(getShortName()) + " probe=" + text(value.getString()));
        return nullptr;
    }
    CError* attrFlag(CAttrValue& value) {
        journal().push_back(text(getShortName()) + " flag=" + text(value.getString()));
        return nullptr;
    }
};

inline void registerStateCreators() {
    registerViewCreators();
    static std::once_flag once;
    std::call_once(once, [] {
        // Other fixtures of the program may have registered some of these.
        const CCreatorTableEntry entries[] = {
            {"core:shared-attribute", &CSharedAttribute::create, &CSharedAttribute::initHandlerTable},
            {"test:recorder", &CRecorder::create, &CRecorder::initHandlerTable},
            {"test:state-view", &CClockView::create, &CClockView::initHandlerTable},
            {"ui:param-data", &CApplication::createPlainObject, &CObject::initHandlerTable},
        };
        for (const CCreatorTableEntry& e : entries) registerCreator(e.tag, e.create, e.initHandlerTable);
    });
}

// A document whose group "ui" holds the shared data, the palette and the
// root view "ui.win" on the clock; the root's window is the recorder "ui.win.wnd".
inline std::string stateXml(const std::string& body, const std::string& rootAttrs = "") {
    return "<document><test:group name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<test:palette name=\"palette\"/>"
           "<test:state-view name=\"win\" is-root-view=\"true\" window=\"ui.win.wnd\" width=\"400\" height=\"300\" " +
           rootAttrs + "><test:recorder name=\"wnd\"/>" + body + "</test:state-view></test:group></document>";
}

// A loaded state document at clock 0 with an empty journal.
class CStateTree : public CViewTree {
public:
    explicit CStateTree(const std::string& body, const std::string& rootAttrs = "")
        : CViewTree((prepare(), stateXml(body, rootAttrs))) {}

    CClockView* view(const char* name) { return dynamic_cast<CClockView*>(root->findObject(CString("ui.win.", CString(name)))); }
    CObject* window() { return root->findObject("ui.win.wnd"); }
    // One rendered frame at `seconds`.
    void renderAt(double seconds) {
        CClockView::clock = seconds;
        CError* error = window()->emitEvent("render", false);
        EXPECT_EQ(error, nullptr) << text(CError::getText(error));
        CError::destroy(error);
    }
    // Runs the calls posted to the tree's thread.
    void pump() { static_cast<CQueuedEventBridge*>(root->getEventBridge())->pumpAll(); }
    std::string attr(const char* name, const char* attrName) { return text(view(name)->getAttrString(attrName)); }
    // Runs `call` and gives its error text ("" on success).
    static std::string errorText(CError* error) {
        const std::string out = text(CError::getText(error));
        CError::destroy(error);
        return out;
    }

private:
    static void prepare() {
        registerStateCreators();
        CClockView::clock = 0.0;
        journal().clear();
    }
};

}  // namespace qor::test
