#include "Audio/Processes/CModProcessSwitch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioProcessPort.h"
#include "Audio/ProcessDefTestSupport.h"
#include "Audio/Processes/CModProcessSwitchDef.h"
#include "Audio/Processes/ModuleTestSupport.h"
#include "Audio/RegistryTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

std::string gainDef(const char* name, const char* gains, bool global = false) {
    return std::string("<test:modGain name=\"") + name + "\"><audio:param name=\"gain\" " +
           (global ? "is-global=\"true\" " : "") +
           "element-size=\"1\" converter=\"cvt.lin\" min-values=\"0\" max-values=\"100\" def-values=\"" + gains +
           "\"/><audio:param-alloc name=\"k\" param-name=\"gain\" index=\"0\"/></test:modGain>";
}

// The alternatives a.b (gain 2), c.d (gain 3) and e.f (gain 5), then the
// switch "mod" with keys 0 and 1 bound to proc.k0 and proc.k1.
std::string switchDoc(const std::string& attrs, const std::string& alternatives = "") {
    const std::string alts = alternatives.empty() ? "<core:object name=\"a\">" + gainDef("b", "2") +
                                                        "</core:object><core:object name=\"c\">" + gainDef("d", "3") +
                                                        "</core:object><core:object name=\"e\">" + gainDef("f", "5") +
                                                        "</core:object>"
                                                  : alternatives;
    std::string keys;
    for (int k = 0; k < 2; ++k) {
        const std::string n = std::to_string(k);
        keys += "<audio:param name=\"k" + n +
                "\" is-global=\"true\" element-size=\"1\" converter=\"cvt.lin\" min-values=\"-1e12\" "
                "max-values=\"1e12\" def-values=\"0\"/><audio:param-alloc name=\"a" +
                n + "\" param-name=\"k" + n + "\" index=\"" + n + "\" use-all-groups=\"true\"/>";
    }
    return "<document>" + alts + "<audio:modProcessSwitch name=\"mod\" " + attrs + ">" + keys +
           "</audio:modProcessSwitch></document>";
}

struct CSwitchGraph {
    explicit CSwitchGraph(const std::string& doc) {
        test::registerModuleTags();
        test::registerDefCreators();
        g.build(doc);
        g.graph.setInput({{0, 0}}, 48000.0);
    }
    CModProcessSwitch* process() { return dynamic_cast<CModProcessSwitch*>(g.graph.process); }
    // One block of ones; what came out.
    double run() {
        g.graph.sink->channels[0].clear();
        g.graph.drain();
        g.graph.runBlock({Signal(8, 1.0)});
        const Signal& out = g.graph.sink->channels[0];
        return out.empty() ? -1.0 : out.back();
    }
    test::CModuleGraph g;
};

TEST(CModProcessSwitch, IndexPicksTheItemOrFallsBackToTheDefaultIndex) {
    struct Case {
        double index;
        const char* childName;  // "" for none
        double gain;
    };
    const Case cases[] = {
        {0, "proc.x", 2}, {1, "proc.lp", 3}, {7, "proc.lp", 3}, {0.6, "proc.lp", 3}, {-3, "proc.lp", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "index " << c.index);
        CSwitchGraph f(switchDoc("process-list=\"0:a.b;1:c.d=lp\" def-child-name=\"x\" def-index=\"1\""));
        f.g.set(0, c.index);
        EXPECT_EQ(f.run(), c.gain);
        ASSERT_EQ(f.process()->getChildCount(), 1);
        EXPECT_STREQ(f.process()->getChildName().c_str(), c.childName);
        EXPECT_EQ(f.process()->getChild(0)->name, &f.process()->getChildName());
    }

    // Without a default item an unknown index leaves the switch empty: the
    // input passes through; an item without any child name takes the
    // switch's own name.
    CSwitchGraph f(switchDoc("process-list=\"3:e.f\" def-index=\"9\""));
    EXPECT_EQ(f.run(), 1.0);
    EXPECT_EQ(f.process()->getChildCount(), 0);
    f.g.set(0, 3);
    EXPECT_EQ(f.run(), 5.0);
    EXPECT_STREQ(f.process()->getChildName().c_str(), "proc");
    f.g.set(0, 4);
    EXPECT_EQ(f.run(), 1.0);
    EXPECT_EQ(f.process()->getChildCount(), 0);
}

TEST(CModProcessSwitch, BadProcessListsFailTheDefinition) {
    test::registerModuleTags();
    test::registerDefCreators();
    struct Case {
        const char* list;
        const char* message;
    };
    const Case cases[] = {
        {"a:a.b", "Invalid index value 'a' in item #0."},
        {"-1:a.b", "Invalid index value '-1' in item #0."},
        {"0:a.b;0:c.d", "Duplicate index value '0' used in item #1."},
        {"a.b", "No index delimiter ':' found in item #0."},
        {"0:a.b;;1c.d", "No index delimiter ':' found in item #1."},
        {"0:a.b;1:no.such", "Unable to find object 'no.such'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const std::string doc = switchDoc(std::string("process-list=\"") + c.list + "\"");
        test::CDefDocument document;
        const std::vector<std::string> lines = test::takeLines(document.load(doc));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0].find(c.message), 0u) << lines[0];
        bool located = false;
        for (const std::string& line : lines) {
            located = located || line.find("Audio/Processes/CModProcessSwitch") != std::string::npos;
        }
        EXPECT_TRUE(located);
    }
}

