// What creating the readouts and the simple slider by tag produces:
// defaults, links, handler tables and the adapters' error lines.
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UI/CView.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CTextView.h"
#include "UI/Controls/ConstructionTestSupport.h"

namespace qor {
namespace {

using test::CConstructionRoot;
using test::CHandlerCases;
using test::CHandlerKind;

using test::kAttr;
using test::kEvent;
using test::kArgs;

// Creates the readout, the editable readout and the simple slider through registered tags and
// checks the state and the handler tables they come with. The fixture registers six tags before a
// test body runs: a "ui:" tag makes the real class, a "test:" tag a subclass that opens inherited
// fields and lets its handlers fail. The default-value tests read those fields from the subclass.
// The table tests run the name lists below against both variants, so a list, the overrides of its
// subclass and the class's own table have to agree.
const CHandlerCases kReadOutHandlers = {{"element", kAttr}};

// The kind has to match the handler's signature: kAttr for one taking a CAttrValue, kArgs for one
// taking a CAttrMap, kEvent for one without arguments. Order counts as well, because the last test
// compares the recorded calls with this list entry by entry.
const CHandlerCases kReadOutAltHandlers = {
    {"element", kAttr},          {"font-name", kAttr},  {"text-alignment", kAttr}, {"text-alignment-v", kAttr},
    {"text-color", kAttr},       {"title", kAttr},      {"cursor-timer", kEvent},  {"copy", kEvent},
    {"paste", kEvent},           {"virtual-keyboard-press", kArgs},
};

const CHandlerCases kSliderHandlers = {{"ui-style-shadow-hidden", kAttr}};

// ---- test subclasses: every handler operation records itself and fails ----

class CFailingReadOut : public CReadOut, public test::CHandlerCalls {
public:
    static CObject* create() { return new CFailingReadOut; }
    CError* attrElement(CAttrValue&) override { return fail("element"); }

    using CReadOut::mController;
    using CReadOut::mDefinitionParam;
    using CReadOut::mDragDisabled;
    using CReadOut::mElement;
    using CReadOut::mSharedAttribute;
    using CReadOut::mUIParam;
    using CReadOut::mValueText;
};

// Ten overrides stand against the ten entries of kReadOutAltHandlers, so running that list on this
// class reaches no real handler. The string given to fail() must be spelled as in the list, or the
// comparison of names breaks. The using lines make inherited members public so that the tests can
// read them.
class CFailingReadOutAlt : public CReadOutAlt, public test::CHandlerCalls {
public:
    // The subclass needs a creator of its own: the inherited one is registered for the real class
    // under "ui:readout-alt".
    static CObject* create() { return new CFailingReadOutAlt; }
    CError* attrElement(CAttrValue&) override { return fail("element"); }
    CError* attrFontName(CAttrValue&) override { return fail("font-name"); }
    CError* attrTextAlignment(CAttrValue&) override { return fail("text-alignment"); }
    CError* attrTextAlignmentV(CAttrValue&) override { return fail("text-alignment-v"); }
    CError* attrTextColor(CAttrValue&) override { return fail("text-color"); }
    CError* attrTitle(CAttrValue&) override { return fail("title"); }
    CError* onCopy() override { return fail("copy"); }
    CError* onCursorTimer() override { return fail("cursor-timer"); }
    CError* onPaste() override { return fail("paste"); }
    CError* onVirtualKeyboardPress(CAttrMap&) override { return fail("virtual-keyboard-press"); }

    using CReadOutAlt::mAcceptedChars;
    using CReadOutAlt::mAlignH;
    using CReadOutAlt::mAlignV;
    using CReadOutAlt::mCaret;
    using CReadOutAlt::mCaretMoved;
    using CReadOutAlt::mCaretStops;
    using CReadOutAlt::mCaretVisible;
    using CReadOutAlt::mEditedText;
    using CReadOutAlt::mElement;
    using CReadOutAlt::mGlobalSettings;
    using CReadOutAlt::mMaxParagraphLength;
    using CReadOutAlt::mParagraphs;
    using CReadOutAlt::mSavedParagraphs;
    using CReadOutAlt::mSelectAllOnFocus;
    using CReadOutAlt::mSelectionEnd;
    using CReadOutAlt::mSelectionStart;
    using CReadOutAlt::mSharedAttribute;
    using CReadOutAlt::mTextBeforeEdit;
    using CReadOutAlt::mUIParam;
    using CReadOutAlt::mVirtualKeyboardAllowed;
    using CReadOutAlt::mWordBreakChars;
};

class CFailingSlider : public CSimpleSlider, public test::CHandlerCalls {
public:
    static CObject* create() { return new CFailingSlider; }
    CError* attrUiStyleShadowHidden(CAttrValue&) override { return fail("ui-style-shadow-hidden"); }

