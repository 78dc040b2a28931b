/*
 * Checks how CAudioWrapper turns the host's channel names into routing parameters, when it leaves
 * an existing routing alone, and how the names are imported as labels. `layout` plays the
 * adapter's part: it replaces the names, marks the layout as known and asks for the default
 * routing. The tests then read the io-params of group 0 back, often as a whole CRouting, and
 * compare them with written-out values. Names, layout flag and routing stay in the core between
 * calls, so the steps of one test build on each other.
 */
#include "Audio/CAudioWrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/WrapperTestSupport.h"
#include "Core/CStringList.h"

namespace qor {
namespace {

using test::productDocument;
using Numbers = std::vector<double>;
using Texts = std::vector<std::string>;

// The routing parameters of group 0 as the core reads them.
struct CRouting {
    // The order of the fields matters: `routing` and the tables of the tests fill them by
    // position, and the five number lists share one type, so a swapped pair would still compile.
    Texts names;
    Texts groupNames;
    Numbers in;
    Numbers out;
    Numbers grouping;
    Numbers sidechain;
    Numbers mute;
};

class CAudioWrapperRoutingTest : public test::CWrapperFixture {
public:
    using CWrapperFixture::param;

    // The host's names, then the routing update of a changed layout, as
    // the adapter runs them on the main thread.
    void layout(const Texts& main, const Texts& sidechain) {
        // Held over the whole sequence, so nobody who takes the same lock sees new names with the
        // old routing. setNames takes it again inside, so the lock has to nest on one thread.
        core->lockConfig();
        setNames(main, sidechain);
        core->setLayoutKnown(true);
        core->applyDefaultRouting(true, nullptr, nullptr);
        core->unlockConfig();
    }
    void setNames(const Texts& main, const Texts& sidechain) {
        core->lockConfig();
        core->getMainInputNames().clear();
        core->getSidechainNames().clear();
        for (const std::string& n : main) core->getMainInputNames().append(CString(n.c_str()));
        for (const std::string& n : sidechain) core->getSidechainNames().append(CString(n.c_str()));
        core->unlockConfig();
    }
    // Reads one value for each internal channel, so the length follows the core: eight with the
    // default document, two when plugin-intchannel-count is 2.
    Numbers numbers(const char* name) {
        Numbers out;
        for (std::int32_t i = 0; i < core->getInternalChannelCount(); ++i) out.push_back(number(name, i));
        return out;
    }
    Texts texts(const char* name, std::int32_t count) {
        Texts out;
        for (std::int32_t i = 0; i < count; ++i) out.push_back(text(name, i));
        return out;
    }
    CRouting routing(std::int32_t nameCount) {
        return {texts("plugin.modMain.io-params.in-channel-names", nameCount),
                texts("plugin.modMain.io-params.group-names", 8),
                numbers("plugin.modMain.io-params.in-routing"),
                numbers("plugin.modMain.io-params.out-routing"),
                numbers("plugin.modMain.io-params.grouping"),
                numbers("plugin.modMain.io-params.sidechain"),
                numbers("plugin.modMain.io-params.sidechain-mute")};
    }
    void expectRouting(const CRouting& want) {
        // The expected names decide how many are read, so labels behind them are not compared.
        const CRouting got = routing(static_cast<std::int32_t>(want.names.size()));
        EXPECT_EQ(got.names, want.names);
        EXPECT_EQ(got.groupNames, want.groupNames);
        EXPECT_EQ(got.in, want.in);
        EXPECT_EQ(got.out, want.out);
        EXPECT_EQ(got.grouping, want.grouping);
        EXPECT_EQ(got.sidechain, want.sidechain);
        EXPECT_EQ(got.mute, want.mute);
    }
    void writeNumbers(const char* name, const Numbers& values) {
        CAudioParam* p = param(name);
        CAudioParamChange change;
        change.count = static_cast<std::int32_t>(values.size());
        change.truncate = true;
        change.values = values.data();
        // Taken before the two flags are read, so that flags and write see the same state of the
        // parameter. It is handed to setValues because this thread already holds it. `change` only
        // points into `values`, which has to live until the call returns.
        CAudioParamLock lock(p);
        change.singleGroup = p->getValues().isSingleGroup();
        change.singleElement = p->getValues().isSingleElement();
        p->setValues(change, &lock, nullptr);
    }
    Texts history() {
        CStringList titles;
        std::int32_t position = 0;
        core->getInterfaceBase()->getHistory(titles, position);
        Texts out;
        for (std::int32_t i = 0; i < titles.count(); ++i) out.push_back(test::str(*titles[i]));
        return out;
    }
};

const Texts kStereoLabels = {"STEREO", "G-2", "G-3", "G-4", "G-5", "G-6", "G-7", "G-8"};

// The steps share one core, so they also show that untouched defaults of one layout give way to
// those of the next. `in` and `out` count channels from 1, with 0 for none, while `grouping` and
// `sidechain` count from 0. Channels the layout does not use keep their pair number i / 2: with L,
// R and S, channels 0 to 2 join group 0, channel 3 keeps 1, and channels 4 to 7 keep 2, 2, 3, 3.
TEST_F(CAudioWrapperRoutingTest, LayoutChangesWriteTheDefaultsOfTheLayout) {
    makeReadyCore();
    struct Step {
        const char* name;
        Texts main;
        Texts sidechain;
        CRouting want;
    };
    // With a sidechain, `sidechain` names the partner of each used channel: the stereo case gives
    // {2, 3, 2, 3}, so L goes with SL and R with SR, and a mono sidechain gives 2 to all three.
    // The sidechain channels have mute 1 and no output. Without a sidechain the list is the
    // identity 0 to 7 and nothing is muted.
    const Step steps[] = {
        {"stereo main and sidechain",
         {"L", "R"},
         {"SL", "SR"},
         {{"L", "R", "SL", "SR"},
          kStereoLabels,
          {1, 2, 3, 4, 0, 0, 0, 0},
          {1, 2, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 2, 2, 3, 3},
          {2, 3, 2, 3, 0, 0, 0, 0},
          {0, 0, 1, 1, 0, 0, 0, 0}}},
        {"mono sidechain",
         {"L", "R"},
         {"S"},
         {{"L", "R", "S"},
          kStereoLabels,
          {1, 2, 3, 0, 0, 0, 0, 0},
          {1, 2, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 1, 2, 2, 3, 3},
          {2, 2, 2, 0, 0, 0, 0, 0},
          {0, 0, 1, 0, 0, 0, 0, 0}}},
        {"mono without sidechain",
         {"M"},
         {},
         {{"M"},
          {"MONO", "G-2", "G-3", "G-4", "G-5", "G-6", "G-7", "G-8"},
          {1, 0, 0, 0, 0, 0, 0, 0},
          {1, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, 1, 1, 2, 2, 3, 3},
          {0, 1, 2, 3, 4, 5, 6, 7},
          {0, 0, 0, 0, 0, 0, 0, 0}}},
        {"five channels",
         {"L", "R", "C", "Ls", "Rs"},
         {},
         {{"L", "R", "C", "Ls", "Rs"},
          {"MULTI", "G-2", "G-3", "G-4", "G-5", "G-6", "G-7", "G-8"},
          {1, 2, 3, 4, 5, 0, 0, 0},
          {1, 2, 3, 4, 5, 0, 0, 0},
          {0, 0, 0, 0, 0, 2, 3, 3},
          {0, 1, 2, 3, 4, 5, 6, 7},
          {0, 0, 0, 0, 0, 0, 0, 0}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        layout(s.main, s.sidechain);
        expectRouting(s.want);
    }
}

TEST_F(CAudioWrapperRoutingTest, TwoChannelsLeaveNoRoomForTheSidechain) {
    makeReadyCore(productDocument({{"plugin-intchannel-count", "2"}}));
    layout({"L", "R"}, {"SL", "SR"});
    // L and R take both internal channels, so the result is that of a stereo layout without a
    // sidechain: `sidechain` is the identity {0, 1} and nothing is muted, although the host named
    // four channels.
    EXPECT_EQ(numbers("plugin.modMain.io-params.in-routing"), (Numbers{1, 2}));
    EXPECT_EQ(numbers("plugin.modMain.io-params.out-routing"), (Numbers{1, 2}));
    EXPECT_EQ(numbers("plugin.modMain.io-params.sidechain"), (Numbers{0, 1}));
    EXPECT_EQ(numbers("plugin.modMain.io-params.sidechain-mute"), (Numbers{0, 0}));
    EXPECT_EQ(numbers("plugin.modMain.io-params.grouping"), (Numbers{0, 0}));
}

TEST_F(CAudioWrapperRoutingTest, ARoutingTheUserChangedIsKept) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and get the fixture as an
        // argument. A test body belongs to a class derived from the fixture and could not use
        // protected members through a reference to the fixture type, which is why the helpers
        // above are public.
        void (*edit)(CAudioWrapperRoutingTest&);
    };
    const Case cases[] = {
        {"swapped inputs",
         [](CAudioWrapperRoutingTest& t) { t.writeNumbers("plugin.modMain.io-params.in-routing", {2, 1}); }},
        {"a group label of the user's",
         [](CAudioWrapperRoutingTest& t) {
             CAudioParam* p = t.param("plugin.modMain.io-params.group-names");
             p->setString(0, 0, CString("Drums"), nullptr, nullptr, nullptr);
         }},
        {"a mid-side pair", [](CAudioWrapperRoutingTest& t) { t.writeNumbers("plugin.modMain.io-params.ms-pairs", {1, 1}); }},
        {"output off",
         [](CAudioWrapperRoutingTest& t) { t.writeNumbers("plugin.modMain.io-params.out-routing", {1, 0}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh core for each case: an edit holds back later defaults, so on a shared core the
        // next case would pass without its own edit doing anything.
        makeReadyCore();
        layout({"L", "R"}, {});
        c.edit(*this);
        // Taken after the edit and compared as a whole, so one changed list has to hold back the
        // others and the names too. The mid-side list is not part of CRouting; that case shows
        // only in the other lists staying put.
        const CRouting before = routing(2);
        for (const auto& [main, side] : std::vector<std::pair<Texts, Texts>>{{{"M"}, {}}, {{"L", "R"}, {"SL", "SR"}}}) {
            layout(main, side);
            expectRouting(before);
        }
    }
}

TEST_F(CAudioWrapperRoutingTest, AResetBeforeTheFirstLayoutChangeKeepsTheResetRouting) {
    makeReadyCore();
    setNames({"L", "R"}, {});
    core->setLayoutKnown(true);
    // A known layout is not enough: until the default routing has been applied once, updateRouting
    // leaves the reset state, in which only the first channel has an input.
    core->updateRouting(nullptr, nullptr);
    EXPECT_EQ(numbers("plugin.modMain.io-params.in-routing"), (Numbers{1, 0, 0, 0, 0, 0, 0, 0}));
    layout({"L", "R"}, {});
    // Puts back the reset values by hand: channel 1 alone for input and output, and groups in
    // pairs. updateRouting has to take this for a reset and not for a routing the user chose.
    writeNumbers("plugin.modMain.io-params.in-routing", {1, 0, 0, 0, 0, 0, 0, 0});
    writeNumbers("plugin.modMain.io-params.out-routing", {1, 0, 0, 0, 0, 0, 0, 0});
    writeNumbers("plugin.modMain.io-params.grouping", {0, 0, 1, 1, 2, 2, 3, 3});
    // After the first layout change a reset's routing is brought up to date.
    core->updateRouting(nullptr, nullptr);
    EXPECT_EQ(numbers("plugin.modMain.io-params.in-routing"), (Numbers{1, 2, 0, 0, 0, 0, 0, 0}));
}

TEST_F(CAudioWrapperRoutingTest, NoMainInputNamesWriteNothing) {
    makeReadyCore();
    // Sidechain names alone make no layout, so the input routing and the first label keep their
    // reset values.
    layout({}, {"SL", "SR"});
    EXPECT_EQ(numbers("plugin.modMain.io-params.in-routing"), (Numbers{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(text("plugin.modMain.io-params.in-channel-names", 0), "1");
}

TEST_F(CAudioWrapperRoutingTest, AudioThreadRoutingWaitsWhileTheNamesAreBeingWrittenThread) {
    makeReadyCore(productDocument({{"use-denorm", "0"}}));
    setNames({"L", "R"}, {});
    core->setLayoutKnown(true);
    // Stage 1 says that the other thread holds the config lock, and stage 2 lets it go. The two
    // waiting loops make sure that applyLayoutRouting below runs while the lock is held.
    std::atomic<int> stage{0};
    std::thread mainThread([&] {
        core->lockConfig();
        stage = 1;
        while (stage.load() != 2) std::this_thread::yield();
        core->unlockConfig();
    });
    while (stage.load() != 1) std::this_thread::yield();
    // Has to return without waiting: the lock is released only after stage 2, which is set further
    // down, so a blocking call would hang the test here.
    core->applyLayoutRouting();
    EXPECT_EQ(numbers("plugin.modMain.io-params.in-routing"), (Numbers{1, 0, 0, 0, 0, 0, 0, 0})) << "busy: later";
    stage = 2;
    mainThread.join();
    // No second applyLayoutRouting follows, so the core has to make up the skipped update by
    // itself while it starts and runs this block.
    core->setChannelCounts(2, 0, 2);
    core->startProcessing();
    std::vector<double> in(64, 0.0);
    std::vector<double> out(64, 0.0);
    void* ins[] = {in.data(), in.data()};
    void* outs[] = {out.data(), out.data()};
    core->setInputFormat(true, false);
    core->setOutputFormat(true, false);
    core->processBlock(ins, outs, 64);
    EXPECT_EQ(numbers("plugin.modMain.io-params.in-routing"), (Numbers{1, 2, 0, 0, 0, 0, 0, 0}));
}

TEST_F(CAudioWrapperRoutingTest, LabelImportIsOneUndoStepAndOnlyWhenNamesDiffer) {
    makeReadyCore();
    const Texts before = history();
    setNames({"L", "R"}, {"SL"});
    core->importChannelLabels();
    EXPECT_EQ(texts("plugin.modMain.io-params.in-channel-names", 3), (Texts{"L", "R", "SL"}));
    Texts after = before;
    // Three labels change, but the history grows by a single title, so one undo takes the whole
    // import back.
    after.push_back("Channel label import");
    EXPECT_EQ(history(), after);
    core->importChannelLabels();
    EXPECT_EQ(history(), after) << "equal names add no step";
}

TEST_F(CAudioWrapperRoutingTest, LabelImportTakesTheFirstSixteenNames) {
    makeReadyCore();
    Texts main;
    Texts side;
    for (int i = 0; i < 12; ++i) main.push_back("m" + std::to_string(i));
    for (int i = 0; i < 8; ++i) side.push_back("s" + std::to_string(i));
    setNames(main, side);
    core->importChannelLabels();
    Texts want = main;
    for (int i = 0; i < 4; ++i) want.push_back(side[static_cast<std::size_t>(i)]);
    EXPECT_EQ(texts("plugin.modMain.io-params.in-channel-names", 16), want);
    CAudioParam* p = param("plugin.modMain.io-params.in-channel-names");
    CAudioParamLock lock(p);
    // The comparison above stops at 16 texts and would not notice a longer list, so the length is
    // checked on its own. The lock is held because getValues gives direct access to the
    // parameter's storage.
    EXPECT_EQ(p->getValues().getElementCount(0), 16);
}

}  // namespace
}  // namespace qor
