#include "UI/CDynListPresets.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Core/Application.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CObjectTestSupport.h"
#include "UI/PresetTestSupport.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

using test::BankSpec;
using Texts = std::vector<std::string>;

const char* const kRegistry = "param-registry=\"plugin.param-registry\" ";

class CDynListPresetsTest : public test::CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        test::registerCreator("ui:dynlist-presets", &CDynListPresets::create, &CDynListPresets::initHandlerTable);
        factoryBank = test::embedBankFile(test::makeBank({"Shipped", {"Corvel:Soft", "Corvel:Loud"}}));
    }

    // Counts "dynamic-list-updated" of the list.
    class CUpdateCounter : public CObject {
    public:
        static CObject* create() { return new CUpdateCounter; }
        static void initHandlerTable(CHandlerTable* table) {
            CObject::initHandlerTable(table);
            QOR_EVENT_HANDLER(table, "updated", CUpdateCounter, onUpdated);
        }
        CError* onUpdated() {
            ++count;
            return nullptr;
        }
        int count = 0;
    };

    void openList(const std::string& attrs) {
        test::registerCreator("test:update-counter", &CUpdateCounter::create, &CUpdateCounter::initHandlerTable);
        open("<test:update-counter name=\"counter\"/>"
             "<ui:dynlist-presets name=\"presets\" interface-client=\"client\" store-name=\"banks\" " +
             attrs + "/>");
        list = dynamic_cast<CDynListPresets*>(object("presets"));
        ASSERT_NE(list, nullptr);
        counter = dynamic_cast<CUpdateCounter*>(object("counter"));
        counter->listenObject("presets", "dynamic-list-updated", "updated");
    }

    Texts texts(std::int32_t listId) { return test::itemTexts(*list, listId); }

    void activate(std::int32_t listId, std::int32_t index) {
        CAttrMap args;
        args.setInt("list-id", listId);
        args.setInt("index", index);
        CError* error = list->runEvent("activate-preset", args);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }

    CDynListPresets* list = nullptr;
    CUpdateCounter* counter = nullptr;
};

TEST_F(CDynListPresetsTest, TheBankFormListsBanksAndOpensEachBanksPresets) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Drums:Tight", "Open"}}, {"B", {"Corvel:Wide"}}});
    openList(std::string(kRegistry) + "is-show-banks=\"1\"");
    EXPECT_EQ(texts(0), (Texts{"Session Bank", "Factory ROM", "A", "B"}));
    EXPECT_EQ(list->getChildListId(0, 0), 1);
    EXPECT_EQ(list->getChildListId(0, 1), 2);
    EXPECT_EQ(list->getChildListId(0, 3), 4);
    EXPECT_EQ(list->getChildListId(-1, 7), 0);
    EXPECT_EQ(list->getChildListId(4, 0), -1);
    EXPECT_EQ(texts(3), (Texts{"Tight", "Open"})) << "the category is not shown";
    EXPECT_EQ(texts(4), Texts{"Wide"});
    EXPECT_EQ(texts(2), (Texts{"Soft", "Loud"})) << "the factory names from the registry";
    EXPECT_FALSE(texts(1).empty()) << "the session programs";
    EXPECT_EQ(list->getSelectedItem(1), 0);
    EXPECT_EQ(list->getSelectedItem(2), -1);
}

TEST_F(CDynListPresetsTest, AListBeyondTheBanksIsOneUnavailableItem) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"x"}}, {"B", {"y"}}});
    openList("is-show-banks=\"1\"");
    EXPECT_EQ(texts(7), Texts{"Invalid list identifier 7"});
    EXPECT_TRUE(list->isItemUnavailable(7, 0));
    EXPECT_FALSE(list->isItemUnavailable(3, 0));
}

