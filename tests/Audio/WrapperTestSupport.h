#pragma once
// Fixture of the plug-in core tests: the product's shared document (with
// project attributes and graph changes per test) as the shared root, an
// application object, application-data stores over a scratch folder, and a
// test adapter that records what the core asks of the host.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioWrapper.h"
#include "Audio/TestModulesSupport.h"
#include "Core/CString.h"

namespace qor {

class CApplication;
class CObject;

namespace test {

// The host side of the core: records every call of the pure operations.
class CTestWrapper : public CAudioWrapper {
public:
    void extParamChanged(std::int32_t hostIndex, double normalized) override {
        extChanges.emplace_back(hostIndex, normalized);
    }
    void programChanged() override { ++programChanges; }
    void beginEdit(std::int32_t hostIndex) override { edits.push_back("begin " + std::to_string(hostIndex)); }
    void endEdit(std::int32_t hostIndex) override { edits.push_back("end " + std::to_string(hostIndex)); }
    bool requestWindowResize() override {
        ++resizeRequests;
        return false;
    }
    void applyEvent(const CTimedEvent& event) override {
        ++appEvents;
        CAudioWrapper::applyEvent(event);
    }
    void latencyChanged() override {
        ++latencyChanges;
        CAudioWrapper::latencyChanged();
    }

    std::vector<std::pair<std::int32_t, double>> extChanges;
    std::int32_t programChanges = 0;
    std::vector<std::string> edits;
    std::int32_t resizeRequests = 0;
    std::int32_t latencyChanges = 0;
    std::int32_t appEvents = 0;
};

// A test gain ("test:modProbe") whose channel-0 instance records every
// sub-block it runs: its length, the gain it applied, the events the core
// had applied by then and the processor's control word; then it runs the
// hook (which may queue parameter changes in the middle of a block).
class CProbeModule : public CTestGainModule {
public:
    struct CCall {
        std::int32_t length;
        double gain;
        std::int32_t appEvents;
        std::uint64_t controlWord;
    };
    void process() override;

    static std::vector<CCall>& calls();
    static std::function<void(std::int32_t call)>& hook();
    // The core whose applied events the calls count.
    static CTestWrapper*& core();
};

// An attribute of "project" to set (value) or drop (null value).
using CProjectAttrs = std::vector<std::pair<const char*, const char*>>;

// The product's shared document with the project attributes changed, and
// the text `graph` put in place of the main process definition when it is
// not empty (it must define "modMain").
std::string productDocument(const CProjectAttrs& project = {}, const std::string& graph = "");

// "modMain" as a test gain of tag `tag` (key 0: parameter "gain", 0..4, default 1) with
// the product's parameters, and a host-visible "Gain" entry (index 1).
std::string gainGraph(const char* tag = "test:modGain");
// The ext-param-list entry that goes with gainGraph.
extern const char* const kGainExtParam;

// Registers every tag of the product document once per program.
void registerWrapperCreators();

class CWrapperFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the document into a fresh shared root; false (with a failure)
    // when it does not load.
    bool loadShared(const std::string& document);
    // A core over the loaded document; its init error is returned.
    CError* makeCore();
    // makeCore, which must succeed, then finishInit.
    void makeReadyCore(const std::string& document = productDocument());

    // Element `element` of group 0 of the instance parameter `name`.
    double number(const char* name, std::int32_t element = 0);
    std::string text(const char* name, std::int32_t element = 0);
    CAudioParam* param(const char* name);
    // The audio thread's hand-over, as a block start does it.
    void drain();

    std::unique_ptr<CTestWrapper> core;
    std::string prefsFolder;

private:
    CObject* mShared = nullptr;
    CObject* mPreviousShared = nullptr;
    CApplication* mApp = nullptr;
    CApplication* mPreviousApp = nullptr;
    std::unique_ptr<std::string> mOldPrefs;
    bool mHadStores = false;
};

}  // namespace test
}  // namespace qor
