/*
 * Opens a spectrum container over audio parameters and checks how its main, underlay, import and
 * static slots get their views, colours and labels. Each test calls make first, which opens the
 * window and fills in the container pointer. Most then write param elements with set, whose tick
 * lets the container react, and read the slots or the label lists. Labels and views that are no
 * longer needed can outlive a rebuild until a later tick, so the point at which a test ticks
 * matters. The last test compares stored reference spectra with curves computed here.
 */
#include "UI/Controls/CSpectrumContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/ParamTestSupport.h"
#include "Core/CAttrMap.h"
#include "Core/CByteBuffer.h"
#include "UI/CColorSwatch.h"
#include "UI/CSpectrumData.h"
#include "UI/CUIParam.h"
#include "UI/CVizExchange.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/LevelMeterTestSupport.h"

namespace qor {
namespace {

using test::str;
using test::takeMessage;
using Texts = std::vector<std::string>;

// A container that can hold back the changes of its ui-params, so a test
// sees one rebuild apart from the event pump.
class CHoldingContainer : public CSpectrumContainer {
public:
    static CObject* create() { return new CHoldingContainer; }
    // A change that arrives while hold is set is dropped, not kept for later: clearing hold
    // replays nothing, so the test has to call rebuildStaticList itself.
    CError* onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count) override {
        return hold ? nullptr : CSpectrumContainer::onUIParamChanged(param, first, count);
    }
    using CSpectrumContainer::rebuildStaticList;
    bool hold = false;
};

using test::values;

// A container "win.c" over the ui-params of the import and static slots,
// its label lists "win.imports" and "win.statics", a swatch and the
// exchange; spectrum views come from "spectrum-tpl", labels from "label-tpl".
class CSpectrumContainerTest : public test::CLevelMeterFixture {
protected:
    void SetUp() override {
        CLevelMeterFixture::SetUp();
        test::registerCreator("ui:spectrum", &CSpectrum::create, &CSpectrum::initHandlerTable);
        // A tag of its own: another fixture may have given the product's tag
        // the plain container.
        test::registerCreator("test:holding-spectrum-container", &CHoldingContainer::create,
                              &CSpectrumContainer::initHandlerTable);
        test::registerCreator("ui:color-swatch", &CColorSwatch::create);
        test::registerCreator("ui:button-base", &CButton::create, &CButton::initHandlerTable);
    }

    // The attrs are placed after the container's fixed attributes, so a test can give one of those
    // again with another value, as the one with "win.later" does for the import list.
    void make(const std::string& attrs, const std::string& params = kParams) {
        std::string bridges;
        // Bridge "b-x" leads to the parameter "x". The same names stand in the audio params below
        // and in kParams, so a renamed parameter has to change in all three places.
        for (const char* name : {"imp-color", "imp-slots", "st-color", "st-data", "st-enable", "st-name", "st-shift"})
            bridges += std::string("<ui:param-bridge name=\"b-") + name +
                       "\" interface-client=\"client\" param=\"plugin.modMain." + name + "\"/>";
        // The swatch has colours at the indexes 0 and 2 only, so a label reads Gold for colour
        // index 0 and Teal for 2.
        const std::string xml = std::string(test::kVizExchangeXml) + bridges +
                                R"(<qor:template name="spectrum-tpl" base="ui:spectrum" viz-name="analyser" color-swatch="win.swatch"/>
               <qor:template name="label-tpl" base="test:view"/>
               <test:view name="win" is-root-view="true">
                 <ui:color-swatch name="swatch"><content name="a" is-color="1" index="0" color="Gold"/>
                   <content name="b" is-color="1" index="2" color="Teal"/></ui:color-swatch>
                 <test:view name="imports"/><test:view name="statics"/><ui:button-base name="freeze"/>
                 <test:holding-spectrum-container name="c" color-swatch="win.swatch" spectrum-tag="spectrum-tpl"
                     export-label-tag="label-tpl" export-specimport-list="win.imports"
                     export-specstatic-list="win.statics" )" +
                                attrs + ">" + params + "</test:holding-spectrum-container></test:view>";
        // The number of default values sets the number of elements: two for the import params and
        // three for the static ones. The defaults also give the static slots their look, so slot 0
        // is "Flat" in Gold, slot 1 "Pink" in Teal and slot 2 "Brown" in Gold.
        ASSERT_NO_FATAL_FAILURE(open(xml, R"(
            <audio:param name="imp-color" element-size="1" converter="cvt.real" min-values="0" max-values="16"
                         def-values="0,0" is-storable="1"/>
            <audio:param-alloc name="a3" param-name="imp-color" index="3"/>
            <audio:param name="imp-slots" element-size="1" converter="cvt.real" min-values="0" max-values="48"
                         def-values="0,0" is-storable="1"/>
            <audio:param-alloc name="a4" param-name="imp-slots" index="4"/>
            <audio:param name="st-color" element-size="1" converter="cvt.real" min-values="0" max-values="16"
                         def-values="0,2,0" is-storable="1"/>
            <audio:param-alloc name="a5" param-name="st-color" index="5"/>
            <audio:param name="st-data" element-size="1" converter="cvt.real" data-type="raw" def-values="-,-,-"
                         is-storable="1"/>
            <audio:param-alloc name="a6" param-name="st-data" index="6"/>
            <audio:param name="st-enable" element-size="1" converter="cvt.real" min-values="0" max-values="1"
                         def-values="0,0,0" is-storable="1"/>
            <audio:param-alloc name="a7" param-name="st-enable" index="7"/>
            <audio:param name="st-name" element-size="1" converter="cvt.text" data-type="string"
                         def-values="Flat,Pink,Brown" is-storable="1"/>
            <audio:param-alloc name="a8" param-name="st-name" index="8"/>
            <audio:param name="st-shift" element-size="1" converter="cvt.real" min-values="-48" max-values="48"
                         def-values="0,0,0" is-storable="1"/>
            <audio:param-alloc name="a9" param-name="st-shift" index="9"/>)"));
        container = dynamic_cast<CSpectrumContainer*>(object("win.c"));
        ASSERT_NE(container, nullptr);
    }

