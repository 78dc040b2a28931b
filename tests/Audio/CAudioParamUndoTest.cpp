/*
 * Drives the undo history through edits of parameters. An edit is written with a step attached,
 * the step goes to addUndoData(), and setHistoryPos() moves the position, the number of steps that
 * count as applied, by undoing or redoing the steps in between. The tests look at parameter
 * values, titles, position and notifications, and after drain() at the audio copies. A randomized
 * run compares values, count and position with a list of snapshots, and two threaded tests cover
 * reading during edits and the order in which locks are taken.
 */
#include "Audio/CAudioParamUndo.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioParamUndoHistory.h"
#include "Audio/UndoTestSupport.h"
#include "Core/CStringList.h"
#include "Core/CUpdateListener.h"

namespace qor {
namespace {

using test::groupTexts;
using test::groupValues;
using test::str;
using test::Texts;
using test::Values;

// Counts the history notifications.
class CCountingUndo : public CAudioParamUndo {
public:
    void onHistoryChanged() override { ++notified; }
    std::int32_t notified = 0;
};

// Ends the ownership with release() instead of delete, which balances the plain new in makeUndo().
struct CUndoDeleter {
    void operator()(CAudioParamUndo* undo) const { undo->release(); }
};
using UndoPtr = std::unique_ptr<CCountingUndo, CUndoDeleter>;

// Entry 0 is the title of the history's start, so n steps give n + 1 titles, and a position k is
// the index of the last applied step's title.
std::vector<std::string> titlesOf(CAudioParamUndo& undo, std::int32_t* position = nullptr) {
    CStringList list;
    std::int32_t pos = -1;
    undo.getHistory(list, pos);
    if (position) *position = pos;
    std::vector<std::string> out;
    for (const CString* s : list) out.push_back(str(*s));
    return out;
}

class CAudioParamUndoTest : public test::CUndoFixture {
protected:
    // An undo object bound to the collector; "undo-count-max" is set when
    // `maximum` is not null.
    UndoPtr makeUndo(const char* maximum = "10") {
        UndoPtr undo(new CCountingUndo);
        undo->attachEventRouter(nullptr);
        if (maximum) {
            // A null CError means success. The message is taken only when the check fails, since
            // googletest evaluates the streamed part only then.
            CError* error = undo->setAttribute("undo-count-max", maximum, false);
            EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        }
        CError* error = undo->init();
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        // Without a collector, undo and redo leave the parameters alone, so the tests that move
        // the position depend on this call.
        undo->setCollector(collector);
        return undo;
    }

    // A step that writes `value` as the one element of p's group.
    CAudioParamUndoData* step(const char* title, double value, bool mergeable = false, std::int32_t id = -1,
                              std::int32_t group = 0) {
        // The edit takes effect at once and the step only records it. The caller owns the step
        // until addUndoData() takes it.
        auto* undo = new CAudioParamUndoData(title, mergeable, id);
        EXPECT_TRUE(write(p, group, {value}, undo));
        return undo;
    }

    void SetUp() override {
        test::CUndoFixture::SetUp();
        p = bound("p", level);
    }

