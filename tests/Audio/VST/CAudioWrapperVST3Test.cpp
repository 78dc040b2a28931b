/*
 * Tests the plug-in from outside, through the VST3 interfaces a host would use, on instances made
 * from fixture modules. A typical processing test calls start, queues parameter points, feeds a
 * constant input, runs process and divides the output by the input to see the gain at each sample.
 * The gain parameter links most sections: normalized 0.25 is unity and 0.5 doubles the signal, so
 * gain is four times the normalized value. State tests save to and load from memory streams, and
 * the last group checks what reaches the recording handler, on which thread, and what a block
 * allocates.
 */
#include "Audio/VST/CAudioWrapperVST3.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/VST/HostStreamTestSupport.h"
#include "Audio/VST/VST3FixtureSupport.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using test::CVST3Fixture;

// Stops at the terminator or after 128 units, the size of a String128, so a full buffer without a
// terminator is not overrun. Units are cut down to char, which suits the plain ASCII names
// compared here but would mangle anything wider.
std::string narrow(const TChar* text) {
    std::string out;
    for (std::int32_t i = 0; i < 128 && text[i]; ++i) out.push_back(static_cast<char>(text[i]));
    return out;
}

// ---------------------------------------------------------------------------
// Factory

TEST(CAudioWrapperVST3Factory, AnnouncesOneClassFromTheProjectAttributes) {
    // The module keeps ownership of this pointer, so the test does not release it, unlike the
    // IPluginFactory2 reference that queryInterface adds below.
    IPluginFactory* factory = test::fixtureModule().factory();
    ASSERT_NE(factory, nullptr);
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Quorbel Test");
    EXPECT_STREQ(info.url, "https://test.quorbel.com");
    EXPECT_STREQ(info.email, "test@quorbel.com");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(factory->countClasses(), 1);

    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)), kResultOk);
    PClassInfo2 cls;
    ASSERT_EQ(factory2->getClassInfo2(0, &cls), kResultOk);
    // The class info was copied into cls, so the reference can go before the fields are checked.
    factory2->release();
    // The bytes follow the hex text from left to right. A COM-style GUID layout would instead
    // reverse the byte order within the first three groups, and memcmp would see the difference.
    const std::uint8_t cid[16] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71,
                                  0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9};
    EXPECT_EQ(std::memcmp(cls.cid, cid, 16), 0) << "upper-case digits in text order";
    EXPECT_EQ(cls.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(cls.category, "Audio Module Class");
    EXPECT_STREQ(cls.name, "VST3 Fixture");
    EXPECT_EQ(cls.classFlags, 0u);
    EXPECT_STREQ(cls.subCategories, "Fx|Test");
    EXPECT_STREQ(cls.vendor, "");
    EXPECT_STREQ(cls.version, "2.3.4");
    EXPECT_STREQ(cls.sdkVersion, "VST 3.6.5");
}

TEST(CAudioWrapperVST3Factory, EveryCallGivesTheSameFactoryWithAReference) {
    qorhost::CVST3Module& module = test::fixtureModule();
    // A request returns the shared pointer with one more reference, which the caller has to give
    // back with release.
    IPluginFactory* again = module.requestFactory();
    EXPECT_EQ(again, module.factory());
    // Both references gone, the module still hands out a live factory.
    again->release();
    IPluginFactory* third = module.requestFactory();
    ASSERT_EQ(third, module.factory());
    EXPECT_EQ(third->countClasses(), 1);
    third->release();
}

// ---------------------------------------------------------------------------
// Component: buses, arrangements, fixed answers

TEST_F(CVST3Fixture, InitializeAddsTheFourBuses) {
    // One row for each bus expected after initialize. The sidechain is an aux bus with no flags,
    // so it starts inactive until the host activates it, while the other three are main buses that
    // are active by default.
    struct CBusCase {
        MediaType type;
        BusDirection dir;
        std::int32_t index;
        const char* name;
        std::int32_t channels;
        BusType busType;
        std::uint32_t flags;
    } cases[] = {
        {kAudio, kInput, 0, "Audio In", 2, kMain, BusInfo::kDefaultActive},
        {kAudio, kInput, 1, "Sidechain", 2, kAux, 0},
        {kAudio, kOutput, 0, "Audio Out", 2, kMain, BusInfo::kDefaultActive},
        {kEvent, kInput, 0, "MIDI In", 1, kMain, BusInfo::kDefaultActive},
    };
    IComponent* component = plugin->component();
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kOutput), 0);
    for (const CBusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The struct is cleared on each pass, so a field that getBusInfo leaves unwritten cannot
        // carry over a value from the previous row.
        BusInfo info{};
        ASSERT_EQ(component->getBusInfo(c.type, c.dir, c.index, info), kResultTrue);
        EXPECT_EQ(narrow(info.name), c.name);
        EXPECT_EQ(info.channelCount, c.channels);
        EXPECT_EQ(info.busType, c.busType);
        EXPECT_EQ(info.flags, c.flags);
    }
}

