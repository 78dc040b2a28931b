#include "UI/CDynListAudioExportSlots.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CApplication.h"
#include "Core/CObjectTestSupport.h"
#include "UI/CColorSwatch.h"
#include "UI/CUIParam.h"
#include "UI/CVizExchange.h"
#include "UI/PresetTestSupport.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

using Texts = std::vector<std::string>;

// "span": 0..3; "signed": -1..1.
const char* const kExportSlotParams = R"(
  <audio:param name="span" visual-name="Span" element-size="1" converter="cvt.real" min-values="0" max-values="3"
               def-values="0" is-storable="1"/>
  <audio:param-alloc name="a3" param-name="span" index="3" use-all-groups="true"/>
  <audio:param name="signed" visual-name="Signed" element-size="1" converter="cvt.real" min-values="-1"
               max-values="1" def-values="0" is-storable="1"/>
  <audio:param-alloc name="a4" param-name="signed" index="4" use-all-groups="true"/>)";

class CDynListAudioExportSlotsTest : public test::CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        test::registerCreator("test:export-slots", &CDynListAudioExportSlots::create,
                              &CDynListAudioExportSlots::initHandlerTable);
        test::registerCreator("ui:viz-exchange", &CVizExchange::create, &CVizExchange::initHandlerTable);
        test::registerCreator("ui:color-swatch", &CColorSwatch::create, &CObject::initHandlerTable);
        test::registerCreator("content", &CApplication::createPlainObject);
    }

    // The list over parameter `param` (empty: no ui-param), with `names` as
    // the exchange's slot names.
    void openList(const char* param, const std::string& attrs, const std::vector<const char*>& names) {
        const std::string uiParam = param[0] ? std::string("<ui:param-bridge name=\"b\" interface-client=\"client\" "
                                                           "param=\"plugin.modMain.") + param + "\"/>"
                                             : "";
        open("<content name=\"ui\"><ui:viz-exchange name=\"viz-exchange\" interface-client=\"client\"/>"
             "<ui:color-swatch name=\"swatch\"><content name=\"c\" is-color=\"true\" index=\"2\" color=\"knob.red\"/>"
             "</ui:color-swatch></content>" +
                 uiParam + "<test:export-slots name=\"slots\" color-swatch=\"ui.swatch\" " + attrs + ">" +
                 (param[0] ? "<ui:ui-param name=\"ui-param-export-slot\" bridge=\"b\"/>" : "") +
                 "</test:export-slots>",
             kExportSlotParams);
        list = dynamic_cast<CDynListAudioExportSlots*>(object("slots"));
        auto* exchange = dynamic_cast<CVizExchange*>(object("ui.viz-exchange"));
        if (!list || !exchange) return;
        exchange->exportSlotNames.destroy();
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(names.size()); ++i)
            exchange->exportSlotNames.findOrInsert(i)->value = names[static_cast<std::size_t>(i)];
        ASSERT_EQ(exchange->emitEvent("export-slot-names-changed", false), nullptr);
    }

    std::string describe(bool compact) {
        list->compactTexts = compact;
        CStringList texts;
        list->getItemTexts(0, texts);
        std::string out;
        for (std::int32_t i = 0; i < texts.count(); ++i) {
            if (i > 0) out += " | ";
            out += test::str(*texts[i]) + " =" + std::to_string(list->getItemValue(0, i));
            if (list->isItemUnavailable(0, i)) out += " n/a";
        }
        return out;
    }

    CDynListAudioExportSlots* list = nullptr;
};

TEST_F(CDynListAudioExportSlotsTest, SlotsFollowTheRangeAndTheExchangesNames) {
    struct Case {
        const char* param;
        const char* attrs;
        bool compact;
        std::vector<const char*> names;
        const char* items;
    };
    const Case cases[] = {
        {"span", "", false, {"A`opt1=2"}, "--- =0 | A [IMG=is.button#Color:knob.red] =1 n/a | 2 =2 | 3 =3"},
        {"span", "is-import=\"1\"", false, {"A`opt1=2"}, "--- =0 | A [IMG=is.button#Color:knob.red] =1"},
        {"span", "", true, {"A`opt1=2"}, "--- =0 | 1 =1 | 2 =2 | 3 =3"},
        {"signed", "", false, {}, "-1 =-1 | --- =0 | 1 =1"},
        {"span", "", false, {"[x]`opt1=9"}, "--- =0 | [[]x] [IMG=is.button#Color:] =1 n/a | 2 =2 | 3 =3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.param) + " " + c.attrs);
        openList(c.param, c.attrs, c.names);
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isReady);
        EXPECT_EQ(describe(c.compact), c.items);
        editor->release();
        editor = nullptr;
        core.reset();
    }
}

TEST_F(CDynListAudioExportSlotsTest, ARequiredParameterMustBeAttached) {
    test::registerCreator("test:export-slots", &CDynListAudioExportSlots::create,
                          &CDynListAudioExportSlots::initHandlerTable);
    makeReadyCore(test::productDocument());
    CObject* root = new CObject;
    root->attachEventRouter(nullptr);
    CError* error = test::loadDocument(root, "<document><content name=\"ui\"/>"
                                             "<test:export-slots name=\"slots\" color-swatch=\"ui\"/></document>");
    EXPECT_NE(test::takeMessage(error).find("Required UI parameter 'ui-param-export-slot' is not attached."),
              std::string::npos);
    root->release();
}

TEST_F(CDynListAudioExportSlotsTest, ReadinessFollowsTheCountedParameter) {
    openList("span", "", {"A"});
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(describe(false).empty());
    ASSERT_EQ(object("slots.ui-param-export-slot")->setAttribute("bridge", "", true), nullptr);
    EXPECT_FALSE(list->isReady);
    EXPECT_EQ(describe(false), "") << "a list that is not ready gives no items";

    CDynListAudio::ParamEntry& extra = list->params.findOrInsert(7)->value;
    extra.name = "other";
    ASSERT_EQ(object("slots.ui-param-export-slot")->setAttribute("bridge", "b", true), nullptr);
    EXPECT_TRUE(list->isReady) << "an entry that does not count leaves readiness alone";
}

TEST(CDynListAudio, SlotNamesSplitIntoATitleAndOptions) {
    CVizExchange exchange;
    struct Case {
        const char* name;
        const char* title;
        std::int32_t opt1;
        std::int32_t opt2;
    };
    const Case cases[] = {
        {"Plain", "Plain", -1, -1},
        {"Bus`opt1=3", "Bus", 3, -1},
        {"`opt2=4", "`opt2=4", -1, -1},  // one piece left: no options
        {"T`opt2=5`opt1=x`opt2=6`junk", "T", -1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exchange.exportSlotNames.findOrInsert(4)->value = c.name;
        CString title;
        std::int32_t opt1 = 99;
        std::int32_t opt2 = 99;
        CDynListAudio::getItem(&exchange, 4, title, &opt1, &opt2);
        EXPECT_EQ(test::str(title), c.title);
        EXPECT_EQ(opt1, c.opt1);
        EXPECT_EQ(opt2, c.opt2);
        CDynListAudio::getItem(&exchange, 4, title, nullptr, nullptr);
        EXPECT_EQ(test::str(title), c.title);
    }
    CString title("stale");
    CDynListAudio::getItem(&exchange, 9, title, nullptr, nullptr);
    EXPECT_EQ(test::str(title), "") << "a slot without a name";
}

}  // namespace
}  // namespace qor