    CAudioParam* p = nullptr;
};

TEST_F(CAudioParamUndoTest, MaximumComesFromTheAttributeWithAFloorOfFour) {
    struct Case {
        const char* attr;
        std::int32_t kept;
    };
    const Case cases[] = {{nullptr, 4}, {"3", 4}, {"0", 4}, {"-7", 4}, {"4", 4}, {"5", 5}, {"10", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr ? c.attr : "absent");
        UndoPtr undo = makeUndo(c.attr);
        EXPECT_EQ(undo->getMaximum(), c.kept);
        // Twelve steps are more than the largest maximum, 10, so every case runs into its limit
        // and has to drop steps.
        for (int i = 0; i < 12; ++i) undo->addUndoData(step("s", i));
        EXPECT_EQ(undo->getCount(), c.kept);
        EXPECT_EQ(undo->getPosition(), c.kept);
    }
}

TEST_F(CAudioParamUndoTest, FullHistoryDropsTheOldestStep) {
    // The text 3 is raised to the floor of 4, so A to D fit and E is the first step to push one
    // out. The character code of a title serves as the value its step writes.
    UndoPtr undo = makeUndo("3");
    for (const char* t : {"A", "B", "C", "D"}) undo->addUndoData(step(t, t[0]));
    std::int32_t position = 0;
    EXPECT_EQ(titlesOf(*undo, &position), (std::vector<std::string>{"Undo history start", "A", "B", "C", "D"}));
    EXPECT_EQ(position, 4);
    undo->addUndoData(step("E", 'E'));
    EXPECT_EQ(titlesOf(*undo, &position), (std::vector<std::string>{"Undo history start", "B", "C", "D", "E"}));
    EXPECT_EQ(position, 4);
    // Dropping the oldest step is part of the addition and brings no notification of its own: five
    // additions, five calls.
    EXPECT_EQ(undo->notified, 5);
    // The oldest step left: undoing everything ends at A's result.
    undo->setHistoryPos(0, true);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{'A'}));
}

TEST_F(CAudioParamUndoTest, NewStepCutsTheRedoSteps) {
    UndoPtr undo = makeUndo();
    for (const char* t : {"A", "B", "C", "D", "E"}) undo->addUndoData(step(t, t[0]));
    // Goes back from 5 to 3, which leaves D and E waiting for redo. Adding F then removes both and
    // makes F the fourth step.
    undo->setHistoryPos(3, false);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{'C'}));
    undo->addUndoData(step("F", 'F'));
    std::int32_t position = 0;
    EXPECT_EQ(titlesOf(*undo, &position), (std::vector<std::string>{"Undo history start", "A", "B", "C", "F"}));
    EXPECT_EQ(position, 4);
    // Undoes F and then C. F was made on top of C and recorded C's value, so B's value is left
    // after both.
    undo->setHistoryPos(2, false);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{'B'}));
}

TEST_F(CAudioParamUndoTest, FreshHistoryShowsOnlyItsStart) {
    UndoPtr undo = makeUndo();
    std::int32_t position = -1;
    EXPECT_EQ(titlesOf(*undo, &position), (std::vector<std::string>{"Undo history start"}));
    EXPECT_EQ(position, 0);
}

TEST_F(CAudioParamUndoTest, StepThatRecordedNothingIsDropped) {
    UndoPtr undo = makeUndo();
    // Ownership passes with the call even when the history does not keep the step, so the test
    // deletes nothing.
    undo->addUndoData(new CAudioParamUndoData("Nothing", false, -1));
    CAudioParam* other = bound("plain", plain);
    auto* unrecorded = new CAudioParamUndoData("Plain", false, -1);
    // Editing the plain parameter leaves no record, so this step is as empty as the first. Null is
    // accepted too, and none of the three additions notifies.
    write(other, 0, {1}, unrecorded);
    undo->addUndoData(unrecorded);
    undo->addUndoData(nullptr);
    EXPECT_EQ(undo->getCount(), 0);
    EXPECT_EQ(undo->notified, 0);
    EXPECT_EQ(titlesOf(*undo).size(), 1u);
}