TEST_F(CVST3Fixture, ArrangementsAreTakenOrReplacedByTheNearestSupportedLayout) {
    const SpeakerArrangement mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo;
    // The rows run in order on one plug-in, so each starts from the layout the row before left
    // behind. A result of kResultFalse does not mean that nothing changed: the plug-in has then
    // chosen a layout itself, and the got fields say which. Stereo in with mono out, for example,
    // is answered with kResultFalse and ends as mono in with stereo out.
    struct CCase {
        const char* name;
        std::vector<SpeakerArrangement> in;
        std::vector<SpeakerArrangement> out;
        tresult result;
        SpeakerArrangement gotIn, gotOut, gotSide;  // gotSide 0: no sidechain bus
    } cases[] = {
        {"stereo in and out", {stereo}, {stereo}, kResultTrue, stereo, stereo, 0},
        {"5.1 in is more than two channels", {SpeakerArr::k51}, {stereo}, kResultFalse, stereo, stereo, 0},
        {"no input channels", {0}, {stereo}, kResultFalse, stereo, stereo, 0},
        {"5.1 out", {stereo}, {SpeakerArr::k51}, kResultFalse, stereo, stereo, 0},
        {"mono in, stereo out", {mono}, {stereo}, kResultTrue, mono, stereo, 0},
        {"stereo in, mono out", {stereo}, {mono}, kResultFalse, mono, stereo, 0},
        {"mono sidechain", {stereo, mono}, {stereo}, kResultTrue, stereo, stereo, mono},
        {"stereo sidechain", {stereo, stereo}, {stereo}, kResultTrue, stereo, stereo, stereo},
        {"3-channel sidechain", {stereo, SpeakerArr::k30Music}, {stereo}, kResultFalse, stereo, stereo, stereo},
        {"sidechain without channels", {stereo, 0}, {stereo}, kResultTrue, stereo, stereo, 0},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // setBusArrangements takes non-const pointers, so it is given copies and the table stays
        // as written.
        std::vector<SpeakerArrangement> in = c.in, out = c.out;
        EXPECT_EQ(plugin->processor()->setBusArrangements(in.data(), static_cast<int32>(in.size()), out.data(),
                                                          static_cast<int32>(out.size())),
                  c.result);
        // No layout in the table has all bits set, so a getBusArrangement that wrote nothing would
        // fail the comparison.
        SpeakerArrangement arr = -1;
        ASSERT_EQ(plugin->processor()->getBusArrangement(kInput, 0, arr), kResultTrue);
        EXPECT_EQ(arr, c.gotIn);
        ASSERT_EQ(plugin->processor()->getBusArrangement(kOutput, 0, arr), kResultTrue);
        EXPECT_EQ(arr, c.gotOut);
        // The number of input buses follows the arrangement. A second input without channels
        // removes the sidechain bus, although that row is still answered with kResultTrue.
        EXPECT_EQ(plugin->component()->getBusCount(kAudio, kInput), c.gotSide ? 2 : 1);
        if (c.gotSide) {
            ASSERT_EQ(plugin->processor()->getBusArrangement(kInput, 1, arr), kResultTrue);
            EXPECT_EQ(arr, c.gotSide);
        }
    }

    // No input or output list: refused, the buses stay as they were.
    SpeakerArrangement in[1] = {mono}, out[1] = {mono};
    EXPECT_EQ(plugin->processor()->setBusArrangements(in, 0, out, 1), kResultFalse);
    EXPECT_EQ(plugin->processor()->setBusArrangements(in, 1, out, 0), kResultFalse);
    SpeakerArrangement arr = -1;
    plugin->processor()->getBusArrangement(kInput, 0, arr);
    EXPECT_EQ(arr, stereo);
}

TEST_F(CVST3Fixture, TwelveInternalChannelsWithSymmetricInputAndOutput) {
    // Replaces the instance the fixture made, because this module supports other layouts and has
    // no sidechain.
    plugin = makePlugin(test::wideFixtureModule());
    const SpeakerArrangement mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo;
    const SpeakerArrangement eight = SpeakerArr::k71Music;
    // The two top side speakers add two bits to the 8-channel mask. An arrangement holds one bit
    // per speaker, so this makes ten channels.
    const SpeakerArrangement ten = eight | kSpeakerTsl | kSpeakerTsr;
    // Input and output have to match in this module. Mono in with stereo out, which the other
    // fixture module accepts, becomes stereo on both sides here, and ten in with stereo out falls
    // back to eight on both sides.
    struct CCase {
        const char* name;
        std::vector<SpeakerArrangement> in;
        SpeakerArrangement out;
        tresult result;
        SpeakerArrangement gotIn, gotOut;
    } cases[] = {
        {"8 channels in and out", {eight}, eight, kResultTrue, eight, eight},
        {"10 channels in and out fit in twelve", {ten}, ten, kResultTrue, ten, ten},
        {"10 in, stereo out become the 8-channel row", {ten}, stereo, kResultFalse, eight, eight},
        {"mono in, stereo out become stereo", {mono}, stereo, kResultFalse, stereo, stereo},
        {"a sidechain is ignored without its flag", {stereo, stereo}, stereo, kResultTrue, stereo, stereo},
    };
    EXPECT_EQ(plugin->component()->getBusCount(kAudio, kInput), 1) << "no sidechain bus";
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SpeakerArrangement> in = c.in;
        SpeakerArrangement out[1] = {c.out};
        EXPECT_EQ(plugin->processor()->setBusArrangements(in.data(), static_cast<int32>(in.size()), out, 1), c.result);
        SpeakerArrangement arr = -1;
        plugin->processor()->getBusArrangement(kInput, 0, arr);
        EXPECT_EQ(arr, c.gotIn);
        plugin->processor()->getBusArrangement(kOutput, 0, arr);
        EXPECT_EQ(arr, c.gotOut);
        EXPECT_EQ(plugin->component()->getBusCount(kAudio, kInput), 1);
    }
}

