/*
 * Opens a root view "win" with the editor services it needs, then plays the user on one side and
 * reads the audio parameters on the other. SetUp() registers the tags, and openWin() builds the
 * document and stores `hid`, the pointer state that pointAt(), moveBy() and mouse() write to;
 * those must not run before it. Changes made by preset() and undoTo() are delivered before these
 * return, so audio() can be read straight afterwards.
 */
#include "UI/Controls/ControllerTestSupport.h"

#include <gtest/gtest.h>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamLock.h"
#include "Core/CApplication.h"
#include "Core/CStringList.h"
#include "Core/CTimerQueued.h"
#include "Other/InterfaceTestSupport.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUIParam.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CValueList.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/ViewTreeTestSupport.h"

namespace qor::test {

namespace {

// "bands" is one parameter of four elements, while "pair" is one element of two components. The
// components of "pair" have different upper limits, 0.5 and 1, so the same normalised number need
// not mean the same value in both.
const char* const kParams = R"(
  <audio:param name="bands" visual-name="Bands" element-size="1" converter="cvt.real" min-values="0" max-values="1"
               def-values="0.2,0.4,0.6,0.8" is-storable="1"/>
  <audio:param-alloc name="a3" param-name="bands" index="3" use-all-groups="true"/>
  <audio:param name="steps" visual-name="Steps" element-size="1" converter="cvt.oversampling" min-values="0"
               max-values="4" def-values="1" is-storable="1"/>
  <audio:param-alloc name="a4" param-name="steps" index="4" use-all-groups="true"/>
  <audio:param name="pair" visual-name="Pair" element-size="2" converter="cvt.real" converter2="cvt.real"
               min-values="0 0" max-values="0.5 1" def-values="0.25 0.4" is-storable="1"/>
  <audio:param-alloc name="a5" param-name="pair" index="5" use-all-groups="true"/>
  <audio:param name="count" visual-name="Count" element-size="1" converter="cvt.real" min-values="0" max-values="4"
               def-values="2" is-storable="1"/>
  <audio:param-alloc name="a6" param-name="count" index="6" use-all-groups="true"/>)";

// The update-timer-group template is based on the tag of its own name and adds the timer tag, so
// groups made from that tag run on "ctl-system-timer". The names under "ui" are part of the
// contract: openWin() and the drag window look up "ui.window-shared-data" by that path.
const char* const kServices = R"(
  <qor:template name="ctl-timer" base="ui:update-timer"/>
  <qor:template name="ctl-system-timer" base="core:timer"/>
  <qor:template name="ui:update-timer-group" base="ui:update-timer-group" timer-tag="ctl-system-timer"/>
  <qor:template name="item-tag" base="ui:multichange-display-item"/>
  <content name="ui"><ui:window-shared-data name="window-shared-data"/><test:palette name="palette"/>
    <ui:global-settings name="global-settings" drag-precision="0" mouse-wheel-precision="0"
                        shift-key-precision="0"/></content>
  <ui:param-bridge name="bands" interface-client="client" param="plugin.modMain.bands"/>
  <ui:param-bridge name="steps" interface-client="client" param="plugin.modMain.steps"/>
  <ui:param-bridge name="pair" interface-client="client" param="plugin.modMain.pair"/>
  <ui:param-bridge name="count" interface-client="client" param="plugin.modMain.count"/>
  <ui:value-list-manual name="groups"/>
  <content name="box" is-hidden="1"><content name="readout"/></content>)";

}  // namespace

void CDragTestWindow::initHandlerTable(CHandlerTable* table) {
    CTestWindow::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "wrap-around-mouse-cursor", CDragTestWindow, onWrap);
    QOR_EVENT_HANDLER_ARGS(table, "move-mouse-cursor", CDragTestWindow, onMove);
    QOR_EVENT_HANDLER(table, "update-window-origin", CDragTestWindow, onOrigin);
    QOR_EVENT_HANDLER(table, "popup-close", CDragTestWindow, onPopupClose);
}

// Counts the request and leaves the pointer where it is, so a test that wants a jump has to move
// it itself.
CError* CDragTestWindow::onWrap() {
    ++wraps;
    return nullptr;
}

CError* CDragTestWindow::onMove(CAttrMap& args) {
    auto* shared = dynamic_cast<CWindowSharedData*>(CObject::findObject("ui.window-shared-data"));
    if (!shared) return nullptr;
    // Writes both pointer fields, as pointAt() does, so they agree after the move. Without the
    // shared data the request is ignored.
    shared->hidInfo.pointer = shared->hidInfo.currentPointer = {args.getDouble("x"), args.getDouble("y")};
    return nullptr;
}

// The attribute is read on each call, so a test can change the selection midway. With "0 2",
// elements 0 and 2 are selected and 1 is not; a word that is no number becomes -1 and matches no
// real element. The parameter plays no part.
bool CTestControlSurface::isElementSelected(CUIParam*, std::int32_t element) {
    CStringList selected;
    getAttrString("selected").split(selected, ' ', true, true);
    if (selected.count() == 0) return true;
    for (const CString* s : selected)
        if (s->toInt(-1) == element) return true;
    return false;
}

