/*
 * Checks how the parameter interface base binds to its connector and collector, and how it serves
 * requests to listen to, change, reset and unlisten parameters. A request enters through the
 * connector, the base applies it to the shared parameter, and the parameter's notification comes
 * back as queued blocks that answers() takes. Changes made under an open undo record also leave
 * "begin" hooks, which takeHooks() hands over. Tests drain the queue after listening, so that
 * later counts cover only the step under test. The connector serves one base at a time, which
 * matters where a test builds a second one.
 */
#include "Other/CParamInterfaceBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Other/InterfaceMessageTestSupport.h"
#include "Other/ParamInterfaceBaseTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::decode;
using test::eventsOf;
using test::Values;
using test::valuesOf;

class CParamInterfaceBaseTest : public test::CInterfaceBaseFixture<CParamInterfaceBase> {};

TEST_F(CParamInterfaceBaseTest, InitBindsConnectorAndCollectorOrFails) {
    // The connector knows the base only as an endpoint, so the base is converted to that type
    // before the pointers are compared.
    EXPECT_EQ(connector->getBase(), static_cast<CParamInterfaceEndpoint*>(base));
    EXPECT_EQ(base->getCollector(), collector);
    EXPECT_EQ(base->getMaximum(), 4) << "an undo limit below 5 keeps 4 steps";

    struct Case {
        test::CAttrList attrs;
        const char* message;
    };
    // The first two cases each leave out one attribute, the third names an object of the wrong
    // type, and the last names an object that does not exist. In the last one the connector
    // resolves and only the collector fails, so the check after the loop shows that the connector
    // was not taken over on the way.
    const Case cases[] = {
        {{{"param-collector", "collector"}}, "Object name attribute 'base-connector' cannot be empty"},
        {{{"base-connector", "base-connector"}}, "Object name attribute 'param-collector' cannot be empty"},
        {{{"base-connector", "collector"}, {"param-collector", "collector"}}, "of incompatible type"},
        {{{"base-connector", "base-connector"}, {"param-collector", "nowhere"}}, "refers to a non-existent object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CObject* object = nullptr;
        CError* error = test::buildObject(root, "test:param-interface-base", "other", c.attrs, object);
        EXPECT_NE(test::takeMessage(error).find(c.message), std::string::npos);
        // The object is handed back even when its init fails, so the reference has to be released
        // here as well.
        object->release();
    }
    EXPECT_EQ(connector->getBase(), static_cast<CParamInterfaceEndpoint*>(base)) << "a failed init binds nothing";
}

TEST_F(CParamInterfaceBaseTest, ListenParamAnswersTheDescriptionThenEveryGroup) {
    listen("plugin.gain", 1);
    const std::vector<Bytes> got = answers();
    ASSERT_GE(got.size(), 2u);
    CMsgUpdateParamInfo info;
    ASSERT_TRUE(decode(got[0], info));
    EXPECT_EQ(info.listenerId, 1);
    ASSERT_TRUE(info.hasInfo);
    EXPECT_EQ(test::str(info.info.loaded->fullName), test::str(gainDef->fullName));
    ASSERT_TRUE(info.hasLayout);
    // The layout travels as an ordinary change whose group is the special layout group instead of
    // a real one.
    EXPECT_EQ(info.layout.change.group, CAudioParamChange::kLayoutGroup);
    EXPECT_EQ(valuesOf(info.layout.change), Values{1.0}) << "the layout carries the default values";

    // The lock covers the direct read of the parameter's values, and holding it to the end keeps
    // the group count and the compared values in step.
    CAudioParamLock lock(gain);
    const std::int32_t groups = gain->getValues().getGroupCount();
    // One description plus one update for each group, so a parameter with two groups gives three
    // blocks, and the update for group g sits at index 1 + g.
    ASSERT_EQ(static_cast<std::int32_t>(got.size()), 1 + groups);
    for (std::int32_t g = 0; g < groups; ++g) {
        CMsgUpdateParam update;
        ASSERT_TRUE(decode(got[1 + g], update));
        EXPECT_EQ(update.change.change.group, g);
        EXPECT_EQ(valuesOf(update.change.change), groupOf(gain, g));
    }
}

TEST_F(CParamInterfaceBaseTest, ListenParamCases) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::int32_t>> listens;  // parameter, id
        std::vector<std::string> events;
    };
    // Both cases end with the same single block. Where id 1 is listened to twice, the second name
    // is ignored: plugin.gain has a description, so accepting it would add further blocks.
    const Case cases[] = {
        // No registry defines it: created without description.
        {"undefined parameter", {{"plugin.undefined", 1}}, {"update-param-info"}},
        {"repeated id, another name", {{"plugin.undefined", 1}, {"plugin.gain", 1}}, {"update-param-info"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh base of its own.
        CObject* object = nullptr;
        // A successful init binds the shared connector to the new base, so the requests in this
        // case reach the fresh object and not the fixture's.
        CError* error = test::buildObject(root, "test:param-interface-base", "fresh",
                                          {{"base-connector", "base-connector"}, {"param-collector", "collector"}},
                                          object);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        for (const auto& [param, id] : c.listens) listen(param, id);
        const std::vector<Bytes> got = answers();
        EXPECT_EQ(eventsOf(got), c.events);
        EXPECT_EQ(got.front(), test::fixtureBytes("update-param-info bare")) << "the id and two 0 flags";
        object->release();
        // Gives the connector back to the fixture's base, which lost it when the fresh one was
        // built.
        connector->setBase(base);
    }
}

TEST_F(CParamInterfaceBaseTest, AnswersGoToTheClientInTheIdsHighBits) {
    openEditor();
    // 65537 is 65536 + 1: client 1 in the high bits and 1 in the low ones. The next id, 65538,
    // belongs to the same client.
    listen("plugin.gain", 65537, 1);
    listen("plugin.mix", 65538, 1);
    editors->tick();
    EXPECT_TRUE(editor(0).take().empty());
    EXPECT_FALSE(editor(1).take().empty());
    // Sent by client 0, about an id of client 1: the update goes to client 1.
    change(65538, 0, 0, 0, {4.0});
    editors->tick();
    EXPECT_TRUE(editor(0).take().empty());
    const std::vector<Bytes> toOne = editor(1).take();
    ASSERT_EQ(toOne.size(), 1u);
    CMsgUpdateParam update;
    ASSERT_TRUE(decode(toOne[0], update));
    EXPECT_EQ(update.listenerId, 65538);
}

TEST_F(CParamInterfaceBaseTest, ChangeParamUnderAnOpenRecordBeginsEachElementOnce) {
    listen("plugin.gain", 1);
    answers();
    // Undo record 2 stays open through all steps, so an element begun in one step still counts as
    // begun in the next.
    openUndo(2, "Gain");
    struct Step {
        std::int32_t first;
        Values values;
        std::vector<std::string> hooks;
    };
    // The first step touches elements 0 to 2 and begins all three. The second touches the same
    // ones and begins none. The third covers 2 and 3, of which only 3 is new. Later values win, so
    // the group ends as 13, 14, 16, 17.
    const Step steps[] = {
        {0, {10.0, 11.0, 12.0}, {"begin plugin.gain 0 0", "begin plugin.gain 0 1", "begin plugin.gain 0 2"}},
        {0, {13.0, 14.0, 15.0}, {}},
        {2, {16.0, 17.0}, {"begin plugin.gain 0 3"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.first);
        // The arguments are listener id, undo id, group, first element and values.
        change(1, 2, 0, s.first, s.values);
        // Taking the hooks also empties them, so each step is compared with its own hooks only.
        EXPECT_EQ(base->takeHooks(), s.hooks);
        const std::vector<Bytes> got = answers();
        ASSERT_EQ(eventsOf(got), std::vector<std::string>{"update-param"}) << "the requester hears its own change";
    }
    EXPECT_EQ(groupOf(gain, 0), (Values{13.0, 14.0, 16.0, 17.0}));
}

TEST_F(CParamInterfaceBaseTest, ChangeParamMarksThePresetNameUserAndResetDoesNot) {
    // A registry that names its presets per group tracks user changes.
    CAudioParam* bandName = bound("band.name", nameDef);
    // The preset-name-param attribute ties band.name to this registry as the place where its
    // preset name is kept.
    CAudioParamRegistry* band = makeRegistry(
        "band", {{"hierarchy", "band"}, {"id", "Band"}, {"param-collector", "collector"}, {"preset-name-param", "band.name"}});
    ASSERT_NE(band, nullptr);
    // Made after the registry, so the registry adopts it at once.
    CAudioParam* bandGain = bound("band.gain", gainDef);
    listen("band.gain", 1);
    answers();
    setText(bandName, "Warm");
    CMsgResetParam reset;
    reset.listenerId = 1;
    EXPECT_TRUE(request(reset));
    // The reset has to be tested before the change: once the name reads "User", a reset that
    // wrongly marked it could not be told apart.
    EXPECT_EQ(text(bandName), "Warm") << "a reset leaves the name";
    change(1, 0, 0, 0, {2.0});
    EXPECT_EQ(text(bandName), "User");
    EXPECT_EQ(groupOf(bandGain, 0), Values{2.0});
}

TEST_F(CParamInterfaceBaseTest, ChangesThatDoNotFitAreDropped) {
    listen("plugin.gain", 1);
    listen("plugin.undefined", 2);
    answers();
    openUndo(3, "Edit");
    struct Case {
        const char* name;
        std::int32_t listener;
        std::int32_t group;
        std::int32_t elementSize;
        bool logged;
    };
    // The element keys hold groups 0 to 255, so 256 and -1 are the nearest values outside on
    // either side. Only refusals because of the group are logged; a wrong element size, a missing
    // description and an unknown listener are dropped silently.
    const Case cases[] = {
        {"element size differs from the description", 1, 0, 2, false},
        {"the layout group", 1, CAudioParamChange::kLayoutGroup, 1, true},
        {"a group the element keys cannot hold", 1, 256, 1, true},
        {"a negative group", 1, -1, 1, true},
        {"no description", 2, 0, 1, false},
        {"unknown listener", 9, 0, 1, false},
    };
    const Values before = groupOf(gain, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logLines->clear();
        // The vector holds exactly one element of the given size. For size 2 that is two values of
        // 42.0, a well-formed change that only disagrees with the parameter's description.
        change(c.listener, 3, c.group, 0, Values(static_cast<std::size_t>(c.elementSize), 42.0), c.elementSize);
        EXPECT_TRUE(answers().empty());
        EXPECT_TRUE(base->takeHooks().empty());
        EXPECT_EQ(logLines->count("refused"), c.logged ? 1 : 0) << logLines->text();
    }
    EXPECT_EQ(groupOf(gain, 0), before);
    // Group 255 is still empty here, so the accepted change that follows starts it from nothing.
    EXPECT_EQ(groupOf(gain, 255).size(), 0u);

    change(1, 3, 255, 0, {42.0});
    EXPECT_EQ(base->takeHooks(), std::vector<std::string>{"begin plugin.gain 255 0"}) << "group 255 still fits";
}

TEST_F(CParamInterfaceBaseTest, ChangeWithoutAnOpenRecordAppliesWithoutUndo) {
    listen("plugin.gain", 1);
    answers();
    // Undo id 77 was never opened. The change still applies and is announced, but it leaves no
    // hook and the number of undo steps stays as it was.
    const std::int32_t steps = base->getCount();
    change(1, 77, 0, 0, {8.0});
    EXPECT_EQ(groupOf(gain, 0), Values{8.0});
    EXPECT_TRUE(base->takeHooks().empty());
    EXPECT_EQ(base->getCount(), steps);
    EXPECT_EQ(eventsOf(answers()), std::vector<std::string>{"update-param"});
}

TEST_F(CParamInterfaceBaseTest, ResetParamRestoresDefaultsWithoutEditHooks) {
    // Taken before the change below, since the defaults to return to are not spelled out in the
    // test. The later comparison covers the group's size as well as its values.
    const Values before = groupOf(gain, 0);
    listen("plugin.gain", 1);
    change(1, 0, 0, 0, {8.0, 9.0});
    answers();
    openUndo(2, "Reset");
    CMsgResetParam reset;
    reset.listenerId = 1;
    reset.undoId = 2;
    EXPECT_TRUE(request(reset));
    EXPECT_EQ(groupOf(gain, 0), before) << "the group's defaults (from the preset applied at start)";
    EXPECT_TRUE(base->takeHooks().empty());
    EXPECT_EQ(eventsOf(answers()), std::vector<std::string>{"update-param"});
    // The record is submitted before the titles are read. The reset made no "begin" hooks, yet it
    // still forms an undo step under the record's title.
    submitUndo(2);
    EXPECT_EQ(historyTitles().back(), "Reset");
}

TEST_F(CParamInterfaceBaseTest, AResetFarPastTheGroupsEndIsRefused) {
    listen("plugin.gain", 1);
    answers();
    const std::int32_t count = static_cast<std::int32_t>(groupOf(gain, 0).size());
    const std::int32_t limit = CParamInterfaceBaseConnector::kMaxQueuedBlocks;
    struct Case {
        std::int32_t element;
        bool refused;
    };
    // The elements before a reset element are filled one change (and one
    // update per listener) each: more than a client queue holds is refused.
    const Case cases[] = {{count + limit + 1, true}, {0x7f000000, true}, {count + limit, false}};
    // A reset at element e has to fill e - count elements first. At count + limit that is exactly
    // limit and is accepted; one more is refused. The accepted case must come last, because it
    // enlarges the group while count was read only once, before the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        logLines->clear();
        CMsgResetParam reset;
        reset.listenerId = 1;
        reset.group = 0;
        reset.element = c.element;
        EXPECT_TRUE(request(reset));
        EXPECT_EQ(logLines->count("refused"), c.refused ? 1 : 0) << logLines->text();
        // A refused reset leaves the size alone. An accepted one makes the reset element the last,
        // so the size is its index plus one.
        EXPECT_EQ(static_cast<std::int32_t>(groupOf(gain, 0).size()), c.refused ? count : c.element + 1);
        drain();
        answers();
    }
}

TEST_F(CParamInterfaceBaseTest, UnlistenStopsTheUpdatesOfThatIdOnly) {
    listen("plugin.gain", 1);
    listen("plugin.gain", 2);
    answers();
    CMsgUnlistenParam unlisten;
    unlisten.listenerId = 1;
    EXPECT_TRUE(request(unlisten));
    unlisten.listenerId = 99;  // never registered: nothing happens
    EXPECT_TRUE(request(unlisten));
    EXPECT_EQ(base->getParamListenerCount(), 1);
    // Both ids were bound to the same parameter, so a listener that had survived under id 1 would
    // add a second block here.
    change(2, 0, 0, 0, {6.0});
    const std::vector<Bytes> got = answers();
    ASSERT_EQ(got.size(), 1u);
    CMsgUpdateParam update;
    ASSERT_TRUE(decode(got[0], update));
    EXPECT_EQ(update.listenerId, 2);
}

TEST_F(CParamInterfaceBaseTest, ChangesFromElsewhereReachListenersAsUpdatesAndLayouts) {
    listen("plugin.gain", 1);
    answers();
    // Writes to the parameter directly and not through a request, as any other part of the program
    // could.
    write(gain, 0, {33.0});
    std::vector<Bytes> got = answers();
    ASSERT_EQ(eventsOf(got), std::vector<std::string>{"update-param"});

    // A rebinding writes a new layout: sent as a description with it.
    CAudioParamChangeContext context;
    gain->setInfo(mixDef, nullptr, &context);
    got = answers();
    ASSERT_FALSE(got.empty());
    CMsgUpdateParamInfo info;
    // Only the first block is examined, as updates may follow the description. The 5.0 expected
    // below is the default of the new definition, not gain's 1.0.
    ASSERT_TRUE(decode(got[0], info));
    EXPECT_TRUE(info.hasInfo);
    ASSERT_TRUE(info.hasLayout);
    EXPECT_EQ(valuesOf(info.layout.change), Values{5.0});
}

TEST_F(CParamInterfaceBaseTest, UnbindAllCutsTheBaseOffNotificationsAndRequests) {
    listen("plugin.gain", 1);
    listenRegistry("registry", 3);
    answers();
    CError* error = base->unbindAll();
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    EXPECT_EQ(connector->getBase(), nullptr);
    // The parameter and the registry are both changed behind the base's back; each would have
    // produced an update while it was bound.
    write(gain, 0, {12.0});
    registry->renamePreset(0, "Quiet", nullptr);
    EXPECT_EQ(eventsOf(answers()), std::vector<std::string>{});
    logLines->clear();
    // The connector has no base to pass the request to, so it fails and logs this itself. The
    // listener count below therefore stays at 1.
    EXPECT_FALSE(request(test::fixtureBytes("listen-param")));
    EXPECT_EQ(logLines->count("No base object defined."), 1);
    EXPECT_EQ(base->getParamListenerCount(), 1) << "entries stay until destruction";
}

TEST_F(CParamInterfaceBaseTest, EveryRequestCutShortFailsAndChangesNothing) {
    // A state in which each whole request would change something.
    listen("plugin.gain", 1);
    listenRegistry("registry", 3);
    openUndo(2, "Gain");
    answers();
    // Puts titles, names, values and counters into one list of strings, so that a single
    // comparison covers everything the requests could change.
    auto state = [&] {
        CStringList names;
        std::int32_t current = 0;
        registry->getPresetNames(false, names, current);
        std::vector<std::string> all = historyTitles();
        for (const CString* n : names) all.push_back(test::str(*n));
        for (double v : groupOf(gain, 0)) all.push_back(std::to_string(v));
        for (double v : groupOf(mix, 0)) all.push_back(std::to_string(v));
        for (std::int32_t n : {base->getParamListenerCount(), base->getRegistryListenerCount(),
                               base->getPendingUndoCount(), base->getPosition(), current})
            all.push_back(std::to_string(n));
        return all;
    };
    const std::vector<std::string> before = state();
    for (const test::CMessageFixture& f : test::requestFixtures()) {
        // This ends the loop instead of skipping one entry, so it relies on the parameter requests
        // standing before the first listen-viz fixture.
        if (f.event == "listen-viz") break;  // the audio protocol's requests follow
        SCOPED_TRACE(f.label);
        // The change reader weighs a record's count against the bytes left
        // before it reads the values.
        const std::size_t valuesStart = f.event == "change-param" ? 4 + 12 + 4 + 4 + 32 : f.bytes.size();
        // Tries each proper prefix, from the empty block up to one byte short. For change-param
        // the sum above is 56: prefixes below 56 bytes end too early, and longer ones fail on the
        // count. For other events the limit is the full size, so only the first message can occur.
        for (std::size_t n = 0; n < f.bytes.size(); ++n) {
            SCOPED_TRACE(n);
            logLines->clear();
            EXPECT_FALSE(request(Bytes(f.bytes.begin(), f.bytes.begin() + n)));
            const char* expected =
                n < valuesStart ? "Premature end of memory resource" : "Invalid count 1 encountered in change record";
            EXPECT_EQ(logLines->count(expected), 1) << logLines->text();
            // A failed request must not leave a partial answer behind in client 0's queue.
            EXPECT_EQ(connector->getQueuedCount(0), 0);
        }
        EXPECT_EQ(state(), before);
        EXPECT_TRUE(base->takeHooks().empty());
    }
}

TEST_F(CParamInterfaceBaseTest, AudioThreadChangesAndEditorRequestsRunConcurrently) {
    listen("plugin.gain", 1);
    listen("plugin.mix", 2);
    listenRegistry("registry", 3);
    answers();
    std::atomic<bool> stop{false};
    // Counts the audio thread's rounds, so the test can tell at the end that it really ran
    // alongside the requests.
    std::atomic<int> written{0};
    // The host's automation: the audio thread writes gain and hands the
    // pending changes over, as block processing does.
    std::thread audio([&] {
        for (int i = 0; !stop.load(); ++i) {
            // Gain cycles through 0 to 99, so neighbouring writes differ and each is a real
            // change.
            write(gain, 0, {static_cast<double>(i % 100)});
            drain();
            written.fetch_add(1);
            // About one block of 64 samples.
            std::this_thread::sleep_for(std::chrono::microseconds(1300));
        }
    });
    std::size_t updates = 0;
    for (int tick = 0; tick < 12; ++tick) {
        // Each tick opens its own record, with ids 10 to 21, and submits it before the next one
        // opens.
        openUndo(10 + tick, "Mix");
        change(2, 10 + tick, 0, 0, {static_cast<double>(tick)});
        submitUndo(10 + tick);
        // True for ticks 4 and 9. Going back to position 0 makes undo run while the audio thread
        // keeps writing.
        if (tick % 5 == 4) {
            CMsgSetUndoHistoryPos back;
            back.position = 0;
            EXPECT_TRUE(request(back));
        }
        // The ids 100 to 111 are new each time, so the list of listeners grows while notifications
        // are running.
        listen("plugin.keep", 100 + tick);
        // During 16 ms the audio thread can make about 12 rounds of 1.3 ms, so changes from both
        // threads meet between two reads of the queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        for (const Bytes& block : answers())
            updates += test::eventOf(block) == "update-param" ? 1 : 0;
    }
    stop.store(true);
    // Once the thread has ended nothing more is written, so the last call of answers() collects
    // all that is left.
    audio.join();
    updates += answers().size();
    EXPECT_GT(written.load(), 0);
    EXPECT_GT(updates, 12u);
}

}  // namespace
}  // namespace qor
