#include "UI/Controls/CSelectorGroupMinimal.h"

#include <string>

#include <gtest/gtest.h>

#include "UI/CControlArray.h"
#include "UI/CParamGroupSelector.h"
#include "UI/Controls/SelectorTestSupport.h"

namespace qor {
namespace {

using test::Lines;

// A value selector that writes down each "popup-result" as
// "index object-value-string is-internal".
class CRecordingArray : public CControlArray {
public:
    static CObject* create() { return new CRecordingArray; }
    CError* onPopupResult(CAttrMap& args) override {
        // The default -9 is neither a list position nor the usual -1, so an event without an index
        // stands out in the recorded line. A missing "is-internal" is written as 0, the same as an
        // explicit 0.
        results.push_back(std::to_string(args.getInt("index", -9)) + " " + test::str(args.getString("object-value-string")) +
                          " " + std::to_string(args.getInt("is-internal", 0)));
        return nullptr;
    }
    // Swapping with an empty list also clears the record, so each check sees only what arrived
    // since the previous take().
    Lines take() {
        Lines out;
        out.swap(results);
        return out;
    }
    Lines results;
};

class CSelectorGroupMinimalTest : public test::CSelectorFixture {
protected:
    void SetUp() override {
        CSelectorFixture::SetUp();
        test::registerCreator("ui:selector-group-minimal2", &CSelectorGroupMinimal::create,
                              &CSelectorGroupMinimal::initHandlerTable);
        // The recorder needs no handler table of its own: the base class's table serves, because
        // onPopupResult() is a virtual override.
        test::registerCreator("test:value-array", &CRecordingArray::create, &CControlArray::initHandlerTable);
    }

    // Lists "win.channels" (L, R) and "win.groups" (;1, ;3, ;4), the group
    // selector "win.pgs" at group 2, the value selector "win.values", then `body`.
    void openGroups(const std::string& body) {
        // The body goes last because the selectors in it refer by path to the lists, "win.pgs" and
        // "win.values", which therefore stand ahead of them in the markup.
        openButtons(R"(<ui:value-list-manual name="channels">)" + test::manualItems({"L", "R"}) +
                    R"(</ui:value-list-manual><ui:value-list-manual name="groups">)" +
                    test::manualItems({"Low;1", "Mid;3", "High;4"}) + R"(</ui:value-list-manual>
                    <ui:param-group-selector name="pgs" interface-client="client" group-index="2"/>
                    <test:value-array name="values" object-tag="none"/>)" + body);
        values = dynamic_cast<CRecordingArray*>(object("win.values"));
        groups = dynamic_cast<CParamGroupSelector*>(object("win.pgs"));
        ASSERT_NE(values, nullptr);
        ASSERT_NE(groups, nullptr);
    }
    static std::string selectorXml(const char* name, const char* hint, const char* extra = "") {
        return std::string(R"(<ui:selector-group-minimal2 name=")") + name + R"(" hint=")" + hint +
               R"(" audio-channel-list="win.channels" audio-group-list="win.groups" group-selector="win.pgs" )" +
               R"(value-selector="win.values" )" + extra + "/>";
    }
    void pick(const char* path, const char* item, bool internal) {
        CAttrMap args;
        args.setString("object-value-string", item);
        // The flag is left out altogether for a user's pick, so the two kinds of result differ by
        // its presence.
        if (internal) args.setInt("is-internal", 1);
        CError* error = object(path)->runEvent("popup-result", args);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }

