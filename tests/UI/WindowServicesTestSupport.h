#pragma once
// Trees for the window-service tests: the service tags, a test window that
// records "perform-close-window", a root view that
// answers "pre-close-window" as its "answer" attribute says, and a listener
// that records the ticks of the object its "listen" path names. Events are
// written to one journal, in order.
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/ParamTestSupport.h"
#include "Core/CTimerQueued.h"
#include "UI/CGlobalSettings.h"
#include "UI/CIntervalTimer.h"
#include "UI/CStdEventBridge.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "ViewTreeTestSupport.h"

namespace qor::test {

inline std::vector<std::string>& serviceJournal() {
    static std::vector<std::string> lines;
    return lines;
}

// The text of `error` ("" for none), which it frees.
inline std::string errorText(CError* error) {
    const std::string text = CError::getText(error).c_str();
    CError::destroy(error);
    return text;
}

inline std::string narrow(const CString& s) {
    const CString n = s.narrowCopy();
    return std::string(n.c_str(), static_cast<std::size_t>(n.length()));
}

// A full name without the "ui." that every test object stands under.
inline std::string local(const CString& fullName) {
    const std::string name = narrow(fullName);
    return name.rfind("ui.", 0) == 0 ? name.substr(3) : name;
}

inline CError* testFailure(CObject* object) {
    return CError::add(nullptr, QOR_ERR_LOC, object->getFullName(), "@qorstr_Test_handler_Fail Handler failed");
}

class CClosingWindow : public CTestWindow {
public:
    static CObject* create() { return new CClosingWindow(); }
    static void initHandlerTable(CHandlerTable* table) {
        CTestWindow::initHandlerTable(table);
        QOR_EVENT_HANDLER(table, "perform-close-window", CClosingWindow, onPerformCloseWindow);
    }
    CError* onPerformCloseWindow() {
        serviceJournal().push_back("perform:" + local(getFullName()));
        return getAttrBool("fail-close") ? testFailure(this) : nullptr;
    }
};

// "answer": "confirm" or "deny" answers inside the handler, "fail" returns
// an error, anything else answers later.
class CCloseView : public CTestView {
public:
    static CObject* create() { return new CCloseView(); }
    CError* onPreCloseWindow(CAttrMap& args) override {
        serviceJournal().push_back("ask:" + local(getFullName()));
        queueId = args["queue-id"].getInt(0);
        closer = args["window-closer"].getString();
        const CString& answer = getAttrString("answer");
        if (answer.equals("fail")) return testFailure(this);
        if (answer.equals("confirm")) return this->answer(true);
        if (answer.equals("deny")) return this->answer(false);
        return nullptr;
    }
    CError* answer(bool confirm) {
        CAttrMap args;
        args.setInt("queue-id", queueId);
        args.setString("window", getFullName());
        CObject* target = findObject(closer);
        if (!target) return testFailure(this);
        return target->runEvent(confirm ? "confirm-close-window" : "deny-close-window", args);
    }
    std::int32_t queueId = 0;
    CString closer;
};

// Notes "tick:<name>" for each "tick" of the object at "listen"; with
// "fail" its handler fails, with "release" it releases the object at that
// path, with "set-fps" it gives the object at "listen-other" that rate.
class CTickListener : public CObject {
public:
    static CObject* create() { return new CTickListener(); }
    static void initHandlerTable(CHandlerTable* table) {
        CObject::initHandlerTable(table);
        QOR_EVENT_HANDLER(table, "on-tick", CTickListener, onTick);
    }
    CError* init() override {
        if (CError* error = CObject::init()) return error;
        listenObject(fullNameOf(getAttrString("listen")), "tick", "on-tick");
        return nullptr;
    }
    CError* onTick() {
        serviceJournal().push_back("tick:" + narrow(getShortName()));
        if (getAttrBool("fail")) return testFailure(this);
        if (hasAttr("release")) {
            if (CObject* target = findObject(getAttrString("release"))) target->release();
        }
        if (hasAttr("set-fps")) {
            if (CObject* target = findObject(getAttrString("listen-other"))) {
                if (CError* error = target->setAttribute("fps", getAttrString("set-fps"), true)) return error;
            }
        }
        return nullptr;
    }
};

inline void registerWindowServiceCreators() {
    registerViewCreators();
    static std::once_flag once;
    std::call_once(once, [] {
        const CCreatorTableEntry entries[] = {
            {"core:timer", &CTimerQueued::create, &CTimerQueued::initHandlerTable},
            {"test:close-view", &CCloseView::create, &CView::initHandlerTable},
            {"test:tick-listener", &CTickListener::create, &CTickListener::initHandlerTable},
            {"test:closing-window", &CClosingWindow::create, &CClosingWindow::initHandlerTable},
            {"ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::initHandlerTable},
            {"ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::initHandlerTable},
            {"ui:ui-event-bridge", &CStdEventBridge::create, &CObject::initHandlerTable},
            {"ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::initHandlerTable},
            {"ui:update-timer-group", &CUpdateTimerGroup::create, &CUpdateTimerGroup::initHandlerTable},
            {"ui:window-closer", &CWindowCloser::create, &CWindowCloser::initHandlerTable},
        };
        for (const CCreatorTableEntry& e : entries) registerCreator(e.tag, e.create, e.initHandlerTable);
    });
}

// "ui", the owner of the UI thread's events, with the timer templates, the
// shared data and its closer, the palette, then `body`.
inline std::string servicesXml(const std::string& body) {
    return "<document><ui:ui-event-bridge name=\"ui\">"
           "<qor:template name=\"test-system-timer\" base=\"core:timer\"/>"
           "<qor:template name=\"ui:update-timer-group\" base=\"ui:update-timer-group\" "
           "timer-tag=\"test-system-timer\"/>"
           "<ui:window-shared-data name=\"window-shared-data\"><ui:window-closer name=\"window-closer\"/>"
           "</ui:window-shared-data><test:palette name=\"palette\"/>" +
           body + "</ui:ui-event-bridge></document>";
}

// A root view "name" holding its window renderer "window" (of `windowTag`).
inline std::string windowViewXml(const std::string& name, const std::string& attrs = "",
                                 const std::string& body = "", const std::string& windowTag = "test:closing-window") {
    return "<test:close-view name=\"" + name + "\" is-root-view=\"true\" window=\".window\" " + attrs + "><" +
           windowTag + " name=\"window\"/>" + body + "</test:close-view>";
}

// A loaded tree with events, released at the end of the scope. Paths are
// given without the leading "ui.".
class CServicesTree : public CViewTree {
public:
    explicit CServicesTree(const std::string& body, platform::WindowSystem* system = nullptr,
                           bool expectLoaded = true)
        : CViewTree((registerWindowServiceCreators(), servicesXml(body)), system) {
        serviceJournal().clear();
        if (expectLoaded) {
            EXPECT_EQ(loadText(), "");
        }
    }
    CWindowSharedData* sharedData() { return dynamic_cast<CWindowSharedData*>(root->findObject("ui.window-shared-data")); }
    CWindowCloser* closer() { return dynamic_cast<CWindowCloser*>(root->findObject("ui.window-shared-data.window-closer")); }
    CWindowRenderer* window(const std::string& view) { return find<CWindowRenderer>((view + ".window").c_str()); }
    CObject* object(const std::string& path) { return root->findObject(CString(("ui." + path).c_str())); }
    // Posted events and timer ticks then run through `system`'s queue.
    void attach(platform::WindowSystem* system) {
        ASSERT_EQ(root->setAttrPointer("WindowSystemPtr", system, true), nullptr);
        dynamic_cast<CStdEventBridge*>(root->findObject("ui"))->setWindowSystem(system);
    }
    template <class T>
    T* find(const char* path) {
        return dynamic_cast<T*>(object(path));
    }
};

// "is-blocked" of each window's root view and renderer, as "view/renderer".
inline std::string blocking(CServicesTree& tree, const std::vector<const char*>& views) {
    std::string out;
    for (const char* view : views) {
        if (!out.empty()) out += " ";
        out += std::to_string(tree.object(view)->getAttrInt("is-blocked")) + "/" +
               std::to_string(tree.window(view)->getAttrInt("is-blocked"));
    }
    return out;
}

}  // namespace qor::test
