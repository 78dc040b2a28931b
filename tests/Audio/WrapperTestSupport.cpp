/*
 * Cuts and splices the product document's text into test documents, records what a probe module
 * runs, and stands up a plug-in core over the result. A test's document goes through loadShared
 * into a fresh shared root, and makeCore then builds and initialises the core over that root.
 * SetUp swaps the preferences folder, the application-data stores and the application for test
 * ones and notes the shared root. TearDown drops the core before it puts the shared root back,
 * then removes the scratch folder.
 */
#include "Audio/WrapperTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/Processes/ModuleTestSupport.h"
#include "Core/Application.h"
#include "Core/CApplication.h"
#include "Platform/FlushToZero.h"
#include "ProductInstance.h"

namespace qor::test {

const char* const kGainExtParam =
    R"(<audio:ext-param name="gain" param-name="plugin.modMain.gain" ext-name="Gain"
                        param-collector="plugin.param-collector"/>)";

// The base class runs first, so the recorded gain is the one this sub-block used. The record is
// stored before the hook runs, so the hook receives the index of its own sub-block: 0 for the
// first call, 1 for the second.
void CProbeModule::process() {
    CTestGainModule::process();
    if (channel > 0) return;
    calls().push_back({blockLength, gain, core() ? core()->appEvents : 0, CFlushToZeroScope::read()});
    if (hook()) hook()(static_cast<std::int32_t>(calls().size()) - 1);
}

// Function-local statics hold the list, the hook and the core pointer, so all probe instances
// share them and they outlive a single test. Each accessor returns a reference, through which a
// test sets or clears the value.
std::vector<CProbeModule::CCall>& CProbeModule::calls() {
    static std::vector<CCall> list;
    return list;
}

std::function<void(std::int32_t)>& CProbeModule::hook() {
    static std::function<void(std::int32_t)> f;
    return f;
}

// While this is null, process records an event count of 0.
CTestWrapper*& CProbeModule::core() {
    static CTestWrapper* c = nullptr;
    return c;
}

namespace {

constexpr const char* kMainOpen = "<audio:process-def name=\"modMain\">";
constexpr const char* kMainClose = "</audio:process-def>";
// The product's own parameters end where the graph's derived ones begin.
constexpr const char* kMainParamsEnd = "<!-- Derived";

}  // namespace

// Keeps the product's text from the main definition's opening tag up to the marker of the derived
// parameters, swaps that opening tag for one of `tag` plus the gain parameter, and closes with the
// same tag name. The name "modMain" stays, so paths such as "plugin.modMain.gain" resolve.
std::string gainGraph(const char* tag) {
    std::string doc = product::productDocumentText();
    const std::size_t open = doc.find(kMainOpen);
    const std::size_t close = doc.find(kMainParamsEnd, open);
    std::string body = doc.substr(open, close - open);
    // The body was cut at the opening tag, so that tag sits at position 0 and its length is all
    // that has to go.
    body.replace(0, std::string(kMainOpen).size(),
                 std::string("<") + tag + R"( name="modMain">
                      <audio:param name="gain" element-size="1" converter="cvt.real" min-values="0" max-values="4"
                                   def-values="1" is-storable="1"/>
                      <audio:param-alloc name="a0" param-name="gain" index="0" use-all-groups="true"/>)");
    return body + "</" + tag + ">";
}

std::string productDocument(const CProjectAttrs& project, const std::string& graph) {
    std::string doc = product::productDocumentText();
    const std::size_t start = doc.find("<core:object name=\"project\"");
    const std::size_t end = doc.find("/>", start);
    // The cut stops before the closing slash, so attributes appended below still land inside the
    // element.
    std::string element = doc.substr(start, end - start);
    for (const auto& [name, value] : project) {
        // The leading space stops a name from matching the tail of a longer one, as "id" would in
        // "grid".
        const std::string key = std::string(" ") + name + "=\"";
        // Drops each occurrence, so a set attribute ends up in the element once. After an erase
        // the following text has moved to `at`, and the search goes on from there. For a="1" with
        // its space at 10, the closing quote is at 15 and 6 characters go.
        for (std::size_t at = element.find(key); at != std::string::npos; at = element.find(key, at)) {
            const std::size_t quote = element.find('"', at + key.size());
            element.erase(at, quote == std::string::npos ? std::string::npos : quote + 1 - at);
        }
        // A null value leaves the attribute dropped, while an empty string writes it with an empty
        // value.
        if (value) element += std::string(" ") + name + "=\"" + value + "\"";
    }
    doc.replace(start, end - start, element);
    if (!graph.empty()) {
        const std::size_t open = doc.find(kMainOpen);
        // The closing tag goes too, because the graph text brings its own pair.
        const std::size_t close = doc.find(kMainClose, open) + std::string(kMainClose).size();
        doc.replace(open, close - open, graph);
        // A test graph keeps a host list of its own: "Bypass" (index 0) and "Gain" (index 1).
        const std::string listOpen = "<audio:ext-param-list name=\"ext-param-list\">";
        // Searched only now, since replacing the graph may have shifted later positions. The range
        // starts after the opening tag, so the list element stays and only its entries change.
        const std::size_t list = doc.find(listOpen) + listOpen.size();
        const std::size_t listEnd = doc.find("</audio:ext-param-list>", list);
        doc.replace(list, listEnd - list,
                    std::string(R"(<audio:ext-param name="bypass" param-name="plugin.modMain.bypass" ext-name="Bypass"
                                      param-collector="plugin.param-collector"/>)") +
                        kGainExtParam);
    }
    return doc;
}

