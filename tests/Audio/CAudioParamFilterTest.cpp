/*
 * Runs parameter filters through their whole life: init turns names into parameters of the
 * collector, attach links the filter to its sources and computes the destinations, and later
 * changes of a source compute them again. Tests change a source with setValues, then read the
 * destination's values, a listener's log or the queue of pending changes. Tests that count queued
 * changes of a source set env->active first. The fixture owns the attached filters and destroys
 * them before the collector whose parameters they refer to.
 */
#include "Audio/CAudioParamFilter.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CByteBuffer.h"
#include "Core/CStringList.h"
#include "Core/CUpdateListener.h"

namespace qor {
namespace {

using test::defaultList;
using test::floatChange;
using test::groupValues;
using Values = std::vector<double>;

// Destination d receives the sum of the sources plus 1000·d; only the first
// `writes` destinations are computed.
class CSumFilter : public CAudioParamFilter {
public:
    // With the default for writes, computeElement fills as many destinations as the filter has, up
    // to kMaxParams. A smaller number leaves the later destinations uncomputed.
    explicit CSumFilter(std::int32_t minSources = 1, std::int32_t writes = kMaxParams)
        : mMinSources(minSources), mWrites(writes) {}
    std::int32_t minSourceCount() const override { return mMinSources; }
    std::int32_t minDestinationCount() const override { return 1; }
    // The return value tells how many entries of out were filled. With source values 1 and 5 and
    // two destinations, out becomes 6 and 1006 and the result is 2; with mWrites at 1, out[1] is
    // left alone and the result is 1.
    std::int32_t computeElement(const CParamRecord* sources, std::int32_t group, std::int32_t element,
                                double* out) override {
        double sum = 0.0;
        for (std::int32_t s = 0; s < getSourceCount(); ++s) sum += valueOf(sources[s], group, element);
        const std::int32_t n = std::min(mWrites, getDestinationCount());
        for (std::int32_t d = 0; d < n; ++d) out[d] = sum + 1000.0 * d;
        // Counts computed elements, not passes of the filter: a pass over three elements adds
        // three.
        ++runs;
        return n;
    }
    std::int32_t runs = 0;

private:
    std::int32_t mMinSources;
    std::int32_t mWrites;
};

// 1 while the source is positive, else 0.
class CSignFilter : public CAudioParamFilter {
public:
    std::int32_t minSourceCount() const override { return 1; }
    std::int32_t minDestinationCount() const override { return 1; }
    // Many source values share one result, so a source can change while the destination stays the
    // same. WritesThatChangeNothingAreSkipped depends on this. A source of exactly 0 gives 0.
    std::int32_t computeElement(const CParamRecord* sources, std::int32_t group, std::int32_t element,
                                double* out) override {
        out[0] = valueOf(sources[0], group, element) > 0.0 ? 1.0 : 0.0;
        return 1;
    }
};

// What the listeners of one parameter were told.
class CChangeLog : public CUpdateListener {
public:
    // The logs are locals of the tests and die before TearDown releases the collector, so they
    // have to unhook themselves first.
    ~CChangeLog() override { detach(); }
    // The cast is unchecked, so a log may be attached only where the records are of type
    // CChangeRecord. The three vectors grow together under the lock: entry i of each describes the
    // same notice.
    void update(const CUpdateRecord* record) override {
        const auto* r = static_cast<const CAudioParamCollector::CChangeRecord*>(record);
        std::lock_guard<std::mutex> guard(lock);
        firsts.push_back(r->change->first);
        counts.push_back(r->change->count);
        groups.push_back(r->change->group);
    }
    std::size_t size() {
        std::lock_guard<std::mutex> guard(lock);
        return counts.size();
    }
    std::mutex lock;
    std::vector<std::int32_t> firsts;
    std::vector<std::int32_t> counts;
    std::vector<std::int32_t> groups;
};

CStringList names(std::initializer_list<const char*> list) {
    CStringList out;
    for (const char* name : list) out.append(name);
    return out;
}

// A collector with its environment and float definitions "defs.src"
// (defaults 1,2 in group 0 and 5 in group 1) and "defs.dst" (default 0).
class CAudioParamFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = new CAudioEnv;
        env->attachEventRouter(nullptr);
        collector = new CAudioParamCollector;
        collector->attachEventRouter(nullptr);
        collector->setEnvironment(env);
        // defs is the parent of the definitions that def() builds. A failure here has to leave
        // SetUp at once, before def() runs with a null parent.
        ASSERT_EQ(test::buildObject(scope.root, "test:plain", "defs", {}, defs), nullptr);
        src = def("src", "1,2;5");
        dst = def("dst", "0");
    }
    void TearDown() override {
        // Destroying a filter detaches it from its source parameters, so the filters must go while
        // the collector is still there. The collector in turn is released before the environment
        // it was given.
        filters.clear();
        collector->release();
        env->release();
    }

