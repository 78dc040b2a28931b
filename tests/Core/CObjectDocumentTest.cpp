#include "Core/CObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "Core/CObjectTestSupport.h"
#include "Core/CStoredNodeData.h"
#include "Core/CStoredStringTable.h"
#include "Core/DocumentTestSupport.h"
#include "Core/ServicesTestSupport.h"

namespace qor {
namespace {

using test::addTest;
using test::compileFixture;
using test::DocBytes;
using test::embedDocument;
using test::journal;
using test::str;
using test::takeLines;
using test::takeMessage;

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Notes its three initialisation steps in the journal, after the base's.
class CStepObject : public test::CTestObject {
public:
    static CObject* create() { return new CStepObject; }
    CError* init() override { return step(CTestObject::init(), "init:"); }
    CError* initContent() override { return step(CTestObject::initContent(), "content:"); }
    CError* initChilds() override { return step(CTestObject::initChilds(), "childs:"); }

private:
    CError* step(CError* error, const char* what) {
        if (!error) test::note(what + str(getShortName()));
        return error;
    }
};

void registerStepObject() {
    static std::once_flag once;
    std::call_once(once, [] {
        test::registerTestCreators();
        CHandlerTable* table = CHandlerTable::create();
        test::CTestObject::initHandlerTable(table);
        CError* error = CObject::registerCreator("test:doc-steps", &CStepObject::create, table);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    });
}

// A shared root (so loaded objects stay writable) and an instance root.
class CObjectDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerStepObject();
        shared = std::make_unique<test::CSharedRootScope>();
        root = test::makePlainRoot(false);
        journal().clear();
    }
    void TearDown() override {
        root->release();
        shared.reset();
        journal().clear();
    }

    // Loads the XML fixture from memory into `target` (the root by default).
    CError* load(const std::string& xml, bool initialise = true, CObject* target = nullptr) {
        return CObject::loadXMLData(target ? target : root, embedDocument(compileFixture(xml)), initialise);
    }

    std::unique_ptr<test::CSharedRootScope> shared;
    CObject* root = nullptr;
};

TEST_F(CObjectDocumentTest, BuildsNestedChildrenEachFullyInitialisedBeforeItsNextSibling) {
    ASSERT_EQ(load(R"(<document title="Main" level="3">
                        <test:doc-steps name="panel" a="1">
                          <test:doc-steps name="knob" b="2"/>
                          <test:doc-steps name="knob" b="3"/>
                        </test:doc-steps>
                        <test:doc-steps name="meter"/>
                      </document>)"),
              nullptr);

    EXPECT_EQ(str(root->getAttrString("title")), "Main");
    EXPECT_EQ(root->getAttrInt("level"), 3);
    EXPECT_EQ(root->getState(), CObject::kLoaded);
    const char* names[] = {"panel", "panel.knob", "panel.knob#1", "meter"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        CObject* object = root->findObject(name);
        ASSERT_NE(dynamic_cast<CStepObject*>(object), nullptr);
        EXPECT_EQ(str(object->getFullName()), name);
        EXPECT_EQ(str(object->getTag()), "test:doc-steps");
        EXPECT_EQ(object->getState(), CObject::kLoaded);
    }
    EXPECT_EQ(str(root->findObject("panel.knob#1")->getAttrString("b")), "3");
    EXPECT_EQ(journal(), (std::vector<std::string>{
                             "init:panel", "panel.a=1", "content:panel",                          //
                             "init:knob", "knob.b=2", "content:knob", "childs:knob",              //
                             "init:knob#1", "knob#1.b=3", "content:knob#1", "childs:knob#1",      //
                             "childs:panel",                                                      //
                             "init:meter", "content:meter", "childs:meter"}));
}

TEST_F(CObjectDocumentTest, OnlyEmptyAndLowerCaseFalseValuesAreLeftUnset) {
    struct Case {
        const char* value;
        bool set;
    };
    const Case cases[] = {{"", false},     {"false", false}, {"False", true}, {"FALSE", true},
                          {"0", true},     {" false", true}, {"false ", true}, {"no", true},
                          {"true", true}};
    std::string xml = "<document>";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        xml += "<test:object name=\"o" + std::to_string(i) + "\" x=\"" + cases[i].value + "\"/>";
    }
    xml += "</document>";
    ASSERT_EQ(load(xml), nullptr);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string("value '") + cases[i].value + "'");
        CObject* o = root->findChild(("o" + std::to_string(i)).c_str());
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->hasAttr("x"), cases[i].set);
        if (cases[i].set) {
            EXPECT_EQ(str(o->getAttrString("x")), cases[i].value);
        }
    }
}