TEST_F(CVST3Fixture, FixedAnswers) {
    IAudioProcessor* processor = plugin->processor();
    IComponent* component = plugin->component();
    IEditController* controller = plugin->controller();
    // The two valid sizes are 0 and 1, so 2 and -1 test the values just outside the range at
    // either end.
    const std::pair<int32, tresult> sizes[] = {
        {kSample32, kResultTrue}, {kSample64, kResultTrue}, {2, kResultFalse}, {-1, kResultFalse}};
    for (const auto& [size, result] : sizes) {
        SCOPED_TRACE(size);
        EXPECT_EQ(processor->canProcessSampleSize(size), result);
    }
    TUID cid;
    EXPECT_EQ(component->getControllerClassId(cid), kNotImplemented);
    EXPECT_EQ(component->setIoMode(kAdvanced), kNotImplemented);
    RoutingInfo a{}, b{};
    EXPECT_EQ(component->getRoutingInfo(a, b), kNotImplemented);
    EXPECT_EQ(component->setActive(true), kResultOk);
    EXPECT_EQ(component->setActive(false), kResultOk);
    // FUnknownPtr asks the component for the interface and gives the reference back when it goes
    // out of scope, so there is no release for it below.
    FUnknownPtr<IEditController2> controller2(component);
    ASSERT_TRUE(controller2);
    EXPECT_EQ(controller2->setKnobMode(kLinearMode), kResultOk);
    EXPECT_EQ(controller2->openHelp(false), kResultFalse);
    EXPECT_EQ(controller2->openAboutBox(false), kResultFalse);
    auto* stream = new MemoryStream;
    EXPECT_EQ(controller->getState(stream), kNotImplemented);
    EXPECT_EQ(controller->setState(stream), kNotImplemented);
    EXPECT_EQ(controller->setComponentState(stream), kNotImplemented);
    stream->release();
    // A non-null start value makes the later null check meaningful: a refused queryInterface has
    // to clear the pointer, not merely return an error.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(component->queryInterface(IConnectionPoint::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    for (const TUID* iid : {&IUnitInfo::iid.toTUID(), &ChannelContext::IInfoListener::iid.toTUID(),
                            &IEditController2::iid.toTUID()}) {
        ASSERT_EQ(component->queryInterface(*iid, &obj), kResultOk);
        // A successful queryInterface adds a reference. It is returned at once, otherwise the
        // instance would outlive the test.
        static_cast<FUnknown*>(obj)->release();
    }
    // A second initialize with the context still set is refused by the SDK base.
    EXPECT_NE(component->initialize(static_cast<HostApplication*>(&plugin->host())), kResultOk);
}

TEST_F(CVST3Fixture, TailIsRoundedSecondsAtTheCurrentRate) {
    // The tail is a quarter of a second: 44100 gives 11025 and 48000 gives 12000. At 22050 the
    // product is 5512.5, so the expected 5513 tells rounding from truncation.
    for (const auto& [rate, samples] : {std::pair{44100.0, 11025u}, std::pair{48000.0, 12000u},
                                        std::pair{22050.0, 5513u}}) {
        SCOPED_TRACE(rate);
        start(false, rate);
        EXPECT_EQ(plugin->processor()->getTailSamples(), samples);
        // Processing is stopped before the next pass starts it again at another rate.
        plugin->stop();
    }
    EXPECT_EQ(plugin->processor()->getLatencySamples(), 0u);
}

// ---------------------------------------------------------------------------
// Parameters, programs, units

TEST_F(CVST3Fixture, ParameterInfosFollowTheHostVisibleList) {
    IEditController* controller = plugin->controller();
    ASSERT_EQ(controller->getParameterCount(), 4);
    // The program parameter comes last in the list, and its id 999 is unrelated to its index 3.
    // Its step count is the number of programs less one, so two programs give 1. It does not carry
    // kCanAutomate, unlike the other three.
    struct CCase {
        std::int32_t index;
        ParamID id;
        const char* title;
        std::int32_t steps;
        std::int32_t flags;
        double defaultValue;
    } cases[] = {
        {0, 0, "Gain", 0, ParameterInfo::kCanAutomate, 0.25},
        {1, 1, "Bypass", 1, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass, 0.0},
        {2, 2, "Tempo", 0, ParameterInfo::kCanAutomate, 0.0},
        {3, 999, "Program", 1, ParameterInfo::kIsList | ParameterInfo::kIsProgramChange, 0.0},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.title);
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(c.index, info), kResultTrue);
        EXPECT_EQ(info.id, c.id);
        EXPECT_EQ(narrow(info.title), c.title);
        EXPECT_EQ(info.shortTitle[0], 0);
        EXPECT_EQ(info.stepCount, c.steps);
        EXPECT_EQ(info.flags, c.flags);
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, c.defaultValue);
        EXPECT_EQ(info.unitId, kRootUnitId);
    }
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(0), 0.25) << "starts at the entry's value";
}