    // In the defaults text commas part elements and semicolons part groups. The returned pointer
    // leads into the definition object, so it holds only as long as that object lives. The range
    // up to 10000 has room for the largest sum the tests produce, 1499 + 6499 = 7998.
    const CAudioParamInfo* def(const char* name, const char* defaults) {
        CObject* object = nullptr;
        CError* error = test::buildObject(defs, "audio:param", name,
                                          {{"element-size", "1"}, {"converter", "cvt.lin"}, {"min-values", "-10000"},
                                           {"max-values", "10000"}, {"def-values", defaults}},
                                          object);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        return &dynamic_cast<CAudioParamDef*>(object)->getInfo();
    }

    // Binds the parameter to its definition, without which filters do not compute. getParam gives
    // the same parameter for the same name, so tests can fetch it again by name later.
    CAudioParam* bound(const char* name, const CAudioParamInfo* info) {
        CAudioParam* p = collector->getParam(name);
        CAudioParamChangeContext now;
        now.applyNow = true;
        p->setInfo(info, nullptr, &now);
        return p;
    }

    // Initialised and attached; owned by the fixture.
    template <class F>
    F* attached(std::unique_ptr<F> filter, std::initializer_list<const char*> sources,
                std::initializer_list<const char*> destinations) {
        // init comes first because it finds the parameters that attach then links and checks for
        // loops.
        CError* error = filter->init(nullptr, collector, names(sources), names(destinations));
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        error = filter->attach();
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        // Taken before the move empties the unique_ptr. The pointer stays valid until TearDown
        // clears the filters.
        F* raw = filter.get();
        filters.push_back(std::move(filter));
        return raw;
    }

    std::int32_t drain() { return test::drainPending(collector); }

    test::CConverterRootScope scope;
    CObject* defs = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    const CAudioParamInfo* src = nullptr;
    const CAudioParamInfo* dst = nullptr;
    std::vector<std::unique_ptr<CAudioParamFilter>> filters;
};

TEST_F(CAudioParamFilterTest, InitChecksTheNameCountsInOrder) {
    // Makes the names "0", "1" and so on. In the accepted case sources and destinations therefore
    // share all nine names, which init lets pass: feedback is looked for in attach.
    auto list = [](std::size_t n) {
        CStringList out;
        for (std::size_t i = 0; i < n; ++i) out.append(CString::fromInt(static_cast<std::int32_t>(i)));
        return out;
    };
    // The second row breaks two rules, ten sources and no destination, and expects the message
    // about sources, so sources are checked first. Nine names are the most a list may hold: ten
    // are refused, nine pass.
    struct {
        std::int32_t minSources;
        std::size_t sources;
        std::size_t destinations;
        const char* message;
    } cases[] = {
        {3, 2, 1, "Not enough source parameters 2 defined in the param filter (required 3)."},
        {1, 10, 0, "Too many source parameters 10 defined in the param filter."},
        {1, 1, 0, "Not enough destination parameters 0 defined in the param filter (required 1)."},
        {1, 1, 10, "Too many destination parameters 10 defined in the param filter."},
        {1, 9, 9, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        CSumFilter filter(k.minSources);
        const std::vector<std::string> lines =
            test::takeLines(filter.init(nullptr, collector, list(k.sources), list(k.destinations)));
        if (!*k.message) {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(filter.getSourceCount(), 9);
            EXPECT_EQ(filter.getDestinationCount(), 9);
            continue;
        }
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], k.message);
        EXPECT_NE(lines[1].find("Audio/CAudioParamFilter"), std::string::npos) << lines[1];
        // With nullptr as the first argument of init, the second line of the error carries no " //
        // " part.
        EXPECT_EQ(lines[1].find(" // "), std::string::npos) << lines[1];
    }
}