TEST_F(CObjectDocumentTest, StringsAreDecodedFromUtf8) {
    ASSERT_EQ(load("<document narrow=\"Gr\xC3\xBC\xC3\x9F\x65\" wide=\"a\xE2\x86\x92\x62\"/>"), nullptr);
    const CString& narrow = root->getAttrString("narrow");
    EXPECT_FALSE(narrow.isWide());
    EXPECT_EQ(narrow.length(), 5);
    EXPECT_EQ(narrow[2], 0xFC);
    const CString& wide = root->getAttrString("wide");
    EXPECT_TRUE(wide.isWide());
    EXPECT_EQ(wide.length(), 3);
    EXPECT_EQ(wide[1], 0x2192);
}

TEST_F(CObjectDocumentTest, TemplateNodeIsStoredUnparsedAndEnteredInItsParent) {
    test::CCapturingConsole console;
    ASSERT_EQ(load(R"(<document>
                        <test:object name="holder">
                          <qor:template name="fader" base="test:doc-steps" gain="1">
                            <test:object name="cap"/>
                          </qor:template>
                        </test:object>
                      </document>)"),
              nullptr);
    CObject* holder = root->findChild("holder");
    CObject* tpl = root->findObject("holder.fader");
    ASSERT_NE(tpl, nullptr);
    EXPECT_EQ(holder->findTemplate("fader"), tpl);
    EXPECT_EQ(root->findTemplate("fader"), nullptr);
    EXPECT_EQ(tpl->getState(), CObject::kLoaded);
    // Its content waits for instances: no attributes, no children here.
    EXPECT_FALSE(tpl->hasAttr("gain"));
    EXPECT_EQ(tpl->getChildCount(), 0);
    CStoredNodeData* node = tpl->getStoredNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(str(node->getBaseTag()), "test:doc-steps");
    EXPECT_NE(node->getStringTable(), nullptr);
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(holder->hasTemplate("fader"));
}

TEST_F(CObjectDocumentTest, InstanceOwnAttributesWinOverItsTemplates) {
    ASSERT_EQ(load(R"(<document>
                        <qor:template name="fader" base="test:doc-steps" gain="1" a="from-template">
                          <test:object name="cap" b="inner"/>
                        </qor:template>
                        <fader name="f1" gain="3"/>
                      </document>)"),
              nullptr);
    auto* f1 = dynamic_cast<CStepObject*>(root->findChild("f1"));
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(f1->getTemplate(), root->findTemplate("fader"));
    EXPECT_EQ(str(f1->getTag()), "test:doc-steps");
    EXPECT_EQ(f1->getAttrInt("gain"), 3);
    EXPECT_EQ(str(f1->getAttrString("a")), "from-template");
    CObject* cap = root->findObject("f1.cap");
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(str(cap->getAttrString("b")), "inner");
    EXPECT_EQ(cap->getState(), CObject::kLoaded);
    // Each handler once, with the final value, the latest first set first.
    EXPECT_EQ(journal(), (std::vector<std::string>{"init:f1", "f1.a=from-template", "f1.gain=3", "cap.b=inner",
                                                   "content:f1", "childs:f1"}));
}

// Documents build switches from templates: an instance must be able to turn
// off or clear what its template set, while "false" and "" still leave an
// attribute nobody set alone.
TEST_F(CObjectDocumentTest, InstanceSwitchesOffAndClearsWhatItsTemplateSet) {
    ASSERT_EQ(load(R"(<document>
                        <qor:template name="fader" base="test:doc-steps" a="true" b="caption" c="7"/>
                        <fader name="f1" a="false" b="" c="false" value="false" gain=""/>
                      </document>)"),
              nullptr);
    CObject* f1 = root->findChild("f1");
    ASSERT_NE(f1, nullptr);
    struct Case {
        const char* name;
        bool held;
        const char* text;
    };
    const Case cases[] = {
        {"a", true, "false"}, {"b", true, ""}, {"c", true, "false"}, {"value", false, ""}, {"gain", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f1->hasAttr(c.name), c.held);
        EXPECT_EQ(str(f1->getAttrString(c.name)), c.text);
        EXPECT_FALSE(f1->getAttrBool(c.name));
    }
    // The handlers see the final values, once each.
    EXPECT_EQ(journal(), (std::vector<std::string>{"init:f1", "f1.c=false", "f1.b=", "f1.a=false", "content:f1",
                                                   "childs:f1"}));
}

