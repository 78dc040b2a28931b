// The editor's graph row (plugin/ui/GraphRow.xml) opened in the product's
// VST 3 view on a real window, over an instance in this program: its
// layout at scale 1, the meters fed by the audio side, and the sidechain
// filters' two frequency points.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/RegistryTestSupport.h"
#include "Audio/VST/ProductSupport.h"
#include "Audio/WrapperTestSupport.h"
#include "CHostComponentHandler.h"
#include "CHostContext.h"
#include "CHostPlugFrame.h"
#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CApplication.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Core/CTimerQueued.h"
#include "DocumentCompiler.h"
#include "Other/CParamInterfaceUni.h"
#include "Platform/X11/X11Window.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductInstance.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CFilterResponse.h"
#include "UI/CGlobalSettings.h"
#include "UI/CIntervalTimer.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/CStdEventBridge.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CValueList.h"
#include "UI/CValueListAudio.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CVizExchange.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceLayer.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/CGraph.h"
#include "UI/Controls/CGraphLogLines.h"
#include "UI/Controls/CGraphSampleRate.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

void* windowHandle(std::uint32_t id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }

void registerEditorTags() {
    using product::registerTag;
    registerTag("core:timer", &CTimerQueued::create, &CTimerQueued::initHandlerTable);
    registerTag("other:param-interface-client-connector-uni", &CParamInterfaceClientConnectorUni::create,
                &CParamInterfaceClientConnectorUni::initHandlerTable);
    registerTag("audio:interface-client", &CAudioInterfaceClient::create, &CAudioInterfaceClient::initHandlerTable);
    registerTag("ui:ui-event-bridge", &CStdEventBridge::create);
    registerTag("ui:update-timer-group", &CUpdateTimerGroup::create, &CUpdateTimerGroup::initHandlerTable);
    registerTag("ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::initHandlerTable);
    registerTag("ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::initHandlerTable);
    registerTag("ui:window-shared-data", &CWindowSharedData::create);
    registerTag("ui:window-closer", &CWindowCloser::create, &CWindowCloser::initHandlerTable);
    registerTag("ui:window-renderer", &CWindowRenderer::create, &CWindowRenderer::initHandlerTable);
    registerTag("ui:dynamic-palette", &CDynamicPalette::create);
    registerTag("ui:dynamic-color", &CDynamicColor::create, &CDynamicColor::initHandlerTable);
    registerTag("ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable);
    registerTag("ui:value-list", &CValueListAudio::create, &CValueListAudio::initHandlerTable);
    registerTag("ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::initHandlerTable);
    registerTag("ui:viz-exchange", &CVizExchange::create, &CVizExchange::initHandlerTable);
    registerTag("ui:param-group-selector", &CParamGroupSelector::create, &CParamGroupSelector::initHandlerTable);
    registerTag("ui:param-bridge", &CParamBridge::create, &CParamBridge::initHandlerTable);
    registerTag("ui:ui-param", &CUIParam::create, &CUIParam::initHandlerTable);
    registerTag("ui:view", &CView::create, &CView::initHandlerTable);
    registerTag("ui:min-max", &CMinMax::create, &CMinMax::initHandlerTable);
    registerTag("ui:sample-rate-monitor", &CSampleRateMonitor::create, &CSampleRateMonitor::initHandlerTable);
    registerTag("ui:color-swatch", &CColorSwatch::create);
    registerTag("ui:ruler", &CRuler::create, &CRuler::initHandlerTable);
    registerTag("ui:ruler-area", &CRulerArea::create, &CView::initHandlerTable);
    registerTag("ui:level-meter", &CLevelMeter::create, &CLevelMeter::initHandlerTable);
    registerTag("ui:level-meter-listener", &CLevelMeterListener::create, &CLevelMeterListener::initHandlerTable);
    registerTag("ui:spectrum", &CSpectrum::create, &CSpectrum::initHandlerTable);
    registerTag("ui:spectrum-container", &CSpectrumContainer::create, &CSpectrumContainer::initHandlerTable);
    registerTag("ui:filter-response", &CFilterResponse::create, &CFilterResponse::initHandlerTable);
    registerTag("ui:graph", &CGraph::create, &CGraph::initHandlerTable);
    registerTag("ui:graph-log-lines", &CGraphLogLines::create, &CGraphLogLines::initHandlerTable);
    registerTag("ui:graph-sample-rate", &CGraphSampleRate::create, &CGraphSampleRate::initHandlerTable);
    registerTag("ui:control-surface", &CControlSurface::create, &CControlSurface::initHandlerTable);
    registerTag("ui:control-surface-layer", &CControlSurfaceLayer::create, &CControlSurfaceLayer::initHandlerTable);
    registerTag("ui:cs-point", &CApplication::createPlainObject);
}

// The product's palette: the children of its "ui" object.
std::string paletteObjects() {
    std::ifstream file(QOR_PLUGIN_UI_DIR "/Palette.xml");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string open = "<core:object name=\"ui\">";
    const std::size_t from = text.find(open);
    const std::size_t to = text.rfind("</core:object>");
    EXPECT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << "Palette.xml";
    return from < to && to != std::string::npos ? text.substr(from + open.size(), to - from - open.size()) : "";
}

// The services the row reaches by full path, and a main window whose other
// rows are empty views of their heights (the groups row hidden, as with
// one channel group), around the row's file.
std::string editorRoot(const std::string& graphRowFile, int width, int height) {
    std::string bridges;
    for (const char* id : {"thresh", "sc-hp", "sc-lp", "spec-slope", "spec-smoothing", "spec-offset", "spec-align0db",
                           "spec-antialias"}) {
        bridges += std::string("<ui:param-bridge name=\"") + id + "-bridge\" interface-client=\"ui.interface-client\" "
                   "param=\"plugin.modMain." + id + "\"/>\n";
    }
    for (const char* id : {"grouping", "group-names", "in-channel-names", "in-routing"}) {
        bridges += std::string("<ui:param-bridge name=\"") + id + "-bridge\" interface-client=\"ui.interface-client\" "
                   "param=\"plugin.modMain.io-params." + id + "\"/>\n";
    }
    bridges += "<ui:param-bridge name=\"bridge-ui-palette\" interface-client=\"ui.interface-client\" "
               "param=\"plugin.modMain.ui-palette\"/>\n";
    return R"(<document><ui:ui-event-bridge name="ui">
  <qor:template name="system-timer" base="core:timer"/>
  <qor:template name="ui:update-timer-group" base="ui:update-timer-group" timer-tag="system-timer"/>
  <qor:template name="interval-timer" base="ui:interval-timer"/>
  <ui:window-shared-data name="window-shared-data"><ui:window-closer name="window-closer"/></ui:window-shared-data>
  <ui:global-settings name="global-settings" is-curve-drag-adds-points="0"/>
  <other:param-interface-client-connector-uni name="client-connector" base-connector="plugin.base-connector"
      timer-tag="system-timer" fps="60"/>
  <audio:interface-client name="interface-client" client-connector="ui.client-connector"/>
  <ui:viz-exchange name="viz-exchange" interface-client="ui.interface-client" timer-tag="system-timer" fps="60"/>
  <ui:param-group-selector name="group-selector" interface-client="ui.interface-client"/>
)" + bridges + paletteObjects() + R"(
  <ui:view name="main-window" is-root-view="true" window-alignment="center" width=")" + std::to_string(width) +
           R"(" height=")" + std::to_string(height) + R"(" min-width="860" min-height="560">
    <ui:window-renderer name="window-renderer" is-main-window="1">
      <ui:update-timer name="render-timer" fps="60"/>
      <ui:interval-timer name="update-actual-pos-timer" interval="0.25"/>
    </ui:window-renderer>
    <ui:view name="top" width="100%" placement="top" height="36"/>
    <ui:view name="status" width="100%" placement="bottom" height="22"/>
    <ui:view name="sidechain" width="100%" placement="bottom" height="120"/>
    <ui:view name="comp" width="100%" placement="bottom" height="132"/>
    <ui:view name="groups" width="100%" placement="bottom" height="28" is-hidden="1"/>
    <ui:view name="graph" placement="full" width="100%" height="100%"><qor:include src=")" +
           graphRowFile + R"("/></ui:view>
  </ui:view>
</ui:ui-event-bridge></document>)";
}

// The compiled document with a main window of `width` x `height`, kept
// for the rest of the program as embedded bytes would be.
const std::vector<std::uint8_t>& editorDocument(int width = 980, int height = 640) {
    static std::deque<std::vector<std::uint8_t>> kept;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qor-graph-row-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path root = dir / "UserInterface.xml";
    std::ofstream(root) << editorRoot(QOR_PLUGIN_UI_DIR "/GraphRow.xml", width, height);
    const tools::DocumentResult r = tools::compileDocumentFile(root.string());
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(r.ok) << r.error;
    kept.push_back(r.bytes);
    return kept.back();
}

class CEditorGraphRowTest : public test::CWrapperFixture {
protected:
    void SetUp() override {
        test::CWrapperFixture::SetUp();
        registerEditorTags();
    }
    void TearDown() override {
        if (view) view->release();
        if (wrapper) {
            wrapper->setComponentHandler(nullptr);
            wrapper->terminate();
            wrapper->release();
        }
        hostWindow.close();
        test::CWrapperFixture::TearDown();
    }

    // The editor attached to a host window at scale 1, its instance
    // processing stereo at 48 kHz.
    void open() {
        ASSERT_EQ(CAppData::saveString(getAppDataLocal(), "ui-scale", "1.0", nullptr), nullptr);
        ASSERT_TRUE(loadShared(test::productDocument()));
        FUnknown* made = CAudioWrapperVST3::createInstance(nullptr);
        ASSERT_NE(made, nullptr);
        wrapper = static_cast<CAudioWrapperVST3*>(static_cast<IAudioProcessor*>(made));
        ASSERT_EQ(wrapper->initialize(&hostApp), kResultOk);
        wrapper->setComponentHandler(&handler);
        wrapper->setSampleRate(kRate);
        wrapper->setChannelCounts(2, 0, 2);
        wrapper->setInputFormat(true, false);
        wrapper->setOutputFormat(true, false);
        wrapper->startProcessing();

        ASSERT_NO_FATAL_FAILURE(attach());
    }
    // The view attached with the document of that main-window size.
    void attach(int width = 980, int height = 640) {
        if (view) {
            view->removed();
            view->release();
            view = nullptr;
        }
        const std::vector<std::uint8_t>& bytes = editorDocument(width, height);
        ASSERT_FALSE(bytes.empty());
        CResourceReader::registerResource(CString("UserInterface.xml"), bytes.data(),
                                          static_cast<std::int32_t>(bytes.size()));
        IPlugView* made2 = wrapper->createView(ViewType::kEditor);
        ASSERT_NE(made2, nullptr);
        view = static_cast<CAudioWrapperVST3Editor*>(made2);
        ASSERT_EQ(view->setFrame(&hostFrame), kResultOk);
        std::string error;
        if (!hostWindow.id()) {
            ASSERT_TRUE(hostWindow.openTopLevel(1200, 900, "host", error)) << error;
        }
        ASSERT_EQ(view->attached(windowHandle(hostWindow.id()), kPlatformTypeX11EmbedWindowID), kResultOk)
            << log.text();
        root = view->getUIRoot();
        ASSERT_NE(root, nullptr);
        frames(4);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) hostLoop.runFor(std::chrono::milliseconds(20));
    }
    template <class T>
    T* at(const char* path) {
        T* found = dynamic_cast<T*>(root->findObject(CString((std::string("ui.main-window.graph.") + path).c_str())));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    double area(const char* path, CViewArea::Var var) {
        CView* v = at<CView>(path);
        return v && v->getArea() ? v->getArea()->get(var) : -1.0;
    }
    // Runs `seconds` of a stereo sine of `levelDb` through the instance,
    // with frames of the editor in between.
    void feed(double levelDb, double seconds) {
        const std::vector<double> x = test::sine(1000.0, levelDb, kRate, 4800);
        std::vector<double> left(x.size()), right(x.size());
        for (int i = 0; i < static_cast<int>(seconds * 10); ++i) {
            for (std::size_t pos = 0; pos < x.size(); pos += 480) {
                std::vector<double> in(x.begin() + static_cast<std::ptrdiff_t>(pos),
                                       x.begin() + static_cast<std::ptrdiff_t>(pos) + 480);
                void* inputs[] = {in.data(), in.data()};
                void* outputs[] = {left.data() + pos, right.data() + pos};
                wrapper->processBlock(inputs, outputs, 480);
            }
            frames(1);
        }
    }
    double audio(const char* id) {
        CAudioParam* p = wrapper->getParamCollector()->getParam(CString((std::string("plugin.modMain.") + id).c_str()));
        EXPECT_NE(p, nullptr) << id;
        if (!p) return 0.0;
        CAudioParamLock lock(p);
        return p->getValues().readValue(0, 0, 0, -12345.0);
    }

    static constexpr double kRate = 48000.0;
    HostApplication hostApp;
    qorhost::CHostComponentHandler handler;
    CAudioWrapperVST3* wrapper = nullptr;
    CAudioWrapperVST3Editor* view = nullptr;
    platform::X11Window hostWindow;
    qorhost::CHostContext hostLoop;
    qorhost::CHostPlugFrame hostFrame{&hostLoop};
    CObject* root = nullptr;
    test::CLogCapture log;
};

// At 980 x 640 the row has the height the other rows leave; at the
// minimum 860 x 560 it is 250; the meter columns keep their widths and the
// spectrum takes the rest. (The window's other rows stand in for the
// product's.)
TEST_F(CEditorGraphRowTest, RowTakesTheExtraSizeAndTheMeterColumnsKeepTheirWidths) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    // Every path of the row finds its object.
    const std::string text = log.text();
    for (const char* lookup : {"Target object not found", "non-existent object", "Unable to find object",
                               "incompatible type", "Incompatible type"}) {
        EXPECT_EQ(text.find(lookup), std::string::npos) << lookup << "\n" << text;
    }
    struct Case {
        std::int32_t width, height;
        double rowHeight;
    } const cases[] = {{980, 640, 330}, {860, 560, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_NO_FATAL_FAILURE(attach(c.width, c.height));
        CView* row = dynamic_cast<CView*>(root->findObject(CString("ui.main-window.graph")));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->getArea()->get(CViewArea::kAreaWidth), c.width);
        EXPECT_EQ(row->getArea()->get(CViewArea::kAreaHeight), c.rowHeight);
        EXPECT_EQ(area("in", CViewArea::kAreaWidth), 46);
        EXPECT_EQ(area("gr", CViewArea::kAreaWidth), 30);
        EXPECT_EQ(area("out", CViewArea::kAreaWidth), 46);
        EXPECT_EQ(area("spectrum", CViewArea::kAreaWidth), c.width - 46 - 30 - 46);
        for (const char* column : {"in", "gr", "out", "spectrum"}) {
            SCOPED_TRACE(column);
            EXPECT_EQ(area(column, CViewArea::kAreaHeight), c.rowHeight);
        }
        // IN | spectrum | GR | OUT from left to right.
        EXPECT_LT(area("in", CViewArea::kAreaX), area("spectrum", CViewArea::kAreaX));
        EXPECT_LT(area("spectrum", CViewArea::kAreaX), area("gr", CViewArea::kAreaX));
        EXPECT_LT(area("gr", CViewArea::kAreaX), area("out", CViewArea::kAreaX));
    }
}

// A sine fed to the instance shows on IN and OUT per channel and as
// reduction on GR; the threshold line follows "Thresh".
TEST_F(CEditorGraphRowTest, MetersShowTheLevelsOfTheAudioSide) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CLevelMeter* in = at<CLevelMeter>("in.meter");
    CLevelMeter* out = at<CLevelMeter>("out.meter");
    CLevelMeter* gr = at<CLevelMeter>("gr.meter");
    ASSERT_TRUE(in && out && gr);
    ASSERT_NO_FATAL_FAILURE(feed(-6.0, 1.0));

    struct Case {
        const char* what;
        CLevelMeter* meter;
        std::int32_t channels;
        double low, high;  // dB
    } const cases[] = {
        {"IN", in, 1, -12.0, -6.0},
        {"OUT", out, 1, -40.0, 0.0},
        {"GR", gr, 1, -24.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GE(c.meter->listeners.count, 1);
        CLevelMeterListener* l = c.meter->listeners[0];
        ASSERT_GE(l->getChannelCount(), c.channels);
        for (std::int32_t ch = 0; ch < c.channels; ++ch) {
            bool live = false;
            const double db = l->getChannelDb(ch, false, live);
            EXPECT_TRUE(live) << "channel " << ch;
            EXPECT_GT(db, c.low) << "channel " << ch;
            EXPECT_LT(db, c.high) << "channel " << ch;
        }
    }
    ASSERT_FALSE(in->thresholds.isEmpty());
    EXPECT_NEAR(in->thresholds.begin()->value, audio("thresh"), 0.05) << "the line sits at Thresh";
}

// Two points, one per filter frequency, and nothing adds a third: the
// layers bind no point count, so adding refuses, and neither a double
// click nor a shift click on empty space adds one.
TEST_F(CEditorGraphRowTest, SidechainSurfaceHoldsTwoPointsOnTheFilterFrequencies) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CControlSurface* cs = at<CControlSurface>("spectrum.plot.points");
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->layerCount(), 2);
    struct Bound {
        const char* layer;
        const char* bridge;
    } const bound[] = {{"sc-hp", "ui.sc-hp-bridge"}, {"sc-lp", "ui.sc-lp-bridge"}};
    for (std::int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(bound[i].layer);
        CControlSurfaceStructs::CLayerRecord* layer = cs->getLayer(i);
        ASSERT_NE(layer, nullptr);
        EXPECT_STREQ(layer->name.c_str(), bound[i].layer);
        EXPECT_EQ(layer->pointCount, 1);
        ASSERT_NE(layer->uiParamX, nullptr);
        EXPECT_EQ(layer->uiParamX->getBridge(),
                  dynamic_cast<CParamBridge*>(root->findObject(CString(bound[i].bridge))));
        EXPECT_EQ(layer->uiParamCount, nullptr);
        EXPECT_EQ(layer->uiParamXY, nullptr);
    }

    const double x = cs->plotRect.x + cs->plotRect.w * 0.5;
    const double y = cs->plotRect.y + cs->plotRect.h * 0.3;
    for (std::int32_t layer = 0; layer < 2; ++layer) {
        CError* error = cs->addPoint(layer, false, -1, x, y);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    }
    struct Click {
        const char* what;
        bool shift;
        bool doubleClick;
    } const clicks[] = {{"double click", false, true}, {"shift click", true, false}};
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.what);
        auto* shared = dynamic_cast<CWindowSharedData*>(root->findObject(CString("ui.window-shared-data")));
        ASSERT_NE(shared, nullptr);
        shared->hidInfo.isShift = c.shift;
        shared->hidInfo.isButtonL = true;
        CAttrMap press;
        press.setDouble("x", x);
        press.setDouble("y", y);
        press.setInt("is-double-click", c.doubleClick ? 1 : 0);
        press.setInt("is-shift", c.shift ? 1 : 0);
        press.setInt("is-button-l", 1);
        CError* error = cs->runEvent(CString("mouse-press"), press);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        CAttrMap release;
        release.setDouble("x", x);
        release.setDouble("y", y);
        shared->hidInfo.isButtonL = false;
        shared->hidInfo.isShift = false;
        error = cs->runEvent(CString("mouse-release"), release);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        frames(1);
    }
    for (std::int32_t i = 0; i < 2; ++i) EXPECT_EQ(cs->getLayer(i)->pointCount, 1) << bound[i].layer;
}