    using CSimpleSlider::mController;
    using CSimpleSlider::mDragOffsetX;
    using CSimpleSlider::mDragOffsetY;
    using CSimpleSlider::mGlobalSettings;
    using CSimpleSlider::mHighlighted;
    using CSimpleSlider::mMultiChangeDisplay;
    using CSimpleSlider::mShadowHidden;
    using CSimpleSlider::mValue;
    using CSimpleSlider::mVertical;
};

void registerReadoutCreators() {
    // SetUp calls this function before each test, while the flag is static, so the tags are
    // registered once per process however many tests run.
    static std::once_flag once;
    std::call_once(once, [] {
        test::registerCreator("ui:readout", &CReadOut::create, &CReadOut::initHandlerTable);
        // The subclass is paired with the handler table of CReadOut itself. That way the adapters
        // being run are the real ones, and their virtual calls land in the failing overrides.
        test::registerCreator("test:failing-readout", &CFailingReadOut::create, &CReadOut::initHandlerTable);
        test::registerCreator("ui:readout-alt", &CReadOutAlt::create, &CReadOutAlt::initHandlerTable);
        test::registerCreator("test:failing-readout-alt", &CFailingReadOutAlt::create, &CReadOutAlt::initHandlerTable);
        test::registerCreator("ui:simple-slider", &CSimpleSlider::create, &CSimpleSlider::initHandlerTable);
        test::registerCreator("test:failing-simple-slider", &CFailingSlider::create,
                              &CSimpleSlider::initHandlerTable);
    });
}

class ReadoutSliderConstructionTest : public ::testing::Test {
protected:
    void SetUp() override { registerReadoutCreators(); }
    // GoogleTest builds a new fixture object for each test, so each test starts with a fresh root.
    // The tests do not delete what make() returns.
    CConstructionRoot root;
};

// ---- readout ----

TEST_F(ReadoutSliderConstructionTest, ReadOutStartsOnElementZeroWithoutParamsOrController) {
    // The failing variant is used although no handler runs here, because its using lines are what
    // makes the inherited fields readable.
    CFailingReadOut* r = root.make<CFailingReadOut>("test:failing-readout");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->mValueText.isEmpty());
    EXPECT_EQ(r->mElement, 0) << "-1 only once initialised";
    EXPECT_FALSE(r->mSharedAttribute);
    EXPECT_FALSE(r->mDragDisabled);
    EXPECT_EQ(r->mUIParam, nullptr);
    EXPECT_EQ(r->mDefinitionParam, nullptr);
    EXPECT_EQ(r->mController, nullptr);
    EXPECT_FALSE(r->isRegistrationMode()) << "the update-handler base keeps its own defaults";
    EXPECT_EQ(r->getEditedParagraph(), -1) << "the text view's defaults come first";
}

// ---- editable readout ----

TEST_F(ReadoutSliderConstructionTest, ReadOutAltHasNoCaretSelectionOrLimitUntilFocused) {
    CFailingReadOutAlt* r = root.make<CFailingReadOutAlt>("test:failing-readout-alt");
    ASSERT_NE(r, nullptr);
    // Caret, selection ends and paragraph limit use -1 for "none", as the test's name says; a
    // field left at 0 would fail here.
    EXPECT_EQ(r->mCaret, -1);
    EXPECT_EQ(r->mSelectionStart, -1);
    EXPECT_EQ(r->mSelectionEnd, -1);
    EXPECT_EQ(r->mMaxParagraphLength, -1);
    EXPECT_TRUE(r->mCaretVisible);
    EXPECT_FALSE(r->mCaretMoved);
    EXPECT_EQ(r->mAlignH, -1);
    EXPECT_EQ(r->mAlignV, -1);
    EXPECT_EQ(r->mElement, 0);
    EXPECT_EQ(r->mCaretStops.count, 0);
    EXPECT_EQ(r->mParagraphs.items.count, 0);
    // An empty list goes together with mark -1. The paragraph test below expects clear() to bring
    // back this same pair.
    EXPECT_EQ(r->mParagraphs.mark, -1);
    EXPECT_EQ(r->mSavedParagraphs.items.count, 0);
    EXPECT_EQ(r->mSavedParagraphs.mark, -1);
    EXPECT_EQ(r->mAcceptedChars.count(), 0) << "empty accepts every character";
    EXPECT_TRUE(r->mEditedText.isEmpty());
    EXPECT_TRUE(r->mTextBeforeEdit.isEmpty());
    EXPECT_TRUE(r->mWordBreakChars.isEmpty());
    EXPECT_FALSE(r->mSelectAllOnFocus);
    EXPECT_FALSE(r->mVirtualKeyboardAllowed);
    EXPECT_FALSE(r->mSharedAttribute);
    EXPECT_EQ(r->mUIParam, nullptr);
    // A link object has no plain pointer to compare with nullptr as mUIParam has, so a helper
    // tells whether it is still unbound.
    EXPECT_TRUE(test::isUnbound(r->mGlobalSettings));
}

// Appending hands a record over to the list, so the test deletes none of them: clear() disposes of
// the first three, the view's destruction of the last one.
TEST_F(ReadoutSliderConstructionTest, ReadOutAltParagraphListsFreeTheirRecords) {
    CFailingReadOutAlt* r = root.make<CFailingReadOutAlt>("test:failing-readout-alt");
    ASSERT_NE(r, nullptr);
    for (std::int32_t i = 0; i < 3; ++i) {
        auto* p = new CReadOutAlt::Paragraph;
        p->number = i;
        p->text = "paragraph";
        r->mParagraphs.items.append(p);
    }
    // Moves the mark off its default, so that the later check for -1 proves a reset by clear().
    // Without this line it would hold even if clear() left the mark alone.
    r->mParagraphs.mark = 1;
    r->mParagraphs.clear();
    EXPECT_EQ(r->mParagraphs.items.count, 0);
    EXPECT_EQ(r->mParagraphs.mark, -1);
    r->mSavedParagraphs.items.append(new CReadOutAlt::Paragraph);  // the destructor frees it
}

// ---- simple slider ----

TEST_F(ReadoutSliderConstructionTest, SliderStartsAtZeroWithUnboundLinks) {
    CFailingSlider* s = root.make<CFailingSlider>("test:failing-simple-slider");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mValue, 0.0);
    EXPECT_EQ(s->mController, nullptr);
    EXPECT_FALSE(s->mVertical);
    EXPECT_FALSE(s->mShadowHidden);
    EXPECT_FALSE(s->mHighlighted);
    EXPECT_EQ(s->mDragOffsetX, 0.0);
    EXPECT_EQ(s->mDragOffsetY, 0.0);
    EXPECT_TRUE(test::isUnbound(s->mGlobalSettings));
    EXPECT_TRUE(test::isUnbound(s->mMultiChangeDisplay));
}