TEST_F(CVST3Fixture, TextsConvertThroughTheEntryAndUnreadableTextFails) {
    IEditController* controller = plugin->controller();
    String128 text{};
    // Takes 0.5 to text and back, so the test does not depend on how the text is formatted. The
    // -1.0 below lies outside the normalized range and would show a conversion that reported
    // success without writing a value.
    ASSERT_EQ(controller->getParamStringByValue(0, 0.5, text), kResultTrue);
    ParamValue value = -1.0;
    EXPECT_EQ(controller->getParamValueByString(0, text, value), kResultTrue);
    EXPECT_NEAR(value, 0.5, 1e-9) << narrow(text);

    // The gain takes a number and refuses a word. The program parameter refuses text altogether,
    // be it a number or a name, and 12345 is not the id of any parameter.
    struct CCase {
        ParamID id;
        const char16_t* text;
        tresult result;
    } cases[] = {{0, u"3", kResultTrue}, {0, u"loud", kResultFalse}, {0, u"", kResultFalse},
                 {999, u"0", kResultFalse}, {999, u"Default", kResultFalse}, {12345, u"1", kResultFalse}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(narrow(reinterpret_cast<const TChar*>(c.text)));
        // The call wants a mutable buffer, so the literal is copied. The extra 1 brings the
        // terminator along, without which the parser would read past the end.
        std::vector<TChar> buffer(c.text, c.text + std::char_traits<char16_t>::length(c.text) + 1);
        EXPECT_EQ(controller->getParamValueByString(c.id, buffer.data(), value), c.result);
    }
    // The plain value for the gain stays 0.5 and is not the gain of 2 that the same normalized
    // value produces in the audio.
    EXPECT_EQ(controller->normalizedParamToPlain(0, 0.5), 0.5) << "the SDK's identity";
}

TEST_F(CVST3Fixture, OneUnitAndOneProgramList) {
    FUnknownPtr<IUnitInfo> units(plugin->component());
    ASSERT_TRUE(units);
    EXPECT_EQ(units->getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, kRootUnitId);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    EXPECT_EQ(narrow(unit.name), "Root");
    // The list id is the same number as the id of the program parameter, which is how the unit,
    // the list and the parameter belong together.
    EXPECT_EQ(unit.programListId, 999);
    EXPECT_EQ(units->getUnitInfo(1, unit), kResultFalse);

    EXPECT_EQ(units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.id, 999);
    EXPECT_EQ(narrow(list.name), "Programs");
    EXPECT_EQ(list.programCount, 2);
    EXPECT_EQ(units->getProgramListInfo(1, list), kResultFalse);

    // The stored names carry a category before ':', which is not shown.
    const std::pair<int32, const char*> names[] = {{0, "Unity"}, {1, "Double"}, {2, ""}};
    for (const auto& [index, expected] : names) {
        SCOPED_TRACE(index);
        String128 name{};
        ASSERT_EQ(units->getProgramName(999, index, name), kResultOk);
        EXPECT_EQ(narrow(name), expected);
    }
    String128 name{};
    EXPECT_EQ(units->getProgramName(998, 0, name), kResultFalse);

    EXPECT_EQ(units->selectUnit(5), kResultFalse);
    // The refused selection of unit 5 must leave the root unit selected.
    EXPECT_EQ(units->getSelectedUnit(), 0);
    EXPECT_EQ(units->selectUnit(0), kResultOk);
    String128 attr{};
    UnitID id = -5;
    EXPECT_EQ(units->getProgramInfo(999, 0, "name", attr), kResultFalse);
    EXPECT_EQ(units->hasProgramPitchNames(999, 0), kResultFalse);
    EXPECT_EQ(units->getProgramPitchName(999, 0, 60, attr), kResultFalse);
    EXPECT_EQ(units->getUnitByBus(kAudio, kInput, 0, 0, id), kResultFalse);
    EXPECT_EQ(units->setUnitProgramData(999, 0, nullptr), kResultFalse);
}

TEST_F(CVST3Fixture, TheHostSwitchesProgramsThroughTheProgramParameter) {
    start();
    IEditController* controller = plugin->controller();
    // With two programs there is a single step, so normalized 1.0 and program index 1 are the same
    // number in both directions.
    EXPECT_EQ(controller->normalizedParamToPlain(999, 1.0), 1.0);
    EXPECT_EQ(controller->plainParamToNormalized(999, 1.0), 1.0);
    String128 text{};
    ASSERT_EQ(controller->getParamStringByValue(999, 0.6, text), kResultTrue);
    EXPECT_EQ(narrow(text), "Double") << "0.6 rounds to program 1";
    // Setting this parameter loads the whole program, so the gain changes although it was not set
    // itself. The audio then has to follow: an input of 0.25 at gain 2 gives 0.5.
    ASSERT_EQ(controller->setParamNormalized(999, 1.0), kResultTrue);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(0), 0.5) << "program 'Double' sets the gain to 2";
    feedConstant(0.25, 64);
    plugin->process(64);
    EXPECT_NEAR(plugin->output(0, 0, 63), 0.5, 1e-9);
    // Going back to the first program brings the gain back to 0.25, which is unity.
    ASSERT_EQ(controller->setParamNormalized(999, 0.0), kResultTrue);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(0), 0.25);
}

