#include "UI/PaletteTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/ParamTestSupport.h"
#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CApplication.h"
#include "Core/CByteBuffer.h"
#include "Core/CNotifyServer.h"
#include "Core/CMemoryReader.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/CQueuedEventBridge.h"
#include "Core/CSystem.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "Other/InterfaceClientTestSupport.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"

namespace qor::test {

void CPaletteListener::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "updated", CPaletteListener, onUpdated);
    QOR_EVENT_HANDLER(table, "from-param", CPaletteListener, onFromParam);
    QOR_EVENT_HANDLER(table, "values-changed", CPaletteListener, onValuesChanged);
}

CError* CPaletteListener::onUpdated() {
    ++updated;
    return nullptr;
}

CError* CPaletteListener::onFromParam() {
    ++fromParam;
    return nullptr;
}

CError* CPaletteListener::onValuesChanged() {
    ++valuesChanged;
    return nullptr;
}

CPaletteScope::CPaletteScope() {
    registerParamCreators();
    registerCreator("core:object", &CApplication::createPlainObject);
    registerCreator("ui:dynamic-color", &CDynamicColor::create, &CDynamicColor::initHandlerTable);
    registerCreator("ui:dynamic-palette", &CDynamicPalette::create);
    registerCreator("ui:ui-param", &CUIParam::create, &CUIParam::initHandlerTable);
    registerCreator("ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable);
    registerCreator("ui:param-bridge", &CParamBridge::create, &CParamBridge::initHandlerTable);
    registerClientCreators();
    registerCreator("audio:interface-client", &CAudioInterfaceClient::create, &CAudioInterfaceClient::initHandlerTable);
    registerCreator("test:palette-listener", &CPaletteListener::create, &CPaletteListener::initHandlerTable);

    if (const char* old = std::getenv("QOR_PREFERENCES_DIR")) {
        mHadPrefs = true;
        mOldPrefs = old;
    }
    ::setenv("QOR_PREFERENCES_DIR", mScratch.path().c_str(), 1);
    mOldModuleFolder = CSystem::getModuleFolder();
    CSystem::setModuleFolder(CString());
    if (!getAppDataLocal()) {
        mOwnStores = true;
        initAppDataStores("Quorbel", "Audio Plug-Ins", "Palette Tests");
    }

    auto* owner = new CObjectEventBridgeHandler;
    owner->attachEventRouter(new CNotifyServer);
    owner->ownEventThread(new CQueuedEventBridge(owner));
    root = owner;
    mPreviousShared = CObject::getSharedRoot();
    CObject::setSharedRoot(root);
}

CPaletteScope::~CPaletteScope() {
    releaseTree();
    CObject::setSharedRoot(mPreviousShared);
    if (mOwnStores) releaseAppDataStores();
    CSystem::setModuleFolder(mOldModuleFolder);
    if (mHadPrefs) {
        ::setenv("QOR_PREFERENCES_DIR", mOldPrefs.c_str(), 1);
    } else {
        ::unsetenv("QOR_PREFERENCES_DIR");
    }
}

void CPaletteScope::releaseTree() {
    if (root) root->release();
    root = nullptr;
}

void describeRawParam(CParamBridge* bridge) {
    CAudioParamInfo info;
    info.elementSize = 1;
    info.dataType = CAudioParamInfo::kRaw;
    info.visualName = "Palette";
    info.converterNames.appendCString("cvt.lin");
    info.defaultValues.setLayout(1, CAudioParamInfo::kRaw, false, false);
    info.minValues.append(0.0);
    info.maxValues.append(CAudioParamInfo::kItemRangeMax);
    CWriteSeqBuffer out;
    CError* error = out.writeInt32(1);
    if (!error) error = info.save(out);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    CMemoryReader reader(bytes.data(), bytes.size());
    error = bridge->onParamInfo(reader);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    const double none = 0.0;
    CAudioParamChange layout;
    layout.group = CAudioParamChange::kLayoutGroup;
    layout.count = 1;
    layout.dataType = CAudioParamChange::kRaw;
    layout.values = &none;
    bridge->onParamChange(layout);
}

namespace {

const char* const kParamParts = R"(
  <test:plain name="cvt"><test:cvt-linear name="lin"/></test:plain>
  <test:recording-client-connector name="connector"/>
  <audio:interface-client name="client" client-connector="connector"/>
  <test:palette-listener name="ears"/>)";

}  // namespace