TEST_F(CDynListPresetsTest, WithoutARegistryTheAudioListsStayEmpty) {
    openList("is-show-banks=\"1\"");
    EXPECT_EQ(list->getRegistryListenerId(), -1);
    EXPECT_TRUE(texts(1).empty());
    EXPECT_TRUE(texts(2).empty());
    EXPECT_EQ(list->getSelectedItem(1), -1);
    activate(2, 0);
    activate(1, 0);
    EXPECT_TRUE(wire().empty());
}

TEST_F(CDynListPresetsTest, PresetsTheInstanceCannotRouteAreMarkedUnavailable) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:Plain", "Corvel:Keyed!"}}});
    struct Case {
        const char* attrs;
        const char* keyed;
    };
    const Case cases[] = {{"is-check-routing-compatibility=\"1\"", "(n/a) Keyed"},
                          {"is-check-routing-compatibility=\"1\" is-sidechain=\"1\"", "Keyed"},
                          {"", "Keyed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        openList(std::string("is-show-banks=\"1\" ") + c.attrs);
        EXPECT_EQ(texts(3), (Texts{"Plain", c.keyed}));
        EXPECT_EQ(list->isItemUnavailable(3, 1), std::string(c.keyed) != "Keyed");
        EXPECT_FALSE(list->isItemUnavailable(3, 0));
        editor->release();
        editor = nullptr;
        core.reset();
    }
}

TEST_F(CDynListPresetsTest, NamesAreShownLiterally) {
    test::storeBanks(getAppDataLocal(), "banks", {{"[B]old", {"Corvel:[IMG=x#y]"}}});
    openList("is-show-banks=\"1\"");
    EXPECT_EQ(texts(0)[2], "[[]B]old");
    EXPECT_EQ(texts(3), Texts{"[[]IMG=x#y]"});
}

TEST_F(CDynListPresetsTest, TheFlatFormFollowsTheFirstBankWithTheUserBank) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:a0", "Corvel:a1", "Corvel:a2"}}, {"B", {"b"}}});
    test::storeBanks(getAppDataLocal(), "user", {{"U", {"Corvel:u0", "Corvel:u1"}}});
    openList(std::string(kRegistry) + "store-name-user=\"user\"");
    EXPECT_EQ(texts(0), (Texts{"a0", "a1", "a2", "[IMG=is.button#HR:Action]", "u0", "u1"}));
    EXPECT_TRUE(texts(1).empty());
    EXPECT_EQ(list->getChildListId(0, 0), -1);

    struct Case {
        std::int32_t index;
        const char* request;  // empty: nothing sent
    };
    const Case cases[] = {{0, "activate-preset -1 Corvel:a0"},
                          {2, "activate-preset -1 Corvel:a2"},
                          {3, ""},
                          {4, "activate-preset -1 Corvel:u0"},
                          {5, "activate-preset -1 Corvel:u1"},
                          {6, ""},
                          {-1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        activate(99, c.index);
        EXPECT_EQ(wire(), c.request[0] ? test::Lines{c.request} : test::Lines{}) << "the list id is not read";
    }
}

TEST_F(CDynListPresetsTest, AnEmptyUserBankAddsNoSeparator) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"a0"}}});
    test::storeBanks(getAppDataLocal(), "user", {{"U", {}}});
    openList("store-name-user=\"user\"");
    EXPECT_EQ(texts(0), Texts{"a0"});
}

TEST_F(CDynListPresetsTest, ActivatingAnItemSendsTheRequestOfItsBank) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:a0"}}, {"B", {"Corvel:b0", "Corvel:b1"}}});
    openList(std::string(kRegistry) + "is-show-banks=\"1\"");
    struct Case {
        std::int32_t listId;
        std::int32_t index;
        const char* request;  // empty: nothing sent
    };
    const Case cases[] = {{2, 5, "activate-factory-preset 5"},
                          {1, 0, "set-current-program 0"},
                          {1, -1, ""},
                          {3, 0, "activate-preset -1 Corvel:a0"},
                          {4, 1, "activate-preset -1 Corvel:b1"},
                          {4, 2, ""},
                          {5, 0, ""},
                          {0, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.listId) + " " + std::to_string(c.index));
        activate(c.listId, c.index);
        EXPECT_EQ(wire(), c.request[0] ? test::Lines{c.request} : test::Lines{});
    }
    CAttrMap noList;
    noList.setInt("index", 0);
    ASSERT_EQ(list->runEvent("activate-preset", noList), nullptr);
    EXPECT_TRUE(wire().empty()) << "an absent list id names no bank";
}

