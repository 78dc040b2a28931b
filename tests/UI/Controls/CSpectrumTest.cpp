/*
 * Checks a spectrum view by building it from markup inside a test window, feeding it serialized
 * records through the visualization exchange and reading back its channel slots, curve settings
 * and stored values. Each test calls make() first, which fills the view and exchange pointers the
 * other helpers work on. Most records then go from Rec through framed() and deliver() into the
 * exchange, while some tests call the view's record handler directly to get past the exchange's
 * filter. Tests that look at combined data or curve geometry call prepare() before reading it.
 * Time comes from the shared window clock, which a test moves by hand.
 */
#include "UI/Controls/CSpectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/CAudioVizData.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CAttrMap.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/ServicesTestSupport.h"
#include "Other/InterfaceMessageTestSupport.h"
#include "UI/CColorSwatch.h"
#include "UI/CIntervalTimer.h"
#include "UI/CSpectrumCurve.h"
#include "UI/CSpectrumData.h"
#include "UI/SpectrumFiles.h"
#include "UI/CUIParam.h"
#include "UI/CViewRect.h"
#include "UI/CVizExchange.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/LevelMeterTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::CBlockBuilder;
using test::str;
using test::takeMessage;

// One spectrum record as the audio side sends it: `bins` magnitudes of
// `level` on a 48 kHz, 2048-point analysis.
struct Rec {
    std::int32_t channel = 0;
    std::int32_t exportSlot = 0;
    std::int32_t group = 0;
    double level = 0.1;
    // 1025 is 2048 / 2 + 1, the bin count of a real 2048-point transform from DC up to and
    // including Nyquist, so it has to follow fftSize in framed().
    std::int32_t bins = 1025;
};

// Serializes through the production writer instead of laying out bytes by hand, so these tests
// follow the record format when it changes. A write error is a non-fatal failure and the function
// still returns whatever was written.
Bytes framed(const Rec& r) {
    CAudioVizDataSpectrum record;
    record.channel = r.channel;
    record.exportSlot = r.exportSlot;
    record.group = r.group;
    record.time = 1.0;
    record.sampleRate = 48000.0;
    record.fftSize = 2048;
    record.mode = 2;
    // The count is set before the loop because the loop writes through getValues() up to r.bins.
    record.setValueCount(r.bins);
    for (std::int32_t i = 0; i < r.bins; ++i) record.getValues()[i] = r.level;
    CWriteSeqBuffer out;
    CError* error = CAudioVizData::writeRecord(out, record);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    Bytes bytes(static_cast<std::size_t>(out.getSize()));
    // An empty vector may have a null data(), so the copy is skipped when nothing was written.
    if (!bytes.empty()) out.copyTo(bytes.data());
    return bytes;
}

using test::values;

