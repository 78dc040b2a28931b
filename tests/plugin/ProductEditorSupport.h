#pragma once
// The product's editor in this program: the product's creators, its editor
// document and resources as the module embeds them, an instance made through
// the VST 3 adapter, and its view attached to a window on the test display.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Core/CAttrMap.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/WrapperTestSupport.h"
#include "CHostComponentHandler.h"
#include "CHostContext.h"
#include "CHostPlugFrame.h"
#include "Platform/X11/X11Window.h"
#include "UI/LayoutTestSupport.h"
#include "UI/Controls/CControlSurfaceStructs.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace qor {

class CControlSurface;
class CObject;
class CTextView;
class CView;

namespace test {

class CProductEditorFixture : public CWrapperFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // An initialised instance over the product's shared document at UI
    // scale `scale`, and its editor view in a frame with the host's loop;
    // `beforeView` runs on the instance before the view is made.
    void makeEditor(const char* scale = "1.0", const std::function<void()>& beforeView = {});
    // Attaches the view to a new host window made at the view's size.
    Steinberg::tresult attach();
    // The two steps of attach: the window (false on failure), then the view
    // attached to it.
    bool openHostWindow();
    Steinberg::tresult attachToHostWindow();
    // The host's run loop for `span`: timers, posted events, painting.
    void run(std::chrono::milliseconds span) { hostLoop.runFor(span); }

    // The object at "ui.<path>" of the editor tree, null when absent.
    CObject* ui(const std::string& path) const;
    CView* view(const std::string& path) const;
    // The whole log when it holds a printed error, else empty.
    std::string faults() const;
    // The editor made at scale 1, attached and run until it has settled.
    void openAtScaleOne();
    // The same over an instance processing stereo at `rate`.
    void openProcessing(double rate);
    // The same over an instance with `inputs` main inputs and as many outputs.
    void openWithInputs(std::int32_t inputs);
    // Lets `span` of the editor's time pass: the host's loop here, virtual
    // time on a headless desktop.
    virtual void wait(std::chrono::milliseconds span) { run(span); }
    // Thresh set through the editor's bridge as one undo step, then 150 ms.
    void setThreshAsOneUndoStep(double normalized);
    // The root views of every open window but the main one.
    std::vector<CView*> openWindows() const;
    // Element 0 of "plugin.modMain.<id>" on the audio side; -12345 when
    // there is no such parameter.
    double audio(const char* id) const;
    // Runs `event` on `o`; the error's text, empty on success.
    static std::string send(CObject* o, const char* event, CAttrMap args = {});

    // Sets every element in `values` of the parameter behind the bridge
    // "ui.<bridge>" in plain units, as the editor's controls do.
    void setPlain(const std::string& bridge, const std::vector<double>& values);
    // Inputs 1 to `groups` feed a channel each, in groups 0 to `groups` - 1;
    // the channels no input feeds sit in group `groups`.
    void splitGroups(std::int32_t groups);

    // A press and a release on the view at "ui.<path>"; "" or the error.
    std::string click(const std::string& path);
    // The same on the middle of paragraph `p` of `list`.
    static std::string clickItem(CTextView* list, std::int32_t p);
    // A pointer event as the platform hands it to the window that shows
    // `in`: desktop points, from (x, y) in `in`'s pixels. `down` < 0 is a
    // move (with the left button held after a press), else a change of the
    // left button.
    void windowPointer(CView* in, const char* name, double x, double y, int down = -1);
    // An event straight to `in`'s handlers at (x, y) of its pixels, the
    // window's pointer put there first as the platform does. `params` are
    // words "name" (1) or "name=value".
    void viewPointer(CView* in, const char* event, double x, double y, const std::string& params = "");
    // A left-button drag on `in` from (x, y) by (dx, dy) in `moves` moves,
    // through viewPointer; nothing runs in between.
    void viewDrag(CView* in, double x, double y, double dx, double dy, std::int32_t moves);
    // Where the surface last drew `point` of `layer`; null when it did not.
    static const CControlSurfaceStructs::CDrawnPointRecord* drawnPoint(const CControlSurface* cs, std::int32_t layer,
                                                                       std::int32_t point);

    // A window or popup of the editor, opened through its real trigger.
    struct WindowStep {
        const char* what;
        std::function<std::string()> open;  // "" or the error
        std::size_t windows;                 // open while the step is; the newest is its own
        const char* inside;                  // a child the newest window holds; null: none checked
        std::function<std::string()> close;
    };
    // Every window and popup of the editor, each closed by its own close
    // step; "name edit box" opens no window (0) but the preset name's
    // edit box at kPresetNameField.
    std::vector<WindowStep> windowSteps();
    static constexpr const char* kPresetNameField = "main-window.top.preset.name.temp-editbox.readout";
    // The list `list` in the popup that the view at "ui.<path>" has open.
    CTextView* popupList(const std::string& path, const char* list) const;

    Steinberg::Vst::HostApplication hostApp;
    qorhost::CHostComponentHandler handler;
    CAudioWrapperVST3* wrapper = nullptr;
    CAudioWrapperVST3Editor* editor = nullptr;
    platform::X11Window hostWindow;
    qorhost::CHostContext hostLoop;
    qorhost::CHostPlugFrame hostFrame{&hostLoop};
    CLogCapture log;
    bool pointerButtonDown = false;  // the left button, as windowPointer sent it
};

}  // namespace test
}  // namespace qor
