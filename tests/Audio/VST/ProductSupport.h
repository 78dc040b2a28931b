#pragma once
// The product bundle driven the way a host drives it, through the test
// host's library: stereo in, stereo sidechain, stereo out, 64-bit samples,
// parameters set by their host titles and display texts and applied at the
// start of the next block. Main thread; one instance per object.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CHostPlugin.h"
#include "CVST3Module.h"

namespace qor::test {

// A host's component handler that lives as long as the program (the
// module's report thread may still hold it): references are not counted.
class CLastingComponentHandler : public Steinberg::Vst::IComponentHandler {
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

// The loaded product bundle (loaded at first use, unloaded at exit).
qorhost::CVST3Module& productModule();

// One channel's samples per bus channel: main left, main right, sidechain
// left, sidechain right.
using CSignal = std::vector<std::vector<double>>;

class CProduct {
public:
    // A started instance (check ok() before use); `runLoop` false: the host
    // context offers no run loop.
    explicit CProduct(double rate = 48000.0, bool offline = false, bool runLoop = true);
    ~CProduct();

    bool ok() const { return mOk; }
    std::int32_t paramId(const char* title) const;
    // The display text `text` of the host parameter `title`, through the
    // instance's own text conversion; false when the title is unknown.
    bool set(const char* title, const char* text);
    bool setNormalized(const char* title, double normalized);
    std::uint32_t latency() const;

    // Runs `in` (2 or 4 channels, equal lengths) in blocks of `block`
    // samples; returns the two main output channels.
    CSignal run(const CSignal& in, std::int32_t block = 512);

    qorhost::CHostPlugin& plugin() { return *mPlugin; }

private:
    std::unique_ptr<qorhost::CHostPlugin> mPlugin;
    std::vector<std::pair<std::int32_t, double>> mPending;
    bool mOk = false;
};

// A sine of peak `level` dBFS.
std::vector<double> sine(double freq, double levelDb, double rate, std::int32_t n);
// RMS in dB of samples [from, to) of `x`.
double rmsDb(const std::vector<double>& x, std::int32_t from, std::int32_t to);

}  // namespace qor::test
