/*
 * Puts a curve-editor surface into a running plugin instance and lets a test act on it as a user
 * would. SetUp() registers the extra tags, which has to happen before openSurface() opens markup
 * that uses them. bandLayer() and xyLayer() just build text; openSurface() wraps it in the
 * surface's tag and hands it to the base fixture's openWin() with the band parameters and objects.
 * After that the accessors find the live objects by path, and pointer() and setXYPoints() drive
 * them.
 */
#include "UI/Controls/ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CStringList.h"
#include "UI/CColorSwatch.h"
#include "UI/CMinMax.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/PointerEventSupport.h"

namespace qor::test {

namespace {

// Commas in def-values separate elements and blanks separate components: csFreq's eight values
// make eight bands, while "0.1 0.2,0.5 0.5,0.9 0.8" gives csXY three points of two components. The
// indexes 10 to 19 stay clear of the 3 to 6 that the base fixture's parameters take, because
// openWin() joins both texts into one document; a new entry needs a free index.
const char* const kBandParams = R"(
  <audio:param name="csFreq" visual-name="Frequency" element-size="1" converter="cvt.hz" min-values="20"
               max-values="20000" def-values="100,200,400,800,1600,3200,6400,12800" is-storable="1"/>
  <audio:param-alloc name="cs0" param-name="csFreq" index="10" use-all-groups="true"/>
  <audio:param name="csGain" visual-name="Gain" element-size="1" converter="cvt.real" min-values="-24"
               max-values="24" def-values="0,0,0,0,0,0,0,0" is-storable="1"/>
  <audio:param-alloc name="cs1" param-name="csGain" index="11" use-all-groups="true"/>
  <audio:param name="csBw" visual-name="Bandwidth" element-size="1" converter="cvt.real" min-values="0"
               max-values="1" def-values="0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5" is-storable="1"/>
  <audio:param-alloc name="cs2" param-name="csBw" index="12" use-all-groups="true"/>
  <audio:param name="csDyn" visual-name="Dynamics" element-size="1" converter="cvt.real" min-values="0"
               max-values="1" def-values="0,0,0,0,0,0,0,0" is-storable="1"/>
  <audio:param-alloc name="cs3" param-name="csDyn" index="13" use-all-groups="true"/>
  <audio:param name="csMode" visual-name="Filter" element-size="1" converter="cvt.real" min-values="0"
               max-values="8" def-values="1,1,1,1,1,1,1,1" is-storable="1"/>
  <audio:param-alloc name="cs4" param-name="csMode" index="14" use-all-groups="true"/>
  <audio:param name="csCount" visual-name="Band count" element-size="1" converter="cvt.real" min-values="0"
               max-values="8" def-values="3" is-storable="1"/>
  <audio:param-alloc name="cs5" param-name="csCount" index="15" use-all-groups="true"/>
  <audio:param name="csSel" visual-name="Selected band" element-size="1" converter="cvt.real" min-values="0"
               max-values="8" def-values="0" is-storable="1"/>
  <audio:param-alloc name="cs6" param-name="csSel" index="16" use-all-groups="true"/>
  <audio:param name="csHover" visual-name="Hovered band" element-size="1" converter="cvt.real" min-values="0"
               max-values="8" def-values="0" is-storable="1"/>
  <audio:param-alloc name="cs7" param-name="csHover" index="17" use-all-groups="true"/>
  <audio:param name="csXY" visual-name="Points" element-size="2" converter="cvt.real" converter2="cvt.real"
               min-values="0 0" max-values="1 1" def-values="0.1 0.2,0.5 0.5,0.9 0.8" is-storable="1"/>
  <audio:param-alloc name="cs8" param-name="csXY" index="18" use-all-groups="true"/>
  <audio:param name="csPrev" visual-name="Previous filter" element-size="1" converter="cvt.real" min-values="0"
               max-values="8" def-values="0,0,0,0,0,0,0,0" is-storable="1"/>
  <audio:param-alloc name="cs9" param-name="csPrev" index="19" use-all-groups="true"/>)";

// A bridge has the same name as the parameter it reaches, so the role table can use one short
// name. The two ranges repeat the limits of csFreq and csGain; change them together to keep axes
// and parameters in step.
const char* const kBandObjects = R"(
  <ui:param-bridge name="csFreq" interface-client="client" param="plugin.modMain.csFreq"/>
  <ui:param-bridge name="csGain" interface-client="client" param="plugin.modMain.csGain"/>
  <ui:param-bridge name="csBw" interface-client="client" param="plugin.modMain.csBw"/>
  <ui:param-bridge name="csDyn" interface-client="client" param="plugin.modMain.csDyn"/>
  <ui:param-bridge name="csMode" interface-client="client" param="plugin.modMain.csMode"/>
  <ui:param-bridge name="csCount" interface-client="client" param="plugin.modMain.csCount"/>
  <ui:param-bridge name="csSel" interface-client="client" param="plugin.modMain.csSel"/>
  <ui:param-bridge name="csHover" interface-client="client" param="plugin.modMain.csHover"/>
  <ui:param-bridge name="csXY" interface-client="client" param="plugin.modMain.csXY"/>
  <ui:param-bridge name="csPrev" interface-client="client" param="plugin.modMain.csPrev"/>
  <ui:min-max name="freq-range" min="20" max="20000" is-log="1"/>
  <ui:min-max name="gain-range" min="-24" max="24"/>
  <ui:color-swatch name="swatch"/>)";

