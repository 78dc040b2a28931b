#pragma once
// Fixture of the value-control tests: a running instance with a few test
// parameters (four "bands", a discrete "steps", a two-component "pair" and
// a "count"), the editor's services under "ui" (window data, palette, global
// settings at precision 0, so a pixel of drag is 0.05 and a wheel delta of
// 1 is 0.2), and a root view "win" in a window whose pointer the tests move.
#include <cstdint>
#include <string>
#include <vector>

#include "Audio/ParamTestSupport.h"
#include "UI/CHIDInfo.h"
#include "UI/Controls/CControlSurfaceExtern.h"
#include "UI/UIParamTestSupport.h"
#include "UI/ViewTreeTestSupport.h"

namespace qor {

class CUIParamController;

namespace test {

// "test:drag-window": counts the wraps a drag asks for and moves the pointer
// where "move-mouse-cursor" says, as a window does.
class CDragTestWindow : public CTestWindow {
public:
    static CObject* create() { return new CDragTestWindow(); }
    static void initHandlerTable(CHandlerTable* table);
    CError* onWrap();
    CError* onMove(CAttrMap& args);
    CError* onOrigin() { return nullptr; }  // the window never moves
    CError* onPopupClose() {
        ++popupCloses;
        return nullptr;
    }
    std::int32_t wraps = 0;
    std::int32_t popupCloses = 0;
};

// "test:control-surface": a curve editor whose selection is the element list
// in "selected" (blank-separated; empty selects everything).
class CTestControlSurface : public CControlSurfaceExtern {
public:
    static CObject* create() { return new CTestControlSurface(); }
    bool isElementSelected(CUIParam* param, std::int32_t element) override;
    bool isColorizedBandsEnabled() override { return false; }
    double getPointPositionX(std::int32_t) override { return 0.0; }
    bool updateActiveBandList(std::int32_t, CPoolList<std::int32_t>&, CPoolList<std::int32_t>&) override {
        return false;
    }
    CError* refreshFromGraph() override { return nullptr; }
};

class CControllerFixture : public CUIParamFixture {
protected:
    void SetUp() override;

    // The services, the bridges "bands", "steps", "pair" and "count", the
    // value list "groups", the scale readout "box.readout" (its box hidden)
    // and `win` (the children of the root view "win"); `outside`: more
    // objects beside the root view (bridges, templates, image sets);
    // `params`: more audio parameters and their allocations.
    void openWin(const std::string& win, const std::string& outside = "", const std::string& params = "");
    // A knob "win.<name>" with the ui-param "value" on `bridge` (group 0)
    // and the controller "ctl" with `attrs` (its ui-param and client set).
    static std::string knob(const char* name, const char* bridge, const std::string& attrs,
                            const std::string& more = "");
    CUIParamController* controller(const char* path);

    // The user moves the pointer to window points (x, y).
    void pointAt(double x, double y);
    void moveBy(double dx, double dy);
    // The pointer at (x, y) in `v`'s pixels, then `event` on `v` with the
    // boolean arguments `flags` and "button" when not 0. The error's
    // message, empty on success.
    std::string mouse(CView* v, const char* event, double x, double y, const std::vector<const char*>& flags = {},
                      std::int32_t button = 0);

    // Element of group `group` of "plugin.modMain.<name>" on the audio side.
    double audio(const char* name, std::int32_t element, std::int32_t group = 0, std::int32_t component = 0);
    // Sets a value through a ui-param outside any gesture, and drains.
    void preset(const char* param, std::int32_t element, double normalized, std::int32_t group = -1,
                std::int32_t component = 0);
    // The audio side's undo history after a drain.
    Lines history();
    void undoTo(std::int32_t position);
    void setItems(const char* list, const Lines& items);
    CHIDInfo* hid = nullptr;
    // The root view's window, named "window", and more attributes of the
    // root view: a real window renderer shows the editor on a desktop.
    std::string windowObject = "<test:drag-window name=\"window\"/>";
    std::string rootAttrs;
};

}  // namespace test
}  // namespace qor