TEST_F(CAudioParamFilterTest, InitFollowsRenames) {
    // The rename has to be known before init, since init is where names are looked up. "old" then
    // leads to the very parameter that getParam returns for "new".
    ASSERT_EQ(collector->addRename("old", "new"), nullptr);
    CSumFilter filter;
    ASSERT_EQ(filter.init(nullptr, collector, names({"old"}), names({"d"})), nullptr);
    EXPECT_EQ(filter.getSource(0), collector->getParam("new"));
    EXPECT_EQ(filter.getDestination(0), collector->getParam("d"));
    EXPECT_FALSE(filter.isAttached());
}

TEST_F(CAudioParamFilterTest, AttachingWritesTheDestinationsFromDefaultsAndEveryGroupAtOnce) {
    CAudioParam* s = bound("s", src);
    CAudioParam* d = bound("d", dst);
    // Group 1 gets values of its own while group 0 stays on the defaults, so attach has to carry
    // over both kinds.
    s->setValues(floatChange(1, 0, {7, 8}, true), nullptr, nullptr);
    // Empties the queue beforehand, so that the zero expected further down speaks for attach
    // alone.
    drain();

    CChangeLog log;
    log.attach(collector, d);
    attached(std::make_unique<CSumFilter>(), {"s"}, {"d"});
    EXPECT_EQ(defaultList(d->getValues()), (Values{1, 2}));
    EXPECT_EQ(groupValues(d->getValues(), 0), (Values{1, 2}));
    EXPECT_EQ(groupValues(d->getValues(), 1), (Values{7, 8}));
    // One notice covers the layout with the default values, the other the values of group 1. Group
    // 0 gets none of its own, as it reads the default list, now 1 and 2.
    EXPECT_EQ(log.groups, (std::vector<std::int32_t>{CAudioParamChange::kLayoutGroup, 1}));
    // Written into the audio copy at once, nothing queued.
    EXPECT_EQ(drain(), 0);
    EXPECT_EQ(groupValues(d->getAudioCopy(), 1), (Values{7, 8}));
    EXPECT_TRUE(s->isFilterLinked());
    EXPECT_TRUE(d->isFilterLinked());
}

TEST_F(CAudioParamFilterTest, SourceChangesReachTheDestinationsInTheSameQueue) {
    CAudioParam* s = bound("s", src);
    CAudioParam* d = bound("d", dst);
    attached(std::make_unique<CSumFilter>(), {"s"}, {"d"});
    drain();

    env->active = true;
    int source = 0;
    // A named object, because change lives past the statement that creates it, while a braced list
    // would be destroyed at the end of that statement.
    const Values ten = {10};
    // The arguments are the group, the first element, the values and whether the group is cut off
    // after them. Here element 1 of group 0 becomes 10 and element 0 keeps its default, giving 1,
    // 10; with true, the group would end after the new values.
    CAudioParamChange change = floatChange(0, 1, ten, false);
    // The address serves as a mark that is compared and not read through. The derived change of d
    // has to carry the same mark as the change that caused it.
    change.source = &source;
    s->setValues(change, nullptr, nullptr);
    EXPECT_EQ(groupValues(d->getValues(), 0), (Values{1, 10}));
    CAudioParamChangeList* list = collector->takePendingList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    // The source's change stands ahead of the derived one, so whoever works through the queue
    // meets cause before effect.
    EXPECT_EQ(list->first->param, s);
    EXPECT_EQ(list->last->param, d);
    EXPECT_EQ(list->last->change.source, &source);
    // The list taken from the collector now belongs to the test: first its changes are handed back
    // through freeChangeList, then the list object is deleted.
    collector->freeChangeList(*list);
    delete list;

    // A change collected into a list takes its derived changes along.
    CAudioParamChangeList collected;
    CAudioParamChangeContext context;
    context.pendingList = &collected;
    s->setValues(floatChange(0, 0, {4}, false), nullptr, &context);
    EXPECT_EQ(collected.count(), 2);
    // An empty queue yields a null pointer, not an empty list. Both changes went into the list of
    // the context instead.
    EXPECT_EQ(collector->takePendingList(), nullptr);
}