// Merge table: step A (mergeable, id 1, writes p group 0) is in the history;
// the case's second step follows it.
TEST_F(CAudioParamUndoTest, ConsecutiveStepsMergeOnlyWhenBothAllowItAndMatch) {
    struct Case {
        const char* what;
        bool firstMergeable;
        bool mergeable;
        std::int32_t id;
        std::int32_t group;
        bool undoneFirst;  // the position is 0 when the second step comes
        bool merges;
    };
    const Case cases[] = {
        {"same id and shape", true, true, 1, 0, false, true},
        {"other id", true, true, 2, 0, false, false},
        {"second not mergeable", true, false, 1, 0, false, false},
        {"first not mergeable", false, true, 1, 0, false, false},
        {"other group", true, true, 1, 1, false, false},
        {"nothing applied", true, true, 1, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one parameter, so the group is reset from what the case before left; 5
        // is then what A records as its before value.
        write(p, 0, {5}, nullptr);
        UndoPtr undo = makeUndo();
        undo->addUndoData(step("A", 10, c.firstMergeable, 1));
        if (c.undoneFirst) undo->setHistoryPos(0, false);
        // Sampled after the move, so the comparison below counts only what adding B causes.
        const std::int32_t notified = undo->notified;
        undo->addUndoData(step("B", 20, c.mergeable, c.id, c.group));
        // A count of 1 has two causes: B went into A, or A was undone and B cut it off as a redo
        // step. The notifications tell them apart, because a merge is silent and an addition is
        // not.
        EXPECT_EQ(undo->getCount(), c.merges || c.undoneFirst ? 1 : 2);
        EXPECT_EQ(undo->notified, notified + (c.merges ? 0 : 1));
        if (c.merges) {
            // One step, from before A to after B.
            EXPECT_EQ(titlesOf(*undo)[1], "A");
            undo->setHistoryPos(0, false);
            EXPECT_EQ(groupValues(p->getValues(), 0), (Values{5}));
            undo->setHistoryPos(1, false);
            EXPECT_EQ(groupValues(p->getValues(), 0), (Values{20}));
        }
    }
}

// Adding a step cuts the redo steps, but merging changes only the step at the position, so B can
// still be redone after A2 has gone into A.
TEST_F(CAudioParamUndoTest, MergeIntoAnAppliedStepKeepsTheRedoStep) {
    UndoPtr undo = makeUndo();
    write(p, 0, {5}, nullptr);
    undo->addUndoData(step("A", 10, true, 4));
    write(p, 1, {6}, nullptr);
    undo->addUndoData(step("B", 7, false, -1, 1));
    // Leaves A applied and B waiting, so A2 finds A as the latest applied step and matches its id
    // 4 and its shape.
    undo->setHistoryPos(1, false);
    EXPECT_EQ(groupValues(p->getValues(), 1), (Values{6}));
    undo->addUndoData(step("A2", 11, true, 4));

    std::int32_t position = 0;
    EXPECT_EQ(titlesOf(*undo, &position), (std::vector<std::string>{"Undo history start", "A", "B"}));
    EXPECT_EQ(position, 1);
    undo->setHistoryPos(2, false);
    EXPECT_EQ(groupValues(p->getValues(), 1), (Values{7}));
    undo->setHistoryPos(0, false);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{5}));
    EXPECT_EQ(groupValues(p->getValues(), 1), (Values{6}));
    // Redoing the merged step gives A2's value, 11; A's own result, 10, is gone.
    undo->setHistoryPos(1, false);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{11}));
}

// The values reveal the order of replay. Undoing the third step first ends with the first step's
// before value, 1; the other way round it would end with the third step's, 20. A redo in reverse
// would end at 10 instead of 30.
TEST_F(CAudioParamUndoTest, PositionMovesUndoInReverseAndRedoInOrder) {
    UndoPtr undo = makeUndo();
    write(p, 0, {1}, nullptr);
    for (double v : {10.0, 20.0, 30.0}) undo->addUndoData(step("s", v));
    const std::int32_t notified = undo->notified;

    // Out of range or unchanged: nothing happens, nothing is told.
    for (const std::int32_t bad : {-1, 4, 3}) {
        SCOPED_TRACE(bad);
        undo->setHistoryPos(bad, true);
        EXPECT_EQ(undo->getPosition(), 3);
        EXPECT_EQ(undo->notified, notified);
    }
    undo->setHistoryPos(0, true);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{1}));
    EXPECT_EQ(undo->notified, notified + 1);
    // The second argument decides whether the move is told: true added one notification above,
    // false adds none.
    undo->setHistoryPos(3, false);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{30}));
    EXPECT_EQ(undo->notified, notified + 1);
    undo->setHistoryPos(1, true);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{10}));
    drain();
    EXPECT_EQ(groupValues(p->getAudioCopy(), 0), (Values{10}));
}