void registerWrapperCreators() {
    // Each test's SetUp comes through here, but the registrations run once per process.
    static std::once_flag once;
    std::call_once(once, [] {
        registerParamCreators();
        registerModuleTags();
        product::registerProductTags();
        registerCreator("test:modProbe", &CTestModuleDefOf<CProbeModule>::create);
    });
}

void CWrapperFixture::SetUp() {
    registerWrapperCreators();
    std::string base = "/tmp";
    if (const char* env = std::getenv("QOR_TEST_TMP"); env && env[0]) {
        std::filesystem::create_directories(env);
        base = env;
    }
    // mkdtemp writes the final name over the X characters, so it needs this writable string.
    std::string pattern = base + "/qor-wrapper-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    prefsFolder = pattern;
    // Copied because the setenv below may invalidate the pointer from getenv. A null mOldPrefs
    // means the variable was not set, which TearDown restores by unsetting it.
    if (const char* old = std::getenv("QOR_PREFERENCES_DIR")) mOldPrefs = std::make_unique<std::string>(old);
    ::setenv("QOR_PREFERENCES_DIR", prefsFolder.c_str(), 1);
    // Stores that are already open are closed first and remembered, so that TearDown opens them
    // again.
    mHadStores = getAppDataLocal() != nullptr;
    if (mHadStores) releaseAppDataStores();
    initAppDataStores("Quorbel", "Audio Plug-Ins", "Corvel Didoravovo");

    mPreviousApp = CApplication::get();
    // An application that already exists is used as it is. mApp then stays null, and TearDown
    // deletes only what this fixture made.
    if (!mPreviousApp) {
        mApp = new CApplication;
        CApplication::set(mApp);
    }
    mPreviousShared = CObject::getSharedRoot();
}

void CWrapperFixture::TearDown() {
    // The core goes while the shared root it was made over is still the current one.
    core.reset();
    CObject::setSharedRoot(mPreviousShared);
    if (mShared) mShared->release();
    mShared = nullptr;
    if (mApp) {
        CApplication::set(mPreviousApp);
        delete mApp;
        mApp = nullptr;
    }
    releaseAppDataStores();
    if (mHadStores) initAppDataStores("Quorbel", "Audio Plug-Ins", "Corvel Didoravovo");
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(prefsFolder, ignored);
    if (mOldPrefs) {
        ::setenv("QOR_PREFERENCES_DIR", mOldPrefs->c_str(), 1);
    } else {
        ::unsetenv("QOR_PREFERENCES_DIR");
    }
}

// Can be called again within a test: the core and root of the previous call go first. The new root
// becomes the shared one before the document is loaded into it. After a failed load it stays in
// place until the next call or TearDown releases it.
bool CWrapperFixture::loadShared(const std::string& document) {
    core.reset();
    CObject::setSharedRoot(mPreviousShared);
    if (mShared) mShared->release();
    mShared = new CObject;
    mShared->attachEventRouter(nullptr);
    CObject::setSharedRoot(mShared);
    CError* error = loadDocument(mShared, document);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    return error == nullptr;
}

// The core stays in `core` even when init returns an error, so a test can still look at it.
CError* CWrapperFixture::makeCore() {
    core = std::make_unique<CTestWrapper>();
    return core->init();
}

// A failed ASSERT returns from this function only and the calling test runs on, possibly with a
// null core or one that is not ready.
void CWrapperFixture::makeReadyCore(const std::string& document) {
    ASSERT_TRUE(loadShared(document));
    CError* error = makeCore();
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    core->finishInit();
}

CAudioParam* CWrapperFixture::param(const char* name) { return core->getParamCollector()->getParam(CString(name)); }

// The name must be one the collector knows, as the result is used without a check. The parameter's
// lock is held for the whole read.
double CWrapperFixture::number(const char* name, std::int32_t element) {
    CAudioParam* p = param(name);
    CAudioParamLock lock(p);
    return p->getValues().readValue(0, element, 0, -12345.0);
}

// The returned string is built before the lock is released at the end of the scope.
std::string CWrapperFixture::text(const char* name, std::int32_t element) {
    CAudioParam* p = param(name);
    CAudioParamLock lock(p);
    return str(p->getString(0, element));
}

void CWrapperFixture::drain() { drainPending(core->getParamCollector()); }

}  // namespace qor::test
