/*
 * Gives the fixture tests their loaded modules, a plug-in instance and helpers to start it, feed
 * it and read a block. SetUp only creates the instance; a test calls start itself, and so can act
 * on the plug-in before processing begins.
 */
#include "Audio/VST/VST3FixtureSupport.h"

#include "pluginterfaces/vst/vstspeaker.h"

namespace qor::test {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Each caller passes its own static module, so both bundles can stay loaded side by side.
qorhost::CVST3Module& loaded(qorhost::CVST3Module& module, const char* path) {
    if (!module.factory()) {
        std::string error;
        EXPECT_TRUE(module.load(path, error)) << path << ": " << error;
    }
    return module;
}

}  // namespace

qorhost::CVST3Module& fixtureModule() {
    static qorhost::CVST3Module module;
    return loaded(module, QOR_VST3_FIXTURE);
}

qorhost::CVST3Module& wideFixtureModule() {
    static qorhost::CVST3Module module;
    return loaded(module, QOR_VST3_WIDE_FIXTURE);
}

void CVST3Fixture::SetUp() { plugin = makePlugin(fixtureModule()); }

void CVST3Fixture::TearDown() { plugin.reset(); }

std::unique_ptr<qorhost::CHostPlugin> CVST3Fixture::makePlugin(qorhost::CVST3Module& module) {
    auto made = std::make_unique<qorhost::CHostPlugin>();
    std::string error;
    // ASSERT_ macros need a void function, so the failure is only recorded here and the instance
    // is returned all the same.
    EXPECT_TRUE(made->create(module.factory(), error)) << error;
    return made;
}

void CVST3Fixture::start(bool sample64, double rate, std::int32_t maxBlock) {
    plugin->arrange({SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo});
    std::string error;
    // A failed ASSERT_TRUE leaves only this function; the calling test goes on unless it checks
    // for a fatal failure.
    ASSERT_TRUE(plugin->start(rate, maxBlock, sample64, false, error)) << error;
}

void CVST3Fixture::feedConstant(double value, std::int32_t n) {
    const std::vector<double> samples(static_cast<std::size_t>(n), value);
    // Asking the component for its bus count also fits plug-ins without a sidechain.
    for (std::int32_t bus = 0; bus < plugin->component()->getBusCount(kAudio, kInput); ++bus)
        for (std::int32_t c = 0; c < plugin->inputChannels(bus); ++c) plugin->setInput(bus, c, samples.data(), n);
}

std::vector<double> CVST3Fixture::outputBlock(std::int32_t n) {
    std::vector<double> out(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = plugin->output(0, 0, i);
    return out;
}

}  // namespace qor::test