TEST_F(CObjectDocumentTest, WithoutInitialiseOnlyTheCreatedChildrenAreInitialised) {
    test::CTestObject* target = addTest(root, "plugin");
    journal().clear();
    ASSERT_EQ(load(R"(<document a="1"><test:doc-steps name="view"/></document>)", false, target), nullptr);
    EXPECT_EQ(target->getState(), CObject::kCreated);
    EXPECT_EQ(root->findObject("plugin.view")->getState(), CObject::kLoaded);
    EXPECT_EQ(journal(), (std::vector<std::string>{"init:view", "content:view", "childs:view"}));
    // The target's own handler waits for its initContent.
    ASSERT_EQ(target->initContent(), nullptr);
    EXPECT_EQ(journal().back(), "plugin.a=1");
}

TEST_F(CObjectDocumentTest, EmptyStringTableAndBareRootLoad) {
    const DocBytes bytes = compileFixture("<document/>");
    ASSERT_EQ(test::getU32(bytes, 0), 0u) << "no strings";
    struct Case {
        bool initialise;
        std::int32_t state;
    };
    for (const Case c : {Case{true, CObject::kLoaded}, Case{false, CObject::kCreated}}) {
        SCOPED_TRACE(c.initialise);
        test::CTestObject* target = addTest(root, "target");
        ASSERT_EQ(CObject::loadXMLData(target, embedDocument(bytes), c.initialise), nullptr);
        EXPECT_EQ(target->getState(), c.state);
        EXPECT_EQ(target->getChildCount(), 0);
        target->release();
    }
}

TEST_F(CObjectDocumentTest, LoadIsLoggedWithTheTargetsFullName) {
    test::CTestObject* target = addTest(root, "plugin");
    test::CCapturingConsole console;
    const CString name = embedDocument(compileFixture("<document/>"));
    ASSERT_EQ(CObject::loadXMLData(target, name, true), nullptr);
    const std::vector<std::string> lines = console.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = "loadXMLData \"" + str(name) + "\" init time: ";
    EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" s @ "), std::string::npos) << lines[0];
    EXPECT_TRUE(endsWith(lines[0], " s // plugin")) << lines[0];
}

TEST_F(CObjectDocumentTest, MissingDocumentFailsWithTheTargetAsContext) {
    test::CTestObject* target = addTest(root, "plugin");
    const std::vector<std::string> lines = takeLines(CObject::loadXMLData(target, "/no/such/document.xml", true));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Core/CObject.cpp( "), std::string::npos) << lines.back();
    EXPECT_TRUE(endsWith(lines.back(), " // plugin")) << lines.back();
    EXPECT_EQ(target->getState(), CObject::kCreated);
}

TEST_F(CObjectDocumentTest, FailingChildIsReleasedAndEarlierSiblingsStay) {
    const std::vector<std::string> lines = takeLines(load(R"(<document>
                        <test:object name="ok"/>
                        <test:object name="bad" fail-on="a" a="1"/>
                        <test:object name="never"/>
                      </document>)"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Handler of 'a' failed.");
    EXPECT_NE(root->findChild("ok"), nullptr);
    EXPECT_EQ(root->findChild("bad"), nullptr);
    EXPECT_EQ(root->findChild("never"), nullptr);
    EXPECT_EQ(root->getChildCount(), 1);
    EXPECT_EQ(journal().back(), "~bad");
    EXPECT_NE(root->getState(), CObject::kLoaded);
}

TEST_F(CObjectDocumentTest, EmbeddedTemplatesPointIntoTheDocumentAndFileTemplatesKeepCopies) {
    // Payload bytes: 4 reserved + kind + u16 count + 4 per attribute + u16
    // count + 9 per empty child. 7 attributes and 3 children make 64, 14
    // attributes make 65.
    std::string attrs7, attrs14, children3 = "<c name=\"c1\"/><c name=\"c2\"/><c name=\"c3\"/>";
    for (int i = 0; i < 14; ++i) (i < 7 ? attrs7 : attrs14) += " a" + std::to_string(i) + "=\"v\"";
    attrs14 = attrs7 + attrs14;
    struct Case {
        std::string xml;
        std::uint32_t payload;
    };
    const Case cases[] = {
        {"<document><qor:template name=\"t\" base=\"test:object\"" + attrs7 + ">" + children3 + "</qor:template></document>", 64},
        {"<document><qor:template name=\"t\" base=\"test:object\"" + attrs14 + "/></document>", 65},
    };
    testing::ScratchFolder folder("documents");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const DocBytes bytes = compileFixture(c.xml);
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE(fromFile ? "file" : "memory");
            CObject* target = addTest(root, "target");
            CString name;
            const unsigned char* embedded = nullptr;
            if (fromFile) {
                const std::string path = folder / "doc.qdoc";
                test::writeFile(path, bytes);
                name = CString(path.c_str());
            } else {
                name = embedDocument(bytes);
                CResourceReader::CResource resource;
                ASSERT_TRUE(CResourceReader::findResource(name, resource));
                embedded = resource.data;
            }
            ASSERT_EQ(CObject::loadXMLData(target, name, true), nullptr);
            CStoredNodeData* node = target->findChild("t")->getStoredNode();
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->getPayloadLength(), c.payload);
            EXPECT_EQ(node->isInPlace(), !fromFile);
            if (fromFile) {
                EXPECT_EQ(node->isPayloadInline(), c.payload <= 64);
                EXPECT_FALSE(node->getStringTable()->isBorrowed());
            } else {
                EXPECT_GE(node->getPayload(), embedded);
                EXPECT_LE(node->getPayload() + node->getPayloadLength(), embedded + bytes.size());
                EXPECT_TRUE(node->getStringTable()->isBorrowed());
            }
            // Instances still build once the loader has let go of its bytes.
            CObject* instance = nullptr;
            ASSERT_EQ(target->createChild(instance, "t", "made", true), nullptr);
            EXPECT_EQ(str(instance->getAttrString("a13")), c.payload == 65 ? "v" : "");
            EXPECT_EQ(instance->getChildCount(), c.payload == 64 ? 3 : 0);
            target->release();
        }
    }
}