// Dragging the "SC HP" point to the right raises "sc-hp" on the audio side;
// "sc-lp" stays.
TEST_F(CEditorGraphRowTest, DraggingTheHighPassPointChangesItsFrequency) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CControlSurface* cs = at<CControlSurface>("spectrum.plot.points");
    ASSERT_NE(cs, nullptr);
    auto* shared = dynamic_cast<CWindowSharedData*>(root->findObject(CString("ui.window-shared-data")));
    ASSERT_NE(shared, nullptr);
    const double hpBefore = audio("sc-hp");
    const double lpBefore = audio("sc-lp");
    CControlSurfaceStructs::CPointRecord* p = cs->getPointRecord({0, 0});
    ASSERT_NE(p, nullptr);
    const double px = cs->plotRect.x + p->x * cs->plotRect.w;
    const double py = cs->plotRect.y + cs->plotRect.h - 15.0;
    shared->hidInfo.pointer = shared->hidInfo.currentPointer = {px, py};
    cs->selection->selected.clear();
    cs->selection->selected.append({0, 0});
    CError* error = cs->startPointDrag({0, 0}, px, py, px, py);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    shared->hidInfo.pointer = shared->hidInfo.currentPointer = {px + cs->plotRect.w * 0.2, py};
    error = cs->dragPoints(false, false);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    error = cs->commitPendingEdits();
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    cs->endPointDrag();
    frames(3);
    EXPECT_GT(audio("sc-hp"), hpBefore * 1.5);
    EXPECT_EQ(audio("sc-lp"), lpBefore);
}

}  // namespace
}  // namespace qor
