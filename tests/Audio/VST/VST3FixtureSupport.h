#pragma once
// The adapter tests drive the fixture bundle the way a host does, through
// the test host's library: the module is loaded once per test program, each
// test gets a fresh instance with buses arranged (stereo in and out, stereo
// sidechain) and processing started. The fixture's graph is one gain
// ("Gain", 0..4 linear, id 0) with "Bypass" (id 1) and the core's host tempo
// as "Tempo" (id 2, 0..1000 bpm).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CHostPlugin.h"
#include "CVST3Module.h"

namespace qor::test {

// The loaded fixture module (loaded at first use, unloaded at exit).
qorhost::CVST3Module& fixtureModule();
// A second fixture: twelve internal channels, symmetric in and out, no
// sidechain, no host tempo.
qorhost::CVST3Module& wideFixtureModule();

class CVST3Fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new instance of `module`, created and initialised (asserts on failure).
    std::unique_ptr<qorhost::CHostPlugin> makePlugin(qorhost::CVST3Module& module);
    // Arranges stereo in, stereo sidechain, stereo out and starts at `rate`.
    void start(bool sample64 = false, double rate = 48000.0, std::int32_t maxBlock = 1024);
    // Every input channel of every bus holds `value`.
    void feedConstant(double value, std::int32_t n);
    // Output channel 0 of one block.
    std::vector<double> outputBlock(std::int32_t n);

    std::unique_ptr<qorhost::CHostPlugin> plugin;
};

}  // namespace qor::test