TEST_F(CVST3Fixture, OneProgramNeverDividesByZero) {
    plugin = makePlugin(test::wideFixtureModule());
    IEditController* controller = plugin->controller();
    ParameterInfo info{};
    // The program parameter is the last entry, whatever the number of parameters before it; the id
    // check below confirms it.
    ASSERT_EQ(controller->getParameterInfo(controller->getParameterCount() - 1, info), kResultTrue);
    ASSERT_EQ(info.id, 999u);
    // One program means zero steps. Dividing an index by the step count would be 0/0, which is
    // NaN, so the conversions have to answer 0 without dividing.
    EXPECT_EQ(info.stepCount, 0);
    for (const double v : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(controller->normalizedParamToPlain(999, v), 0.0);
        EXPECT_EQ(controller->plainParamToNormalized(999, v), 0.0);
        EXPECT_EQ(controller->setParamNormalized(999, v), kResultTrue);
        EXPECT_FALSE(std::isnan(controller->getParamNormalized(999)));
    }
}

// ---------------------------------------------------------------------------
// Processing

// Gain values at every sample of a block with a constant input of 0.25.
std::vector<double> gainsOf(const std::vector<double>& out) {
    // Valid only after feedConstant(0.25, ...). An output of 0.5 gives a gain of 2. Since 0.25 is
    // a power of two, the division adds no rounding error of its own.
    std::vector<double> gains;
    for (double y : out) gains.push_back(y / 0.25);
    return gains;
}

TEST_F(CVST3Fixture, QueuesAreThinnedToAtMost32PointsKeepingTheLast) {
    start();
    // The kept list holds the points that survive. Up to 32 points pass unchanged. For 100 points
    // the list follows the whole part of k * 100 / 32: k = 7 gives 21 and k = 8 gives 25. The last
    // slot would come to 96 but holds 99, so that the final value is not lost.
    struct CCase {
        std::int32_t points;
        std::vector<std::int32_t> kept;
    } cases[] = {
        {1, {0}},
        {5, {0, 1, 2, 3, 4}},
        {100, {0,  3,  6,  9,  12, 15, 18, 21, 25, 28, 31, 34, 37, 40, 43, 46,
               50, 53, 56, 59, 62, 65, 68, 71, 75, 78, 81, 84, 87, 90, 93, 99}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.points);
        // Point j at sample 8·j + 4 sets the gain to a value of its own.
        auto gainOfPoint = [](std::int32_t j) { return 0.5 + 0.01 * j; };
        qorhost::CHostParamValueQueue* queue = plugin->changes().queueFor(0);
        int32 index = 0;
        // Dividing by 4 turns the wanted gain into its normalized value. Point 99 falls on sample
        // 796 with a gain of 1.49, so the longest case fits into the 1024-sample block and stays
        // within the normalized range.
        for (std::int32_t j = 0; j < c.points; ++j) queue->addPoint(8 * j + 4, gainOfPoint(j) / 4.0, index);
        feedConstant(0.25, 1024);
        ASSERT_EQ(plugin->process(1024), kResultOk);
        const std::vector<double> gains = gainsOf(outputBlock(1024));
        for (std::size_t k = 0; k < c.kept.size(); ++k) {
            const std::int32_t at = 8 * c.kept[k] + 4;
            EXPECT_NEAR(gains[static_cast<std::size_t>(at)], gainOfPoint(c.kept[k]), 1e-6) << "point " << c.kept[k];
            // Until the next kept point the gain stays.
            const std::int32_t end = k + 1 < c.kept.size() ? 8 * c.kept[k + 1] + 4 : 1024;
            EXPECT_NEAR(gains[static_cast<std::size_t>(end - 1)], gainOfPoint(c.kept[k]), 1e-6)
                << "before the next kept point of " << c.kept[k];
        }
        // The value read back comes from the last point sent, which for 100 points is 1.49 / 4 =
        // 0.3725.
        EXPECT_NEAR(plugin->controller()->getParamNormalized(0), gainOfPoint(c.points - 1) / 4.0, 1e-12)
            << "the host reads the last point back";
        // Back to unity for the next case.
        plugin->changes().queueFor(0)->addPoint(0, 0.25, index);
        plugin->process(1024);
    }
}

TEST_F(CVST3Fixture, ProgramAndUnknownIdsNeverReachTheAudioThread) {
    start();
    int32 index = 0;
    // The id 3 is the list index of the program parameter but not an id, so it catches a mix-up of
    // the two. If one of these points were taken for the gain, 1.0 would raise it to 4 instead of
    // leaving it at unity.
    for (const ParamID id : {ParamID{999}, static_cast<ParamID>(-1), ParamID{3}})
        plugin->changes().queueFor(id)->addPoint(0, 1.0, index);
    feedConstant(0.25, 256);
    ASSERT_EQ(plugin->process(256), kResultOk);
    for (double g : gainsOf(outputBlock(256))) ASSERT_NEAR(g, 1.0, 1e-9);
    EXPECT_EQ(plugin->controller()->getParamNormalized(999), 0.0);
}

