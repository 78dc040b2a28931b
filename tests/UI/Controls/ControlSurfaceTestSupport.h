#pragma once
// Fixture of the curve-editor tests: the value-control fixture's running
// instance with the band parameters of eight bands ("csFreq" 20-20000 Hz,
// "csGain" ±24 dB, "csBw", "csDyn", "csMode", "csPrev" for the previous
// filter modes, and the one-element "csCount", "csSel", "csHover"), a
// three-element two-component "csXY" for simple-xy layers, the ranges
// "freq-range" (log) and "gain-range", the colour swatch "swatch", and a
// surface "win.cs" in the 400 x 300 window.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceLayer.h"
#include "UI/Controls/ControllerTestSupport.h"

namespace qor::test {

// "test:recording-surface": a surface that counts the exported-readout
// updates, auto-scroll steps and file-dialog results that reach it.
class CRecordingSurface : public CControlSurface {
public:
    static CObject* create() { return new CRecordingSurface(); }
    CError* onUpdateExportedReadouts() override {
        ++readoutUpdates;
        return CControlSurface::onUpdateExportedReadouts();
    }
    CError* onAutoScrollTimer() override {
        ++autoScrollSteps;
        return CControlSurface::onAutoScrollTimer();
    }
    CError* onPerformCsvLoad(CAttrMap& args) override {
        ++csvLoads;
        return CControlSurface::onPerformCsvLoad(args);
    }
    CError* onPerformCsvSave(CAttrMap& args) override {
        ++csvSaves;
        return CControlSurface::onPerformCsvSave(args);
    }
    std::int32_t readoutUpdates = 0;
    std::int32_t autoScrollSteps = 0;
    std::int32_t csvLoads = 0;
    std::int32_t csvSaves = 0;
};

// "test:surface-listener": counts the surface events it hears from the
// object named by its "surface" attribute.
class CSurfaceListener : public CObject {
public:
    static CObject* create() { return new CSurfaceListener(); }
    static void initHandlerTable(CHandlerTable* table);
    CError* init() override;
    CError* onReady() {
        ++ready;
        return nullptr;
    }
    CError* onColorizedChanged() {
        ++colorizedChanged;
        return nullptr;
    }
    std::int32_t ready = 0;
    std::int32_t colorizedChanged = 0;
};

class CControlSurfaceFixture : public CControllerFixture {
protected:
    void SetUp() override;

    // The surface "win.cs" (tag `tag`) with `attrs` and the children
    // `layers`; `outside`: more objects beside the root view.
    void openSurface(const std::string& attrs, const std::string& layers, const std::string& outside = "",
                     const char* tag = "ui:control-surface");
    // A band-mode layer bound to the eight-band parameters in group 0, over
    // "freq-range" and "gain-range"; `roles` picks the bindings by their
    // short names without "ui-param-" (blank-separated; the default binds
    // x y bw dyn filter-mode count sel hover).
    static std::string bandLayer(const char* name, const std::string& attrs = "",
                                 const std::string& roles = "x y bw dyn filter-mode count sel hover",
                                 const std::string& more = "");
    // A simple-xy layer bound to "csXY" in group 0.
    static std::string xyLayer(const char* name, const std::string& attrs = "", const std::string& more = "");

    CControlSurface* surface();
    CControlSurfaceLayer* layer(const char* name);
    // The surface's record of layer `index`; fails the test when missing.
    CControlSurfaceStructs::CLayerRecord* record(std::int32_t index);
    // Sets an attribute of the object at `path` with its handler run now.
    void set(const char* path, const char* name, const char* value);
    // Delivers what was posted to the editor, then the audio side's answers.
    void drain();
    // Sends the pointer event `event` ("mouse-press", "mouse-move", ...) to
    // the surface through its handler table, with the window's pointer moved
    // to view pixels (x, y) first so that drags see the motion. `params`:
    // blank-separated names set to 1 ("is-shift is-double-click") or
    // name=number ("delta=-1 xbutton=2"). Returns the error's message, empty
    // on success.
    std::string pointer(const char* event, double x, double y, const std::string& params = "");
    // Writes normalised (x, y) pairs as the points of `xy` (a two-component
    // parameter) and delivers the update.
    void setXYPoints(CUIParam* xy, const std::vector<std::pair<double, double>>& points);
};

}  // namespace qor::test