// A view "win.s" of `attrs` with its three value lists, a swatch, the two
// ranges and a group selector beside it; records reach it through the
// exchange as a "viz-data" body of the stream "analyser".
class CSpectrumTest : public test::CLevelMeterFixture {
protected:
    // The base fixture is set up first, then the tags used by the markup in make() are registered.
    // The "spectrum-timer" template there is based on "ui:interval-timer", so that tag must be
    // known before make() opens the document.
    void SetUp() override {
        CLevelMeterFixture::SetUp();
        test::registerCreator("ui:spectrum", &CSpectrum::create, &CSpectrum::initHandlerTable);
        test::registerCreator("ui:color-swatch", &CColorSwatch::create);
        test::registerCreator("ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::initHandlerTable);
        test::registerCreator("ui:button-base", &CButton::create, &CButton::initHandlerTable);
    }

    // Splices `attrs` into the still open start tag of the spectrum element and `inner` in as its
    // last children, so `attrs` must be plain attribute text and `inner` complete elements. The
    // ASSERT macros return from this helper alone, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void make(const std::string& attrs, const std::string& inner = "") {
        const std::string xml =
            std::string(test::kVizExchangeXml) +
            R"(<qor:template name="spectrum-timer" base="ui:interval-timer"/>
               <ui:param-bridge name="wide" interface-client="client" param="plugin.modMain.wide"/>
               <ui:param-bridge name="data" interface-client="client" param="plugin.modMain.spectrum-data"/>
               <test:view name="win" is-root-view="true">
                 <ui:color-swatch name="swatch"><content name="a" is-color="1" index="0" color="Red"/></ui:color-swatch>
                 <ui:min-max name="db" min="-120" max="0"/>
                 <ui:min-max name="freq" min="20" max="20000" is-log="1"/>
                 <ui:param-group-selector name="sel" interface-client="client" group-index="0"/>
                 <ui:button-base name="freeze" is-active="1"/>
                 <ui:spectrum name="s" color-swatch="win.swatch" min-max="win.db" min-max-freq="win.freq"
                              group-selector="win.sel" )" +
            attrs + R"(>
                   <ui:value-list-manual name="audio-channel-list"/>
                   <ui:value-list-manual name="audio-channel-names"/>
                   <ui:value-list-manual name="audio-group-name"/>)" +
            inner + "</ui:spectrum></test:view>";
        // Two parameters back the two bridges: "wide" takes -100 to 100, so tests can push values
        // beyond what a curve setting accepts, and "spectrum-data" is raw and holds a stored
        // spectrum.
        ASSERT_NO_FATAL_FAILURE(open(xml, R"(
            <audio:param name="wide" element-size="1" converter="cvt.real" min-values="-100" max-values="100"
                         def-values="0" is-storable="1"/>
            <audio:param-alloc name="a3" param-name="wide" index="3"/>
            <audio:param name="spectrum-data" element-size="1" converter="cvt.real" data-type="raw" def-values="-"
                         is-storable="1"/>
            <audio:param-alloc name="a4" param-name="spectrum-data" index="4"/>)"));
        // A missing object and one of another type both give null here, so the two asserts below
        // cover either case.
        view = dynamic_cast<CSpectrum*>(object("win.s"));
        exchange = dynamic_cast<CVizExchange*>(object("ui.viz-exchange"));
        ASSERT_NE(view, nullptr);
        ASSERT_NE(exchange, nullptr);
    }

    // The body is a time, the record count, the stream name, the framed records and a closing
    // zero. Its time of 10.0 and the record time of 1.0 are the same in every delivery, so a test
    // that needs records of different age moves the window clock with setTime() instead.
    void deliver(const std::vector<Rec>& records, const char* stream = "analyser") {
        CBlockBuilder body;
        body.f64(10.0).i32(static_cast<std::int32_t>(records.size())).str(stream);
        for (const Rec& r : records) body.bytes(framed(r));
        // The bytes get a named local because the reader is handed a bare pointer and length, and
        // the storage has to last until processVizData() returns.
        const Bytes bytes = body.i32(0).done();
        CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        CError* error = exchange->processVizData(reader);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    }

    // Has-data flag per channel slot.
    std::vector<int> filled() {
        // The result has one entry per slot, so comparing it with an expected vector checks the
        // slot count together with the flags.
        std::vector<int> out;
        for (std::int32_t i = 0; i < view->getChannelCount(); ++i) out.push_back(view->channelHasData(i) ? 1 : 0);
        return out;
    }

    void setTime(double seconds) {
        auto* shared = dynamic_cast<CWindowSharedData*>(object("ui.window-shared-data"));
        ASSERT_NE(shared, nullptr);
        shared->uiTime = seconds;
    }

    // Sends the event a freeze button would send and returns the error text, empty on success. The
    // state reads as the button's flag: "0" freezes the view and "1" thaws it. A null `state`
    // leaves the argument out, and text goes in through setFromString so that a non-boolean can be
    // tried too.
    std::string freeze(const char* source, const char* state) {
        CAttrMap args;
        args.findOrInsert("source").setString(source);
        if (state) args.findOrInsert("state").setFromString(state);
        return takeMessage(view->runEvent("freeze", args));
    }

    // Both pointers are null until make() has run. They point at objects looked up in the opened
    // document, and the fixture does not release them.
    CSpectrum* view = nullptr;
    CVizExchange* exchange = nullptr;
};

