#include "UI/UIParamTestSupport.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioPreset.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CNotifyServer.h"
#include "Core/CQueuedEventBridge.h"
#include "Other/CInterfaceMessages.h"
#include "Other/InterfaceClientTestSupport.h"
#include "Platform/MainLoop.h"
#include "UI/CDynListValueList.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamConverter.h"
#include "UI/CValueList.h"
#include "UI/TextTestSupport.h"
#include "UI/ViewTreeTestSupport.h"
#include "UI/Controls/CParamGroupController.h"

namespace qor::test {

namespace {

template <class M>
void readFields(CMemoryReader& reader, M& message) {
    CError* error = readMessage(reader, message);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
}

}  // namespace

std::string describeRequest(const CByteBuffer& block) {
    CMemoryReader reader(block.data(), block.size());
    CString event;
    if (CError* error = reader.readString(event)) return "unreadable " + takeMessage(error);
    std::string line = str(event);
    if (event == CMsgCreateUndoData::kEvent) {
        CMsgCreateUndoData m;
        readFields(reader, m);
        if (!m.title.isEmpty()) line += " " + str(m.title);
        if (m.mergeable) line += " (mergeable)";
    } else if (event == CMsgSubmitUndoData::kEvent) {
        CMsgSubmitUndoData m;
        readFields(reader, m);
        if (!m.title.isEmpty()) line += " " + str(m.title);
    } else if (event == CMsgChangeParam::kEvent) {
        CMsgChangeParam m;
        readFields(reader, m);
        line += " " + std::to_string(m.change.change.group) + " " + std::to_string(m.change.change.first) + " " +
                std::to_string(m.change.change.count);
    } else if (event == CMsgResetParam::kEvent) {
        CMsgResetParam m;
        readFields(reader, m);
        line += " " + std::to_string(m.group) + " " + std::to_string(m.element);
    } else if (event == CMsgSetCurrentProgram::kEvent) {
        CMsgSetCurrentProgram m;
        readFields(reader, m);
        line += " " + std::to_string(m.program);
    } else if (event == CMsgActivateFactoryPreset::kEvent) {
        CMsgActivateFactoryPreset m;
        readFields(reader, m);
        line += " " + std::to_string(m.preset);
    } else if (event == CMsgRenamePreset::kEvent) {
        CMsgRenamePreset m;
        readFields(reader, m);
        line += " " + std::to_string(m.preset) + " " + str(m.name);
    } else if (event == CMsgRequestPreset::kEvent) {
        CMsgRequestPreset m;
        readFields(reader, m);
        line += " " + std::to_string(m.tag) + " " + std::to_string(m.factory ? 1 : 0) + " " +
                std::to_string(m.preset) + " " + std::to_string(m.group);
    } else if (event == CMsgRequestBank::kEvent) {
        CMsgRequestBank m;
        readFields(reader, m);
        line += " " + std::to_string(m.tag) + " " + std::to_string(m.factory ? 1 : 0);
    } else if (event == CMsgActivatePreset::kEvent || event == CMsgSetDefaultPreset::kEvent) {
        if (event == CMsgActivatePreset::kEvent) {
            CMsgActivatePreset m;
            readFields(reader, m);
            line += " " + std::to_string(m.group);
        } else {
            CMsgSetDefaultPreset m;
            readFields(reader, m);
        }
        CAudioPreset preset;
        CError* error = preset.load(reader);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        line += " " + str(preset.getName());
    }
    return line;
}

bool CWireConnector::sendToBase(CByteBuffer& block) {
    wire.push_back(describeRequest(block));
    return CParamInterfaceClientConnectorUni::sendToBase(block);
}

CError* CTestUIParamOwner::init() {
    if (CError* error = CObject::init()) return error;
    isAbsentAllowed = getAttrBool("is-absent-allowed");
    for (const char* attr : {"required", "optional"}) {
        CStringList names;
        getAttrString(attr).split(names, ' ', true, true);
        for (const CString* name : names) registerUIParam(*name, attr[0] == 'r');
    }
    return nullptr;
}

CError* CTestUIParamView::init() {
    if (CError* error = CView::init()) return error;
    if (getAttrBool("is-keep-enabled")) {
        isDisableWhenAbsent = false;
        isDisableWhenInactive = false;
    }
    for (const char* attr : {"required", "optional"}) {
        CStringList names;
        getAttrString(attr).split(names, ' ', true, true);
        for (const CString* name : names) registerUIParam(*name, attr[0] == 'r');
    }
    return nullptr;
}

static std::string nameOf(CUIParam* param) { return str(param->getShortName()); }

void CTestUIParamOwner::onUIParamRegistered(CUIParam* param) { calls.push_back("registered " + nameOf(param)); }
void CTestUIParamOwner::onUIParamActivated(CUIParam* param) { calls.push_back("active " + nameOf(param)); }
void CTestUIParamOwner::onUIParamDeactivated(CUIParam* param) { calls.push_back("inactive " + nameOf(param)); }

CError* CTestUIParamOwner::onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count) {
    calls.push_back("changed " + nameOf(param) + " " + std::to_string(first) + " " + std::to_string(count));
    return nullptr;
}

CError* CTestUIParamOwner::onRegisteredUIParamChanged(const CUIParamUpdateInfo& info) {
    calls.push_back("index " + std::to_string(info.index) + " " + std::to_string(info.firstElement) + " " +
                    std::to_string(info.elementCount));
    return nullptr;
}

CError* CTestUIParamOwner::onActivityChanged(bool active) {
    calls.push_back(active ? "owner active" : "owner inactive");
    return nullptr;
}

