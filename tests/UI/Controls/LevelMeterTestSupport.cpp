/*
 * Builds a level meter with a listener inside it and feeds it readings by hand. After SetUp() has
 * registered the tags, make() opens the document and stores `meter` and `listener`; feed() uses
 * the latter unchecked, so make() must have succeeded first.
 */
#include "UI/Controls/LevelMeterTestSupport.h"

#include <gtest/gtest.h>

#include "Audio/CAudioVizData.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CApplication.h"
#include "Core/CStringList.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CValueList.h"
#include "UI/CVizExchange.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CLevelMeterBase.h"
#include "UI/Controls/CRuler.h"

namespace qor::test {

// The timer template stands ahead of the exchange that names it in timer-tag.
const char* const kVizExchangeXml = R"(<qor:template name="frame-timer" base="core:timer"/>
    <content name="ui"><ui:window-shared-data name="window-shared-data"/><test:palette name="palette"/>
    <ui:viz-exchange name="viz-exchange" interface-client="client" timer-tag="frame-timer" fps="30"/></content>)";

void CLevelMeterFixture::SetUp() {
    CUIParamFixture::SetUp();
    registerCreator("ui:viz-exchange", &CVizExchange::create, &CVizExchange::initHandlerTable);
    registerCreator("ui:level-meter-listener", &CLevelMeterListener::create, &CLevelMeterListener::initHandlerTable);
    registerCreator("ui:level-meter-base", &CLevelMeterBase::create, &CLevelMeterBase::initHandlerTable);
    registerCreator("ui:level-meter", &CLevelMeter::create, &CLevelMeter::initHandlerTable);
    registerCreator("ui:ruler", &CRuler::create, &CRuler::initHandlerTable);
    registerCreator("content", &CApplication::createPlainObject);
}

void CLevelMeterFixture::make(const char* tag, const std::string& attrs, const std::string& inner,
                              const std::string& before, const std::string& listenerInner) {
    std::string defaults;
    for (const std::string attr : {"combo-mode=\"sum\"", "combo-mode-peak=\"max\"", "out-format=\"%.1f\""}) {
        // The search text includes the equals sign, so "combo-mode=" is not found inside
        // "combo-mode-peak=". With attrs holding just combo-mode-peak="sum", the default
        // combo-mode="sum" is still added and the default peak mode is left out. Without this
        // check an attribute could appear twice in the tag.
        if (attrs.find(attr.substr(0, attr.find('=') + 1)) == std::string::npos) defaults += attr + " ";
    }
    ASSERT_NO_FATAL_FAILURE(open(std::string(kVizExchangeXml) + before + "<test:view name=\"win\" is-root-view=\"true\"><" + tag +
                                 " name=\"m\" " + defaults + attrs +
                                 "><ui:level-meter-listener name=\"l\" viz-name=\"meters\">" + listenerInner +
                                 "</ui:level-meter-listener>" + inner + "</" + tag + "></test:view>"));
    // The cast is to the base class, so `tag` may name any meter derived from it; another kind of
    // object fails the assertion below.
    meter = dynamic_cast<CLevelMeterBase*>(object("win.m"));
    listener = dynamic_cast<CLevelMeterListener*>(object("win.m.l"));
    ASSERT_NE(meter, nullptr);
    ASSERT_NE(listener, nullptr);
}

// Calls the listener directly, without the exchange or its timer. The time is 1.0 in every record,
// so repeated feeds do not advance the clock they carry.
void CLevelMeterFixture::feed(std::int32_t channel, double level, double peak, std::int32_t band,
                              std::int32_t group) {
    CAudioVizDataMeter record;
    record.channel = channel;
    record.element = band;
    record.group = group;
    record.time = 1.0;
    record.level = level;
    record.peak = peak;
    // This name matches the viz-name that make() gives the listener.
    listener->onVizRecord("meters", record);
}

void CLevelMeterFixture::setItems(const char* path, const Texts& texts) {
    auto* list = dynamic_cast<CValueList*>(object(path));
    ASSERT_NE(list, nullptr) << path;
    CStringList items;
    for (const std::string& text : texts) items.appendCString(text.c_str());
    CError* error = list->setItems(items);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
}

// A path that leads to no value list gives an empty result, just as a list without items does.
Texts CLevelMeterFixture::itemsOf(const char* path) {
    Texts out;
    if (auto* list = dynamic_cast<CValueList*>(object(path)))
        for (const CString* text : list->texts) out.push_back(str(*text));
    return out;
}

}  // namespace qor::test
