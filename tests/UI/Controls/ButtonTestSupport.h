#pragma once
// Fixture of the button tests: the real audio side of the ui-param tests,
// a root view holding the buttons, a dynamic list whose items may be marked
// unavailable, and a recorder of the "popup-result" events buttons raise.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CSharedAttribute.h"
#include "Core/CStringList.h"
#include "UI/CDynListObject.h"
#include "UI/CView.h"
#include "UI/Controls/CButton.h"
#include "UI/UIParamTestSupport.h"

namespace qor::test {

// Items from "items" (separated by '|'); "unavailable" lists item indices.
class CItemTestList : public CDynListObject {
public:
    static CObject* create() { return new CItemTestList; }
    void getItemTexts(std::int32_t listId, CStringList& texts) override {
        const CString& items = getAttrString("items");
        if (!items.isEmpty()) items.split(texts, '|', false, false);
        CStringList off;
        getAttrString("unavailable").split(off, ' ', true, true);
        for (std::int32_t i = 0; i < texts.count(); ++i) itemInfo(listId, i).isUnavailable = false;
        for (const CString* index : off) itemInfo(listId, index->toInt(-1)).isUnavailable = true;
    }
};

// Writes down each "popup-result" as "index text combine" ("-" for absent
// fields).
class CPopupRecorder : public CObject {
public:
    static CObject* create() { return new CPopupRecorder; }
    static void initHandlerTable(CHandlerTable* table) {
        CObject::initHandlerTable(table);
        QOR_EVENT_HANDLER_ARGS(table, "popup-result", CPopupRecorder, onPopupResult);
    }
    CError* onPopupResult(CAttrMap& args) {
        std::string line = std::to_string(args.getInt("index", -1));
        line += " " + (args.find("text") ? str(args.getString("text")) : std::string("-"));
        line += " " + (args.find("combine-changes") ? std::to_string(args.getInt("combine-changes")) : std::string("-"));
        results.push_back(line);
        return nullptr;
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(results);
        return out;
    }
    std::vector<std::string> results;
};

// A button that counts its popup toggles.
class CCountingButton : public CButton {
public:
    static CObject* create() { return new CCountingButton; }
    CError* onPopupToggle(CAttrMap& args) override {
        ++toggles;
        return CButton::onPopupToggle(args);
    }
    int toggles = 0;
};

class CButtonFixture : public CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        registerCreator("ui:button-base", &CButton::create, &CButton::initHandlerTable);
        registerCreator("test:counting-button", &CCountingButton::create, &CButton::initHandlerTable);
        registerCreator("core:shared-attribute", &CSharedAttribute::create, &CSharedAttribute::initHandlerTable);
        registerCreator("test:item-list", &CItemTestList::create);
        registerCreator("test:popup-recorder", &CPopupRecorder::create, &CPopupRecorder::initHandlerTable);
        registerCreator("ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::initHandlerTable);
    }

    // The bridges, the window objects and the root view "win" around `body`;
    // `extra` goes beside the root view.
    void openButtons(const std::string& body, const std::string& extra = "") {
        open(R"(<ui:param-bridge name="trim" interface-client="client" param="plugin.modMain.trim"/>
                <test:group name="ui"><ui:window-shared-data name="window-shared-data"/><test:palette name="palette"/>
                )" + extra + R"(</test:group>
                <test:popup-recorder name="rec"/>
                <test:view name="win" is-root-view="true">)" +
             body + "</test:view>");
    }

    CButton* button(const char* name) {
        return dynamic_cast<CButton*>(object((std::string("win.") + name).c_str()));
    }
    CPopupRecorder* recorder() { return dynamic_cast<CPopupRecorder*>(object("rec")); }
    bool state(CButton* b, const char* name) { return b->getStateData() && b->getStateData()->isActive(name); }
    void run(CButton* b, const char* event) {
        CError* error = b->runEvent(event);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }
    void run(CButton* b, const char* event, CAttrMap& args) {
        CError* error = b->runEvent(event, args);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }
    void set(CObject* o, const char* attr, const char* value) {
        CError* error = o->setAttribute(attr, value, true);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }
};

// The view states that give a button its state data.
inline const char* buttonStates() {
    return R"(<ui:view-state name="s-hover" state-name="hover" state-attrs="draw-opacity" draw-opacity="0.9"/>
              <ui:view-state name="s-pushed" state-name="pushed" state-attrs="draw-opacity" draw-opacity="0.8"/>)";
}

}  // namespace qor::test
