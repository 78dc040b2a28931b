/*
 * Builds small interface trees from markup and checks how a value list turns its children and
 * attributes into items, and how an adapter presents those items as a dynamic list with texts and
 * numbers. A test opens its markup, fetches objects by name and compares the list's full strings
 * and display texts, or the adapter's answers. Change events arrive at one shared observer, so a
 * test that counts them has to observe the object before it makes the change. The last test binds
 * an owner's attribute to either kind of list and checks which errors come back.
 */
#include "UI/CValueList.h"

#include <gtest/gtest.h>

#include "Audio/ParamTestSupport.h"
#include "Core/CApplication.h"
#include "Core/CStringMap.h"
#include "Other/InterfaceClientTestSupport.h"
#include "UI/CDynListValueList.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

using test::Lines;

// Counts the events of a list through "heard".
class CValueListTest : public test::CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        // The markup below uses these tags, and they all get the plain object creator, so the
        // tests need no real text view classes.
        for (const char* tag : {"content", "ui:textview-br", "ui:textview-p", "core:object"})
            test::registerCreator(tag, &CApplication::createPlainObject);
    }
    // Gives null when the named object is not a value list, which the first test checks before it
    // reads any field.
    CValueList* list(const char* path) { return dynamic_cast<CValueList*>(object(path)); }
    void observe(const char* path, const char* event) {
        CObject* made = nullptr;
        // The observer is built on the first call only; later calls add another object or event to
        // the same one, so the counts run together.
        if (!observer) {
            CError* error = test::buildObject(editor, "test:event-observer", "observer", {}, made);
            ASSERT_EQ(error, nullptr) << test::takeMessage(error);
            observer = dynamic_cast<test::CEventObserver*>(made);
        }
        observer->listenObject(path, event, "heard");
    }
    // Reading also clears, so a result covers just the events since the previous call. The
    // observer is null until observe() has run, so that call has to come first.
    std::size_t heard() {
        const std::size_t n = observer->events.size();
        observer->events.clear();
        return n;
    }
    test::CEventObserver* observer = nullptr;
};