// In all-pass bank mode the switch of element e holds copies for the
// elements e + 1 .. count - 1, each reading its own element's gain.
TEST(CModProcessSwitch, AllpassBankChainsTheElementsAboveItsOwn) {
    struct Case {
        std::int32_t element;
        std::int32_t children;
        double gain;
    };
    const Case cases[] = {{0, 3, 30}, {1, 2, 15}, {2, 1, 5}, {3, 0, 1}};
    const std::string alternatives = "<core:object name=\"a\">" + gainDef("b", "1,2,3,5", true) + "</core:object>";
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "element " << c.element);
        CSwitchGraph f(switchDoc("process-list=\"0:a.b=ap\" is-allpass-bank=\"true\" stack-index-shift=\"" +
                                     std::to_string(c.element) + "\"",
                                 alternatives));
        // The count as each element reads it.
        test::setElements(f.g.graph, "proc.k1", 0, {4, 4, 4, 4});
        EXPECT_EQ(f.run(), c.gain);
        ASSERT_EQ(f.process()->getChildCount(), c.children);
        for (std::int32_t i = 0; i < c.children; ++i) EXPECT_EQ(f.process()->getChild(i)->elementIndex, c.element + 1 + i);
    }
}

TEST(CModProcessSwitch, RebuildsOnlyForANewIndexOrCount) {
    CSwitchGraph f(switchDoc("process-list=\"0:a.b;1:c.d\""));
    EXPECT_EQ(f.run(), 2.0);
    CAudioProcessBase* child = f.process()->getChild(0);
    const std::int32_t created = test::moduleStats().created;

    f.g.set(0, 0.3);  // still index 0
    EXPECT_EQ(f.run(), 2.0);
    EXPECT_EQ(f.process()->getChild(0), child);
    EXPECT_EQ(test::moduleStats().created, created);

    f.g.set(1, 2);  // a new count rebuilds even outside bank mode
    EXPECT_EQ(f.run(), 2.0);
    EXPECT_EQ(test::moduleStats().created, created + 1);

    f.g.set(0, 1);
    EXPECT_EQ(f.run(), 3.0);
    EXPECT_EQ(test::moduleStats().created, created + 2);
}

// Input ports above 0 go to the first child, following the switch's input
// format: a sum child adds port 1 once it is fed and stops when it is not.
TEST(CModProcessSwitch, ExtraPortsFollowTheInputFormat) {
    const std::string alternatives = "<core:object name=\"s\"><test:modSum name=\"um\"/></core:object>";
    CSwitchGraph f(switchDoc("process-list=\"0:s.um\"", alternatives));
    EXPECT_EQ(f.run(), 1.0);
    EXPECT_EQ(f.process()->getExtraPortCount(), 0);

    f.g.graph.setSideInput({{0, 0}}, 48000.0);
    f.g.graph.runBlock({Signal(8, 1.0)}, {Signal(8, 0.5)});
    ASSERT_EQ(f.process()->getExtraPortCount(), 1);
    EXPECT_EQ(f.process()->getExtraPort(0), 1);
    EXPECT_EQ(f.g.graph.sink->channels[0].back(), 1.5);

    CAudioProcessBase* process = f.g.graph.process;
    process->dropIncomingLink(process->findPort(1), f.g.graph.side);
    f.g.graph.side = nullptr;
    EXPECT_EQ(f.run(), 1.0);
    EXPECT_EQ(f.process()->getExtraPortCount(), 0);
    f.run();
    EXPECT_EQ(process->findPort(1), nullptr);
}

// A child that cannot be made is logged and left out; the others run.
TEST(CModProcessSwitch, OnlyCreatedChildrenAreLinked) {
    test::CLogCapture log;
    const std::string alternatives = "<core:object name=\"n\"><test:module-def name=\"one\"/></core:object>";
    CSwitchGraph f(switchDoc("process-list=\"0:n.one\"", alternatives));
    EXPECT_EQ(f.run(), 1.0);
    EXPECT_EQ(f.process()->getChildCount(), 0);
    EXPECT_NE(log.text().find("Unable to create audio process"), std::string::npos);
}

TEST(CModProcessSwitch, RunningAllocatesNothing) {
    const std::string alternatives = "<core:object name=\"a\">" + gainDef("b", "1,2,3,5", true) + "</core:object>";
    CSwitchGraph f(switchDoc("process-list=\"0:a.b\" is-allpass-bank=\"true\"", alternatives));
    f.g.set(1, 4);
    EXPECT_EQ(f.run(), 30.0);
    EXPECT_EQ(test::countAllocations(f.g.graph, 512), 0);
}

}  // namespace
}  // namespace qor