    CRecordingArray* values = nullptr;
    CParamGroupSelector* groups = nullptr;
};

TEST_F(CSelectorGroupMinimalTest, GroupsTravelBothWaysAndEchoesChangeNothing) {
    openGroups(selectorXml("sel", "Channels: %s"));
    EXPECT_EQ(values->take(), Lines{"1 ;3 1"}) << "group 2 is the item ending in ;3, and the echo counts from 1";

    ASSERT_EQ(object("win.sel")->runEvent("update"), nullptr);
    EXPECT_TRUE(values->take().empty()) << "nothing changed, nothing sent";

    // A user's pick goes to both partners: the value selector gets position 2 with the part from
    // the semicolon on, and the group selector gets 4 - 1 = 3.
    pick("win.sel", "High;4", false);
    EXPECT_EQ(values->take(), Lines{"2 ;4 1"});
    EXPECT_EQ(groups->getSelectedGroup(), 3);
    pick("win.sel", ";4", true);
    EXPECT_TRUE(values->take().empty()) << "the echo of what was just sent";
    EXPECT_EQ(groups->getSelectedGroup(), 3);

    // The item differs from the current ";4", so unlike the echo before it this internal result is
    // passed on, and the group selector stays at 3.
    pick("win.sel", "Low;1", true);
    EXPECT_EQ(values->take(), Lines{"0 ;1 1"});
    EXPECT_EQ(groups->getSelectedGroup(), 3) << "an internal result never writes the group selector";

    // Group 6 becomes ";7", which none of the items ends in. The string still carries the real
    // group while the position falls back to 0.
    ASSERT_EQ(groups->setSelectedGroup(6), nullptr);
    EXPECT_EQ(values->take(), Lines{"0 ;7 1"}) << "a group no item names shows position 0";
}

TEST_F(CSelectorGroupMinimalTest, TheHintNamesTheChannels) {
    openGroups(selectorXml("a", "Channels: %s") + selectorXml("b", "%s|%s") + selectorXml("c", "Plain"));
    EXPECT_EQ(test::str(object("win.a")->getAttrString("hint")), "Channels: L, R");
    EXPECT_EQ(test::str(object("win.b")->getAttrString("hint")), "L, R|L, R");
    EXPECT_EQ(test::str(object("win.c")->getAttrString("hint")), "Plain");
    // The first name contains the placeholder itself. With the hint "%s|%s", a replacement that
    // searched its own output would expand the "%s" inside "L%s" again.
    setTitles({"L%s", "{R}"}, "win.channels");
    EXPECT_EQ(test::str(object("win.b")->getAttrString("hint")), "L%s, {R}|L%s, {R}") << "inserted names are not searched";
    // An empty list is not the same as an absent one: here the placeholder becomes "N/A", while a
    // selector whose list does not exist keeps its "%s".
    setTitles({}, "win.channels");
    EXPECT_EQ(test::str(object("win.a")->getAttrString("hint")), "Channels: N/A");
}

TEST_F(CSelectorGroupMinimalTest, MissingPartnersAreReportedOrSkipped) {
    openGroups("");
    const struct {
        const char* name;
        const char* channels;
        const char* groups;
        const char* groupSelector;
        const char* valueSelector;
        const char* error;  // "" when building succeeds
    } cases[] = {
        {"no value selector", "win.channels", "win.groups", "win.pgs", "", "cannot be empty"},
        {"a missing value selector", "win.channels", "win.groups", "win.pgs", "win.nothing", "non-existent object"},
        {"a value selector of another class", "win.channels", "win.groups", "win.pgs", "win.channels", "incompatible type"},
        {"no group selector", "win.channels", "win.groups", "win.nothing", "win.values", ""},
        {"no lists", "win.nothing", "win.nothing", "win.pgs", "win.values", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops whatever earlier cases caused to be recorded, so the checks below see only this
        // case's results.
        values->take();
        CObject* made = nullptr;
        CError* error = test::buildObject(object("win"), "ui:selector-group-minimal2", "x",
                                          {{"hint", "%s"},
                                           {"audio-channel-list", c.channels},
                                           {"audio-group-list", c.groups},
                                           {"group-selector", c.groupSelector},
                                           {"value-selector", c.valueSelector}},
                                          made);
        // An empty expected text means that building must succeed; otherwise the message only has
        // to contain the given fragment.
        if (*c.error) {
            ASSERT_NE(error, nullptr);
            EXPECT_NE(test::takeMessage(error).find(c.error), std::string::npos);
            continue;
        }
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        if (std::string(c.groupSelector) == "win.nothing") {
            EXPECT_TRUE(values->take().empty()) << "no present group to show";
            // pick() looks its target up by path, so the new object's full name is passed. The
            // group list is present in this case, which is why "Mid;3" is found at position 1.
            pick(test::str(made->getFullName()).c_str(), "Mid;3", false);
            EXPECT_EQ(values->take(), Lines{"1 ;3 1"}) << "a pick is still shown";
        } else {
            // The group still comes from "win.pgs", at 2 and so sent as ";3". Only the position is
            // lost with the list, 0 instead of the 1 that "Mid;3" would have.
            EXPECT_EQ(values->take(), Lines{"0 ;3 1"}) << "without a group list every group is at position 0";
            EXPECT_EQ(test::str(made->getAttrString("hint")), "%s") << "without channels the hint is left alone";
        }
    }
}

}  // namespace
}  // namespace qor
