#pragma once
// Shared by the fuzz targets that drive a curve editor: a plug-in instance
// built from the product's shared document with a set of band parameters
// added to its main process, and an editor joined to it through the
// in-process connectors, whose root view holds one surface per CSV table
// layout, both over 30 Hz..18 kHz: narrower than their parameters, so that
// the rows the surface keeps are not merely clamped by the audio side.
// Set up once per program on the calling thread; the process's end
// takes it down.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamLock.h"
#include "Core/CNotifyServer.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CQueuedEventBridge.h"
#include "Core/CResourceReader.h"
#include "ProductInstance.h"
#include "ScratchFuzzSupport.h"
#include "TreeFuzzSupport.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CView.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceLayer.h"

namespace qor::fuzz {

// Eight bands (20 Hz..96 kHz, ±24 dB, bandwidth, dynamics, filter type of
// four named values, count) and a two-component curve of 20 Hz..20 kHz
// against ±24 dB, in the main process.
constexpr const char* kSurfaceParams = R"(
  <audio:cvt-enum name="fz-modes" state-names="Off;Peaking;Low shelf;High shelf" is-discrete="true"/>
  <audio:param name="fzXY" element-size="2" converter="cvt.hz" converter2="cvt.real" min-values="20 -24"
               max-values="20000 24" def-values="100 1,1000 2" is-storable="1"/>
  <audio:param name="fzFreq" element-size="1" converter="cvt.hz" min-values="20" max-values="96000"
               def-values="100,1000,10000,100,100,100,100,100" is-storable="1"/>
  <audio:param name="fzGain" element-size="1" converter="cvt.real" min-values="-24" max-values="24"
               def-values="0,0,0,0,0,0,0,0" is-storable="1"/>
  <audio:param name="fzBw" element-size="1" converter="cvt.real" min-values="0" max-values="4"
               def-values="1,1,1,1,1,1,1,1" is-storable="1"/>
  <audio:param name="fzDyn" element-size="1" converter="cvt.real" min-values="0" max-values="4"
               def-values="2,2,2,2,2,2,2,2" is-storable="1"/>
  <audio:param name="fzMode" element-size="1" converter="audio.modMain.fz-modes" min-values="0" max-values="3"
               def-values="1,1,1,1,1,1,1,1" is-storable="1"/>
  <audio:param name="fzCount" element-size="1" converter="cvt.real" min-values="0" max-values="8" def-values="3"
               is-storable="1"/>
  )";

// The palette views look colours up in, without cache, parameter or
// colour list: every name gets the grey fallback.
class CGreyPalette : public CDynamicPalette {
public:
    static CObject* create() { return new CGreyPalette; }
    CError* init() override {
        fallbackColor.buildRamp(69, 69, 69, 0.5, 1.0, 0.0);
        return CObject::init();
    }
    CError* initChilds() override { return CObject::initChilds(); }
    void detachFromParent() override { CObject::detachFromParent(); }
};

inline std::string surfaceEditorDocument() {
    std::string bridges;
    for (const char* name : {"fzXY", "fzFreq", "fzGain", "fzBw", "fzDyn", "fzMode", "fzCount"}) {
        bridges += std::string("<ui:param-bridge name=\"") + name +
                   "\" interface-client=\"client\" param=\"plugin.modMain." + name + "\"/>";
    }
    const auto param = [](const char* role, const char* bridge) {
        return std::string("<ui:ui-param name=\"ui-param-") + role + "\" bridge=\"" + bridge +
               "\" group-selector=\"0\"/>";
    };
    return std::string(R"(<document>
  <other:param-interface-client-connector-uni name="connector" base-connector="plugin.base-connector"/>
  <audio:interface-client name="client" client-connector="connector"
                          group-names-param="plugin.modMain.io-params.group-names"/>)") +
           bridges + R"(
  <core:object name="ui">
    <ui:window-shared-data name="window-shared-data"/>
    <ui:global-settings name="global-settings"/>
    <fuzz:palette name="palette"/>
  </core:object>
  <ui:min-max name="mid-range" min="30" max="18000" is-log="1"/>
  <ui:min-max name="gain-range" min="-24" max="24"/>
  <ui:color-swatch name="swatch"/>
  <ui:view name="win" is-root-view="true" width="400" height="300">
    <ui:control-surface name="xy" width="200" height="100" color-swatch="swatch" interface-client="client"
                        is-simple-xy-param-mode="1" csv-table-format="1">
      <ui:control-surface-layer name="L" min-max-x="mid-range" min-max-y="gain-range">)" +
           param("xy", "fzXY") + R"(</ui:control-surface-layer>
    </ui:control-surface>
    <ui:control-surface name="bands" width="200" height="100" color-swatch="swatch" interface-client="client"
                        csv-table-format="2">
      <ui:control-surface-layer name="L" min-max-x="mid-range" min-max-y="gain-range">)" +
           param("x", "fzFreq") + param("y", "fzGain") + param("bw", "fzBw") + param("dyn", "fzDyn") +
           param("filter-mode", "fzMode") + param("count", "fzCount") + R"(</ui:control-surface-layer>
    </ui:control-surface>
  </ui:view>
</document>)";
}