CError* CPaletteScope::load(const std::string& colors) {
    return loadWith(std::string("<document>") + kParamParts + R"(
  <ui:param-bridge name="palette-param" interface-client="client"/>
  <ui:value-list-manual name="colors"/>
  <ui:dynamic-palette name="palette" color-list="colors">
    <ui:ui-param name="ui-param-palette" bridge="palette-param"/>
)" + colors + R"(
  </ui:dynamic-palette>
</document>)",
                    "palette-param", "palette", "colors");
}

CError* CPaletteScope::loadPaletteDocument(const std::string& documentText) {
    std::string text = documentText;
    const std::string ui = "<core:object name=\"ui\">";
    const std::size_t at = text.find(ui);
    EXPECT_NE(at, std::string::npos) << "no \"ui\" object";
    if (at != std::string::npos) {
        text.insert(at + ui.size(), "<ui:param-bridge name=\"ui-palette-bridge\" interface-client=\"client\"/>");
    }
    const std::size_t open = text.find("<document>");
    EXPECT_NE(open, std::string::npos);
    if (open != std::string::npos) text.insert(open + 10, kParamParts);
    return loadWith(text, "ui.ui-palette-bridge", "ui.palette", "ui.color-list");
}

CError* CPaletteScope::loadWith(const std::string& document, const char* bridgePath, const char* palettePath,
                                const char* listPath) {
    mPalettePath = palettePath;
    CError* error = loadDocument(root, document);
    if (auto* bridge = dynamic_cast<CParamBridge*>(root->findObject(bridgePath))) describeRawParam(bridge);
    if (CPaletteListener* listener = ears()) {
        listener->listenObject(palettePath, "dynamic-palette-updated", "updated");
        listener->listenObject(palettePath, "palette-updated-from-param", "from-param");
        listener->listenObject(listPath, "values-changed", "values-changed");
    }
    return error;
}

CDynamicPalette* CPaletteScope::palette() const {
    return dynamic_cast<CDynamicPalette*>(root->findObject(CString(mPalettePath.c_str())));
}

CDynamicColor* CPaletteScope::color(const char* name) const {
    return dynamic_cast<CDynamicColor*>(root->findObject(CString((mPalettePath + ".").c_str(), CString(name))));
}

CUIParam* CPaletteScope::param() const {
    return dynamic_cast<CUIParam*>(root->findObject(CString((mPalettePath + ".ui-param-palette").c_str())));
}

CPaletteListener* CPaletteScope::ears() const {
    auto* listener = dynamic_cast<CPaletteListener*>(root->findObject("ears"));
    return listener;
}

void CPaletteScope::storeCache(const Bytes& bytes) {
    CByteBuffer buffer;
    buffer.assign(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    CError* error = getAppDataLocal()->saveItem(CDynamicPalette::kCacheItem, buffer, nullptr, CAppData::kDataTag);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
}

Bytes CPaletteScope::storedCache() {
    CByteBuffer buffer;
    getAppDataLocal()->loadItem(CDynamicPalette::kCacheItem, buffer, CAppData::kDataTag, true);
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

Bytes paletteBlock(std::uint32_t version, const std::vector<BlockEntry>& entries, bool terminated) {
    ByteWriter w;
    w.u32(version);
    for (const BlockEntry& e : entries) {
        w.str(e.name).f64(e.brightness).f64(e.contrast).f64(e.opacity);
        w.u32(static_cast<std::uint32_t>(e.tone)).u32(static_cast<std::uint32_t>(e.tone2));
        w.u32(static_cast<std::uint32_t>(e.tone3));
    }
    if (terminated) w.str("");
    return w.bytes;
}

Bytes cacheRecord(double brightness, double contrast, double opacity, std::int32_t tone, std::int32_t n,
                  std::uint8_t rgb, bool hover) {
    ByteWriter w;
    w.f64(brightness).f64(contrast).f64(0.0).f64(opacity);
    w.u32(static_cast<std::uint32_t>(tone)).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu);
    w.u32(static_cast<std::uint32_t>(n));
    auto color = [&] {
        w.f64(1.0);
        w.raw(Bytes(768, rgb));
    };
    for (std::int32_t i = 0; i < n; ++i) color();
    w.u8(hover ? 1 : 0);
    if (hover) color();
    return w.bytes;
}

}  // namespace qor::test