TEST_F(CAudioParamUndoTest, ClearEmptiesTheHistoryAndTells) {
    UndoPtr undo = makeUndo();
    undo->addUndoData(step("A", 1));
    const std::int32_t notified = undo->notified;
    undo->clearHistory();
    EXPECT_EQ(undo->getCount(), 0);
    EXPECT_EQ(undo->notified, notified + 1);
    // An empty history already stands at 0, so this move changes nothing and stays silent.
    undo->setHistoryPos(0, true);
    EXPECT_EQ(undo->notified, notified + 1);
}

TEST_F(CAudioParamUndoTest, SwappedHistoriesKeepTheirStepsAndPositions) {
    UndoPtr undo = makeUndo();
    write(p, 0, {1}, nullptr);
    undo->addUndoData(step("A1", 11));
    undo->addUndoData(step("A2", 12));
    undo->setHistoryPos(1, false);

    // Program A's list goes to its slot; program B starts empty.
    CAudioParamUndoHistory* slotA = nullptr;
    CAudioParamUndoHistory* slotB = nullptr;
    std::int32_t notified = undo->notified;
    // The first argument is the slot to save into, the second the slot to load from. A loaded slot
    // is set to null, so a list has one owner at a time, the slot or the history.
    undo->swapHistory(&slotA, &slotB);
    EXPECT_EQ(undo->notified, notified + 1);
    ASSERT_NE(slotA, nullptr);
    EXPECT_EQ(slotA->getCount(), 2);
    EXPECT_EQ(slotA->getPosition(), 1);
    EXPECT_EQ(titlesOf(*undo).size(), 1u);

    write(p, 0, {50}, nullptr);
    undo->addUndoData(step("B1", 51));
    undo->swapHistory(&slotB, &slotA);
    EXPECT_EQ(slotA, nullptr);
    ASSERT_NE(slotB, nullptr);
    EXPECT_EQ(slotB->getCount(), 1);
    std::int32_t position = 0;
    EXPECT_EQ(titlesOf(*undo, &position), (std::vector<std::string>{"Undo history start", "A1", "A2"}));
    EXPECT_EQ(position, 1);
    // Position 1 came back with the list, so A2 is still waiting. Redo writes 12 over B1's 51,
    // because a record holds values and not differences.
    undo->setHistoryPos(2, false);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{12}));

    // The same slot to save into and load from: the current list stays.
    undo->swapHistory(&slotB, &slotB);
    // The list with B1 that the slot held before is gone, and the slot is null because the saved
    // list was loaded again.
    EXPECT_EQ(slotB, nullptr);
    EXPECT_EQ(undo->getCount(), 2);
    // Without slots the current list is simply dropped.
    undo->swapHistory(nullptr, nullptr);
    EXPECT_EQ(undo->getCount(), 0);
    // Null since it was loaded from, so this delete does nothing; a list still in a slot would be
    // the test's to delete.
    delete slotA;
}

TEST_F(CAudioParamUndoTest, CopiedHistoryIsDeepAndDoesNotNotify) {
    CAudioParam* s = bound("s", label);
    UndoPtr undo = makeUndo();
    write(p, 0, {1}, nullptr);
    auto* first = new CAudioParamUndoData("A", true, 2);
    write(p, 0, {2}, first);
    writeTexts(s, 0, {"x", "y"}, first);
    undo->addUndoData(first);
    undo->addUndoData(step("B", 3));
    undo->setHistoryPos(1, false);

    CAudioParamUndoHistory* slot = new CAudioParamUndoHistory;
    const std::int32_t notified = undo->notified;
    undo->copyHistory(&slot);  // the old list in the slot is deleted
    EXPECT_EQ(undo->notified, notified);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->getCount(), 2);
    EXPECT_EQ(slot->getPosition(), 1);
    EXPECT_NE(slot->getStep(0), nullptr);

    // The original goes; the copy still undoes and redoes on its own items.
    undo->clearHistory();
    // Replaces the texts in the parameter as well, so the moves below can take a, b, x and y only
    // from the copied records.
    writeTexts(s, 0, {"gone"}, nullptr);
    CAudioParamUndoHistory* none = nullptr;
    undo->swapHistory(&none, &slot);
    EXPECT_EQ(slot, nullptr);
    undo->setHistoryPos(0, false);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{1}));
    EXPECT_EQ(groupTexts(s->getValues(), 0), (Texts{"a", "b"}));
    // Redoes both steps: the first writes 2 and the texts, the second writes 3 over the 2.
    undo->setHistoryPos(2, false);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{3}));
    EXPECT_EQ(groupTexts(s->getValues(), 0), (Texts{"x", "y"}));

    // A copy of no history is no list.
    undo->clearHistory();
    CAudioParamUndoHistory* empty = new CAudioParamUndoHistory;
    undo->copyHistory(&empty);
    EXPECT_EQ(empty, nullptr);
}