inline void registerSurfaceEditorTags() {
    registerTag("other:param-interface-client-connector-uni", &CParamInterfaceClientConnectorUni::create,
                &CParamInterfaceClientConnectorUni::initHandlerTable);
    registerTag("audio:interface-client", &CAudioInterfaceClient::create, &CAudioInterfaceClient::initHandlerTable);
    registerTag("ui:param-bridge", &CParamBridge::create, &CParamBridge::initHandlerTable);
    registerTag("ui:ui-param", &CUIParam::create, &CUIParam::initHandlerTable);
    registerTag("ui:window-shared-data", &CWindowSharedData::create, &CObject::initHandlerTable);
    registerTag("ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::initHandlerTable);
    registerTag("fuzz:palette", &CGreyPalette::create, &CObject::initHandlerTable);
    registerTag("ui:min-max", &CMinMax::create, &CMinMax::initHandlerTable);
    registerTag("ui:color-swatch", &CColorSwatch::create, &CObject::initHandlerTable);
    registerTag("ui:view", &CView::create, &CView::initHandlerTable);
    registerTag("ui:control-surface", &CControlSurface::create, &CControlSurface::initHandlerTable);
    registerTag("ui:control-surface-layer", &CControlSurfaceLayer::create, &CControlSurfaceLayer::initHandlerTable);
}

// A compiled document registered under `name`; its bytes live as long as
// the program.
inline bool registerCompiled(const std::string& source, const char* name) {
    static std::deque<std::vector<std::uint8_t>> kept;
    const tools::DocumentResult compiled = tools::compileDocument(source, name);
    if (!compiled.ok) {
        CConsole::printLine("%s: %s", name, compiled.error.c_str());
        return false;
    }
    kept.push_back(compiled.bytes);
    CResourceReader::registerResource(CString(name), kept.back().data(), static_cast<std::int32_t>(kept.back().size()));
    return true;
}

// The instance, its editor, and both surfaces.
class CSurfaceBench {
public:
    // Null when any part does not build (its error printed).
    static CSurfaceBench* get() {
        static CSurfaceBench* bench = [] {
            auto* made = new CSurfaceBench;
            if (!made->setUp()) __builtin_trap();
            return made;
        }();
        return bench;
    }

    // Posted calls on the editor, then the answers of the audio side.
    void drain() {
        for (std::int32_t i = 0; i < 4; ++i) {
            static_cast<CQueuedEventBridge*>(editor->getEventBridge())->pumpAll();
            CError::destroy(connector->processQueue());
        }
    }

    // Element `element` of "plugin.modMain.<name>" on the audio side (group 0).
    double audio(const char* name, std::int32_t element, std::int32_t component = 0) {
        CAudioParam* p = core->getParamCollector()->getParam(CString((std::string("plugin.modMain.") + name).c_str()));
        if (!p) __builtin_trap();
        CAudioParamLock lock(p);
        return p->getValues().readValue(0, element, component, 0.0);
    }

    CControlSurface* xySurface = nullptr;
    CControlSurface* bandSurface = nullptr;
    CAudioWrapper* core = nullptr;

private:
    bool setUp() {
        static char folder[] = "/tmp/qor-fuzz-surface-XXXXXX";
        if (!::mkdtemp(folder)) return false;
        removeFolderAtExit(folder);
        ::setenv("QOR_PREFERENCES_DIR", folder, 1);
        initAppDataStores("Quorbel", "Audio Plug-Ins", "Corvel Didoravovo");
        if (!CApplication::get()) CApplication::set(new CApplication);
        product::registerProductTags();
        registerSurfaceEditorTags();

        std::string shared = product::productDocumentText();
        const std::size_t at = shared.find("<!-- Derived");
        if (at == std::string::npos) return false;
        shared.insert(at, kSurfaceParams);
        if (!registerCompiled(shared, "SharedData.xml")) return false;
        auto* root = new CObject;
        root->attachEventRouter(nullptr);
        CObject::setSharedRoot(root);
        if (!loaded(root->loadXMLData(CString("SharedData.xml"), false))) return false;
        auto* wrapper = new product::CQuietWrapper;
        if (!loaded(wrapper->init())) return false;
        wrapper->finishInit();
        core = wrapper;
        audioRoot = core->getRoot();

        editor = new CObjectEventBridgeHandler;
        editor->attachEventRouter(new CNotifyServer);
        editor->ownEventThread(new CQueuedEventBridge(editor));
        if (!loaded(editor->setAttrPointer("BaseConnectorRootPtr", &audioRoot, true))) return false;
        if (!registerCompiled(surfaceEditorDocument(), "SurfaceEditor.xml")) return false;
        if (!loaded(editor->loadXMLData(CString("SurfaceEditor.xml"), false))) return false;
        connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(editor->findObject(CString("connector")));
        xySurface = dynamic_cast<CControlSurface*>(editor->findObject(CString("win.xy")));
        bandSurface = dynamic_cast<CControlSurface*>(editor->findObject(CString("win.bands")));
        if (!connector || !xySurface || !bandSurface) return false;
        drain();
        return xySurface->getLayer(0) && bandSurface->getLayer(0) && xySurface->getLayer(0)->uiParamXY &&
               bandSurface->getLayer(0)->uiParamX;
    }
    static bool loaded(CError* error) {
        if (!error) return true;
        CError::printToStdout(error);
        CError::destroy(error);
        return false;
    }

    CObject* audioRoot = nullptr;
    CObjectEventBridgeHandler* editor = nullptr;
    CParamInterfaceClientConnectorUni* connector = nullptr;
};

}  // namespace qor::fuzz