TEST_F(CSpectrumTest, InitNeedsAStreamNameForALiveViewAndNoneForAStaticOne) {
    // This valid view is there to get an open window, since the bad ones below are created as
    // children of "win".
    ASSERT_NO_FATAL_FAILURE(make("viz-name=\"analyser\""));
    struct Case {
        const char* attrs;
        const char* message;
    };
    const Case cases[] = {
        {"", "Visual object name is not defined."},
        {"is-static=1 viz-name=analyser", "Visual object name is defined for static spectrum."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        CAttrMap attrs;
        std::string text = c.attrs;
        // Splits "name=value" pairs at spaces. For "is-static=1 viz-name=analyser" the first pair
        // ends at 11 with its '=' at 9, and the next starts at 12. No further space is found, so
        // min() caps the end at the length 29, and `at` becomes 30 and ends the loop. The empty
        // string gives no pairs at all.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find(' ', at), text.size());
            const std::string pair = text.substr(at, end - at);
            const std::size_t eq = pair.find('=');
            attrs.findOrInsert(pair.substr(0, eq).c_str()).setFromString(pair.substr(eq + 1).c_str());
            at = end + 1;
        }
        CObject* child = nullptr;
        const std::string message = takeMessage(object("win")->createChild(child, "ui:spectrum", "bad", false, nullptr, &attrs));
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // The child is released if one was handed back despite the expected error, so a failing
        // case does not leak it.
        if (child) child->release();
    }
}

// A channel's name is its index plus one, so channel 0 is looked up as "1". The position of that
// name in the list picks the slot, and the list length sets the number of slots.
TEST_F(CSpectrumTest, SlotMinusOnePlacesChannelsByTheirNameInTheSelectedGroup) {
    ASSERT_NO_FATAL_FAILURE(make("viz-name=\"analyser\" export-slot=\"-1\" export-group=\"-1\""));
    setItems("win.s.audio-channel-list", {"1", "2"});
    EXPECT_EQ(filled(), (std::vector<int>{0, 0}));
    deliver({{.channel = 1, .exportSlot = -1}});
    EXPECT_EQ(filled(), (std::vector<int>{0, 1})) << "channel 1 is named \"2\"";
    // Neither record may change a slot. Channel 2 is called "3", which the list lacks, and channel
    // 0 has a listed name but carries group 1 while the selector stands at 0. Had the group been
    // ignored, slot 0 would be filled.
    deliver({{.channel = 2, .exportSlot = -1}, {.channel = 0, .exportSlot = -1, .group = 1}});
    EXPECT_EQ(filled(), (std::vector<int>{0, 1})) << "\"3\" is not listed; group 1 is not selected";
    setItems("win.s.audio-channel-list", {"2", "1"});
    deliver({{.channel = 0, .exportSlot = -1}});
    EXPECT_EQ(filled(), (std::vector<int>{0, 1})) << "a new list clears, and \"1\" now stands second";
}