// Random edits, merges, undos, redos and jumps checked against a model: a
// list of snapshots, entry k being the values after k applied steps.
class CUndoModelTest : public CAudioParamUndoTest {
protected:
    // A parameter's groups 0..3 (missing groups read as empty).
    using Snapshot = std::map<std::string, std::vector<Values>>;
    // (parameter, group, after count) in first-touch order: what decides a merge.
    using Shape = std::vector<std::tuple<std::string, std::int32_t, std::int32_t>>;

    // Drawing a group and taking a snapshot share this limit; an edit of a group beyond it would
    // escape the comparison.
    static constexpr std::int32_t kGroups = 4;

    Snapshot snapshot(bool audio) {
        Snapshot out;
        for (const auto& [name, param] : params) {
            const CAudioParamStorage& s = audio ? param->getAudioCopy() : param->getValues();
            auto& groups = out[name];
            for (std::int32_t g = 0; g < kGroups; ++g) {
                if (param->getInfo()->dataType == CAudioParamInfo::kString) {
                    Values codes;  // texts as numbers, so both kinds compare alike
                    // stod() throws on text that does not start with a number, so the text
                    // parameter may hold only numbers while a run is going.
                    for (const std::string& t : groupTexts(s, g)) codes.push_back(std::stod(t));
                    groups.push_back(codes);
                } else {
                    groups.push_back(groupValues(s, g));
                }
            }
        }
        return out;
    }

