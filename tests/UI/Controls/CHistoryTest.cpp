#include "UI/Controls/CHistory.h"

#include <string>

#include <gtest/gtest.h>

#include "Audio/ParamTestSupport.h"
#include "UI/CUIParam.h"
#include "UI/Controls/ButtonTestSupport.h"

namespace qor {
namespace {

using test::Lines;

class CHistoryTest : public test::CButtonFixture {
protected:
    void SetUp() override {
        CButtonFixture::SetUp();
        test::registerCreator("ui:history", &CHistory::create, &CHistory::initHandlerTable);
    }

    void openHistory() {
        openButtons(R"(<test:ui-param-owner name="knob"><ui:ui-param name="v" bridge="trim"/></test:ui-param-owner>
                       <ui:history name="h" interface-client="client" is-log-enabled="1">
                         <ui:button-base name="button-undo"/><ui:button-base name="button-redo"/>
                         <ui:button-base name="button-select"/>
                         <ui:value-list-manual name="history-list"/>
                       </ui:history>)");
        history = dynamic_cast<CHistory*>(object("win.h"));
        ASSERT_NE(history, nullptr);
    }

    void change(double value) {
        CUIParam* knob = param("win.knob.v");
        CUIParamValues v;
        v[0] = value;
        knob->beginEdit(false, -1, nullptr, false);
        knob->setValue(0, -1, v);
        knob->endEdit(false);
        tick();
    }

    // "undo redo selected-item items".
    std::string panel() {
        auto disabled = [&](const char* name) { return object((std::string("win.h.") + name))->getAttrInt("is-disabled"); };
        auto* list = dynamic_cast<CValueList*>(object("win.h.history-list"));
        return std::string(disabled("button-undo") ? "undo-off" : "undo-on") + " " +
               (disabled("button-redo") ? "redo-off" : "redo-on") + " " +
               std::to_string(object("win.h.button-select")->getAttrInt("selected-item")) + " " +
               std::to_string(list->items.count());
    }

    CObject* object(const std::string& path) { return CUIParamFixture::object(path.c_str()); }

    CHistory* history = nullptr;
};

TEST_F(CHistoryTest, TheButtonsFollowThePosition) {
    openHistory();
    ASSERT_EQ(history->runEvent("history-change"), nullptr);
    EXPECT_EQ(panel(), "undo-off redo-off 0 1") << "one step: nothing to undo or redo";
    change(0.25);
    change(0.75);
    EXPECT_EQ(panel(), "undo-on redo-off 2 3");
    client->setUndoHistoryPos(0);
    tick();
    EXPECT_EQ(panel(), "undo-off redo-on 0 3");
    client->setUndoHistoryPos(1);
    tick();
    EXPECT_EQ(panel(), "undo-on redo-on 1 3");
}

TEST_F(CHistoryTest, ClicksAskForTheNeighbouringPositions) {
    openHistory();
    change(0.25);
    wire();
    const struct {
        const char* event;
        std::int32_t position;
    } cases[] = {{"undo-clicked", 0}, {"undo-clicked", -1}, {"redo-clicked", 1}};  // -1: still sent at 0
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        ASSERT_EQ(history->runEvent(c.event), nullptr);
        EXPECT_EQ(wire(), Lines{"set-undo-history-pos"});
        tick();
        if (c.position >= 0) {
            EXPECT_EQ(client->getUndoHistoryPos(), c.position);
        }
    }
    CAttrMap pick;
    pick.setInt("index", 0);
    ASSERT_EQ(history->runEvent("popup-result", pick), nullptr);
    tick();
    EXPECT_EQ(client->getUndoHistoryPos(), 0);
}

TEST_F(CHistoryTest, AMissingChildFailsTheInit) {
    open("");
    CObject* made = nullptr;
    CError* error = test::buildObject(editor, "ui:history", "h", {{"interface-client", "client"}}, made);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(test::takeMessage(error).find("Unable to find object"), std::string::npos);
}

}  // namespace
}  // namespace qor