struct CRole {
    const char* role;
    const char* bridge;
};

// Lookup table of bandLayer(). The role "xy" is absent because xyLayer() binds it directly, and
// "prev-filter-mode" is not among the default roles, so a test that needs it has to name it.
constexpr CRole kBandRoles[] = {
    {"x", "csFreq"},      {"y", "csGain"},  {"bw", "csBw"},  {"dyn", "csDyn"},     {"filter-mode", "csMode"},
    {"prev-filter-mode", "csPrev"}, {"count", "csCount"}, {"sel", "csSel"}, {"hover", "csHover"},
};

// For example, uiParam("x", "csFreq") gives a child named "ui-param-x" on the bridge csFreq, with
// the group selector fixed at 0.
std::string uiParam(const std::string& role, const char* bridge) {
    return "<ui:ui-param name=\"ui-param-" + role + "\" bridge=\"" + bridge + "\" group-selector=\"0\"/>";
}

}  // namespace

// The event names must match those init() passes to listenObject(), or the counters stay at zero.
void CSurfaceListener::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "control-surface-ready", CSurfaceListener, onReady);
    QOR_EVENT_HANDLER(table, "colorized-bands-enable-changed", CSurfaceListener, onColorizedChanged);
}

CError* CSurfaceListener::init() {
    if (CError* error = CObject::init()) return error;
    const CString surface = makeFullName(getAttrString("surface"));
    listenObject(surface, "control-surface-ready", "control-surface-ready");
    listenObject(surface, "colorized-bands-enable-changed", "colorized-bands-enable-changed");
    return nullptr;
}

void CControlSurfaceFixture::SetUp() {
    CControllerFixture::SetUp();
    registerCreator("ui:control-surface", &CControlSurface::create, &CControlSurface::initHandlerTable);
    registerCreator("ui:control-surface-layer", &CControlSurfaceLayer::create, &CControlSurfaceLayer::initHandlerTable);
    registerCreator("ui:cs-point", &CApplication::createPlainObject);
    registerCreator("ui:min-max", &CMinMax::create, &CMinMax::initHandlerTable);
    registerCreator("ui:color-swatch", &CColorSwatch::create);
    // The recording class adds no events of its own. It overrides virtual methods, so the handlers
    // in the plain surface's table reach the counting versions.
    registerCreator("test:recording-surface", &CRecordingSurface::create, &CControlSurface::initHandlerTable);
    registerCreator("test:surface-listener", &CSurfaceListener::create, &CSurfaceListener::initHandlerTable);
}

void CControlSurfaceFixture::openSurface(const std::string& attrs, const std::string& layers,
                                         const std::string& outside, const char* tag) {
    const std::string surfaceXml = std::string("<") + tag +
                                   " name=\"cs\" width=\"200\" height=\"100\" color-swatch=\"swatch\" "
                                   "interface-client=\"client\" " +
                                   attrs + ">" + layers + "</" + tag + ">";
    // A fatal assertion leaves just the function it stands in. This macro passes a failure in
    // openWin() on to here, and a test that must stop as well has to wrap its call to
    // openSurface() the same way.
    ASSERT_NO_FATAL_FAILURE(openWin(surfaceXml, std::string(kBandObjects) + outside, kBandParams));
}