    void run(std::uint32_t seed, std::int32_t operations) {
        params = {{"lvl", bound("lvl", level)}, {"par", bound("par", pair)}, {"txt", bound("txt", label)}};
        // The default group of the text parameter is {a, b}, which snapshot() cannot convert, so
        // it is replaced before the first snapshot.
        writeTexts(params["txt"], 0, {"0"}, nullptr);
        drain();
        UndoPtr undo = makeUndo("6");
        std::mt19937 random(seed);
        // Yields 0 to n - 1, so n has to be positive. The jump below passes the number of steps
        // plus 1, which is never 0 and makes the end of the history a possible target.
        auto below = [&random](std::int32_t n) { return static_cast<std::int32_t>(random() % n); };

        Snapshot current = snapshot(false);
        // Between operations `states` has one entry more than `steps`, and the entry at `position`
        // is what the parameters should hold.
        std::vector<Snapshot> states{current};
        struct Step {
            bool mergeable;
            std::int32_t id;
            Shape shape;
        };
        std::vector<Step> steps;
        std::int32_t position = 0;
        std::int32_t merges = 0;
        std::int32_t undos = 0;
        Shape plan;  // (parameter, group, element count) of each edit

        for (std::int32_t op = 0; op < operations; ++op) {
            SCOPED_TRACE(op);
            // 0 to 5 is an edit, 6 and 7 an undo, 8 a redo and 9 a jump.
            const std::int32_t kind = below(10);
            if (kind < 6) {
                // A step of one to three edits, often mergeable with a few ids.
                // Half of them repeat the previous edits with new values, the
                // way a continuous drag does.
                Step next{below(3) != 0, below(2), {}};
                if (plan.empty() || below(2) == 0) {
                    plan.clear();
                    const std::int32_t edits = 1 + below(3);
                    const char* names[] = {"lvl", "par", "txt"};
                    // The count is in elements and may be 0, which empties the group. One plan can
                    // draw the same group twice, and the later edit then wins.
                    for (std::int32_t e = 0; e < edits; ++e) plan.emplace_back(names[below(3)], below(kGroups), below(4));
                }
                auto* data = new CAudioParamUndoData("edit", next.mergeable, next.id);
                for (const auto& [name, group, count] : plan) {
                    CAudioParam* param = params[name];
                    const std::int32_t es = param->getValues().getElementSize();
                    Values values;
                    for (std::int32_t i = 0; i < count * es; ++i) values.push_back(below(100));
                    if (name == "txt") {
                        Texts texts;
                        for (double v : values) texts.push_back(std::to_string(static_cast<int>(v)));
                        ASSERT_TRUE(writeTexts(param, group, texts, data));
                    } else {
                        ASSERT_TRUE(write(param, group, values, data));
                    }
                    current[name][group] = values;
                    // The shape lists each group once, with its latest count.
                    bool seen = false;
                    // Mirrors the records of a step: a group keeps the place of its first touch
                    // and takes the count of its latest edit. (lvl, 0, 2), (txt, 1, 1), (lvl, 0,
                    // 3) becomes (lvl, 0, 3), (txt, 1, 1).
                    for (auto& [n, g, c] : next.shape) {
                        if (n == name && g == group) {
                            c = count;
                            seen = true;
                        }
                    }
                    if (!seen) next.shape.emplace_back(name, group, count);
                }
                ASSERT_EQ(snapshot(false), current);
                // Shapes compare per parameter in name order, groups in touch order.
                auto ordered = [](Shape s) {
                    // The sort has to be stable, since the order of groups within a parameter
                    // decides a match. (txt, 1), (lvl, 3), (lvl, 0) becomes (lvl, 3), (lvl, 0),
                    // (txt, 1), with group 3 still ahead of group 0.
                    std::stable_sort(s.begin(), s.end(),
                                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
                    return s;
                };
                // Predicted from the model alone, before the history sees the step. The position
                // is tested first because steps[position - 1] would otherwise reach in front of
                // the list.
                const bool merge = position > 0 && next.mergeable && steps[position - 1].mergeable &&
                                   steps[position - 1].id == next.id &&
                                   ordered(steps[position - 1].shape) == ordered(next.shape);
                undo->addUndoData(data);
                if (merge) {
                    ++merges;
                    states[position] = current;
                } else {
                    // Cuts the redo side and then appends. From position 2 of 4 steps the lists
                    // shrink to 2 steps and 3 states and grow to 3 and 4, which keeps the one
                    // extra state.
                    steps.resize(position);
                    states.resize(position + 1);
                    steps.push_back(next);
                    states.push_back(current);
                    if (static_cast<std::int32_t>(steps.size()) > undo->getMaximum()) {
                        // Both lists lose their front together, so the state after the dropped
                        // step becomes the earliest one that undo can reach.
                        steps.erase(steps.begin());
                        states.erase(states.begin());
                    }
                    position = static_cast<std::int32_t>(steps.size());
                }
            } else {
                // Undo, redo or a jump anywhere.
                std::int32_t target = position;
                // At either end the target leaves the range, as -1 or one past the last step. It
                // is passed on all the same: setHistoryPos() has to ignore it, and the model then
                // keeps its position.
                if (kind < 8)
                    target = position - 1;
                else if (kind < 9)
                    target = position + 1;
                else
                    target = below(static_cast<std::int32_t>(steps.size()) + 1);
                undo->setHistoryPos(target, true);
                if (target >= 0 && target <= static_cast<std::int32_t>(steps.size())) {
                    if (target < position) ++undos;
                    position = target;
                }
                current = states[position];
            }
            ASSERT_EQ(undo->getPosition(), position);
            ASSERT_EQ(undo->getCount(), static_cast<std::int32_t>(steps.size()));
            ASSERT_EQ(snapshot(false), current);
            drain();
            // Comparing the audio copies after each operation makes a change lost in the handover
            // show up at the operation that lost it.
            ASSERT_EQ(snapshot(true), current);
        }
        // The sequence must have exercised what it is meant to.
        EXPECT_GT(merges, 0);
        EXPECT_GT(undos, 0);
    }

    std::map<std::string, CAudioParam*> params;
};

TEST_F(CUndoModelTest, RandomEditsUndosAndRedosFollowTheModel) {
    for (const std::uint32_t seed : {1u, 7u, 2024u, 99991u}) {
        SCOPED_TRACE(seed);
        run(seed, 300);
        // A failed ASSERT inside run() returns only from run(), so the loop has to stop by itself.
        if (HasFatalFailure()) return;
    }
}

TEST_F(CAudioParamUndoTest, ConcurrentEditsAndHistoryReadsStayConsistent) {
    UndoPtr undo = makeUndo("8");
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            std::int32_t position = -1;
            // Titles and position come from one call and have to describe the same moment. Read
            // separately, a cut of redo steps in between could leave a position past the last
            // title.
            const std::vector<std::string> titles = titlesOf(*undo, &position);
            EXPECT_GE(position, 0);
            EXPECT_LT(position, static_cast<std::int32_t>(titles.size()));
        }
    });
    for (int i = 0; i < 200; ++i) {
        undo->addUndoData(step("s", i));
        // Every third step is undone right after it was added, so the next addition cuts it. The
        // position is at least 1 here, which keeps the target from falling below 0.
        if (i % 3 == 0) undo->setHistoryPos(undo->getPosition() - 1, true);
        drain();
    }
    // Has to come before join(), since the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_LE(undo->getCount(), 8);
}

