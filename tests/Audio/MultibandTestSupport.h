#pragma once
// Test-only parts for multiband and stacked processes: a complementary
// crossover pair (a one-pole low-pass and the high-pass that is its input
// minus that low-pass, so a split sums back to its input) and a gain node,
// each numbered at creation, with their definitions under "test:xover-lp",
// "test:xover-hp" and "test:mb-pass".
#include <cstdint>
#include <vector>

#include "Audio/CAudioChannelInfo.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessDefBase.h"

namespace qor {

class CAudioParam;
class CAudioParamStorage;
class CObject;

namespace test {

struct CMBPartStats {
    std::int32_t created = 0;
    std::int32_t destroyed = 0;
};
CMBPartStats& mbPartStats();

// Low-pass: y = (1 − a)·x + a·y₋₁ with a = exp(−2π·f/rate), f the element
// (its element index) of the parameter named by "test-param" (relative to
// the process name), 0.5 when there is none. High-pass: x minus that
// low-pass. Pass: x · "test-gain" (1 when absent) · the element of
// "test-param" (1 when absent). Channels are mirrored from port 0.
class CTestMBPart : public CAudioProcessBase {
public:
    enum Mode : std::int32_t { kLowPass, kHighPass, kPass };
    static constexpr std::int32_t kKeep = 512;

    explicit CTestMBPart(Mode mode);
    ~CTestMBPart() override;

    void bindParams() override;
    void update() override;
    void processBlock() override;
    void reset() override;

    Mode mode;
    std::int32_t serial;
    std::int32_t runs = 0;
    std::int32_t resets = 0;
    double coefficient = 0.5;
    double gain = 1.0;
    double state[CAudioChannelInfo::kChannelsPerPort] = {};
    const CAudioParamStorage* paramValues = nullptr;
    std::int32_t paramMask = 0;
    // What the last block brought: port 0's channel count, the energy of its
    // channel 0, and port 1's channel 0 (at most kKeep samples).
    std::int32_t port0Channels = 0;
    double port0Energy = 0.0;
    std::int32_t port1Length = 0;
    double port1[kKeep] = {};
};

template <CTestMBPart::Mode M>
class CTestMBPartDef : public CAudioProcessDefBase {
public:
    static CObject* create() { return new CTestMBPartDef<M>; }
    CAudioProcessBase* newProcess() override { return new CTestMBPart(M); }
};

// Registers the three tags and those of the graph harness, once.
void registerMultibandTestTags();

// Writes `values` as the elements of `group` of a float parameter.
void setElements(CAudioParam* param, std::int32_t group, const std::vector<double>& values);

}  // namespace test
}  // namespace qor
