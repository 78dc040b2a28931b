// What creating the spectrum displays, the multi-change display and the
// parameter controller by tag produces: defaults, links, handler tables and
// the adapters' error lines.
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CAttrMap.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ConstructionTestSupport.h"
#include "UI/CView.h"

namespace qor {
namespace {

using test::CHandlerCases;
using test::CHandlerKind;
using test::CConstructionRoot;

using test::kAttr;
using test::kEvent;
using test::kArgs;

// Creates the spectrum, its container, the parameter controller and the multi-change display by
// tag and checks their first state and their handler tables. Registration pairs a real class and a
// failing subclass with the same table initialiser, so one set of adapters is run against both.
// The default-value tests read inherited fields through the failing subclass; the table tests
// compare the lists below with the class's table and with the calls the subclass records. A
// handler added to one of these classes therefore needs an entry here and an override in the
// subclass.
const CHandlerCases kSpectrumHandlers = {
    {"color-index", kAttr},
    {"is-filled", kAttr},
    {"is-import-spectrum-filling", kAttr},
    {"gain-shift", kAttr},
    {"audio-channel-list-update", kEvent},
    {"audio-channel-names-update", kEvent},
    {"audio-group-name-update", kEvent},
    {"freeze", kArgs},
    {"group-change", kEvent},
    {"min-max-update", kEvent},
    {"min-max-freq-update", kEvent},
    {"update-timer", kEvent},
    {"window-render", kEvent},
};

// "freeze" takes arguments and is kArgs, while the other three are plain events whose handlers
// have no parameter. The kind must follow the signature of the override in CFailingContainer.
const CHandlerCases kContainerHandlers = {
    {"freeze", kArgs},
    {"specimport-list-ready", kEvent},
    {"specstatic-list-ready", kEvent},
    {"update-slot-names", kEvent},
};

// The start, advance and plain "scale" entries carry arguments, the two finish entries do not.
// "update-fps" is the one attribute here, so its handler receives a CAttrValue.
const CHandlerCases kControllerHandlers = {
    {"update-fps", kAttr},     {"advance-scale", kArgs}, {"advance-shift", kArgs},
    {"finish-scale", kEvent},  {"finish-shift", kEvent}, {"scale", kArgs},
    {"start-scale", kArgs},    {"start-shift", kArgs},   {"update-timer", kEvent},
};

// "offset-y" is listed although the base table has that name too, because this class brings its
// own adapter for it.
const CHandlerCases kMultiChangeHandlers = {{"element", kAttr}, {"offset-y", kAttr}};

// ---- test subclasses: every handler operation records itself and fails ----

class CFailingSpectrum : public CSpectrum, public test::CHandlerCalls {
public:
    // Registered under the "test:" tag, while the inherited CSpectrum::create serves
    // "ui:spectrum". The return type is the common CObject, so the tests ask for the concrete
    // class again through make().
    static CObject* create() { return new CFailingSpectrum; }
    CError* attrColorIndex(CAttrValue&) override { return fail("color-index"); }
    CError* attrIsFilled(CAttrValue&) override { return fail("is-filled"); }
    CError* attrIsImportSpectrumFilling(CAttrValue&) override { return fail("is-import-spectrum-filling"); }
    CError* attrGainShift(CAttrValue&) override { return fail("gain-shift"); }
    CError* onAudioChannelListUpdate() override { return fail("audio-channel-list-update"); }
    CError* onAudioChannelNamesUpdate() override { return fail("audio-channel-names-update"); }
    CError* onAudioGroupNameUpdate() override { return fail("audio-group-name-update"); }
    // The real "freeze" needs a source to look up, and this override replaces that lookup. The
    // failing object can therefore run the whole list, while a real spectrum has to leave this
    // entry out.
    CError* onFreeze(CAttrMap&) override { return fail("freeze"); }
    CError* onGroupChange() override { return fail("group-change"); }
    CError* onMinMaxUpdate() override { return fail("min-max-update"); }
    CError* onMinMaxFreqUpdate() override { return fail("min-max-freq-update"); }
    CError* onUpdateTimer() override { return fail("update-timer"); }
    CError* onWindowRender() override { return fail("window-render"); }