// With an export slot of 3 no name list is involved: the channel index is the slot index, and the
// slots grow to the highest index seen. Channel 5 therefore gives six slots with the last one
// filled.
TEST_F(CSpectrumTest, OtherSlotsGrowByChannelIndexAndIgnoreDamagedIndices) {
    ASSERT_NO_FATAL_FAILURE(make("viz-name=\"analyser\" export-slot=\"3\""));
    deliver({{.channel = 5, .exportSlot = 3}, {.channel = 1, .exportSlot = 2}});
    EXPECT_EQ(filled(), (std::vector<int>{0, 0, 0, 0, 0, 1}));
    // Past the exchange's own filter: other slots are not this view's.
    for (std::int32_t slot : {-1, 2}) {
        CAudioVizDataSpectrum record;
        // Channel 7 lies beyond the six slots, so a wrongly accepted record would show up as a
        // count of 8.
        record.channel = 7;
        record.exportSlot = slot;
        view->onVizRecord("analyser", record);
        EXPECT_EQ(view->getChannelCount(), 6) << slot;
    }
    // Accepted indices run from 0 to 63. These are the values just outside both ends and one so
    // large that growing to it would ask for about a billion slots.
    for (std::int32_t channel : {-1, 64, 1 << 30}) {
        CAudioVizDataSpectrum record;
        record.channel = channel;
        record.exportSlot = 3;
        view->onVizRecord("analyser", record);
        EXPECT_EQ(view->getChannelCount(), 6) << channel;
    }
    // The highest accepted index grows the view to its full 64 slots.
    CAudioVizDataSpectrum last;
    last.channel = 63;
    last.exportSlot = 3;
    view->onVizRecord("analyser", last);
    EXPECT_EQ(view->getChannelCount(), 64);
    EXPECT_TRUE(view->channelHasData(5)) << "growing keeps what the slots hold";
    // The meter matches the view's stream and export slot and names channel 0, which is still
    // empty, so its record type is the one thing left to turn it away.
    CAudioVizDataMeter meter;
    meter.exportSlot = 3;
    meter.channel = 0;
    view->onVizRecord("analyser", meter);
    view->onVizRecord("other", last);
    EXPECT_FALSE(view->channelHasData(0)) << "meters and other streams are not spectra of this view";
}

TEST_F(CSpectrumTest, FreezeHoldsRecordsAndClearsUntilThawed) {
    ASSERT_NO_FATAL_FAILURE(make("viz-name=\"analyser\" export-slot=\"-1\""));
    setItems("win.s.audio-channel-list", {"1", "2"});
    deliver({{.channel = 0, .exportSlot = -1}});
    // Both bad calls pass "0", the state that freezes, so an unfrozen view afterwards shows that
    // the source is checked before the state is applied.
    EXPECT_NE(freeze("nowhere", "0").find("Unable to find object 'nowhere'"), std::string::npos);
    EXPECT_NE(freeze("win.swatch", "0").find("Incompatible type of object 'win.swatch'"), std::string::npos);
    EXPECT_FALSE(view->isFrozen()) << "a bad source changes nothing";
    EXPECT_EQ(freeze("win.freeze", "0"), "");
    EXPECT_TRUE(view->isFrozen());
    deliver({{.channel = 1, .exportSlot = -1}});
    // Setting the list would normally empty the slots. While frozen the view just notes that a
    // clear is due, so channel 0 stays visible, and the thaw below carries the clear out.
    setItems("win.s.audio-channel-list", {"1", "2"});
    EXPECT_EQ(filled(), (std::vector<int>{1, 0})) << "the record is dropped and the clear held back";
    EXPECT_TRUE(view->isClearPending());
    EXPECT_EQ(freeze("win.freeze", "1"), "");
    EXPECT_FALSE(view->isFrozen());
    EXPECT_FALSE(view->isClearPending());
    EXPECT_EQ(filled(), (std::vector<int>{0, 0}));
    EXPECT_EQ(freeze("win.freeze", "maybe"), "");
    EXPECT_TRUE(view->isFrozen()) << "a state that is no boolean freezes";
}

// The markup in make() gives the view no link to the button. It learns of it from the source of
// the freeze event, so that event has to come before the group change.
TEST_F(CSpectrumTest, GroupChangeReleasesTheFreezeButtonThawsAndClears) {
    ASSERT_NO_FATAL_FAILURE(make("viz-name=\"analyser\" export-slot=\"-1\" export-group=\"-1\""));
    setItems("win.s.audio-channel-list", {"1"});
    deliver({{.channel = 0, .exportSlot = -1}});
    ASSERT_EQ(freeze("win.freeze", "0"), "");
    // The event alone does not press the button, so it is set to active here. The 0 read after the
    // group change must then come from the view.
    ASSERT_EQ(object("win.freeze")->setAttrInt("is-active", 1, true), nullptr);
    ASSERT_EQ(object("win.sel")->setAttribute("group-index", "1", true), nullptr);
    EXPECT_EQ(object("win.freeze")->getAttrInt("is-active"), 0);
    EXPECT_FALSE(view->isFrozen());
    EXPECT_EQ(filled(), (std::vector<int>{0}));
    deliver({{.channel = 0, .exportSlot = -1, .group = 1}});
    EXPECT_EQ(filled(), (std::vector<int>{1})) << "records of the new group are taken";
}

