/*
 * Drives undo records through the parameter interface base and checks what becomes of them. A test
 * opens a record under an undo id, changes parameters with that id, then submits or removes the
 * record. Titles, values and edit hooks are checked straight away, while blocks for the editors
 * are taken only after editors->tick(). Position changes then replay the recorded steps in either
 * direction.
 */
#include "Other/CParamInterfaceBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Other/InterfaceMessageTestSupport.h"
#include "Other/ParamInterfaceBaseTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::decode;
using test::eventsOf;
using test::Values;
using Texts = std::vector<std::string>;

// Editor 0 listens to gain (id 1) and mix (id 5); editor 1 is open too.
class CParamInterfaceBaseUndoTest : public test::CInterfaceBaseFixture<CParamInterfaceBase> {
protected:
    // The inherited SetUp runs first because opening and listening build on it. answersOnly()
    // comes last: a later test expects editor 0 to hold no blocks at all, so nothing from the two
    // listens may be left over.
    void SetUp() override {
        CInterfaceBaseFixture::SetUp();
        openEditor();
        listen("plugin.gain", 1);
        listen("plugin.mix", 5);
        answersOnly();
    }

    // The request must be accepted even if no record has the id; the case with id 41 depends on
    // that.
    void removeUndo(std::int32_t undoId) {
        CMsgRemoveUndoData m;
        m.undoId = undoId;
        EXPECT_TRUE(request(m));
    }
    // Positions outside the history are expected to be accepted too: they are ignored, not
    // refused.
    void setPosition(std::int32_t position) {
        CMsgSetUndoHistoryPos m;
        m.position = position;
        EXPECT_TRUE(request(m));
    }
    // The "update-undo-history" blocks among the answers of an editor.
    std::vector<CMsgUpdateUndoHistory*> histories(const std::vector<Bytes>& got) {
        std::vector<CMsgUpdateUndoHistory*> out;
        for (const Bytes& block : got) {
            if (test::eventOf(block) != CMsgUpdateUndoHistory::kEvent) continue;
            // Each message gets its own heap object, so the pointers in the result stay valid
            // while the vector grows and until the fixture is destroyed. A block that fails to
            // decode is left out and lowers the count.
            kept.push_back(std::make_unique<CMsgUpdateUndoHistory>());
            if (decode(block, *kept.back())) out.push_back(kept.back().get());
        }
        return out;
    }

    std::vector<std::unique_ptr<CMsgUpdateUndoHistory>> kept;
};

TEST_F(CParamInterfaceBaseUndoTest, AFreshHistoryHoldsItsStartOnly) {
    CMsgRequestUndoHistory m;
    m.clientIndex = 1;
    EXPECT_TRUE(request(m));
    editors->tick();
    EXPECT_TRUE(editor(0).take().empty()) << "only the client named in the request";
    const std::vector<Bytes> got = editor(1).take();
    ASSERT_EQ(got.size(), 1u);
    // The fields are position 0, a count of 1 and one title. The start entry takes position 0, so
    // the first submitted step gets position 1.
    EXPECT_EQ(got[0], test::CBlockBuilder().str("update-undo-history").i32(0).i32(1).str("Undo history start").done());
}

TEST_F(CParamInterfaceBaseUndoTest, ASubmittedStepReachesEveryClient) {
    EXPECT_TRUE(request(test::fixtureBytes("create-undo-data")));  // undo id 2, "Gain"
    change(1, 2, 0, 0, {3.0});
    submitUndo(2);
    editors->tick();
    for (int e = 0; e < 2; ++e) {
        SCOPED_TRACE(e);
        std::vector<Bytes> got = editor(e).take();
        // Guards back() on an empty vector. Only the last block is compared, as the change may
        // have queued others before it.
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), test::fixtureBytes("update-undo-history"));
    }
}