TEST_F(CValueListTest, ItemsAreBuiltFromEmptyManualAndGeneratedParts) {
    open(R"(
      <ui:value-list-manual name="capped" add-empty-value="1" max-capacity="2">
        <ui:textview-p content="I1"/><ui:textview-p content="I2"/><ui:textview-p content="I3"/>
        <ui:textview-p content="I4"/><ui:textview-p content="I5"/>
      </ui:value-list-manual>
      <ui:value-list-manual name="joined"><content value="A"/><ui:textview-br/><content value="B"/></ui:value-list-manual>
      <ui:value-list-manual name="closed"><content value="A"/><ui:textview-p content="P"/></ui:value-list-manual>
      <ui:value-list-manual name="opened"><ui:textview-p content="P"/><content value="D"/></ui:value-list-manual>
      <ui:value-list-manual name="fixed" is-add-manual-items="1"><content value="M"/></ui:value-list-manual>
      <ui:value-list-manual name="cut" separator-char="|">
        <ui:textview-p content="Low|10"/><ui:textview-p content="plain"/>
      </ui:value-list-manual>)");
    struct Case {
        const char* list;
        Lines texts;
    };
    // In "capped" the empty value "---" does not use up capacity: a maximum of 2 still lets I1 and
    // I2 through. Loose content gathers into one item, with a break kept as [BR], until a
    // paragraph closes it: A then P gives "AP", while P then D gives two items because the
    // paragraph has already ended.
    const Case cases[] = {{"capped", {"---", "I1", "I2"}},  {"joined", {"A[BR]B"}},
                          {"closed", {"AP"}},               {"opened", {"P", "D"}},
                          {"fixed", {"M"}},                 {"cut", {"Low", "plain"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        ASSERT_NE(list(c.list), nullptr);
        EXPECT_EQ(test::textsOf(list(c.list)->texts), c.texts);
    }
    EXPECT_EQ(test::textsOf(list("cut")->items), (Lines{"Low|10", "plain"})) << "full strings keep their tails";
    EXPECT_EQ(list("fixed")->fixedCount, 1);
}

TEST_F(CValueListTest, OnlyRealChangesAreAnnounced) {
    open(R"(<ui:value-list-manual name="l" separator-char="|"><content value="x|1"/></ui:value-list-manual>)");
    observe("l", "values-changed");
    CValueList* l = list("l");
    // Rebuilding from unchanged children gives the same items, so no event may follow.
    EXPECT_EQ(l->runEvent("update-values"), nullptr);
    EXPECT_EQ(l->setAttribute("max-capacity", "0", true), nullptr);
    EXPECT_EQ(heard(), 0u) << "same sources, same capacity";
    CStringList items;
    items.appendCString("a|b");
    EXPECT_EQ(l->setItems(items), nullptr);
    EXPECT_EQ(heard(), 1u);
    EXPECT_EQ(test::textsOf(l->texts), (Lines{"a|b"})) << "set items are not cut";
    // The rebuild drops the items set by hand and reads the children again, so "x|1" returns and
    // is cut to "x". This is a real change and is announced once.
    EXPECT_EQ(l->runEvent("update-values"), nullptr);
    EXPECT_EQ(heard(), 1u);
    EXPECT_EQ(test::textsOf(l->texts), (Lines{"x"}));
}

TEST_F(CValueListTest, TheAdapterTakesValuesFromTheLastSeparator) {
    open(R"(
      <ui:value-list-manual name="bands" separator-char="|">
        <ui:textview-p content="Low|10"/><ui:textview-p content="Mid|20"/><ui:textview-p content="High"/>
        <ui:textview-p content="A|B|7"/><ui:textview-p content="x|"/><ui:textview-p content="Dup|20"/>
      </ui:value-list-manual>
      <ui:dynlist-value-list name="dyn" value-list="bands"/>)");
    auto* dyn = dynamic_cast<CDynListValueList*>(object("dyn"));
    ASSERT_NE(dyn, nullptr);
    // A missing or empty tail falls back to the item's index: "High" gives 2 and "x|" gives 4.
    // "A|B|7" splits at its last separator only, so the text keeps the first one.
    const std::pair<const char*, std::int32_t> want[] = {{"Low", 10}, {"Mid", 20}, {"High", 2},
                                                         {"A|B", 7},  {"x", 4},    {"Dup", 20}};
    for (std::int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(test::str(dyn->getItemText(0, i, false)), want[i].first);
        EXPECT_EQ(dyn->getItemValue(0, i), want[i].second);
    }
    // Six items use indexes 0 to 5, so 6 is the first one out of range and yields an empty text.
    EXPECT_EQ(test::str(dyn->getItemText(0, 6, false)), "");
    EXPECT_EQ(dyn->findItemByValue(0, 20), 1) << "the lower index of equal values";
    EXPECT_EQ(dyn->findItemByValue(0, 99), -1);
    // The adapter is flat: the root, -1, leads to list 0, and items of list 0 lead to no further
    // list.
    EXPECT_EQ(dyn->getChildListId(-1, 3), 0);
    EXPECT_EQ(dyn->getChildListId(0, 3), -1);
    EXPECT_FALSE(dyn->isItemUnavailable(0, 1));

    // A new list: the adapter forgets its values and tells its readers.
    observe("dyn", "dynamic-list-updated");
    CStringList items;
    items.appendCString("Only|5");
    ASSERT_EQ(dynamic_cast<CValueList*>(object("bands"))->setItems(items), nullptr);
    EXPECT_EQ(heard(), 1u);
    // The cache is checked before the next read, because getItemValue may fill it again. The 5
    // then shows that values come from the new items.
    EXPECT_TRUE(dyn->itemCache.isEmpty());
    EXPECT_EQ(dyn->getItemValue(0, 0), 5);
}

TEST_F(CValueListTest, BindDynListTakesEitherKindOfList) {
    open(R"(
      <ui:value-list-manual name="list"><content value="a"/></ui:value-list-manual>
      <ui:dynlist-value-list name="dyn" value-list="list"/>
      <core:object name="owner" to-dyn="dyn" to-list="list" to-nothing="nowhere"/>)");
    CObject* host = object("owner");
    struct Case {
        const char* attr;
        bool required;
        bool resolves;
        const char* fails;  // a part of the message, or null
    };
    // A value list needs the owner's adapter template; there is no default.
    const Case cases[] = {{"to-dyn", true, true, nullptr},
                          {"to-list", false, false, "Run-time template '' does not exist."},
                          {"to-nothing", false, false, nullptr},
                          {"to-nothing", true, false, "refers to invalid dynamic/value list 'nowhere'"}};
    // The host sets no adapter template, so "to-list" fails even though it is optional. An unknown
    // name is an error only when the link is required.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        CTarget<CDynListObject*> link;
        CError* error = CDynListValueList::bindDynList(host, link, c.attr, "list-update", c.required);
        const std::string message = test::takeMessage(error);
        EXPECT_EQ(!message.empty(), c.fails != nullptr) << message;
        if (c.fails) {
            EXPECT_NE(message.find(c.fails), std::string::npos) << message;
        }
        EXPECT_EQ(link.find() != nullptr, c.resolves);
        // Neither success nor failure may leave an adapter child behind on the host.
        EXPECT_EQ(host->findChild("dynlist-value-list"), nullptr);
        link.unbind();
    }
}

}  // namespace
}  // namespace qor
