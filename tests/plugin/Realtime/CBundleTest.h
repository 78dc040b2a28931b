#pragma once
// A test suite over the product bundle, loaded once for the suite as hosts
// load it (dlopen); each test fails at once when it did not load. Instances
// are made from it as hosts make them; beside it, a parameter's value for a
// display text.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "CHostPlugin.h"
#include "CVST3Module.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace qorhost {

class CBundleTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        sModule = new CVST3Module;
        sLoadError.clear();
        std::string error;
        if (!sModule->load(QOR_PRODUCT_BUNDLE, error)) sLoadError = error.empty() ? "load failed" : error;
    }
    static void TearDownTestSuite() {
        std::string error;
        sModule->unload(error);
        delete sModule;
        sModule = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sLoadError.empty()) << sLoadError; }

    // A new instance, arranged stereo (or mono) in and out with a stereo
    // sidechain, the sidechain active or not; null (with a failure) when
    // it cannot be made.
    static std::unique_ptr<CHostPlugin> makePlugin(bool sidechain, bool mono = false) {
        using namespace Steinberg::Vst;
        auto plugin = std::make_unique<CHostPlugin>();
        std::string error;
        if (!plugin->create(sModule->factory(), error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        const SpeakerArrangement main = mono ? SpeakerArr::kMono : SpeakerArr::kStereo;
        plugin->arrange({main, SpeakerArr::kStereo}, {main});
        if (!sidechain) plugin->component()->activateBus(kAudio, kInput, 1, false);
        return plugin;
    }

    static inline CVST3Module* sModule = nullptr;
    static inline std::string sLoadError;
};

// The id and normalized value of the display text `text` of the parameter
// titled `title`.
inline std::pair<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue> parameterValue(
    Steinberg::Vst::IEditController* controller, const char* title, const char* text) {
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        std::string name;
        for (std::int32_t k = 0; info.title[k]; ++k) name += static_cast<char>(info.title[k]);
        if (name != title) continue;
        TChar wide[32] = {};
        for (std::int32_t k = 0; text[k] && k < 31; ++k) wide[k] = static_cast<TChar>(text[k]);
        ParamValue value = -1.0;
        EXPECT_EQ(controller->getParamValueByString(info.id, wide, value), kResultOk) << title << " " << text;
        return {info.id, value};
    }
    ADD_FAILURE() << "no parameter " << title;
    return {0, 0.0};
}

}  // namespace qorhost