TEST_F(CDynListPresetsTest, AStoredListIsReloadedAfterASaveOnAnyThread) {
    openList("is-show-banks=\"1\"");
    EXPECT_EQ(texts(0).size(), 2u) << "no item: no banks";
    EXPECT_EQ(counter->count, 0) << "a missing item announces nothing";

    std::thread saver([] { test::storeBanks(getAppDataLocal(), "banks", {{"A", {"a"}}, {"B", {}}}); });
    saver.join();
    EXPECT_EQ(texts(0).size(), 2u) << "the saving thread only posts";
    tick();
    EXPECT_EQ(texts(0), (Texts{"Session Bank", "Factory ROM", "A", "B"}));
    EXPECT_EQ(counter->count, 1);

    test::storeBanks(getAppDataLocal(), "banks", {});
    tick();
    EXPECT_EQ(texts(0).size(), 2u) << "a count of 0 empties the banks";
    EXPECT_EQ(counter->count, 2);

    test::storeBanks(getAppDataGlobal(), "banks", {{"G", {}}});
    tick();
    EXPECT_EQ(texts(0).size(), 2u) << "the global store is not watched";
}

TEST_F(CDynListPresetsTest, GlobalDataIsReadFromTheGlobalStore) {
    test::storeBanks(getAppDataLocal(), "banks", {{"Local", {}}});
    test::storeBanks(getAppDataGlobal(), "banks", {{"Global", {}}});
    openList("is-show-banks=\"1\" is-global-data=\"1\"");
    EXPECT_EQ(texts(0)[2], "Global");
    test::storeBanks(getAppDataGlobal(), "banks", {{"Global2", {}}});
    tick();
    EXPECT_EQ(texts(0)[2], "Global2");
}

TEST_F(CDynListPresetsTest, ADamagedStoredListKeepsTheBanksInMemory) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"a0", "a1"}}, {"B", {"b0"}}});
    openList("is-show-banks=\"1\"");
    ASSERT_EQ(texts(0).size(), 4u);
    const int before = counter->count;

    CByteBuffer whole = test::bankListBytes({{"C", {"c0", "c1"}}, {"D", {"d0"}}});
    struct Case {
        const char* what;
        CByteBuffer bytes;
    };
    CByteBuffer truncated = whole;
    truncated.resize(whole.size() - 5);
    CByteBuffer hugeCount = whole;
    hugeCount.data()[3] = 0x40;
    CByteBuffer negative = whole;
    negative.data()[3] = 0x80;
    const Case cases[] = {{"cut in the second bank", truncated},
                          {"count beyond the bytes", hugeCount},
                          {"negative count", negative}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::storeBankList(getAppDataLocal(), "banks", c.bytes);
        tick();
        EXPECT_EQ(texts(0), (Texts{"Session Bank", "Factory ROM", "A", "B"}));
        EXPECT_EQ(texts(3), (Texts{"a0", "a1"}));
        EXPECT_EQ(counter->count, before) << "nothing changed, nothing announced";
    }
}

TEST_F(CDynListPresetsTest, UnbindingStopsListening) {
    openList(std::string(kRegistry) + "is-show-banks=\"1\"");
    ASSERT_NE(list->getRegistryListenerId(), -1);
    ASSERT_EQ(list->unbindAll(), nullptr);
    EXPECT_EQ(wire(), test::Lines{"unlisten-registry"});
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {}}});
    tick();
    EXPECT_EQ(texts(0).size(), 2u) << "no longer watching the item";
    activate(2, 0);
    EXPECT_TRUE(wire().empty());
}

}  // namespace
}  // namespace qor
