#pragma once
// Fixture of the selector tests: the button fixture (a real audio side, a
// root view "win", shared attributes) with the tags a selector builds its
// rows from, a value list "titles" for the row's titles and a selector that
// writes down what reaches it.
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CApplication.h"
#include "UI/CValueList.h"
#include "UI/Controls/ButtonTestSupport.h"
#include "UI/Controls/CSelector.h"

namespace qor::test {

// A plain selector that notes "set <index> <user>" for each setActiveButton
// and "xbutton <index> <xbutton>" for each "button-xbutton".
class CRecordingSelector : public CSelector {
public:
    static CObject* create() { return new CRecordingSelector; }
    CError* setActiveButton(std::int32_t index, bool fromUser) override {
        log.push_back("set " + std::to_string(index) + (fromUser ? " user" : ""));
        return CSelector::setActiveButton(index, fromUser);
    }
    CError* onButtonXbutton(CAttrMap& args) override {
        log.push_back("xbutton " + std::to_string(args.getInt("index", -9)) + " " +
                      std::to_string(args.getInt("xbutton", -9)));
        return CSelector::onButtonXbutton(args);
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    std::vector<std::string> log;
};

// The row-building attributes every selector of these tests carries.
inline const char* rowAttrs() {
    return R"(button-tag="ui:button-base" run-event-params-tag="core:object" param-data-tag="ui:param-data" view-command-tag="ui:view-command")";
}

// Manual items of a value list, as a document writes them.
inline std::string manualItems(std::initializer_list<const char*> titles) {
    std::string out;
    for (const char* t : titles) out += std::string(R"(<ui:textview-p name="i" content=")") + t + R"("/>)";
    return out;
}

class CSelectorFixture : public CButtonFixture {
protected:
    void SetUp() override {
        CButtonFixture::SetUp();
        registerCreator("core:object", &CApplication::createPlainObject);
        registerCreator("ui:param-data", &CApplication::createPlainObject);
        registerCreator("ui:textview-p", &CApplication::createPlainObject);
        registerCreator("test:selector", &CRecordingSelector::create, &CSelector::initHandlerTable);
    }

    void setTitles(const std::vector<std::string>& texts, const char* list = "win.titles") {
        CStringList items;
        for (const std::string& text : texts) items.appendCString(text.c_str());
        auto* values = dynamic_cast<CValueList*>(object(list));
        ASSERT_NE(values, nullptr);
        CError* error = values->setItems(items);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }

    // "title/real-title/is-active" of each button of the row, blank-separated.
    static std::string row(CSelector* selector) {
        std::string out;
        for (std::int32_t i = 0; i < selector->getButtonCount(); ++i) {
            CObject* b = selector->getButton(i);
            if (!out.empty()) out += " ";
            out += str(b->getAttrString("title")) + "/" + str(b->getAttrString("real-title")) + "/" +
                   std::to_string(b->getAttrInt("is-active"));
        }
        return out;
    }

    // A click on button `index` of the row, through the button's own commands.
    void click(CSelector* selector, std::int32_t index) {
        auto* b = dynamic_cast<CButton*>(selector->getButton(index));
        ASSERT_NE(b, nullptr);
        CAttrMap none;
        run(b, "mouse-press", none);
        run(b, "mouse-release", none);
    }
};

}  // namespace qor::test