    static inline const std::string kParams =
        R"(<ui:ui-param name="ui-param-import-color" bridge="b-imp-color"/>
           <ui:ui-param name="ui-param-import-slots" bridge="b-imp-slots"/>
           <ui:ui-param name="ui-param-static-color" bridge="b-st-color"/>
           <ui:ui-param name="ui-param-static-data" bridge="b-st-data"/>
           <ui:ui-param name="ui-param-static-enable" bridge="b-st-enable"/>
           <ui:ui-param name="ui-param-static-name" bridge="b-st-name"/>
           <ui:ui-param name="ui-param-static-shift" bridge="b-st-shift"/>)";

    // The ASSERT ends only this helper, which is why the tests wrap their calls in
    // ASSERT_NO_FATAL_FAILURE.
    void set(const char* name, std::int32_t element, double value) {
        CUIParam* p = param((std::string("win.c.ui-param-") + name).c_str());
        ASSERT_NE(p, nullptr) << name;
        p->setValue(element, -1, values(value));
        tick();
    }

    // Children of a label list: "title color" of each, in order.
    Texts labels(const char* path) {
        Texts out;
        CObject* list = object(path);
        for (std::int32_t i = 0; list && i < list->getChildCount(); ++i) {
            CObject* label = list->getChild(i);
            out.push_back(str(label->getAttrString("title")) + " " + str(label->getAttrString("color")));
        }
        return out;
    }

    CSpectrumContainer* container = nullptr;
};

TEST_F(CSpectrumContainerTest, MainSlotGetsItsViewsAtInitAndStaticSlotsWaitForTheirParams) {
    ASSERT_NO_FATAL_FAILURE(make(R"(viz-name-extra="analyser2" static-spectrum-count-max="3" import-slot-count="-2")"));
    const CSpectrumContainer::Slot& main = container->getMainSlot();
    ASSERT_NE(main.primary, nullptr);
    ASSERT_NE(main.secondary, nullptr);
    // The main view carries -1 as its export slot, where the import views carry an index from 0
    // up.
    EXPECT_EQ(main.primary->getAttrInt("export-slot"), -1);
    EXPECT_EQ(str(main.primary->getAttrString("z-index")), "100 ^");
    EXPECT_EQ(str(main.secondary->getAttrString("viz-name")), "analyser2");
    EXPECT_TRUE(main.secondary->getAttrBool("is-secondary"));
    EXPECT_EQ(container->getUnderlaySlot().primary, nullptr) << "no group-selector-extra";
    EXPECT_EQ(container->getImportSlots().count, 2) << "a negative count makes none; the param's two elements do";
    EXPECT_EQ(container->getStaticSlots().count, 3);
    EXPECT_FALSE(container->hasMainSpectrumData(0));
    // An index one past the end and a negative one both answer null rather than fail.
    EXPECT_EQ(container->getStaticSpectrum(3), nullptr);
    EXPECT_EQ(container->getStaticSpectrum(-1), nullptr);
}