    using CSpectrum::mAlignZeroDbParam;
    using CSpectrum::mAntialiasParam;
    using CSpectrum::mChannelList;
    using CSpectrum::mChannelNames;
    using CSpectrum::mChannelText;
    using CSpectrum::mColorSwatch;
    using CSpectrum::mCurve;
    using CSpectrum::mCurvesInUse;
    using CSpectrum::mFillCurve;
    using CSpectrum::mFillOpacity;
    using CSpectrum::mFilledDisplayParam;
    using CSpectrum::mFreezeButton;
    using CSpectrum::mFreqMinMax;
    using CSpectrum::mGroupName;
    using CSpectrum::mGroupSelector;
    using CSpectrum::mLineCurve;
    using CSpectrum::mCurveColor;
    using CSpectrum::mMinMax;
    using CSpectrum::mOffsetParam;
    using CSpectrum::mSecondaryOpacity;
    using CSpectrum::mSlopeParam;
    using CSpectrum::mSmoothingParam;
    using CSpectrum::mSpectrumName;
    using CSpectrum::mStaticFilledDisplayParam;
    using CSpectrum::mUpdateTimer;
    using CSpectrum::mVizExchange;
    using CSpectrum::mVizName;
};

// Four overrides cover the four entries of kContainerHandlers, so no real container handler runs
// on this class. The using lines make the slots, lists and parameter links readable for the
// default-value test.
class CFailingContainer : public CSpectrumContainer, public test::CHandlerCalls {
public:
    static CObject* create() { return new CFailingContainer; }
    CError* onFreeze(CAttrMap&) override { return fail("freeze"); }
    CError* onSpecimportListReady() override { return fail("specimport-list-ready"); }
    CError* onSpecstaticListReady() override { return fail("specstatic-list-ready"); }
    CError* onUpdateSlotNames() override { return fail("update-slot-names"); }

    using CSpectrumContainer::mColorSwatch;
    using CSpectrumContainer::mExtraSlot;
    using CSpectrumContainer::mGroupedExtraSlot;
    using CSpectrumContainer::mImportColorParam;
    using CSpectrumContainer::mImportList;
    using CSpectrumContainer::mImportSlotCount;
    using CSpectrumContainer::mImportSlots;
    using CSpectrumContainer::mImportSlotsParam;
    using CSpectrumContainer::mStaticColorParam;
    using CSpectrumContainer::mStaticDataParam;
    using CSpectrumContainer::mStaticEnableParam;
    using CSpectrumContainer::mStaticList;
    using CSpectrumContainer::mStaticNameParam;
    using CSpectrumContainer::mStaticShiftParam;
    using CSpectrumContainer::mStaticSpectra;
    using CSpectrumContainer::mUnderlayGroupParam;
    using CSpectrumContainer::mUseUnderlay;
    using CSpectrumContainer::mVizExchange;
};

// Nine overrides match the nine entries of kControllerHandlers. Beyond recording calls, the class
// opens the gesture, undo and link fields, which the idle-state test reads directly.
class CFailingController : public CUIParamController, public test::CHandlerCalls {
public:
    static CObject* create() { return new CFailingController; }
    CError* attrUpdateFps(CAttrValue&) override { return fail("update-fps"); }
    CError* onAdvanceScale(CAttrMap&) override { return fail("advance-scale"); }
    CError* onAdvanceShift(CAttrMap&) override { return fail("advance-shift"); }
    CError* onFinishScale() override { return fail("finish-scale"); }
    CError* onFinishShift() override { return fail("finish-shift"); }
    CError* onScale(CAttrMap&) override { return fail("scale"); }
    CError* onStartScale(CAttrMap&) override { return fail("start-scale"); }
    CError* onStartShift(CAttrMap&) override { return fail("start-shift"); }
    CError* onUpdateTimer() override { return fail("update-timer"); }

