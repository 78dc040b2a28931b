/*
 * Checks the collector that creates parameters by name, offers them to registries by name prefix,
 * follows renames and passes on value changes. A change given to queueChange() either joins the
 * pending list or, when applied at once, goes straight to the parameter's audio copy; in both
 * cases it can raise the flags of watches. Whoever takes the pending list frees its nodes through
 * the collector and then deletes the list itself. Lock and batch sections hold deferred calls back
 * until the outermost section ends. The fixture builds its objects under one root, with the
 * environment ahead of the collector that refers to it.
 */
#include "Audio/CAudioParamCollector.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CUpdateListener.h"

namespace qor {
namespace {

using test::floatChange;
using test::str;
using Values = std::vector<double>;

// Runs in SetUp() and again in two of the tests, so a creator may be registered more than once in
// a process.
void registerCollectorCreators() {
    test::registerParamCreators();
    const std::pair<const char*, CCreateFn> creators[] = {
        {"audio:param-collector", &CAudioParamCollector::create},
        {"audio:audio-env", &CAudioEnv::create},
        {"audio:param-registry", &CAudioParamRegistry::create},
    };
    for (const auto& [tag, create] : creators) {
        test::registerCreator(tag, create);
    }
}

// A collector with an environment and registries made as its children.
class CAudioParamCollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerCollectorCreators();
        root = new CObject;
        root->attachEventRouter(nullptr);
        CObject* object = nullptr;
        ASSERT_EQ(test::buildObject(root, "audio:audio-env", "env", {}, object), nullptr);
        env = dynamic_cast<CAudioEnv*>(object);
        // The env attribute refers to the environment by object name, so that object must already
        // exist; otherwise the build fails like the "missing" case below.
        CError* error = test::buildObject(root, "audio:param-collector", "collector", {{"env", "env"}}, object);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        collector = dynamic_cast<CAudioParamCollector*>(object);
        ASSERT_NE(collector, nullptr);
        ASSERT_EQ(collector->getEnvironment(), env);
    }
    void TearDown() override { root->release(); }

    // A registry built from its attributes; it joins the collector itself.
    CAudioParamRegistry* registry(const char* name, const char* hierarchy, bool enumerated) {
        CObject* object = nullptr;
        CError* error = test::buildObject(root, "audio:param-registry", name,
                                          {{"param-collector", "collector"},
                                           {"hierarchy", hierarchy},
                                           {"is-enumerated", enumerated ? "true" : "false"}},
                                          object);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        return dynamic_cast<CAudioParamRegistry*>(object);
    }

    // Takes the pending list; its node count.
    std::int32_t drain() { return test::drainPending(collector); }

    CObject* root = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
};

TEST(CAudioParamCollectorInit, EnvironmentIsRequiredAndMustBeAnEnvironment) {
    registerCollectorCreators();
    CObject* root = new CObject;
    root->attachEventRouter(nullptr);
    CObject* plain = nullptr;
    ASSERT_EQ(test::buildObject(root, "test:plain", "plain", {}, plain), nullptr);
    // Three ways to get the attribute wrong: no name, a name that no object has, and the name of
    // an object that is not an environment.
    struct {
        const char* env;
        const char* message;
    } cases[] = {
        {"", "Object name attribute 'env' cannot be empty"},
        {"missing", "Name attribute 'env' refers to a non-existent object 'missing'"},
        {"plain", "Name attribute 'env' refers to object 'plain'"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.env);
        CObject* object = nullptr;
        const std::vector<std::string> lines =
            test::takeLines(test::buildObject(root, "audio:param-collector", "c", {{"env", k.env}}, object));
        ASSERT_GE(lines.size(), 2u);
        // rfind() from position 0 matches only at the start of the line, so the text after the
        // message may vary. The last line of the error names the collector's source path.
        EXPECT_EQ(lines[0].rfind(k.message, 0), 0u) << lines[0];
        EXPECT_NE(lines.back().find("Audio/CAudioParamCollector"), std::string::npos) << lines.back();
        // A failed build can still hand back an object, and the test then has to release it.
        if (object) object->release();
    }
    root->release();
}

TEST_F(CAudioParamCollectorTest, ParametersAreCreatedOnceByName) {
    CAudioParam* a = collector->getParam("plugin.a");
    EXPECT_EQ(collector->getParam("plugin.a"), a);
    EXPECT_NE(collector->getParam("plugin.b"), a);
    EXPECT_EQ(str(a->getName()), "plugin.a");
    EXPECT_EQ(a->getCollector(), collector);
    EXPECT_EQ(a->getInfo(), nullptr);
}