TEST_F(CAudioParamFilterTest, TruncatingChangeCoversTheLongestSource) {
    CAudioParam* a = bound("a", src);
    CAudioParam* b = bound("b", src);
    CAudioParam* d = bound("d", dst);
    // Gives a four elements, twice as many as b will have, so that the longest source is not the
    // one being changed.
    a->setValues(floatChange(0, 0, {1, 1, 1, 1}, true), nullptr, nullptr);
    attached(std::make_unique<CSumFilter>(), {"a", "b"}, {"d"});
    CChangeLog log;
    // Attached after the filter, so the log does not count the writes made by attach.
    log.attach(collector, d);

    b->setValues(floatChange(0, 0, {5, 6}, true), nullptr, nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.firsts[0], 0);
    // The change of b brings two values, but four elements are recomputed because a has four. The
    // sums are 1+5, 1+6, 1+1 and 1+1.
    EXPECT_EQ(log.counts[0], 4);
    // Elements of b past its end read its default list: 1, 2, then entry 0.
    EXPECT_EQ(groupValues(d->getValues(), 0), (Values{6, 7, 2, 2}));
}

TEST_F(CAudioParamFilterTest, UncomputedDestinationsKeepTheirValues) {
    CAudioParam* s = bound("s", src);
    CAudioParam* first = bound("d1", dst);
    CAudioParam* second = bound("d2", dst);
    // Set before the filter is attached, so the test also shows that attaching leaves the
    // uncomputed destination alone.
    second->setValues(floatChange(0, 0, {9, 9}, true), nullptr, nullptr);
    attached(std::make_unique<CSumFilter>(1, 1), {"s"}, {"d1", "d2"});
    CChangeLog log;
    log.attach(collector, second);

    s->setValues(floatChange(0, 0, {3}, false), nullptr, nullptr);
    // Element 0 follows the source to 3, and element 1 still comes from the source's default 2.
    // The filter reports one computed destination, so d2 is not touched.
    EXPECT_EQ(groupValues(first->getValues(), 0), (Values{3, 2}));
    EXPECT_EQ(groupValues(second->getValues(), 0), (Values{9, 9}));
    // Its values would not change, so it is not written at all.
    EXPECT_EQ(log.size(), 0u);
}

TEST_F(CAudioParamFilterTest, WritesThatChangeNothingAreSkipped) {
    CAudioParam* s = bound("s", src);
    CAudioParam* d = bound("d", dst);
    attached(std::make_unique<CSignFilter>(), {"s"}, {"d"});
    drain();
    CChangeLog log;
    log.attach(collector, d);

    env->active = true;
    // The source goes from 1, 2 to 5, 2. Both elements stay positive, so the results stay 1, 1 and
    // no write follows.
    s->setValues(floatChange(0, 0, {5}, false), nullptr, nullptr);
    EXPECT_EQ(log.size(), 0u);  // still positive
    EXPECT_EQ(drain(), 1);      // the source's own change only
    s->setValues(floatChange(0, 0, {-5}, false), nullptr, nullptr);
    EXPECT_EQ(log.size(), 1u);
    // The source now holds -5, 2, which gives 0, 1. This time two changes are queued: the source's
    // own and the derived one.
    EXPECT_EQ(groupValues(d->getValues(), 0), (Values{0, 1}));
    EXPECT_EQ(drain(), 2);
}

TEST_F(CAudioParamFilterTest, ChainsOfFiltersPropagate) {
    bound("a", src);
    CAudioParam* b = bound("b", dst);
    CAudioParam* c = bound("c", dst);
    attached(std::make_unique<CSumFilter>(), {"a"}, {"b"});
    attached(std::make_unique<CSumFilter>(), {"b"}, {"c"});
    // Attaching the second filter is enough to bring the default of group 1 from a through b to c.
    EXPECT_EQ(groupValues(c->getValues(), 1), (Values{5}));
    // Only a is set. The write to b counts as a source change for the second filter, so c is up to
    // date when setValues returns.
    collector->getParam("a")->setValues(floatChange(1, 0, {42}, false), nullptr, nullptr);
    EXPECT_EQ(groupValues(b->getValues(), 1), (Values{42}));
    EXPECT_EQ(groupValues(c->getValues(), 1), (Values{42}));
}