// Expiry empties a slot but keeps it, so the slot count stays at 2 throughout. The timer's
// interval equals the inactive timeout.
TEST_F(CSpectrumTest, InactiveChannelsExpireOnTheTimerTick) {
    ASSERT_NO_FATAL_FAILURE(
        make("viz-name=\"analyser\" export-slot=\"0\" inactive-timeout=\"0.5\" interval-timer-tag=\"spectrum-timer\""));
    auto* timer = dynamic_cast<CIntervalTimer*>(object("win.s.update-timer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_DOUBLE_EQ(timer->getInterval(), 0.5);
    exchange->isRunning = true;
    // The clock is set before each delivery because a channel's age counts from the window time at
    // which its record arrived. At 10.6 channel 0 is 0.6 s old and over the 0.5 limit, while
    // channel 1 from 10.4 is 0.2 s old.
    setTime(10.0);
    deliver({{.channel = 0}});
    setTime(10.4);
    deliver({{.channel = 1}});
    setTime(10.6);
    ASSERT_EQ(view->runEvent("update-timer"), nullptr);
    EXPECT_EQ(filled(), (std::vector<int>{0, 1})) << "0.6 s old against 0.2 s";
    exchange->isRunning = false;
    // At 11.0 channel 1 is also 0.6 s old, yet it stays while the exchange is not running. Once
    // isRunning is set again, the next tick at the same time drops it.
    setTime(11.0);
    ASSERT_EQ(view->runEvent("update-timer"), nullptr);
    EXPECT_EQ(filled(), (std::vector<int>{0, 1})) << "nothing expires while the audio side sends nothing";
    exchange->isRunning = true;
    ASSERT_EQ(view->runEvent("update-timer"), nullptr);
    EXPECT_EQ(filled(), (std::vector<int>{0, 0}));
}

// Receiving a record fills a channel slot, but hasData() reports the combined result, which
// prepare() makes. The view here has no export-slot attribute and takes records of slot 0, the
// default in Rec.
TEST_F(CSpectrumTest, HasDataOnlyAfterThePreparationThatCombinedTheChannels) {
    ASSERT_NO_FATAL_FAILURE(make("viz-name=\"analyser\""));
    EXPECT_FALSE(view->hasData());
    view->prepare();
    EXPECT_FALSE(view->hasData()) << "no channel";
    deliver({{.channel = 0}});
    EXPECT_FALSE(view->hasData()) << "not combined yet";
    view->prepare();
    EXPECT_TRUE(view->hasData());
    exchange->clearClient();
    EXPECT_FALSE(view->hasData()) << "the exchange cleared the client";
}

// All three settings are bridged to the one parameter "wide", so a single write through the
// smoothing param drives slope, smoothing and offset together.
TEST_F(CSpectrumTest, ParamsShapeTheCurveWithinTheRangesTheCurveKnows) {
    ASSERT_NO_FATAL_FAILURE(make("viz-name=\"analyser\" slope-bridge=\"wide\" smoothing-bridge=\"wide\" "
                                 "offset-bridge=\"wide\" ui-param-tag=\"ui:ui-param\""));
    for (const char* name : {"ui-param-slope", "ui-param-smoothing", "ui-param-offset"})
        ASSERT_NE(param((std::string("win.s.") + name).c_str()), nullptr) << name;
    CUIParam* wide = param("win.s.ui-param-smoothing");
    struct Case {
        double value;
        std::int32_t smoothing;
        std::int32_t offset;
    };
    // Smoothing is rounded and held to 0..15, offset is rounded and held to 0..2, and slope takes
    // the value as it is. So 7.5 gives smoothing 8 but offset 2, 20 gives 15 and 2, and -3 gives 0
    // and 0 while the slope stays -3.
    const Case cases[] = {{7.5, 8, 2}, {20, 15, 2}, {-3, 0, 0}, {1.4, 1, 1}, {-0.5, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        wide->setValue(0, -1, values(c.value));
        tick();
        EXPECT_EQ(view->getCurve()->smoothingIndex, c.smoothing);
        EXPECT_EQ(view->getCurve()->offsetMode, c.offset);
        EXPECT_DOUBLE_EQ(view->getCurve()->slopeDbPerOctave, c.value);
    }
}

TEST_F(CSpectrumTest, StoredSpectrumLoadsIntoSlotZeroOfAStaticView) {
    ASSERT_NO_FATAL_FAILURE(make("viz-name=\"analyser\"", R"(<ui:ui-param name="raw" bridge="data"/>)"));
    setItems("win.s.audio-channel-names", {"L", "R"});
    setItems("win.s.audio-group-name", {"Main", "Side"});
    CUIParam* raw = param("win.s.raw");
    ASSERT_NE(raw, nullptr);
    // Storing before any channel was combined is no error and leaves the raw value without
    // content.
    ASSERT_EQ(view->storeStaticData(raw, 0), nullptr);
    tick();
    const CByteBuffer* empty = raw->getRawValue(0, 0);
    EXPECT_TRUE(!empty || empty->size() == 0) << "nothing combined yet, nothing stored";

    deliver({{.channel = 0, .level = 0.5}, {.channel = 1, .level = 0.25}});
    // storeStaticData() saves the combined spectrum, so the channels must be combined by prepare()
    // first.
    view->prepare();
    ASSERT_EQ(view->storeStaticData(raw, 0), nullptr);
    tick();
    const CByteBuffer* stored = raw->getRawValue(0, 0);
    ASSERT_NE(stored, nullptr);

    // The static view gets no viz-name, as a static spectrum with one is refused. It starts
    // without slots, and loading creates slot 0.
    CObject* made = nullptr;
    CAttrMap attrs;
    attrs.findOrInsert("is-static").setInt(1);
    ASSERT_EQ(object("win")->createChild(made, "ui:spectrum", "static", false, nullptr, &attrs), nullptr);
    auto* copy = dynamic_cast<CSpectrum*>(made);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getStaticChannelData(), nullptr) << "no slot yet";
    ASSERT_EQ(copy->loadStaticData(raw, 0), nullptr);
    const CAudioVizDataSpectrum* data = copy->getStaticChannelData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(copy->channelHasData(0));
    EXPECT_EQ(data->getValueCount(), 1025);
    EXPECT_EQ(data->fftSize, 2048);
    // The mean of the two channels, within a 12-bit code step of 320 dB.
    EXPECT_NEAR(20 * std::log10(data->getValues()[10]), 20 * std::log10(0.375), 320.0 / 4095);
    EXPECT_EQ(view->getStaticChannelData(), nullptr) << "a live view has none";

    // What the static view shows is what it writes to a spectrum file.
    qor::testing::ScratchFolder scratch{"spectrum-view-file"};
    const std::string file = scratch / "view.aspc";
    CError* error = copy->writeSpectrumFile(file.c_str());
    ASSERT_EQ(error, nullptr) << CError::getText(error).narrowCopy().c_str();
    CByteBuffer written;
    ASSERT_EQ(readSpectrumFileBytes(nullptr, file.c_str(), written), nullptr);
    CSpectrumData reread;
    ASSERT_EQ(reread.loadFromMemory(written), nullptr);
    EXPECT_EQ(reread.getBinCount(), 1025);

    // Element 1 was not stored. Loading it succeeds and empties slot 0 instead of leaving the
    // earlier spectrum on show.
    ASSERT_EQ(copy->loadStaticData(param("win.s.raw"), 1), nullptr);
    EXPECT_EQ(copy->getChannelCount(), 1);
    EXPECT_FALSE(copy->channelHasData(0)) << "an element without an item";
}

// The curve count serves as the probe: 1 is the line alone and 2 is the line with a fill under it.
// The param and the attribute are kept at opposite settings at the deciding steps, so the count
// tells which of them is in charge.
TEST_F(CSpectrumTest, AnImportFillsAsItsAttributeSaysUntilImportFillingIsOff) {
    ASSERT_NO_FATAL_FAILURE(make("viz-name=\"analyser\" is-imported=\"1\"",
                                 R"(<ui:ui-param name="ui-param-filled-display" bridge="wide"/>)"));
    // The view needs an area before it can build curves, since prepare() returns false for one
    // narrower than a pixel.
    ASSERT_EQ(view->handleViewAreaUpdate(CViewRect{0, 0, 200, 100}, CViewRect{0, 0, 200, 100}), nullptr);
    deliver({{.channel = 0}});
    CUIParam* filled = param("win.s.ui-param-filled-display");
    ASSERT_NE(filled, nullptr);
    // prepare() runs before the count is read so that the count reflects the latest param and
    // attribute values.
    auto curves = [this] {
        EXPECT_TRUE(view->prepare());
        return view->getCurvesInUse();
    };
    auto attr = [this](const char* name, const char* value) {
        EXPECT_EQ(takeMessage(view->setAttribute(name, value, true)), "") << name;
    };
    EXPECT_EQ(curves(), 1) << "the line alone";
    filled->setValue(0, -1, values(1.0));
    tick();
    EXPECT_EQ(curves(), 1) << "import filling ignores the param";
    attr("is-filled", "1");
    EXPECT_EQ(curves(), 2) << "the fill under the line";
    filled->setValue(0, -1, values(0.4));
    tick();
    attr("is-import-spectrum-filling", "0");
    // The attribute still says filled here, so a count of 1 shows that the param now decides. Its
    // threshold lies above 0.4 and no higher than 0.5, as the step with 0.5 below gives two
    // curves.
    EXPECT_EQ(curves(), 1) << "now the param's 0.4";
    attr("is-filled", "1");
    EXPECT_EQ(curves(), 1) << "the attribute is ignored";
    filled->setValue(0, -1, values(0.5));
    tick();
    EXPECT_EQ(curves(), 2);
    // This is written while the attribute is being ignored, yet it is remembered. When import
    // filling returns, the count drops to 1 although the param still stands at 0.5.
    attr("is-filled", "0");
    attr("is-import-spectrum-filling", "1");
    EXPECT_EQ(curves(), 1) << "back to the attribute";
}

TEST_F(CSpectrumTest, VisibleRightHalfOfALogRangeSpansFrom632HzTo20kHz) {
    ASSERT_NO_FATAL_FAILURE(make("viz-name=\"analyser\""));
    // The first rectangle is the whole view and the second its visible part. The visible part
    // starts at x = 100 of 200, half way along a logarithmic axis from 20 to 20000 Hz, which is 20
    // * 1000^0.5 or about 632.46 Hz. The curve gets one point per visible pixel and is shifted
    // right by 100.
    ASSERT_EQ(view->handleViewAreaUpdate(CViewRect{0, 0, 200, 100}, CViewRect{100, 0, 100, 100}), nullptr);
    view->prepare();
    EXPECT_NEAR(view->getCurve()->lowestHz, 20 * std::sqrt(1000.0), 1e-9);
    EXPECT_NEAR(view->getCurve()->highestHz, 20000.0, 1e-9);
    EXPECT_EQ(view->getCurve()->pointCount, 100);
    EXPECT_EQ(view->getCurve()->xOffset, 100.0);

    ASSERT_EQ(view->handleViewAreaUpdate(CViewRect{0, 0, 0.5, 100}, CViewRect{0, 0, 0.5, 100}), nullptr);
    // A record is delivered first, so that the refusal below comes from the width and not from a
    // lack of data. The curve's frequency range is then back at 0 and no curve is in use.
    deliver({{.channel = 0}});
    EXPECT_FALSE(view->prepare()) << "narrower than a pixel";
    EXPECT_EQ(view->getCurve()->lowestHz, 0.0);
    EXPECT_EQ(view->getCurvesInUse(), 0);
}

}  // namespace
}  // namespace qor