// Until bindRegistries() is called, new parameters are only kept by the collector. Binding then
// offers the existing ones to the registry, and of the three here only "plugin.mod.early" lies
// below its prefix. From then on getParam() offers a parameter at the moment it creates it.
TEST_F(CAudioParamCollectorTest, RegistriesAdoptEarlierParametersWhenBoundAndLaterOnesAtOnce) {
    CAudioParamRegistry* r = registry("r", "plugin.mod", false);
    CAudioParam* early = collector->getParam("plugin.mod.early");
    collector->getParam("plugin.other.x");
    collector->getParam("plugin.mod");  // the prefix itself does not belong
    EXPECT_EQ(r->getPendingCount(), 0);

    collector->bindRegistries();
    EXPECT_TRUE(collector->areRegistriesBound());
    ASSERT_EQ(r->getPendingCount(), 1);
    EXPECT_EQ(r->getPendingParam(0), early);

    CAudioParam* late = collector->getParam("plugin.mod.late");
    ASSERT_EQ(r->getPendingCount(), 2);
    EXPECT_EQ(r->getPendingParam(1), late);
    collector->getParam("plugin.mod.late");  // not new: not offered again

    collector->bindRegistries();  // a second call does nothing
    EXPECT_EQ(r->getPendingCount(), 2);
}

// The parameter lies below both prefixes, for example "p1.mod.gain" below "p1" and "p1.mod". An
// enumerated registry takes it alone, even from a plain one with a longer prefix; between two
// enumerated ones the longer prefix decides. Only when neither is enumerated do both adopt it.
TEST_F(CAudioParamCollectorTest, EnumeratedRegistriesAdoptAloneLongestPrefixFirst) {
    struct {
        const char* name;
        bool outerEnumerated;
        bool innerEnumerated;
        std::int32_t outerAdopts;
        std::int32_t innerAdopts;
    } cases[] = {
        {"both enumerated: the longer prefix only", true, true, 0, 1},
        {"both plain: both", false, false, 1, 1},
        {"enumerated outer wins over plain inner", true, false, 1, 0},
        {"enumerated inner wins over plain outer", false, true, 0, 1},
    };
    std::int32_t serial = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Every row gets names of its own, because only a newly created parameter is offered to
        // registries. With a reused name the later rows would adopt nothing.
        const std::string tag = std::to_string(++serial);
        CAudioParamRegistry* outer = registry(("outer" + tag).c_str(), ("p" + tag).c_str(), k.outerEnumerated);
        CAudioParamRegistry* inner = registry(("inner" + tag).c_str(), ("p" + tag + ".mod").c_str(), k.innerEnumerated);
        collector->bindRegistries();
        collector->getParam(("p" + tag + ".mod.gain").c_str());
        EXPECT_EQ(outer->getPendingCount(), k.outerAdopts);
        EXPECT_EQ(inner->getPendingCount(), k.innerAdopts);
        collector->removeRegistry(outer);
        collector->removeRegistry(inner);
    }
}

TEST_F(CAudioParamCollectorTest, RegistryListRunsFromLongestPrefixInJoiningOrder) {
    CAudioParamRegistry* a = registry("a", "ab", false);
    CAudioParamRegistry* b = registry("b", "abcd", false);
    CAudioParamRegistry* c = registry("c", "xy", false);
    CAudioParamRegistry* d = registry("d", "abc", false);
    // The prefix lengths are 2, 4, 2 and 3 in joining order. Sorted from the longest this gives b,
    // d and then a before c, which tie at 2 and keep the order in which they joined.
    const CAudioParamRegistry* expected[] = {b, d, a, c};
    ASSERT_EQ(collector->getRegistryCount(), 4);
    for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(collector->getRegistry(i), expected[i]) << i;

    EXPECT_EQ(collector->findRegistry(d->getFullName()), d);
    EXPECT_EQ(collector->findRegistry("nothing"), nullptr);
    // Removal only takes d out of the list, leaving b, a, c; the object lives on, so its name can
    // still be looked up below.
    collector->removeRegistry(d);
    EXPECT_EQ(collector->getRegistryCount(), 3);
    EXPECT_EQ(collector->findRegistry(d->getFullName()), nullptr);
    EXPECT_EQ(collector->getRegistry(1), a);
}