TEST_F(CAudioParamFilterTest, LoadingAStoredBlockRunsTheFilters) {
    CAudioParam* s = bound("s", src);
    CAudioParam* d = bound("d", dst);
    attached(std::make_unique<CSumFilter>(), {"s"}, {"d"});
    s->setValues(floatChange(1, 0, {7, 8}, true), nullptr, nullptr);
    CByteBuffer block;
    s->save(block, nullptr, -1);
    // The value 9 between save and load makes the effect of load visible: without a filter run, d
    // would stay at 9 instead of returning to 7, 8.
    s->setValues(floatChange(1, 0, {9}, true), nullptr, nullptr);
    EXPECT_EQ(groupValues(d->getValues(), 1), (Values{9}));

    EXPECT_EQ(s->load(block, nullptr, false, nullptr, -1, -1, false), nullptr);
    EXPECT_EQ(groupValues(d->getValues(), 1), (Values{7, 8}));
    EXPECT_EQ(s->load(block, nullptr, false, nullptr, 2, -1, false), nullptr);  // group 0 of the block into group 2
    // Group 0 had no values of its own when it was saved, so the block supplies the defaults 1, 2
    // and the filter passes them on to group 2 of d.
    EXPECT_EQ(groupValues(d->getValues(), 2), (Values{1, 2}));
}

TEST_F(CAudioParamFilterTest, FeedbackLoopsAreRefusedAtAttach) {
    struct CLink {
        const char* from;
        const char* to;
    };
    // In the refused rows looped is the source of the closing filter, the parameter that its own
    // output would reach again. In the diamond, d is fed by two paths, yet nothing leads from d
    // back to c, so the filter is accepted.
    struct {
        const char* name;
        std::vector<CLink> attachedFirst;
        CLink closing;
        const char* looped;  // empty: accepted
    } cases[] = {
        {"onto itself", {}, {"a", "a"}, "a"},
        {"two filters", {{"a", "b"}}, {"b", "a"}, "b"},
        {"three filters", {{"a", "b"}, {"b", "c"}}, {"c", "a"}, "c"},
        {"a diamond is no loop", {{"a", "b"}, {"a", "c"}, {"b", "d"}}, {"c", "d"}, ""},
    };
    std::int32_t serial = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The cases share one collector, and filters of earlier cases stay attached. A prefix such
        // as "loop2." gives each case its own parameters, so old links cannot close a loop in a
        // later one.
        const std::string prefix = "loop" + std::to_string(++serial) + ".";
        auto name = [&](const char* n) { return CString((prefix + n).c_str()); };
        for (const char* n : {"a", "b", "c", "d"}) bound((prefix + n).c_str(), src);
        for (const CLink& link : k.attachedFirst) {
            auto filter = std::make_unique<CSumFilter>();
            CStringList from;
            CStringList to;
            from.append(name(link.from));
            to.append(name(link.to));
            ASSERT_EQ(filter->init(nullptr, collector, from, to), nullptr);
            ASSERT_EQ(filter->attach(), nullptr);
            filters.push_back(std::move(filter));
        }
        auto closing = std::make_unique<CSumFilter>();
        CStringList from;
        CStringList to;
        from.append(name(k.closing.from));
        to.append(name(k.closing.to));
        ASSERT_EQ(closing->init(nullptr, collector, from, to), nullptr);
        CAudioParam* closingSource = collector->getParam(name(k.closing.from));
        // Noted beforehand because a refused attach must leave no link on its source. A higher
        // count afterwards would mean that attach stopped halfway.
        const std::int32_t filtersBefore = closingSource->getFilterCount();
        const std::vector<std::string> lines = test::takeLines(closing->attach());
        if (!*k.looped) {
            EXPECT_TRUE(lines.empty());
            EXPECT_TRUE(closing->isAttached());
        } else {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0], "The param filter feeds parameter '" + prefix + k.looped +
                                    "' back into its own sources.");
            EXPECT_NE(lines[1].find("Audio/CAudioParamFilter"), std::string::npos);
            EXPECT_FALSE(closing->isAttached());
            EXPECT_EQ(closingSource->getFilterCount(), filtersBefore);
        }
        // The refused filter is kept as well, so the change that follows runs while it exists but
        // is not linked. If a loop had been linked, that change could feed itself round and round.
        filters.push_back(std::move(closing));
        // Every change still ends.
        collector->getParam(name("a"))->setValues(floatChange(0, 0, {3}, false), nullptr, nullptr);
    }
}