// A document with a template inside a child, so every field kind appears.
const char* kSmallDocument = R"(<document a="1"><test:object name="x" b="2"><qor:template name="t" base="test:object" c="3"/></test:object></document>)";

TEST_F(CObjectDocumentTest, DamagedDocumentsAreRefusedBeforeAnythingIsBuilt) {
    const DocBytes good = compileFixture(kSmallDocument);
    const std::uint32_t count = test::getU32(good, 0);
    const std::uint32_t section = test::getU32(good, 4);
    const std::size_t rootAt = test::rootNodeAt(good);
    // Root: kind, u16 1, (a, 1), u16 1 child, (tag, name), child node...
    const std::size_t childCountAt = rootAt + 1 + 2 + 4;
    const std::size_t childNodeAt = childCountAt + 2 + 4;
    // Child: kind, u16 1, (b, 2), u16 1, (tag, name), template: kind, u16 base, u32 length.
    const std::size_t payloadLengthAt = childNodeAt + 1 + 2 + 4 + 2 + 4 + 1 + 2;
    ASSERT_EQ(good[payloadLengthAt - 3], 1) << "template node kind";

    struct Case {
        const char* what;
        std::function<void(DocBytes&)> damage;
        const char* expected;
    };
    const Case cases[] = {
        {"string count beyond the section", [&](DocBytes& b) { test::putU32(b, 0, section / 4 + 1); }, "do not fit"},
        {"string offset outside the section", [&](DocBytes& b) { test::putU32(b, 8 + 4, section); }, "does not end inside"},
        {"last string without its NUL", [&](DocBytes& b) { b[8 + section - 1] = 'x'; }, "does not end inside"},
        {"section longer than the document",
         [&](DocBytes& b) { test::putU32(b, 4, static_cast<std::uint32_t>(b.size())); }, "string section runs past"},
        {"attribute index beyond the table", [&](DocBytes& b) { test::putU16(b, rootAt + 3, static_cast<std::uint16_t>(count)); },
         "not in the string table"},
        {"child count beyond the data", [&](DocBytes& b) { test::putU16(b, childCountAt, 2); }, "run past the end"},
        {"attribute count beyond the data", [&](DocBytes& b) { test::putU16(b, rootAt + 1, 0xFFFF); }, "is damaged"},
        {"payload longer than the data", [&](DocBytes& b) { test::putU32(b, payloadLengthAt, 0xFFFFFFF0u); },
         "payload runs past the end"},
        {"payload without its node", [&](DocBytes& b) { test::putU32(b, payloadLengthAt, 4); }, "node runs past the end"},
        {"nothing after the string table", [&](DocBytes& b) { b.resize(8 + section); }, "node stream is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocBytes bytes = good;
        c.damage(bytes);
        const std::vector<std::string> lines = takeLines(CObject::loadXMLData(root, embedDocument(bytes), true));
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.front().find(c.expected), std::string::npos) << lines.front();
        EXPECT_EQ(root->getChildCount(), 0);
        EXPECT_FALSE(root->hasAttr("a"));
    }
}