TEST_F(CAudioParamCollectorTest, RenameChainsAreFollowedToTheEnd) {
    ASSERT_EQ(collector->addRename("a", "b"), nullptr);
    ASSERT_EQ(collector->addRename("b", "c"), nullptr);
    EXPECT_EQ(collector->getParamRemapped("a"), collector->getParam("c"));
    EXPECT_EQ(collector->getParamRemapped("x"), collector->getParam("x"));
    EXPECT_TRUE(collector->isParamRemapped("a"));
    EXPECT_TRUE(collector->isParamRemapped("b"));
    EXPECT_FALSE(collector->isParamRemapped("c"));

    // A name entered as its own target is not renamed, and lookups end.
    ASSERT_EQ(collector->addRename("s", "s"), nullptr);
    // Unlike the longer cycles in the next test, a rename to itself is accepted without an error.
    EXPECT_FALSE(collector->isParamRemapped("s"));
    EXPECT_EQ(collector->getParamRemapped("s"), collector->getParam("s"));
}

TEST_F(CAudioParamCollectorTest, RenameCyclesAreRefusedAndLeaveTheMapAsItWas) {
    ASSERT_EQ(collector->addRename("a", "b"), nullptr);
    ASSERT_EQ(collector->addRename("b", "c"), nullptr);
    // The map holds a to b to c. Adding c to a would close a ring of three, and c to b a ring of
    // two. For b to a, the new target would replace c, which leaves a and b pointing at each
    // other. A lookup that follows such a ring would never reach an end.
    struct {
        const char* from;
        const char* to;
    } cycles[] = {{"c", "a"}, {"b", "a"}, {"c", "b"}};
    for (const auto& k : cycles) {
        SCOPED_TRACE(std::string(k.from) + "->" + k.to);
        const std::vector<std::string> lines = test::takeLines(collector->addRename(k.from, k.to));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], std::string("Renaming parameter '") + k.from + "' to '" + k.to +
                                "' would form a cycle of renames.");
    }
    EXPECT_EQ(collector->getParamRemapped("a"), collector->getParam("c"));
    // A refused rename must not count as a holder: c gets no entry at all, and b keeps the single
    // count from its accepted rename.
    EXPECT_EQ(collector->getRenameRefCount("c"), 0);
    EXPECT_EQ(collector->getRenameRefCount("b"), 1);
}

// Each addRename() for a name raises its count, even when the target differs, and each
// removeRename() lowers it. The entry goes when the count reaches 0, so one holder leaving does
// not undo the rename for the other.
TEST_F(CAudioParamCollectorTest, RenameEntriesLiveWhileAProcessHoldsThem) {
    ASSERT_EQ(collector->addRename("a", "b"), nullptr);
    ASSERT_EQ(collector->addRename("a", "c"), nullptr);  // the later target wins
    EXPECT_EQ(collector->getRenameRefCount("a"), 2);
    EXPECT_EQ(collector->getParamRemapped("a"), collector->getParam("c"));
    collector->removeRename("a");
    EXPECT_TRUE(collector->isParamRemapped("a"));
    collector->removeRename("a");
    EXPECT_FALSE(collector->isParamRemapped("a"));
    EXPECT_EQ(collector->getRenameRefCount("a"), 0);
    collector->removeRename("a");  // nothing left: nothing happens
    EXPECT_EQ(collector->getParamRemapped("a"), collector->getParam("a"));
}

TEST_F(CAudioParamCollectorTest, PendingChangesMergeOnlyWhileTheEnvironmentIsInactive) {
    CAudioParam* p = collector->getParam("p");
    const Values first = {1, 2};
    const Values second = {3, 4};
    // The second change starts at element 2, just where the first one ends. While the environment
    // is inactive the two become one node with first 0 and count 4; while it is active they stay
    // two nodes.
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        env->active = active;
        collector->queueChange(p, floatChange(0, 0, first, false), false);
        collector->queueChange(p, floatChange(0, 2, second, false), false);
        CAudioParamChangeList* list = collector->takePendingList();
        ASSERT_NE(list, nullptr);
        if (active) {
            EXPECT_EQ(list->count(), 2);
        } else {
            ASSERT_EQ(list->count(), 1);
            const CAudioParamChange& merged = list->first->change;
            EXPECT_EQ(merged.first, 0);
            ASSERT_EQ(merged.count, 4);
            EXPECT_EQ(Values(merged.values, merged.values + 4), (Values{1, 2, 3, 4}));
        }
        collector->freeChangeList(*list);
        delete list;
    }
}