TEST_F(CSpectrumContainerTest, ImportSlotsFollowTheirExportSlotsAndReadZeroPastTheParamsElements) {
    // Three slots over a param with two elements, so that slot 2 has nothing to read.
    ASSERT_NO_FATAL_FAILURE(make(R"(import-slot-count="3")"));
    auto* exchange = dynamic_cast<CVizExchange*>(object("ui.viz-exchange"));
    ASSERT_NE(exchange, nullptr);
    // The name runs up to the first backtick and the options follow it. As the checks below show,
    // option 1 is the colour index, and option 2 set to 0 gives a label that isn't filled.
    exchange->exportSlotNames.findOrInsert(4)->value = "Bass`opt1=2";
    exchange->exportSlotNames.findOrInsert(6)->value = "Kick`opt1=0`opt2=0";
    // The param holds the export slot plus one, and 0 stands for none: 5 picks export slot 4, and
    // the later 7 picks slot 6.
    ASSERT_NO_FATAL_FAILURE(set("import-slots", 0, 5));
    const CPoolList<CSpectrumContainer::Slot*>& slots = container->getImportSlots();
    ASSERT_EQ(slots.count, 3);
    EXPECT_FALSE(slots[2]->isActive) << "slot 2 lies past the param's two elements and reads 0";
    EXPECT_FALSE(slots[1]->isActive);
    ASSERT_TRUE(slots[0]->isActive);
    CSpectrum* view = slots[0]->primary;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getAttrInt("export-slot"), 4);
    EXPECT_EQ(str(view->getAttrString("z-index")), "1 ^");
    EXPECT_EQ(slots[0]->colorIndex, 2);
    EXPECT_TRUE(view->getAttrBool("is-imported"));
    EXPECT_EQ(labels("win.imports"), (Texts{"Bass Teal"}));
    EXPECT_EQ(object("win.imports")->getChild(0)->getAttrInt("is-filled"), 1) << "no option 2: a filled label";

    // Now both slots show "Bass". Slot 0 must come through the rebuild with the view it had,
    // because its export slot is unchanged.
    ASSERT_NO_FATAL_FAILURE(set("import-slots", 1, 5));
    EXPECT_EQ(slots[0]->primary, view) << "the same export slot keeps its views";
    ASSERT_NO_FATAL_FAILURE(set("import-slots", 0, 7));
    // The old view pointer is only compared here and not read, since the slot has let go of that
    // view.
    EXPECT_NE(slots[0]->primary, view);
    ASSERT_NE(slots[0]->primary, nullptr);
    EXPECT_EQ(slots[0]->primary->getAttrInt("export-slot"), 6);
    EXPECT_EQ(slots[0]->colorIndex, 0);
    EXPECT_FALSE(slots[0]->isFilled);
    // The replaced labels stay children of the list until this tick, so reading the titles earlier
    // could still find them.
    tick();
    EXPECT_EQ(labels("win.imports"), (Texts{"Kick Gold", "Bass Teal"})) << "old labels went through the parent";
}

// Views don't depend on the label list: the slot gets its view while "win.later" does not exist,
// and its label follows once the list has been created and a tick has passed. The 3 picks export
// slot 2, whose option 1 gives Teal.
TEST_F(CSpectrumContainerTest, AnImportListMadeLaterIsFilledWhenItIsReady) {
    ASSERT_NO_FATAL_FAILURE(make(R"(import-slot-count="1" export-specimport-list="win.later")"));
    auto* exchange = dynamic_cast<CVizExchange*>(object("ui.viz-exchange"));
    ASSERT_NE(exchange, nullptr);
    exchange->exportSlotNames.findOrInsert(2)->value = "Pad`opt1=2`opt2=1";
    ASSERT_NO_FATAL_FAILURE(set("import-slots", 0, 3));
    ASSERT_NE(container->getImportSlots()[0]->primary, nullptr);
    CObject* later = nullptr;
    ASSERT_EQ(object("win")->createChild(later, "test:view", "later"), nullptr);
    tick();
    EXPECT_EQ(labels("win.later"), (Texts{"Pad Teal"}));
}