TEST_F(CParamInterfaceBaseUndoTest, GesturesBecomeStepsWithMatchingEditHooks) {
    using Script = std::function<void()>;
    struct Case {
        const char* name;
        Script gesture;
        Texts titles;         // the history after the gesture
        int broadcasts;       // "update-undo-history" to each client
        Texts hooks;
    };
    const std::string start = "Undo history start";
    const Case cases[] = {
        {"a submitted title replaces the first",
         [&] {
             openUndo(2, "Drag");
             change(1, 2, 0, 0, {3.0});
             submitUndo(2, "Gain 3 dB");
         },
         {start, "Gain 3 dB"}, 1, {"begin plugin.gain 0 0", "end plugin.gain 0 0"}},
        {"an empty title keeps the first",
         [&] {
             openUndo(2, "Drag");
             change(1, 2, 0, 0, {3.0});
             submitUndo(2, "");
         },
         {start, "Drag"}, 1, {"begin plugin.gain 0 0", "end plugin.gain 0 0"}},
        {"one element changed five times",
         [&] {
             openUndo(2, "Drag");
             // Five changes of one element give a single begin and a single end, so an edit stays
             // open until its record is closed.
             for (int i = 0; i < 5; ++i) change(1, 2, 0, 0, {3.0 + i});
             submitUndo(2);
         },
         {start, "Drag"}, 1, {"begin plugin.gain 0 0", "end plugin.gain 0 0"}},
        {"two parameters end in name order",
         [&] {
             // Begins follow the order of the changes, mix first. Ends are sorted by name, so both
             // gain edits close before mix. The two gain values open two edits, 0 0 and 0 1.
             openUndo(2, "Both");
             change(5, 2, 0, 1, {8.0});
             change(1, 2, 0, 0, {3.0, 4.0});
             submitUndo(2);
         },
         {start, "Both"}, 1,
         {"begin plugin.mix 0 1", "begin plugin.gain 0 0", "begin plugin.gain 0 1", "end plugin.gain 0 0",
          "end plugin.gain 0 1", "end plugin.mix 0 1"}},
        {"a record that changed nothing",
         [&] {
             openUndo(2, "Nothing");
             submitUndo(2);
         },
         {start}, 0, {}},
        {"a removed record ends its edits and adds no step",
         [&] {
             openUndo(2, "Cancelled");
             change(1, 2, 0, 0, {3.0});
             removeUndo(2);
         },
         {start}, 0, {"begin plugin.gain 0 0", "end plugin.gain 0 0"}},
        {"two mergeable steps of one action become one",
         [&] {
             openUndo(2, "Drag", true, 7);
             change(1, 2, 0, 0, {3.0});
             submitUndo(2);
             // Same title, mergeable and the same merge id 7: the second submit adds no title and
             // no second broadcast, yet its edit still gets its own begin and end.
             openUndo(3, "Drag", true, 7);
             change(1, 3, 0, 0, {4.0});
             submitUndo(3);
         },
         {start, "Drag"}, 1,
         {"begin plugin.gain 0 0", "end plugin.gain 0 0", "begin plugin.gain 0 0", "end plugin.gain 0 0"}},
        {"other merge ids stay apart",
         [&] {
             openUndo(2, "Drag", true, 7);
             change(1, 2, 0, 0, {3.0});
             submitUndo(2);
             openUndo(3, "Drag", true, 8);
             change(1, 3, 0, 0, {4.0});
             submitUndo(3);
         },
         {start, "Drag", "Drag"}, 2,
         {"begin plugin.gain 0 0", "end plugin.gain 0 0", "begin plugin.gain 0 0", "end plugin.gain 0 0"}},
        {"submit and remove of ids that are not open",
         [&] {
             submitUndo(40);
             removeUndo(41);
         },
         {start}, 0, {}},
        {"a replaced pending record ends its edits first",
         [&] {
             openUndo(2, "First");
             change(1, 2, 0, 0, {3.0});
             // Id 2 is still pending here. Opening it again drops the first record, so gain ends
             // before mix begins and "First" never becomes a step.
             openUndo(2, "Second");
             change(5, 2, 0, 0, {9.0});
             submitUndo(2);
         },
         {start, "Second"}, 1,
         {"begin plugin.gain 0 0", "end plugin.gain 0 0", "begin plugin.mix 0 0", "end plugin.mix 0 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one base, so titles, waiting blocks and hooks of the previous case are
        // dropped before the gesture runs.
        base->clearHistory();
        answersOnly();
        base->takeHooks();
        c.gesture();
        EXPECT_EQ(historyTitles(), c.titles);
        EXPECT_EQ(base->takeHooks(), c.hooks);
        // Each gesture must leave no open record behind, whether it submitted, removed or replaced
        // it.
        EXPECT_EQ(base->getPendingUndoCount(), 0);
        editors->tick();
        for (int e = 0; e < 2; ++e) {
            SCOPED_TRACE(e);
            EXPECT_EQ(static_cast<int>(histories(editor(e).take()).size()), c.broadcasts);
        }
    }
}

TEST_F(CParamInterfaceBaseUndoTest, MovingThePositionUndoesAndRedoesAndTellsEveryone) {
    // Taken before the first change, as this is the value that position 0 must bring back.
    const Values before = groupOf(gain, 0);
    openUndo(2, "One");
    change(1, 2, 0, 0, {3.0});
    submitUndo(2);
    openUndo(3, "Two");
    change(1, 3, 0, 0, {4.0});
    submitUndo(3);
    answersOnly();

    struct Step {
        std::int32_t position;
        Values gain;
        int broadcasts;
    };
    // Two steps and the start give positions 0 to 2, with 2 current. The first three moves change
    // nothing and are not broadcast; 0 undoes both steps, and 1 redoes only the first, giving 3.0.
    const Step steps[] = {
        {2, {4.0}, 0},  // the current position
        {3, {4.0}, 0},  // beyond the history
        {-1, {4.0}, 0},
        {0, before, 1},
        {1, {3.0}, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.position);
        setPosition(s.position);
        EXPECT_EQ(groupOf(gain, 0), s.gain);
        editors->tick();
        const std::vector<Bytes> toZero = editor(0).take();
        const auto told = histories(toZero);
        EXPECT_EQ(static_cast<int>(told.size()), s.broadcasts);
        EXPECT_EQ(static_cast<int>(histories(editor(1).take()).size()), s.broadcasts);
        if (s.broadcasts > 0) {
            EXPECT_EQ(told[0]->position, s.position);
            // The replayed value is queued ahead of the history block, so it is the first block
            // editor 0 receives.
            EXPECT_EQ(test::eventOf(toZero.front()), "update-param") << "the listener hears the replayed value";
        }
    }
}

TEST_F(CParamInterfaceBaseUndoTest, TheHistoryKeepsItsLimitOfSteps) {
    // Id 2 can be used again each time because the submit has closed its record. Six steps are
    // made, but only the last four stay: steps 0 and 1 fall out, while the start entry keeps its
    // place at the front.
    for (int i = 0; i < 6; ++i) {
        openUndo(2, ("Step " + std::to_string(i)).c_str());
        change(1, 2, 0, 0, {10.0 + i});
        submitUndo(2);
    }
    EXPECT_EQ(historyTitles(), (Texts{"Undo history start", "Step 2", "Step 3", "Step 4", "Step 5"}));
}

}  // namespace
}  // namespace qor