TEST_F(CAudioParamFilterTest, DestroyingDetachesFromTheSources) {
    CAudioParam* s = bound("s", src);
    CAudioParam* d = bound("d", dst);
    auto filter = std::make_unique<CSumFilter>();
    ASSERT_EQ(filter->init(nullptr, collector, names({"s", "s"}), names({"d"})), nullptr);
    ASSERT_EQ(filter->attach(), nullptr);
    EXPECT_EQ(s->getFilterCount(), 1);  // a source named twice joins once
    // Destroying the filter has to undo the links on both sides, source and destination, without a
    // separate call to detach.
    filter.reset();
    EXPECT_EQ(s->getFilterCount(), 0);
    EXPECT_FALSE(s->isFilterLinked());
    EXPECT_FALSE(d->isFilterLinked());
    s->setValues(floatChange(1, 0, {99}, false), nullptr, nullptr);
    // Rules out just the new value 99. What d holds after losing its filter is left open.
    EXPECT_NE(groupValues(d->getValues(), 1), (Values{99}));
}

TEST_F(CAudioParamFilterTest, UnboundParametersStopTheRun) {
    CAudioParam* s = bound("s", src);
    // The destination gets no definition, unlike s. Attaching still succeeds, but nothing can be
    // computed.
    CSumFilter* filter = attached(std::make_unique<CSumFilter>(), {"s"}, {"unbound"});
    EXPECT_EQ(filter->runs, 0);
    s->setValues(floatChange(0, 0, {3}, false), nullptr, nullptr);
    EXPECT_EQ(filter->runs, 0);
    // The filter must not give the undefined destination a layout of its own either.
    EXPECT_FALSE(collector->getParam("unbound")->getValues().isLayoutSet());
}

// Each thread changes its own source; the filter locks both sources and the
// destination inside either change.
TEST_F(CAudioParamFilterTest, TwoThreadsChangingDifferentSourcesDoNotDeadlock) {
    CAudioParam* a = bound("a", src);
    CAudioParam* b = bound("b", src);
    CAudioParam* d = bound("d", dst);
    attached(std::make_unique<CSumFilter>(), {"a", "b"}, {"d"});
    env->active = true;
    constexpr int kChanges = 1500;
    std::atomic<int> finished{0};
    std::atomic<int> ready{0};
    // Setting values one after another, each thread ends on a known last value: 1499 for a and
    // 6499 for b.
    auto hammer = [&](CAudioParam* p, double base) {
        // Both start together, so their changes overlap.
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        for (int i = 0; i < kChanges; ++i) p->setValue(0, nullptr, nullptr, base + i);
        ++finished;
    };
    std::thread one(hammer, a, 0.0);
    std::thread two(hammer, b, 5000.0);
    // The steady clock does not follow adjustments of the system time, so the limit is a real
    // twenty seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (finished.load() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (finished.load() < 2) {
        std::fprintf(stderr, "filter runs of two sources deadlocked\n");
        // Joining would wait forever for threads that block each other, and destroying a joinable
        // std::thread ends the program anyway. Aborting reports the deadlock instead of hanging
        // the test run.
        std::abort();
    }
    one.join();
    two.join();
    // Whichever thread ends last, its final run sees both last values: 1499 + 6499 = 7998. The
    // list has a single entry because setValue leaves one value in the group of each source.
    EXPECT_EQ(groupValues(d->getValues(), 0), (Values{(kChanges - 1) + 5000.0 + (kChanges - 1)}));
    // Locks taken by the changes and filter runs must have been given back in equal number.
    EXPECT_EQ(collector->getLockDepth(), 0);
    drain();
    // Once the queue is worked off, the audio copy has to agree with the values. This would fail
    // if derived changes were queued in another order than they were made.
    EXPECT_EQ(groupValues(d->getAudioCopy(), 0), groupValues(d->getValues(), 0));
}

}  // namespace
}  // namespace qor