TEST_F(CSpectrumContainerTest, StaticSpectraShowWhenEnabledAndTheirSurplusLabelsGoLater) {
    ASSERT_NO_FATAL_FAILURE(make(R"(static-spectrum-count-max="3")"));
    // The first argument is the static slot and the second the curve. Storing also enables the
    // slot, so slots 1 and 2 show without a write to "static-enable".
    ASSERT_EQ(container->storeReferenceSpectrum(1, 1), nullptr);
    ASSERT_EQ(container->storeReferenceSpectrum(2, 3), nullptr);
    tick();
    // Slot 0 is enabled by hand but holds no data, so it gets a view and no label; the two labels
    // belong to slots 1 and 2.
    ASSERT_NO_FATAL_FAILURE(set("static-enable", 0, 1.0));
    CSpectrum* pink = container->getStaticSpectrum(1);
    ASSERT_NE(pink, nullptr);
    EXPECT_TRUE(pink->channelHasData(0));
    EXPECT_FALSE(container->getStaticSpectrum(0)->channelHasData(0)) << "enabled without data";
    EXPECT_EQ(labels("win.statics"), (Texts{"Pink Teal", "Brown Gold"}));

    auto* holding = dynamic_cast<CHoldingContainer*>(container);
    ASSERT_NE(holding, nullptr);
    // Without the hold, the tick inside set would rebuild the list and also release the surplus
    // label, and the state between the two could not be seen.
    holding->hold = true;
    // The switch lies at one half: 0.49 turns the slot off, and the 0.5 further down turns it on
    // again.
    ASSERT_NO_FATAL_FAILURE(set("static-enable", 1, 0.49));
    holding->hold = false;
    ASSERT_EQ(holding->rebuildStaticList(), nullptr);
    EXPECT_TRUE(pink->getAttrBool("is-hidden"));
    ASSERT_EQ(object("win.statics")->getChildCount(), 2) << "the surplus label waits for its release";
    // The surplus label is marked and keeps its old text, so until the tick the list still reads
    // as if "Pink" were shown.
    EXPECT_TRUE(object("win.statics")->getChild(0)->getAttrBool("is-released"));
    EXPECT_EQ(labels("win.statics"), (Texts{"Pink Teal", "Brown Gold"}));
    // If the marked label counted as a live one, this second rebuild would find one too many again
    // and act on the list once more.
    ASSERT_EQ(holding->rebuildStaticList(), nullptr);
    EXPECT_EQ(object("win.statics")->getChildCount(), 2) << "a label on its way out is not counted again";
    tick();
    EXPECT_EQ(labels("win.statics"), (Texts{"Brown Gold"}));
    // The view of slot 1 was only hidden, so the same object comes back. The one label left is
    // retitled from "Brown" to "Pink", and a new one is made for "Brown", which keeps the labels
    // in slot order.
    ASSERT_NO_FATAL_FAILURE(set("static-enable", 1, 0.5));
    EXPECT_FALSE(pink->getAttrBool("is-hidden"));
    EXPECT_EQ(labels("win.statics"), (Texts{"Pink Teal", "Brown Gold"})) << "retitled, then one created";
}

TEST_F(CSpectrumContainerTest, FreezeReachesLiveViewsButNoStaticOne) {
    ASSERT_NO_FATAL_FAILURE(make(R"(static-spectrum-count-max="1" viz-name-extra="analyser2" import-slot-count="1")"));
    // The static slot is given data first, so that it has a view and the last check can show that
    // this view is passed over.
    ASSERT_EQ(container->storeReferenceSpectrum(0, 0), nullptr);
    ASSERT_NO_FATAL_FAILURE(set("import-slots", 0, 3));
    // The source names the button the event comes from, and the state of 0 leads to frozen views
    // here.
    CAttrMap args;
    args.findOrInsert("source").setString("win.freeze");
    args.findOrInsert("state").setInt(0);
    ASSERT_EQ(container->runEvent("freeze", args), nullptr);
    const CSpectrumContainer::Slot& main = container->getMainSlot();
    EXPECT_TRUE(main.primary->isFrozen());
    EXPECT_TRUE(main.secondary->isFrozen());
    ASSERT_NE(container->getImportSlots()[0]->primary, nullptr);
    EXPECT_TRUE(container->getImportSlots()[0]->primary->isFrozen());
    ASSERT_NE(container->getStaticSpectrum(0), nullptr);
    EXPECT_FALSE(container->getStaticSpectrum(0)->isFrozen());

    // A plain view stands where a button is expected, and the handler answers with an error
    // instead of ignoring the event.
    args.findOrInsert("source").setString("win.imports");
    const std::string message = takeMessage(container->runEvent("freeze", args));
    EXPECT_NE(message.find("Incompatible type of object"), std::string::npos) << message;
}

