#pragma once
// The product's editor in this program: the product's creators, its editor
// document and resources as the module embeds them, an instance made through
// the VST 3 adapter, and its view attached to a window on the test display.
#include <chrono>
#include <cstdint>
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
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace qor {

class CObject;
class CView;

namespace test {

class CProductEditorFixture : public CWrapperFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // An initialised instance over the product's shared document at UI
    // scale `scale`, and its editor view in a frame with the host's loop.
    void makeEditor(const char* scale = "1.0");
    // Attaches the view to a new host window.
    Steinberg::tresult attach();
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
    // The root views of every open window but the main one.
    std::vector<CView*> openWindows() const;
    // Element 0 of "plugin.modMain.<id>" on the audio side; -12345 when
    // there is no such parameter.
    double audio(const char* id) const;
    // Runs `event` on `o`; the error's text, empty on success.
    static std::string send(CObject* o, const char* event, CAttrMap args = {});

    Steinberg::Vst::HostApplication hostApp;
    qorhost::CHostComponentHandler handler;
    CAudioWrapperVST3* wrapper = nullptr;
    CAudioWrapperVST3Editor* editor = nullptr;
    platform::X11Window hostWindow;
    qorhost::CHostContext hostLoop;
    qorhost::CHostPlugFrame hostFrame{&hostLoop};
    CLogCapture log;
};

}  // namespace test
}  // namespace qor