TEST_F(CVST3Fixture, AFlushBlockKeepsItsEventsForTheNextBlock) {
    start();
    int32 index = 0;
    plugin->changes().queueFor(0)->addPoint(0, 0.5, index);
    // A block of no samples is how a host hands over parameter changes without audio. There is no
    // sample for the point to act on, so it has to wait for the next block and not be dropped.
    ASSERT_EQ(plugin->process(0), kResultOk);
    feedConstant(0.25, 256);
    ASSERT_EQ(plugin->process(256), kResultOk);
    const std::vector<double> gains = gainsOf(outputBlock(256));
    EXPECT_NEAR(gains.front(), 2.0, 1e-9) << "the flushed point applies from the first sample";
    EXPECT_NEAR(gains.back(), 2.0, 1e-9);
}

TEST_F(CVST3Fixture, ProcessAnswersOkWhateverTheBlock) {
    start();
    // A default ProcessData has no buses and no samples, and its pointers are null, so process
    // must not touch a buffer before it has checked the counts.
    ProcessData data;
    EXPECT_EQ(plugin->processor()->process(data), kResultOk) << "no buses, no samples";
    data.numSamples = 64;
    EXPECT_EQ(plugin->processor()->process(data), kResultOk) << "samples without buses";
    EXPECT_EQ(plugin->process(0), kResultOk);
}

TEST_F(CVST3Fixture, AGainStepLandsOnItsSampleAtBothWidths) {
    for (const bool is64 : {false, true}) {
        // Covers the first and last sample of the block, one in the middle, and the samples on
        // both sides of 512.
        for (const std::int32_t k : {0, 1, 299, 511, 512, 999}) {
            SCOPED_TRACE(std::to_string(k) + (is64 ? " 64-bit" : " 32-bit"));
            // A new instance starts at unity again; otherwise the gain of 2 from the previous pass
            // would hide the step.
            plugin = makePlugin(test::fixtureModule());
            start(is64);
            int32 index = 0;
            plugin->changes().queueFor(0)->addPoint(k, 0.5, index);
            feedConstant(0.25, 1000);
            ASSERT_EQ(plugin->process(1000), kResultOk);
            const std::vector<double> gains = gainsOf(outputBlock(1000));
            // Sample 0 has no sample before it, so there is no earlier gain to compare.
            if (k > 0) {
                EXPECT_NEAR(gains[static_cast<std::size_t>(k - 1)], 1.0, 1e-9);
            }
            // The change is a step and not a ramp: sample k - 1 is at 1 and sample k already at 2.
            // Both 0.25 and 0.5 are exact in 32-bit floats, so one tolerance serves both widths.
            EXPECT_NEAR(gains[static_cast<std::size_t>(k)], 2.0, 1e-9);
            EXPECT_NEAR(gains.back(), 2.0, 1e-9);
        }
    }
}

TEST_F(CVST3Fixture, TempoIsReadOnlyWhenTheHostMarksItValid) {
    start();
    ProcessContext& context = plugin->context();
    context.tempo = 150.0;
    // The state bits tell which fields of the context hold real data. A tempo of 150 reads back as
    // 0.15, and the later 90 must not move it because its bit is cleared.
    context.state = ProcessContext::kTempoValid;
    plugin->process(64);
    EXPECT_NEAR(plugin->controller()->getParamNormalized(2), 0.15, 1e-12);
    context.tempo = 90.0;
    context.state = 0;
    plugin->process(64);
    EXPECT_NEAR(plugin->controller()->getParamNormalized(2), 0.15, 1e-12) << "a tempo not marked valid is ignored";
}

TEST_F(CVST3Fixture, ASilentOrInactiveSidechainStillProcesses) {
    start();
    feedConstant(0.25, 128);
    // One bit per channel, so 0x3 marks both sidechain channels silent. The bus is then switched
    // off for the second block, and the gains checked below are those of that block.
    plugin->setSilenceFlags(1, 0x3);
    ASSERT_EQ(plugin->process(128), kResultOk);
    plugin->component()->activateBus(kAudio, kInput, 1, false);
    ASSERT_EQ(plugin->process(128), kResultOk);
    for (double g : gainsOf(outputBlock(128))) ASSERT_NEAR(g, 1.0, 1e-9);
}

// ---------------------------------------------------------------------------
// Channel context

TEST_F(CVST3Fixture, ChannelContextAcceptsAnyListAndAlwaysAnswersOk) {
    FUnknownPtr<ChannelContext::IInfoListener> listener(plugin->component());
    ASSERT_TRUE(listener);
    // A null list is accepted as well. This test sees return values only; the stored name cannot
    // be read through these interfaces.
    EXPECT_EQ(listener->setChannelContextInfos(nullptr), kResultOk);
    auto* list = new HostAttributeList;
    EXPECT_EQ(listener->setChannelContextInfos(list), kResultOk) << "no name in the list";
    const TChar name[] = {u'B', static_cast<TChar>(0x8001), u's', 0};
    list->setString(ChannelContext::kChannelNameKey, name);
    EXPECT_EQ(listener->setChannelContextInfos(list), kResultOk);
    list->release();
}

// ---------------------------------------------------------------------------
// State

