// The product's factory programs, through the bundle as a host sees them:
// the program list holds the readable source's presets in order, and each
// one, chosen through the program parameter of a fresh instance, sets
// exactly the values its source lists (every other parameter at its
// default) and processes.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "CHostPlugin.h"
#include "CHostText.h"
#include "CPinkNoise.h"
#include "CVST3Module.h"
#include "FactoryProgramsSupport.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace qorhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

struct CSourcePreset {
    std::string name;
    std::map<std::string, std::string> values;  // host title → display text
};

std::vector<CSourcePreset> readSource() {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(QOR_FACTORY_PRESETS));
    std::vector<CSourcePreset> presets;
    for (const pugi::xml_node& node : document.child("factory-presets").children("preset")) {
        CSourcePreset& p = presets.emplace_back();
        p.name = node.attribute("name").value();
        for (const pugi::xml_node& param : node.children("param"))
            p.values[param.attribute("name").value()] = param.attribute("value").value();
    }
    return presets;
}

TEST(CFactoryPrograms, EveryProgramActivatesInAFreshInstanceThroughTheProgramParameter) {
    const std::vector<CSourcePreset> source = readSource();
    ASSERT_FALSE(source.empty());
    CVST3Module module;
    std::string error;
    ASSERT_TRUE(module.load(QOR_PRODUCT_BUNDLE, error)) << error;
    for (std::size_t index = 0; index < source.size(); ++index) {
        const CSourcePreset& preset = source[index];
        SCOPED_TRACE(preset.name);
        CHostPlugin plugin;
        ASSERT_TRUE(plugin.create(module.factory(), error)) << error;
        plugin.arrange({SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo});
        if (index == 0) {
            std::vector<std::string> expected;
            for (const CSourcePreset& p : source) expected.push_back(p.name);
            EXPECT_EQ(programNames(plugin), expected);
        }

        IEditController* controller = plugin.controller();
        ParamID programId = 0;
        std::vector<ParameterInfo> params;
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            controller->getParameterInfo(i, info);
            if (info.flags & ParameterInfo::kIsProgramChange) programId = info.id;
            else params.push_back(info);
        }
        ASSERT_NE(programId, 0u);
        const double step = source.size() > 1 ? 1.0 / static_cast<double>(source.size() - 1) : 0.0;
        ASSERT_EQ(controller->setParamNormalized(programId, static_cast<double>(index) * step), kResultOk);

        std::size_t matched = 0;
        for (const ParameterInfo& info : params) {
            const std::string title = narrow(info.title);
            double expected = info.defaultNormalizedValue;
            if (const auto it = preset.values.find(title); it != preset.values.end()) {
                String128 text{};
                copyText(it->second, text);
                ASSERT_EQ(controller->getParamValueByString(info.id, text, expected), kResultTrue) << title;
                ++matched;
            }
            EXPECT_NEAR(controller->getParamNormalized(info.id), expected, 1e-6) << title;
        }
        EXPECT_EQ(matched, preset.values.size()) << "every listed parameter is host-visible";

        ASSERT_TRUE(plugin.start(48000.0, 512, false, false, error)) << error;
        CPinkNoise noise;
        std::vector<double> block(512);
        bool finite = true;
        for (int b = 0; b < 8; ++b) {
            for (int bus = 0; bus < plugin.component()->getBusCount(kAudio, kInput); ++bus) {
                for (int c = 0; c < plugin.inputChannels(bus); ++c) {
                    for (double& s : block) s = 0.5 * noise.next();
                    plugin.setInput(bus, c, block.data(), 512);
                }
            }
            ASSERT_EQ(plugin.process(512), kResultOk);
            for (int c = 0; c < plugin.outputChannels(0); ++c)
                for (int i = 0; i < 512; ++i) finite = finite && std::isfinite(plugin.output(0, c, i));
        }
        EXPECT_TRUE(finite);
        plugin.stop();
        plugin.destroy();
    }
    EXPECT_TRUE(module.unload(error)) << error;
}

}  // namespace
}  // namespace qorhost