// Merging looks back past nodes of other groups and other parameters, but not past a whole-layout
// change of the same parameter. Joining a later value to a node before that change would alter the
// order in which the two take effect. The environment is not set active here, so merging is on.
TEST_F(CAudioParamCollectorTest, MergingKeepsGroupsApartAndStopsAtWholeLayoutChanges) {
    CAudioParam* p = collector->getParam("p");
    CAudioParam* q = collector->getParam("q");
    const Values v = {1};
    struct CQueued {
        CAudioParam* param;
        std::int32_t group;
        std::int32_t first;
    };
    // In "whole layout between" the last change cannot reach the first, so three nodes remain.
    // When the whole-layout change belongs to q, the last change of p still joins the first one,
    // which leaves two. In the last row both later changes come after the whole layout and merge
    // with each other.
    struct {
        const char* name;
        std::vector<CQueued> queued;
        std::int32_t nodes;
    } cases[] = {
        {"groups 1 and 2", {{p, 1, 0}, {p, 2, 1}}, 2},
        {"same group, other parameter", {{p, 1, 0}, {q, 1, 1}}, 2},
        {"same group again", {{p, 1, 0}, {p, 1, 1}}, 1},
        {"whole layout between", {{p, 1, 0}, {p, CAudioParamChange::kLayoutGroup, 0}, {p, 1, 1}}, 3},
        {"whole layout of another parameter", {{p, 1, 0}, {q, CAudioParamChange::kLayoutGroup, 0}, {p, 1, 1}}, 2},
        {"whole layouts never merge", {{p, CAudioParamChange::kLayoutGroup, 0}, {p, CAudioParamChange::kLayoutGroup, 0}}, 2},
        {"after the whole layout", {{p, CAudioParamChange::kLayoutGroup, 0}, {p, 1, 0}, {p, 1, 1}}, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        for (const CQueued& c : k.queued) collector->queueChange(c.param, floatChange(c.group, c.first, v, false), false);
        CAudioParamChangeList* list = collector->takePendingList();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), k.nodes);
        collector->freeChangeList(*list);
        delete list;
    }
}

TEST_F(CAudioParamCollectorTest, QueuedListsAreTakenOverAndMergedIntoPendingChanges) {
    CAudioParam* p = collector->getParam("p");
    const Values a = {1, 2};
    const Values b = {3};
    const Values c = {7};

    // With nothing pending the list becomes the pending list as it is.
    CAudioParamChangeList list;
    // These two nodes adjoin, elements 0 to 1 and element 2, yet they stay separate because the
    // list is taken over whole when nothing is pending.
    list.appendCopy(p, floatChange(0, 0, a, false));
    list.appendCopy(p, floatChange(0, 2, b, false));
    collector->queueChangeList(list);
    EXPECT_TRUE(list.isEmpty());

    // Appended to pending changes, its nodes merge.
    list.appendCopy(p, floatChange(0, 3, c, false));
    list.appendCopy(p, floatChange(1, 0, c, false));
    collector->queueChangeList(list);
    EXPECT_TRUE(list.isEmpty());
    CAudioParamChangeList* pending = collector->takePendingList();
    ASSERT_NE(pending, nullptr);
    ASSERT_EQ(pending->count(), 3);
    const CAudioParamChange& merged = pending->first->next->change;
    EXPECT_EQ(merged.first, 2);
    EXPECT_EQ(Values(merged.values, merged.values + merged.count), (Values{3, 7}));
    // Frees the nodes and leaves the list empty, but the list object still belongs to the caller,
    // who deletes it.
    collector->freeChangeList(*pending);
    EXPECT_TRUE(pending->isEmpty());
    delete pending;
    EXPECT_EQ(collector->takePendingList(), nullptr);
}