TEST_F(CSpectrumContainerTest, UnderlayColourNeedsItsGroupParam) {
    // Only the import slots param is given at the start. The colour param is added by hand below,
    // and the group param stays away throughout, which is the gap this test is about.
    ASSERT_NO_FATAL_FAILURE(make(R"(use-underlay="1" group-selector-extra="win.sel")",
                                 R"(<ui:ui-param name="ui-param-import-slots" bridge="b-imp-slots"/>)"));
    ASSERT_NE(container->getUnderlaySlot().primary, nullptr);
    EXPECT_EQ(str(container->getUnderlaySlot().primary->getAttrString("group-selector")), "win.sel");
    CAttrMap attrs;
    attrs.findOrInsert("bridge").setString("b-imp-color");
    CObject* color = nullptr;
    const std::string made =
        takeMessage(container->createChild(color, "ui:ui-param", "ui-param-import-color", false, nullptr, &attrs));
    // The object decides whether the test can go on; the message from createChild is shown only if
    // none came back.
    ASSERT_NE(color, nullptr) << made;
    auto* colorParam = dynamic_cast<CUIParam*>(color);
    ASSERT_NE(colorParam, nullptr);
    colorParam->setValue(0, -1, values(2));
    tick();
    // Called directly, because an error met during the tick would not reach the test as a return
    // value.
    const std::string message = takeMessage(container->updateParamState(colorParam));
    EXPECT_NE(message.find("Unable to find underlay group UI parameter."), std::string::npos) << message;
    // Element 0 of the import colour param is the main spectrum's colour. The slot takes it over
    // before the underlay is looked at, while the view keeps its old index because the error comes
    // before the rebuild.
    EXPECT_EQ(container->getMainSlot().colorIndex, 2) << "the main colour changes before the error";
    EXPECT_EQ(container->getMainSlot().primary->getAttrInt("color-index"), 0) << "nothing is rebuilt";
}

// The line passes through -45 dB at 1000 Hz and changes by the slope with each doubling: at -3 dB
// per octave it gives -48 at 2000 Hz and -42 at 500 Hz.
double slopeLevel(double dbPerOctave, double f) { return dbPerOctave * std::log2(f / 1000.0) - 45.0; }

// Levels of a data set at one bin, in dB.
double levelAt(const CSpectrumData& data, std::int32_t bin) {
    // Codes are spaced evenly in dB above the set's lowest level, so rounding to the nearest code
    // is off by half a step at most.
    return data.getCode(bin) * data.getCodeStep() + data.getLowestDb();
}

// IEC 61672 weightings from their pole frequencies, in dB, unnormalised.
double weighting(char kind, double f) {
    const double f2 = f * f;
    const double p1 = 20.6 * 20.6, p2 = 107.7 * 107.7, p3 = 737.9 * 737.9, p4 = 12200.0 * 12200.0;
    const double p5 = 158.5 * 158.5;
    // The kinds A, B and C set this; with another letter it stays 0 and the logarithm gives minus
    // infinity.
    double r = 0.0;
    if (kind == 'A') r = p4 * f2 * f2 / ((f2 + p1) * std::sqrt((f2 + p2) * (f2 + p3)) * (f2 + p4));
    if (kind == 'B') r = p4 * f2 * f / ((f2 + p1) * std::sqrt(f2 + p5) * (f2 + p4));
    if (kind == 'C') r = p4 * f2 / ((f2 + p1) * (f2 + p4));
    return 20.0 * std::log10(r);
}