    using CUIParamController::mActiveGroups;
    using CUIParamController::mAxisZero;
    using CUIParamController::mControlSurface;
    using CUIParamController::mCountParam;
    using CUIParamController::mDrag;
    using CUIParamController::mFirstElement;
    using CUIParamController::mFirstElementReset;
    using CUIParamController::mGestureMode;
    using CUIParamController::mGestureRunning;
    using CUIParamController::mGlobalSettings;
    using CUIParamController::mInterfaceClient;
    using CUIParamController::mMasterController;
    using CUIParamController::mMasterInUse;
    using CUIParamController::mParamMinMaxEnabled;
    using CUIParamController::mPendingValues;
    using CUIParamController::mRelativeGesture;
    using CUIParamController::mScaleCenter;
    using CUIParamController::mScaleReadout;
    using CUIParamController::mSensitivity;
    using CUIParamController::mStartValues;
    using CUIParamController::mTwoComponents;
    using CUIParamController::mUIParam;
    using CUIParamController::mUndoGroup;
    using CUIParamController::mUpdateTimer;
    using CUIParamController::mVertical;
};

// Both entries of kMultiChangeHandlers are overridden. With "offset-y" this also shows which
// adapter is in force: the recorded call has to come through the virtual attrOffsetY of this
// class.
class CFailingMultiChange : public CMultiChangeDisplay, public test::CHandlerCalls {
public:
    static CObject* create() { return new CFailingMultiChange; }
    CError* attrElement(CAttrValue&) override { return fail("element"); }
    CError* attrOffsetY(CAttrValue&) override { return fail("offset-y"); }