class CStateFixture : public CVST3Fixture {
protected:
    // Uses EXPECT and not ASSERT because ASSERT returns without a value and does not compile in a
    // function that returns one. The bytes are copied before release, which frees the stream and
    // its data.
    std::vector<char> saveState() {
        auto* stream = new MemoryStream;
        EXPECT_EQ(plugin->component()->getState(stream), kResultOk);
        std::vector<char> bytes(stream->getData(), stream->getData() + stream->getSize());
        stream->release();
        return bytes;
    }
    tresult loadState(const std::vector<char>& bytes) {
        auto* stream = new MemoryStream;
        int32 written = 0;
        stream->write(const_cast<char*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
        int64 ignored = 0;
        // Writing leaves the position at the end, so without this seek setState would find nothing
        // to read.
        stream->seek(0, IBStream::kIBSeekSet, &ignored);
        const tresult result = plugin->component()->setState(stream);
        stream->release();
        return result;
    }
};

TEST_F(CStateFixture, RoundTripRestoresTheParameters) {
    plugin->controller()->setParamNormalized(0, 0.75);
    plugin->controller()->setParamNormalized(1, 1.0);
    const std::vector<char> saved = saveState();
    ASSERT_GE(saved.size(), 12u);
    EXPECT_EQ(std::string(saved.data(), 4), "aprs");
    // Both values are moved away from the saved ones, so a setState that did nothing could not
    // pass.
    plugin->controller()->setParamNormalized(0, 0.1);
    plugin->controller()->setParamNormalized(1, 0.0);
    ASSERT_EQ(loadState(saved), kResultOk);
    EXPECT_DOUBLE_EQ(plugin->controller()->getParamNormalized(0), 0.75);
    EXPECT_DOUBLE_EQ(plugin->controller()->getParamNormalized(1), 1.0);
    EXPECT_EQ(saveState(), saved) << "the restored state saves to the same bytes";
}

TEST_F(CStateFixture, BadStreamsAreRefusedAndChangeNothing) {
    plugin->controller()->setParamNormalized(0, 0.75);
    const std::vector<char> good = saveState();
    // The saved state says 0.75 and the live value is 0.4, so a refused stream that was applied in
    // part would show up in the gain.
    plugin->controller()->setParamNormalized(0, 0.4);
    std::vector<std::pair<std::string, std::vector<char>>> cases;
    // The cuts fall before and inside the four-byte tag, just below and at 12 bytes, in the
    // middle, and one byte short of the full state.
    for (std::size_t n : {std::size_t{0}, std::size_t{3}, std::size_t{11}, std::size_t{12}, good.size() / 2,
                          good.size() - 1})
        cases.push_back({"cut to " + std::to_string(n), std::vector<char>(good.begin(), good.begin() + n)});
    std::vector<char> bank = good;
    std::memcpy(bank.data(), "abnk", 4);
    cases.push_back({"abnk", bank});
    std::vector<char> length = good;
    // Flips one bit of the length and leaves the rest of the stream alone, so the mismatch has to
    // be noticed from the header.
    length[4] ^= 0x01;
    cases.push_back({"length without its check", length});
    std::vector<char> damaged = good;
    // The first 14 and the last four bytes stay as they were. The tag and the length therefore
    // still read correctly, and the damage is found only when the body is unpacked.
    for (std::size_t i = 14; i < damaged.size() - 4; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    cases.push_back({"damaged zlib stream", damaged});
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(loadState(bytes), kResultFalse);
        EXPECT_DOUBLE_EQ(plugin->controller()->getParamNormalized(0), 0.4);
    }
}

TEST_F(CStateFixture, AFailingHostStreamIsReportedBothWays) {
    // The streams in this test are locals and are not released. A write or read that the host does
    // not complete has to come back as kResultFalse, since a truncated state would otherwise pass
    // as saved.
    test::CStingyStream refusing("", 100, 0);
    EXPECT_EQ(plugin->component()->getState(&refusing), kResultFalse);
    EXPECT_EQ(plugin->component()->setState(&refusing), kResultFalse);
    // A host that takes a few bytes per call and then stops.
    test::CStingyStream cut("", 8, 3);
    EXPECT_EQ(plugin->component()->getState(&cut), kResultFalse);
    EXPECT_EQ(plugin->component()->getState(nullptr), kResultFalse);
}

// ---------------------------------------------------------------------------
// Calls back to the host

TEST_F(CStateFixture, AStateSetOnAnotherThreadMakesNoEditsAndTheHostRereadsTheValues) {
    plugin->controller()->setParamNormalized(0, 0.75);
    const std::vector<char> saved = saveState();
    plugin->controller()->setParamNormalized(0, 0.1);
    // Drops whatever the preparation recorded, so the calls seen below come from the restore
    // alone.
    plugin->handler().clear();
    // A restore on a worker thread changes the gain there.
    tresult result = kResultFalse;
    std::thread worker([&] { result = loadState(saved); });
    // The join also makes it well defined to read result here, which the worker wrote.
    worker.join();
    ASSERT_EQ(result, kResultOk);
    EXPECT_TRUE(plugin->handler().calls().empty()) << "nothing reaches the host off the main thread";
    plugin->host().runFor(std::chrono::milliseconds(60));
    const auto calls = plugin->handler().calls();
    EXPECT_EQ(plugin->handler().offThreadCount(), 0);
    // A state the host set is no edit, whichever thread set it: the host
    // reads the values again.
    bool reread = false;
    for (const auto& call : calls) {
        EXPECT_NE(call.kind, qorhost::CHostComponentHandler::Kind::performEdit) << "an edit for the host's own state";
        // For a restart the id field holds flags, which can be combined, so the bit is tested and
        // not the whole value.
        reread = reread || (call.kind == qorhost::CHostComponentHandler::Kind::restart && (call.id & kParamValuesChanged));
    }
    EXPECT_TRUE(reread) << "the run loop's timer tells the host the values moved";
    EXPECT_EQ(plugin->controller()->getParamNormalized(0), 0.75);
}

TEST_F(CVST3Fixture, ProcessWithFullQueuesAndASidechainAllocatesNothing) {
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counting in this build";
    // Automation hands its changes over in pool blocks, which count here
    // only when the pool takes every block from the system heap.
    if (test::CAllocationCounter::poolCounts()) GTEST_SKIP() << "pool blocks count as allocations in this build";
    for (const bool is64 : {false, true}) {
        SCOPED_TRACE(is64 ? "64-bit" : "32-bit");
        plugin = makePlugin(test::fixtureModule());
        start(is64, 48000.0, 512);
        // Gives three parameters 100 points each, more than the 32 that are kept, so thinning runs
        // too. They lie 5 samples apart and end at 495, inside the 512-sample block. The values
        // shift with the block number, so successive blocks bring new values.
        auto fill = [&](std::int32_t block) {
            for (const ParamID id : {ParamID{0}, ParamID{1}, ParamID{2}}) {
                int32 index = 0;
                for (std::int32_t k = 0; k < 100; ++k)
                    plugin->changes().queueFor(id)->addPoint(k * 5, 0.3 + 0.001 * ((k + block) % 50), index);
            }
            feedConstant(0.1, 512);
        };
        // Eight blocks run uncounted, so that buffers which grow on first use have reached their
        // size before counting starts.
        for (std::int32_t block = 0; block < 8; ++block) {
            fill(block);
            plugin->process(512);
        }
        std::int64_t allocations = 0;
        for (std::int32_t block = 8; block < 16; ++block) {
            fill(block);
            // The counter starts after fill, because the points added there belong to the host's
            // side and may allocate. Only the process call lies within the count.
            test::CAllocationCounter counter;
            plugin->process(512);
            allocations += counter.count();
        }
        EXPECT_EQ(allocations, 0);
    }
}

TEST_F(CVST3Fixture, ConcurrentAutomationAgainstMainThreadCallsStateAndReports) {
    start(false, 48000.0, 256);
    // The state is taken before the audio thread exists, so the loop below restores a known set of
    // bytes in each round.
    const std::vector<char> saved = [&] {
        auto* stream = new MemoryStream;
        plugin->component()->getState(stream);
        std::vector<char> bytes(stream->getData(), stream->getData() + stream->getSize());
        stream->release();
        return bytes;
    }();
    std::atomic<bool> stop{false};
    // After this point the queue and the input are filled by the audio thread alone. Nothing
    // between here and the join may return early, as an ASSERT would: destroying a thread that is
    // still joinable ends the program.
    std::thread audio([&] {
        std::int32_t block = 0;
        while (!stop.load()) {
            int32 index = 0;
            for (std::int32_t k = 0; k < 40; ++k)
                plugin->changes().queueFor(0)->addPoint(k * 6, 0.2 + 0.01 * ((k + block) % 20), index);
            feedConstant(0.25, 256);
            plugin->process(256);
            ++block;
        }
    });
    // Mixes parameter writes, reads, text conversion, saving, restoring and timers with the
    // running audio. Values are not compared, since they depend on how the threads interleave; the
    // test shows that the calls can overlap and that reports stay on the main thread.
    for (std::int32_t round = 0; round < 40; ++round) {
        plugin->controller()->setParamNormalized(1, round % 2 ? 1.0 : 0.0);
        (void)plugin->controller()->getParamNormalized(0);
        String128 text{};
        plugin->controller()->getParamStringByValue(0, 0.5, text);
        auto* out = new MemoryStream;
        plugin->component()->getState(out);
        out->release();
        auto* in = new MemoryStream;
        int32 written = 0;
        in->write(const_cast<char*>(saved.data()), static_cast<int32>(saved.size()), &written);
        int64 ignored = 0;
        in->seek(0, IBStream::kIBSeekSet, &ignored);
        plugin->component()->setState(in);
        in->release();
        plugin->host().runDueTimers();
    }
    // Has to come before the join, or the audio loop would never end.
    stop.store(true);
    audio.join();
    EXPECT_EQ(plugin->handler().offThreadCount(), 0);
}

TEST_F(CVST3Fixture, HostEditsDoNotComeBackAsEdits) {
    plugin->handler().clear();
    plugin->controller()->setParamNormalized(0, 0.6);
    // Runs the timers that would carry a waiting report, so an empty list means that no edit was
    // queued, not merely that none had been delivered yet.
    plugin->host().runDueTimers();
    EXPECT_TRUE(plugin->handler().calls().empty());
    EXPECT_DOUBLE_EQ(plugin->controller()->getParamNormalized(0), 0.6);
}

}  // namespace
}  // namespace qor
