#pragma once
// Text views in small window trees: the tags they need, the test font under
// the tree's shared root (as "shared::text-font"), a scriptable dynamic
// list "test:dyn-list", and readers of the paragraphs.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CError.h"
#include "UI/CDynListObject.h"
#include "UI/CGlobalSettings.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/Controls/CTextView.h"
#include "UI/TextTestSupport.h"
#include "UI/ViewTreeTestSupport.h"
#include "UI/WindowServicesTestSupport.h"

namespace qor::test {

// Lists by id: items, unavailable items, the child list of (list, item)
// and the selected item.
class CTestDynList : public CDynListObject {
public:
    static CObject* create() { return new CTestDynList(); }
    void getItemTexts(std::int32_t listId, CStringList& texts) override {
        for (const std::string& item : lists[listId]) texts.append(CString(item.c_str()));
        for (std::int32_t i : unavailable[listId]) itemInfo(listId, i).isUnavailable = true;
    }
    void prepareList(std::int32_t listId) override {
        CStringList ignored;
        getItemTexts(listId, ignored);
    }
    std::int32_t getChildListId(std::int32_t listId, std::int32_t item) override {
        auto it = children.find({listId, item});
        return it == children.end() ? -1 : it->second;
    }
    std::int32_t getSelectedItem(std::int32_t listId) override {
        auto it = selected.find(listId);
        return it == selected.end() ? -1 : it->second;
    }
    std::map<std::int32_t, std::vector<std::string>> lists;
    std::map<std::int32_t, std::set<std::int32_t>> unavailable;
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> children;
    std::map<std::int32_t, std::int32_t> selected;
};

// "test:focus-window": a window renderer that records the key-focus
// requests and focus losses views send it.
class CFocusWindow : public CTestWindow {
public:
    static CObject* create() { return new CFocusWindow(); }
    static void initHandlerTable(CHandlerTable* table) {
        CTestWindow::initHandlerTable(table);
        QOR_EVENT_HANDLER_ARGS(table, "change-key-focus", CFocusWindow, onChangeKeyFocus);
        QOR_EVENT_HANDLER(table, "focus-lost", CFocusWindow, onFocusLost);
        QOR_EVENT_HANDLER(table, "reset-auto-click", CFocusWindow, onResetAutoClick);
    }
    CError* onResetAutoClick() override {
        ++autoClickResets;
        return nullptr;
    }
    std::int32_t autoClickResets = 0;
    CError* onChangeKeyFocus(CAttrMap& args) override {
        requests.emplace_back(args.getString("key-focus-view").c_str());
        tabs.push_back(args.getInt("is-tab"));
        return nullptr;
    }
    CError* onFocusLost() override {
        ++focusLosses;
        return nullptr;
    }
    std::vector<std::string> requests;
    std::vector<std::int32_t> tabs;
    std::int32_t focusLosses = 0;
};

// "test:event-recorder": keeps the arguments of every event it hears through
// its handler "record".
class CEventRecorder : public CObject {
public:
    static CObject* create() { return new CEventRecorder(); }
    static void initHandlerTable(CHandlerTable* table) {
        CObject::initHandlerTable(table);
        QOR_EVENT_HANDLER_ARGS(table, "record", CEventRecorder, onRecord);
        QOR_EVENT_HANDLER_ARGS(table, "popup-result", CEventRecorder, onRecord);
    }
    CError* onRecord(CAttrMap& args) {
        std::map<std::string, std::string> record;
        for (auto& node : args) record[node.key.c_str()] = node.value.getString().c_str();
        records.push_back(record);
        return nullptr;
    }
    std::vector<std::map<std::string, std::string>> records;
};

inline void registerTextViewCreators() {
    const CCreatorTableEntry entries[] = {
        {"content", &CApplication::createPlainObject, &CObject::initHandlerTable},
        {"test:dyn-list", &CTestDynList::create, &CObject::initHandlerTable},
        {"test:focus-window", &CFocusWindow::create, &CFocusWindow::initHandlerTable},
        {"test:event-recorder", &CEventRecorder::create, &CEventRecorder::initHandlerTable},
        {"ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::initHandlerTable},
        {"ui:textview", &CTextView::create, &CTextView::initHandlerTable},
        {"ui:textview-br", &CApplication::createPlainObject, &CObject::initHandlerTable},
        {"ui:textview-p", &CApplication::createPlainObject, &CObject::initHandlerTable},
        {"ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable},
    };
    registerTextCreators(entries, static_cast<std::int32_t>(std::size(entries)));
}

// A window tree of `width` × `height` units around `body`, the test font
// loaded first.
class CTextViewTree : public CViewTree {
public:
    explicit CTextViewTree(const std::string& body, double width = 200, double height = 100,
                           const std::string& rootAttrs = "")
        : CViewTree(windowXml(body, "width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
                                        "\" " + rootAttrs),
                    nullptr, [] {
                        registerViewCreators();
                        registerTextViewCreators();
                        EXPECT_EQ(loadTextResources(), "");
                    }) {}
    CTextView* text(const std::string& path) { return dynamic_cast<CTextView*>(root->findObject(("win." + path).c_str())); }
    // Counts `event` of the view at `path` (through the root's mouse-exit).
    std::int32_t* count(const std::string& path, const char* event) {
        CTestView* win = view("win");
        win->listenObject(text(path)->getFullName(), event, "mouse-exit");
        win->exits = 0;
        return &win->exits;
    }
};

// The shown texts of the paragraphs.
inline std::vector<std::string> shown(CTextView* view) {
    std::vector<std::string> out;
    for (const CTextWrapper::Paragraph* p : view->getWrapper()->paragraphs) out.emplace_back(p->text.c_str());
    return out;
}

}  // namespace qor::test