// The bindings come out in the order of `roles`, not of the table: "y x" writes ui-param-y on
// csGain, then ui-param-x on csFreq. A word that matches no role adds nothing and raises no error,
// so a misspelt role shows up as a missing binding.
std::string CControlSurfaceFixture::bandLayer(const char* name, const std::string& attrs, const std::string& roles,
                                              const std::string& more) {
    std::string params;
    CStringList wanted;
    CString(roles.c_str()).split(wanted, ' ', true, true);
    for (const CString* role : wanted) {
        for (const CRole& r : kBandRoles) {
            if (*role == r.role) params += uiParam(r.role, r.bridge);
        }
    }
    return std::string("<ui:control-surface-layer name=\"") + name +
           "\" min-max-x=\"freq-range\" min-max-y=\"gain-range\" " + attrs + ">" + params + more +
           "</ui:control-surface-layer>";
}

// Unlike a band layer this one names no ranges; csXY already runs from 0 to 1 in both components.
std::string CControlSurfaceFixture::xyLayer(const char* name, const std::string& attrs, const std::string& more) {
    return std::string("<ui:control-surface-layer name=\"") + name + "\" " + attrs + ">" + uiParam("xy", "csXY") +
           more + "</ui:control-surface-layer>";
}

CControlSurface* CControlSurfaceFixture::surface() { return dynamic_cast<CControlSurface*>(object("win.cs")); }

CControlSurfaceLayer* CControlSurfaceFixture::layer(const char* name) {
    return dynamic_cast<CControlSurfaceLayer*>(object((std::string("win.cs.") + name).c_str()));
}

// Uses EXPECT because the ASSERT macros need a function that returns void. The test therefore runs
// on after a failure, and the caller can receive null.
CControlSurfaceStructs::CLayerRecord* CControlSurfaceFixture::record(std::int32_t index) {
    CControlSurface* cs = surface();
    EXPECT_NE(cs, nullptr);
    CControlSurfaceStructs::CLayerRecord* layer = cs ? cs->getLayer(index) : nullptr;
    EXPECT_NE(layer, nullptr) << "layer " << index;
    return layer;
}

void CControlSurfaceFixture::set(const char* path, const char* name, const char* value) {
    CObject* target = object(path);
    ASSERT_NE(target, nullptr) << path;
    CError* error = target->setAttribute(name, value, true);
    // The streamed part is evaluated on failure alone, so takeMessage() is not reached when there
    // is no error.
    ASSERT_EQ(error, nullptr) << takeMessage(error);
}

void CControlSurfaceFixture::drain() {
    tick();
    wire();
}

void CControlSurfaceFixture::setXYPoints(CUIParam* xy, const std::vector<std::pair<double, double>>& points) {
    std::vector<CUIParamValues> values(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Component 0 is x and component 1 is y, in the order the defaults of csXY use.
        values[i][0] = points[i].first;
        values[i][1] = points[i].second;
    }
    xy->setNormalizedValues(0, static_cast<std::int32_t>(values.size()), values.data(), true, -1);
    drain();
}

// A missing surface gives a non-empty text, so a test that expects the empty string of success
// fails instead of crashing.
std::string CControlSurfaceFixture::pointer(const char* event, double x, double y, const std::string& params) {
    CControlSurface* cs = surface();
    if (!cs) return "no surface";
    const CViewArea* area = cs->getArea();
    CWindowRenderer* window = cs->getWindow();
    // Without a window, or with a scale that is not positive, 1 is used, which also keeps the
    // divisions below away from zero.
    const double scale = window && window->getPixelScale() > 0.0 ? window->getPixelScale() : 1.0;
    const double* origin = window ? window->getActualPos() : nullptr;
    // View pixels are divided by the scale, while the window's position is added undivided. With
    // the window at 100, the area at 20, x = 30 and scale 2, the pointer lands at 100 + (20 + 30)
    // / 2 = 125. The event's own arguments keep the unscaled x and y.
    pointAt((origin ? origin[0] : 0.0) + ((area ? area->totalRect.x : 0.0) + x) / scale,
            (origin ? origin[1] : 0.0) + ((area ? area->totalRect.y : 0.0) + y) / scale);
    CAttrMap args = pointerArgs(x, y, params);
    return takeMessage(cs->runEvent(event, args));
}

}  // namespace qor::test