// The editable readout is absent from these cases because its "font-name" fails on an empty value;
// it has its own test below. The two classes here also differ in base: the readout extends the
// text view's table, the slider the plain view's.
TEST_F(ReadoutSliderConstructionTest, TablesFollowTheirBasesAndAdaptersAddOneLine) {
    // A case holds the real tag, the failing tag, the initialiser of the base table, the class's
    // own entries and the source name passed on for the adapters' error lines.
    const test::CTableCase cases[] = {
        {"ui:readout", "test:failing-readout", &CTextView::initHandlerTable, &kReadOutHandlers,
         "Sources/UI/Controls/CReadOut"},
        {"ui:simple-slider", "test:failing-simple-slider", &CView::initHandlerTable, &kSliderHandlers,
         "Sources/UI/Controls/CSimpleSlider"},
    };
    for (const test::CTableCase& c : cases) test::expectHandlerTable(root, c);
}

TEST_F(ReadoutSliderConstructionTest, ReadOutAltTableFollowsTheViewAndAnEmptyFontNameFails) {
    const char* source = "Sources/UI/Controls/CReadOutAlt";
    CObject* made = root.make<CObject>("ui:readout-alt");
    ASSERT_NE(made, nullptr);
    test::expectBaseThenOwn(made->getHandlerTable(), &CView::initHandlerTable, kReadOutAltHandlers);
    // Collects the entries that can run on a real object with nothing set up: nine of the ten,
    // without "font-name". Wrapping the name in std::string makes the comparison one of
    // characters.
    CHandlerCases quiet;
    for (const test::CHandlerCase& c : kReadOutAltHandlers) {
        if (std::string(c.name) != "font-name") quiet.push_back(c);
    }
    test::runAdapters(made, quiet, source);
    CAttrValue empty;
    // Fetches the adapter from the table and calls it directly with an empty value, since the loop
    // above left it out. The real class must refuse the value with an error naming the attribute.
    CError* error = made->getHandlerTable()->findAttrHandler("font-name")(made, empty);
    EXPECT_NE(test::takeMessage(error).find("Attribute 'font-name' is empty"), std::string::npos);

    CObject* failing = root.make<CObject>("test:failing-readout-alt");
    // CObject and CHandlerCalls are unrelated bases that meet in the test subclass, so the step
    // from one to the other needs a dynamic_cast. It gives null if the tag made an object without
    // the recorder.
    auto* calls = dynamic_cast<test::CHandlerCalls*>(failing);
    ASSERT_NE(calls, nullptr);
    test::runAdapters(failing, kReadOutAltHandlers, source, calls);
    // Compares number, order and spelling at once: an adapter wired to the wrong handler shows up
    // as a wrong name, a skipped one as a shorter list.
    EXPECT_EQ(calls->names, test::namesOf(kReadOutAltHandlers));
}

}  // namespace
}  // namespace qor