TEST_F(CObjectDocumentTest, EveryTruncationFailsFromMemoryAndFromAFile) {
    const DocBytes good = compileFixture(kSmallDocument);
    testing::ScratchFolder folder("documents");
    const std::string path = folder / "cut.qdoc";
    for (std::size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE(size);
        const DocBytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        test::writeFile(path, cut);
        for (const CString& name : {embedDocument(cut), CString(path.c_str())}) {
            CError* error = CObject::loadXMLData(root, name, true);
            EXPECT_NE(error, nullptr);
            CError::destroy(error);
            EXPECT_EQ(root->getChildCount(), 0);
        }
    }
    ASSERT_EQ(CObject::loadXMLData(root, embedDocument(good), true), nullptr);
    EXPECT_NE(root->findObject("x.t"), nullptr);
}

TEST_F(CObjectDocumentTest, FileWithAHugeSectionSizeFailsWithoutReadingIt) {
    DocBytes bytes = compileFixture(kSmallDocument);
    test::putU32(bytes, 4, 0xFFFFFFF0u);
    testing::ScratchFolder folder("documents");
    const std::string path = folder / "huge.qdoc";
    test::writeFile(path, bytes);
    const std::string message = takeMessage(CObject::loadXMLData(root, path.c_str(), true));
    EXPECT_NE(message.find("runs past the end of the document"), std::string::npos) << message;
    EXPECT_EQ(root->getChildCount(), 0);
}

TEST_F(CObjectDocumentTest, RandomDamageNeverCrashes) {
    const DocBytes good = compileFixture(R"(<document a="{b}" b="x">
        <qor:template name="t" base="test:object" c="{*^ b}"><test:object name="in" value="1"/></qor:template>
        <t name="i1"/><test:object name="plain" gain="2"><t name="i2" a="z"/></test:object>
      </document>)");
    std::mt19937 random(20240501);
    int loaded = 0;
    for (int round = 0; round < 1500; ++round) {
        DocBytes bytes = good;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        CObject* target = addTest(root, "target");
        CError* error = CObject::loadXMLData(target, embedDocument(bytes), true);
        loaded += error == nullptr;
        CError::destroy(error);
        target->release();
    }
    EXPECT_GT(loaded, 0);
    EXPECT_EQ(root->getChildCount(), 0);
}

TEST_F(CObjectDocumentTest, TemplateThatContainsItsOwnInstanceStopsAtTheDepthBound) {
    const std::vector<std::string> lines = takeLines(load(R"(<document>
                        <qor:template name="loop" base="test:object">
                          <test:object name="wrap"><loop name="again"/></test:object>
                        </qor:template>
                        <loop name="start"/>
                      </document>)"));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("nest deeper than 256 levels"), std::string::npos) << lines.front();
    EXPECT_EQ(root->findChild("start"), nullptr);
    EXPECT_NE(root->findTemplate("loop"), nullptr);
}

TEST_F(CObjectDocumentTest, DocumentThatMultipliesTemplatesStopsAtTheObjectBound) {
    // Each level holds two instances of the level below: 2^12 leaves.
    std::string xml = "<document><qor:template name=\"t0\" base=\"test:object\"/>";
    for (int k = 1; k <= 12; ++k) {
        const std::string level = std::to_string(k);
        const std::string below = std::to_string(k - 1);
        xml.append("<qor:template name=\"t").append(level).append("\" base=\"test:object\"><test:object name=\"w\">");
        xml.append("<t").append(below).append(" name=\"a\"/><t").append(below).append(" name=\"b\"/>");
        xml.append("</test:object></qor:template>");
    }
    xml += "<t12 name=\"top\"/></document>";
    const CString name = embedDocument(compileFixture(xml));

    test::CLoadLimitsScope limits(256, 2000);
    const std::string message = takeMessage(CObject::loadXMLData(root, name, true));
    EXPECT_NE(message.find("create more than 2000 objects"), std::string::npos) << message;
    EXPECT_EQ(root->findChild("top"), nullptr);

    CObject* target = addTest(root, "target");
    CObject::setStoredNodeLimits(256, 20000);
    ASSERT_EQ(CObject::loadXMLData(target, name, true), nullptr);
    EXPECT_NE(target->findObject(".top.w.a.w.b.w.a"), nullptr);
}

}  // namespace
}  // namespace qor
