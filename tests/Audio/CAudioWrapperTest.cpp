/*
 * Drives a plug-in core from the host's side and checks what comes back. A test builds the product
 * document, often with a few attributes overridden, loads it and makes a core from it. It then
 * calls the methods a host would call and reads the outcome from getters, from named parameters
 * such as "plugin.modMain.bypass", or from the calls the test wrapper has recorded. Stored
 * application data and the global application pointer are not part of a core, so tests set them
 * before the step that reads them, and some put them back afterwards.
 */
#include "Audio/CAudioWrapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/WrapperTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataLocal.h"
#include "Core/Application.h"
#include "Core/CApplication.h"
#include "Core/CUpdateNotifier.h"

namespace qor {
namespace {

using test::CProjectAttrs;
using test::productDocument;

// Adds one step to the shared fixture: loading a document and making a core from it in a single
// call. The core stays in the fixture after the call, so a test can go on to query it once the
// returned text is "".
class CAudioWrapperTest : public test::CWrapperFixture {
protected:
    // The first line of the set-up's error over the document ("" on success).
    std::string setUpError(const std::string& document) {
        // A document that fails to load gives a text that matches none of the expected messages,
        // so a broken test document cannot pass for the set-up error a case is looking for.
        if (!loadShared(document)) return "document does not load";
        return test::takeMessage(makeCore());
    }
};

TEST_F(CAudioWrapperTest, ProductDocumentBuildsAReadyInstance) {
    makeReadyCore();
    ASSERT_TRUE(core->isReady());
    // The four characters are packed with the first in the highest byte: 'Q' 0x51, 'r' 0x72, 'C'
    // 0x43, 'd' 0x64.
    EXPECT_EQ(core->getPluginCode(), 0x51724364u) << "QrCd";
    EXPECT_EQ(core->getInternalChannelCount(), 8);
    EXPECT_EQ(core->getGroupCount(), 2);
    EXPECT_TRUE(core->hasTail());
    EXPECT_DOUBLE_EQ(core->getTailSeconds(), 0.1);
    EXPECT_TRUE(core->usesSidechain());
    // The real-time value is the rtmode attribute minus one, so 1 gives 0 here.
    EXPECT_EQ(core->getOversamplingValue(), 0) << "real time, rtmode 1";
    EXPECT_EQ(core->getInterfaceBase()->getDataProvider(), core.get());
    EXPECT_EQ(core->getParamRegistry()->getRoutingProvider(), core.get());
    // The host list in host order: "Thresh" first, "Bypass" last.
    ASSERT_EQ(core->getExtParamList()->getCount(), 20);
    EXPECT_EQ(test::str(core->getExtParamList()->getEntry(0)->getExtName()), "Thresh");
    EXPECT_EQ(test::str(core->getExtParamList()->getEntry(19)->getExtName()), "Bypass");
    // 980 x 640 at scale 1, above the 860 x 560 minimum.
    EXPECT_EQ(core->getWindowWidth(), 980);
    EXPECT_EQ(core->getWindowHeight(), 640);
    // The priming start and stop leave processing off.
    EXPECT_FALSE(core->getAudioEnv()->active);
}

// Each row overrides one attribute of an otherwise valid document, so the message can only come
// from that attribute. A null value stands for an attribute that is not given.
TEST_F(CAudioWrapperTest, SetUpChecksTheProductAttributes) {
    struct Case {
        CProjectAttrs attrs;
        const char* error;  // first line, "" for success
    };
    // The two counts are tested on both sides of their limits: 0 and 17 are refused for channels
    // while 1 and 16 pass, and 0 and 9 are refused for groups while 1 and 8 pass. A missing code
    // or version is reported like an empty string.
    const Case cases[] = {
        {{{"plugin-intchannel-count", "0"}}, "Invalid 'plugin-intchannel-count' attribute value."},
        {{{"plugin-intchannel-count", "17"}}, "Invalid 'plugin-intchannel-count' attribute value."},
        {{{"plugin-intchannel-count", nullptr}}, "Invalid 'plugin-intchannel-count' attribute value."},
        {{{"plugin-intchannel-count", "1"}}, ""},
        {{{"plugin-intchannel-count", "16"}}, ""},
        {{{"plugin-group-count", "0"}}, "Invalid 'plugin-group-count' attribute value."},
        {{{"plugin-group-count", "9"}}, "Invalid 'plugin-group-count' attribute value."},
        {{{"plugin-group-count", "1"}}, ""},
        {{{"plugin-group-count", "8"}}, ""},
        {{{"plugin-code", "ABC"}}, "Invalid plug-in code in string 'ABC'."},
        {{{"plugin-code", "ABCDE"}}, "Invalid plug-in code in string 'ABCDE'."},
        {{{"plugin-code", nullptr}}, "Invalid plug-in code in string ''."},
        {{{"app-version", "1"}}, "Invalid version specification in string '1'."},
        {{{"app-version", "1.2.3.4"}}, "Invalid version specification in string '1.2.3.4'."},
        {{{"app-version", "1.x"}}, "Invalid version specification in string '1.x'."},
        {{{"app-version", nullptr}}, "Invalid version specification in string ''."},
        {{{"app-name", ""}}, "Plug-in name is empty."},
        {{{"app-vendor", nullptr}}, "Vendor name is empty."},
    };
    for (const Case& c : cases) {
        // The null test is needed because a std::string must not be built from a null pointer, and
        // rows with a missing attribute carry one.
        SCOPED_TRACE(std::string(c.attrs[0].first) + "=" + (c.attrs[0].second ? c.attrs[0].second : "(none)"));
        EXPECT_EQ(setUpError(productDocument(c.attrs)), c.error);
    }
}

TEST_F(CAudioWrapperTest, CodeVersionAndTailAreReadAsWritten) {
    struct Case {
        CProjectAttrs attrs;
        std::uint32_t code;
        std::int32_t version[3];
        bool hasTail;
        double tail;
    };
    // Rows without a "plugin-code" keep the product's own code, 0x51724364. A version of two
    // pieces gets patch 0, and a missing tail means no tail and 0 seconds. The word "long" is
    // accepted in place of a number and gives 0.4 seconds.
    const Case cases[] = {
        {{{"plugin-code", "ABCD"}, {"app-version", "1.2"}, {"plugin-tail", "0.25"}}, 0x41424344u, {1, 2, 0}, true, 0.25},
        {{{"app-version", "1.2.3"}, {"plugin-tail", "long"}}, 0x51724364u, {1, 2, 3}, true, 0.4},
        // The empty piece is skipped.
        {{{"app-version", "1..2"}, {"plugin-tail", nullptr}}, 0x51724364u, {1, 2, 0}, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs[0].second);
        // Stops the test on a failed set-up, since the getters below are only meaningful on a core
        // that was fully set up.
        ASSERT_EQ(setUpError(productDocument(c.attrs)), "");
        EXPECT_EQ(core->getPluginCode(), c.code);
        EXPECT_EQ(core->getVersionMajor(), c.version[0]);
        EXPECT_EQ(core->getVersionMinor(), c.version[1]);
        EXPECT_EQ(core->getVersionPatch(), c.version[2]);
        EXPECT_EQ(core->hasTail(), c.hasTail);
        EXPECT_DOUBLE_EQ(core->getTailSeconds(), c.tail);
    }
}

TEST_F(CAudioWrapperTest, EachMissingObjectGivesItsMessage) {
    struct Case {
        const char* what;
        std::string from;  // text of the product document
        std::string to;
        const char* error;
    };
    // An object can be unusable in three ways, and the rows cover each: its element is taken out,
    // it exists under another name, or it has the right name but the wrong class. The last gives a
    // different message from an absent object.
    const Case cases[] = {
        {"no instance tag", "plugin-tag=\"corvel-instance\"", "", "Run-time template '' does not exist."},
        {"no visualisation collector",
         "<audio:viz-collector name=\"viz-collector\" env=\"plugin.audio-env\" "
         "param-collector=\"plugin.param-collector\"/>",
         "", "Name attribute 'viz-collector' refers to a non-existent object 'plugin.viz-collector'"},
        {"no host-visible list", "name=\"ext-param-list\"", "name=\"ext-list\"",
         "Unable to find object 'plugin.ext-param-list'"},
        {"a control-change table of another class", "<audio:cctable name=\"cctable\"/>",
         "<core:object name=\"cctable\"/>", "Incompatible type of object 'plugin.cctable'"},
        {"no control-change table", "<audio:cctable name=\"cctable\"/>", "", "Unable to find object 'plugin.cctable'"},
        {"no output process", "<audio:modOutput name=\"modOutput\"/>", "",
         "Unable to find object 'shared::audio.modOutput'"},
        {"an output process of another class", "<audio:modOutput name=\"modOutput\"/>",
         "<audio:modNode name=\"modOutput\"/>",
         "Output process object 'shared::audio.modOutput' is not of required 'CModOutput' type."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string document = productDocument();
        const std::size_t at = document.find(c.from);
        // Without this check a changed product document would make the search text miss, and
        // replace() would throw at npos instead of naming the case.
        ASSERT_NE(at, std::string::npos);
        document.replace(at, c.from.size(), c.to);
        const std::string error = setUpError(document);
        // Only the start of the message is compared, so a row may leave out the end of a longer
        // text. The whole message is printed on a mismatch.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << error;
    }
}

TEST_F(CAudioWrapperTest, SetUpWithoutAnApplicationFails) {
    // The document is loaded while the application still exists, which leaves the making of the
    // core as the only step that runs without one.
    ASSERT_TRUE(loadShared(productDocument()));
    CApplication* app = CApplication::get();
    CApplication::set(nullptr);
    const std::string error = test::takeMessage(makeCore());
    // The pointer is global, so it is put back before the result is checked and later tests find
    // the application again.
    CApplication::set(app);
    EXPECT_EQ(error, "No application object created.");
}

// Runs the set-up twice on one core, failing both times, and checks that the second run releases
// the objects of the first. The output process is swapped for a node of another class because that
// error comes late, when there is already much to release.
TEST_F(CAudioWrapperTest, RepeatedSetUpReleasesTheFailedAttempt) {
    std::string document = productDocument();
    const std::string output = "<audio:modOutput name=\"modOutput\"/>";
    document.replace(document.find(output), output.size(), "<audio:modNode name=\"modOutput\"/>");
    ASSERT_TRUE(loadShared(document));
    // The attempt fails after its tree, arena, main process and listener exist.
    ASSERT_NE(test::takeMessage(makeCore()), "");
    CObject* firstRoot = core->getRoot();
    ASSERT_NE(firstRoot, nullptr);
    CAudioParamCollector* firstCollector = core->getParamCollector();
    CAudioParamRegistry* firstRegistry = core->getParamRegistry();
    ASSERT_TRUE(CUpdateNotifier::isAlive(firstCollector, firstCollector->getSerial()));
    // The serials are copied while the objects are alive. After the second init() the old pointers
    // may only be compared, not followed, and a new object could sit at the same address; the
    // serial tells the two apart.
    const std::uint64_t collectorSerial = firstCollector->getSerial();
    const std::uint64_t registrySerial = firstRegistry->getSerial();

    // Calls init() on the existing core rather than making a new one, since a new core would have
    // no earlier attempt to release.
    ASSERT_NE(test::takeMessage(core->init()), "");
    EXPECT_FALSE(CUpdateNotifier::isAlive(firstCollector, collectorSerial)) << "the first tree was released";
    EXPECT_FALSE(CUpdateNotifier::isAlive(firstRegistry, registrySerial));
    // The second attempt fails at the same place, so it too leaves a collector of its own behind.
    EXPECT_NE(core->getParamCollector(), nullptr);
}

TEST_F(CAudioWrapperTest, OversamplingFollowsTheRenderingMode) {
    struct Case {
        const char* level;  // group item "oversampling-level"; null: none
        const char* force;  // local item "force-auto-oversampling"
        double rate;
        bool offline;
        std::int32_t value;
    };
    // Offline, level 1 gives 1 at 96 kHz and 0 at 192 kHz, and a missing or unreadable level gives
    // 2 at 44.1 or 48 kHz. Forcing turns the sign: level 1 becomes -2, -1 and 0 at the three
    // rates. The row without a level has to stay first, because each pass ends by storing "1" and
    // does not remove the item.
    const Case cases[] = {
        {nullptr, nullptr, 44100.0, true, 2},   {"1", nullptr, 96000.0, true, 1},  {"1", nullptr, 192000.0, true, 0},
        {"3", nullptr, 44100.0, true, 3},       {"1", "1", 44100.0, true, -2},     {"1", "1", 96000.0, true, -1},
        {"1", "1", 192000.0, true, 0},          {"many", nullptr, 48000.0, true, 2},
        {"1", nullptr, 44100.0, false, -1},  // real time: rtmode 0 minus one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + (c.offline ? " offline" : " real time"));
        if (c.level) {
            // Stored before the core is made and the rate is set, as the level is read at the
            // rate's set-up. A null result means the save succeeded.
            ASSERT_EQ(CAppData::saveString(getAppDataGroup(), "oversampling-level", c.level, nullptr), nullptr);
        }
        if (c.force) {
            ASSERT_EQ(CAppData::saveString(getAppDataLocal(), "force-auto-oversampling", c.force, nullptr), nullptr);
        }
        makeReadyCore(productDocument({{"auto-oversampling-rtmode", "0"}}));
        core->setSampleRate(c.rate);
        core->setHostOffline(c.offline);
        EXPECT_EQ(core->getOversamplingValue(), c.value);
        // The value is also written to a parameter, and the two must agree.
        EXPECT_EQ(number("plugin.modMain.host-oversampling-mode"), c.value);
        // Application data outlives the core, so both items are put back; otherwise a forced row
        // would carry over into the next row that leaves its force null.
        ASSERT_EQ(CAppData::saveString(getAppDataGroup(), "oversampling-level", "1", nullptr), nullptr);
        ASSERT_EQ(CAppData::saveString(getAppDataLocal(), "force-auto-oversampling", "0", nullptr), nullptr);
    }
}

// The offline level comes from the application data read at the rate's
// set-up (main thread), never when a block switches the mode.
TEST_F(CAudioWrapperTest, OfflineOversamplingLevelIsReadAtSetUpNotWhenTheModeSwitches) {
    ASSERT_EQ(CAppData::saveString(getAppDataGroup(), "oversampling-level", "1", nullptr), nullptr);
    makeReadyCore(productDocument({{"auto-oversampling-rtmode", "0"}}));
    core->setSampleRate(44100.0);
    // Changes the stored level after the rate's set-up has read it. If the switch to offline read
    // it again, the next check would see 3 instead of 2.
    ASSERT_EQ(CAppData::saveString(getAppDataGroup(), "oversampling-level", "3", nullptr), nullptr);
    core->setHostOffline(true);
    EXPECT_EQ(core->getOversamplingValue(), 2) << "level 1 as stored at the set-up, raised below 72 kHz";
    core->setHostOffline(false);
    // The rate is the same as before, yet setting it must read the level again; a shortcut for an
    // unchanged rate would leave the old value 2.
    core->setSampleRate(44100.0);
    core->setHostOffline(true);
    EXPECT_EQ(core->getOversamplingValue(), 3) << "the next set-up reads level 3";
    ASSERT_EQ(CAppData::saveString(getAppDataGroup(), "oversampling-level", "1", nullptr), nullptr);
}

// Counts the writes of one parameter.
class CWriteCounter : public CUpdateListener {
public:
    // Counts each notification without looking at the record, so a second write of an equal value
    // would show up too.
    void update(const CUpdateRecord*) override { ++writes; }
    std::int32_t writes = 0;
};

TEST_F(CAudioWrapperTest, HostConditionsAreWrittenOnlyWhenTheyChange) {
    makeReadyCore(productDocument({{"use-host-bpm", "1"}, {"use-host-recording", "1"}}));
    struct Case {
        const char* param;
        // A plain function pointer is enough because the lambdas below capture nothing; they get
        // the core as their argument.
        void (*twice)(test::CTestWrapper&);
        std::int32_t writes;
        double value;
    };
    // Repeated values add no write: 120, 120, 96 gives two. The latency flag is written by each
    // report and by the first acknowledgement after it, so report, acknowledge, acknowledge,
    // report, acknowledge makes four writes and ends at 0.
    const Case cases[] = {
        {"plugin.modMain.host-offline",
         [](test::CTestWrapper& c) {
             c.setHostOffline(true);
             c.setHostOffline(true);
         },
         1, 1.0},
        {"plugin.modMain.host-bpm",
         [](test::CTestWrapper& c) {
             c.setHostTempo(120.0);
             c.setHostTempo(120.0);
             c.setHostTempo(96.0);
         },
         2, 96.0},
        {"plugin.modMain.host-rec",
         [](test::CTestWrapper& c) {
             c.setHostRecording(true);
             c.setHostRecording(true);
         },
         1, 1.0},
        {"plugin.modMain.host-latency-change",
         [](test::CTestWrapper& c) {
             c.latencyChanged();
             c.acknowledgeLatency();
             c.acknowledgeLatency();
             c.latencyChanged();  // re-armed
             c.acknowledgeLatency();
         },
         4, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        CWriteCounter counter;
        // Attached only around the calls, so writes made while the core was being set up are not
        // counted.
        counter.attach(core->getParamCollector(), param(c.param));
        c.twice(*core);
        counter.detach();
        EXPECT_EQ(counter.writes, c.writes);
        EXPECT_EQ(number(c.param), c.value);
    }
}

TEST_F(CAudioWrapperTest, TrackNameIsWrittenWhenItsTextDiffers) {
    makeReadyCore();
    CWriteCounter counter;
    counter.attach(core->getParamCollector(), param("plugin.modMain.host-track-name"));
    core->setHostTrackName("Vox");
    core->setHostTrackName("Vox");
    core->setHostTrackName("Vox 2");
    counter.detach();
    EXPECT_EQ(counter.writes, 2);
    EXPECT_EQ(text("plugin.modMain.host-track-name"), "Vox 2");
}

// Uses the environment's time as the witness: a start or stop that takes effect runs one sample
// and moves the time on by 1 / sampleRate, while a repeated one leaves it alone. Two starts and
// two stops therefore add two samples, not four.
TEST_F(CAudioWrapperTest, StartingTwiceRunsOneSilentSample) {
    makeReadyCore();
    // The time is compared with this value and not with zero, because set-up has already run a
    // priming start and stop.
    const double before = core->getAudioEnv()->time;
    const double sample = 1.0 / core->getAudioEnv()->sampleRate;
    core->startProcessing();
    core->startProcessing();
    EXPECT_DOUBLE_EQ(core->getAudioEnv()->time - before, sample);
    EXPECT_TRUE(core->getAudioEnv()->active);
    core->stopProcessing();
    core->stopProcessing();
    EXPECT_DOUBLE_EQ(core->getAudioEnv()->time - before, 2 * sample);
    EXPECT_FALSE(core->getAudioEnv()->active);
}

TEST_F(CAudioWrapperTest, ProgramChangesOfOthersReachTheHost) {
    makeReadyCore();
    CAudioParamRegistry* registry = core->getParamRegistry();
    // The last argument names who makes the change. The core passes on only changes whose origin
    // is not itself, which keeps a change it made from being reported back to the host.
    registry->renamePreset(0, "Mine", core.get());
    EXPECT_EQ(core->programChanges, 0) << "the core's own change";
    registry->renamePreset(0, "Yours", registry);
    EXPECT_EQ(core->programChanges, 1);
}

TEST_F(CAudioWrapperTest, EditGesturesReachTheHostForHostVisibleElementsOnly) {
    makeReadyCore();
    CAudioParam* bypass = param("plugin.modMain.bypass");
    core->beginParamEdit(bypass, 0, 0);
    core->beginParamEdit(bypass, 1, 0);  // another group: not host-visible
    core->beginParamEdit(param("plugin.modMain.host-offline"), 0, 0);
    core->endParamEdit(bypass, 0, 0);
    // Four calls leave two reports. They carry 19, the place of "Bypass" in the host list, while
    // the other group and "host-offline" have no place in that list and are dropped.
    EXPECT_EQ(core->edits, (std::vector<std::string>{"begin 19", "end 19"}));
}

// A host side that outlives the core and records every report it gets.
class CHostIndexBridge : public CAudioExtParamHostBridge {
public:
    // Records only the index; the value is not needed to tell whether a report arrived.
    void extParamChanged(std::int32_t hostIndex, double) override { calls.push_back(hostIndex); }
    std::vector<std::int32_t> calls;
};

// A change made on the audio thread leaves its report to the host waiting;
// a core torn down before it is sent drops it, as the host side it would
// reach is going away.
TEST_F(CAudioWrapperTest, TeardownNeverCallsTheHostBridge) {
    struct Case {
        const char* what;
        bool tearDown;
        std::vector<std::int32_t> calls;
    };
    // "Bypass" is host index 19.
    const Case cases[] = {{"drained", false, {19}}, {"torn down", true, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHostIndexBridge bridge;
        makeReadyCore();
        CAudioExtParamList* list = core->getExtParamList();
        // Each entry gets its own list position as host index, so a report from a wrong entry
        // would show a number other than 19.
        for (std::int32_t i = 0; i < list->getCount(); ++i) list->getEntry(i)->setHostBridge(&bridge, i);
        CAudioParamCollector* collector = core->getParamCollector();
        // Between these two calls the collector treats changes as made on the audio thread, so the
        // new value is set at once but its report is queued until drainAudioHandOff() sends it.
        collector->beginAudioBlock();
        param("plugin.modMain.bypass")->setValue(0, nullptr, nullptr, 1.0);
        collector->endAudioBlock();
        ASSERT_TRUE(bridge.calls.empty()) << "the audio thread leaves the report waiting";
        if (c.tearDown) {
            core.reset();
        } else {
            collector->drainAudioHandOff();
        }
        EXPECT_EQ(bridge.calls, c.calls);
        // The entries hold a pointer to the bridge, which ends with this pass, so the core has to
        // go first. After a tear-down the pointer is already empty and this does nothing.
        core.reset();
    }
}

TEST_F(CAudioWrapperTest, EditorSizeKeepsItsMinimumAndScale) {
    struct Case {
        const char* scale;
        const char* minWidth;
        const char* minHeight;
        std::int32_t width;  // for a stored 800 x 500
        std::int32_t height;
    };
    // The minimum applies to the unscaled size and the scale comes after it: at 1.5, 800 x 500 is
    // raised to 900 x 500 and then becomes 1350 x 750.
    const Case cases[] = {
        {"1.0", "900", "400", 900, 500},
        {"1.0", "0", "400", 800, 500},  // either minimum 0: none
        {"1.5", "900", "400", 1350, 750},
        {"wide", "0", "0", 800, 500},   // unparsable scale: 1
        {"0", "0", "0", 800, 500},      // a scale that is no size factor: 1
        {"-2", "0", "0", 800, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scale) + " " + c.minWidth + "x" + c.minHeight);
        ASSERT_EQ(CAppData::saveString(getAppDataLocal(), "ui-scale", c.scale, nullptr), nullptr);
        makeReadyCore(productDocument({{"min-window-width", c.minWidth}, {"min-window-height", c.minHeight}}));
        // The host passes scaled sizes, so the argument is multiplied by 1.5 in that row to store
        // the same 800 x 500 as in the others.
        core->setWindowSize(800 * (std::string(c.scale) == "1.5" ? 1.5 : 1.0),
                            500 * (std::string(c.scale) == "1.5" ? 1.5 : 1.0));
        // The stored size stays as the host gave it, even below the minimum; only the size read
        // back from the core is raised.
        EXPECT_EQ(number("plugin.modMain.main-window-size", 0), 800);
        EXPECT_EQ(number("plugin.modMain.main-window-size", 1), 500);
        EXPECT_EQ(core->getWindowWidth(), c.width);
        EXPECT_EQ(core->getWindowHeight(), c.height);
        std::int32_t w = 0;
        std::int32_t h = 0;
        const bool hasMinimum = core->getMinWindowSize(w, h);
        // One zero is enough to switch the minimum off: the second row has a height of 400 but a
        // width of 0, and reports none.
        EXPECT_EQ(hasMinimum, std::string(c.minWidth) != "0");
    }
}

TEST_F(CAudioWrapperTest, HostResizeAtScaleStoresUnscaledSizeAndAsksNoResizeBack) {
    ASSERT_EQ(CAppData::saveString(getAppDataLocal(), "ui-scale", "1.5", nullptr), nullptr);
    makeReadyCore();
    // Dividing by the scale gives the stored size: 1200 / 1.5 = 800 and 750 / 1.5 = 500.
    core->setWindowSize(1200, 750);
    EXPECT_EQ(number("plugin.modMain.main-window-size", 0), 800);
    EXPECT_EQ(number("plugin.modMain.main-window-size", 1), 500);
    // 800 x 500 is below the minimum 860 x 560 (at 1.5: 1290 x 840).
    EXPECT_EQ(core->getWindowWidth(), 1290);
    EXPECT_EQ(core->getWindowHeight(), 840);
    EXPECT_EQ(core->resizeRequests, 1) << "the size changed from 1470 x 960";
}

}  // namespace
}  // namespace qor
