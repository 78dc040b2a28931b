#pragma once
// View trees for the view tests: a test view class under "test:view" (this
// program only), the view child objects' tags, and trees loaded from XML
// fixtures compiled by the document compiler.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/ParamTestSupport.h"
#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "Core/CNotifyServer.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CQueuedEventBridge.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "DocumentCompiler.h"
#include "UI/CDynamicPalette.h"
#include "UI/CView.h"
#include "UI/CViewColorSlot.h"
#include "UI/CViewCommand.h"
#include "UI/CViewState.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qor::test {

class CTestView : public CView {
public:
    static CObject* create() { return new CTestView(); }
    CError* onMousePress(CAttrMap& args) override {
        pressArgs = args.count();
        ++presses;
        return nullptr;
    }
    CError* onMouseExit() override {
        ++exits;
        return getAttrBool("fail-mouse-exit")
                   ? CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_Test_exit_Fail Exit failed")
                   : nullptr;
    }
    CError* updateDisabled() override {
        ++disabledUpdates;
        return CView::updateDisabled();
    }
    CError* onPopupToggle(CAttrMap&) override {
        ++toggles;
        return nullptr;
    }
    CError* onPopupResult(CAttrMap&) override {
        ++results;
        return nullptr;
    }
    std::int32_t pressArgs = -1;
    std::int32_t presses = 0;
    std::int32_t exits = 0;
    std::int32_t disabledUpdates = 0;
    std::int32_t toggles = 0;
    std::int32_t results = 0;
};

// "test:palette": a palette without cache, parameter or colour list; every
// name it is asked for is logged as not found and gets the grey fallback.
class CTestPalette : public CDynamicPalette {
public:
    static CObject* create() { return new CTestPalette(); }
    CError* init() override {
        fallbackColor.buildRamp(69, 69, 69, 0.5, 1.0, 0.0);
        return CObject::init();
    }
    CError* initChilds() override { return CObject::initChilds(); }
    void detachFromParent() override { CObject::detachFromParent(); }
};

// "test:window": a window renderer that counts the events views run on it.
// It stands in for a window without one's life: no timers, no registration.
class CTestWindow : public CWindowRenderer {
public:
    static CObject* create() { return new CTestWindow(); }
    CError* init() override { return CObject::init(); }
    CError* initContent() override { return CObject::initContent(); }
    CError* initChilds() override { return CObject::initChilds(); }
    void detachFromParent() override { CObject::detachFromParent(); }
    static void initHandlerTable(CHandlerTable* table) {
        CObject::initHandlerTable(table);
        QOR_EVENT_HANDLER(table, "content-ready", CTestWindow, onContentReady);
        QOR_EVENT_HANDLER(table, "update-window-bounds", CTestWindow, countBoundsUpdate);
    }
    CError* onContentReady() override {
        ++contentReady;
        return nullptr;
    }
    CError* countBoundsUpdate() {
        ++boundsUpdates;
        return nullptr;
    }
    std::int32_t contentReady = 0;
    std::int32_t boundsUpdates = 0;
};

inline void registerViewCreators() {
    static std::once_flag once;
    std::call_once(once, [] {
        const CCreatorTableEntry entries[] = {
            {"test:group", &CApplication::createPlainObject, &CObject::initHandlerTable},
            {"test:palette", &CTestPalette::create, &CObject::initHandlerTable},
            {"test:view", &CTestView::create, &CView::initHandlerTable},
            {"test:window", &CTestWindow::create, &CTestWindow::initHandlerTable},
            {"ui:view-color-slot", &CViewColorSlot::create, &CObject::initHandlerTable},
            {"ui:view-command", &CViewCommand::create, &CObject::initHandlerTable},
            {"ui:view-state", &CViewState::create, &CObject::initHandlerTable},
            {"ui:window-renderer", &CWindowRenderer::create, &CWindowRenderer::initHandlerTable},
            {"ui:window-shared-data", &CWindowSharedData::create, &CObject::initHandlerTable},
        };
        for (const CCreatorTableEntry& e : entries) registerCreator(e.tag, e.create, e.initHandlerTable);
    });
}

// Whether `text` holds `part`.
inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The shared-data object and palette views require, and a root view "win"
// around `body`.
inline std::string windowXml(const std::string& body, const std::string& rootAttrs = "") {
    return "<document><test:group name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<test:palette name=\"palette\"/></test:group>"
           "<test:view name=\"win\" is-root-view=\"true\" " + rootAttrs + ">" + body + "</test:view></document>";
}

// A loaded tree, released at the end of the scope.
class CViewTree {
public:
    // `windowSystem` (not owned) is the root's desktop from the start, so
    // windows opened while the document loads find it.
    // `beforeLoad` runs under the tree's shared root before the document
    // loads (resources its attribute handlers look up).
    explicit CViewTree(const std::string& xml, void* windowSystem = nullptr,
                       const std::function<void()>& beforeLoad = {}) {
        registerViewCreators();
        // With a shared root the loaded objects stay writable.
        previousShared = CObject::getSharedRoot();
        shared = new CObject;
        shared->attachEventRouter(nullptr);
        CObject::setSharedRoot(shared);
        if (beforeLoad) beforeLoad();
        // Listens between the tree's objects reach their handlers on this
        // thread; the root owns the server and the bridge.
        auto* owner = new CObjectEventBridgeHandler;
        owner->attachEventRouter(new CNotifyServer);
        owner->ownEventThread(new CQueuedEventBridge(owner));
        root = owner;
        if (windowSystem) {
            EXPECT_EQ(root->setAttrPointer("WindowSystemPtr", windowSystem, true), nullptr);
        }
        const tools::DocumentResult doc = tools::compileDocument(xml, "fixture.xml");
        EXPECT_TRUE(doc.ok) << doc.error;
        static std::deque<std::vector<std::uint8_t>> kept;
        static int serial = 0;
        kept.push_back(doc.bytes);
        const std::string name = "view-tree-" + std::to_string(++serial) + ".xml";
        CResourceReader::registerResource(CString(name.c_str()), kept.back().data(),
                                          static_cast<std::int32_t>(kept.back().size()));
        loadError = CObject::loadXMLData(root, CString(name.c_str()), true);
    }
    ~CViewTree() {
        CError::destroy(loadError);
        root->release();
        CObject::setSharedRoot(previousShared);
        shared->release();
    }
    CViewTree(const CViewTree&) = delete;
    CViewTree& operator=(const CViewTree&) = delete;

    CTestView* view(const char* path) { return dynamic_cast<CTestView*>(root->findObject(path)); }
    std::string loadText() { return CError::getText(loadError).c_str(); }
    void layout() {
        CError* e = view("win")->updateArea();
        EXPECT_EQ(e, nullptr) << CError::getText(e).c_str();
        CError::destroy(e);
    }
    // Sets an attribute with its handler run now; returns the error text.
    std::string set(const char* path, const char* name, const char* text) {
        CError* e = root->findObject(path)->setAttribute(name, text, true);
        const std::string out = CError::getText(e).c_str();
        CError::destroy(e);
        return out;
    }

    CObject* root = nullptr;
    CError* loadError = nullptr;
    CObject* shared = nullptr;
    CObject* previousShared = nullptr;
};

}  // namespace qor::test
