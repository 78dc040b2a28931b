#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Core/CObject.h"
#include "Core/CObjectTestSupport.h"

namespace qor {
namespace {

using test::addTest;
using test::journal;
using test::str;
using test::takeLines;
using test::takeMessage;

// root(title=Root) ─ plugin(title=Gain, caption=Old) ─ knob(value=3)
//                                                    ├ modMain(gain=3)
//                                                    └ t
class CObjectAttrTest : public ::testing::Test {
protected:
    void SetUp() override {
        journal().clear();
        root = test::makePlainRoot(false);
        plugin = addTest(root, "plugin");
        knob = addTest(plugin, "knob");
        modMain = addTest(plugin, "modMain");
        t = addTest(plugin, "t");
        ASSERT_EQ(root->setAttribute("title", "Root", true), nullptr);
        ASSERT_EQ(plugin->setAttribute("title", "Gain", true), nullptr);
        ASSERT_EQ(plugin->setAttribute("caption", "Old", true), nullptr);
        ASSERT_EQ(modMain->setAttribute("gain", "3", true), nullptr);
        ASSERT_EQ(knob->setAttribute("value", "3", true), nullptr);
        journal().clear();
    }
    void TearDown() override { root->release(); }

    CObject* root = nullptr;
    test::CTestObject* plugin = nullptr;
    test::CTestObject* knob = nullptr;
    test::CTestObject* modMain = nullptr;
    test::CTestObject* t = nullptr;
};

TEST_F(CObjectAttrTest, BraceReferencesResolveAlongTheirForms) {
    ASSERT_EQ(knob->setAttribute("bx", "x", true), nullptr);
    ASSERT_EQ(knob->setAttribute("ax", "Z", true), nullptr);
    const struct {
        test::CTestObject* object;
        const char* name;
        const char* text;
        const char* stored;
    } cases[] = {
        {t, "caption", "{title}", "Gain"},
        {t, "caption", "{@title?none}", "none"},
        {t, "label", "{}", ""},        // neither t nor an ancestor has a label
        {t, "caption", "{}", "Old"},   // the nearest ancestor's caption
        {t, "caption", "{a?x}y", "xy"},
        {t, "caption", "{a}y", "y"},
        {t, "caption", "{title", "{title"},  // no "}" after the last "{"
        {t, "caption", "a}{b", "a}{b"},
        {t, "caption", "{title}{", "{title}{"},  // the last "{" ends the text
        {t, "caption", "<{title}|{@title?-}>", "<Gain|->"},
        {t, "caption", "{/plugin.modMain gain}", "3"},
        {t, "caption", "{/^ title}", "Gain"},
        {t, "title", "{/plugin.modMain}", "Gain"},  // the attribute being set, from modMain up
        {t, "caption", "{/plugin.modMain title}", "Gain"},
        {t, "caption", "{@/plugin.modMain title?no}", "no"},
        {t, "caption", "{@/plugin.modMain gain?no}", "3"},
        {t, "caption", "{/nothing gain?d}", "d"},
        {t, "caption", "{/shared::x gain?d}", "d"},  // no shared root
        {knob, "caption", "{a{bx}}", "Z"},        // innermost first
        {knob, "caption", "{q?{bx}}", "x"},       // a default holding a reference
        {knob, "caption", "{{bx}?b}", "b"},       // reference made of the inner result, absent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " := " + c.text);
        CError* error = c.object->setAttribute(c.name, c.text, true);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        EXPECT_EQ(str(c.object->getAttrString(c.name)), c.stored);
        c.object->attributes().erase(c.name);
    }
}

TEST_F(CObjectAttrTest, EmptyReferenceSeesTheValueBeforeTheSet) {
    ASSERT_EQ(t->setAttribute("caption", "Mine", true), nullptr);
    ASSERT_EQ(t->setAttribute("caption", "[{}]", true), nullptr);
    EXPECT_EQ(str(t->getAttrString("caption")), "[Mine]");
    ASSERT_EQ(t->setAttribute("caption", "{caption}!", true), nullptr);
    EXPECT_EQ(str(t->getAttrString("caption")), "[Mine]!");
}

TEST_F(CObjectAttrTest, ExpandedTextsAreTypedLikeAnyText) {
    ASSERT_EQ(t->setAttribute("n", "{/plugin.modMain gain}", true), nullptr);
    EXPECT_EQ(t->attributes().find("n")->getType(), CAttrValue::kInt);
    EXPECT_EQ(t->getAttrInt("n"), 3);

    CAttrValue looksLikeNumber;
    looksLikeNumber.setString("12");
    ASSERT_EQ(t->applyAttrValue("s", looksLikeNumber, true), nullptr);
    EXPECT_EQ(t->attributes().find("s")->getType(), CAttrValue::kString);

    CAttrValue reference;
    reference.setString("{@s}");
    ASSERT_EQ(t->applyAttrValue("r", reference, true), nullptr);
    EXPECT_EQ(t->attributes().find("r")->getType(), CAttrValue::kInt);
    EXPECT_EQ(t->getAttrInt("r"), 12);
}

TEST_F(CObjectAttrTest, LiteralTextsAreTypedButNeverExpanded) {
    ASSERT_EQ(t->setAttribute("gain", "{*knob value}", true), nullptr);
    journal().clear();
    ASSERT_EQ(knob->setAttrText("value", "{title} {*modMain gain}", true), nullptr);
    EXPECT_EQ(str(knob->getAttrString("value")), "{title} {*modMain gain}");
    EXPECT_EQ(str(t->getAttrString("gain")), "{title} {*modMain gain}") << "a bound target gets it literally too";
    EXPECT_FALSE(modMain->hasAttrTarget(knob));
    EXPECT_EQ(journal(), (std::vector<std::string>{"knob.value={title} {*modMain gain}", "t.gain={title} {*modMain gain}"}));

    ASSERT_EQ(knob->setAttrText("value", "12", true), nullptr);
    EXPECT_EQ(knob->attributes().find("value")->getType(), CAttrValue::kInt);
    // The mark goes with the next store: a plain set expands again.
    ASSERT_EQ(knob->setAttribute("value", "{title}", true), nullptr);
    EXPECT_EQ(str(knob->getAttrString("value")), "Gain");

    // A literal value in an attribute set stays literal when applied.
    CAttrMap set;
    set.findOrInsert("caption").setLiteralFromString("{title}");
    ASSERT_EQ(t->applyStoredAttrs(set, true), nullptr);
    EXPECT_EQ(str(t->getAttrString("caption")), "{title}");
}

TEST_F(CObjectAttrTest, HandlersWaitUntilRunAndRunLastInFirstOut) {
    for (const char* name : {"a", "b", "c"}) ASSERT_EQ(t->setAttribute(name, "1", false), nullptr);
    ASSERT_EQ(t->setAttribute("a", "2", false), nullptr);  // queued already: not twice
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(t->attributes().find("a")->flags & CAttrValue::kQueued);

    ASSERT_EQ(t->initContent(), nullptr);
    EXPECT_EQ(journal(), (std::vector<std::string>{"t.c=1", "t.b=1", "t.a=2"}));
    EXPECT_FALSE(t->attributes().find("a")->flags & CAttrValue::kQueued);
    EXPECT_EQ(t->getState(), CObject::kInContent);

    journal().clear();
    ASSERT_EQ(t->runDeferredAttrHandlers(), nullptr);
    EXPECT_TRUE(journal().empty());
}

TEST_F(CObjectAttrTest, AttributesWithoutHandlerAreNeverQueued) {
    ASSERT_EQ(t->setAttribute("other", "1", false), nullptr);
    const CAttrValue* value = t->attributes().find("other");
    EXPECT_FALSE(value->flags & CAttrValue::kQueued);
    EXPECT_TRUE(value->flags & CAttrValue::kHandlerCached);
}

TEST_F(CObjectAttrTest, HandlerNowRunsAtOnceAndReturnsItsErrorWithLocations) {
    ASSERT_EQ(t->setAttribute("gain", "4", true), nullptr);
    EXPECT_EQ(journal(), std::vector<std::string>{"t.gain=4"});

    ASSERT_EQ(t->setAttribute("fail-on", "gain", true), nullptr);
    const auto lines = takeLines(t->setAttribute("gain", "5", true));
    ASSERT_EQ(lines.size(), 5u);  // message, handler, thunk, handler call, setter
    EXPECT_EQ(lines[0], "Handler of 'gain' failed.");
    EXPECT_NE(lines[4].find("CObject.cpp( "), std::string::npos);
    EXPECT_NE(lines[4].find(" ) // plugin.t"), std::string::npos);
    EXPECT_EQ(t->getAttrInt("gain"), 5);  // the value stays stored
}

TEST_F(CObjectAttrTest, FailingDeferredHandlerLeavesNoValueMarkedQueued) {
    ASSERT_EQ(t->setAttribute("fail-on", "b", true), nullptr);
    for (const char* name : {"a", "b", "c"}) ASSERT_EQ(t->setAttribute(name, "1", false), nullptr);

    EXPECT_EQ(takeMessage(t->runDeferredAttrHandlers()), "Handler of 'b' failed.");
    EXPECT_EQ(journal(), (std::vector<std::string>{"t.c=1", "t.b=1"}));
    for (const char* name : {"a", "b", "c"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(t->attributes().find(name)->flags & CAttrValue::kQueued);
    }

    // The dropped value queues again on its next change, and runs.
    journal().clear();
    ASSERT_EQ(t->setAttribute("fail-on", "", true), nullptr);
    ASSERT_EQ(t->setAttribute("a", "2", false), nullptr);
    ASSERT_EQ(t->runDeferredAttrHandlers(), nullptr);
    EXPECT_EQ(journal(), std::vector<std::string>{"t.a=2"});
}

TEST_F(CObjectAttrTest, ReadOnlyObjectIgnoresEverySetter) {
    t->setReadOnly(true);
    EXPECT_EQ(t->setAttribute("caption", "x", true), nullptr);
    EXPECT_EQ(t->setAttrInt("value", 1, true), nullptr);
    EXPECT_EQ(t->setAttrDouble("gain", 1.5, true), nullptr);
    EXPECT_EQ(t->setAttrPointer("p", t, true), nullptr);
    CAttrValue v;
    v.setInt(4);
    EXPECT_EQ(t->applyAttrValue("a", v, true), nullptr);
    EXPECT_FALSE(t->hasAttr("caption"));
    EXPECT_FALSE(t->hasAttr("value"));
    EXPECT_FALSE(t->hasAttr("p"));
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(t->setAttribute("", "x", true), nullptr);
}

TEST_F(CObjectAttrTest, TypedSettersStoreTheTypeAndRunTheHandler) {
    ASSERT_EQ(t->setAttrDouble("gain", 2.5, true), nullptr);
    EXPECT_EQ(str(t->getAttrString("gain")), "2.5000");
    ASSERT_EQ(t->setAttrInt("value", -7, false), nullptr);
    EXPECT_EQ(journal(), std::vector<std::string>{"t.gain=2.5000"});
    ASSERT_EQ(t->runDeferredAttrHandlers(), nullptr);
    EXPECT_EQ(journal().back(), "t.value=-7");
    ASSERT_EQ(t->setAttrPointer("ptr", knob, true), nullptr);
    EXPECT_EQ(t->getAttrPointer("ptr"), knob);
    EXPECT_EQ(t->getAttrInt("ptr"), 0);

    ASSERT_EQ(t->setAttribute("fail-on", "value", true), nullptr);
    const auto lines = takeLines(t->setAttrInt("value", 1, true));
    ASSERT_EQ(lines.size(), 6u);  // + the worker's and the typed setter's lines
    EXPECT_NE(lines[5].find(" ) // plugin.t"), std::string::npos);
}

TEST_F(CObjectAttrTest, LiveReferenceBindsAndCarriesLaterChanges) {
    ASSERT_EQ(t->setAttribute("level", "{*knob value}", true), nullptr);
    EXPECT_EQ(t->attributes().find("level")->getType(), CAttrValue::kInt);
    EXPECT_EQ(t->getAttrInt("level"), 3);
    EXPECT_TRUE(knob->hasAttrTarget(t));
    EXPECT_TRUE(t->hasAttrSource(knob));

    ASSERT_EQ(knob->setAttrInt("value", 5, true), nullptr);
    EXPECT_EQ(t->getAttrInt("level"), 5);
    ASSERT_EQ(knob->setAttribute("value", "big", true), nullptr);
    EXPECT_EQ(str(t->getAttrString("level")), "big");
    ASSERT_EQ(knob->setAttrDouble("value", 0.25, true), nullptr);
    EXPECT_EQ(t->attributes().find("level")->getType(), CAttrValue::kDouble);
    // Other attributes of the source do not travel.
    ASSERT_EQ(knob->setAttribute("other", "x", true), nullptr);
    EXPECT_FALSE(t->hasAttr("other"));
}

TEST_F(CObjectAttrTest, BoundTargetRunsItsHandlerAtOnce) {
    ASSERT_EQ(t->setAttribute("gain", "{*knob value}", false), nullptr);
    EXPECT_TRUE(journal().empty());  // loading: the target's own handler waits
    ASSERT_EQ(knob->setAttribute("value", "9", false), nullptr);
    // The source's handler waits, the target's runs now (it was queued too).
    EXPECT_EQ(journal(), std::vector<std::string>{"t.gain=9"});
}

TEST_F(CObjectAttrTest, LiveReferenceFormsThatBindNothing) {
    test::CTestObject* locked = addTest(plugin, "locked");
    ASSERT_EQ(locked->setAttribute("value", "1", true), nullptr);
    locked->setReadOnly(true);
    const struct {
        const char* text;
        const char* stored;
        bool bindsKnob;
    } cases[] = {
        {"{*knob scheme}", "", true},        // binds, but gives no text
        {"{*knob}", "", false},              // one word only
        {"{*nothing value?d}", "", false},   // the default is not used
        {"{*/plugin.t value}", "", false},   // itself
        {"{*locked value}", "", false},      // read-only source
        {"{*/plugin.knob value extra}", "3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(t->unbindAll(), nullptr);
        ASSERT_EQ(t->setAttribute("level", c.text, true), nullptr);
        EXPECT_EQ(str(t->getAttrString("level")), c.stored);
        EXPECT_EQ(knob->hasAttrTarget(t), c.bindsKnob);
        EXPECT_FALSE(locked->hasAttrTarget(t));
        EXPECT_FALSE(t->hasAttrTarget(t));
    }
}

TEST_F(CObjectAttrTest, LiveReferenceNameIsSoughtUpTheAncestors) {
    test::CTestObject* deep = addTest(addTest(t, "group"), "deep");
    ASSERT_EQ(deep->setAttribute("level", "{*knob value}", true), nullptr);
    EXPECT_EQ(deep->getAttrInt("level"), 3);
    EXPECT_TRUE(knob->hasAttrTarget(deep));
}

TEST_F(CObjectAttrTest, BindingThatWouldCloseACycleIsRefused) {
    test::CTestObject* a = addTest(plugin, "ca");
    test::CTestObject* b = addTest(plugin, "cb");
    test::CTestObject* c = addTest(plugin, "cc");
    ASSERT_EQ(a->setAttribute("x", "{*cb y}", true), nullptr);  // a.x follows b.y
    ASSERT_EQ(b->setAttribute("y", "{*cc z}", true), nullptr);  // b.y follows c.z

    const auto lines = takeLines(c->setAttribute("z", "{*ca x}", true));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Binding attribute 'z' to 'x' of 'plugin.ca' would close a cycle at plugin.cc.");
    EXPECT_FALSE(a->hasAttrTarget(c));
    EXPECT_FALSE(c->hasAttr("z"));

    const auto direct = takeLines(b->setAttribute("w", "{*ca x}", true));  // b.w <- a.x: no loop
    EXPECT_TRUE(direct.empty());
    EXPECT_EQ(takeMessage(c->setAttribute("q", "{*cc z}", true)), "");  // itself: nothing bound

    // Following another attribute of the same objects closes no loop.
    ASSERT_EQ(c->setAttribute("v", "{*ca other}", true), nullptr);
    EXPECT_TRUE(a->hasAttrTarget(c));

    // The chain still carries values, once.
    ASSERT_EQ(c->setAttribute("z", "7", true), nullptr);
    EXPECT_EQ(b->getAttrInt("y"), 7);
    EXPECT_EQ(a->getAttrInt("x"), 7);
    EXPECT_EQ(b->getAttrInt("w"), 7);
}

TEST_F(CObjectAttrTest, TargetErrorReachesTheSourceSetter) {
    ASSERT_EQ(t->setAttribute("gain", "{*knob value}", true), nullptr);
    ASSERT_EQ(t->setAttribute("fail-on", "gain", true), nullptr);
    const auto lines = takeLines(knob->setAttrInt("value", 8, true));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Handler of 'gain' failed.");
    bool sawSource = false;
    for (const auto& line : lines) sawSource |= line.find(" ) // plugin.knob") != std::string::npos;
    EXPECT_TRUE(sawSource);
    EXPECT_EQ(knob->getAttrInt("value"), 8);
}

TEST_F(CObjectAttrTest, SwitchReadAsANumberIsOneOrZero) {
    ASSERT_EQ(t->setAttribute("level", "{*knob value}", true), nullptr);
    const struct {
        const char* text;
        double number;
    } cases[] = {{"true", 1.0}, {"false", 0.0}, {"true", 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(knob->setAttribute("value", c.text, true), nullptr);
        EXPECT_EQ(knob->getAttrDouble("value"), c.number);
        EXPECT_EQ(t->getAttrDouble("level"), c.number) << "a bound target reads the switch the same way";
        EXPECT_EQ(t->getAttrInt("level"), static_cast<int>(c.number));
    }
}

// Each object of a binding chain passes the change on from inside its own
// set; a chain longer than the bound must end with an error record instead
// of running out of stack (50,000 objects did, with QOR_LONG_TESTS).
TEST_F(CObjectAttrTest, LongBindingChainStopsWithAnError) {
    const int kChain = std::getenv("QOR_LONG_TESTS") ? 50000 : 5000;
    std::vector<test::CTestObject*> chain{addTest(plugin, "n")};
    for (int i = 1; i < kChain; ++i) {
        chain.push_back(addTest(plugin, "n"));
        const std::string reference = "{*/" + str(chain[i - 1]->getFullName()) + " v}";
        ASSERT_EQ(chain[i]->setAttribute("v", reference.c_str(), true), nullptr) << i;
    }
    const auto lines = takeLines(chain[0]->setAttrInt("v", 7, true));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Bindings pass the change of attribute 'v' on through more than ", 0), 0u) << lines[0];
    EXPECT_EQ(chain[1]->getAttrInt("v"), 7);
    EXPECT_EQ(chain[1000]->getAttrInt("v"), 7);
    EXPECT_EQ(chain[kChain - 1]->getAttrInt("v"), 0) << "the change stops at the bound";

    // A chain within the bound carries the value to its end.
    ASSERT_EQ(chain[kChain - 1001]->setAttrInt("v", 9, true), nullptr);
    EXPECT_EQ(chain[kChain - 1]->getAttrInt("v"), 9);
}

TEST_F(CObjectAttrTest, TextThatKeepsMakingReferencesIsRefused) {
    // "{v}{" is stored as it is (its last "{" ends the text); inserting it
    // before "}}" forms a reference to the old value "}", which brings the
    // text back to where it started.
    ASSERT_EQ(t->setAttribute("v", "{v}{", true), nullptr);
    ASSERT_EQ(t->setAttribute("w", "}", true), nullptr);
    const std::string message = takeMessage(t->setAttribute("w", "{v}}}", true));
    EXPECT_EQ(message, "References in the text of attribute 'w' do not come to an end at plugin.t.");
    EXPECT_EQ(str(t->getAttrString("w")), "}");

    // Doubling texts stop at the length bound.
    ASSERT_EQ(t->setAttribute("d", "x", true), nullptr);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(t->setAttribute("d", "{d}{d}", true), nullptr);
    EXPECT_EQ(t->getAttrString("d").length(), 1 << 20);
    EXPECT_NE(takeMessage(t->setAttribute("e", "{d}{d}{d}", true)), "");

    // Within both bounds, many references in a long text still cost a scan
    // of the whole text each: that work is bounded too.
    ASSERT_EQ(t->setAttribute("g", "", true), nullptr);
    std::string crowded(200000, 'x');
    for (int i = 0; i < 200; ++i) crowded += "{g}";
    EXPECT_EQ(takeMessage(t->setAttribute("f", crowded.c_str(), true)),
              "References in the text of attribute 'f' do not come to an end at plugin.t.");
}

TEST_F(CObjectAttrTest, StoredAttributesApplyInNameOrderWithHandlersWaiting) {
    CAttrMap stored;
    stored.setText("c", "1");
    stored.setText("a", "{@c}");
    stored.setText("b", "2");
    t->setStoredAttrs(&stored);
    ASSERT_EQ(t->init(), nullptr);
    EXPECT_EQ(t->getState(), CObject::kInitDone);
    EXPECT_TRUE(journal().empty());
    // "a" is applied first, before "c" exists.
    EXPECT_EQ(str(t->getAttrString("a")), "");
    ASSERT_EQ(t->initContent(), nullptr);
    EXPECT_EQ(journal(), (std::vector<std::string>{"t.c=1", "t.b=2", "t.a="}));
    t->setStoredAttrs(nullptr);
}

}  // namespace
}  // namespace qor