void CControllerFixture::SetUp() {
    CUIParamFixture::SetUp();
    registerCreator("content", &CApplication::createPlainObject);
    registerCreator("core:timer", &CTimerQueued::create, &CTimerQueued::initHandlerTable);
    registerCreator("ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::initHandlerTable);
    registerCreator("ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::initHandlerTable);
    registerCreator("ui:update-timer-group", &CUpdateTimerGroup::create, &CUpdateTimerGroup::initHandlerTable);
    registerCreator("ui:ui-param-controller", &CUIParamController::create, &CUIParamController::initHandlerTable);
    registerCreator("ui:multichange-display", &CMultiChangeDisplay::create, &CMultiChangeDisplay::initHandlerTable);
    registerCreator("ui:multichange-display-item", &CView::create, &CView::initHandlerTable);
    registerCreator("test:drag-window", &CDragTestWindow::create, &CDragTestWindow::initHandlerTable);
    // The test surface brings no events of its own, so the plain view's handler table serves it.
    registerCreator("test:control-surface", &CTestControlSurface::create, &CView::initHandlerTable);
}

void CControllerFixture::openWin(const std::string& win, const std::string& outside, const std::string& params) {
    // `windowObject` and `rootAttrs` are read here, so a test that replaces them must do so before
    // this call. The window is placed ahead of `win` among the root view's children, and its name
    // has to fit the ".window" reference.
    ASSERT_NO_FATAL_FAILURE(open(std::string(kServices) + outside +
                                     "<test:view name=\"win\" is-root-view=\"true\" window=\".window\" width=\"400\" "
                                     "height=\"300\" " + rootAttrs + ">" +
                                     windowObject + win + "</test:view>",
                                 kParams + params));
    auto* shared = dynamic_cast<CWindowSharedData*>(object("ui.window-shared-data"));
    ASSERT_NE(shared, nullptr);
    // Points into an object of the opened document, so it is valid just as long as that object
    // lives; another openWin() sets it anew.
    hid = &shared->hidInfo;
    pointAt(100, 100);
}

// The controller refers to its ui-param by full path: knob("k", "bands", "") makes "win.k.value"
// and the controller "win.k.ctl".
std::string CControllerFixture::knob(const char* name, const char* bridge, const std::string& attrs,
                                     const std::string& more) {
    const std::string path = std::string("win.") + name;
    return "<test:ui-param-view name=\"" + std::string(name) + "\" is-keep-enabled=\"1\"><ui:ui-param name=\"value\" bridge=\"" +
           bridge + "\" group-selector=\"0\"/><ui:ui-param-controller name=\"ctl\" ui-param=\"" + path +
           ".value\" interface-client=\"client\" " + attrs + "/>" + more + "</test:ui-param-view>";
}

CUIParamController* CControllerFixture::controller(const char* path) {
    return dynamic_cast<CUIParamController*>(object(path));
}

void CControllerFixture::pointAt(double x, double y) { hid->pointer = hid->currentPointer = {x, y}; }

void CControllerFixture::moveBy(double dx, double dy) { pointAt(hid->pointer.x + dx, hid->pointer.y + dy); }

std::string CControllerFixture::mouse(CView* v, const char* event, double x, double y,
                                      const std::vector<const char*>& flags, std::int32_t button) {
    const CViewRect& box = v->getArea()->totalRect;
    // The shared pointer holds window coordinates, the event arguments the view's own. For a view
    // at (20, 10), x = 5 and y = 5 put the pointer at (25, 15) while the event still carries 5 and
    // 5. No pixel scale is applied here.
    pointAt(box.x + x, box.y + y);
    CAttrMap args;
    args.setDouble("x", x);
    args.setDouble("y", y);
    for (const char* flag : flags) args.setBool(flag, true);
    if (button) args.setInt("button", button);
    return takeMessage(v->runEvent(event, args));
}

// Gives -12345 both for an unknown parameter and for a value that cannot be read, a number outside
// the ranges of the parameters declared here.
double CControllerFixture::audio(const char* name, std::int32_t element, std::int32_t group,
                                 std::int32_t component) {
    CAudioParam* p = CWrapperFixture::param((std::string("plugin.modMain.") + name).c_str());
    if (!p) return -12345.0;
    // The lock needs a name: an unnamed temporary would be released at the end of this line,
    // before the value is read.
    CAudioParamLock lock(p);
    return p->getValues().readValue(group, element, component, -12345.0);
}

void CControllerFixture::preset(const char* path, std::int32_t element, double normalized, std::int32_t group,
                                std::int32_t component) {
    CUIParam* p = CUIParamFixture::param(path);
    ASSERT_NE(p, nullptr) << path;
    // Starts from the current values so that the other component survives: setting component 1 of
    // "pair" leaves component 0 as it was.
    CUIParamValues values = p->getNormalizedValues(element, group);
    values[component] = normalized;
    p->setNormalizedValue(element, group, values);
    tick();
    wire();
}

Lines CControllerFixture::history() {
    // Runs what is still pending first, so that the list includes it.
    tick();
    return textsOf(client->getUndoHistory());
}

void CControllerFixture::undoTo(std::int32_t position) {
    client->setUndoHistoryPos(position);
    tick();
    wire();
}

void CControllerFixture::setItems(const char* path, const Lines& texts) {
    auto* list = dynamic_cast<CValueList*>(object(path));
    ASSERT_NE(list, nullptr) << path;
    CStringList items;
    for (const std::string& text : texts) items.appendCString(text.c_str());
    CError* error = list->setItems(items);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
}

}  // namespace qor::test