TEST_F(CAudioParamCollectorTest, WatchRecordsRiseForTheGroupsAndElementsTheyWatch) {
    CAudioParam* p = collector->getParam("p");
    const Values five = {1, 2, 3, 4, 5};
    // Each change covers elements 0 to 4, and -1 in a watch means any group or any element. The
    // mask gets the bit of the changed group: group 3 gives 1 << 3 = 8, and group 36 wraps at 32
    // to bit 4, which is 16. A whole-layout change sets every bit, so the mask is -1. Element 5
    // lies past the five values, so a plain change leaves it alone, while a truncating one cuts it
    // off and must raise the watch.
    struct {
        const char* name;
        std::int32_t group;
        std::int32_t element;
        std::int32_t changeGroup;
        bool singleGroup;
        bool truncate;
        bool raised;
        std::int32_t mask;
    } cases[] = {
        {"own group", 3, -1, 3, false, false, true, 8},
        {"other group", 3, -1, 2, false, false, false, 0},
        {"whole layout", 3, -1, CAudioParamChange::kLayoutGroup, false, false, true, -1},
        {"group 0 of a single-group parameter", 3, -1, 0, true, false, true, 1},
        {"group 0 of a multi-group parameter", 3, -1, 0, false, false, false, 0},
        {"any group", -1, -1, 36, false, false, true, 16},
        {"element past a plain change", -1, 5, 0, false, false, false, 0},
        {"element past a truncating change", -1, 5, 0, false, true, true, 1},
        {"element inside the change", -1, 4, 0, false, false, true, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::uint8_t flag = 0;
        std::int32_t mask = 0;
        CAudioParamWatch* watch = p->addListener(nullptr, &flag, &mask, k.group, k.element);
        constexpr std::int32_t kUntouched = 12345;
        // Set after addListener(), so that a write to the mask during registration cannot pass for
        // a raised watch. If the value survives the change, the mask was not written.
        mask = kUntouched;
        CAudioParamChange change = floatChange(k.changeGroup, 0, five, k.truncate);
        change.singleGroup = k.singleGroup;
        collector->queueChange(p, change, false);
        // Empties the pending list, so that the next row's change finds no earlier node to merge
        // with.
        drain();
        EXPECT_EQ(flag, k.raised ? 1 : 0);
        EXPECT_EQ(mask, k.raised ? k.mask : kUntouched);
        // The flag and mask are locals of this loop pass, so the watch must go before they do.
        p->removeListener(watch);
    }
}

TEST_F(CAudioParamCollectorTest, ApplyNowWritesTheAudioCopyWithoutQueueing) {
    CAudioParam* p = collector->getParam("p");
    std::uint8_t flag = 0;
    std::int32_t mask = 0;
    const CAudioParamStorage* audio = nullptr;
    CAudioParamWatch* watch = p->addListener(&audio, &flag, &mask, -1, -1);
    const Values v = {4, 5};
    // The final true asks for the change at once, so nothing is left to take from the pending
    // list. The watch gets a pointer to the parameter's own audio copy, which now holds the two
    // values, and the mask is -1 because the whole layout changed.
    collector->queueChange(p, floatChange(CAudioParamChange::kLayoutGroup, 0, v, true), true);
    EXPECT_EQ(collector->takePendingList(), nullptr);
    ASSERT_EQ(audio, &p->getAudioCopy());
    EXPECT_EQ(audio->getElementCount(0), 2);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(mask, -1);
    p->removeListener(watch);
}

// Records deferred calls in the order they run and can act on two of them: value 1 queues another
// call from within a call, and value 2 opens a lock section there. With both pointers left null it
// only records.
class CDeferredLog : public CAudioParamCollector::CDeferredTarget {
public:
    void onDeferredCall(std::int32_t value, double number) override {
        calls.push_back(value);
        numbers.push_back(number);
        if (value == 1 && collector) collector->addDeferredCall(this, 2, 2.5);
        if (value == 2 && reenter) {
            // A section opened and closed by a call does not run the calls again.
            CAudioParamLock lock(reenter);
        }
    }
    CAudioParamCollector* collector = nullptr;
    CAudioParam* reenter = nullptr;
    std::vector<std::int32_t> calls;
    std::vector<double> numbers;
};

TEST_F(CAudioParamCollectorTest, DeferredCallsRunWhenTheOutermostSectionEnds) {
    CAudioParam* p = collector->getParam("p");
    CAudioParam* q = collector->getParam("q");
    CDeferredLog log;
    log.collector = collector;
    log.reenter = q;
    {
        // The two locks are on different parameters but count in the same collector, so the depth
        // goes from 2 to 1 when the inner one ends and the queued call has to wait. It runs when
        // the outer one ends and the depth returns to 0.
        CAudioParamLock outer(p);
        {
            CAudioParamLock inner(q);
            collector->addDeferredCall(&log, 1, 0.5);
        }
        EXPECT_TRUE(log.calls.empty());
        EXPECT_EQ(collector->getLockDepth(), 1);
    }
    // The call queued by the first call runs in the same ending.
    EXPECT_EQ(log.calls, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(log.numbers, (std::vector<double>{0.5, 2.5}));
    EXPECT_EQ(collector->getLockDepth(), 0);
    EXPECT_EQ(collector->getBatchDepth(), 0);
}

TEST_F(CAudioParamCollectorTest, BatchSectionsHoldDeferredCallsBackToo) {
    CAudioParam* p = collector->getParam("p");
    CDeferredLog log;
    // The lock section ends inside the batch section, so its end must not run the call; the
    // matching endChange() does.
    collector->beginChange(1);
    {
        CAudioParamLock lock(p);
        collector->addDeferredCall(&log, 7, 0.0);
    }
    EXPECT_TRUE(log.calls.empty());
    collector->endChange(1);
    EXPECT_EQ(log.calls, (std::vector<std::int32_t>{7}));
}

TEST_F(CAudioParamCollectorTest, RemovedTargetsGetNoQueuedCalls) {
    CAudioParam* p = collector->getParam("p");
    CDeferredLog kept;
    CDeferredLog gone;
    {
        CAudioParamLock lock(p);
        collector->addDeferredCall(&gone, 3, 0.0);
        collector->addDeferredCall(&kept, 4, 0.0);
        collector->addDeferredCall(&gone, 5, 0.0);
        // Drops both entries of this target, on either side of the one for kept, which must stay
        // queued and still run.
        collector->removeDeferredCalls(&gone);
    }
    EXPECT_TRUE(gone.calls.empty());
    EXPECT_EQ(kept.calls, (std::vector<std::int32_t>{4}));
}

// Keeps one entry per record in four parallel lists, so the same index describes the same change.
// The cast in update() relies on the listener being attached to a collector, whose records have
// that type.
class CParamListener : public CUpdateListener {
public:
    ~CParamListener() override { detach(); }
    void update(const CUpdateRecord* record) override {
        const auto* r = static_cast<const CAudioParamCollector::CChangeRecord*>(record);
        params.push_back(r->param);
        sources.push_back(r->source);
        groups.push_back(r->change ? r->change->group : -1);
        hadLock.push_back(r->lock != nullptr);
    }
    std::vector<CAudioParam*> params;
    std::vector<const void*> sources;
    std::vector<std::int32_t> groups;
    std::vector<bool> hadLock;
};

TEST_F(CAudioParamCollectorTest, ChangesReachTheListenersOfTheirParameterOnly) {
    registerCollectorCreators();
    CObject* defs = nullptr;
    test::CConverterRootScope scope;
    ASSERT_EQ(test::buildObject(scope.root, "test:plain", "defs", {}, defs), nullptr);
    CObject* object = nullptr;
    ASSERT_EQ(test::buildObject(defs, "audio:param", "level",
                                {{"element-size", "1"}, {"converter", "cvt.lin"}, {"min-values", "0"},
                                 {"max-values", "10"}, {"def-values", "1;2"}},
                                object),
              nullptr);
    const CAudioParamInfo* info = &dynamic_cast<CAudioParamDef*>(object)->getInfo();
    CAudioParam* p = collector->getParam("p");
    CAudioParam* q = collector->getParam("q");
    // Binding an info queues changes of its own, so the pending list is drained and the listener
    // attached only afterwards. What it records then comes from the setValue() calls alone.
    p->setInfo(info, nullptr, nullptr);
    q->setInfo(info, nullptr, nullptr);
    drain();

    CParamListener onP;
    // The parameter is the key of the attachment, so the equal change of q below must not be
    // reported.
    onP.attach(collector, p);
    // Only the address matters: it identifies who made the change and must arrive unaltered in the
    // record.
    int source = 0;
    p->setValue(1, &source, nullptr, 5.0);
    q->setValue(1, &source, nullptr, 5.0);
    ASSERT_EQ(onP.params.size(), 1u);
    EXPECT_EQ(onP.params[0], p);
    EXPECT_EQ(onP.sources[0], &source);
    EXPECT_EQ(onP.groups[0], 1);
    EXPECT_TRUE(onP.hadLock[0]);
}

}  // namespace
}  // namespace qor