    using CMultiChangeDisplay::mController;
    using CMultiChangeDisplay::mElement;
    using CMultiChangeDisplay::mOffsetY;
    using CMultiChangeDisplay::mOwner;
    using CMultiChangeDisplay::mShown;
};

void registerSpectrumCreators() {
    // The static flag limits registration to the first call in the process, although the fixture
    // calls this function before each test.
    static std::once_flag once;
    std::call_once(once, [] {
        test::registerCreator("ui:spectrum", &CSpectrum::create, &CSpectrum::initHandlerTable);
        // Real and failing class share CSpectrum::initHandlerTable. A table made especially for
        // the subclass would leave the real adapters untested.
        test::registerCreator("test:failing-spectrum", &CFailingSpectrum::create, &CSpectrum::initHandlerTable);
        test::registerCreator("ui:spectrum-container", &CSpectrumContainer::create,
                              &CSpectrumContainer::initHandlerTable);
        test::registerCreator("test:failing-spectrum-container", &CFailingContainer::create,
                              &CSpectrumContainer::initHandlerTable);
        test::registerCreator("ui:ui-param-controller", &CUIParamController::create,
                              &CUIParamController::initHandlerTable);
        test::registerCreator("test:failing-ui-param-controller", &CFailingController::create,
                              &CUIParamController::initHandlerTable);
        test::registerCreator("ui:multichange-display", &CMultiChangeDisplay::create,
                              &CMultiChangeDisplay::initHandlerTable);
        test::registerCreator("test:failing-multichange-display", &CFailingMultiChange::create,
                              &CMultiChangeDisplay::initHandlerTable);
        // The item has no class of its own: its tag is registered with the creator and the table
        // of CView. The last test depends on this line.
        test::registerCreator("ui:multichange-display-item", &CView::create, &CView::initHandlerTable);
    });
}

class SpectrumControllerConstructionTest : public ::testing::Test {
protected:
    void SetUp() override { registerSpectrumCreators(); }
    // Belongs to the fixture object, which GoogleTest creates anew for each test, so nothing made
    // under this root is carried into the next test.
    CConstructionRoot root;
};

// Tells whether a slot record still holds its defaults in the thirteen fields compared here. A
// field added to Slot is not covered until it is added to this condition, and a false result does
// not say which field differed.
bool isNewSlot(const CSpectrumContainer::Slot& s) {
    // Two defaults are not zero or empty: a new slot is visible, and its exportSlot is -1 while
    // builtForSlot is 0. Since those two numbers differ, a new slot does not look as if it had
    // already been built for what it shows.
    return s.colorIndex == 0 && s.gainShift == 0.0 && s.groupSelector.isEmpty() && !s.isActive && !s.isFilled &&
           !s.isImported && !s.isStatic && s.isVisible && s.primary == nullptr && s.secondary == nullptr &&
           s.builtForSlot == 0 && s.exportSlot == -1 && s.secondaryVizName.isEmpty();
}

// ---- spectrum ----

TEST_F(SpectrumControllerConstructionTest, SpectrumStartsWithoutCurvesParamsOrLinks) {
    CFailingSpectrum* s = root.make<CFailingSpectrum>("test:failing-spectrum");
    ASSERT_NE(s, nullptr);
    // Both curves must start at 255, so the line and the fill are checked separately; a default
    // set for one of them alone would fail.
    EXPECT_EQ(s->mLineCurve.rampEntry, 255) << "the ramp's last entry";
    EXPECT_EQ(s->mFillCurve.rampEntry, 255);
    EXPECT_EQ(s->mLineCurve.pointCount, 0);
    EXPECT_EQ(s->mFillCurve.points, nullptr);
    EXPECT_EQ(s->mCurve, nullptr) << "made by init";
    EXPECT_EQ(s->mCurvesInUse, 0);
    EXPECT_TRUE(s->mChannelText.isEmpty());
    EXPECT_TRUE(s->mSpectrumName.isEmpty());
    EXPECT_TRUE(s->mVizName.isEmpty());
    // The eleven links point to different types, and a braced list in a range-for needs a single
    // element type, hence the casts to const void*. The loop checks plain pointers; the link
    // objects follow below with isUnbound.
    for (const void* p :
         {static_cast<const void*>(s->mFillOpacity), static_cast<const void*>(s->mCurveColor),
          static_cast<const void*>(s->mSecondaryOpacity), static_cast<const void*>(s->mFilledDisplayParam),
          static_cast<const void*>(s->mStaticFilledDisplayParam), static_cast<const void*>(s->mSlopeParam),
          static_cast<const void*>(s->mSmoothingParam), static_cast<const void*>(s->mOffsetParam),
          static_cast<const void*>(s->mAlignZeroDbParam), static_cast<const void*>(s->mAntialiasParam),
          static_cast<const void*>(s->mUpdateTimer)})
        EXPECT_EQ(p, nullptr);
    // These nine links are objects with a bound state, so comparing them with nullptr would not
    // fit. After construction none of them may have found its target.
    EXPECT_TRUE(test::isUnbound(s->mChannelList));
    EXPECT_TRUE(test::isUnbound(s->mChannelNames));
    EXPECT_TRUE(test::isUnbound(s->mGroupName));
    EXPECT_TRUE(test::isUnbound(s->mColorSwatch));
    EXPECT_TRUE(test::isUnbound(s->mMinMax));
    EXPECT_TRUE(test::isUnbound(s->mFreqMinMax));
    EXPECT_TRUE(test::isUnbound(s->mGroupSelector));
    EXPECT_TRUE(test::isUnbound(s->mFreezeButton));
    EXPECT_TRUE(test::isUnbound(s->mVizExchange));
}

// ---- spectrum container ----

TEST_F(SpectrumControllerConstructionTest, ContainerSlotsStartNeverApplied) {
    CFailingContainer* c = root.make<CFailingContainer>("test:failing-spectrum-container");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(isNewSlot(c->mExtraSlot)) << "visible, no view, built for slot 0 but showing -1";
    EXPECT_TRUE(isNewSlot(c->mGroupedExtraSlot));
    // Applies the same condition to a slot made outside any container. If this fails too, the
    // defaults of Slot have changed; if only the two checks above fail, the container's
    // constructor altered its members.
    EXPECT_TRUE(isNewSlot(CSpectrumContainer::Slot{}));
    EXPECT_EQ(c->mImportSlotCount, 0);
    EXPECT_EQ(c->mImportSlots.count, 0);
    EXPECT_EQ(c->mStaticSpectra.count, 0);
    EXPECT_FALSE(c->mUseUnderlay);
    // The eight parameter links are checked as plain pointers, cast to one common type so that
    // they fit into a single list.
    for (const void* p :
         {static_cast<const void*>(c->mImportColorParam), static_cast<const void*>(c->mImportSlotsParam),
          static_cast<const void*>(c->mStaticColorParam), static_cast<const void*>(c->mStaticDataParam),
          static_cast<const void*>(c->mStaticEnableParam), static_cast<const void*>(c->mStaticNameParam),
          static_cast<const void*>(c->mStaticShiftParam), static_cast<const void*>(c->mUnderlayGroupParam)})
        EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(test::isUnbound(c->mColorSwatch));
    EXPECT_TRUE(test::isUnbound(c->mImportList));
    EXPECT_TRUE(test::isUnbound(c->mStaticList));
    EXPECT_TRUE(test::isUnbound(c->mVizExchange));
    // Slot records added later belong to the container.
    c->mImportSlots.append(new CSpectrumContainer::Slot);
    // The second list gets a Slot of its own. Both lists own what they hold, so putting one record
    // into both would free it twice when the container is destroyed.
    c->mStaticSpectra.append(new CSpectrumContainer::Slot);
}

// ---- parameter controller ----

TEST_F(SpectrumControllerConstructionTest, ControllerStartsIdleWithSensitivityOneAndUnboundLinks) {
    CFailingController* c = root.make<CFailingController>("test:failing-ui-param-controller");
    ASSERT_NE(c, nullptr);
    // This is the one number here that does not start at zero: as a factor, 0.0 would cancel a
    // drag until the attribute is read.
    EXPECT_EQ(c->mSensitivity, 1.0) << "drags at full sensitivity until \"sensitivity\" is read";
    EXPECT_EQ(c->mScaleCenter, 0.0);
    EXPECT_EQ(c->mGestureMode, 0);
    EXPECT_EQ(c->mFirstElement, 0);
    EXPECT_EQ(c->mPendingValues.count(), 0);
    EXPECT_EQ(c->mStartValues.count, 0);
    EXPECT_EQ(c->mActiveGroups.count, 0);
    EXPECT_FALSE(c->mDrag.isDragging);
    // An undo group without an open step reports -1, not 0, and its parameter count below is 0.
    // Together they show that construction opens no undo step.
    EXPECT_EQ(c->mUndoGroup.getOpenUndoId(), -1);
    EXPECT_EQ(c->mUndoGroup.getParamCount(), 0);
    // Copies the seven flags and the result of isMultiChange() into one list, so a controller that
    // starts in the middle of a gesture or with an option switched on fails here.
    for (bool flag : {c->mAxisZero, c->mParamMinMaxEnabled, c->mFirstElementReset, c->mVertical, c->mGestureRunning,
                      c->mRelativeGesture, c->mTwoComponents, c->isMultiChange()})
        EXPECT_FALSE(flag);
    // mMasterInUse is a plain pointer and is checked here, while mMasterController is a link
    // object and is checked below with isUnbound. A new controller must have neither.
    for (const void* p : {static_cast<const void*>(c->mControlSurface), static_cast<const void*>(c->mMasterInUse),
                          static_cast<const void*>(c->mUIParam), static_cast<const void*>(c->mCountParam),
                          static_cast<const void*>(c->mUpdateTimer), static_cast<const void*>(c->mScaleReadout)})
        EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(test::isUnbound(c->mMasterController));
    EXPECT_TRUE(test::isUnbound(c->mGlobalSettings));
    EXPECT_TRUE(test::isUnbound(c->mInterfaceClient));
    // With its link still unbound, the lookup must answer null. This is an ordinary result and not
    // an error, so code that calls it has to handle null.
    EXPECT_EQ(c->findMasterController(), nullptr);
}

// ---- multi-change display and its items ----

TEST_F(SpectrumControllerConstructionTest, MultiChangeDisplayStartsHiddenWithUnboundLinks) {
    // The display is made alone, without an owner or a controller, so the values below come from
    // its constructors and not from a document or a link.
    CFailingMultiChange* d = root.make<CFailingMultiChange>("test:failing-multichange-display");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mElement, 0);
    EXPECT_EQ(d->mShown, 0);
    EXPECT_EQ(d->mOffsetY, 0.0);
    EXPECT_TRUE(test::isUnbound(d->mOwner));
    EXPECT_TRUE(test::isUnbound(d->mController));
}

// "offset-y" comes again with the multi-change display's own adapter.
TEST_F(SpectrumControllerConstructionTest, TablesFollowTheirBasesAndAdaptersAddOneLine) {
    // The bases differ: the container and the controller extend the view's table, the multi-change
    // display that of the frame. A wrong initialiser here would compare the class with the wrong
    // set of inherited entries. The spectrum has its own test, because its "freeze" cannot run on
    // a fresh object.
    const test::CTableCase cases[] = {
        {"ui:spectrum-container", "test:failing-spectrum-container", &CView::initHandlerTable, &kContainerHandlers,
         "Sources/UI/Controls/CSpectrumContainer"},
        {"ui:multichange-display", "test:failing-multichange-display", &CFrame::initHandlerTable,
         &kMultiChangeHandlers, "Sources/UI/Controls/CMultiChangeDisplay"},
        {"ui:ui-param-controller", "test:failing-ui-param-controller", &CView::initHandlerTable, &kControllerHandlers,
         "Sources/UI/Controls/CUIParamController"},
    };
    // All three cases share one root, so the objects of an earlier case may still exist when the
    // next pair is made.
    for (const test::CTableCase& c : cases) test::expectHandlerTable(root, c);
}

// A view's "freeze" looks its source up, and a fresh view has none to find.
TEST_F(SpectrumControllerConstructionTest, SpectrumTableFollowsTheViewsAndFreezeNeedsASource) {
    const char* source = "Sources/UI/Controls/CSpectrum";
    CObject* made = root.make<CObject>("ui:spectrum");
    ASSERT_NE(made, nullptr);
    // Checks the real class's table first: the entries of CView, then the spectrum's own list. The
    // calls below look handlers up by these names, so a wrong table shows here before they run.
    test::expectBaseThenOwn(made->getHandlerTable(), &CView::initHandlerTable, kSpectrumHandlers);
    // Gathers twelve of the thirteen entries, leaving out "freeze", which returns an error on an
    // unprepared spectrum. The names are compared as std::string, thus by their characters.
    CHandlerCases quiet;
    for (const test::CHandlerCase& c : kSpectrumHandlers)
        if (std::string(c.name) != "freeze") quiet.push_back(c);
    // No recorder is passed for the real object, since its handlers do not note their calls. The
    // failing object below is the one that proves which handler was reached.
    test::runAdapters(made, quiet, source);
    CAttrMap args;
    // Sends "freeze" by name through runEvent, as a caller would, and takes the text out of the
    // returned error. The message is printed if the expected words are missing.
    const std::string message = test::takeMessage(made->runEvent("freeze", args));
    EXPECT_NE(message.find("Unable to find object ''"), std::string::npos) << message;

    CObject* failing = root.make<CObject>("test:failing-spectrum");
    // Crosses from CObject to the unrelated recorder base, which works at run time because the
    // object has both. The assertion stops the test before a null recorder is used.
    auto* calls = dynamic_cast<test::CHandlerCalls*>(failing);
    ASSERT_NE(calls, nullptr);
    // Here the full list can run, "freeze" included, because the overrides fail at once without
    // looking up a source or another object.
    test::runAdapters(failing, kSpectrumHandlers, source, calls);
    // Expects thirteen names in the order of the list. Two adapters swapped in the table would
    // still give thirteen calls, but the names would be in the wrong places.
    EXPECT_EQ(calls->names, test::namesOf(kSpectrumHandlers));
}

TEST_F(SpectrumControllerConstructionTest, MultiChangeDisplayItemIsAPlainViewWithTheViewsTable) {
    CView* item = root.make<CView>("ui:multichange-display-item");
    ASSERT_NE(item, nullptr);
    // Dereferencing the pointer makes typeid report the type of the object itself. A subclass of
    // CView would pass the make() above but fail here, so this pins the exact class.
    EXPECT_EQ(typeid(*item), typeid(CView));
    // The empty list of own entries means the table must consist of the view's entries alone; a
    // handler added for the item would fail this check.
    test::expectBaseThenOwn(item->getHandlerTable(), &CView::initHandlerTable, {});
}

}  // namespace
}  // namespace qor
