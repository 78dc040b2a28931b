#include "Audio/MultibandTestSupport.h"

#include <cmath>
#include <mutex>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessMB.h"
#include "Audio/CAudioProcessStack.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/ProcessDefTestSupport.h"
#include "Audio/TestModulesSupport.h"
#include "Core/CError.h"
#include "Core/CObject.h"

namespace qor::test {

namespace {

std::int32_t gNextSerial = 1;

// The element of the process's element index in its group (the default
// list past the end), or `fallback`.
double elementValue(const CAudioParamStorage* values, std::int32_t group, std::int32_t element, double fallback) {
    if (!values || !values->isLayoutSet()) return fallback;
    const std::int32_t g = values->isSingleGroup() ? 0 : group;
    const std::int32_t e = values->isSingleElement() ? 0 : element;
    if (e >= 0 && e < values->getElementCount(g)) return values->getGroupValues(g)[e * values->getElementSize()];
    const double* d = values->getDefaultElement(e);
    return d ? d[0] : fallback;
}

}  // namespace

CMBPartStats& mbPartStats() {
    static CMBPartStats stats;
    return stats;
}

CTestMBPart::CTestMBPart(Mode m) : mode(m), serial(gNextSerial++) { ++mbPartStats().created; }

CTestMBPart::~CTestMBPart() { ++mbPartStats().destroyed; }

void CTestMBPart::bindParams() {
    const CString& param = def->getAttrString("test-param");
    if (param.length() > 0) {
        bindParamByName(CAudioProcessDefBase::resolveName(*name, param), &paramValues, &paramMask, false, false);
    }
}

void CTestMBPart::update() {
    if (inputFormatChanged) {
        CAudioChannelInfo t[CAudioChannelInfo::kChannelsPerPort];
        for (std::int32_t i = 0; i < port0->channelCount; ++i) {
            t[i].id = port0->channels[i].id;
            t[i].channelGroup = port0->channels[i].channelGroup;
            t[i].latency = inputLatency;
        }
        setOutputFormat(t, port0->channelCount, inputRate);
    }
    if (mode == kPass) {
        const CString& g = def->getAttrString("test-gain");
        gain = (g.length() > 0 ? def->getAttrDouble("test-gain") : 1.0) *
               elementValue(paramValues, groupIndex, elementIndex, 1.0);
    } else {
        const double f = elementValue(paramValues, groupIndex, elementIndex, -1.0);
        constexpr double kPi = 3.14159265358979323846;
        coefficient = f > 0.0 && inputRate > 1.0 ? std::exp(-2.0 * kPi * f / inputRate) : 0.5;
    }
}

void CTestMBPart::processBlock() {
    ++runs;
    gatherInputs();
    port0Channels = port0->channelCount;
    port0Energy = 0.0;
    double* out[CAudioChannelInfo::kMaxOutputIds] = {};
    for (std::int32_t c = 0; c < outputChannelCount && c < port0->channelCount; ++c) {
        const double* in = port0->channelPtrs[c] ? port0->channelPtrs[c]->data : nullptr;
        out[c] = allocBlockBuffer(bufferLists, blockLength * static_cast<std::int32_t>(sizeof(double)));
        double y = state[c];
        for (std::int32_t i = 0; i < blockLength; ++i) {
            const double x = in ? in[i] : 0.0;
            if (c == 0) port0Energy += x * x;
            if (mode == kPass) {
                out[c][i] = gain * x;
                continue;
            }
            y = (1.0 - coefficient) * x + coefficient * y;
            out[c][i] = mode == kLowPass ? y : x - y;
        }
        state[c] = y;
    }
    port1Length = 0;
    if (CAudioProcessPort* side = findPort(1)) {
        if (side->channelCount > 0 && side->channelPtrs[0] && side->channelPtrs[0]->data) {
            port1Length = blockLength < kKeep ? blockLength : kKeep;
            for (std::int32_t i = 0; i < port1Length; ++i) port1[i] = side->channelPtrs[0]->data[i];
        }
    }
    writeOutputs(out);
    releaseInputs();
}

void CTestMBPart::reset() {
    CAudioProcessBase::reset();
    ++resets;
    for (double& s : state) s = 0.0;
}

void registerMultibandTestTags() {
    registerDefCreators();
    registerTestModules();
    static std::once_flag once;
    std::call_once(once, [] {
        test::registerCreator("test:xover-lp", &CTestMBPartDef<CTestMBPart::kLowPass>::create);
        test::registerCreator("test:xover-hp", &CTestMBPartDef<CTestMBPart::kHighPass>::create);
        test::registerCreator("test:mb-pass", &CTestMBPartDef<CTestMBPart::kPass>::create);
    });
}

void setElements(CAudioParam* param, std::int32_t group, const std::vector<double>& values) {
    CAudioParamChange change;
    change.group = group;
    change.first = 0;
    change.count = static_cast<std::int32_t>(values.size());
    change.truncate = true;
    change.elementSize = 1;
    change.values = values.data();
    CAudioParamChangeContext context;
    EXPECT_TRUE(param->setValues(change, nullptr, &context));
}

}  // namespace qor::test