TEST_F(CSpectrumContainerTest, ReferenceSpectraFollowTheirCurvesAtTheReferenceAnalysis) {
    ASSERT_NO_FATAL_FAILURE(make(R"(static-spectrum-count-max="1")"));
    CUIParam* data = param("win.c.ui-param-static-data");
    ASSERT_NE(data, nullptr);
    struct Case {
        std::int32_t curve;
        double (*level)(double f);
    };
    // The position in the table is the curve's number. Curves 4 to 6 add 2.0, 0.17 and 0.06 dB
    // because the raw weightings lie that far below zero at 1000 Hz, which brings them to -45
    // there. Curve 7 tilts by -4.5 dB per octave and also falls off at both ends: 1600 is 40
    // squared, so at 40 Hz that term halves the fraction and takes off about 6 dB.
    const Case cases[] = {
        {0, [](double) { return -45.0; }},
        {1, [](double f) { return slopeLevel(-3.0, f); }},
        {2, [](double f) { return slopeLevel(-6.0, f); }},
        {3, [](double f) { return slopeLevel(-4.5, f); }},
        {4, [](double f) { return weighting('A', f) + 2.0 - 45.0; }},
        {5, [](double f) { return weighting('B', f) + 0.17 - 45.0; }},
        {6, [](double f) { return weighting('C', f) + 0.06 - 45.0; }},
        {7, [](double f) {
             const double f2 = f * f;
             return slopeLevel(-4.5, f) + 0.06 + 20 * std::log10(11500.0 * 11500.0 * f2 /
                                                              ((f2 + 11500.0 * 11500.0) * (f2 + 1600.0)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curve);
        // Every case writes to slot 0 again, so the raw value has to be fetched anew after the
        // tick and not kept from the case before.
        ASSERT_EQ(container->storeReferenceSpectrum(0, c.curve), nullptr);
        tick();
        const CByteBuffer* raw = data->getRawValue(0, 0);
        ASSERT_NE(raw, nullptr);
        CSpectrumData set;
        ASSERT_EQ(set.loadFromMemory(*raw), nullptr);
        EXPECT_EQ(set.sampleRate, 44100.0);
        EXPECT_EQ(set.fftSize, 4096);
        // A transform of 4096 points has 4096 / 2 + 1 bins, counting both bin 0 and the one at
        // half the sample rate.
        EXPECT_EQ(set.getBinCount(), 2049);
        // The set is named after the slot and counts from one, so slot 0 gives "1" whatever the
        // curve.
        EXPECT_EQ(str(set.name), "1");
        EXPECT_EQ(str(set.channelText), "C");
        // Bin 93 lies at 93 * 44100 / 4096, about 1001 Hz, close to the reference point, and bin
        // 2048 at 22050 Hz. Bin 0 is left out because its frequency is 0, where the logarithm has
        // no finite value; it is checked on its own below.
        for (std::int32_t bin : {1, 10, 93, 1000, 2048}) {
            const double f = bin * 44100.0 / 4096;
            // Within half a 12-bit code of the set's range.
            EXPECT_NEAR(levelAt(set, bin), c.level(f), set.getCodeStep() / 2 + 1e-9) << bin;
        }
        EXPECT_EQ(set.getCode(0), set.getCode(1)) << "bin 0 repeats bin 1";
    }
    // Stores the flat curve as a known starting point for the calls that must store nothing.
    ASSERT_EQ(container->storeReferenceSpectrum(0, 0), nullptr);
    tick();
    const CByteBuffer* flat = data->getRawValue(0, 0);
    ASSERT_NE(flat, nullptr);
    // The bytes are copied, since a comparison through the pointer alone could end up reading the
    // same buffer twice.
    const std::vector<unsigned char> before(flat->data(), flat->data() + flat->size());
    // A curve number outside the range is not an error: the call returns null and leaves the slot
    // as it was.
    EXPECT_EQ(container->storeReferenceSpectrum(0, 8), nullptr);
    EXPECT_EQ(container->storeReferenceSpectrum(0, -1), nullptr);
    // Gives a wrongly sent value the chance to arrive before the bytes are compared.
    tick();
    const CByteBuffer* after = data->getRawValue(0, 0);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(after->data(), after->data() + after->size()), before)
        << "curves outside 0..7 store nothing";
    // Nothing in this test writes the enable param, so the 1.0 comes from storing a curve.
    EXPECT_EQ(param("win.c.ui-param-static-enable")->getValues(0, -1)[0], 1.0);
}

}  // namespace
}  // namespace qor
