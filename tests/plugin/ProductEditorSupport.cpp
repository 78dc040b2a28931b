#include "ProductEditorSupport.h"

#include <chrono>
#include <mutex>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/Application.h"
#include "Core/CApplication.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CResourceTable.h"
#include "Audio/ParamTestSupport.h"
#include "ProductCreators.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

// The editor document, image sets, fonts and application-data defaults,
// under the names the module embeds them with.
extern const qor::CResourceTableEntry kProductEditorResources[];

namespace qor::test {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

void registerProduct() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Before the fixtures' own tags, which then leave these alone.
        for (const CCreatorTableEntry* table : kProductCreatorTables) {
            CError* error = CApplication::registerCreatorTable(table);
            EXPECT_EQ(error, nullptr) << takeMessage(error);
        }
        CApplication::registerResources(kProductEditorResources);
    });
}

}  // namespace

void CProductEditorFixture::SetUp() {
    registerProduct();
    CWrapperFixture::SetUp();
}

void CProductEditorFixture::TearDown() {
    if (editor) {
        editor->removed();
        editor->release();
    }
    if (wrapper) {
        wrapper->setComponentHandler(nullptr);
        wrapper->terminate();
        wrapper->release();
    }
    hostWindow.close();
    CWrapperFixture::TearDown();
}

void CProductEditorFixture::makeEditor(const char* scale) {
    ASSERT_EQ(CAppData::saveString(getAppDataLocal(), "ui-scale", scale, nullptr), nullptr);
    ASSERT_TRUE(loadShared(productDocument({})));
    FUnknown* made = CAudioWrapperVST3::createInstance(nullptr);
    ASSERT_NE(made, nullptr);
    wrapper = static_cast<CAudioWrapperVST3*>(static_cast<IAudioProcessor*>(made));
    ASSERT_EQ(wrapper->initialize(&hostApp), kResultOk);
    wrapper->setComponentHandler(&handler);
    IPlugView* view = wrapper->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    editor = static_cast<CAudioWrapperVST3Editor*>(view);
    ASSERT_EQ(editor->setFrame(&hostFrame), kResultOk);
}

tresult CProductEditorFixture::attach() {
    std::string error;
    if (!hostWindow.openTopLevel(1400, 1000, "host", error)) {
        ADD_FAILURE() << error;
        return kResultFalse;
    }
    const auto parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(hostWindow.id()));
    return editor->attached(parent, kPlatformTypeX11EmbedWindowID);
}

CObject* CProductEditorFixture::ui(const std::string& path) const {
    CObject* root = editor ? editor->getUIRoot() : nullptr;
    return root ? root->findObject(CString(("ui." + path).c_str())) : nullptr;
}

CView* CProductEditorFixture::view(const std::string& path) const { return dynamic_cast<CView*>(ui(path)); }

void CProductEditorFixture::openAtScaleOne() {
    makeEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(attach(), Steinberg::kResultOk) << faults();
    run(std::chrono::milliseconds(300));
}

void CProductEditorFixture::openProcessing(double rate) {
    makeEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    wrapper->setSampleRate(rate);
    wrapper->setChannelCounts(2, 0, 2);
    wrapper->setInputFormat(true, false);
    wrapper->setOutputFormat(true, false);
    wrapper->startProcessing();
    ASSERT_EQ(attach(), Steinberg::kResultOk) << faults();
    run(std::chrono::milliseconds(300));
}

namespace {

void collectWindows(CObject* o, std::vector<CView*>& roots) {
    if (!o) return;
    if (dynamic_cast<CWindowRenderer*>(o) && !o->getAttrBool("is-main-window")) {
        if (auto* root = dynamic_cast<CView*>(o->getParent())) roots.push_back(root);
    }
    for (std::int32_t i = 0; i < o->getChildCount(); ++i) collectWindows(o->getChild(i), roots);
}

}  // namespace

std::vector<CView*> CProductEditorFixture::openWindows() const {
    std::vector<CView*> roots;
    collectWindows(ui("main-window"), roots);
    return roots;
}

double CProductEditorFixture::audio(const char* id) const {
    CAudioParam* p = wrapper->getParamCollector()->getParam(CString((std::string("plugin.modMain.") + id).c_str()));
    if (!p) return -12345.0;
    CAudioParamLock lock(p);
    return p->getValues().readValue(0, 0, 0, -12345.0);
}

std::string CProductEditorFixture::send(CObject* o, const char* event, CAttrMap args) {
    if (!o) return "missing";
    CError* error = o->runEvent(event, args);
    const std::string text = CError::getText(error).c_str();
    CError::destroy(error);
    return text;
}

namespace {

// A printed error ends in its source locations, "Sources/...( line )"; the
// editor's other lines are timing reports.
bool isErrorLocation(const std::string& line) {
    if (line.rfind("Sources/", 0) != 0) return false;
    for (std::size_t open = line.find("( "); open != std::string::npos; open = line.find("( ", open + 1)) {
        std::size_t i = open + 2;
        const std::size_t digits = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
        if (i > digits && line.compare(i, 2, " )") == 0) return true;
    }
    return false;
}

}  // namespace

std::string CProductEditorFixture::faults() const {
    std::string all;
    bool fault = false;
    for (const std::string& line : log.lines) {
        all += line + "\n";
        fault = fault || isErrorLocation(line);
    }
    return fault ? all : std::string();
}

}  // namespace qor::test