Lines CTestUIParamOwner::take() {
    Lines out;
    out.swap(calls);
    return out;
}

void registerUIParamCreators() {
    registerClientCreators();
    registerViewCreators();
    registerCreator("audio:interface-client", &CAudioInterfaceClient::create, &CAudioInterfaceClient::initHandlerTable);
    registerCreator("test:wire-connector", &CWireConnector::create, &CParamInterfaceClientConnectorUni::initHandlerTable);
    registerCreator("test:ui-param-owner", &CTestUIParamOwner::create);
    registerCreator("test:ui-param-view", &CTestUIParamView::create, &CView::initHandlerTable);
    registerCreator("ui:ui-param", &CUIParam::create, &CUIParam::initHandlerTable);
    registerCreator("ui:param-bridge", &CParamBridge::create, &CParamBridge::initHandlerTable);
    registerCreator("ui:param-group-selector", &CParamGroupSelector::create, &CParamGroupSelector::initHandlerTable);
    registerCreator("ui:param-group-controller", &CParamGroupController::create,
                    &CParamGroupController::initHandlerTable);
    registerCreator("ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable);
    registerCreator("ui:dynlist-value-list", &CDynListValueList::create, &CDynListValueList::initHandlerTable);
    registerCreator("ui:ui-param-converter", &CUIParamConverter::create);
    registerCreator("ui:min-max", &CMinMax::create, &CMinMax::initHandlerTable);
    registerCreator("ui:sample-rate-monitor", &CSampleRateMonitor::create, &CSampleRateMonitor::initHandlerTable);
}

void CUIParamFixture::SetUp() {
    CWrapperFixture::SetUp();
    registerUIParamCreators();
    platform::useFakeMainLoopClock(true);
}

void CUIParamFixture::TearDown() {
    // The editor goes before the instance, as in the host.
    if (editor) editor->release();
    editor = nullptr;
    platform::useFakeMainLoopClock(false);
    CWrapperFixture::TearDown();
}

void CUIParamFixture::open(const std::string& xml, const std::string& params) {
    std::string graph = gainGraph();
    const std::string gain = "name=\"gain\"";
    graph.replace(graph.find(gain), gain.size(), gain + " visual-name=\"Gain\"");
    const std::string alloc = "<audio:param-alloc";
    graph.insert(graph.find(alloc), R"(<audio:param name="scale" visual-name="Scale" is-single-group="1" element-size="1"
                                                     converter="cvt.real" min-values="0" max-values="1" def-values="0" is-storable="1"/>
                                        <audio:param-alloc name="a1" param-name="scale" index="1"/>
                                        <audio:param name="trim" visual-name="Trim" element-size="1" converter="cvt.real"
                                                     min-values="0" max-values="1" def-values="0" is-storable="1"/>
                                        <audio:param-alloc name="a2" param-name="trim" index="2" use-all-groups="true"/>
                                        )" + params);
    openDocument(productDocument(project, graph), xml);
}

void CUIParamFixture::openProduct(const std::string& xml) { openDocument(productDocument(), xml); }

void CUIParamFixture::openDocument(std::string document, const std::string& xml) {
    if (!factoryBank.empty()) {
        const std::string file = "file=\"FactoryROM.cbf\"";
        document.replace(document.find(file), file.size(), "file=\"" + factoryBank + "\"");
    }
    registerProductResourceStandIns(document);
    makeReadyCore(document);
    ASSERT_TRUE(core) << "the audio side did not start";
    audioRoot = core->getRoot();
    prepareShared();
    editor = new CObjectEventBridgeHandler;
    editor->attachEventRouter(new CNotifyServer);
    editor->ownEventThread(new CQueuedEventBridge(editor));
    CError* error = editor->setAttrPointer("BaseConnectorRootPtr", &audioRoot, true);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    prepareEditor();
    CObject* made = nullptr;
    error = buildObject(editor, "test:wire-connector", "connector",
                        {{"base-connector", "plugin.base-connector"}, {"timer-tag", "core:timer"}, {"fps", "60"}},
                        made);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    connector = dynamic_cast<CWireConnector*>(made);
    CObject* clientParent = editor;
    if (!uiObjects.empty()) {
        error = buildObject(editor, "core:object", "ui", {}, clientParent);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }
    error = buildObject(clientParent, "audio:interface-client", uiObjects.empty() ? "client" : "interface-client",
                        {{"client-connector", "connector"}, {"group-names-param", "plugin.modMain.io-params.group-names"}},
                        made);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    client = dynamic_cast<CAudioInterfaceClient*>(made);
    ASSERT_NE(client, nullptr);
    if (!uiObjects.empty()) {
        error = loadDocument(clientParent, "<document>" + uiObjects + "</document>");
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }
    error = loadDocument(editor, "<document>" + xml + "</document>");
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    tick();
    connector->wire.clear();
}

void CUIParamFixture::tick() {
    platform::advanceMainLoopClock(1.0 / 60.0 + 1e-6);
    platform::pumpMainLoop();
    if (editor) static_cast<CQueuedEventBridge*>(editor->getEventBridge())->pump();
}

Lines CUIParamFixture::wire() {
    Lines out;
    out.swap(connector->wire);
    return out;
}

CObject* CUIParamFixture::object(const char* path) { return editor->findObject(path); }
CUIParam* CUIParamFixture::param(const char* path) { return dynamic_cast<CUIParam*>(object(path)); }
CParamBridge* CUIParamFixture::bridge(const char* path) { return dynamic_cast<CParamBridge*>(object(path)); }
CTestUIParamOwner* CUIParamFixture::owner(const char* path) { return dynamic_cast<CTestUIParamOwner*>(object(path)); }

}  // namespace qor::test