// Stands for a registry: its recursive mutex is taken by every change of
// the parameter it watches, as a selector registry's is.
class CRegistryStandIn : public CUpdateListener {
public:
    // Detaches while the mutex still exists, so no update reaches a listener whose members are
    // being destroyed.
    ~CRegistryStandIn() override { detach(); }
    void update(const CUpdateRecord*) override {
        // The mutex has to be recursive: the thread in the test below already holds it when step()
        // writes p, and that write comes back here on the same thread.
        std::lock_guard<std::recursive_mutex> guard(mutex);
        ++seen;
    }
    std::recursive_mutex mutex;
    std::int32_t seen = 0;
};

// Undo and redo write parameters under the history's mutex, and those
// writes reach the registry's mutex; a registry operation that adds a step
// therefore takes the history first. Both at once must not deadlock.
TEST_F(CAudioParamUndoTest, RegistryStyleCallersThatLockTheHistoryFirstDoNotDeadlock) {
    UndoPtr undo = makeUndo("6");
    CRegistryStandIn registry;
    registry.attach(collector, p);
    for (int i = 0; i < 4; ++i) undo->addUndoData(step("s", i));

    std::thread programs([&] {
        for (int i = 0; i < 300; ++i) {
            // Taken before the registry's mutex, the same order setHistoryPos() follows on the
            // other thread. In the opposite order each thread could hold the lock the other waits
            // for. addUndoData() runs below with the history locked, so it must not block on its
            // own caller.
            undo->lockHistory();
            {
                // The inner block ends this guard before unlockHistory(), so the locks are
                // released in the reverse of the order they were taken.
                std::lock_guard<std::recursive_mutex> guard(registry.mutex);
                undo->addUndoData(step("program", 100 + i));
            }
            undo->unlockHistory();
        }
    });
    // Alternates between undoing everything and redoing everything. The count can be outdated once
    // the other thread has added a step, which does no harm because a target out of range is
    // ignored.
    for (int i = 0; i < 300; ++i) undo->setHistoryPos(i % 2 == 0 ? 0 : undo->getCount(), true);
    programs.join();
    drain();
    // The four steps at the start and the 300 of the other thread write p once each, which makes
    // 304 updates before any replay is counted.
    EXPECT_GT(registry.seen, 300);
    EXPECT_LE(undo->getCount(), 6);
}

}  // namespace
}  // namespace qor
