#include "Audio/CAudioProcess.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CAudioLink.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamFilter.h"
#include "Audio/CAudioParamFilterDef.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamWatch.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/CBlockBufferArena.h"
#include "Audio/Processes/CModNodeDef.h"
#include "Audio/ProcessDefTestSupport.h"
#include "Audio/ProcessTestSupport.h"
#include "Core/CConsole.h"

namespace qor {
namespace {

using test::link;

std::vector<std::string>& runLog() {
    static std::vector<std::string> log;
    return log;
}

// A child that adds its definition's "add" to what arrives at port 0 (plus
// what arrives at port 1) and logs its short name each time it runs.
class CSeqNode : public test::CTestNode {
public:
    CSeqNode() : CTestNode(nullptr) {}
    CError* init() override {
        add = def->getAttrDouble("add");
        // "delay": the node really delays channel 0 and says so in its
        // output latency.
        delay = def->getAttrInt("delay");
        if (delay > 0) {
            ring.assign(static_cast<std::size_t>(delay), 0.0);
            setExtraLatency(delay);
        }
        if (def->getAttrBool("fail-init")) {
            return CError::add(nullptr, QOR_ERR_LOC, *name, "@qorstr_Test_init_Fail Test child refuses '%1'.", *name);
        }
        return nullptr;
    }
    void processBlock() override {
        if (logging) {
            const std::string full = name->c_str();
            runLog().push_back(full.substr(full.rfind('.') + 1));
        }
        gatherInputs();
        double* out[16] = {};
        for (std::int32_t c = 0; c < outputChannelCount; ++c) {
            out[c] = allocBlockBuffer(bufferLists, blockLength * 8);
            const double* in0 = port0->channelPtrs[c]->data;
            CAudioChannelInfo** in1 = findInputChannel(1, c, 0);
            for (std::int32_t i = 0; i < blockLength; ++i) out[c][i] = in0[i] + add + (in1 ? (*in1)->data[i] : 0.0);
            if (delay > 0 && c == 0) {
                for (std::int32_t i = 0; i < blockLength; ++i) {
                    const double x = out[c][i];
                    out[c][i] = ring[static_cast<std::size_t>(at)];
                    ring[static_cast<std::size_t>(at)] = x;
                    at = (at + 1) % delay;
                }
            }
        }
        writeOutputs(out);
        releaseInputs();
    }
    double add = 0.0;
    std::int32_t delay = 0;
    std::vector<double> ring;
    std::int32_t at = 0;
    static inline bool logging = true;
};

class CSeqNodeDef : public CAudioProcessDefBase {
public:
    static CObject* create() { return new CSeqNodeDef; }
    CAudioProcessBase* newProcess() override { return new CSeqNode; }
};

// A filter that needs one source and one destination and writes nothing.
class CTestFilter : public CAudioParamFilter {
public:
    std::int32_t minSourceCount() const override { return 1; }
    std::int32_t minDestinationCount() const override { return 1; }
};

class CTestFilterDef : public CAudioParamFilterDef {
public:
    static CObject* create() { return new CTestFilterDef; }
    CAudioParamFilter* createFilter() override { return new CTestFilter; }
};

class CLogConsole : public CConsole {
public:
    CLogConsole() { CConsole::install(this); }
    ~CLogConsole() override { CConsole::install(nullptr); }
    void clear() override {}
    void write(const char* text) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(text);
    }
    bool contains(const std::string& text) { return count(text) > 0; }
    int count(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

void registerTestTags() {
    static std::once_flag once;
    std::call_once(once, [] {
        test::registerDefCreators();
        for (auto [tag, create] : {std::pair<const char*, CCreateFn>{"test:seq-node", &CSeqNodeDef::create},
                                   std::pair<const char*, CCreateFn>{"audio:modNode", &CModNodeDef::create},
                                   std::pair<const char*, CCreateFn>{"test:process-filter", &CTestFilterDef::create}}) {
            test::registerCreator(tag, create);
        }
    });
}

// A container built from a fixture, fed one channel by an input link and
// read by a consumer outside it, the way the plug-in core wires its top
// processes. The destructor checks that every block buffer came back once.
class CGraph {
public:
    CGraph() {
        registerTestTags();
        row = arena.getRow(0);
        collector = new CAudioParamCollector;
        context = CAudioProcessContext{nullptr, &arena, collector};
        runLog().clear();
    }
    ~CGraph() {
        if (top) {
            top->disconnectAll();
            delete top;
        }
        delete consumer;
        delete collector;
        EXPECT_EQ(row->refusedReleases, 0) << "a block buffer was released twice";
        EXPECT_TRUE(arena.listsAreSound());
        EXPECT_EQ(arena.countWaitingBuffers(), row->newBlocks) << "a block buffer was lost";
    }
    CGraph(const CGraph&) = delete;
    CGraph& operator=(const CGraph&) = delete;

    // Loads `children` into a container "c" and builds and wires it.
    void build(const std::string& children, const std::string& attrs = "") {
        CError* loadError = doc.load("<document><audio:process-def name=\"c\" " + attrs + ">" + children +
                                     "</audio:process-def></document>");
        ASSERT_EQ(loadError, nullptr) << test::takeMessage(loadError);
        def = doc.find<CAudioProcessDef>("c");
        ASSERT_NE(def, nullptr);
        CError* error = CAudioProcess::createProcess(def, &top, topName, &context, 0, 0, row, false, false);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        container = dynamic_cast<CAudioProcess*>(top);
        ASSERT_NE(container, nullptr);
        in = top->addOutputLink(0, 0);
        const auto t = test::channelTable(1);
        CAudioProcessBase::setLinkFormat(in, t.data(), 1, 48000.0);
        consumer = new test::CTestNode(row);
        top->addInput(consumer, 0, 0);
    }

    // One block of `n` samples of `value`; returns what the consumer got.
    std::vector<double> run(double value = 0.0, std::int32_t n = 4) {
        runLog().clear();
        test::feedLink(in, row, {std::vector<double>(static_cast<std::size_t>(n), value)});
        top->processBlock();
        consumer->processBlock();
        return consumer->seen.empty() ? std::vector<double>{} : consumer->seen[0];
    }

    static std::string order() {
        std::string s;
        for (const auto& n : runLog()) s += (s.empty() ? "" : " ") + n;
        return s;
    }

    // The link bookkeeping of every process of the graph.
    void expectLinksSound() const {
        std::vector<CAudioProcessBase*> all = {top, consumer};
        collect(container, all);
        test::expectLinksSound(all, {in});
    }
    static void collect(const CAudioProcess* c, std::vector<CAudioProcessBase*>& all) {
        for (std::int32_t i = 0; i < c->childRecords.count; ++i) {
            CAudioProcessBase* p = c->childRecords[i]->process;
            if (!p) continue;
            all.push_back(p);
            if (const auto* inner = dynamic_cast<const CAudioProcess*>(p)) collect(inner, all);
        }
    }

    CAudioProcessBase* processOf(const char* shortName) const {
        CAudioChildRecord* r = container->findChild(shortName);
        return r ? r->process : nullptr;
    }

    // Writes `value` into the audio copy of parameter `paramName` and raises
    // its watches, as the collector does at the start of a block.
    void setAudioValue(const char* paramName, double value) {
        CAudioParam* p = collector->getParam(paramName);
        p->getAudioCopy() = test::floatValues({{value}}, {0.0});
        collector->lockWatches();
        for (CAudioParamWatch* w = p->getFirstWatch(); w; w = w->next) {
            *w->flag = 1;
            if (w->groupMask) *w->groupMask |= 1;
        }
        collector->unlockWatches();
    }

    test::CDefDocument doc;
    CBlockBufferArena arena;
    CBlockBufferRow* row = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioProcessContext context;
    CString topName = "g.c";
    CAudioProcessDef* def = nullptr;
    CAudioProcessBase* top = nullptr;
    CAudioProcess* container = nullptr;
    CAudioLink* in = nullptr;
    test::CTestNode* consumer = nullptr;
};

std::string child(const char* name, int add, const char* more = "") {
    return std::string("<test:seq-node name=\"") + name + "\" add=\"" + std::to_string(add) + "\" " + more + "/>";
}

TEST(CAudioProcess, SequencesChildrenByTheirLinks) {
    struct Case {
        const char* what;
        std::string attrs;
        std::string children;
        const char* order;
        double output;  // for an input of 0.5
    };
    const Case cases[] = {
        {"auto links in document order", "is-auto-links=\"true\"", child("P", 1) + child("Q", 10) + child("R", 100),
         "P Q R", 111.5},
        {"explicit links against the document order", "",
         child("R", 100) + child("Q", 10) + child("P", 1) + link("R", "*") + link("Q", "R") + link("P", "Q") +
             link("*", "P"),
         "P Q R", 111.5},
        {"a node joins P to R without a process", "",
         child("P", 1) + "<audio:modNode name=\"N\"/>" + child("R", 100) + link("*", "P") + link("P", "N") +
             link("N", "R") + link("R", "*"),
         "P R", 101.5},
        {"out-of-order child stays out of the chain", "is-auto-links=\"true\"",
         child("P", 1) + child("X", 1000, "is-outoforder=\"true\"") + child("R", 100), "P R", 101.5},
        {"a fan-out joins again at port 1", "",
         child("A", 1) + child("B", 10) + child("J", 100) + link("*", "A") + link("A", "B") + link("A", "J") +
             link("B", "J/1") + link("J", "*"),
         "A B J", 1.5 + 11.5 + 100},
        {"prototype children are not added", "is-auto-links=\"true\"",
         child("P", 1) + child("T", 1000, "is-prototype=\"true\""), "P", 1.5},
        {"a link from the input straight to the output is ignored", "",
         child("P", 1) + link("*", "*") + link("*", "P"), "P", 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGraph g;
        g.build(c.children, c.attrs);
        for (int block = 0; block < 3; ++block) {
            const std::vector<double> out = g.run(0.5);
            g.expectLinksSound();
            EXPECT_EQ(g.order(), c.order) << "block " << block;
            ASSERT_EQ(out.size(), 4u);
            EXPECT_DOUBLE_EQ(out[0], c.output) << "block " << block;
        }
        EXPECT_TRUE(g.container->isSequenceComplete());
    }
}

TEST(CAudioProcess, NodeNeverGetsAProcess) {
    CGraph g;
    g.build(child("P", 1) + "<audio:modNode name=\"N\"/>" + child("R", 100) + link("*", "P") + link("P", "N") +
            link("N", "R") + link("R", "*"));
    g.run();
    const CAudioChildRecord* r = g.container->findChild("R");
    ASSERT_EQ(r->sources.count, 1);
    EXPECT_EQ(r->sources[0].source, g.container->findChild("P"));
    EXPECT_EQ(r->sources[0].sourcePort, 0);
    EXPECT_EQ(g.processOf("N"), nullptr);
    EXPECT_EQ(g.container->getInstanceCount(g.container->findChild("N")), 0);
}

TEST(CAudioProcess, BypassedChildIsSkippedAndItsProcessRemadeWhenTheBypassEnds) {
    CGraph g;
    g.build(child("P", 1) + child("Q", 10, "bypass-state-id=\"1\"") + child("R", 100) +
                "<audio:process-bypass-state name=\"b\" id=\"1\" param=\"byp\" value=\"1\"/>",
            "is-auto-links=\"true\"");
    EXPECT_DOUBLE_EQ(g.run(0.0)[0], 111.0);
    EXPECT_EQ(g.order(), "P Q R");
    const CAudioProcessBase* firstQ = g.processOf("Q");
    ASSERT_NE(firstQ, nullptr);

    g.setAudioValue("g.c.byp", 1.0);
    EXPECT_DOUBLE_EQ(g.run(0.0)[0], 101.0);
    EXPECT_EQ(g.order(), "P R");
    EXPECT_EQ(g.processOf("Q"), nullptr) << "a bypassed child loses its process";
    EXPECT_NE(g.processOf("P"), nullptr);

    g.expectLinksSound();

    g.setAudioValue("g.c.byp", 0.0);
    EXPECT_DOUBLE_EQ(g.run(0.0)[0], 111.0);
    EXPECT_EQ(g.order(), "P Q R");
    EXPECT_NE(g.processOf("Q"), nullptr);
    g.expectLinksSound();
}

TEST(CAudioProcess, EveryChildBypassedPassesTheInputThroughAndAChildTakesOverAgain) {
    CGraph g;
    g.build(child("P", 1, "bypass-state-id=\"2\"") + child("Q", 10, "bypass-state-id=\"2\"") +
                "<audio:process-bypass-state name=\"b\" id=\"2\" param=\"byp\" value=\"1\"/>",
            "is-auto-links=\"true\"");
    g.setAudioValue("g.c.byp", 1.0);
    EXPECT_DOUBLE_EQ(g.run(0.25)[0], 0.25);
    EXPECT_EQ(g.order(), "");
    EXPECT_EQ(g.container->outputChildren.count, 0);
    EXPECT_EQ(g.container->port0->forwards.count, 1) << "pass-through to the consumer";
    g.expectLinksSound();

    g.setAudioValue("g.c.byp", 0.0);
    EXPECT_DOUBLE_EQ(g.run(0.25)[0], 11.25);
    EXPECT_EQ(g.container->port0->forwards.count, 1) << "only the forward into P";
    EXPECT_EQ(g.consumer->incomingLinks.count, 1);
    g.expectLinksSound();
}

TEST(CAudioProcess, BypassedLinkDropsOnlyThatLink) {
    CGraph g;
    g.build(child("P", 1) + child("Q", 10) + link("*", "P") + link("P", "Q") + link("Q", "*") +
            link("P", "*", "bypass-state-id=\"4 5\"") +
            "<audio:process-bypass-state name=\"b\" id=\"5\" param=\"byp\" value=\"1\"/>");
    // Both P and Q feed the output: the consumer sums them.
    EXPECT_DOUBLE_EQ(g.run(0.0)[0], 1.0 + 11.0);
    EXPECT_EQ(g.consumer->incomingLinks.count, 2);
    g.setAudioValue("g.c.byp", 1.0);
    EXPECT_DOUBLE_EQ(g.run(0.0)[0], 11.0);
    EXPECT_EQ(g.consumer->incomingLinks.count, 1);
}

TEST(CAudioProcess, LinkGroupsFollowTheLinkState) {
    CGraph g;
    g.build(child("P", 1) + child("Q", 10) + "<test:link-state name=\"s\" param=\"mode\"/>" + link("*", "P") +
            link("P", "*", "state-id=\"3\"") + link("P", "Q", "state-id=\"1\"") + link("Q", "*", "state-id=\"1\""));
    struct Step {
        double mode;
        double output;
        const char* order;
    };
    const Step steps[] = {{3.0, 1.0, "P"}, {1.0, 11.0, "P Q"}, {2.0, 0.0, "P"}, {3.0, 1.0, "P"}, {0.6, 11.0, "P Q"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.mode);
        g.setAudioValue("g.c.mode", s.mode);
        EXPECT_DOUBLE_EQ(g.run(0.0)[0], s.output);
        g.expectLinksSound();
        EXPECT_EQ(g.order(), s.order);
    }
}

TEST(CAudioProcess, DuplicateChildNameFailsInitAndStopsAddingChildren) {
    test::registerDefCreators();
    registerTestTags();
    test::CDefDocument doc;
    CError* loadError = doc.load("<document><audio:process-def name=\"c\">" + child("A", 1) +
                                 "<audio:process-def name=\"B\"/><core:object name=\"x\">" + "</core:object>" +
                                 "</audio:process-def></document>");
    ASSERT_EQ(loadError, nullptr) << test::takeMessage(loadError);
    auto* def = doc.find<CAudioProcessDef>("c");
    ASSERT_NE(def, nullptr);
    CAudioProcess container;
    CString name("g.c");
    container.name = &name;
    container.def = def;
    ASSERT_EQ(container.init(), nullptr);
    ASSERT_NE(container.findChild("A"), nullptr);
    std::vector<std::string> lines = test::takeLines(container.addProcess(def->getChildProcess(0), "A"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Duplicate audio process name 'A'.");
    EXPECT_NE(lines[1].find("g.c"), std::string::npos);
    EXPECT_EQ(container.childRecords.count, 2);
}

TEST(CAudioProcess, ContainerOfAnotherDefinitionClassIsRefused) {
    registerTestTags();
    test::CDefDocument doc;
    ASSERT_EQ(doc.load("<document>" + child("m", 0) + "</document>"), nullptr);
    CAudioProcess container;
    CString name("g.m");
    container.name = &name;
    container.def = doc.find<CAudioProcessDefBase>("m");
    EXPECT_EQ(test::takeMessage(container.init()), "Audio process def of invalid class supplied.");
}

TEST(CAudioProcess, TwoOutputSourcesFeedEachConsumerThroughTwoLinks) {
    CGraph g;
    g.build(child("P", 1) + child("Q", 10) + link("*", "P") + link("*", "Q") + link("P", "*") + link("Q", "*"));
    EXPECT_DOUBLE_EQ(g.run(0.5)[0], 1.5 + 10.5);
    EXPECT_EQ(g.consumer->incomingLinks.count, 2);
    EXPECT_EQ(g.container->outputChildren.count, 2);
}

TEST(CAudioProcess, SameEntryFromTwoLinksCountsTwiceAndSurvivesOneBypass) {
    CGraph g;
    g.build(child("P", 1) + child("Q", 10) + link("*", "P") + link("P", "Q") +
            link("P", "Q", "bypass-state-id=\"7\"") + link("Q", "*") +
            "<audio:process-bypass-state name=\"b\" id=\"7\" param=\"byp\" value=\"1\"/>");
    EXPECT_DOUBLE_EQ(g.run(0.0)[0], 11.0);
    const CAudioChildRecord* q = g.container->findChild("Q");
    ASSERT_EQ(q->sources.count, 1);
    EXPECT_EQ(q->sources[0].currentCount, 2);
    const CAudioProcessBase* qBefore = g.processOf("Q");
    CAudioLink* linkBefore = g.processOf("P")->outputLinks[0];
    g.setAudioValue("g.c.byp", 1.0);
    EXPECT_DOUBLE_EQ(g.run(0.0)[0], 11.0);
    EXPECT_EQ(q->sources[0].currentCount, 1);
    EXPECT_EQ(g.processOf("Q"), qBefore);
    EXPECT_EQ(g.processOf("P")->outputLinks[0], linkBefore) << "the connection stays as it was";
}

// While the link state is 1, S and T each take P at port 0 and the other at
// port 1: neither can be placed. P runs, the consumer of T reads silence of
// the block's length, and nothing is released twice; state 0 recovers.
TEST(CAudioProcess, SequencingFailureLogsAndSilencesTheConsumersOfUnplacedChildren) {
    CLogConsole console;
    CGraph g;
    g.build(child("P", 1) + child("S", 10) + child("T", 100) + "<test:link-state name=\"s\" param=\"mode\"/>" +
            link("*", "P") + link("P", "S") + link("P", "T") + link("T", "*") + link("S", "T/1", "state-id=\"0\"") +
            link("T", "S/1", "state-id=\"1\"") + link("S", "T/1", "state-id=\"1\""));
    g.setAudioValue("g.c.mode", 0.0);
    EXPECT_DOUBLE_EQ(g.run(0.5, 8)[0], 1.5 + 11.5 + 100.0);
    EXPECT_EQ(g.order(), "P S T");
    EXPECT_FALSE(console.contains("process seq err"));

    g.setAudioValue("g.c.mode", 1.0);
    for (int block = 0; block < 4; ++block) {
        const std::vector<double> out = g.run(0.5, 8);
        EXPECT_EQ(g.order(), "P");
        ASSERT_EQ(out.size(), 8u) << "silence of the block's length";
        for (double v : out) EXPECT_DOUBLE_EQ(v, 0.0);
    }
    EXPECT_FALSE(g.container->isSequenceComplete());
    EXPECT_TRUE(console.contains("process seq err // g.c"));
    g.expectLinksSound();
    EXPECT_EQ(g.container->sequence.count, 1);

    g.setAudioValue("g.c.mode", 0.0);
    EXPECT_DOUBLE_EQ(g.run(0.5, 8)[0], 1.5 + 11.5 + 100.0);
    EXPECT_EQ(g.order(), "P S T");
    EXPECT_TRUE(g.container->isSequenceComplete());
}

TEST(CAudioProcess, PortZeroFeedingRingEndsTheCheckAndCutsTheRingOff) {
    CLogConsole console;
    CGraph g;
    // A and B feed each other at port 0 and nothing feeds them from the
    // container's input: the check must end and drop both.
    g.build(child("P", 1) + child("A", 10) + child("B", 100) + link("*", "P") + link("P", "*") + link("A", "B") +
            link("B", "A") + link("B", "*"));
    EXPECT_DOUBLE_EQ(g.run(0.5)[0], 1.5);
    EXPECT_EQ(g.order(), "P");
    EXPECT_EQ(g.processOf("A"), nullptr);
    // B still feeds the output, so it keeps a process, but with no incoming
    // link it must not run.
    ASSERT_NE(g.processOf("B"), nullptr);
    EXPECT_EQ(g.processOf("B")->incomingLinks.count, 0);
    EXPECT_TRUE(g.container->isSequenceComplete());
    EXPECT_TRUE(console.contains("Audio process 'g.c.A' feeds itself through port 0 of its sources."));
}

TEST(CAudioProcess, NodeRingIsReportedAndLeftOut) {
    CLogConsole console;
    CGraph g;
    g.build(child("P", 1) + "<audio:modNode name=\"M\"/><audio:modNode name=\"N\"/>" + link("*", "P") +
            link("P", "*") + link("M", "N") + link("N", "M") + link("N", "*"));
    EXPECT_DOUBLE_EQ(g.run(0.5)[0], 1.5);
    EXPECT_EQ(g.order(), "P");
    EXPECT_TRUE(console.contains("feeds itself through port 0"));
}

TEST(CAudioProcess, ChildThatFailsItsInitIsLeftOutAndUnwired) {
    CLogConsole console;
    CGraph g;
    g.build(child("P", 1) + child("F", 10, "fail-init=\"true\"") + child("R", 100) + link("*", "P") +
            link("P", "F") + link("F", "R/1") + link("P", "R") + link("R", "*") + link("F", "*"));
    for (int block = 0; block < 3; ++block) {
        const std::vector<double> out = g.run(0.5);
        // F has no process and no link reaches or leaves it; R runs on what
        // P gives it.
        EXPECT_EQ(g.order(), "P R");
        ASSERT_EQ(out.size(), 4u);
        EXPECT_DOUBLE_EQ(out[0], 1.5 + 100.0);
    }
    EXPECT_EQ(g.processOf("F"), nullptr);
    EXPECT_EQ(g.container->getInstanceCount(g.container->findChild("F")), 3);
    EXPECT_EQ(g.processOf("R")->incomingLinks.count, 1);
    EXPECT_EQ(g.consumer->incomingLinks.count, 1);
    EXPECT_TRUE(console.contains("Test child refuses 'g.c.F'."));
}

TEST(CAudioProcess, ChildOfTheAutomaticChainThatCannotBeMadeIsGonePastLikeABypass) {
    CLogConsole console;
    CGraph g;
    g.build(child("P", 1) + child("B", 10, "fail-init=\"true\"") + child("R", 100), "is-auto-links=\"true\"");
    for (int block = 0; block < 3; ++block) {
        SCOPED_TRACE(block);
        const std::vector<double> out = g.run(0.5);
        ASSERT_EQ(out.size(), 4u) << "the chain's output still carries its channel";
        EXPECT_DOUBLE_EQ(out[0], 0.5 + 1.0 + 100.0);
        EXPECT_EQ(g.order(), "P R");
    }
    EXPECT_EQ(g.processOf("B"), nullptr);
    EXPECT_EQ(g.container->getInstanceCount(g.container->findChild("B")), 0) << "no link holds it";
    EXPECT_EQ(g.processOf("R")->incomingLinks.count, 1);
    EXPECT_EQ(console.count("Test child refuses 'g.c.B'."), 1) << "made once, not retried";
    EXPECT_EQ(console.count("Audio process 'g.c.B' could not be made; its input passes straight to its consumers."), 1);
    g.expectLinksSound();
}

TEST(CAudioProcess, ChildThatCannotBeMadeAndIsReadAtAnotherPortStaysSilent) {
    CLogConsole console;
    CGraph g;
    // B's port 1 would carry something its input never did: nothing to pass on.
    g.build(child("P", 1) + child("B", 10, "fail-init=\"true\"") + child("R", 100) + link("B/1", "R/1"),
            "is-auto-links=\"true\"");
    const std::vector<double> out = g.run(0.5);
    EXPECT_TRUE(out.empty()) << "R has no input, so the output carries no channel";
    EXPECT_EQ(g.order(), "P");
    EXPECT_EQ(console.count("could not be made"), 0);
    EXPECT_GE(console.count("Test child refuses 'g.c.B'."), 1);
}

TEST(CAudioProcess, ChildWhoseDefinitionMakesNoProcessIsLeftOut) {
    CLogConsole console;
    CGraph g;
    g.build(child("P", 1) + "<test:module-def name=\"M\"/>" + child("R", 100) + link("*", "P") + link("P", "M") +
            link("M", "R") + link("P", "*"));
    EXPECT_DOUBLE_EQ(g.run(0.5)[0], 1.5);
    EXPECT_EQ(g.order(), "P");
    EXPECT_EQ(g.processOf("M"), nullptr);
    EXPECT_NE(g.processOf("R"), nullptr);
    EXPECT_EQ(g.processOf("R")->incomingLinks.count, 0);
}

TEST(CAudioProcess, CreateProcessLeavesTheSlotEmptyWhenInitFails) {
    registerTestTags();
    test::CDefDocument doc;
    ASSERT_EQ(doc.load("<document>" + child("m", 0, "fail-init=\"true\"") + "</document>"), nullptr);
    CBlockBufferArena arena;
    CAudioProcessContext ctx{nullptr, &arena, nullptr};
    CString name("g.m");
    CAudioProcessBase* slot = nullptr;
    std::vector<std::string> lines = test::takeLines(CAudioProcess::createProcess(
        doc.find<CAudioProcessDefBase>("m"), &slot, name, &ctx, 0, 0, arena.getRow(0), false, false));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Test child refuses 'g.m'.");
    EXPECT_EQ(slot, nullptr);
}

TEST(CAudioProcess, CreateProcessFillsTheFieldsFromTheDefinition) {
    registerTestTags();
    test::CDefDocument doc;
    ASSERT_EQ(doc.load("<document>" +
                       child("m", 0, "stack-index-shift=\"2\" input-combo-mode=\"max\" is-comp-input=\"true\"") +
                       "</document>"),
              nullptr);
    CBlockBufferArena arena;
    CAudioProcessContext ctx{nullptr, &arena, nullptr};
    CString name("g.m");
    CAudioProcessBase* slot = nullptr;
    ASSERT_EQ(CAudioProcess::createProcess(doc.find<CAudioProcessDefBase>("m"), &slot, name, &ctx, 3, 1,
                                           arena.getRow(0), true, false),
              nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->name, &name);
    EXPECT_EQ(slot->groupIndex, 3);
    EXPECT_EQ(slot->elementIndex, 3);
    EXPECT_TRUE(slot->isStackMember);
    EXPECT_EQ(slot->inputMode, CAudioProcessBase::kInputMax);
    EXPECT_TRUE(slot->compInput);
    EXPECT_EQ(slot->bufferArena, &arena);
    EXPECT_EQ(slot->context, &ctx);
    delete slot;
}

TEST(CAudioProcess, RemovedChildIsPurgedAtTheNextRebuild) {
    CGraph g;
    g.build(child("P", 1) + child("Q", 10) + child("R", 100), "is-auto-links=\"true\"");
    EXPECT_DOUBLE_EQ(g.run(0.0)[0], 111.0);
    g.container->removeProcess("Q");
    EXPECT_EQ(g.container->pendingRemovals, 1);
    EXPECT_DOUBLE_EQ(g.run(0.0)[0], 101.0);
    EXPECT_EQ(g.order(), "P R");
    EXPECT_EQ(g.container->findChild("Q"), nullptr);
    EXPECT_EQ(g.container->childRecords.count, 2);
    EXPECT_EQ(g.container->pendingRemovals, 0);
}

TEST(CAudioProcess, ResetReachesTheChildren) {
    CGraph g;
    g.build(child("P", 1), "is-auto-links=\"true\"");
    g.run();
    g.top->reset();
    EXPECT_DOUBLE_EQ(g.run(0.0)[0], 1.0);
}

TEST(CAudioProcess, BuiltGraphRunsWithoutAllocating) {
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counting in this build";
    CSeqNode::logging = false;
    CGraph g;
    // A chain, a fan-out joining again, a nested container and a node.
    g.build(child("A", 1) + child("B", 10) + child("J", 100) + "<audio:modNode name=\"N\"/>" +
            "<audio:process-def name=\"inner\" is-auto-links=\"true\">" + child("X", 1000) + child("Y", 10000) +
            "</audio:process-def>" + link("*", "A") + link("A", "B") + link("A", "J") +
            link("B", "J/1") + link("J", "N") + link("N", "inner") + link("inner", "*") +
            link("A", "*"));
    const std::vector<std::vector<double>> block(1, std::vector<double>(512, 0.5));
    auto run = [&] {
        test::feedLink(g.in, g.row, block);
        g.top->processBlock();
        g.consumer->gatherInputs();
        g.consumer->releaseInputs();
    };
    for (int i = 0; i < 4; ++i) run();
    std::int64_t allocations = 0;
    {
        test::CAllocationCounter counter;
        for (int i = 0; i < 2000; ++i) run();
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(g.container->sequence.count, 4);
    CSeqNode::logging = true;
    EXPECT_DOUBLE_EQ(g.run(0.5, 512)[0], 1.5 + (1.5 + 11.5 + 100 + 11000));
}

TEST(CAudioProcess, CreateProcessEntersRenamesAndAttachesFiltersForTheProcessLifetime) {
    registerTestTags();
    test::CDefDocument doc;
    ASSERT_EQ(doc.load(R"(<document><test:seq-node name="m">
        <audio:param-remap name="r" orig="a" new="^shared.a"/>
        <test:process-filter name="f" src="x" dst="y"/>
      </test:seq-node></document>)"),
              nullptr);
    CBlockBufferArena arena;
    auto* collector = new CAudioParamCollector;
    CAudioProcessContext ctx{nullptr, &arena, collector};
    CString name("g.m");
    CAudioProcessBase* slot = nullptr;
    CError* error = CAudioProcess::createProcess(doc.find<CAudioProcessDefBase>("m"), &slot, name, &ctx, 0, 0,
                                                 arena.getRow(0), false, false);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    EXPECT_EQ(collector->getRenameRefCount("g.m.a"), 1);
    EXPECT_EQ(test::str(collector->getRemappedName("g.m.a")), "g.shared.a");
    ASSERT_EQ(slot->paramFilters.count, 1);
    EXPECT_EQ(collector->getParam("g.m.x")->getFilterCount(), 1);
    delete slot;
    EXPECT_EQ(collector->getRenameRefCount("g.m.a"), 0);
    EXPECT_EQ(collector->getParam("g.m.x")->getFilterCount(), 0);
    delete collector;
}

TEST(CAudioProcess, FilterCycleFailsCreationAndKeepsTheSlot) {
    registerTestTags();
    test::CDefDocument doc;
    ASSERT_EQ(doc.load(R"(<document><test:seq-node name="m">
        <audio:param-remap name="r" orig="a" new="b"/>
        <test:process-filter name="f1" src="x" dst="y"/>
        <test:process-filter name="f2" src="y" dst="x"/>
      </test:seq-node></document>)"),
              nullptr);
    CBlockBufferArena arena;
    auto* collector = new CAudioParamCollector;
    CAudioProcessContext ctx{nullptr, &arena, collector};
    CString name("g.m");
    auto* earlier = new test::CTestNode(arena.getRow(0));
    CAudioProcessBase* slot = earlier;
    std::vector<std::string> lines = test::takeLines(CAudioProcess::createProcess(
        doc.find<CAudioProcessDefBase>("m"), &slot, name, &ctx, 0, 0, arena.getRow(0), false, false));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("back into its own sources"), std::string::npos) << lines[0];
    EXPECT_EQ(slot, earlier);
    EXPECT_EQ(collector->getRenameRefCount("g.m.a"), 0) << "the dropped process gave its rename back";
    EXPECT_EQ(collector->getParam("g.m.x")->getFilterCount(), 0);
    delete slot;
    delete collector;
}

// A process that binds module keys 0 to 4 and remembers what it got.
class CKeyNode : public test::CTestNode {
public:
    CKeyNode() : CTestNode(nullptr) {}
    void bindParams() override {
        for (std::int32_t k = 0; k < 5; ++k) bindParam(k, &values[k], &masks[k]);
    }
    const CAudioParamStorage* values[5] = {};
    std::int32_t masks[5] = {7, 7, 7, 7, 7};
};

class CKeyNodeDef : public CAudioProcessDefBase {
public:
    static CObject* create() { return new CKeyNodeDef; }
    CAudioProcessBase* newProcess() override { return new CKeyNode; }
};

std::string floatParam(const char* name, bool global, const char* def) {
    return std::string("<audio:param name=\"") + name +
           "\" element-size=\"1\" converter=\"cvt.lin\" min-values=\"0\" max-values=\"10\" def-values=\"" + def +
           "\"" + (global ? " is-global=\"true\"" : "") + "/>";
}

TEST(CAudioProcess, ModuleKeysBindThroughTheCollectorOrToDefaults) {
    registerTestTags();
    test::registerCreator("test:key-node", &CKeyNodeDef::create);
    test::CDefDocument doc;
    CError* loadError = doc.load("<document><test:key-node name=\"m\">" + floatParam("glob", true, "2") +
                                 floatParam("loc", false, "3") + R"(
        <audio:param-remap name="r" orig="ren" new="^other"/>
        <audio:param-alloc name="k0" param-name="glob" index="0" use-all-groups="true"/>
        <audio:param-alloc name="k1" param-name="loc" index="1"/>
        <audio:param-alloc name="k2" param-name="ren" index="2" use-all-elements="true"/>
        <audio:param-alloc name="k3" param-name="none" index="3"/>
      </test:key-node></document>)");
    ASSERT_EQ(loadError, nullptr) << test::takeMessage(loadError);
    CBlockBufferArena arena;
    auto* collector = new CAudioParamCollector;
    CAudioProcessContext ctx{nullptr, &arena, collector};
    CString name("g.m");
    CAudioProcessBase* slot = nullptr;
    CError* error = CAudioProcess::createProcess(doc.find<CAudioProcessDefBase>("m"), &slot, name, &ctx, 1, 0,
                                                 arena.getRow(0), false, false);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* node = static_cast<CKeyNode*>(slot);

    // Global: the collector's parameter, watched for any group.
    CAudioParam* glob = collector->getParam("g.m.glob");
    EXPECT_EQ(node->values[0], &glob->getAudioCopy());
    ASSERT_NE(glob->getFirstWatch(), nullptr);
    EXPECT_EQ(glob->getFirstWatch()->group, -1);
    EXPECT_EQ(glob->getFirstWatch()->element, 0);
    // Local: the definition's defaults, no watch.
    ASSERT_NE(node->values[1], nullptr);
    EXPECT_DOUBLE_EQ(node->values[1]->getDefaultElement(0)[0], 3.0);
    EXPECT_EQ(collector->getParam("g.m.loc")->getFirstWatch(), nullptr);
    // Renamed: the target parameter, for this process's group.
    CAudioParam* other = collector->getParam("g.other");
    EXPECT_EQ(node->values[2], &other->getAudioCopy());
    ASSERT_NE(other->getFirstWatch(), nullptr);
    EXPECT_EQ(other->getFirstWatch()->group, 1);
    EXPECT_EQ(other->getFirstWatch()->element, -1);
    // Nothing provides it: the shared empty storage.
    EXPECT_EQ(node->values[3], CAudioProcessBase::emptyStorage());
    // No entry: untouched.
    EXPECT_EQ(node->values[4], nullptr);
    EXPECT_EQ(node->masks[4], 7);
    EXPECT_EQ(node->unboundMasks.count, 2);
    EXPECT_EQ(node->paramWatches.count, 2);
    delete slot;
    EXPECT_EQ(glob->getFirstWatch(), nullptr);
    delete collector;
}

// P delays by 24 samples and says so; Q passes at once. The consumer of the
// container aligns Q to P, so an impulse through both arrives as one.
TEST(CAudioProcess, ImpulseThroughPathsOfDifferentLatencyArrivesAligned) {
    CGraph g;
    g.build(child("P", 0, "delay=\"24\"") + child("Q", 0) + link("*", "P") + link("*", "Q") + link("P", "*") +
            link("Q", "*"));
    const std::int32_t n = 16, at = 5;
    std::vector<double> received;
    for (int block = 0; block < 4; ++block) {
        std::vector<std::vector<double>> input(1, std::vector<double>(n, 0.0));
        if (block == 0) input[0][at] = 1.0;
        test::feedLink(g.in, g.row, input);
        g.top->processBlock();
        g.consumer->processBlock();
        received.insert(received.end(), g.consumer->seen[0].begin(), g.consumer->seen[0].end());
    }
    for (std::size_t t = 0; t < received.size(); ++t) {
        EXPECT_DOUBLE_EQ(received[t], t == at + 24 ? 2.0 : 0.0) << "sample " << t;
    }
    EXPECT_EQ(g.consumer->inputLatency, 24);
}

}  // namespace
}  // namespace qor
